// CPU cost of recording and flushing 5000 textured quads through the drawing
// context: plain DrawImage, and DrawImage2 with rotation and scale. OpenGL is
// replaced by a layer that does nothing, so only our own work is measured.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench/null_gl.h"
#include "host/app.h"
#include "host/host.h"
#include "render/context.h"

namespace {

constexpr int kQuads = 5000;  // textured quads per frame

// Shared setup for both benchmarks: a do-nothing OpenGL layer of 640 x 480 and one 256 x 256 white
// sheet cut into 32 x 32 frames, so its 64 frames fill an 8 x 8 grid exactly.
struct Scene {
    bench::NullGl gl{640, 480};
    std::unique_ptr<gxtkGraphics> graphics;
    std::shared_ptr<c_Image> image;

    Scene() {
        bbSetGlLayer(&gl);
        glfwGraphicsSeq = 1;
        bbInitRender();
        bb_app__devWidth = 640;
        bb_app__devHeight = 480;
        graphics = std::make_unique<gxtkGraphics>();
        bb_graphics_SetGraphicsDevice(graphics.get());
        auto surface = std::make_shared<gxtkSurface>();
        auto* pixels = static_cast<unsigned char*>(std::malloc(256 * 256 * 4));
        std::memset(pixels, 255, 256 * 256 * 4);
        surface->SetData(pixels, 256, 256, 4);
        image = std::make_shared<c_Image>();
        image->p_Init2(surface, 0, 0, 32, 32, 64, c_Image::CentreHandle, nullptr, 0, 0, 256, 256);
    }
    ~Scene() {
        // Teardown runs roughly in reverse of construction: the image goes first, then the render
        // state and the device, and last the OpenGL layer is unhooked.
        image.reset();
        bbInitRender();
        graphics.reset();
        bbSetGlLayer(nullptr);
    }
};

void BM_ContextDrawImage5000(benchmark::State& state) {
    Scene scene;
    // Each iteration is one whole frame: begin, record kQuads quads, end.
    for (auto _ : state) {
        scene.graphics->BeginRender();
        bb_graphics_BeginRender();
        for (int i = 0; i < kQuads; ++i)
            bb_graphics_DrawImage(scene.image, float(i % 640), float(i % 480), i % 64);
        bb_graphics_EndRender();
        scene.graphics->EndRender();
    }
    // Counting quads as items makes the reported rate quads per second.
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_ContextDrawImage5000);

void BM_ContextDrawImage2Rotated5000(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.graphics->BeginRender();
        bb_graphics_BeginRender();
        for (int i = 0; i < kQuads; ++i)
            bb_graphics_DrawImage2(scene.image, float(i % 640), float(i % 480), float(i % 360),
                                   1.5f, 0.75f, i % 64);
        bb_graphics_EndRender();
        scene.graphics->EndRender();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_ContextDrawImage2Rotated5000);

}  // namespace
