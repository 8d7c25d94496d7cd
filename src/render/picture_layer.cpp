// picture_layer.cpp: PictureLayer and PlanPictureLayer (picture_layer.h).
//
// Owns the layer texture, the program that reads it and the plan of which
// batches may use them. Draws through the GlLayer seam; reads the host's
// glfwGraphicsSeq (the context the texture and program belong to) and the
// renderer's frame count, index table and window size.
#include "render/picture_layer.h"

#include <algorithm>
#include <cmath>

#include "host/host.h"
#include "render/gl_layer.h"
#include "render/graphics.h"

namespace {

constexpr uint32_t kNever = ~0u;          // no frame
constexpr int kMaxStaleErrors = 32;       // GL errors drained before the layer is made
constexpr double kSnapSlack = 1.0 / 128;  // beyond the rasterizer's vertex snapping (1/256 pixel)
constexpr int kProbeSide = 256;           // probe texels: every alpha, every value up to it

// The colour is texture unit 0's texel at the first texture coordinates. An
// ARB program, not GLSL: making one costs no GLSL compiler (about 10 MiB).
constexpr const char* kReadTextureProgram =
    "!!ARBfp1.0\n"
    "TEX result.color, fragment.texcoord[0], texture[0], 2D;\n"
    "END\n";

uint32_t MakeTexture(int width, int height, GLenum format) {
    GlLayer& gl = bbGl();
    const uint32_t name = gl.GenTexture();
    gl.BindTexture(GL_TEXTURE_2D, name);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const GLint internal = format == GL_BGRA ? GL_RGBA : static_cast<GLint>(format);
    gl.TexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, format, GL_UNSIGNED_BYTE, nullptr);
    return name;
}

void Project(int width, int height, bool yUp) {
    GlLayer& gl = bbGl();
    gl.Viewport(0, 0, width, height);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    if (yUp)
        gl.Ortho(0, width, 0, height, -1, 1);
    else
        gl.Ortho(0, width, height, 0, -1, 1);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
}

// The probe picture: row a holds texels of alpha a, column v values up to a
// (premultiplied, as pictures are), a different one in each channel. BGRA bytes.
std::vector<uint32_t> ProbeTexels() {
    std::vector<uint32_t> texels(static_cast<size_t>(kProbeSide) * kProbeSide);
    for (uint32_t a = 0; a < kProbeSide; ++a)
        for (uint32_t v = 0; v < kProbeSide; ++v) {
            const uint32_t r = v * a / 255, g = (255 - v) * a / 255, b = (v * 37 % 256) * a / 255;
            texels[a * kProbeSide + v] = a << 24 | r << 16 | g << 8 | b;
        }
    return texels;
}

// Draws `source` a texel a pixel at `color` (through `program`, or the fixed
// function when 0) over `target` cleared to `under`, blended as the frame
// blends, and reads the result into `into`. False when the target cannot be drawn.
bool DrawProbe(gxtkGraphics& graphics, uint32_t target, const std::array<float, 4>& under,
               uint32_t source, uint32_t color, uint32_t program, std::vector<uint32_t>* into) {
    GlLayer& gl = bbGl();
    if (gl.FramebufferTexture(target) != GL_FRAMEBUFFER_COMPLETE) return false;
    gl.ClearColor(under[0], under[1], under[2], under[3]);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    const auto side = static_cast<float>(kProbeSide);
    const gxtkVertex quad[4] = {{0, 0, 0, 0, color},
                                {side, 0, 1, 0, color},
                                {side, side, 1, 1, color},
                                {0, side, 0, 1, color}};
    gxtkPointArraysAt(quad);
    gl.BindTexture(GL_TEXTURE_2D, source);
    if (program) gl.UseFragmentProgram(program);
    gl.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, graphics.quadIndexTable);
    if (program) gl.UseFragmentProgram(0);
    if (into) {
        into->resize(static_cast<size_t>(kProbeSide) * kProbeSide);
        gl.ReadPixels(0, 0, kProbeSide, kProbeSide, GL_BGRA, GL_UNSIGNED_BYTE, into->data());
    }
    return true;
}

// True when every pixel centre of the window's [0, pixels) that lies in
// [from, to] reads a texture coordinate (interpolated from tFrom to tTo, in
// texels of a texture `texels` long) at least kLayerTexelMargin from a texel edge.
bool CentresClearOfEdges(float from, float to, float tFrom, float tTo, int texels, int pixels) {
    const double a = from, b = to;
    const double first = std::max(0.0, std::floor(a - 0.5));
    const double last = std::min(static_cast<double>(pixels) - 1, std::ceil(b));
    const double slope = (static_cast<double>(tTo) - tFrom) / (b - a);
    for (double p = first; p <= last; ++p) {
        const double centre = p + 0.5;
        if (centre < a || centre > b) continue;
        const double texel = (tFrom + (centre - a) * slope) * texels;
        if (!(std::fabs(texel - std::nearbyint(texel)) >= kLayerTexelMargin)) return false;
    }
    return true;
}

// True when a pixel centre (n + 0.5) may lie in [from, to], give or take
// the rasterizer's snapping of vertices to a fraction of a pixel.
bool SharePixelCentres(float from, float to) {
    const double lo = static_cast<double>(from) - kSnapSlack;
    const double hi = static_cast<double>(to) + kSnapSlack;
    return lo <= hi && std::floor(hi - 0.5) >= std::ceil(lo - 0.5);
}

// True when an edge at `at` lies clear of every pixel centre (n + 0.5).
bool EdgeClearOfCentres(float at) {
    const double offset = static_cast<double>(at) - 0.5;
    return std::fabs(offset - std::nearbyint(offset)) >= kLayerTexelMargin;
}

// The texel (of a texture `texels` long) read at each pixel centre of
// [first, first + count) by a quad edge to edge from `from` to `to` reading
// tFrom to tTo; false when one of them lies near a texel edge.
bool TexelsOf(float from, float to, float tFrom, float tTo, int texels, int first, int count,
              std::vector<int32_t>& into) {
    const double slope = (static_cast<double>(tTo) - tFrom) / (static_cast<double>(to) - from);
    into.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double centre = first + i + 0.5;
        const double texel = (tFrom + (centre - from) * slope) * texels;
        if (!(std::fabs(texel - std::nearbyint(texel)) >= kLayerTexelMargin)) return false;
        into[static_cast<size_t>(i)] = static_cast<int32_t>(std::floor(texel));
    }
    return true;
}

// The smallest power-of-two fraction of `texels` (halving while even) that
// still holds coordinate `reach` (in texels).
int LayerSide(int texels, double reach) {
    int side = texels;
    while (side % 2 == 0 && reach <= side / 2) side /= 2;
    return side;
}

}  // namespace

bool PlanPictureLayer(const gxtkVertex* vertices, int count, int texWidth, int texHeight,
                      int windowWidth, int windowHeight, LayerPlan* plan) {
    if (count <= 0 || count % 4 != 0 || count / 4 > kLayerMaxQuads || texWidth <= 0 ||
        texHeight <= 0 || windowWidth <= 0 || windowHeight <= 0)
        return false;
    double area = 0, reachU = 0, reachV = 0;
    for (int q = 0; q < count / 4; ++q) {
        const gxtkVertex* v = &vertices[4 * q];
        for (int i = 0; i < 4; ++i)
            if (v[i].color != vertices[0].color) return false;
        // Axis-aligned in PlaceQuad's corner order, u following x and v following y.
        if (v[0].y != v[1].y || v[2].y != v[3].y || v[0].x != v[3].x || v[1].x != v[2].x ||
            v[0].u != v[3].u || v[1].u != v[2].u || v[0].v != v[1].v || v[2].v != v[3].v)
            return false;
        const float x0 = v[0].x, x1 = v[1].x, y0 = v[0].y, y1 = v[2].y;
        if (!(x0 < x1) || !(y0 < y1) || !std::isfinite(x0) || !std::isfinite(x1) ||
            !std::isfinite(y0) || !std::isfinite(y1))
            return false;
        // Each pixel must be the picture's over the clear, never one quad over
        // another (quads side by side may share an edge, not a pixel).
        for (int o = 0; o < q; ++o) {
            const gxtkVertex* w = &vertices[4 * o];
            if (SharePixelCentres(std::max(x0, w[0].x), std::min(x1, w[1].x)) &&
                SharePixelCentres(std::max(y0, w[0].y), std::min(y1, w[2].y)))
                return false;
        }
        const float u0 = v[0].u, u1 = v[1].u, t0 = v[0].v, t1 = v[2].v;
        if (!(std::min(u0, u1) >= 0) || !(std::min(t0, t1) >= 0)) return false;
        reachU = std::max(reachU, static_cast<double>(std::max(u0, u1)) * texWidth);
        reachV = std::max(reachV, static_cast<double>(std::max(t0, t1)) * texHeight);
        if (!(reachU <= texWidth) || !(reachV <= texHeight)) return false;
        if (!CentresClearOfEdges(x0, x1, u0, u1, texWidth, windowWidth) ||
            !CentresClearOfEdges(y0, y1, t0, t1, texHeight, windowHeight))
            return false;
        const double seenW = std::min<double>(x1, windowWidth) - std::max<double>(x0, 0);
        const double seenH = std::min<double>(y1, windowHeight) - std::max<double>(y0, 0);
        if (seenW > 0 && seenH > 0) area += seenW * seenH;
    }
    // Worth a layer only when it spares shading most of the window.
    if (2 * area < static_cast<double>(windowWidth) * windowHeight) return false;
    plan->width = LayerSide(texWidth, reachU);
    plan->height = LayerSide(texHeight, reachV);
    if (static_cast<int64_t>(plan->width) * plan->height > kLayerMaxTexels) return false;
    plan->uScale = static_cast<float>(texWidth / plan->width);
    plan->vScale = static_cast<float>(texHeight / plan->height);
    return true;
}

bool PictureLayer::Key::Same(const Key& other) const {
    return picture != nullptr && picture == other.picture && surface.lock().get() == picture &&
           version == other.version && color == other.color && clear == other.clear &&
           width == other.width && height == other.height;
}

PictureLayer::~PictureLayer() {
    if (generation_ != glfwGraphicsSeq || generation_ == -1) return;
    GlLayer& gl = bbGl();
    if (texture_) gl.DeleteTexture(texture_);
    if (program_ && gl.HasFragmentProgramsAndFramebuffers()) gl.DeleteFragmentProgram(program_);
}

bool PictureLayer::Ready(gxtkGraphics& graphics) {
    if (glfwGraphicsSeq == 0) return false;  // no window yet
    if (generation_ != glfwGraphicsSeq) {
        // Names of another context went with it.
        generation_ = glfwGraphicsSeq;
        texture_ = program_ = 0;
        programFailed_ = false;
        clearFree_ = false;
        built_ = Key{};
        screens_.clear();
        screenBytes_ = 0;
    }
    if (program_) return true;
    if (programFailed_) return false;
    GlLayer& gl = bbGl();
    if (gl.HasFragmentProgramsAndFramebuffers())
        program_ = gl.CreateFragmentProgram(kReadTextureProgram);
    programFailed_ = program_ == 0;
    if (program_) clearFree_ = ProbeClearFree(graphics, program_);
    return !programFailed_;
}

bool PictureLayer::ProbeClearFree(gxtkGraphics& graphics, uint32_t program) {
    GlLayer& gl = bbGl();
    for (int i = 0; i < kMaxStaleErrors && gl.GetError() != GL_NO_ERROR; ++i) {
    }
    const std::vector<uint32_t> texels = ProbeTexels();
    const uint32_t picture = MakeTexture(kProbeSide, kProbeSide, GL_BGRA);
    // Rows of 1 KiB: any unpack alignment reads them alike.
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kProbeSide, kProbeSide, GL_BGRA, GL_UNSIGNED_BYTE,
                     texels.data());
    const uint32_t direct = MakeTexture(kProbeSide, kProbeSide, GL_BGRA);
    const uint32_t alone = MakeTexture(kProbeSide, kProbeSide, GL_BGRA);
    const uint32_t over = MakeTexture(kProbeSide, kProbeSide, GL_BGRA);
    const GLuint framebuffer = gl.GenFramebuffer();
    gl.BindFramebuffer(framebuffer);
    Project(kProbeSide, kProbeSide, true);
    gl.Enable(GL_TEXTURE_2D);
    // Colours as packed (premultiplied, red lowest): a quarter, whole and an
    // odd one, each over a clear of its own.
    struct Probe {
        uint32_t color;
        std::array<float, 4> clear;
    };
    const Probe probes[] = {{0x3f3f3f3fu, {0.0f, 30.0f / 255, 0.0f, 1.0f}},
                            {0xffffffffu, {181.0f / 255, 89.0f / 255, 23.0f / 255, 1.0f}},
                            {0xb3602a8cu, {0.1f, 0.47f, 0.83f, 1.0f}}};
    std::vector<uint32_t> expected, got;
    bool same = true;
    for (const Probe& probe : probes) {
        same = same &&
               DrawProbe(graphics, direct, probe.clear, picture, probe.color, 0, &expected) &&
               DrawProbe(graphics, alone, {0, 0, 0, 0}, picture, probe.color, 0, nullptr) &&
               DrawProbe(graphics, over, probe.clear, alone, probe.color, program, &got) &&
               got == expected;
    }
    gl.Disable(GL_TEXTURE_2D);
    gl.BindFramebuffer(0);
    gl.DeleteFramebuffer(framebuffer);
    for (const uint32_t texture : {picture, direct, alone, over}) gl.DeleteTexture(texture);
    Project(graphics.width, graphics.height, false);
    return gl.GetError() == GL_NO_ERROR && same;
}

bool PictureLayer::Draw(gxtkGraphics& graphics, const gxtkVertex* vertices, int count,
                        const std::shared_ptr<gxtkSurface>& surface,
                        const std::array<float, 3>& clear) {
    // Cheap refusals first: without a window or programs (a re-run of a game
    // draws nothing) the batch is not even planned.
    if (!surface || !(surface->uScale > 0) || !(surface->vScale > 0) || glfwGraphicsSeq == 0 ||
        !bbGl().HasFragmentProgramsAndFramebuffers())
        return false;
    const auto texWidth = static_cast<int>(std::lround(1.0f / surface->uScale));
    const auto texHeight = static_cast<int>(std::lround(1.0f / surface->vScale));
    const bool clearSteady = ClearSteady(clear, graphics.frameCount);
    LayerPlan plan;
    Key key;
    key.surface = surface;
    key.picture = surface.get();
    key.version = surface->contentVersion;
    key.color = vertices[0].color;
    if (!PlanPictureLayer(vertices, count, texWidth, texHeight, graphics.width, graphics.height,
                          &plan)) {
        if (key.picture == built_.picture) refusedFrame_ = graphics.frameCount;
        return false;
    }
    if (!Ready(graphics)) return false;
    if (!clearFree_) key.clear = clear;
    key.width = plan.width;
    key.height = plan.height;
    const uint32_t frame = graphics.frameCount;
    if (!texture_ || !built_.Same(key)) {
        // Made only for what frames ask for kLayerSteadyFrames times in a row
        // (a picture that fades, or a clear a layer holds, is drawn as it is
        // while it changes), and tried once for each.
        const bool again = seenValid_ && seen_.Same(key) && seenFrame_ + 1 == frame;
        seenSteady_ = again ? seenSteady_ + 1 : 1;
        seen_ = key;
        seenFrame_ = frame;
        seenValid_ = true;
        if (seenSteady_ < kLayerSteadyFrames || failed_.Same(key)) return false;
        if (!Build(graphics, key, surface)) {
            failed_ = key;
            return false;
        }
    }
    // Refused a layer a moment ago and taken again (pixel centres come near
    // texel edges at some phases of its drift): the picture keeps its
    // texture from now on, so that such frames cost no decoding.
    if (refusedFrame_ != kNever && frame - refusedFrame_ < kTextureIdleFrames)
        keptPicture_ = key.picture;
    DrawLayer(graphics, vertices, count, plan, texWidth, texHeight, clear, clearSteady);
    lastDrawn_ = frame;
    return true;
}

bool PictureLayer::ClearSteady(const std::array<float, 3>& clear, uint32_t frame) {
    const bool again = clearSteady_ > 0 && clear == clearSeen_ && clearFrame_ + 1 == frame;
    clearSteady_ = again ? std::min(clearSteady_ + 1, kLayerSteadyFrames) : 1;
    clearSeen_ = clear;
    clearFrame_ = frame;
    return clearSteady_ >= kLayerSteadyFrames;
}

void PictureLayer::DrawnAsItself(const gxtkSurface* picture, uint32_t frame) {
    if (!texture_ || picture != built_.picture || picture == keptPicture_) return;
    if (frame == lastDrawn_) {
        // Drawn both ways in one frame: both stay, rather than each frame
        // making one again.
        keptPicture_ = picture;
        return;
    }
    // Its layer goes before the picture is made again, so that the two are
    // never held at once.
    DeleteTexture();
    gxtkReturnFreeHeapPages();
}

// Blends each band of a picture's rows, at the layer's colour, over the
// cleared layer bound as the framebuffer, as the frame blends: through a
// texture of one band, each texel onto the layer pixel of the same place.
struct PictureLayer::BandBlend final : ImageBandSink {
    BandBlend(gxtkGraphics& g, const gxtkSurface& picture, int w, uint32_t c)
        : graphics(g), surface(picture), width(w), color(c) {}
    bool Begin(int, int, int) override { return true; }
    bool Band(unsigned char* rows, int firstRow, int count) override {
        GlLayer& gl = bbGl();
        gl.BindTexture(GL_TEXTURE_2D, texture);
        gl.PixelStorei(GL_UNPACK_ROW_LENGTH, surface.width);
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, count, surface.glFormat, GL_UNSIGNED_BYTE,
                         rows);
        gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        const float fw = static_cast<float>(width);
        const float top = static_cast<float>(firstRow), bottom = top + static_cast<float>(count);
        const float v1 = static_cast<float>(count) / static_cast<float>(kImageBandRows);
        const gxtkVertex quad[4] = {{0, top, 0, 0, color},
                                    {fw, top, 1, 0, color},
                                    {fw, bottom, 1, v1, color},
                                    {0, bottom, 0, v1, color}};
        gxtkPointArraysAt(quad);
        gl.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, graphics.quadIndexTable);
        return true;
    }
    gxtkGraphics& graphics;
    const gxtkSurface& surface;
    int width;
    uint32_t color;
    uint32_t texture = 0;
};

bool PictureLayer::Build(gxtkGraphics& graphics, const Key& key,
                         const std::shared_ptr<gxtkSurface>& surface) {
    GlLayer& gl = bbGl();
    DeleteTexture();
    // The layer stands in for the picture: its texture goes first, so the
    // two are never held at once (the layer is made from the file or the
    // pixel copy, not the texture).
    if (surface.get() != keptPicture_ && surface->ReleaseTexture(false)) gxtkReturnFreeHeapPages();
    for (int i = 0; i < kMaxStaleErrors && gl.GetError() != GL_NO_ERROR; ++i) {
    }
    const int w = key.width, h = key.height;
    texture_ = MakeTexture(w, h, GL_BGRA);  // BGRA: the layout llvmpipe's linear path reads
    BandBlend blend(graphics, *surface, w, key.color);
    blend.texture = MakeTexture(w, kImageBandRows, surface->glFormat);
    const GLuint framebuffer = gl.GenFramebuffer();
    gl.BindFramebuffer(framebuffer);
    bool made = gl.FramebufferTexture(texture_) == GL_FRAMEBUFFER_COMPLETE;
    if (made) {
        // Row 0 of the layer is the picture's row 0. A layer of the picture
        // alone is over nothing: each texel is the colour the picture gives.
        Project(w, h, true);
        if (clearFree_)
            gl.ClearColor(0, 0, 0, 0);
        else
            gl.ClearColor(key.clear[0], key.clear[1], key.clear[2], 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.Enable(GL_TEXTURE_2D);
        made = surface->ReadBands(blend, h);
        gl.Disable(GL_TEXTURE_2D);
    }
    gl.BindFramebuffer(0);
    gl.DeleteFramebuffer(framebuffer);
    gl.DeleteTexture(blend.texture);
    Project(graphics.width, graphics.height, false);
    if (!made || gl.GetError() != GL_NO_ERROR) {
        DeleteTexture();
        return false;
    }
    built_ = key;
    return true;
}

bool PictureLayer::SpanOf(const gxtkVertex* quad, int texWidth, int texHeight, int windowWidth,
                          int windowHeight, ScreenSpan* span) {
    const float x0 = quad[0].x, x1 = quad[1].x, y0 = quad[0].y, y1 = quad[2].y;
    // Edges clear of pixel centres: the quad's pixels are those whose centres
    // it holds, however the rasterizer snaps and breaks ties.
    if (!EdgeClearOfCentres(x0) || !EdgeClearOfCentres(x1) || !EdgeClearOfCentres(y0) ||
        !EdgeClearOfCentres(y1))
        return false;
    span->left = static_cast<int>(std::ceil(x0 - 0.5));
    span->width = static_cast<int>(std::ceil(x1 - 0.5)) - span->left;
    span->top = std::max(0, static_cast<int>(std::ceil(y0 - 0.5)));
    span->height = std::min(windowHeight, static_cast<int>(std::ceil(y1 - 0.5))) - span->top;
    if (span->width <= 0 || span->height <= 0 || span->left >= windowWidth ||
        span->left + span->width <= 0)
        return false;
    if (static_cast<int64_t>(span->width) * span->height * 4 > kScreenLayerBytes / 2) return false;
    // Every column, seen now or later as the quad moves, and the rows in the window.
    return TexelsOf(x0, x1, quad[0].u, quad[1].u, texWidth, span->left, span->width,
                    span->columns) &&
           TexelsOf(y0, y1, quad[0].v, quad[2].v, texHeight, span->top, span->height, span->rows);
}

PictureLayer::Screen* PictureLayer::ScreenFor(gxtkGraphics& graphics, const gxtkVertex* quad,
                                              const LayerPlan& plan, ScreenSpan& span,
                                              const std::array<float, 3>& clear, bool mayMake) {
    const uint32_t frame = graphics.frameCount;
    for (Screen& screen : screens_)
        if (screen.clear == clear && screen.columns == span.columns && screen.rows == span.rows) {
            screen.lastUsed = frame;
            return &screen;
        }
    if (!mayMake) return nullptr;
    // The clear has settled: the screen layers over earlier ones are done with.
    DropScreensWhere([&](const Screen& screen) { return screen.clear != clear; });
    const size_t bytes = static_cast<size_t>(span.width) * span.height * 4;
    if (screenBytes_ + bytes > kScreenLayerBytes) return nullptr;
    GlLayer& gl = bbGl();
    Screen screen;
    screen.texture = MakeTexture(span.width, span.height, GL_BGRA);
    const GLuint framebuffer = gl.GenFramebuffer();
    gl.BindFramebuffer(framebuffer);
    const bool complete = gl.FramebufferTexture(screen.texture) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        // The quad as the window has it, moved by whole pixels: row i of the
        // screen layer is window row span.top + i, column j window column
        // span.left + j, each reading the layer texel it reads there, over
        // the clear as the window has it.
        Project(span.width, span.height, true);
        gl.ClearColor(clear[0], clear[1], clear[2], 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        if (clearFree_)
            gl.Enable(GL_BLEND);
        else
            gl.Disable(GL_BLEND);
        gxtkVertex moved[4];
        for (int i = 0; i < 4; ++i) {
            moved[i] = quad[i];
            moved[i].x -= static_cast<float>(span.left);
            moved[i].y -= static_cast<float>(span.top);
            moved[i].u *= plan.uScale;
            moved[i].v *= plan.vScale;
        }
        gxtkPointArraysAt(moved);
        gl.BindTexture(GL_TEXTURE_2D, texture_);
        gl.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, graphics.quadIndexTable);
    }
    gl.BindFramebuffer(0);
    gl.DeleteFramebuffer(framebuffer);
    Project(graphics.width, graphics.height, false);
    if (!complete || gl.GetError() != GL_NO_ERROR) {
        gl.DeleteTexture(screen.texture);
        return nullptr;
    }
    screen.clear = clear;
    screen.width = span.width;
    screen.height = span.height;
    screen.columns = std::move(span.columns);
    screen.rows = std::move(span.rows);
    screen.lastUsed = frame;
    screenBytes_ += bytes;
    screens_.push_back(std::move(screen));
    return &screens_.back();
}

void PictureLayer::DrawLayer(gxtkGraphics& graphics, const gxtkVertex* vertices, int count,
                             const LayerPlan& plan, int texWidth, int texHeight,
                             const std::array<float, 3>& clear, bool clearSteady) {
    GlLayer& gl = bbGl();
    gl.UseFragmentProgram(program_);
    gl.Enable(GL_TEXTURE_2D);
    for (int q = 0; q < count; q += 4) {
        const gxtkVertex* quad = vertices + q;
        ScreenSpan span;
        const Screen* screen =
            SpanOf(quad, texWidth, texHeight, graphics.width, graphics.height, &span)
                ? ScreenFor(graphics, quad, plan, span, clear, clearSteady)
                : nullptr;
        // A screen layer, or a layer that holds the clear, is opaque and
        // copied; a layer of the picture alone is blended over the clear.
        if (screen || !clearFree_)
            gl.Disable(GL_BLEND);
        else
            gl.Enable(GL_BLEND);
        if (screen) {
            // A pixel a texel: llvmpipe copies its tiles as they are.
            const float l = static_cast<float>(span.left), t = static_cast<float>(span.top);
            const float r = l + static_cast<float>(screen->width);
            const float b = t + static_cast<float>(screen->height);
            const gxtkVertex whole[4] = {
                {l, t, 0, 0, 0}, {r, t, 1, 0, 0}, {r, b, 1, 1, 0}, {l, b, 0, 1, 0}};
            gxtkPointArraysAt(whole);
            gl.BindTexture(GL_TEXTURE_2D, screen->texture);
            ++copiedQuads;
        } else {
            scaled_.assign(quad, quad + 4);
            for (gxtkVertex& v : scaled_) v.u *= plan.uScale, v.v *= plan.vScale;
            gxtkPointArraysAt(scaled_.data());
            gl.BindTexture(GL_TEXTURE_2D, texture_);
        }
        gl.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, graphics.quadIndexTable);
    }
    gl.Disable(GL_TEXTURE_2D);
    gl.Enable(GL_BLEND);
    gl.UseFragmentProgram(0);
    // Alone in its scene, llvmpipe draws the layer's tiles through its linear
    // path; with the frame's other draws in them it would shade them as usual.
    gl.Flush();
}

void PictureLayer::ReleaseIdle(uint32_t frame) {
    if (!texture_ || generation_ != glfwGraphicsSeq) return;
    // Unsigned: the count may wrap, the difference stays right. A layer goes
    // with the first frame that does not draw it (its picture was let go when
    // it was made, and may be made again next); one whose picture is kept
    // waits as textures do.
    const uint32_t idle = frame - lastDrawn_;
    if (idle == 0 || (built_.picture == keptPicture_ && idle < kTextureIdleFrames)) {
        DropScreensWhere(
            [&](const Screen& screen) { return frame - screen.lastUsed >= kTextureIdleFrames; });
        return;
    }
    DeleteTexture();
    gxtkReturnFreeHeapPages();
}

template <typename Pred>
void PictureLayer::DropScreensWhere(Pred drop) {
    std::erase_if(screens_, [&](const Screen& screen) {
        if (!drop(screen)) return false;
        bbGl().DeleteTexture(screen.texture);
        screenBytes_ -= static_cast<int64_t>(screen.width) * screen.height * 4;
        return true;
    });
}

void PictureLayer::DeleteTexture() {
    if (generation_ == glfwGraphicsSeq) {
        if (texture_) bbGl().DeleteTexture(texture_);
        for (const Screen& screen : screens_) bbGl().DeleteTexture(screen.texture);
    }
    screens_.clear();
    screenBytes_ = 0;
    texture_ = 0;
    built_ = Key{};
}
