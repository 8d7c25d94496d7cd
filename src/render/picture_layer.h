// picture_layer.h: a big picture drawn at one colour straight over a cleared
// window, drawn from a texture of the picture already at that colour.
//
// A software rasterizer (Mesa's llvmpipe) shades such a picture through its
// general path: it reads a texel, multiplies it by the colour and blends it
// over the window, for every pixel. The result of each pixel depends only on
// the texel it reads, the colour and the clear. PictureLayer has OpenGL itself
// draw every texel of the picture once at the colour into a texture (the
// layer), and then draws that texture with a program that only reads it,
// which llvmpipe draws through its 8-bit "linear" path at a fraction of the
// cost (when the layer is alone in its scene: the draw is followed by a
// flush). Every pixel gets the byte the picture gave it.
//
// Where the driver blends the colour a program gives as the byte the window
// would store (llvmpipe does; a probe of every texel value at every alpha
// tells, once for each context), the layer holds the picture alone, over
// nothing, and is blended over each frame's clear: a clear that eases from
// one colour to another frame by frame keeps the layer. Elsewhere the layer
// is the picture already blended over the clear, made again for another.
//
// The pixels stay the same only when each pixel reads the same texel from the
// layer as from the picture, and only the picture's texel: PlanPictureLayer
// takes batches of axis-aligned quads that do not overlap, of one colour, whose
// texel coordinates keep every pixel centre clear of a texel edge (the two
// paths step texture coordinates with different rounding, so a centre that
// falls on an edge may pick either texel), reading a corner of the texture
// that a texture of a power-of-two fraction of its sides holds (its texture
// coordinates are then the picture's scaled exactly). The layer is made for a
// picture and colour asked for kLayerSteadyFrames frames in a row, and goes
// when it has not been drawn for kTextureIdleFrames frames.
//
// Once the clear, too, has stayed kLayerSteadyFrames frames, each quad whose
// pixels and texels are clear-cut is drawn from a screen layer: the layer
// over that clear as that quad shows it, a pixel a texel, opaque, made (by
// drawing the layer into it) once for each way the quad reads the layer. A
// quad that drifts by a fifth of a pixel a frame reads it in five ways in
// turn; copied unblended a pixel a texel, llvmpipe copies whole tiles as they
// are. At most kScreenLayerBytes of them; other quads read the layer itself.
//
// Use (FrameRecord does this): Draw in place of drawing the batch; false means
// it drew nothing and the batch is to be drawn as usual. ReleaseIdle once a
// frame. Needs the current context; without programs or framebuffer objects
// Draw always says false.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class gxtkGraphics;
class gxtkSurface;
struct gxtkVertex;

// Constants
constexpr int kLayerMaxTexels = 1 << 20;        // largest layer: 4 MiB of texels
constexpr int kLayerMaxQuads = 16;              // quads in a batch drawn as a layer
constexpr double kLayerTexelMargin = 1.0 / 64;  // closest a pixel centre may come to a texel edge
constexpr int kLayerSteadyFrames = 8;  // frames in a row asking for a layer before it is made
constexpr int64_t kScreenLayerBytes = 8 << 20;  // screen layers of one picture layer, at most

// Where a batch's quads read their picture from, when they can be drawn as a layer.
struct LayerPlan {
    int width = 0, height = 0;     // the layer: the picture's texels [0, width) x [0, height)
    float uScale = 1, vScale = 1;  // the batch's texture coordinates times these read the layer
};

// Plans the layer of a batch of `count` vertices (quads in gxtkGraphics corner
// order) reading a texture of texWidth x texHeight texels in a window of
// windowWidth x windowHeight pixels. False when the batch is no such picture,
// covers less than half the window, or would read the layer elsewhere than the
// texture.
bool PlanPictureLayer(const gxtkVertex* vertices, int count, int texWidth, int texHeight,
                      int windowWidth, int windowHeight, LayerPlan* plan);

class PictureLayer {
  public:
    PictureLayer() = default;
    PictureLayer(const PictureLayer&) = delete;
    PictureLayer& operator=(const PictureLayer&) = delete;
    ~PictureLayer();

    // Draws the batch (blend normal, scissor off, straight after a clear of the
    // whole window to `clear`) from its layer. False when it cannot, or not yet.
    bool Draw(gxtkGraphics& graphics, const gxtkVertex* vertices, int count,
              const std::shared_ptr<gxtkSurface>& surface, const std::array<float, 3>& clear);
    // Lets the layer go when no frame has drawn it for kTextureIdleFrames frames.
    void ReleaseIdle(uint32_t frame);
    // Before `picture` is drawn as itself: a layer of it drawn in an earlier
    // frame goes first (it would go at the frame's end, and the picture may
    // have to be decoded again now). Drawn from its layer in this frame too,
    // the picture is kept from then on.
    void DrawnAsItself(const gxtkSurface* picture, uint32_t frame);
    // The picture that keeps its texture beside its layer (drawn both ways, or
    // refused a layer at times), rather than letting it go when the layer
    // stands in for it; null when none.
    const gxtkSurface* KeptPicture() const { return keptPicture_; }

    int copiedQuads = 0;  // quads drawn as copies of screen layers, for tests
    // Whether this context's layers hold the picture alone (see above); false
    // before the first layer of a context is asked for.
    bool ClearFree() const { return clearFree_; }

  private:
    struct Key {
        std::weak_ptr<gxtkSurface> surface;
        const gxtkSurface* picture = nullptr;
        uint32_t version = 0;
        uint32_t color = 0;
        std::array<float, 3> clear = {};  // none when the layer holds the picture alone
        int width = 0, height = 0;
        bool Same(const Key& other) const;
    };

    Key built_;               // what the layer texture holds
    Key seen_;                // the last batch asked for that had no layer
    Key failed_;              // the last layer that could not be made
    uint32_t seenFrame_ = 0;  // frame of seen_
    int seenSteady_ = 0;      // frames in a row that asked for seen_
    bool seenValid_ = false;
    uint32_t texture_ = 0;
    int32_t generation_ = -1;  // glfwGraphicsSeq of texture_ and program_; -1 none
    uint32_t program_ = 0;
    bool programFailed_ = false;                // this context cannot make the program
    bool clearFree_ = false;                    // see ClearFree
    std::array<float, 3> clearSeen_ = {};       // the clear of the last frame asking for a layer
    uint32_t clearFrame_ = 0;                   // frame of clearSeen_
    int clearSteady_ = 0;                       // frames in a row with clearSeen_
    uint32_t lastDrawn_ = 0;                    // frame the layer was last drawn
    const gxtkSurface* keptPicture_ = nullptr;  // see KeptPicture
    uint32_t refusedFrame_ = ~0u;               // frame the built picture was last refused a layer
    std::vector<gxtkVertex> scaled_;            // the batch with the layer's texture coordinates

    // A quad's pixels and the layer texels they read: the whole quad's
    // columns, and its rows in the window.
    struct ScreenSpan {
        int left = 0, top = 0, width = 0, height = 0;
        std::vector<int32_t> columns, rows;
    };
    // The layer as a quad shows it, a pixel a texel: kept for each way of
    // reading the layer (a quad drifting by a fraction of a pixel reads it
    // in a few ways in turn), and drawn as a copy.
    struct Screen {
        uint32_t texture = 0;
        int width = 0, height = 0;
        std::array<float, 3> clear = {};  // the layer is over this
        std::vector<int32_t> columns, rows;
        uint32_t lastUsed = 0;
    };
    std::vector<Screen> screens_;
    int64_t screenBytes_ = 0;

    struct BandBlend;
    // False when the quad's pixels or texels are not clear-cut, or it is out
    // of the window or too big for a screen layer.
    static bool SpanOf(const gxtkVertex* quad, int texWidth, int texHeight, int windowWidth,
                       int windowHeight, ScreenSpan* span);
    // The screen layer reading the layer as `span` does over `clear`, made
    // when `mayMake` (the clear is steady) and there is room; null when none.
    Screen* ScreenFor(gxtkGraphics& graphics, const gxtkVertex* quad, const LayerPlan& plan,
                      ScreenSpan& span, const std::array<float, 3>& clear, bool mayMake);
    // Notes the frame's clear; true once it has stayed kLayerSteadyFrames frames.
    bool ClearSteady(const std::array<float, 3>& clear, uint32_t frame);
    bool Ready(gxtkGraphics& graphics);
    // Whether the driver blends a layer of the picture alone over a clear to
    // the bytes of the picture blended over it (see above).
    static bool ProbeClearFree(gxtkGraphics& graphics, uint32_t program);
    bool Build(gxtkGraphics& graphics, const Key& key, const std::shared_ptr<gxtkSurface>& surface);
    void DrawLayer(gxtkGraphics& graphics, const gxtkVertex* vertices, int count,
                   const LayerPlan& plan, int texWidth, int texHeight,
                   const std::array<float, 3>& clear, bool clearSteady);
    // Deletes the screen layers `drop` picks.
    template <typename Pred>
    void DropScreensWhere(Pred drop);
    void DeleteTexture();
};
