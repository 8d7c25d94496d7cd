// CPU cost of inbox play: one whole game update (c_MyGame::p_OnUpdate) of a
// busy scene, every one of the 251 object slots in use (emails, shots,
// handled emails and subject letters), 250 live particles and the stars, and
// one render that replays it. Also counts heap allocations per update and
// per render. OpenGL is replaced by a layer that does nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "bench/bench_scene.h"
#include "game/game.h"

// Every heap allocation of the process, counted.
namespace {
std::atomic<long> gAllocations{0};
}  // namespace

// GCC sees free() meet operator new in inlined code; both are the ones here.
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

constexpr int kSlots = 251;

struct PlayScene : bench::Scene {
    c_MyGame game;
    float objects[kZoltObjFloats];

    PlayScene() {
        bb_zolt_ZOLT_Img[1] = bench::SheetImage(20, 36);  // the game's sprites
        bb_zolt_ZOLT_ImgD[1] = 36;
        bb_zolt_ZOLT_Img[68] = bench::SheetImage(64, 4);  // backdrop
        bb_zolt_ZOLT_ImgD[68] = 4;
        bb_zolt_ZOLT_Img[90] = bench::SheetImage(128, 16);  // icons
        bb_zolt_ZOLT_ImgD[90] = 16;
        bb_zolt_ZOLT_Loader = 0;
        bb_zolt_ZOLT_GameType = kGameTypeNormal;
        game.p_GotoGame();
        bb_zolt_plr[54] = 1e6f;  // lives: the game never ends here
        Render();                // fit the virtual screen once
        FillObjects();
        std::copy(bb_zolt_obj, bb_zolt_obj + kZoltObjFloats, objects);
    }

    // Emails, shots, hovering handled emails and letters, in every slot. Nothing
    // collides, so an update is the steady cost of a full screen; reading a
    // subject on a hit copies it into one String.
    static void FillObjects() {
        for (int s = 0; s < kSlots; ++s) {
            float* o = bb_zolt_obj + 10 * s;
            const float x = 80.0f + static_cast<float>((s * 37) % 640);
            const float y = 200.0f + static_cast<float>((s * 53) % 260);
            o[1] = x;
            o[2] = y;
            switch (s % 5) {
                case 0:
                    o[0] = s % 2 ? 502 : 503;
                    o[3] = -2;
                    o[6] = 1;
                    break;
                case 1:
                    o[0] = 501;
                    o[2] = 100;  // a lane above the emails: no hits
                    break;
                case 2:
                    o[0] = 514;
                    o[4] = -10;
                    break;
                default:
                    o[0] = static_cast<float>('a' + s % 26);
                    o[4] = -12;
                    o[6] = 0.5f;
                    break;
            }
        }
    }

    // Puts back the full object table and keeps the particle ring alive.
    void Refill() {
        std::copy(objects, objects + kZoltObjFloats, bb_zolt_obj);
        for (int r = 0; r < 250; ++r) {
            float* p = bb_zolt_part + 10 * r;
            if (p[0] == 0 || p[7] < 0.1f)
                bb_zolt_ThrowParticle(300 + r, 200, 1 + r % 4, r % 10, float(r), 0.5f);
        }
    }
};

void BM_PlayUpdateBusyScene(benchmark::State& state) {
    PlayScene scene;
    long allocations = 0;
    for (auto _ : state) {
        scene.Refill();
        const long before = gAllocations.load(std::memory_order_relaxed);
        scene.game.p_OnUpdate();
        allocations += gAllocations.load(std::memory_order_relaxed) - before;
        benchmark::ClobberMemory();
    }
    state.counters["records"] = bb_zolt_Bufferup;
    state.counters["allocs/update"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlayUpdateBusyScene);

void BM_PlayRenderBusyScene(benchmark::State& state) {
    PlayScene scene;
    scene.Refill();
    scene.game.p_OnUpdate();
    long allocations = 0;
    for (auto _ : state) {
        const long before = gAllocations.load(std::memory_order_relaxed);
        scene.Render();
        allocations += gAllocations.load(std::memory_order_relaxed) - before;
        benchmark::ClobberMemory();
    }
    state.counters["records"] = bb_zolt_ZOLT_Data[3];
    state.counters["allocs/render"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlayRenderBusyScene);

}  // namespace
