// Recorded frames call by call through the GL recorder: what a repeated frame,
// a hidden layer, a flat cover, an opaque batch and a read-back mid-frame send
// to OpenGL.
#include <algorithm>
#include <functional>

#include "render_fixture.h"

namespace {

class FrameTest : public RendererTest {
  protected:
    void SetUp() override {
        RendererTest::SetUp();
        graphics->recordFrames = true;
        opaque = MakeSurface(16, 16, 4, 255);
        see = MakeSurface(16, 16, 4, 255);
        see->pixels[(5 * 16 + 9) * 4 + 3] = 254;  // one texel not quite opaque
        opaque->Bind();                           // their opacity maps come with their textures
        see->Bind();
        gl.Forget();
    }

    // A frame: the background fill (a flat cover, so drawn as a clear when
    // nothing hides it), `layer` (if any), a small oval mark at x (a batch of
    // its own).
    void Frame(float x, const std::function<void()>& layer = {}) {
        graphics->BeginRender();
        graphics->SetBlend(0);
        graphics->SetScissor(0, 0, graphics->Width(), graphics->Height());
        graphics->SetAlpha(1);
        graphics->SetColor(10, 20, 30);
        graphics->DrawRect(-128, -128, 1100, 736);
        if (layer) layer();
        graphics->SetMatrix(1, 0, 0, 1, 0, 0);
        graphics->SetAlpha(0.5f);
        graphics->DrawOval(x, 10, 5, 5);
        graphics->EndRender();
    }

  public:
    std::shared_ptr<gxtkSurface> opaque, see;
};

TEST_F(FrameTest, NothingReachesOpenGlBeforeTheFrameEnds) {
    graphics->BeginRender();
    graphics->SetScissor(0, 0, 640, 480);
    graphics->DrawRect(0, 0, 10, 10);
    graphics->Flush();
    graphics->Cls(1, 2, 3);
    EXPECT_TRUE(gl.draws.empty());
    EXPECT_EQ(gl.Count("Clear"), 0);
    graphics->DrawRect(0, 0, 10, 10);
    graphics->EndRender();
    EXPECT_EQ(gl.Count("Clear"), 1);
    EXPECT_EQ(gl.draws.size(), 1u) << "the rectangle before the clear is never drawn";
}

TEST_F(FrameTest, ARepeatedFrameIsSavedOnceAndThenDrawnAsOneUnblendedCopy) {
    Frame(10);
    EXPECT_TRUE(gl.copies.empty()) << "a frame seen once is not saved";
    Frame(10);
    ASSERT_EQ(gl.copies.size(), 1u);
    EXPECT_EQ(gl.copies[0].width, 640);
    EXPECT_EQ(gl.copies[0].height, 480);
    gl.Forget();
    for (int i = 0; i < 3; ++i) Frame(10);
    ASSERT_EQ(gl.draws.size(), 3u);
    for (const RecordedDraw& d : gl.draws) {
        EXPECT_TRUE(d.textured);
        EXPECT_FALSE(d.blended);
        ASSERT_EQ(d.vertices.size(), 6u);
        EXPECT_EQ(d.vertices[0].x, 0);
        EXPECT_EQ(d.vertices[2].x, 640);
        EXPECT_EQ(d.vertices[2].y, 480);
    }
    EXPECT_TRUE(gl.copies.empty());
    EXPECT_EQ(graphics->frame.reusedFrames, 3);
    EXPECT_TRUE(gl.enabled.count(GL_BLEND)) << "blending is back on for what comes next";

    gl.Forget();
    Frame(11);  // one moved mark: everything is drawn again
    EXPECT_EQ(gl.Count("Clear"), 1);
    EXPECT_EQ(gl.draws.size(), 1u);
    EXPECT_TRUE(gl.copies.empty());
}

// A frame that does not start from a clear or a cover shows what was in the
// window before it, so repeating its commands need not repeat its pixels.
TEST_F(FrameTest, ARepeatedFrameThatLeavesPartsOfTheWindowUndrawnIsNeverCopied) {
    for (int i = 0; i < 3; ++i) {
        graphics->BeginRender();
        graphics->SetScissor(0, 0, 640, 480);
        graphics->DrawRect(0, 0, 640, 479);
        graphics->EndRender();
    }
    EXPECT_TRUE(gl.copies.empty());
    EXPECT_EQ(gl.draws.size(), 3u);
}

TEST_F(FrameTest, FramesThatChangeEveryTimeAreNeverCopied) {
    for (int i = 0; i < 5; ++i) Frame(static_cast<float>(i));
    EXPECT_TRUE(gl.copies.empty());
    EXPECT_EQ(graphics->frame.reusedFrames, 0);
    EXPECT_EQ(gl.Count("Clear"), 5);
    EXPECT_EQ(gl.draws.size(), 5u);
}

TEST_F(FrameTest, ANewWindowOrSizeIsDrawnAfreshNotFromTheOldCopy) {
    Frame(10);
    Frame(10);
    ++glfwGraphicsSeq;
    gl.Forget();
    Frame(10);
    EXPECT_EQ(gl.Count("Clear"), 1) << "the saved copy belonged to the old window";
    EXPECT_EQ(gl.draws.size(), 1u) << "the saved copy belonged to the old window";
    gl.windowWidth = 800;
    Frame(10);
    Frame(10);
    gl.Forget();
    Frame(10);
    ASSERT_EQ(gl.draws.size(), 1u);
    EXPECT_EQ(gl.draws[0].vertices[2].x, 800);
}

// Only an opaque quad over the whole window hides what was drawn before it.
TEST_F(FrameTest, OnlyAnOpaqueQuadOverTheWholeWindowHidesTheLayersUnderIt) {
    struct Case {
        const char* what;
        std::function<void(gxtkGraphics&, FrameTest&)> cover;
        bool hides;
    };
    const Case cases[] = {
        {"opaque picture",
         [](gxtkGraphics& g, FrameTest& t) {
             g.SetMatrix(40, 0, 0, 30, 0, 0);
             g.DrawSurface(t.opaque, 0, 0);
         },
         true},
        {"opaque rectangle",
         [](gxtkGraphics& g, FrameTest&) {
             g.SetColor(1, 2, 3);
             g.DrawRect(-1, -1, 700, 500);
         },
         true},
        {"a pixel short", [](gxtkGraphics& g, FrameTest&) { g.DrawRect(0, 0, 640, 479); }, false},
        {"half alpha",
         [](gxtkGraphics& g, FrameTest&) {
             g.SetAlpha(0.5f);
             g.DrawRect(0, 0, 640, 480);
         },
         false},
        {"one texel see-through",
         [](gxtkGraphics& g, FrameTest& t) {
             g.SetMatrix(40, 0, 0, 30, 0, 0);
             g.DrawSurface(t.see, 0, 0);
         },
         false},
        {"opaque part of that sheet",
         [](gxtkGraphics& g, FrameTest& t) {
             g.SetMatrix(80, 0, 0, 60, 0, 0);
             g.DrawSurface2(t.see, 0, 0, 0, 8, 8, 8);  // texels (0..7, 8..15)
         },
         true},
        {"additive",
         [](gxtkGraphics& g, FrameTest&) {
             g.SetBlend(1);
             g.DrawRect(0, 0, 640, 480);
             g.SetBlend(0);
         },
         false},
        {"scissored",
         [](gxtkGraphics& g, FrameTest&) {
             g.SetScissor(0, 0, 320, 480);
             g.DrawRect(0, 0, 640, 480);
             g.SetScissor(0, 0, 640, 480);
         },
         false},
        {"rotated",
         [](gxtkGraphics& g, FrameTest&) {
             g.SetMatrix(0.9f, 0.4f, -0.4f, 0.9f, 0, 0);
             g.DrawRect(-2000, -2000, 4000, 4000);
         },
         false},
    };
    for (const Case& c : cases) {
        gl.Forget();
        Frame(static_cast<float>(&c - cases), [&] { c.cover(*graphics, *this); });
        // The fill, where it shows, is the frame's first clear.
        EXPECT_EQ(gl.Count("Clear") > 0 && gl.clearColor[1] == 20.0f / 255.0f, !c.hides) << c.what;
    }
}

// A cover of one flat colour is a clear to that colour, and the rest of its
// batch is still drawn; a textured or shaded cover is drawn as it is.
TEST_F(FrameTest, AFlatCoverIsDrawnAsAClearToItsColourAndTheRestOfItsBatchAsQuads) {
    graphics->BeginRender();
    graphics->SetScissor(0, 0, 640, 480);
    graphics->SetAlpha(1);
    graphics->SetColor(10, 20, 30);
    graphics->DrawRect(-5, -5, 700, 500);
    graphics->SetColor(200, 100, 50);
    graphics->DrawRect(0, 0, 640, 480);  // the later cover of the same batch
    graphics->DrawRect(5, 5, 10, 10);
    graphics->EndRender();
    EXPECT_EQ(gl.Count("Clear"), 1);
    EXPECT_EQ(gl.clearColor, (std::vector<float>{200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 1.0f}));
    ASSERT_EQ(gl.draws.size(), 1u);
    ASSERT_EQ(gl.draws[0].vertices.size(), 6u) << "the small square alone";
    EXPECT_EQ(gl.draws[0].vertices[0].x, 5);
    EXPECT_EQ(graphics->frame.clearedCovers, 1);

    gl.Forget();
    graphics->BeginRender();
    graphics->SetScissor(0, 0, 640, 480);
    graphics->SetMatrix(40, 0, 0, 30, 0, 0);
    graphics->DrawSurface(opaque, 0, 0);
    graphics->EndRender();
    EXPECT_EQ(gl.Count("Clear"), 0) << "a picture is no flat colour";
    EXPECT_EQ(gl.draws.size(), 1u);
}

TEST_F(FrameTest, OpaqueBatchesDrawUnblendedAndOthersBlended) {
    Frame(10, [&] {
        graphics->SetMatrix(4, 0, 0, 4, 0, 0);
        graphics->DrawSurface(opaque, 0, 0);
        graphics->DrawSurface(see, 100, 0);
    });
    ASSERT_EQ(gl.draws.size(), 3u);
    EXPECT_FALSE(gl.draws[0].blended) << "the opaque picture";
    EXPECT_TRUE(gl.draws[1].blended) << "a texel below 255 alpha";
    EXPECT_TRUE(gl.draws[2].blended) << "the half-transparent mark";
}

TEST_F(FrameTest, PixelsReadMidFrameSeeEverythingDrawnBeforeAndTheFrameIsNotReused) {
    Frame(10);
    Frame(10);
    gl.Forget();
    graphics->BeginRender();
    graphics->DrawRect(0, 0, 5, 5);
    int32_t pixel = 0;
    graphics->ReadPixels(std::span<int32_t>(&pixel, 1), 0, 0, 1, 1, 0, 1);
    ASSERT_EQ(gl.draws.size(), 1u);
    const size_t readAt =
        std::find(gl.calls.begin(), gl.calls.end(), "ReadPixels") - gl.calls.begin();
    const size_t drawAt =
        std::find(gl.calls.begin(), gl.calls.end(), "DrawElements") - gl.calls.begin();
    EXPECT_LT(drawAt, readAt);
    graphics->EndRender();
    gl.Forget();
    Frame(10);
    EXPECT_EQ(gl.Count("Clear"), 1) << "drawn in full after a frame that was read";
    EXPECT_EQ(gl.draws.size(), 1u) << "drawn in full after a frame that was read";
}

}  // namespace
