// replay_verdict.h: reading what the replay verifier says about one replay.
//
// `quorvane-replay verify - --json` prints one flat JSON object on standard
// output, for example
//   {"verdict":"reproduced","score":350,"game_type":2,"updates":18000,
//    "user_id":"20261212123456789","name":"Ada          "}
// The verifier runs on untrusted input, so its output is read as untrusted
// too: ReadVerifierVerdict takes at most kMaxVerdictBytes, accepts exactly
// one object whose values are strings, integers, true, false or null (no
// nesting), refuses a repeated key, and ignores keys it does not know. A
// "reproduced" verdict must carry a 17-digit user id, a name, a game type in
// 1..kGameTypes, a score in 0..kMaxScore, its updates and its fingerprint:
// "SSSSSSSS:HHHHHHHHHHHHHHHH,..." (the seed in 8 lowercase hex digits, then
// one 16-digit hash per kFingerprintEvery updates, exactly as many as the
// updates give, at most kFingerprintMax). Any other verdict keeps its
// message for the log.
//
//   VerifierVerdict v;
//   std::string why;
//   if (!ReadVerifierVerdict(result.output, v, why)) refuse("unreadable: " + why);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wire/contract.h"

namespace scored {

using wire::kFingerprintEvery;
using wire::kFingerprintMax;

// Room for keys the verifier may add (a game's fingerprint runs to a few
// thousand characters); the sandbox keeps more of its output than this.
constexpr size_t kMaxVerdictBytes = 16384;  // the verifier's whole answer
constexpr size_t kMaxVerdictString = 8192;  // one string value, decoded
constexpr int kMaxVerdictKeys = 32;         // keys in the object

struct VerifierVerdict {
    std::string verdict;  // "reproduced", "diverged" or "refused"
    int32_t score = 0;    // from the re-run game
    int32_t gameType = 0;
    std::string userId;
    std::string name;
    int64_t updates = 0;
    int64_t divergedAt = 0;
    std::string message;  // why not reproduced
    // The re-run game's identity-free trajectory: its seed and a hash every
    // kFingerprintEvery updates (all past the game's first seconds).
    uint32_t seed = 0;
    std::vector<uint64_t> fingerprint;
    bool reproduced() const { return verdict == "reproduced"; }
};

// The hashes a re-run of `updates` updates gives.
size_t FingerprintLength(int64_t updates);

// False with a short reason when `text` is not a verdict as described above.
bool ReadVerifierVerdict(std::string_view text, VerifierVerdict& out, std::string& why);

}  // namespace scored
