// graphics.cpp: gxtkGraphics and gxtkSurface over OpenGL 1.x client arrays.
//
// Owns the batch (vertexData, the shared quad index table), the fixed-function
// state set at BeginRender, blending and scissor, and the lazy textures of
// surfaces, which a file-backed surface decodes again each time it needs one
// (a new window, or after its texture went for not being drawn).
// Depends on the GlLayer seam for every OpenGL call, on the host's
// glfwGraphicsSeq (context generation) and BBGlfwGame::LoadImageData (PNG
// decoding).
#include "render/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/host.h"
#include "render/gl_layer.h"

#if defined(__GLIBC__)
#include <malloc.h>  // malloc_trim
#endif

namespace {

constexpr float kHalfPixel = 0.5f;    // points and lines hit pixel centres
constexpr float kTwoPi = 6.2831855f;  // single precision, as the fan angles use
constexpr int kMaxStaleErrors = 32;   // GL errors drained before a texture is defined
// All three array pointers step by one whole vertex, because position, texture coordinates and
// colour are interleaved in one gxtkVertex array.
constexpr GLsizei kStride = sizeof(gxtkVertex);

// Any count other than 1 to 3, including 0, falls back to GL_RGBA.
GLenum FormatForChannels(int channels) {
    switch (channels) {
        case 1:
            return GL_LUMINANCE;
        case 2:
            return GL_LUMINANCE_ALPHA;
        case 3:
            return GL_RGB;
        default:
            return GL_RGBA;
    }
}

// For example, 300 gives 512, and n ≤ 1 gives 1. The 1 << 30 cap keeps the shift from overflowing
// int, so larger n return 1 << 30.
int PowerOfTwoAtLeast(int n) {
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

// True when rows r = 0..h-1 of w entries at offset + r * pitch all lie in [0, size).
bool RowsFit(size_t size, int w, int h, int offset, int pitch) {
    // Pitch may be negative, with rows running upward. For example, size 100, w 10, h 3, offset
    // 50, pitch −20 gives last 10, so rows span 10..59 and fit.
    if (w <= 0 || h <= 0 || offset < 0) return false;
    // Computed in 64 bits so that (h − 1) * pitch cannot overflow int.
    const int64_t last = static_cast<int64_t>(offset) + static_cast<int64_t>(h - 1) * pitch;
    const int64_t lowest = std::min<int64_t>(offset, last);
    const int64_t highest = std::max<int64_t>(offset, last);
    return lowest >= 0 && highest + w <= static_cast<int64_t>(size);
}

bool RectInside(int x, int y, int w, int h, int width, int height) {
    // The test is written as w <= width − x rather than x + w <= width so that a huge w cannot
    // overflow. For example, x 5, w 10, width 12 fails, since 10 > 7.
    return x >= 0 && y >= 0 && w > 0 && h > 0 && w <= width - x && h <= height - y;
}

uint8_t Premultiply(unsigned value, unsigned alpha) {
    // Truncates: 200 with alpha 128 gives 25600 / 255 = 100. The largest product, 255 * 255, fits
    // easily.
    return uint8_t(value * alpha / 255);
}

// 2- and 4-channel pixels by their alpha; 1 and 3 channels have none. An
// opaque pixel keeps its bytes: most of a big picture is passed over.
void PremultiplyPixels(unsigned char* p, int w, int h, int channels) {
    if (!p || (channels != 2 && channels != 4)) return;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (size_t i = 0; i < count; ++i, p += channels) {
        // The alpha channel is the last byte of each pixel, for both 2 and 4 channels.
        const unsigned alpha = p[channels - 1];
        if (alpha == 255) continue;
        for (int k = 0; k < channels - 1; ++k) p[k] = Premultiply(p[k], alpha);
    }
}

}  // namespace

// GL keeps these addresses and reads the vertices only when a draw is issued, so the array must
// stay where it is until every draw that uses it has been made.
void gxtkPointArraysAt(const gxtkVertex* vertices) {
    GlLayer& gl = bbGl();
    gl.VertexPointer(2, GL_FLOAT, kStride, &vertices->x);
    gl.TexCoordPointer(2, GL_FLOAT, kStride, &vertices->u);
    gl.ColorPointer(4, GL_UNSIGNED_BYTE, kStride, &vertices->color);
}

// The texels stay resident between live heap blocks otherwise.
void gxtkReturnFreeHeapPages() {
    // Blocks until every queued GL command has run. On glibc, malloc_trim(0) then hands free heap
    // pages back to the system; elsewhere only the wait happens.
    bbGl().Finish();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Truncates rather than rounds: 127.9 gives 127. Negative values give 0, values of 255 or more
// give 255, and NaN fails the first test.
uint32_t gxtkColorByte(float value) {
    if (!(value > 0)) return 0;  // also NaN
    if (value >= 255) return 255;
    return static_cast<uint32_t>(value);
}

// Size sums the two radii, measured after the transform when there is one. For example, rx 10 and
// ry 7 give 17, which rounds down to 16 segments if that is not below kMinOvalSegments.
int gxtkOvalSegments(float rx, float ry, bool transformed, float a, float b, float c, float d) {
    float size;
    if (!transformed) {
        size = std::fabs(rx) + std::fabs(ry);
    } else {
        size = std::sqrt((rx * a) * (rx * a) + (rx * b) * (rx * b)) +
               std::sqrt((ry * c) * (ry * c) + (ry * d) * (ry * d));
    }
    // Checked first because NaN fails every comparison below it.
    if (std::isnan(size)) return kMinOvalSegments;
    // Also catches infinity. This cap is returned without rounding down to a multiple of four.
    if (size > kBatchVertices) return kBatchVertices;
    const int segments = static_cast<int>(size);
    if (segments < kMinOvalSegments) return kMinOvalSegments;
    // Clears the two low bits, so the count is rounded down to a multiple of four.
    return segments & ~3;
}

// ---------------------------------------------------------------------------
// gxtkSurface

gxtkSurface::~gxtkSurface() {
    Discard();
}

int gxtkSurface::Discard() {
    // Deletes only a texture made in the current graphics generation; a name left from an earlier
    // context is just forgotten. −1 means the surface has no texture.
    if (textureGeneration == glfwGraphicsSeq && textureGeneration != -1) {
        bbGl().DeleteTexture(textureName);
        textureGeneration = -1;
    }
    std::free(pixels);
    pixels = nullptr;
    // Clearing the path means a later Bind cannot decode the file again.
    sourcePath.clear();
    return 0;
}

void gxtkSurface::SetData(unsigned char* data, int w, int h, int channels) {
    // Takes ownership of data, which is freed with std::free, so it must come from malloc or
    // calloc. A null data describes a file-backed surface whose pixels live only in its file.
    std::free(pixels);
    pixels = data;
    width = w;
    height = h;
    bytesPerPixel = channels;
    glFormat = FormatForChannels(channels);
    // Until a texture is defined, texture coordinates assume one of the
    // surface's own size, so the first frame that draws it is already right.
    uScale = w > 0 ? 1.0f / static_cast<float>(w) : 0.0f;
    vScale = h > 0 ? 1.0f / static_cast<float>(h) : 0.0f;
    // Any old opaque map is dropped; the next Bind builds a new one from the data it uploads.
    opaqueCounts_.clear();
    PremultiplyPixels(pixels, w, h, channels);
}

// Returns one byte per tile, where 1 marks a tile with a non-opaque texel. Tile counts round up,
// so a partial tile at the right or bottom edge counts as a whole one.
std::vector<uint8_t> gxtkSurface::StartOpaqueMap() {
    opaqueCounts_.clear();
    // An empty vector means there is no map: MarkClearTiles and FinishOpaqueMap then do nothing,
    // and Opaque returns false.
    if (width <= 0 || height <= 0) return {};
    tilesX_ = (width + kOpaqueTile - 1) / kOpaqueTile;
    tilesY_ = (height + kOpaqueTile - 1) / kOpaqueTile;
    return std::vector<uint8_t>(static_cast<size_t>(tilesX_) * tilesY_, 0);
}

void gxtkSurface::MarkClearTiles(std::vector<uint8_t>& clear, const unsigned char* rows,
                                 int firstRow, int count) const {
    // Luminance and RGB have no alpha: every texel samples as opaque.
    if (clear.empty() || (bytesPerPixel != 2 && bytesPerPixel != 4)) return;
    // Rows are tightly packed at width * bytesPerPixel bytes each, and firstRow is the image row
    // of rows[0]. A single texel with alpha below 255 marks its whole tile.
    for (int r = 0; r < count; ++r) {
        const unsigned char* row = rows + static_cast<size_t>(r) * width * bytesPerPixel;
        uint8_t* tiles = &clear[static_cast<size_t>((firstRow + r) / kOpaqueTile) * tilesX_];
        for (int x = 0; x < width; ++x)
            if (row[x * bytesPerPixel + bytesPerPixel - 1] != 255) tiles[x / kOpaqueTile] = 1;
    }
}

// Builds a summed-area table with an extra leading zero row and column. The entry at (ty + 1, tx +
// 1) counts the opaque tiles in columns 0..tx of rows 0..ty.
void gxtkSurface::FinishOpaqueMap(const std::vector<uint8_t>& clear) {
    if (clear.empty()) return;
    const size_t stride = static_cast<size_t>(tilesX_) + 1;
    opaqueCounts_.assign(stride * (static_cast<size_t>(tilesY_) + 1), 0);
    for (int ty = 0; ty < tilesY_; ++ty) {
        const uint8_t* tiles = &clear[static_cast<size_t>(ty) * tilesX_];
        uint32_t* above = &opaqueCounts_[static_cast<size_t>(ty) * stride];
        uint32_t* here = above + stride;
        for (int tx = 0; tx < tilesX_; ++tx)
            here[tx + 1] = here[tx] + above[tx + 1] - above[tx] + (tiles[tx] ? 0 : 1);
    }
}

bool gxtkSurface::Opaque(int x0, int y0, int x1, int y1) const {
    // A missing map counts as not opaque. SetData, SetSubData and Bind all clear the map, so any
    // change to the pixels makes this false until the next successful upload.
    if (opaqueCounts_.empty() || x0 < 0 || y0 < 0 || x1 > width || y1 > height || x0 >= x1 ||
        y0 >= y1)
        return false;
    const int tx0 = x0 / kOpaqueTile, ty0 = y0 / kOpaqueTile;
    // The end tiles are rounded up and exclusive, so a tile the rectangle only partly covers must
    // still be fully opaque.
    const int tx1 = (x1 + kOpaqueTile - 1) / kOpaqueTile,
              ty1 = (y1 + kOpaqueTile - 1) / kOpaqueTile;
    const size_t stride = static_cast<size_t>(tilesX_) + 1;
    auto at = [&](int tx, int ty) { return opaqueCounts_[static_cast<size_t>(ty) * stride + tx]; };
    // Inclusion–exclusion over the table. Intermediate uint32 values may wrap, but the final count
    // comes out exact.
    const uint32_t opaque = at(tx1, ty1) - at(tx0, ty1) - at(tx1, ty0) + at(tx0, ty0);
    return opaque == static_cast<uint32_t>((tx1 - tx0) * (ty1 - ty0));
}

unsigned char* gxtkSurface::ReadSource() const {
    // Returns a new, premultiplied buffer that the caller must std::free. It returns null when
    // there is no file or game, when decoding fails, or when the file's size or channel count has
    // changed.
    if (sourcePath.empty() || !BBGlfwGame::_glfwGame) return nullptr;
    int w = 0, h = 0, channels = 0;
    unsigned char* data = BBGlfwGame::_glfwGame->LoadImageData(sourcePath, &w, &h, &channels);
    if (data && (w != width || h != height || channels != bytesPerPixel)) {
        std::free(data);  // the file changed since it was loaded
        return nullptr;
    }
    PremultiplyPixels(data, w, h, channels);
    return data;
}

// Allocates level 0 of the bound texture with no pixels; its content is filled later by
// TexSubImage2D. For example, a 300×200 size refused by GL is retried as 512×256, and uScale
// becomes 1/512 so each surface pixel still maps to the same texel.
void gxtkSurface::DefineTexture() {
    GlLayer& gl = bbGl();
    // Only an error raised by this definition may trigger the power-of-two retry.
    for (int i = 0; i < kMaxStaleErrors && gl.GetError() != GL_NO_ERROR; ++i) {
    }
    int texWidth = width;
    int texHeight = height;
    gl.TexImage2D(GL_TEXTURE_2D, 0, glFormat, texWidth, texHeight, 0, glFormat, GL_UNSIGNED_BYTE,
                  nullptr);
    // The retry itself is not checked: the scales follow the padded size either way.
    if (gl.GetError() != GL_NO_ERROR) {
        texWidth = PowerOfTwoAtLeast(width);
        texHeight = PowerOfTwoAtLeast(height);
        gl.TexImage2D(GL_TEXTURE_2D, 0, glFormat, texWidth, texHeight, 0, glFormat,
                      GL_UNSIGNED_BYTE, nullptr);
    }
    uScale = 1.0f / static_cast<float>(texWidth);
    vScale = 1.0f / static_cast<float>(texHeight);
}

// Receives the source file's bands: premultiplies each in place, uploads it
// into the texture defined for it and notes its clear tiles.
struct gxtkSurface::BandUpload final : ImageBandSink {
    // The map is sized from the surface's dimensions before any band arrives.
    explicit BandUpload(gxtkSurface& into) : surface(into), clear(into.StartOpaqueMap()) {}
    bool Begin(int w, int h, int channels) override {
        // A file changed since it was loaded gives nothing, never other pixels.
        return w == surface.width && h == surface.height && channels == surface.bytesPerPixel;
    }
    bool Band(unsigned char* rows, int firstRow, int count) override {
        // Premultiplies the decoder's own buffer in place, just before that buffer is uploaded.
        PremultiplyPixels(rows, surface.width, count, surface.bytesPerPixel);
        // Relies on UploadSource having set the unpack alignment to 1 for these tightly packed
        // rows.
        bbGl().TexSubImage2D(GL_TEXTURE_2D, 0, 0, firstRow, surface.width, count, surface.glFormat,
                             GL_UNSIGNED_BYTE, rows);
        surface.MarkClearTiles(clear, rows, firstRow, count);
        // Records that part of the image reached the texture, so a failed decode must redefine the
        // texture afterwards.
        uploaded = true;
        return true;
    }
    gxtkSurface& surface;
    std::vector<uint8_t> clear;
    bool uploaded = false;
};

// Feeds the first `rows` rows, clamped to height, to the sink in bands. It returns true only when
// all of them were delivered.
bool gxtkSurface::ReadBands(ImageBandSink& sink, int rows) const {
    rows = std::min(rows, height);
    if (rows <= 0) return false;
    if (pixels) {
        if (!sink.Begin(width, height, bytesPerPixel)) return false;
        const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
        std::vector<unsigned char> band;
        // The last band may be shorter than kImageBandRows.
        for (int first = 0; first < rows; first += kImageBandRows) {
            const int count = std::min(kImageBandRows, rows - first);
            const unsigned char* from = pixels + static_cast<size_t>(first) * rowBytes;
            // A copy is made so the sink may change the band without touching pixels, which are
            // already premultiplied.
            band.assign(from, from + static_cast<size_t>(count) * rowBytes);
            if (!sink.Band(band.data(), first, count)) return false;
        }
        return true;
    }
    if (sourcePath.empty() || !BBGlfwGame::_glfwGame) return false;
    // Premultiplies each band and stops the decode once `rows` rows are through.
    struct Premultiplied final : ImageBandSink {
        Premultiplied(const gxtkSurface& from, ImageBandSink& to, int wanted)
            : surface(from), sink(to), rows(wanted) {}
        // Refuses a file whose size or channel count no longer matches; only a matching file is
        // passed on to the real sink.
        bool Begin(int w, int h, int channels) override {
            return w == surface.width && h == surface.height && channels == surface.bytesPerPixel &&
                   sink.Begin(w, h, channels);
        }
        bool Band(unsigned char* band, int firstRow, int count) override {
            // A decoded band may run past the wanted rows. For example, rows 50 with a band at
            // firstRow 48 and count 8 passes only 2 rows.
            const int take = std::min(count, rows - firstRow);
            PremultiplyPixels(band, surface.width, take, surface.bytesPerPixel);
            if (!sink.Band(band, firstRow, take)) return false;
            reached = firstRow + take;
            // Returning false stops the decode once enough rows have gone through.
            return reached < rows;
        }
        const gxtkSurface& surface;
        ImageBandSink& sink;
        int rows;
        int reached = 0;
    } premultiplied(*this, sink, rows);
    BBGlfwGame::_glfwGame->LoadImageBands(sourcePath, premultiplied);
    // Success is judged by the rows actually delivered; the result of LoadImageBands is not used.
    return premultiplied.reached == rows;
}

// Expects the surface's texture to be bound and already defined, as Bind arranges before calling
// this.
bool gxtkSurface::UploadSource() {
    if (sourcePath.empty() || !BBGlfwGame::_glfwGame) return false;
    // Rows are tightly packed at 1 to 4 bytes per pixel; an RGB row of width 5 is 15 bytes, which
    // GL's default 4-byte alignment would misread.
    bbGl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    BandUpload upload(*this);
    if (BBGlfwGame::_glfwGame->LoadImageBands(sourcePath, upload)) {
        // The opaque map is built only after a complete decode. Otherwise it stays cleared, and
        // Opaque reports false.
        FinishOpaqueMap(upload.clear);
        return true;
    }
    // A file that broke part way shows nothing rather than its first bands.
    if (upload.uploaded) DefineTexture();
    return false;
}

// Creates a texture whenever the surface has none in the current generation, which happens after a
// new window or after ReleaseTexture.
void gxtkSurface::Bind() {
    if (glfwGraphicsSeq == 0) return;  // no window yet
    GlLayer& gl = bbGl();
    if (textureGeneration == glfwGraphicsSeq) {
        gl.BindTexture(GL_TEXTURE_2D, textureName);
        return;
    }
    // The generation is set before the upload, so a failed upload is not retried on every draw;
    // the next Bind just binds the name.
    textureGeneration = glfwGraphicsSeq;
    textureName = gl.GenTexture();
    gl.BindTexture(GL_TEXTURE_2D, textureName);
    // Nearest filtering and edge clamping keep texels from blending with their neighbours or
    // wrapping at the edges.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    DefineTexture();
    opaqueCounts_.clear();
    if (!pixels) {
        // Decoded a band at a time into the texture: the file's whole image is
        // never in memory beside it.
        UploadSource();
        return;
    }
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Uploaded at the corner. A padded texture keeps its extra texels undefined, and the texture
    // coordinates never reach them.
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, glFormat, GL_UNSIGNED_BYTE, pixels);
    std::vector<uint8_t> clear = StartOpaqueMap();
    MarkClearTiles(clear, pixels, 0, height);
    FinishOpaqueMap(clear);
}

// Releases only a texture of the current generation, and only when the surface can rebuild it from
// its pixels or its file. A surface that has neither keeps its texture, because its content lives
// only in GL.
bool gxtkSurface::ReleaseTexture(bool returnHeapPages) {
    if (textureGeneration != glfwGraphicsSeq || textureGeneration == -1) return false;
    if (!pixels && sourcePath.empty()) return false;
    bbGl().DeleteTexture(textureName);
    textureGeneration = -1;
    // ReleaseIdleTextures passes false here and then trims the heap once for the whole pass.
    if (returnHeapPages) gxtkReturnFreeHeapPages();
    return true;
}

// Assumes four bytes per pixel and an existing texture; SetSubData checks both before calling it.
// A full-width rectangle is contiguous and goes up in one call; a narrower one goes up a row at a
// time.
void gxtkSurface::Upload(int x, int y, int w, int h) {
    GlLayer& gl = bbGl();
    gl.BindTexture(GL_TEXTURE_2D, textureName);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    if (w == width) {
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, glFormat, GL_UNSIGNED_BYTE,
                         pixels + static_cast<size_t>(y) * rowBytes);
        return;
    }
    for (int r = 0; r < h; ++r) {
        const unsigned char* row = pixels + static_cast<size_t>(y + r) * rowBytes + size_t(x) * 4;
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, x, y + r, w, 1, glFormat, GL_UNSIGNED_BYTE, row);
    }
}

void gxtkSurface::SetSubData(int x, int y, int w, int h, const uint32_t* src, int pitch) {
    // Only 4-channel surfaces can be written, and an empty or out-of-range rectangle does nothing.
    if (bytesPerPixel != 4 || !src || !RectInside(x, y, w, h, width, height)) return;
    if (!pixels) {
        // The pixel count is checked against the cap before anything is allocated.
        if (static_cast<int64_t>(width) * height > kMaxImagePixels) return;
        // Written pixels live only here: the file's stay under them.
        pixels = ReadSource();
        // Without a readable file, the surface starts as transparent black, because calloc zeroes
        // every byte.
        if (!pixels)
            pixels = static_cast<unsigned char*>(std::calloc(size_t(width) * size_t(height), 4));
        if (!pixels) return;
        // From here on the in-memory pixels are authoritative. ReleaseTexture can still rebuild
        // the texture from them.
        sourcePath.clear();
    }
    for (int r = 0; r < h; ++r) {
        // Pitch is counted in pixels and may be negative.
        const uint32_t* in = src + static_cast<ptrdiff_t>(r) * pitch;
        unsigned char* out = pixels + (static_cast<size_t>(y + r) * width + x) * 4;
        for (int i = 0; i < w; ++i, out += 4) {
            // Converts ARGB words to premultiplied R, G, B, A bytes. For example, 0x80FF0000
            // becomes the bytes 128, 0, 0, 128.
            const uint32_t argb = in[i];
            const unsigned alpha = argb >> 24;
            out[0] = Premultiply((argb >> 16) & 0xff, alpha);
            out[1] = Premultiply((argb >> 8) & 0xff, alpha);
            out[2] = Premultiply(argb & 0xff, alpha);
            out[3] = uint8_t(alpha);
        }
    }
    ++contentVersion;
    opaqueCounts_.clear();
    // A texture from an earlier generation is left alone; the next Bind uploads the whole image.
    if (textureGeneration == glfwGraphicsSeq && textureGeneration != -1) Upload(x, y, w, h);
}

// ---------------------------------------------------------------------------
// gxtkGraphics: helpers

gxtkGraphics::gxtkGraphics() {
    // Two triangles per quad, (0,1,2) and (0,2,3). For example, quad 1 gives the indices
    // 4,5,6,4,6,7.
    for (int q = 0; q < kBatchQuads; ++q) {
        const uint16_t base = static_cast<uint16_t>(q * 4);
        const uint16_t quad[6] = {base, uint16_t(base + 1), uint16_t(base + 2),
                                  base, uint16_t(base + 2), uint16_t(base + 3)};
        std::memcpy(&quadIndexTable[q * 6], quad, sizeof quad);
    }
    // If there is no window yet, width and height keep their initial values.
    bbGl().WindowSize(&width, &height);
}

void gxtkGraphics::Pack() {
    // Built unsigned, and each channel saturated, so any float gives defined bytes.
    packedColor = gxtkColorByte(alpha * 255.0f) << 24 | gxtkColorByte(blue * alpha) << 16 |
                  gxtkColorByte(green * alpha) << 8 | gxtkColorByte(red * alpha);
}

void gxtkGraphics::Place(gxtkVertex& vertex, float x, float y) const {
    if (transformed) {
        // Applies the affine map x' = a·x + c·y + tx and y' = b·x + d·y + ty.
        vertex.x = x * a + y * c + tx;
        vertex.y = x * b + y * d + ty;
    } else {
        vertex.x = x;
        vertex.y = y;
    }
    // The colour is fixed at placing time, so a later SetColor does not change vertices already in
    // the batch.
    vertex.color = packedColor;
}

void gxtkGraphics::PlaceQuad(gxtkVertex* quad, float x, float y, float w, float h) const {
    Place(quad[0], x, y);
    Place(quad[1], x + w, y);
    Place(quad[2], x + w, y + h);
    Place(quad[3], x, y + h);
}

gxtkVertex* gxtkGraphics::Begin(int kind, int count, const std::shared_ptr<gxtkSurface>& surface) {
    // For fans, the kind is the vertex count per primitive: two 16-segment ovals join one batch,
    // but a 16-segment and a 20-segment oval do not.
    const bool joins =
        kind == primitiveKind && surface == batchSurface && vertexCount + count <= kBatchVertices;
    if (!joins) {
        // Flushed first so the pending vertices draw with their own kind and surface.
        if (vertexCount > 0) Flush();
        primitiveKind = kind;
        if (batchSurface != surface) batchSurface = surface;
    }
    // The caller must fill all count vertices before the next Begin or Flush. Callers keep count
    // at or below kBatchVertices.
    gxtkVertex* place = &vertexData[vertexCount];
    vertexCount += count;
    return place;
}

void gxtkGraphics::Flush() {
    if (vertexCount <= 0) return;
    // Records the frame for idle-texture release, whether the batch is drawn now or recorded.
    if (batchSurface) NoteDrawn(*batchSurface);
    if (recordFrames)
        frame.AddBatch(primitiveKind, batchSurface, vertexData, vertexCount);
    else
        DrawBatch(primitiveKind, batchSurface.get(), vertexCount);
    // Reset only after the vertices have been drawn or copied into the frame.
    vertexCount = 0;
}

void gxtkGraphics::DrawBatch(int kind, gxtkSurface* surface, int count) {
    GlLayer& gl = bbGl();
    if (surface) {
        // Texturing is enabled only for textured batches and turned off afterwards, so untextured
        // batches never sample a stale texture.
        gl.Enable(GL_TEXTURE_2D);
        surface->Bind();
    }
    switch (kind) {
        case 1:
            gl.DrawArrays(GL_POINTS, 0, count);
            break;
        case 2:
            gl.DrawArrays(GL_LINES, 0, count);
            break;
        case 3:
            gl.DrawArrays(GL_TRIANGLES, 0, count);
            break;
        case 4:
            // Six indices per four vertices, so 8 vertices draw 12 indices. The indices start at 0
            // because the arrays point at the start of vertexData.
            gl.DrawElements(GL_TRIANGLES, count / 4 * 6, GL_UNSIGNED_SHORT, quadIndexTable);
            break;
        default:
            // Each polygon of kind vertices is its own fan: kind 16 with count 48 draws 3 fans.
            // Smaller polygons fall into the cases above; a 4-vertex polygon drawn as a quad gives
            // the same triangles as a fan.
            for (int first = 0; first < count; first += kind)
                gl.DrawArrays(GL_TRIANGLE_FAN, first, kind);
            break;
    }
    if (surface) gl.Disable(GL_TEXTURE_2D);
}

// ---------------------------------------------------------------------------
// gxtkGraphics: frame, surfaces and state

int gxtkGraphics::BeginRender() {
    GlLayer& gl = bbGl();
    // The size is re-read every frame. Ortho then puts y = 0 at the top, so the renderer works in
    // window pixels with y growing downward.
    gl.WindowSize(&width, &height);
    gl.Viewport(0, 0, width, height);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gl.Ortho(0, width, height, 0, -1, 1);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
    gl.EnableClientState(GL_VERTEX_ARRAY);
    gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.EnableClientState(GL_COLOR_ARRAY);
    // Every draw reads from the start of vertexData, so the arrays only need to point there.
    gxtkPointArraysAt(vertexData);
    gl.Enable(GL_BLEND);
    // ONE and ONE_MINUS_SRC_ALPHA match the premultiplied colours and texels.
    gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl.Disable(GL_TEXTURE_2D);
    // Vertices placed before the frame began are discarded, not drawn.
    vertexCount = 0;
    if (recordFrames) frame.Begin(width, height);
    return 1;
}

void gxtkGraphics::EndRender() {
    // The last batch must go out before a recorded frame is drawn.
    if (vertexCount > 0) Flush();
    if (recordFrames) frame.Draw(*this);
    // Unsigned: the count may wrap, the difference stays right.
    if (texturesDrawn_ && frameCount - oldestDrawn_ >= kTextureIdleFrames) ReleaseIdleTextures();
    // Advanced after the idle check, so textures drawn in this frame have age 0 at that check.
    ++frameCount;
}

// oldestDrawn_ is set only when nothing is tracked, so it stays at or below every tracked
// surface's frame until ReleaseIdleTextures recomputes it.
void gxtkGraphics::NoteDrawn(gxtkSurface& surface) {
    surface.lastDrawnFrame = frameCount;
    if (texturesDrawn_) return;
    texturesDrawn_ = true;
    oldestDrawn_ = frameCount;
}

void gxtkGraphics::LetTextureGoAtFrameEnd(gxtkSurface& surface) {
    // Backdates the surface by the full idle span, so this frame's EndRender sees it as idle.
    surface.lastDrawnFrame = frameCount - kTextureIdleFrames;
    texturesDrawn_ = true;
    oldestDrawn_ = surface.lastDrawnFrame;
}

// Walks the file-backed surfaces, drops entries whose surface is gone and releases idle textures.
// It then schedules the next pass from the oldest texture still held. Surfaces from CreateSurface
// are never tracked here.
void gxtkGraphics::ReleaseIdleTextures() {
    bool released = false;
    uint32_t oldestAge = 0;
    texturesDrawn_ = false;
    std::erase_if(fileSurfaces_, [&](const std::weak_ptr<gxtkSurface>& entry) {
        const std::shared_ptr<gxtkSurface> surface = entry.lock();
        if (!surface) return true;
        const uint32_t age = frameCount - surface->lastDrawnFrame;
        if (age >= kTextureIdleFrames) {
            // ReleaseTexture comes first in the || so it still runs after an earlier release has
            // set released.
            released = surface->ReleaseTexture(false) || released;
        } else if (surface->textureGeneration != -1) {
            texturesDrawn_ = true;
            oldestAge = std::max(oldestAge, age);
        }
        return false;
    });
    // When no texture remains, the value is frameCount, but texturesDrawn_ is false then anyway.
    oldestDrawn_ = frameCount - oldestAge;
    // Once a frame, however many went: handing pages back walks the heap.
    if (released) gxtkReturnFreeHeapPages();
}

std::shared_ptr<gxtkSurface> gxtkGraphics::LoadSurface(const String& path) {
    // The file is checked whole now but nothing of it kept; the image is
    // decoded again when it is first drawn, if ever, straight into its texture.
    if (!BBGlfwGame::_glfwGame) return nullptr;
    int w = 0, h = 0, channels = 0;
    if (!BBGlfwGame::_glfwGame->LoadImageInfo(path, &w, &h, &channels)) return nullptr;
    auto surface = std::make_shared<gxtkSurface>();
    surface->SetData(nullptr, w, h, channels);
    surface->sourcePath = path;
    surface->lastDrawnFrame = frameCount;
    // Expired entries are pruned only at the threshold, which then becomes twice the live count,
    // with a floor of 64. For example, 100 live entries set the next prune at 200.
    if (fileSurfaces_.size() >= pruneFileSurfacesAt_) {
        std::erase_if(fileSurfaces_, [](const auto& entry) { return entry.expired(); });
        pruneFileSurfacesAt_ = std::max<size_t>(64, 2 * fileSurfaces_.size());
    }
    fileSurfaces_.push_back(surface);
    return surface;
}

std::shared_ptr<gxtkSurface> gxtkGraphics::CreateSurface(int w, int h) {
    // Zero sizes are allowed. Bind creates the texture at once if a window exists, because the
    // surface's content will live only there.
    if (w < 0 || h < 0 || w > kMaxImageSide || h > kMaxImageSide) return nullptr;
    auto surface = std::make_shared<gxtkSurface>();
    surface->SetData(nullptr, w, h, 4);
    surface->Bind();
    return surface;
}

bool gxtkGraphics::LoadSurface__UNSAFE__(gxtkSurface& surface, const String& path) {
    if (!BBGlfwGame::_glfwGame) return false;
    int w = 0, h = 0, channels = 0;
    unsigned char* data = BBGlfwGame::_glfwGame->LoadImageData(path, &w, &h, &channels);
    if (!data) return false;
    // The decoded image replaces the surface's pixels; sourcePath and any existing texture are
    // left as they are.
    surface.SetData(data, w, h, channels);
    return true;
}

void gxtkGraphics::Cls(float r, float g, float b) {
    // Pending vertices are dropped without drawing. The colour arrives as 0–255 and is scaled to
    // 0–1.
    vertexCount = 0;
    if (recordFrames) {
        frame.AddClear(r / 255.0f, g / 255.0f, b / 255.0f);
        return;
    }
    GlLayer& gl = bbGl();
    gl.ClearColor(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
}

void gxtkGraphics::SetAlpha(float value) {
    alpha = value;
    Pack();
}

void gxtkGraphics::SetColor(float r, float g, float bl) {
    red = r;
    green = g;
    blue = bl;
    Pack();
}

void gxtkGraphics::SetBlend(int mode) {
    // Flushed first so earlier vertices keep the old blend. Mode 1 blends additively; every other
    // mode uses alpha blending.
    Flush();
    if (recordFrames)
        frame.AddBlend(mode);
    else
        bbGl().BlendFunc(GL_ONE, mode == 1 ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
}

void gxtkGraphics::SetScissor(int x, int y, int w, int h) {
    Flush();
    GlLayer& gl = bbGl();
    // A rectangle covering the whole window turns scissoring off instead of setting it.
    if (x == 0 && y == 0 && w == Width() && h == Height()) {
        if (recordFrames)
            frame.AddScissor(false, 0, 0, 0, 0);
        else
            gl.Disable(GL_SCISSOR_TEST);
        return;
    }
    // In 64 bits: the flip of an extreme rectangle must not overflow.
    const int64_t glY = int64_t(Height()) - y - h;
    const auto clampedY = static_cast<GLint>(std::clamp<int64_t>(glY, INT32_MIN, INT32_MAX));
    if (recordFrames) {
        frame.AddScissor(true, x, clampedY, w, h);
        return;
    }
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(x, clampedY, w, h);
}

void gxtkGraphics::SetMatrix(float ia, float ib, float ic, float id, float itx, float ity) {
    a = ia;
    b = ib;
    c = ic;
    d = id;
    tx = itx;
    ty = ity;
    // The identity matrix lets Place skip the multiply. No flush is needed, because vertices are
    // transformed as they are placed.
    transformed = a != 1 || b != 0 || c != 0 || d != 1 || tx != 0 || ty != 0;
}

// ---------------------------------------------------------------------------
// gxtkGraphics: drawing

void gxtkGraphics::DrawPoint(float x, float y) {
    gxtkVertex* v = Begin(1, 1, nullptr);
    Place(v[0], x, y);
    // The offset is added after the transform, so it is half a screen pixel.
    v[0].x += kHalfPixel;
    v[0].y += kHalfPixel;
}

void gxtkGraphics::DrawLine(float x1, float y1, float x2, float y2) {
    gxtkVertex* v = Begin(2, 2, nullptr);
    Place(v[0], x1, y1);
    Place(v[1], x2, y2);
    for (int i = 0; i < 2; ++i) {
        v[i].x += kHalfPixel;
        v[i].y += kHalfPixel;
    }
}

void gxtkGraphics::DrawRect(float x, float y, float w, float h) {
    // Kind 4 selects the indexed quad path in DrawBatch.
    PlaceQuad(Begin(4, 4, nullptr), x, y, w, h);
}

void gxtkGraphics::DrawOval(float x, float y, float w, float h) {
    const float rx = w * 0.5f;
    const float ry = h * 0.5f;
    const float cx = x + rx;
    const float cy = y + ry;
    const int segments = gxtkOvalSegments(rx, ry, transformed, a, b, c, d);
    // Passing segments as the kind makes each oval its own fan.
    gxtkVertex* v = Begin(segments, segments, nullptr);
    for (int i = 0; i < segments; ++i) {
        const float theta = static_cast<float>(i) * kTwoPi / static_cast<float>(segments);
        // The sine is subtracted because y grows downward, so the angles run counter-clockwise on
        // screen, starting at (cx + rx, cy).
        Place(v[i], cx + std::cos(theta) * rx, cy - std::sin(theta) * ry);
    }
}

void gxtkGraphics::DrawPoly(std::span<const float> verts) {
    const size_t n = verts.size() / 2;
    // A trailing unpaired float is ignored, and polygons larger than a batch are refused.
    if (n < 1 || n > kBatchVertices) return;
    const int count = static_cast<int>(n);
    gxtkVertex* v = Begin(count, count, nullptr);
    for (int i = 0; i < count; ++i) Place(v[i], verts[2 * i], verts[2 * i + 1]);
}

void gxtkGraphics::DrawPoly2(std::span<const float> verts,
                             const std::shared_ptr<gxtkSurface>& surface, int srcx, int srcy) {
    // Four floats per vertex: x, y, and u, v in source pixels relative to srcx and srcy.
    const size_t n = verts.size() / 4;
    if (!surface || n < 1 || n > kBatchVertices) return;
    const int count = static_cast<int>(n);
    gxtkVertex* v = Begin(count, count, surface);
    for (int i = 0; i < count; ++i) {
        const float* in = &verts[4 * i];
        Place(v[i], in[0], in[1]);
        v[i].u = (static_cast<float>(srcx) + in[2]) * surface->uScale;
        v[i].v = (static_cast<float>(srcy) + in[3]) * surface->vScale;
    }
}

void gxtkGraphics::DrawSurface(const std::shared_ptr<gxtkSurface>& surface, float x, float y) {
    if (!surface) return;
    const float w = static_cast<float>(surface->Width());
    const float h = static_cast<float>(surface->Height());
    gxtkVertex* v = Begin(4, 4, surface);
    PlaceQuad(v, x, y, w, h);
    // For example, a 300-wide surface in a 512-wide texture gives u1 = 300/512, about 0.586, which
    // leaves the padding out.
    const float u1 = w * surface->uScale;
    const float v1 = h * surface->vScale;
    v[0].u = 0, v[0].v = 0;
    v[1].u = u1, v[1].v = 0;
    v[2].u = u1, v[2].v = v1;
    v[3].u = 0, v[3].v = v1;
}

void gxtkGraphics::DrawSurface2(const std::shared_ptr<gxtkSurface>& surface, float x, float y,
                                int srcx, int srcy, int srcw, int srch) {
    if (!surface) return;
    gxtkVertex* v = Begin(4, 4, surface);
    // The destination is the source rectangle's size, so the image is never scaled.
    PlaceQuad(v, x, y, static_cast<float>(srcw), static_cast<float>(srch));
    const float u0 = static_cast<float>(srcx) * surface->uScale;
    const float v0 = static_cast<float>(srcy) * surface->vScale;
    const float u1 = static_cast<float>(srcx + srcw) * surface->uScale;
    const float v1 = static_cast<float>(srcy + srch) * surface->vScale;
    v[0].u = u0, v[0].v = v0;
    v[1].u = u1, v[1].v = v0;
    v[2].u = u1, v[2].v = v1;
    v[3].u = u0, v[3].v = v1;
}

void gxtkGraphics::ReadPixels(std::span<int32_t> pixels, int x, int y, int w, int h, int offset,
                              int pitch) {
    Flush();
    // Recorded batches must reach the framebuffer before it is read.
    if (recordFrames) frame.Draw(*this, false);  // what is read must be on screen
    if (!RowsFit(pixels.size(), w, h, offset, pitch)) return;
    // The scratch buffer is capped at kMaxImagePixels pixels.
    if (static_cast<int64_t>(w) * h > kMaxImagePixels) return;
    // GL returns rows bottom-up; the caller wants the top row first.
    std::vector<int32_t> rows(static_cast<size_t>(w) * static_cast<size_t>(h));
    GlLayer& gl = bbGl();
    // The y coordinate is flipped to GL's bottom-left origin: height 600, y 0 and h 10 read from
    // 590. On little-endian machines, GL_BGRA bytes come out as 0xAARRGGBB words.
    gl.ReadPixels(x, height - y - h, w, h, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    for (int r = 0; r < h; ++r) {
        // Output row r comes from scratch row h − 1 − r.
        const int32_t* from = &rows[static_cast<size_t>(h - 1 - r) * w];
        std::memcpy(&pixels[offset + static_cast<ptrdiff_t>(r) * pitch], from,
                    static_cast<size_t>(w) * sizeof(int32_t));
    }
}

void gxtkGraphics::WritePixels2(const std::shared_ptr<gxtkSurface>& surface,
                                std::span<const int32_t> pixels, int x, int y, int w, int h,
                                int offset, int pitch) {
    // Only 4-channel surfaces take pixel words.
    if (!surface || surface->bytesPerPixel != 4) return;
    if (!RowsFit(pixels.size(), w, h, offset, pitch)) return;
    // What was recorded before the write draws the surface as it was.
    Flush();
    if (recordFrames) frame.Draw(*this, false);
    // offset is applied here and pitch is counted in int32 elements; the int32 words are read as
    // same-sized uint32 ARGB words.
    surface->SetSubData(x, y, w, h, reinterpret_cast<const uint32_t*>(pixels.data() + offset),
                        pitch);
}
