// verifier_pool.h: worker threads that verify queued replays.
//
// Each worker claims a job from the replay queue, re-runs it with the
// verifier program in the sandbox (in a child of the worker's warm verifier,
// quorvane-replay warm, which loaded the data once; else as quorvane-replay
// verify - --json --data DIR), judges what came back and records the outcome:
//   - the verifier crashed, ran out of time or memory, wrote too much, or
//     printed something that is no verdict: refused, with the reason;
//   - the replay diverged or the verifier refused it (malformed, another
//     build of the game): refused, with the verifier's message;
//   - reproduced, but the re-run game's user id is not the uploader's:
//     refused; a replay cannot be reused for another player;
//   - reproduced, but a checkpoint of its game is already credited to
//     another player: refused, "copied from another player's game";
//   - reproduced: verified, crediting the user id, name, game type and score
//     of the re-run game (never the upload's claims), and its checkpoints.
// A first timeout is no outcome: the job goes back to the queue and runs
// again when nothing else is waiting or running; a second is final.
// Every outcome is logged on standard error. When the verifier cannot even
// be started the job goes back to the queue (the replay is not at fault).
// When the database is away as the outcome is recorded (a failover), the
// worker keeps it and tries again while its lease lasts; after that the job
// is another worker's to claim and judge.
//
//   VerifierPool pool(queue, settings);
//   pool.Start();
//   ... queue->Enqueue(...); pool.Wake();
//   pool.Stop();   // waits for the jobs in hand
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "replays/replay_queue.h"
#include "replays/sandbox.h"
#include "replays/warm_verifier.h"

namespace scored {

constexpr int kLeaseFloorMs = 2000;   // a lease lasts twice the wall-clock limit plus this
constexpr int kIdlePollMs = 500;      // between claims while the queue is empty
constexpr int kFinishRetryMs = 250;   // between attempts to record an outcome
constexpr int kLeaseMarginMs = 1000;  // a worker stops trying this long before its lease ends

struct VerifierSettings {
    std::string program;     // absolute path of quorvane-replay
    std::string dataFolder;  // the game's data folder (absolute: the verifier works elsewhere)
    SandboxLimits limits;    // per replay
    int workers = 1;
    int idlePollMs = kIdlePollMs;
    bool warm = true;  // a warm verifier per worker (see warm_verifier.h)
    // A live worker always finishes within its lease: the sandbox kills the
    // verifier at the wall-clock limit.
    int leaseMs() const { return 2 * static_cast<int>(limits.wallMilliseconds) + kLeaseFloorMs; }
};

// Re-runs `replay` with the verifier in the sandbox, in a process of its
// own (a worker's way without a warm verifier): it may read only the data
// folder.
SandboxResult RunVerifier(const VerifierSettings& settings, std::string_view replay);

// The outcome of one verifier run for a replay uploaded as `claimedUserId`.
ReplayOutcome JudgeVerification(const SandboxResult& run, std::string_view claimedUserId);

class VerifierPool {
  public:
    // Called on the worker's thread after an outcome was recorded, with it
    // as recorded.
    using Observer = std::function<void(const ReplayJob& job, const ReplayOutcome& outcome)>;

    VerifierPool(ReplayQueue& queue, VerifierSettings settings, Observer onJudged = {});
    VerifierPool(const VerifierPool&) = delete;
    VerifierPool& operator=(const VerifierPool&) = delete;
    ~VerifierPool();

    void Start();
    // A replay was queued: an idle worker looks at once.
    void Wake();
    // Stops claiming and waits for the workers to finish their jobs.
    void Stop();

    struct Counters {
        uint64_t verified = 0;
        uint64_t refused = 0;
        uint64_t released = 0;    // given back: the verifier could not start
        uint64_t lost = 0;        // judged after the claim had run out
        uint64_t postponed = 0;   // timed out once, back in the queue for an idle run
        uint64_t warmStarts = 0;  // warm verifiers started (one per worker, then restarts)
    };
    Counters counters();

  private:
    void WorkerLoop();
    bool RunOne(WarmVerifier* warm);    // false when there was nothing to do
    void KeepWarm(WarmVerifier* warm);  // starts it when it is not running
    // Records `outcome` of `job`, claimed at `claimed`, while the lease
    // lasts; `recorded` gets it as recorded (a copied game refused).
    bool Record(const ReplayJob& job, const ReplayOutcome& outcome,
                std::chrono::steady_clock::time_point claimed, ReplayOutcome& recorded,
                std::string& error);
    void Idle(int ms);

    ReplayQueue& queue_;
    const VerifierSettings settings_;
    const Observer onJudged_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable stopped_;  // a worker waiting to record a verdict
    bool stopping_ = false;
    uint64_t wakeups_ = 0;
    Counters counters_;
    std::vector<std::thread> workers_;
};

}  // namespace scored
