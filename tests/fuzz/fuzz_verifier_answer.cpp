// fuzz_verifier_answer.cpp: what the replay verifier prints, read as the
// score server reads it. The verifier runs on uploaded bytes, so its answer
// is untrusted too. An accepted "reproduced" answer names a 17-digit user, a
// game type and a score in range; every string kept is bounded.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/replay_verdict.h"
#include "server/submission.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    scored::VerifierVerdict v;
    std::string why;
    const bool ok = scored::ReadVerifierVerdict(input, v, why);
    Check(ok == why.empty());
    if (!ok) return 0;
    Check(input.size() <= scored::kMaxVerdictBytes);
    // A string may pass the bound by the last code point appended.
    for (const std::string* s : {&v.verdict, &v.userId, &v.name, &v.message})
        Check(s->size() <= scored::kMaxVerdictString + 4);
    Check(v.verdict == "reproduced" || v.verdict == "diverged" || v.verdict == "refused");
    if (v.reproduced()) {
        Check(v.userId.size() == static_cast<size_t>(scored::kUserIdLength));
        for (const char c : v.userId) Check(c >= '0' && c <= '9');
        Check(v.gameType >= 1 && v.gameType <= scored::kGameTypes);
        Check(v.score >= 0 && v.score <= scored::kMaxScore);
    }
    return 0;
}
