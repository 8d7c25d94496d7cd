// graphics.h: the batching renderer (gxtkGraphics) and its surfaces (gxtkSurface).
//
// gxtkGraphics turns 2D primitives into OpenGL 1.x client-array draws through
// one CPU-side batch of 1024 vertices. Primitives of the same kind and texture
// share a batch; a change of kind or texture, a full batch, SetBlend,
// SetScissor, ReadPixels and EndRender flush it. Colour and matrix changes are
// baked into each vertex and never flush.
//
// Use, once per frame on the main thread:
//   graphics.BeginRender();            // viewport, projection, arrays, blending
//   graphics.SetColor(...); graphics.DrawRect(...); ...
//   graphics.EndRender();              // flushes the last batch
// Anything queued outside BeginRender/EndRender is dropped by the next BeginRender.
// With recordFrames on (the game's window), batches, clears, blend and scissor
// changes are recorded and reach OpenGL only at EndRender, or before pixels
// are read back or written into a surface (frame.h).
//
// gxtkSurface creates its texture lazily at the first Bind (the first draw);
// a texture belongs to the window context it was made in (glfwGraphicsSeq), so
// after the host re-creates the window every surface re-uploads at its next
// Bind. A surface loaded from a file keeps only the file's path and header: its
// pixels are decoded a band at a time, premultiplied and uploaded whenever a
// texture needs them, so an image never drawn costs no texture, none costs a
// pixel copy, and the whole decoded image is never in memory.
// A surface written by SetSubData keeps its premultiplied pixel copy.
// Textures of loaded files are held only while they are drawn: one that no
// frame has drawn for kTextureIdleFrames frames is let go at EndRender, and
// made again from the file if it is drawn later (a picture shown once, like a
// loading screen's, or one screen's pictures while another is up).
//
// Failure: a file that cannot be opened or whose header is no acceptable PNG
// gives a null surface from LoadSurface; one whose image data turns out broken
// when it is first drawn gives an empty (transparent) texture. Nothing is
// reported. Out-of-range rectangles and arrays handed
// to ReadPixels, WritePixels2 and SetSubData are refused (nothing is done).
// All OpenGL calls go through the GlLayer seam (gl_layer.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "host/text.h"
#include "render/frame.h"

class ImageBandSink;

// Constants
constexpr int kBatchVertices = 1024;             // vertices per draw call
constexpr int kBatchQuads = kBatchVertices / 4;  // quads in the shared index table
constexpr int kMinOvalSegments = 12;             // smallest oval fan
constexpr uint32_t kTextureIdleFrames = 120;     // frames undrawn before a file's texture goes

// One vertex of the batch: 20 bytes, colour bytes R, G, B, A in memory.
struct gxtkVertex {
    float x, y;
    float u, v;
    uint32_t color;
};
static_assert(sizeof(gxtkVertex) == 20, "the vertex arrays use a 20-byte stride");

// Points the vertex, texture coordinate and colour arrays at `vertices`.
void gxtkPointArraysAt(const gxtkVertex* vertices);
// Hands the C heap's free pages back to the system (glibc only), once the
// driver has finished the frames that drew what was deleted: a software
// driver frees a texture's texels only then.
void gxtkReturnFreeHeapPages();

class gxtkSurface {
  public:
    gxtkSurface() = default;
    gxtkSurface(const gxtkSurface&) = delete;
    gxtkSurface& operator=(const gxtkSurface&) = delete;
    virtual ~gxtkSurface();

    // Deletes the texture (when it belongs to the current context) and frees the
    // pixel copy. The surface must not be drawn afterwards.
    virtual int Discard();
    virtual int Width() { return width; }
    virtual int Height() { return height; }
    virtual bool Loaded() { return true; }
    virtual void OnUnsafeLoadComplete() { Bind(); }

    // Adopts `data` (allocated with malloc, freed by the surface), sets the size
    // and format, and premultiplies 2- and 4-channel pixels by their alpha.
    void SetData(unsigned char* data, int w, int h, int channels);
    // Writes 0xAARRGGBB values (row r at src + r * pitch) premultiplied into the
    // rectangle at (x, y) and uploads it when the texture is live. RGBA only.
    void SetSubData(int x, int y, int w, int h, const uint32_t* src, int pitch);
    // Makes the texture current, creating and uploading it when needed.
    void Bind();
    // Hands the first `rows` rows of the surface's premultiplied image to
    // `sink` a band of at most kImageBandRows rows at a time: copied from its
    // pixel copy, or decoded again from its file (its texture is not read).
    // False when neither gives them all.
    bool ReadBands(ImageBandSink& sink, int rows) const;
    // Lets go of the texture when it can be made again (from the file, or the
    // pixel copy); the next Bind makes it anew. False when there is no texture
    // of the current context, or nothing to make it from again. Unless told
    // not to, hands the freed heap pages back to the system at once.
    bool ReleaseTexture(bool returnHeapPages = true);

    unsigned char* pixels = nullptr;  // premultiplied copy, rows top to bottom
    String sourcePath;                // the file the pixels are read from again when needed
    uint32_t contentVersion = 0;      // counts writes by SetSubData
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 4;
    int32_t glFormat = 0x1908;  // GL_RGBA
    int32_t textureGeneration = -1;
    uint32_t textureName = 0;
    uint32_t lastDrawnFrame = 0;  // gxtkGraphics' frame count when last queued for drawing
    float uScale = 0;
    float vScale = 0;

    // True when every texel of [x0, x1) x [y0, y1) is known to be fully
    // opaque: the map is made when the texture is, and a write forgets it.
    bool Opaque(int x0, int y0, int x1, int y1) const;

  private:
    struct BandUpload;
    void DefineTexture();
    void Upload(int x, int y, int w, int h);
    // Decodes sourcePath band by band into the defined texture; false (and an
    // empty texture) when the file no longer gives this surface's image.
    bool UploadSource();
    // The opaque map: one flag per tile (any alpha < 255), set as rows arrive,
    // then turned into prefix counts.
    std::vector<uint8_t> StartOpaqueMap();
    void MarkClearTiles(std::vector<uint8_t>& clear, const unsigned char* rows, int firstRow,
                        int count) const;
    void FinishOpaqueMap(const std::vector<uint8_t>& clear);
    std::vector<uint32_t> opaqueCounts_;  // 2D prefix counts of opaque tiles; empty: unknown
    int32_t tilesX_ = 0;
    int32_t tilesY_ = 0;
    // Decodes sourcePath into a premultiplied block of this surface's size and
    // format; null when the file no longer gives that.
    unsigned char* ReadSource() const;
};

class gxtkGraphics {
  public:
    gxtkGraphics();
    gxtkGraphics(const gxtkGraphics&) = delete;
    gxtkGraphics& operator=(const gxtkGraphics&) = delete;
    virtual ~gxtkGraphics() = default;

    virtual int Width() { return width; }
    virtual int Height() { return height; }
    virtual int BeginRender();
    virtual void EndRender();
    virtual void DiscardGraphics() {}

    // Reads the file's header (a null surface when it is no image), then keeps
    // only its size, format and path: the texture comes at the first draw.
    virtual std::shared_ptr<gxtkSurface> LoadSurface(const String& path);
    virtual std::shared_ptr<gxtkSurface> CreateSurface(int w, int h);
    // Decodes the file into the surface; makes no OpenGL call.
    virtual bool LoadSurface__UNSAFE__(gxtkSurface& surface, const String& path);

    virtual void Cls(float r, float g, float b);
    virtual void SetAlpha(float a);
    virtual void SetColor(float r, float g, float b);
    virtual void SetBlend(int mode);
    virtual void SetScissor(int x, int y, int w, int h);
    virtual void SetMatrix(float ia, float ib, float ic, float id, float itx, float ity);

    virtual void DrawPoint(float x, float y);
    virtual void DrawRect(float x, float y, float w, float h);
    virtual void DrawLine(float x1, float y1, float x2, float y2);
    virtual void DrawOval(float x, float y, float w, float h);
    // x0, y0, x1, y1, ...: size / 2 vertices.
    virtual void DrawPoly(std::span<const float> verts);
    // x, y, u, v per vertex (u, v in source pixels offset by srcx, srcy).
    virtual void DrawPoly2(std::span<const float> verts,
                           const std::shared_ptr<gxtkSurface>& surface, int srcx, int srcy);
    virtual void DrawSurface(const std::shared_ptr<gxtkSurface>& surface, float x, float y);
    virtual void DrawSurface2(const std::shared_ptr<gxtkSurface>& surface, float x, float y,
                              int srcx, int srcy, int srcw, int srch);
    // Window rectangle with top-left (x, y) as 0xAARRGGBB values, top row at
    // pixels[offset], each next row `pitch` entries later.
    virtual void ReadPixels(std::span<int32_t> pixels, int x, int y, int w, int h, int offset,
                            int pitch);
    virtual void WritePixels2(const std::shared_ptr<gxtkSurface>& surface,
                              std::span<const int32_t> pixels, int x, int y, int w, int h,
                              int offset, int pitch);

    // Draws `count` vertices of `kind` from the arrays as they point now,
    // textured by `surface` (null: none), with the blending as it is set.
    void DrawBatch(int kind, gxtkSurface* surface, int count);

    // Reserves `count` vertices of `kind` textured by `surface` (null: none),
    // flushing first when they cannot join the batch.
    gxtkVertex* Begin(int kind, int count, const std::shared_ptr<gxtkSurface>& surface);
    // Draws the queued vertices (records them, with recordFrames) and empties the batch.
    void Flush();

    int32_t width = 0;
    int32_t height = 0;
    uint32_t packedColor = 0;
    float red = 0, green = 0, blue = 0;
    float alpha = 0;
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool transformed = false;
    gxtkVertex vertexData[kBatchVertices] = {};
    uint16_t quadIndexTable[kBatchQuads * 6] = {};
    int32_t primitiveKind = 0;
    int32_t vertexCount = 0;
    std::shared_ptr<gxtkSurface> batchSurface;
    // On for the game's window: each frame is recorded and drawn whole at
    // EndRender, with the same pixels as drawing every call in turn (frame.h).
    bool recordFrames = false;
    FrameRecord frame;
    uint32_t frameCount = 0;  // EndRenders so far

    // Lets the texture of a loaded surface go at this frame's end, as if
    // no frame had drawn it for kTextureIdleFrames frames.
    void LetTextureGoAtFrameEnd(gxtkSurface& surface);

  private:
    // Surfaces loaded from files, whose textures go when they are not drawn.
    std::vector<std::weak_ptr<gxtkSurface>> fileSurfaces_;
    size_t pruneFileSurfacesAt_ = 64;  // list length at which gone surfaces are dropped
    // The earliest frame a drawn texture may be seen idle from is oldestDrawn_
    // plus kTextureIdleFrames; the list is walked only from then (a headless
    // run, which draws nothing, never walks it).
    bool texturesDrawn_ = false;
    uint32_t oldestDrawn_ = 0;
    void NoteDrawn(gxtkSurface& surface);
    void ReleaseIdleTextures();
    void Pack();
    void Place(gxtkVertex& vertex, float x, float y) const;
    void PlaceQuad(gxtkVertex* quad, float x, float y, float w, float h) const;
};

// Segment count of an oval fan for the radii under the matrix (a, b, c, d);
// NaN gives the minimum and anything huge the maximum.
int gxtkOvalSegments(float rx, float ry, bool transformed, float a, float b, float c, float d);

// Saturating float-to-byte conversion of a colour channel (NaN gives 0).
uint32_t gxtkColorByte(float value);
