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
// 1..kGameTypes and a score in 0..kMaxScore; any other verdict keeps its
// message for the log.
//
//   VerifierVerdict v;
//   std::string why;
//   if (!ReadVerifierVerdict(result.output, v, why)) refuse("unreadable: " + why);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace scored {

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
    bool reproduced() const { return verdict == "reproduced"; }
};

// False with a short reason when `text` is not a verdict as described above.
bool ReadVerifierVerdict(std::string_view text, VerifierVerdict& out, std::string& why);

}  // namespace scored
