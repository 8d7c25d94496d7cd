// replay_upload.cpp: the replay upload's query, read by its fixed layout.
#include "replays/replay_upload.h"

#include <span>

#include "game/replay_file.h"  // the header reader both the game and the server link
#include "scores/submission.h"

namespace scored {

namespace {

using wire::kGameKey;
using wire::kUserKey;
constexpr size_t kGameDigits = wire::kGameDigits;

// True only for a non-empty run of ASCII digits; the emptiness test comes after the loop, so ""
// falls through the loop and still returns false.
bool AllDigits(std::string_view text) {
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return !text.empty();
}

}  // namespace

ReplayUpload ReadReplayUpload(std::string_view query) {
    ReplayUpload u;
    // Every length but this exact one is refused first, which keeps each substr offset below
    // inside the query.
    const size_t expected = kGameKey.size() + kGameDigits + kUserKey.size() + kUserIdLength;
    if (query.size() != expected || !query.starts_with(kGameKey) ||
        query.substr(kGameKey.size() + kGameDigits, kUserKey.size()) != kUserKey) {
        u.refusal = "not a replay upload";
        return u;
    }
    const std::string_view game = query.substr(kGameKey.size(), kGameDigits);
    const std::string_view user = query.substr(expected - kUserIdLength);
    // AllDigits runs before stoi, so stoi sees only digits and no sign, space or letter.
    if (!AllDigits(game) || std::stoi(std::string(game)) != kExpectedGameNumber)
        u.refusal = "unknown game";
    else if (!AllDigits(user))
        u.refusal = "bad user id";
    else
        u.userId = std::string(user);
    return u;
}

std::string ReplayBodyRefusal(std::string_view body) {
    ReplayFile header;
    const std::span bytes(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    // A non-empty answer from the reader means the header could not be read; such a body gets no
    // refusal here and goes on.
    if (!bbReplayReadHeader(bytes, header).empty()) return "";
    return bbReplayRecordedRefusal(header);
}

}  // namespace scored
