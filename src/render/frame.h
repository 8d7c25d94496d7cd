// frame.h: a whole frame recorded, then drawn at once without the pixels the
// frame itself hides, and without redrawing a frame that repeats.
//
// gxtkGraphics records its frames when its recordFrames switch is on (the
// game's window does this): batches, clears, blend and scissor changes are
// kept in order instead of going to OpenGL, and EndRender draws them. Three
// shortcuts, each giving exactly the pixels of drawing everything in turn:
//   - a frame identical to the one before (the same commands, vertices,
//     textures and window, and starting with a clear or a cover, so that its
//     pixels owe nothing to the frame before) is drawn as a saved copy: one
//     unblended full-window quad instead of every layer. A frame is saved
//     (copied into a texture) only once it has been drawn twice in a row, so
//     frames that change every time pay no copy;
//   - nothing under the last clear, or under the last opaque quad that covers
//     the whole window, is drawn: the frame starts there, and such a quad of
//     one flat colour is drawn as a clear to that colour (same bytes, no
//     pixel shaded);
//   - a batch of quads that are opaque everywhere is drawn without blending,
//     which for a source alpha of exactly 1 leaves the source colour, as the
//     blend (ONE, ONE_MINUS_SRC_ALPHA) does;
//   - a big picture drawn at one colour straight after a clear of the whole
//     window is drawn from its picture layer (picture_layer.h): the picture
//     already blended over that clear, in a texture the rasterizer reads at a
//     fraction of the cost. A picture drawn only that way in a frame counts as
//     undrawn, so its own texture goes at the frame's end.
// Opaque: every vertex alpha 255, in the normal blend, with no scissor test,
// and when textured every texel the quad can sample fully opaque (surfaces
// map their opaque 8 x 8 tiles when their texture is made).
//
// Use (gxtkGraphics does all of this): Begin at BeginRender, Add... in place
// of each OpenGL draw, clear and state change, Draw at EndRender (or before
// reading pixels back). Draw needs the current OpenGL context.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/picture_layer.h"

class gxtkGraphics;
class gxtkSurface;
struct gxtkVertex;

// Constants
constexpr int kOpaqueTile = 8;  // side in pixels of the tiles a surface maps as opaque

struct FrameCommand {
    enum class Type : uint8_t { Batch, Clear, Blend, Scissor };
    Type type = Type::Batch;
    int32_t kind = 0;                // Batch: primitive kind
    int32_t first = 0;               // Batch: first vertex in the frame's store
    int32_t count = 0;               // Batch: vertices
    gxtkSurface* surface = nullptr;  // Batch: texture or null
    uint32_t version = 0;            // Batch: the surface's content version
    int32_t mode = 0;                // Blend: 1 additive, else normal
    int32_t rect[4] = {};            // Scissor: GL rectangle; all zero: test off
    float rgb[3] = {};               // Clear: colour 0..1
    bool operator==(const FrameCommand&) const = default;
};

class FrameRecord {
  public:
    FrameRecord();
    FrameRecord(const FrameRecord&) = delete;
    FrameRecord& operator=(const FrameRecord&) = delete;
    ~FrameRecord();

    void Begin(int width, int height);
    void AddBatch(int kind, const std::shared_ptr<gxtkSurface>& surface, const gxtkVertex* vertices,
                  int count);
    void AddClear(float r, float g, float b);
    void AddBlend(int mode);
    void AddScissor(bool enabled, int x, int y, int w, int h);
    // Draws what was recorded and starts an empty record. `mayReuse` false:
    // something outside the record (pixels read or written mid-frame) makes
    // this frame unfit to be compared with or saved.
    void Draw(gxtkGraphics& graphics, bool mayReuse = true);

    // Shortcuts taken, for tests and benchmarks: frames drawn from the saved
    // copy, commands left out under a cover, batches drawn without blending.
    int reusedFrames = 0;
    int hiddenCommands = 0;
    int unblendedBatches = 0;
    int clearedCovers = 0;  // covers of one flat colour drawn as a clear
    int layerBatches = 0;   // batches drawn from a picture layer
    int LayerQuadsCopied() const { return layer_.copiedQuads; }  // of those, quads copied 1:1
    bool LayersClearFree() const { return layer_.ClearFree(); }  // see PictureLayer::ClearFree

  private:
    struct Frame {
        int width = 0, height = 0;
        std::vector<FrameCommand> commands;
        std::vector<gxtkVertex> vertices;
        std::vector<std::shared_ptr<gxtkSurface>> surfaces;  // keeps pointers unique
        bool operator==(const Frame& other) const;
    };

    Frame now_, last_;
    bool lastReusable_ = false;
    bool broken_ = false;  // pixels were read or written during this frame
    uint32_t savedTexture_ = 0;
    int32_t savedGeneration_ = -1;  // glfwGraphicsSeq of savedTexture_; -1 none
    int savedWidth_ = 0, savedHeight_ = 0;
    float savedU_ = 0, savedV_ = 0;  // texture coordinates of the window's far corner
    bool savedValid_ = false;        // savedTexture_ holds last_
    PictureLayer layer_;

    bool SavedFits() const;
    void DrawSaved(gxtkGraphics& graphics);
    void Save();
    void DrawCommands(gxtkGraphics& graphics, size_t start, int skipVertices, bool covered);
    void DrawBatch(gxtkGraphics& graphics, const FrameCommand& c, const gxtkVertex* vertices,
                   int count, int blend);
    // The frame's own reference to a surface it draws.
    std::shared_ptr<gxtkSurface> Shared(const gxtkSurface* surface) const;
    // The command (and its first vertex) the frame can start at: the last
    // clear or opaque full-window quad, with *covered set; else 0 and false.
    size_t Start(int* firstVertex, bool* covered) const;
    bool QuadCovers(const gxtkVertex* quad) const;
};

// True when every vertex alpha is 255 and every texel the quad's texture
// coordinates reach (if textured) is fully opaque.
bool bbQuadOpaque(const gxtkVertex* quad, const gxtkSurface* surface);
