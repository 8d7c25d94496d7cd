// replay_verify_load.cpp: how many five-minute games one core verifies per
// second, and how long an uploaded replay waits until it is judged.
//
// Plays scripted games asking for five minutes (18000 updates) on the
// headless game with its own recorder and keeps the longest (a scripted
// pattern loses within seconds: a typical game), then queues copies of
// its replay in a fresh SQLite queue and lets a verifier pool with one worker
// per core judge them through the real verifier in the sandbox. The
// verifiers' CPU time comes from the children's resource usage; the report
// splits it into start-up and updates with the game's own CPU per update.
// Start-up per replay is measured apart, on the shortest game the script
// plays, through a worker's warm verifier (the pool's default) and through a
// process of its own per replay (the way without one). The CPU of an update
// in the verifier comes from the pool too: the same number of the shortest
// game and of the bot's longest (minutes of play, as near to five as it
// gets), the difference over the updates between them (the workers' own
// starts and every fixed cost cancel out).
// Not a test; run by tools/run-benchmarks:
//   ./tests/server/replay_verify_load [replays]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game/recorder.h"
#include "replay/scripted.h"
#include "replays/verifier_pool.h"
#include "replays/warm_verifier.h"
#include "server/loopback.h"

namespace {

constexpr uint32_t kFiveMinutes = 5 * 60 * 60;  // updates at 60 per second
constexpr int kLatencySamples = 10;
constexpr int kStartupSamples = 40;      // warm runs of the shortest game
constexpr int kColdStartupSamples = 10;  // the same, a process each
constexpr int kSlopeRounds = 6;          // alternating pool runs of each game ...
constexpr int kSlopeReplays = 60;        // ... of this many copies each

double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs `pool` until `count` outcomes came; false on a refusal or a stall.
class Judged {
  public:
    void Add(const scored::ReplayOutcome& o) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        refused_ += !o.verified;
        if (!o.verified) std::fprintf(stderr, "refused: %s\n", o.reason.c_str());
        changed_.notify_all();
    }
    bool WaitFor(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(10), [&] { return count_ >= count; }) &&
               refused_ == 0;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
    int refused_ = 0;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// CPU of the children ended while `work` ran.
template <typename Work>
double ChildrenCpuOf(Work work) {
    const double before = ChildrenCpuSeconds();
    work();
    return ChildrenCpuSeconds() - before;
}

// Children's CPU of a pool with one worker per core judging `count` copies of
// `bytes` (the workers' own starts included); -1 when one was refused or the
// pool stalled. `seconds`, when given, receives the wall-clock time.
double PoolCpu(scored::ReplayQueue& queue, const scored::VerifierSettings& settings,
               const std::string& userId, const std::string& bytes, int count, int64_t& id,
               double* seconds = nullptr) {
    std::string why;
    for (int i = 0; i < count; ++i) queue.Enqueue(userId, bytes, scored::NowMs(), id, why);
    Judged judged;
    const double before = ChildrenCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    {
        scored::VerifierPool pool(queue, settings,
                                  [&](const auto&, const auto& o) { judged.Add(o); });
        pool.Start();
        if (!judged.WaitFor(count)) return -1;
    }
    if (seconds)
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ChildrenCpuSeconds() - before;
}

// Start-up per replay: wall-clock and CPU medians of verifying `bytes` (a
// game of a few updates), warm and in a process of its own. False when a
// run did not reproduce it.
bool MeasureStartup(const scored::VerifierSettings& settings, const std::string& bytes,
                    uint32_t updates) {
    bool reproduced = true;
    const auto judge = [&](const scored::SandboxResult& r) {
        reproduced = reproduced && r.outcome == scored::SandboxOutcome::kExited && r.exitCode == 0;
    };
    std::vector<double> warmMs, coldMs, warmCpuMs, coldCpuMs;
    // The warm verifier's own start (loading the data) is paid once per
    // worker: measured alone, then taken out of the runs' CPU.
    const double loadCpu = ChildrenCpuOf([&] {
        scored::WarmVerifier warm(settings.program, settings.dataFolder, settings.limits);
        reproduced = warm.Ready();
    });
    scored::WarmVerifier warm(settings.program, settings.dataFolder, settings.limits);
    for (int i = 0; i < kStartupSamples && reproduced; ++i) {
        scored::SandboxResult r;
        const auto start = std::chrono::steady_clock::now();
        reproduced = warm.Run(bytes, r);
        warmMs.push_back(MsSince(start));
        warmCpuMs.push_back(1000.0 * r.cpuSeconds);
        judge(r);
    }
    for (int i = 0; i < kColdStartupSamples; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const scored::SandboxResult r = scored::RunVerifier(settings, bytes);
        coldMs.push_back(MsSince(start));
        coldCpuMs.push_back(1000.0 * r.cpuSeconds);
        judge(r);
    }
    if (!reproduced) return false;
    std::printf("startup_game_updates %u\n", updates);
    std::printf("warm_load_cpu_ms %.1f\n", 1000.0 * loadCpu);
    std::printf("startup_warm_ms median %.2f cpu %.2f\n", Median(warmMs), Median(warmCpuMs));
    std::printf("startup_cold_ms median %.2f cpu %.2f\n", Median(coldMs), Median(coldCpuMs));
    return true;
}

// The CPU of an update in the pool's verifiers: alternating pool runs of the
// shortest and the longest game, their difference over the updates between
// them. False when the pool refused one or stalled.
bool ReportPoolSlope(scored::ReplayQueue& queue, const scored::VerifierSettings& settings,
                     const ReplayFile& shortest, const std::string& shortBytes,
                     const ReplayFile& longest, const std::string& longBytes, int64_t& id) {
    if (longest.updates <= shortest.updates) {
        std::fprintf(stderr, "replay_verify_load: no game longer than the shortest\n");
        return true;
    }
    double shortCpu = 0, longCpu = 0;
    for (int round = 0; round < kSlopeRounds; ++round) {
        const double s = PoolCpu(queue, settings, shortest.userId, shortBytes, kSlopeReplays, id);
        const double l = PoolCpu(queue, settings, longest.userId, longBytes, kSlopeReplays, id);
        if (s < 0 || l < 0) return false;
        shortCpu += s;
        longCpu += l;
    }
    const double copies = static_cast<double>(kSlopeRounds) * kSlopeReplays;
    const double perUpdate =
        (longCpu - shortCpu) / copies / static_cast<double>(longest.updates - shortest.updates);
    std::printf("pool_slope copies %.0f short_cpu_ms %.2f long_cpu_ms %.2f per_update_us %.3f\n",
                copies, 1000.0 * shortCpu / copies, 1000.0 * longCpu / copies, 1e6 * perUpdate);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int replays = argc > 1 ? std::atoi(argv[1]) : 40;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

    bbRecorderSetFolder("");
    ReplayFile replay;
    for (int type = 1; type <= 3 && replay.updates < kFiveMinutes; ++type) {
        for (int variant = 0; variant < 4 && replay.updates < kFiveMinutes; ++variant) {
            ReplayFile played;
            const std::string error =
                bbPlayScripted(bbScriptedGame(type, kFiveMinutes, variant), QV_DATA_FOLDER, played);
            if (error.empty() && played.updates > replay.updates) replay = played;
        }
    }
    ReplayFile longest;
    for (int type = 1; type <= 3; ++type) {
        ReplayFile played;
        const std::string error = bbPlayBotGame(type, kFiveMinutes, QV_DATA_FOLDER, played);
        if (error.empty() && played.updates > longest.updates) longest = played;
    }
    if (replay.updates == 0 || longest.updates == 0) {
        std::fprintf(stderr, "replay_verify_load: cannot play the game\n");
        return 1;
    }
    const std::vector<uint8_t> encoded = bbReplayEncode(replay);
    const std::string bytes(encoded.begin(), encoded.end());
    std::printf("game updates %u score %d replay_bytes %zu\n", replay.updates, replay.score,
                bytes.size());
    const std::vector<uint8_t> longEncoded = bbReplayEncode(longest);
    const std::string longBytes(longEncoded.begin(), longEncoded.end());
    std::printf("long_game updates %u score %d replay_bytes %zu\n", longest.updates, longest.score,
                longBytes.size());

    scoredtest::TempFolder folder;
    std::string why;
    const auto database = scored::db::Database::Open(folder.path() + "/scores.db", {}, why);
    const auto queue = database ? std::make_unique<scored::ReplayQueue>(*database) : nullptr;
    if (!queue) {
        std::fprintf(stderr, "replay_verify_load: %s\n", why.c_str());
        return 1;
    }
    scored::VerifierSettings settings;
    settings.program = QUORVANE_REPLAY;
    settings.dataFolder = QV_DATA_FOLDER;
    settings.workers = cores;

    ReplayFile shortest;
    const std::string error = bbPlayScripted(bbScriptedGame(3, 1), QV_DATA_FOLDER, shortest);
    const std::vector<uint8_t> shortEncoded = bbReplayEncode(shortest);
    const std::string shortBytes(shortEncoded.begin(), shortEncoded.end());
    if (!error.empty() || !MeasureStartup(settings, shortBytes, shortest.updates)) {
        std::fprintf(stderr, "replay_verify_load: the short game was not verified %s\n",
                     error.c_str());
        return 1;
    }

    // Throughput: every worker busy.
    int64_t id = 0;
    double seconds = 0;
    const double cpu = PoolCpu(*queue, settings, replay.userId, bytes, replays, id, &seconds);
    if (cpu < 0) return 1;
    std::printf("replays %d workers %d seconds %.2f verifier_cpu_s %.2f\n", replays, cores, seconds,
                cpu);
    std::printf("verified/s/core %.2f\n", replays / cpu);
    std::printf("cpu_per_replay_ms %.1f\n", 1000.0 * cpu / replays);
    std::printf("verified/s %.2f\n", replays / seconds);

    if (!ReportPoolSlope(*queue, settings, shortest, shortBytes, longest, longBytes, id)) return 1;

    // Latency: one upload at a time into an idle pool, woken as the server wakes it.
    std::vector<double> latencies;
    Judged one;
    settings.workers = 1;
    scored::VerifierPool pool(*queue, settings, [&](const auto&, const auto& o) { one.Add(o); });
    pool.Start();
    for (int i = 0; i < kLatencySamples; ++i) {
        queue->Enqueue(replay.userId, bytes, scored::NowMs(), id, why);
        pool.Wake();
        if (!one.WaitFor(i + 1)) return 1;
        scored::ReplayRecord record;
        queue->Read(id, record, why);
        latencies.push_back(static_cast<double>(record.finishedMs - record.receivedMs));
    }
    pool.Stop();
    std::sort(latencies.begin(), latencies.end());
    std::printf("upload_to_verified_ms median %.0f max %.0f\n", latencies[latencies.size() / 2],
                latencies.back());
    return 0;
}
