// verifier_check.cpp: re-runs the carried replay as a worker would and says
// what to do when it is not verified (see verifier_check.h).
//
// Depends on the verifier pool's run and judgement, the verdict reader and
// the sandbox's description of its confinement.
#include "replays/verifier_check.h"

#include "replays/replay_verdict.h"
#include "replays/sandbox.h"

namespace scored {

namespace {

// Why the carried replay was not verified.
std::string Failure(const SandboxResult& run) {
    if (run.outcome == SandboxOutcome::kSpawnFailed)
        return "the verifier could not be started (" + run.error + ")";
    VerifierVerdict verdict;
    std::string unreadable;
    // The replay's own player: the judgement then turns only on the re-run.
    const std::string player =
        ReadVerifierVerdict(run.output, verdict, unreadable) ? verdict.userId : std::string();
    const ReplayOutcome outcome = JudgeVerification(run, player);
    return outcome.verified ? "" : "a replay known to be good was refused (" + outcome.reason + ")";
}

}  // namespace

std::string CheckVerification(const VerifierSettings& settings) {
    const std::string failure = Failure(RunVerifier(settings, CarriedReplay()));
    if (failure.empty()) return "";
    return "cannot verify replays: " + failure + ".\n  Verifier: " + settings.program +
           "\n  Data folder: " + settings.dataFolder + "\n  Sandbox: " + DescribeConfinement() +
           "\nCheck that --verifier names the quorvane-replay of this build of the game and "
           "--game-data its data folder, and that every user may read that folder (a server "
           "started as root verifies each replay as a user of its own). Or start with "
           "--rank-unverified to rank every valid submission and take no replays.";
}

}  // namespace scored
