// bench_scene.h: a framework with images and a font but no window, for
// benchmarks of updates and renders.
//
// OpenGL is replaced by a layer that does nothing, the clock advances 16 ms
// per read, the window is 1280 x 720, and the image slots the framework's
// particles and stars use, and the font, hold white sheets of the right
// frame sizes. Scene's destructor puts the framework back to its start.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench/null_gl.h"
#include "framework/framework.h"
#include "host/app.h"
#include "host/host.h"
#include "host/input.h"
#include "render/context.h"

namespace bench {

class BenchHost : public BBGame {
  public:
    int Millisecs() override { return now += 16; }
    int now = 0;
};

inline std::shared_ptr<c_Image> SheetImage(int side, int frames) {
    auto surface = std::make_shared<gxtkSurface>();
    const int w = side * 16;
    const int h = side * ((frames + 15) / 16);
    auto* pixels = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(w) * h * 4));
    std::memset(pixels, 255, static_cast<size_t>(w) * h * 4);
    surface->SetData(pixels, w, h, 4);
    auto image = std::make_shared<c_Image>();
    image->p_Init2(surface, 0, 0, side, side, frames, c_Image::CentreHandle, nullptr, 0, 0, w, h);
    return image;
}

struct Scene {
    NullGl gl{1280, 720};
    BenchHost host;
    c_InputDevice input;
    std::unique_ptr<gxtkGraphics> graphics;

    Scene() {
        bbSetGlLayer(&gl);
        glfwGraphicsSeq = 1;
        bbInitApp();
        bb_app__game = &host;
        bbInitRender();
        bbInitFramework();
        bb_input_SetInputDevice(&input);
        bb_app__devWidth = 1280;
        bb_app__devHeight = 720;
        graphics = std::make_unique<gxtkGraphics>();
        bb_graphics_SetGraphicsDevice(graphics.get());
        for (int slot : {70, 71, 72, 74}) {
            bb_zolt_ZOLT_Img[slot] = SheetImage(32, 16);
            bb_zolt_ZOLT_ImgD[slot] = 16;
        }
        bb_zolt_ZOLT_Img[99] = SheetImage(64, 128);
        bb_zolt_ZOLT_ImgD[99] = 128;
        bb_zolt_ZOLT_Font = 99;
        bb_zolt_ResetStars();
    }
    ~Scene() {
        bbInitFramework();
        bbInitRender();
        graphics.reset();
        bb_input_SetInputDevice(nullptr);
        bbSetGlLayer(nullptr);
    }

    void Render() {
        graphics->BeginRender();
        bb_graphics_BeginRender();
        bb_zolt_RenderWorld();
        bb_graphics_EndRender();
        graphics->EndRender();
    }
};

}  // namespace bench
