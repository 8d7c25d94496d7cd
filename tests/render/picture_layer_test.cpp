// Which batches may be drawn from a picture layer: the plan must refuse every
// batch whose pixels a layer could change, and give the layer's corner of the
// texture and the exact scale of its texture coordinates for the others.
#include "render/picture_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/graphics.h"

namespace {

constexpr int kWindowW = 640;
constexpr int kWindowH = 480;
constexpr uint32_t kQuarter = 0x3f3f3f3fu;  // white at a quarter alpha, premultiplied

// A quad in gxtkGraphics corner order: screen rectangle x, y, w, h reading
// texture coordinates u0..u1, v0..v1.
void AddQuad(std::vector<gxtkVertex>& to, float x, float y, float w, float h, float u0, float v0,
             float u1, float v1, uint32_t color = kQuarter) {
    to.push_back({x, y, u0, v0, color});
    to.push_back({x + w, y, u1, v0, color});
    to.push_back({x + w, y + h, u1, v1, color});
    to.push_back({x, y + h, u0, v1, color});
}

// Three 1024-texel panels of a 2048 x 2048 picture at 0.8 pixels a texel,
// side by side, the first `drift` texels left: the play backdrop at 640 x 480.
std::vector<gxtkVertex> Backdrop(float drift, float scale = 0.8f) {
    std::vector<gxtkVertex> quads;
    for (int i = 0; i < 3; ++i) {
        const float x = (988.0f - std::fmod(1024.0f * static_cast<float>(i) + drift, 3072.0f));
        AddQuad(quads, x * scale, -212.0f * scale, 1024 * scale, 1024 * scale, 0, 0, 0.5f, 0.5f);
    }
    return quads;
}

bool Plan(const std::vector<gxtkVertex>& quads, LayerPlan* plan, int tex = 2048) {
    return PlanPictureLayer(quads.data(), static_cast<int>(quads.size()), tex, tex, kWindowW,
                            kWindowH, plan);
}

TEST(PictureLayerPlan, TakesTheBackdropAtEveryPhaseOfItsDrift) {
    for (int step = 0; step < 40; ++step) {
        LayerPlan plan;
        ASSERT_TRUE(Plan(Backdrop(0.25f * static_cast<float>(step)), &plan)) << "step " << step;
        // The panels read the top-left quarter: a layer of 1024 x 1024, read
        // at twice the coordinates.
        EXPECT_EQ(plan.width, 1024);
        EXPECT_EQ(plan.height, 1024);
        EXPECT_EQ(plan.uScale, 2.0f);
        EXPECT_EQ(plan.vScale, 2.0f);
    }
}

TEST(PictureLayerPlan, KeepsTheWholeTextureWhenTheQuadsReadIt) {
    std::vector<gxtkVertex> quads;
    AddQuad(quads, -10.2f, -10.2f, 800, 800, 0, 0, 1, 1);
    LayerPlan plan;
    ASSERT_TRUE(Plan(quads, &plan, 1000));
    EXPECT_EQ(plan.width, 1000);
    EXPECT_EQ(plan.uScale, 1.0f);
}

// Each case is one way a layer would change pixels, or not pay.
TEST(PictureLayerPlan, RefusesBatchesALayerWouldDrawDifferently) {
    struct Case {
        std::string why;
        std::vector<gxtkVertex> quads;
    };
    std::vector<Case> cases;
    {
        // At one pixel a texel, a drift of half a pixel puts pixel centres on
        // texel edges, where the two paths may pick either texel.
        std::vector<gxtkVertex> q;
        AddQuad(q, -36.5f, -212, 1024, 1024, 0, 0, 0.5f, 0.5f);
        cases.push_back({"centres on texel edges", q});
    }
    {
        std::vector<gxtkVertex> q;
        AddQuad(q, -10.3f, -10.3f, 700, 500, 0, 0, 0.5f, 0.5f);
        AddQuad(q, 300.3f, -10.3f, 700, 500, 0, 0, 0.5f, 0.5f);  // over the first
        cases.push_back({"overlapping quads", q});
    }
    {
        std::vector<gxtkVertex> q = Backdrop(3.25f);
        q[5].color = 0x40404040u;
        cases.push_back({"two colours", q});
    }
    {
        std::vector<gxtkVertex> q = Backdrop(3.25f);
        q[1].y += 1;  // no longer axis-aligned
        cases.push_back({"a slanted quad", q});
    }
    {
        std::vector<gxtkVertex> q = Backdrop(3.25f);
        std::swap(q[5].u, q[5].v);  // u follows y on this quad
        cases.push_back({"a turned texture", q});
    }
    {
        std::vector<gxtkVertex> q;
        AddQuad(q, 10.3f, 10.3f, 200, 200, 0, 0, 0.5f, 0.5f);
        cases.push_back({"too small to pay", q});
    }
    {
        std::vector<gxtkVertex> q;
        AddQuad(q, -10.3f, -10.3f, 700, 500, 0, 0, 1, 1);  // all of 2048 x 2048: 16 MiB
        cases.push_back({"a layer too big", q});
    }
    {
        std::vector<gxtkVertex> q;
        AddQuad(q, -10.3f, -10.3f, 700, 500, 0.1f, 0, 1.2f, 0.5f);
        cases.push_back({"reading beyond the texture", q});
    }
    {
        std::vector<gxtkVertex> q;
        AddQuad(q, -10.3f, -10.3f, 700, 500, -0.1f, 0, 0.4f, 0.5f);
        cases.push_back({"reading before the texture", q});
    }
    {
        std::vector<gxtkVertex> q = Backdrop(3.25f);
        q.pop_back();
        cases.push_back({"not whole quads", q});
    }
    {
        std::vector<gxtkVertex> q;
        AddQuad(q, -10.3f, -10.3f, NAN, 500, 0, 0, 0.5f, 0.5f);
        cases.push_back({"a quad of no size", q});
    }
    for (const Case& c : cases) {
        LayerPlan plan;
        EXPECT_FALSE(Plan(c.quads, &plan)) << c.why;
    }
}

// Quads side by side share an edge at some fraction of a pixel; as long as no
// pixel centre lies on both, each pixel is still one quad's over the clear.
TEST(PictureLayerPlan, TakesQuadsSharingAnEdgeButNotAPixel) {
    // Two halves of a 1000-texel picture at a pixel a texel, meeting at x 299.8.
    std::vector<gxtkVertex> quads;
    AddQuad(quads, -200.2f, -10.3f, 500, 500, 0, 0, 0.5f, 0.5f);
    AddQuad(quads, 299.8f, -10.3f, 500, 500, 0, 0, 0.5f, 0.5f);
    LayerPlan plan;
    EXPECT_TRUE(Plan(quads, &plan, 1000));
    // The second moved left over the centre of pixel 299 is refused.
    for (int i = 4; i < 8; ++i) quads[i].x -= 0.4f;
    EXPECT_FALSE(Plan(quads, &plan, 1000));
}

}  // namespace
