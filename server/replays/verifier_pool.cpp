// verifier_pool.cpp: the verifier workers, the sandboxed run of the verifier
// program and the judgement of what it printed.
//
// Depends on the replay queue, the sandbox and the verdict reader.
#include "replays/verifier_pool.h"

#include <cstdio>
#include <optional>

#include "ops/log.h"
#include "replays/replay_verdict.h"
#include "replays/sandbox.h"

namespace scored {

// The whole answer the verdict reader accepts must survive the sandbox's cut.
static_assert(kMaxVerdictBytes <= SandboxLimits{}.maxOutputBytes);

namespace {

// Every refusal in JudgeVerification is built here: only the reason is set, and every other field
// keeps ReplayOutcome's defaults.
ReplayOutcome Refused(std::string reason) {
    ReplayOutcome o;
    o.reason = std::move(reason);
    return o;
}

// The verifier's last line of complaint, for a log line.
std::string LastLine(const std::string& text) {
    // Trailing newlines, carriage returns and spaces are skipped first. The line then starts after
    // the previous newline, or at 0 when there is none, and is capped at 200 characters. For
    // "a\nbad data\n", end is 9 and start is 1, giving the 8 characters "bad data".
    size_t end = text.find_last_not_of("\n\r ");
    if (end == std::string::npos) return "";
    const size_t start = text.find_last_of('\n', end);
    return text.substr(
        start == std::string::npos ? 0 : start + 1,
        std::min<size_t>(end + 1 - (start == std::string::npos ? 0 : start + 1), 200));
}

std::string Printable(std::string_view text) {
    std::string out;
    // Only the first 200 bytes are kept, and any byte outside 32 to 126 becomes '?'. Verifier text
    // and uploaded user ids therefore reach a reason or log line without line breaks or control
    // bytes.
    for (const char c : text.substr(0, 200)) out += (c >= 32 && c < 127) ? c : '?';
    return out;
}

}  // namespace

// The checks run in order, and the first failure ends the judgement: the verifier must have
// exited, its output must read as a verdict, the verdict must say reproduced, the exit code must
// be 0, and the re-run user id must equal the claimed one. Only then are the re-run game's fields
// copied.
ReplayOutcome JudgeVerification(const SandboxResult& run, std::string_view claimedUserId) {
    // A crash, timeout or other non-exit is described by the sandbox, with the last line of
    // standard error added when there is one.
    if (run.outcome != SandboxOutcome::kExited) {
        std::string reason = "verifier " + DescribeOutcome(run);
        const std::string complaint = LastLine(run.errors);
        if (!complaint.empty()) reason += ": " + Printable(complaint);
        return Refused(reason);
    }
    VerifierVerdict v;
    std::string why;
    if (!ReadVerifierVerdict(run.output, v, why))
        return Refused("unreadable verifier answer (" + why + "), " + DescribeOutcome(run));
    // Only "diverged" names an update; every other unreproduced verdict is reported as a replay
    // the verifier does not run.
    if (!v.reproduced()) {
        std::string reason = v.verdict == "diverged"
                                 ? "diverged at update " + std::to_string(v.divergedAt)
                                 : "not a replay the verifier runs";
        if (!v.message.empty()) reason += ": " + Printable(v.message);
        return Refused(reason);
    }
    // A verdict of reproduced is not enough on its own; the process must also have exited with 0.
    if (run.exitCode != 0) return Refused("verifier said reproduced but " + DescribeOutcome(run));
    // The claimed id comes from the upload, so only it passes through Printable here.
    if (v.userId != claimedUserId)
        return Refused("replay of user " + v.userId + " uploaded as user " +
                       Printable(claimedUserId));
    ReplayOutcome o;
    o.verified = true;
    o.reason = "reproduced " + std::to_string(v.updates) + " updates";
    o.userId = v.userId;
    o.name = v.name;
    o.gameType = v.gameType;
    o.score = v.score;
    o.seed = v.seed;
    o.fingerprint = v.fingerprint;
    return o;
}

// The "-" argument makes the verifier read the replay from the bytes handed to the sandbox; the
// data folder is the only path it may read.
SandboxResult RunVerifier(const VerifierSettings& settings, std::string_view replay) {
    const std::vector<std::string> argv = {settings.program, "verify", "-",
                                           "--json",         "--data", settings.dataFolder};
    return RunSandboxed(argv, replay, settings.limits, {.readable = settings.dataFolder});
}

VerifierPool::VerifierPool(ReplayQueue& queue, VerifierSettings settings, Observer onJudged)
    : queue_(queue), settings_(std::move(settings)), onJudged_(std::move(onJudged)) {}

VerifierPool::~VerifierPool() {
    Stop();
}

// Clearing stopping_ lets a pool that was stopped start again, because Stop empties workers_.
void VerifierPool::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    for (int i = 0; i < settings_.workers; ++i) workers_.emplace_back([this] { WorkerLoop(); });
}

// The counter is raised under the lock, so a worker in Idle sees the wakeup and returns before its
// poll ends, even if its wait had not begun yet. Only one worker is woken.
void VerifierPool::Wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++wakeups_;
    }
    wake_.notify_one();
}

// Both conditions are notified: wake_ for idle workers and stopped_ for workers retrying Record.
// Each worker finishes its job in hand and leaves at its next stopping_ check, then join waits for
// it.
void VerifierPool::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    stopped_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
}

VerifierPool::Counters VerifierPool::counters() {
    std::lock_guard<std::mutex> lock(mutex_);
    return counters_;
}

// The wait returns on stop, on any Wake after the snapshot, or after ms; a spurious wakeup with
// nothing changed keeps waiting.
void VerifierPool::Idle(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t seen = wakeups_;
    wake_.wait_for(lock, std::chrono::milliseconds(ms),
                   [&] { return stopping_ || wakeups_ != seen; });
}

void VerifierPool::WorkerLoop() {
    // Started by the first job: a warm verifier dies with the thread that
    // started it, and lives as long as this one.
    std::optional<WarmVerifier> warm;
    if (settings_.warm) warm.emplace(settings_.program, settings_.dataFolder, settings_.limits);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
        }
        // False means no job was claimed or the verifier could not start, so the worker pauses;
        // after a job it claims the next one at once.
        if (!RunOne(warm ? &*warm : nullptr)) Idle(settings_.idlePollMs);
    }
}

bool VerifierPool::RunOne(WarmVerifier* warm) {
    ReplayJob job;
    std::string error;
    // Before the claim: the lease by this clock ends no later than by the database's.
    const auto claimedAt = std::chrono::steady_clock::now();
    // Besides kFailed, any result other than kClaimed means there is nothing to do; only kFailed
    // is logged.
    const ClaimResult claimed = queue_.Claim(settings_.leaseMs(), job, error);
    if (claimed == ClaimResult::kFailed) Log(Level::kWarning, "replay queue: %s", error.c_str());
    if (claimed != ClaimResult::kClaimed) return false;

    // This starts the warm verifier, or retries a failed start, before the job runs, so a warm run
    // is possible.
    KeepWarm(warm);
    SandboxResult run;
    // The run is cold when there is no warm verifier or it could not run this replay; both paths
    // fill the same SandboxResult.
    if (!warm || !warm->Run(job.bytes, run)) run = RunVerifier(settings_, job.bytes);
    // The job is released, not judged, and the return of false makes the worker wait before it
    // claims again.
    if (run.outcome == SandboxOutcome::kSpawnFailed) {
        Log(Level::kError, "cannot start the verifier %s: %s", settings_.program.c_str(),
            run.error.c_str());
        if (!queue_.Release(job, error)) Log(Level::kWarning, "replay queue: %s", error.c_str());
        std::lock_guard<std::mutex> lock(mutex_);
        ++counters_.released;
        return false;  // wait before trying again
    }

    // Out of time on a busy machine says little about the replay: a first
    // timeout runs again once the queue is idle, and only that one is final.
    if (run.outcome == SandboxOutcome::kTimedOut && job.timeouts == 0) {
        // If the postpone fails, the code falls through and the timeout is judged as final.
        if (queue_.Postpone(job, error)) {
            Log(Level::kInfo, "replay %lld timed out; retried once the queue is idle",
                static_cast<long long>(job.id));
            std::lock_guard<std::mutex> lock(mutex_);
            ++counters_.postponed;
            return true;
        }
        Log(Level::kWarning, "replay %lld: %s", static_cast<long long>(job.id), error.c_str());
    }

    ReplayOutcome outcome;
    // What is logged, counted and passed to the observer is the outcome as recorded, which may
    // differ from the judgement. When Record gives up, the job stays leased until its lease ends.
    if (!Record(job, JudgeVerification(run, job.claimedUserId), claimedAt, outcome, error)) {
        Log(Level::kWarning, "replay %lld: %s", static_cast<long long>(job.id), error.c_str());
        std::lock_guard<std::mutex> lock(mutex_);
        ++counters_.lost;
        return true;
    }
    if (outcome.verified)
        Log(Level::kInfo, "replay %lld of user %s verified: game type %d, score %d",
            static_cast<long long>(job.id), outcome.userId.c_str(), outcome.gameType,
            outcome.score);
    else
        Log(Level::kWarning, "replay %lld of user %s refused: %s", static_cast<long long>(job.id),
            Printable(job.claimedUserId).c_str(), outcome.reason.c_str());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++(outcome.verified ? counters_.verified : counters_.refused);
    }
    if (onJudged_) onJudged_(job, outcome);
    KeepWarm(warm);  // one lost during the run starts again before the next job
    return true;
}

// Ready returns true for a verifier that was not running only when it has just started, so only
// real starts are counted.
void VerifierPool::KeepWarm(WarmVerifier* warm) {
    if (!warm || warm->running() || !warm->Ready()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ++counters_.warmStarts;
}

bool VerifierPool::Record(const ReplayJob& job, const ReplayOutcome& outcome,
                          std::chrono::steady_clock::time_point claimed, ReplayOutcome& recorded,
                          std::string& error) {
    // With wallMilliseconds 10000, leaseMs is 22000, so retries must begin before claimed plus
    // 21000 ms.
    const auto leaseEnd = claimed + std::chrono::milliseconds(settings_.leaseMs() - kLeaseMarginMs);
    // Each failed attempt waits kFinishRetryMs on stopped_, so Stop ends the retries early and the
    // result is false.
    while (!queue_.Finish(job, outcome, error, &recorded)) {
        if (std::chrono::steady_clock::now() + std::chrono::milliseconds(kFinishRetryMs) >=
            leaseEnd)
            return false;
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopped_.wait_for(lock, std::chrono::milliseconds(kFinishRetryMs),
                              [&] { return stopping_; }))
            return false;
    }
    return true;
}

}  // namespace scored
