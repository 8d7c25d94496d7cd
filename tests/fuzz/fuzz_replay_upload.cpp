// fuzz_replay_upload.cpp: what reaches the score server about a replay.
//
// The first byte picks the reader; the rest is its input:
//   0  ReadVerifierVerdict: the verifier's answer (it runs on uploaded bytes,
//      so its answer is untrusted too). An accepted "reproduced" answer names
//      a 17-digit user, a game type and a score in range, and a fingerprint
//      of as many hashes as its updates give; strings are bounded.
//   1  ReadReplayUpload: the upload's query. An accepted one names a
//      17-digit user.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "replays/replay_upload.h"
#include "replays/replay_verdict.h"
#include "scores/submission.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool IsUserId(const std::string& id) {
    if (id.size() != static_cast<size_t>(scored::kUserIdLength)) return false;
    for (const char c : id)
        if (c < '0' || c > '9') return false;
    return true;
}

void CheckAnswer(std::string_view input) {
    scored::VerifierVerdict v;
    std::string why;
    const bool ok = scored::ReadVerifierVerdict(input, v, why);
    Check(ok == why.empty());
    if (!ok) return;
    Check(input.size() <= scored::kMaxVerdictBytes);
    // A string may pass the bound by the last code point appended.
    for (const std::string* s : {&v.verdict, &v.userId, &v.name, &v.message})
        Check(s->size() <= scored::kMaxVerdictString + 4);
    Check(v.verdict == "reproduced" || v.verdict == "diverged" || v.verdict == "refused");
    if (v.reproduced()) {
        Check(IsUserId(v.userId));
        Check(v.gameType >= 1 && v.gameType <= scored::kGameTypes);
        Check(v.score >= 0 && v.score <= scored::kMaxScore);
        Check(v.fingerprint.size() <= scored::kFingerprintMax);
        Check(v.fingerprint.size() == scored::FingerprintLength(v.updates));
    }
}

void CheckUpload(std::string_view input) {
    const scored::ReplayUpload u = scored::ReadReplayUpload(input);
    Check(u.ok() == IsUserId(u.userId));
    if (u.ok()) Check(input.ends_with(u.userId));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        CheckAnswer(input);
    else
        CheckUpload(input);
    return 0;
}
