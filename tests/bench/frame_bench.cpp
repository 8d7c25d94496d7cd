// Draw calls and vertices per frame of the game's main menu and of inbox play,
// counted at the OpenGL seam while c_MyGame runs one update and one render per
// iteration (the time is that update plus that render).
//
// The image slots the game loads hold white stand-in sheets of the real frame
// sizes, so batching breaks where the real textures would break it. Play runs
// 600 updates (10 s) from a Normal start before measuring, with no input and
// lives that never run out, so the emails, letters and particles of a
// game in progress are on screen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "bench/bench_scene.h"
#include "game/game.h"

namespace {

constexpr int kWarmUpdates = 600;  // 10 s of play before measuring
constexpr int kPlrLives = 54;      // player block entry of the lives left

// Counts what reaches OpenGL, per frame.
class CountingGl : public bench::NullGl {
  public:
    CountingGl() : NullGl(1280, 720) {}
    void DrawArrays(GLenum, GLint, GLsizei count) override {
        ++draws;
        vertices += count;
    }
    void DrawElements(GLenum, GLsizei count, GLenum, const void* indices) override {
        benchmark::DoNotOptimize(indices);
        ++draws;
        vertices += count / 6 * 4;  // quads through the shared index table
    }
    long draws = 0;
    long vertices = 0;
};

// A white sheet of `frames` frames of w x h, up to 16 in a row.
std::shared_ptr<c_Image> StandIn(int w, int h, int frames) {
    const int columns = std::min(frames, 16);
    const int rows = (frames + columns - 1) / columns;
    auto surface = std::make_shared<gxtkSurface>();
    const size_t bytes = static_cast<size_t>(w) * columns * h * rows * 4;
    auto* pixels = static_cast<unsigned char*>(std::malloc(bytes));
    std::memset(pixels, 255, bytes);
    surface->SetData(pixels, w * columns, h * rows, 4);
    auto image = std::make_shared<c_Image>();
    image->p_Init2(surface, 0, 0, w, h, frames, c_Image::CentreHandle, nullptr, 0, 0, w * columns,
                   h * rows);
    return image;
}

struct GameScene : bench::Scene {
    CountingGl counter;
    c_MyGame game;

    GameScene() {
        bbSetGlLayer(&counter);
        struct Slot {
            int slot, w, h, frames;
        };
        // The game's own images (its loading steps), at their frame sizes.
        const Slot slots[] = {{96, 1024, 1024, 1}, {70, 32, 32, 16},    {71, 32, 32, 16},
                              {72, 32, 32, 16},    {73, 32, 32, 16},    {74, 32, 32, 16},
                              {80, 64, 64, 16},    {90, 128, 128, 16},  {91, 256, 256, 4},
                              {69, 1024, 512, 1},  {68, 1024, 1024, 4}, {81, 68, 68, 49},
                              {82, 256, 256, 1},   {1, 20, 20, 36}};
        for (const Slot& s : slots) {
            bb_zolt_ZOLT_Img[s.slot] = StandIn(s.w, s.h, s.frames);
            bb_zolt_ZOLT_ImgD[s.slot] = s.frames;
        }
        bb_zolt_ZOLT_Loader = 0;
        Render();  // fit the virtual screen once
    }

    // One update and one render; the counts are those of the render.
    void Frame() {
        game.p_OnUpdate();
        counter.draws = counter.vertices = 0;
        Render();
    }
};

void Report(benchmark::State& state, const GameScene& scene) {
    state.counters["draws/frame"] = static_cast<double>(scene.counter.draws);
    state.counters["vertices/frame"] = static_cast<double>(scene.counter.vertices);
}

void BM_MenuFrame(benchmark::State& state) {
    GameScene scene;
    scene.game.p_GotoMenu();
    for (int i = 0; i < 120; ++i) scene.Frame();  // the menu's entrance settles
    for (auto _ : state) {
        scene.Frame();
        benchmark::ClobberMemory();
    }
    Report(state, scene);
}
BENCHMARK(BM_MenuFrame);

void BM_PlayFrame(benchmark::State& state) {
    GameScene scene;
    bb_zolt_ZOLT_GameType = kGameTypeNormal;
    scene.game.p_GotoGame();
    for (int i = 0; i < kWarmUpdates; ++i) {
        bb_zolt_plr[kPlrLives] = 3;
        scene.Frame();
    }
    for (auto _ : state) {
        bb_zolt_plr[kPlrLives] = 3;
        scene.Frame();
        benchmark::ClobberMemory();
    }
    Report(state, scene);
}
BENCHMARK(BM_PlayFrame);

}  // namespace
