// Recorded frames against today's drawing in a real window under Mesa: a run
// of frames drawn call by call is read back, then the same run drawn as
// recorded frames (with their saved copies, hidden layers left out, opaque
// quads unblended and big pictures drawn from their picture layers) must give
// every pixel of every frame the same.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "png_writer.h"
#include "render/gl_layer.h"
#include "render/graphics.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr float kPlayScale = 0.8f;  // the game's 800 x 600 screen in a 640 x 480 window

GLFWwindow* OpenWindow() {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_ALPHA_BITS, 0);  // as the game's window
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(kWidth, kHeight, "Quorvane test", nullptr, nullptr);
    if (window) {
        glfwMakeContextCurrent(window);
        ++glfwGraphicsSeq;  // as the host does for every new window
    }
    return window;
}

// A w x h RGBA surface whose texels come from `texel(x, y)` (0xAARRGGBB).
template <typename Texel>
std::shared_ptr<gxtkSurface> Sheet(int w, int h, Texel texel) {
    auto surface = std::make_shared<gxtkSurface>();
    auto* data = static_cast<unsigned char*>(std::malloc(size_t(w) * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t argb = texel(x, y);
            unsigned char* p = data + (size_t(y) * w + x) * 4;
            p[0] = uint8_t(argb >> 16), p[1] = uint8_t(argb >> 8), p[2] = uint8_t(argb);
            p[3] = uint8_t(argb >> 24);
        }
    surface->SetData(data, w, h, 4);
    return surface;
}

// The real OpenGL, but the probe that tells whether a layer may hold a
// picture alone reads one byte off: as a driver that blends a program's
// colour other than as the window stores it would give.
class OffByOneReads : public GlLayer {
  public:
    OffByOneReads() { bbSetGlLayer(this); }
    ~OffByOneReads() override { bbSetGlLayer(nullptr); }
    void ReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,
                    void* pixels) override {
        GlLayer::ReadPixels(x, y, w, h, format, type, pixels);
        if (++reads % 2 == 0 && w > 0 && h > 0) static_cast<uint8_t*>(pixels)[w * h * 2] ^= 1;
    }
    int reads = 0;
};

// The host that decodes pictures loaded from files, one for the whole run.
BBGlfwGame& Host() {
    static BBGlfwGame* const host = new BBGlfwGame();
    return *host;
}

// Writes a w x h RGBA picture with texels from `texel(x, y)` (0xAARRGGBB,
// straight alpha, as a PNG holds them) to a file that goes with the test.
template <typename Texel>
std::string WritePicture(int w, int h, Texel texel) {
    std::vector<uint8_t> samples(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t argb = texel(x, y);
            uint8_t* p = &samples[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = uint8_t(argb >> 16), p[1] = uint8_t(argb >> 8), p[2] = uint8_t(argb);
            p[3] = uint8_t(argb >> 24);
        }
    char name[] = "/tmp/quorvane-picture-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return {};
    close(fd);
    FILE* file = std::fopen(name, "wb");
    const std::string png = png::Encode(w, h, 4, samples);
    std::fwrite(png.data(), 1, png.size(), file);
    std::fclose(file);
    return name;
}

// Texels of every alpha, fully clear and fully opaque ones among them.
uint32_t BackdropTexel(int x, int y) {
    uint32_t s = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
    s ^= s >> 13, s *= 0x5bd1e995u, s ^= s >> 15;
    const uint32_t alpha = (x + y) % 7 == 0 ? 255 : (x * 3 + y) % 11 == 0 ? 0 : s >> 24;
    return alpha << 24 | (s & 0x00ffffffu);
}

class FramePixelsTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(glfwInit());
        Host();
        backdropPath = WritePicture(2048, 2048, BackdropTexel);
        ASSERT_FALSE(backdropPath.empty());
    }
    static void TearDownTestSuite() { std::remove(backdropPath.c_str()); }
    void SetUp() override {
        window = OpenWindow();
        ASSERT_NE(window, nullptr);
        opaque = Sheet(64, 64, [](int x, int y) { return 0xff000000u | (x * 4) << 16 | y * 4; });
        holed = Sheet(64, 64, [](int x, int y) {
            return (x / 8 + y / 8) % 5 == 0 ? 0x40ff8000u : 0xff2040c0u;
        });
        soft = Sheet(32, 32, [](int x, int) { return uint32_t(x * 8) << 24 | 0x00ffffffu; });
        picture = Sheet(1024, 512, [](int x, int y) {
            return uint32_t(128 + (x ^ y) % 128) << 24 | uint32_t(x * 7 % 256) << 16 |
                   uint32_t(y * 3 % 256) << 8 | uint32_t((x + y) % 256);
        });
    }
    void TearDown() override {
        opaque.reset(), holed.reset(), soft.reset(), picture.reset(), backdrop.reset();
        if (window) glfwDestroyWindow(window);
    }

    // Frame `step` of a run: what a game screen might draw. Steps 0-2 are the
    // same frame; 3 moves things; 4-6 are the same again; 7 draws no cover.
    void Scene(gxtkGraphics& g, int step) {
        const float shift = step < 3 ? 0.0f : step < 7 ? 17.5f : 40.0f;
        g.BeginRender();
        g.SetBlend(0);
        g.SetScissor(0, 0, kWidth, kHeight);
        g.SetMatrix(1, 0, 0, 1, 0, 0);
        g.SetAlpha(1);
        g.SetColor(30, 90, 30);
        g.DrawRect(-128, -128, kWidth + 256, kHeight + 256);  // the background fill
        g.SetColor(255, 255, 255);
        if (step != 7) {
            g.SetMatrix(12, 0, 0, 9, -shift, -20);  // an opaque picture over the whole window
            g.DrawSurface(opaque, 0, 0);
            g.SetMatrix(1, 0, 0, 1, 0, 0);
        }
        g.SetAlpha(0.5f);  // half-transparent over everything: hides nothing
        g.DrawRect(0, 0, kWidth, kHeight / 2);
        g.SetAlpha(1);
        g.SetMatrix(12, 0, 0, 9, shift, 0);  // a picture with see-through holes
        g.DrawSurface(holed, 0, 0);
        g.SetMatrix(3, 1, -1, 3, 200 + shift, 100);  // rotated, soft edges
        g.DrawSurface2(soft, 0, 0, 4, 4, 24, 24);
        g.SetMatrix(1, 0, 0, 1, 0, 0);
        g.SetBlend(1);  // additive
        g.SetColor(60, 20, 90);
        g.DrawOval(300 + shift, 200, 120, 80);
        g.SetBlend(0);
        g.SetScissor(100, 300, 200, 100);
        g.SetColor(250, 250, 0);
        g.DrawRect(0, 0, kWidth, kHeight);  // covers the window, but scissored
        g.SetScissor(0, 0, kWidth, kHeight);
        g.SetColor(0, 200, 255);
        g.DrawLine(10, 470, 600 - shift, 20);
        g.DrawPoint(320, 240);
        const float triangle[] = {500, 50, 620, 60, 560, 160 + shift};
        g.DrawPoly(triangle);
        g.EndRender();
    }

    // Frame `step` of play: a flat fill over the window, a picture at a quarter
    // alpha drifting a quarter pixel a frame in copies side by side, then many
    // small see-through sprites, a translucent band and lines.
    void PlayScene(gxtkGraphics& g, int step) {
        const float drift = 0.25f * static_cast<float>(step);
        g.BeginRender();
        g.SetBlend(0);
        g.SetScissor(0, 0, kWidth, kHeight);
        g.SetMatrix(1, 0, 0, 1, 0, 0);
        g.SetAlpha(1);
        g.SetColor(0, 30, 0);
        g.DrawRect(-128, -128, kWidth + 256, kHeight + 256);
        g.SetColor(255, 255, 255);
        g.SetAlpha(0.25f);
        for (int copy = 0; copy < 2; ++copy)
            g.DrawSurface2(picture, -300.0f + 1024.0f * copy - drift, -20, 0, 0, 1024, 512);
        g.SetAlpha(0.25f);
        for (int i = 0; i < 60; ++i)
            g.DrawSurface2(soft, float(i * 37 % kWidth) + drift, float(i * 53 % kHeight), 0, 0, 32,
                           32);
        g.SetAlpha(0.7f);
        g.SetColor(0, 80, 0);
        g.DrawRect(-256, 400, kWidth + 512, 32);
        g.SetColor(0, 255, 0);
        for (int i = -6; i <= 6; ++i)
            g.DrawLine(320 + 64.0f * i - drift, 400, 320 + 80.0f * i, 432);
        g.EndRender();
    }

    struct Backdrop {
        float alpha = 0.25f;
        float scale = kPlayScale;
        float left = 988;  // of the first copy, before the drift
        float top = -212;
        int copies = 3;
        bool cls = false;         // the fill drawn by Cls, not as a cover
        bool drawnAgain = false;  // the picture drawn again over the sprites
        float drift = 0.25f;      // per frame, before the scale
        float spacing = 1024;     // between copies, before the scale
        int easeFrom = 0;         // first frame of easeFrames, the menu's fill before it
        int easeFrames = 0;       // frames of a fill easing in, as the game's into play
    };

    // The fill of frame `step`: from frame easeFrom, for easeFrames frames,
    // eased a sixteenth of the way a frame from the menu's towards play's,
    // which it keeps from then on.
    static std::array<float, 3> FillAt(int step, const Backdrop& b) {
        const std::array<float, 3> from = {181, 89, 23}, to = {0, 30, 0};
        if (b.easeFrames == 0 || step >= b.easeFrom + b.easeFrames) return to;
        if (step < b.easeFrom) return from;
        const float left = std::pow(15.0f / 16.0f, static_cast<float>(step - b.easeFrom + 1));
        std::array<float, 3> fill;
        for (int i = 0; i < 3; ++i) fill[i] = to[i] + (from[i] - to[i]) * left;
        return fill;
    }

    // Frame `step` of play as the game draws it: a flat fill, the 2048 x 2048
    // picture's top-left 1024 x 1024 panel at an alpha in copies side by side,
    // drifted `drift` to the left, all at the screen's scale; then moving
    // sprites, some rotated, a translucent band and lines.
    void BackdropScene(gxtkGraphics& g, int step, float drift, const Backdrop& b) {
        g.BeginRender();
        g.SetBlend(0);
        g.SetScissor(0, 0, kWidth, kHeight);
        g.SetMatrix(1, 0, 0, 1, 0, 0);
        g.SetAlpha(1);
        const std::array<float, 3> fill = FillAt(step, b);
        if (b.cls) {
            g.Cls(fill[0], fill[1], fill[2]);
        } else {
            g.SetColor(fill[0], fill[1], fill[2]);
            g.DrawRect(-128, -128, kWidth + 256, kHeight + 256);
        }
        g.SetColor(255, 255, 255);
        g.SetAlpha(b.alpha);
        g.SetMatrix(b.scale, 0, 0, b.scale, 0, 0);
        for (int i = 0; i < b.copies; ++i) {
            const float x = b.left - std::fmod(b.spacing * static_cast<float>(i) + drift, 3072.0f);
            g.DrawSurface2(backdrop, x, b.top, 0, 0, 1024, 1024);
        }
        const float move = 3.0f * static_cast<float>(step);
        for (int i = 0; i < 40; ++i) {
            const float angle = 0.3f * static_cast<float>(i + step);
            const float c = 0.5f * std::cos(angle), sn = 0.5f * std::sin(angle);
            g.SetMatrix(c, sn, -sn, c, float((i * 97) % kWidth) + move, float((i * 61) % kHeight));
            g.SetAlpha(0.2f + 0.015f * static_cast<float>(i));
            g.DrawSurface2(soft, -8, -8, 0, 0, 16, 16);
        }
        g.SetMatrix(1, 0, 0, 1, 0, 0);
        g.SetAlpha(0.25f);
        for (int i = 0; i < 12; ++i)
            g.DrawSurface2(soft, float(i * 53 % kWidth) - move, float(i * 37 % kHeight), 0, 0, 32,
                           32);
        if (b.drawnAgain) {
            g.SetAlpha(1);
            g.DrawSurface2(backdrop, 100 + move, 100, 64, 64, 200, 120);
        }
        g.SetAlpha(0.7f);
        g.SetColor(0, 80, 0);
        g.DrawRect(-256, 400, kWidth + 512, 26);
        g.SetColor(0, 255, 0);
        for (int i = -6; i <= 6; ++i) g.DrawLine(320 + 64.0f * i - move, 400, 320 + 80.0f * i, 426);
        g.EndRender();
    }

    // Runs `steps` frames of BackdropScene, drifting by `driftOf(step)`, and
    // compares them pixel for pixel; returns the batches drawn from a layer.
    template <typename Drift>
    int ExpectBackdropPixelsAsDrawnInTurn(int steps, Drift driftOf, const Backdrop& b) {
        backdrop = graphicsForFiles.LoadSurface(bbStringFromUtf8(backdropPath));
        EXPECT_NE(backdrop, nullptr);
        if (!backdrop) return 0;
        gxtkGraphics recorded;
        ExpectRecordedPixelsAsDrawnInTurn(
            steps, [&](gxtkGraphics& g, int step) { BackdropScene(g, step, driftOf(step), b); },
            recorded);
        EXPECT_EQ(recorded.frame.reusedFrames, 0) << "every frame differs";
        quadsCopied = recorded.frame.LayerQuadsCopied();
        layersClearFree = recorded.frame.LayersClearFree();
        return recorded.frame.layerBatches;
    }

    // Draws the run call by call, then recorded, and compares every pixel of
    // every frame.
    template <typename SceneFn>
    void ExpectRecordedPixelsAsDrawnInTurn(int steps, SceneFn scene, gxtkGraphics& recorded) {
        std::vector<std::vector<uint32_t>> expected;
        {
            gxtkGraphics direct;
            for (int step = 0; step < steps; ++step) {
                Scribble();
                scene(direct, step);
                expected.push_back(Read());
            }
        }
        recorded.recordFrames = true;
        for (int step = 0; step < steps; ++step) {
            Scribble();
            scene(recorded, step);
            const std::vector<uint32_t> got = Read();
            size_t differ = 0, first = got.size();
            for (size_t i = 0; i < got.size(); ++i)
                if (got[i] != expected[step][i]) first = std::min(first, i), ++differ;
            EXPECT_EQ(differ, 0u) << "frame " << step << ": first at x " << first % kWidth << ", y "
                                  << kHeight - 1 - first / kWidth;
        }
    }

    std::vector<uint32_t> Read() {
        std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
        glFinish();
        glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    // Leaves the back buffer holding something else, as a buffer swap may.
    void Scribble() {
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.9f, 0.1f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    GLFWwindow* window = nullptr;
    std::shared_ptr<gxtkSurface> opaque, holed, soft, picture, backdrop;
    gxtkGraphics graphicsForFiles;  // loads the backdrop's file
    int quadsCopied = 0;            // by the last backdrop run, from screen layers
    bool layersClearFree = false;   // in the last backdrop run
    static std::string backdropPath;
};

std::string FramePixelsTest::backdropPath;

TEST_F(FramePixelsTest, RecordedFramesGiveThePixelsOfDrawingEachCallInTurn) {
    gxtkGraphics recorded;
    ExpectRecordedPixelsAsDrawnInTurn(
        8, [this](gxtkGraphics& g, int step) { Scene(g, step); }, recorded);
    // Every shortcut was taken somewhere in the run.
    EXPECT_GE(recorded.frame.reusedFrames, 3) << "frames 2, 5 and 6 repeat a saved frame";
    EXPECT_GT(recorded.frame.hiddenCommands, 0);
    EXPECT_GT(recorded.frame.unblendedBatches, 0);
    EXPECT_EQ(recorded.frame.clearedCovers, 1) << "frame 7's fill is its cover";
}

// Play's frames change every time: each starts with its flat fill drawn as a
// clear, under a quarter-alpha picture at every quarter-pixel phase.
TEST_F(FramePixelsTest, PlayFramesGiveThePixelsOfDrawingEachCallInTurn) {
    gxtkGraphics recorded;
    ExpectRecordedPixelsAsDrawnInTurn(
        9, [this](gxtkGraphics& g, int step) { PlayScene(g, step); }, recorded);
    EXPECT_EQ(recorded.frame.clearedCovers, 9);
    EXPECT_EQ(recorded.frame.reusedFrames, 0);
}

}  // namespace

// The play backdrop at the game's scale drifts a fifth of a pixel a frame:
// once the same picture, colour and clear have been asked for a few frames in
// a row, every frame draws it from its layer, with the same pixels.
TEST_F(FramePixelsTest, PlayBackdropFromItsLayerGivesThePixelsOfDrawingEachCallInTurn) {
    const int steps = 40;
    const int layered = ExpectBackdropPixelsAsDrawnInTurn(
        steps, [](int step) { return 0.25f * static_cast<float>(step); }, Backdrop{});
    EXPECT_EQ(layered, steps - (kLayerSteadyFrames - 1));
    // The copy covering the window is copied a pixel a texel from the layer
    // as that phase of the drift shows it.
    EXPECT_GE(quadsCopied, layered);
    // The layer stands in for the picture, whose texture went.
    EXPECT_EQ(backdrop->textureGeneration, -1);
}

// Into play the fill eases from the menu's colour to play's, changing every
// frame at first: the layer holds the picture alone and is blended over each
// fill, from the frame it is made on; once the fill has stayed put as long,
// the quads are copied from screen layers over it.
TEST_F(FramePixelsTest, BackdropLayersOutlastAFillEasingIn) {
    const auto drift = [](int step) { return 0.25f * static_cast<float>(step); };
    Backdrop easing;
    easing.easeFrames = 10;
    const int settled = easing.easeFrames + kLayerSteadyFrames - 1;  // first frame copied
    EXPECT_EQ(ExpectBackdropPixelsAsDrawnInTurn(settled, drift, easing),
              settled - (kLayerSteadyFrames - 1));
    EXPECT_TRUE(layersClearFree) << "llvmpipe blends a program's colour as the window stores it";
    EXPECT_EQ(quadsCopied, 0) << "no screen layer while the fill changes";
    const int steps = settled + 4;
    EXPECT_EQ(ExpectBackdropPixelsAsDrawnInTurn(steps, drift, easing),
              steps - (kLayerSteadyFrames - 1));
    EXPECT_GE(quadsCopied, 4);
    // Held, eased and held again: screen layers over the first fill are
    // never copied over another.
    Backdrop heldFirst = easing;
    heldFirst.easeFrom = kLayerSteadyFrames + 2;
    const int longer = heldFirst.easeFrom + heldFirst.easeFrames + kLayerSteadyFrames + 2;
    EXPECT_EQ(ExpectBackdropPixelsAsDrawnInTurn(longer, drift, heldFirst),
              longer - (kLayerSteadyFrames - 1));
    EXPECT_GE(quadsCopied, 6);
}

// Where the probe finds the driver blending otherwise, each layer holds the
// picture over the fill, made once the fill has stayed put: the same pixels.
TEST_F(FramePixelsTest, BackdropLayersHoldTheFillWhereTheDriverBlendsOtherwise) {
    OffByOneReads offByOne;
    Backdrop easing;
    easing.easeFrames = 10;
    const int steps = easing.easeFrames + kLayerSteadyFrames + 3;
    EXPECT_EQ(ExpectBackdropPixelsAsDrawnInTurn(
                  steps, [](int step) { return 0.25f * static_cast<float>(step); }, easing),
              4);
    EXPECT_GT(offByOne.reads, 0);
    EXPECT_FALSE(layersClearFree);
    EXPECT_GE(quadsCopied, 4);
}

// The other alphas and fills the game draws pictures with, the picture's own
// edges inside the window, and the picture drawn again over the layer.
TEST_F(FramePixelsTest, PictureLayersGiveThePixelsAtEveryAlphaAndEdge) {
    struct Case {
        const char* what;
        Backdrop backdrop;
    };
    Backdrop edges;
    edges.scale = 0.6f, edges.left = -150, edges.top = -160, edges.copies = 1, edges.drift = 0;
    Backdrop cls, again, faint, half, whole;
    cls.cls = true;
    again.drawnAgain = true;
    faint.alpha = 0.15f, half.alpha = 0.5f, whole.alpha = 1;
    const Case cases[] = {{"alpha 0.15", faint}, {"alpha 0.5", half},
                          {"alpha 1", whole},    {"edges in the window", edges},
                          {"after Cls", cls},    {"drawn again", again}};
    const int steps = kLayerSteadyFrames + 3;
    for (const Case& c : cases) {
        const float drift = c.backdrop.drift;
        const int layered = ExpectBackdropPixelsAsDrawnInTurn(
            steps, [drift](int step) { return drift * static_cast<float>(step); }, c.backdrop);
        EXPECT_EQ(layered, 4) << c.what;
    }
}

// At a pixel a texel a quarter-pixel drift puts pixel centres on texel edges
// every fourth frame: those frames draw the picture as it is, decoded again
// when the layer had let it go, and every frame keeps its pixels.
TEST_F(FramePixelsTest, PicturesOnTexelEdgesAreDrawnAsThemselves) {
    Backdrop still;
    still.scale = 1, still.left = 0, still.copies = 1;
    const int steady = kLayerSteadyFrames + 2, steps = steady + 16;
    const int layered = ExpectBackdropPixelsAsDrawnInTurn(
        steps, [steady](int step) { return step < steady ? 0.0f : 0.25f * float(step); }, still);
    EXPECT_GT(layered, 2);
    EXPECT_LE(layered, steps - (kLayerSteadyFrames - 1) - 4) << "four frames on texel edges";
}

// Copies overlapping each other blend one over the other: no layer of the
// picture over the clear gives those pixels, so they are drawn as they are.
TEST_F(FramePixelsTest, OverlappingCopiesAreDrawnAsThemselves) {
    Backdrop overlapping;
    overlapping.copies = 2;
    overlapping.left = 500;
    overlapping.spacing = 300;
    const int layered = ExpectBackdropPixelsAsDrawnInTurn(
        kLayerSteadyFrames + 3, [](int step) { return 0.25f * float(step); }, overlapping);
    EXPECT_EQ(layered, 0);
}
