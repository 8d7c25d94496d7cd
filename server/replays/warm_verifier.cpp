// warm_verifier.cpp: a worker's warm verifier, its start, its restarts and
// the fall back to a process per replay (see warm_verifier.h).
#include "replays/warm_verifier.h"

#include <cstdio>

namespace scored {

WarmVerifier::WarmVerifier(std::string program, std::string dataFolder, SandboxLimits limits)
    : program_(std::move(program)), dataFolder_(std::move(dataFolder)), limits_(limits) {}

bool WarmVerifier::Ready() {
    if (service_.running()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextStart_) return false;
    std::string error;
    if (service_.Start({program_, "warm", "--data", dataFolder_}, limits_,
                       {.readable = dataFolder_}, error))
        return true;
    nextStart_ = now + kWarmRetryAfter;
    std::fprintf(stderr,
                 "quorvane-scored: cannot start the warm verifier (%s): verifying each replay "
                 "in a process of its own\n",
                 error.c_str());
    return false;
}

bool WarmVerifier::Run(std::string_view replay, SandboxResult& result) {
    if (!Ready()) return false;
    result = service_.Run(replay);
    if (result.outcome != SandboxOutcome::kSpawnFailed) return true;
    // Not the replay's doing: its child never ran it.
    std::fprintf(stderr, "quorvane-scored: warm verifier lost (%s); restarting it\n",
                 result.error.c_str());
    service_.Stop();
    return false;
}

}  // namespace scored
