// Replays: headless re-simulation of a recorded Fast game, and of the bot's
// longest game, as a multiple of real time (CPU time of the tape's updates,
// renders and checkpoint hashes; the game start and loading excluded), heap
// allocations per re-simulated update, and the replay file's size: its fixed
// part and its tape per minute of play. OpenGL draws nothing.
// The same game re-run on one started stage gives the start derived per
// replay, what each warm verifier's child does before its first update.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

#include "game/recorder.h"
#include "game/replay_file.h"
#include "game/snapshot.h"
#include "replay/resim.h"
#include "replay/scripted.h"
#include "replay/stage.h"
#include "replay/start.h"

namespace {
std::atomic<long> gAllocations{0};
}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

constexpr double kUpdatesPerSecond = 60.0;

// CPU time of this thread: the machine is shared, so wall time would count
// other processes' turns.
double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

const ReplayFile& FastGame() {
    static ReplayFile replay = [] {
        bbRecorderSetFolder("");
        ReplayFile r;
        if (!bbPlayScripted(bbScriptedGame(3, 3600), QV_DATA_FOLDER, r).empty()) std::abort();
        return r;
    }();
    return replay;
}

// The longest game the bot plays (Slow, until it loses: nearly three
// minutes), the nearest to a five-minute game: its checkpoints are hashed
// 64 at a time, as a long game's are.
const ReplayFile& LongGame() {
    static ReplayFile replay = [] {
        bbRecorderSetFolder("");
        ReplayFile r;
        if (!bbPlayBotGame(1, 5 * 60 * 60, QV_DATA_FOLDER, r).empty()) std::abort();
        return r;
    }();
    return replay;
}

// Re-runs `replay` on a freshly loaded stage per iteration.
void ResimFromLoad(benchmark::State& state, const ReplayFile& replay) {
    const size_t fileBytes = bbReplayEncode(replay).size();
    ReplayFile stateOnly = replay;
    stateOnly.tape.clear();
    const size_t fixedBytes = bbReplayEncode(stateOnly).size();
    double seconds = 0;
    long allocations = 0;
    long updates = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ReplayStage stage(QV_DATA_FOLDER);
        ReplayOptions options;
        options.dataFolder = QV_DATA_FOLDER;
        if (!bbReplayPrepare(stage, replay, options).empty()) std::abort();
        const long before = gAllocations.load();
        state.ResumeTiming();
        const double start = ThreadSeconds();
        const ReplayResult r = bbReplayRun(replay);
        seconds += ThreadSeconds() - start;
        state.PauseTiming();
        if (r.verdict != ReplayVerdict::Reproduced) std::abort();
        allocations += gAllocations.load() - before;
        updates += r.simulated;
        state.ResumeTiming();
    }
    const double played = static_cast<double>(updates) / kUpdatesPerSecond;
    state.counters["x_realtime"] = played / seconds;
    state.counters["allocs/update"] =
        static_cast<double>(allocations) / static_cast<double>(updates);
    state.counters["updates"] = static_cast<double>(replay.updates);
    // A file is its starting state and header, about fixed, plus the tape,
    // which grows with the game.
    state.counters["file_bytes"] = static_cast<double>(fileBytes);
    state.counters["fixed_bytes"] = static_cast<double>(fixedBytes);
    state.counters["tape_bytes/minute"] = static_cast<double>(fileBytes - fixedBytes) * 60.0 *
                                          kUpdatesPerSecond / static_cast<double>(replay.updates);
}
void BM_ReplayResimFastGame(benchmark::State& state) {
    ResimFromLoad(state, FastGame());
}
// Each re-run starts on a freshly loaded stage; fifteen of them keep a run's
// rate steady (with five, one run in three strayed by up to 13 %).
BENCHMARK(BM_ReplayResimFastGame)->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_ReplayResimLongGame(benchmark::State& state) {
    ResimFromLoad(state, LongGame());
    state.counters["score"] = LongGame().score;
}
BENCHMARK(BM_ReplayResimLongGame)->Unit(benchmark::kMillisecond)->Iterations(15);

// The same game re-run many times on one stage started once, as a warm
// verifier's children find it (without the fork): the replay's start derived
// over the freshly loaded game, then its tape. Reports the derivation per
// replay apart from the CPU per update.
void ResimOnStartedStage(benchmark::State& state, const ReplayFile& replay) {
    ReplayStage stage(QV_DATA_FOLDER);
    ReplayOptions options;
    options.dataFolder = QV_DATA_FOLDER;
    if (!stage.Start().empty()) std::abort();
    const std::vector<uint8_t> fresh = bbSnapshotTake();
    bbReplayKeepFreshStart();
    double prepareSeconds = 0;
    double runSeconds = 0;
    long updates = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!bbSnapshotRestore(fresh).empty()) std::abort();  // what each child finds
        state.ResumeTiming();
        const double start = ThreadSeconds();
        if (!bbReplayPrepareStarted(replay, options).empty()) std::abort();
        const double prepared = ThreadSeconds();
        const ReplayResult r = bbReplayRun(replay);
        runSeconds += ThreadSeconds() - prepared;
        prepareSeconds += prepared - start;
        if (r.verdict != ReplayVerdict::Reproduced) {
            std::fprintf(stderr, "replay_bench: not reproduced: %s\n", r.message.c_str());
            std::abort();
        }
        updates += r.simulated;
    }
    state.counters["start_ms/replay"] =
        1e3 * prepareSeconds / static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.counters["us/update"] = 1e6 * runSeconds / static_cast<double>(updates);
}
void BM_ReplayResimOnStartedStage(benchmark::State& state) {
    ResimOnStartedStage(state, FastGame());
}
BENCHMARK(BM_ReplayResimOnStartedStage)->Unit(benchmark::kMillisecond);

void BM_ReplayResimLongGameOnStartedStage(benchmark::State& state) {
    ResimOnStartedStage(state, LongGame());
}
BENCHMARK(BM_ReplayResimLongGameOnStartedStage)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// What recording adds to the game: the snapshot when a game starts (every
// listed global, the 22 MB grid scanned for zero runs) and one checkpoint
// hash every 60 updates.
void BM_RecorderSnapshotAtGameStart(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bbSnapshotTake());
}
BENCHMARK(BM_RecorderSnapshotAtGameStart)->Unit(benchmark::kMillisecond);

void BM_RecorderCheckpointHash(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bbSnapshotHash(false));
}
BENCHMARK(BM_RecorderCheckpointHash)->Unit(benchmark::kMicrosecond);

}  // namespace
