// warm_verifier.h: one worker's warm verifier: quorvane-replay warm in the
// sandbox, loaded once and kept, restarted when it dies.
//
// A replay is judged the same whichever way it runs: the warm verifier's
// child has the limits and confinement of a run of its own. When the warm
// verifier cannot start (an old kernel, limits too small to load the data)
// or is lost during a run, the worker verifies that replay in a process of
// its own, as it did before there was a warm one, and tries to start it
// again a little later.
//
//   WarmVerifier warm(settings.program, settings.dataFolder, settings.limits);
//   SandboxResult r;
//   if (!warm.Run(replay, r)) r = RunVerifier(settings, replay);
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "replays/sandbox.h"

namespace scored {

constexpr auto kWarmRetryAfter = std::chrono::seconds(30);  // after a failed start

class WarmVerifier {
  public:
    WarmVerifier(std::string program, std::string dataFolder, SandboxLimits limits);

    // Runs `replay` warm: true with the run's result, false when there is no
    // warm verifier for it (run it cold then).
    bool Run(std::string_view replay, SandboxResult& result);
    // Started, or started now; logs a failed start.
    bool Ready();
    // As far as this side knows: a death shows at the next run.
    bool running() const { return service_.running(); }

  private:
    const std::string program_;
    const std::string dataFolder_;
    const SandboxLimits limits_;
    SandboxService service_;
    std::chrono::steady_clock::time_point nextStart_{};
};

}  // namespace scored
