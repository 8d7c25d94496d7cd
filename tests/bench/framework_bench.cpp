// CPU cost of the framework per update and per render: one update of a busy
// scene (pointer and controls, 251 stars, 250 live particles, 3000 text glyph
// records, the commit) and one replay of 5000 records through the drawing
// context. OpenGL is replaced by a layer that does nothing.
#include <benchmark/benchmark.h>

#include "bench/bench_scene.h"

namespace {

constexpr int kTextLines = 72;  // lines of 42 glyphs: 3024 glyph records
constexpr int kReplayRecords = 5000;

using bench::Scene;

void BM_FrameworkUpdateBusyScene(benchmark::State& state) {
    Scene scene;
    scene.Render();  // fit the virtual screen once
    const std::u16string_view line = u"The quick brown fox jumps over the lazy dog 0123456";
    for (auto _ : state) {
        // Keep the ring full: every record alive, still on screen.
        for (int r = 0; r < 250; ++r) {
            float* p = bb_zolt_part + 10 * r;
            if (p[0] == 0 || p[7] < 0.1f) {
                bb_zolt_ThrowParticle(300 + r, 200, 1 + r % 4, r % 10, float(r), 0.5f);
            }
        }
        bb_zolt_Sprtup = 0;
        bb_zolt_ResetDraw();
        bb_zolt_UpdateWorld();
        bb_zolt_DoStars(1, 0.5f, 1, 0.5f);
        bb_zolt_SetSize(0.4f);
        for (int i = 0; i < kTextLines; ++i) bb_zolt_Text(10, 10 + i * 7.0f, line, 0, 0, i, 2);
        bb_zolt_Buffer();
        benchmark::ClobberMemory();
    }
    state.counters["records"] = bb_zolt_Bufferup;
}
BENCHMARK(BM_FrameworkUpdateBusyScene);

void BM_FrameworkRenderReplay5000(benchmark::State& state) {
    Scene scene;
    for (int i = 0; i < kReplayRecords; ++i) {
        bb_zolt_SetRot(float(i % 360));
        if (i % 4 == 0) {
            bb_zolt_Rect(float(i % 800), float(i % 600), 8, 8);
        } else {
            bb_zolt_DrawImg(70 + i % 3, float(i % 800), float(i % 600), i);
        }
    }
    bb_zolt_Buffer();
    for (auto _ : state) {
        scene.Render();
        benchmark::ClobberMemory();
    }
    state.counters["records"] = bb_zolt_ZOLT_Data[3];
}
BENCHMARK(BM_FrameworkRenderReplay5000);

}  // namespace
