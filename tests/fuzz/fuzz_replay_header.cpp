// fuzz_replay_header.cpp: the replay header reader the score server runs on
// every upload, and the checks of a header against the longest game.
//
// On arbitrary bytes nothing may crash, read out of bounds or allocate past
// the header's bound. A header it accepts holds no game (snapshot and tape
// stay empty) and agrees with the full decoder: whatever bbReplayDecode
// accepts, the header reader accepts with the same fields, so the server has
// checked the header of every replay the verifier would run. A header the
// checks pass claims a known game type and no more updates than the longest
// game of its type and score.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "game/replay_file.h"
#include "wire/longest_game.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool SameHeader(const ReplayFile& a, const ReplayFile& b) {
    return a.build == b.build && a.layout == b.layout && a.dataHash == b.dataHash &&
           a.gameType == b.gameType && a.score == b.score && a.updates == b.updates &&
           a.userId == b.userId && a.name == b.name && a.checkpoints == b.checkpoints;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    ReplayFile header;
    const bool read = bbReplayReadHeader(bytes, header).empty();
    if (read) {
        Check(header.snapshot.empty() && header.tape.empty());
        Check(!header.checkpoints.empty() && header.checkpoints.back().update == header.updates);
        if (bbReplayRecordedRefusal(header).empty()) {
            Check(header.gameType >= 1 && header.gameType <= wire::kGameTypes);
            Check(header.updates <= wire::LongestGameUpdates(header.gameType, header.score));
        }
    }
    ReplayFile whole;
    if (bbReplayDecode(bytes, whole).empty()) Check(read && SameHeader(header, whole));
    return 0;
}
