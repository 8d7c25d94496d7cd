// frame.cpp: FrameRecord, the recorded frame and its three shortcuts (frame.h).
//
// Owns the frame being recorded, the last frame drawn and the texture that
// holds a saved copy of it. Draws through gxtkGraphics::DrawBatch and the
// GlLayer seam; reads the host's glfwGraphicsSeq (the context a texture
// belongs to).
#include "render/frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/host.h"
#include "render/gl_layer.h"
#include "render/graphics.h"

namespace {

constexpr uint32_t kWhite = 0xffffffffu;  // packed colour of the saved frame's quad
constexpr int kMaxStaleErrors = 32;       // GL errors drained before the copy's texture is defined

int PowerOfTwoAtLeast(int n) {
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

void ApplyBlend(int mode) {
    bbGl().BlendFunc(GL_ONE, mode == 1 ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
}

void ApplyScissor(const FrameCommand& c) {
    GlLayer& gl = bbGl();
    if (c.rect[2] == 0 && c.rect[3] == 0 && c.rect[0] == 0 && c.rect[1] == 0) {
        gl.Disable(GL_SCISSOR_TEST);
        return;
    }
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
}

bool IsScissorOff(const FrameCommand& c) {
    return c.rect[0] == 0 && c.rect[1] == 0 && c.rect[2] == 0 && c.rect[3] == 0;
}

// Texel span [from, to) that coordinates lo..hi of a texture `size` texels
// long can sample with nearest filtering (at least one texel).
void TexelSpan(float lo, float hi, float size, int& from, int& to) {
    const float a = std::floor(lo * size);
    const float b = std::ceil(hi * size);
    // Anything not finite or far outside fails the surface's bounds check.
    from = a >= -1.0f && a <= 1e8f ? static_cast<int>(a) : -1;
    to = b >= -1.0f && b <= 1e8f ? static_cast<int>(b) : -1;
    if (to <= from) to = from + 1;
}

// True when the quad is untextured and of one colour: as a cover, it leaves
// every pixel that colour, which a clear does without shading a pixel.
bool FlatColourQuad(const gxtkVertex* quad, const gxtkSurface* surface) {
    if (surface) return false;
    for (int i = 1; i < 4; ++i)
        if (quad[i].color != quad[0].color) return false;
    return true;
}

// The clear colour of a packed vertex colour (its alpha aside).
std::array<float, 3> ClearColourOf(uint32_t color) {
    return {static_cast<float>(color & 0xff) / 255.0f,
            static_cast<float>((color >> 8) & 0xff) / 255.0f,
            static_cast<float>((color >> 16) & 0xff) / 255.0f};
}

void ClearTo(const std::array<float, 3>& rgb) {
    GlLayer& gl = bbGl();
    gl.ClearColor(rgb[0], rgb[1], rgb[2], 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
}

}  // namespace

bool bbQuadOpaque(const gxtkVertex* quad, const gxtkSurface* surface) {
    for (int i = 0; i < 4; ++i)
        if ((quad[i].color >> 24) != 255) return false;
    if (!surface) return true;
    if (!(surface->uScale > 0) || !(surface->vScale > 0)) return false;
    float u0 = quad[0].u, u1 = quad[0].u, v0 = quad[0].v, v1 = quad[0].v;
    for (int i = 1; i < 4; ++i) {
        u0 = std::min(u0, quad[i].u), u1 = std::max(u1, quad[i].u);
        v0 = std::min(v0, quad[i].v), v1 = std::max(v1, quad[i].v);
    }
    int x0, x1, y0, y1;
    TexelSpan(u0, u1, std::round(1.0f / surface->uScale), x0, x1);
    TexelSpan(v0, v1, std::round(1.0f / surface->vScale), y0, y1);
    return surface->Opaque(x0, y0, x1, y1);
}

FrameRecord::FrameRecord() = default;

FrameRecord::~FrameRecord() {
    if (savedGeneration_ == glfwGraphicsSeq && savedGeneration_ != -1)
        bbGl().DeleteTexture(savedTexture_);
}

bool FrameRecord::Frame::operator==(const Frame& other) const {
    return width == other.width && height == other.height && commands == other.commands &&
           vertices.size() == other.vertices.size() &&
           std::memcmp(vertices.data(), other.vertices.data(),
                       vertices.size() * sizeof(gxtkVertex)) == 0;
}

void FrameRecord::Begin(int width, int height) {
    now_.width = width;
    now_.height = height;
    now_.commands.clear();
    now_.vertices.clear();
    now_.surfaces.clear();
    broken_ = false;
}

void FrameRecord::AddBatch(int kind, const std::shared_ptr<gxtkSurface>& surface,
                           const gxtkVertex* vertices, int count) {
    FrameCommand c;
    c.type = FrameCommand::Type::Batch;
    c.kind = kind;
    c.first = static_cast<int32_t>(now_.vertices.size());
    c.count = count;
    c.surface = surface.get();
    c.version = surface ? surface->contentVersion : 0;
    now_.vertices.insert(now_.vertices.end(), vertices, vertices + count);
    // Untextured primitives leave u and v as they were: clear them, so that
    // the same frame compares as the same.
    if (!surface)
        for (auto v = now_.vertices.end() - count; v != now_.vertices.end(); ++v) v->u = v->v = 0;
    if (surface && (now_.surfaces.empty() || now_.surfaces.back() != surface))
        now_.surfaces.push_back(surface);
    now_.commands.push_back(c);
}

void FrameRecord::AddClear(float r, float g, float b) {
    FrameCommand c;
    c.type = FrameCommand::Type::Clear;
    c.rgb[0] = r, c.rgb[1] = g, c.rgb[2] = b;
    now_.commands.push_back(c);
}

void FrameRecord::AddBlend(int mode) {
    FrameCommand c;
    c.type = FrameCommand::Type::Blend;
    c.mode = mode == 1 ? 1 : 0;
    now_.commands.push_back(c);
}

void FrameRecord::AddScissor(bool enabled, int x, int y, int w, int h) {
    FrameCommand c;
    c.type = FrameCommand::Type::Scissor;
    if (enabled) c.rect[0] = x, c.rect[1] = y, c.rect[2] = w, c.rect[3] = h;
    // A rectangle of no size is a scissor that lets nothing through, not "off".
    if (enabled && IsScissorOff(c)) c.rect[2] = -1;
    now_.commands.push_back(c);
}

bool FrameRecord::QuadCovers(const gxtkVertex* q) const {
    // Axis-aligned, in the corner order of gxtkGraphics::PlaceQuad.
    if (q[0].y != q[1].y || q[2].y != q[3].y || q[0].x != q[3].x || q[1].x != q[2].x) return false;
    const float left = std::min(q[0].x, q[1].x), right = std::max(q[0].x, q[1].x);
    const float top = std::min(q[0].y, q[2].y), bottom = std::max(q[0].y, q[2].y);
    return left <= 0 && top <= 0 && right >= static_cast<float>(now_.width) &&
           bottom >= static_cast<float>(now_.height);
}

size_t FrameRecord::Start(int* firstVertex, bool* covered) const {
    size_t start = 0;
    *firstVertex = 0;
    *covered = false;
    int blend = 0;
    bool scissorOff = false;  // unknown before the frame sets it
    for (size_t i = 0; i < now_.commands.size(); ++i) {
        const FrameCommand& c = now_.commands[i];
        switch (c.type) {
            case FrameCommand::Type::Blend:
                blend = c.mode;
                break;
            case FrameCommand::Type::Scissor:
                scissorOff = IsScissorOff(c);
                break;
            case FrameCommand::Type::Clear:
                if (scissorOff) start = i, *firstVertex = 0, *covered = true;
                break;
            case FrameCommand::Type::Batch:
                if (c.kind != 4 || blend != 0 || !scissorOff) break;
                for (int q = c.count / 4 - 1; q >= 0; --q) {
                    const gxtkVertex* quad = &now_.vertices[c.first + 4 * q];
                    if (QuadCovers(quad) && bbQuadOpaque(quad, c.surface)) {
                        start = i, *firstVertex = 4 * q, *covered = true;
                        break;
                    }
                }
                break;
        }
    }
    return start;
}

std::shared_ptr<gxtkSurface> FrameRecord::Shared(const gxtkSurface* surface) const {
    for (const std::shared_ptr<gxtkSurface>& held : now_.surfaces)
        if (held.get() == surface) return held;
    return nullptr;
}

void FrameRecord::DrawCommands(gxtkGraphics& graphics, size_t start, int skipVertices,
                               bool covered) {
    int blend = 0;
    bool scissorOff = false;  // unknown before the frame sets it
    // Nothing drawn yet but a clear of the whole window, to clearColour.
    bool onlyCleared = false;
    std::array<float, 3> clearColour = {};
    gxtkSurface* layered = nullptr;  // drawn from its picture layer
    bool layeredAlsoDrawn = false;   // and as itself
    for (size_t i = 0; i < now_.commands.size(); ++i) {
        const FrameCommand& c = now_.commands[i];
        if (c.type == FrameCommand::Type::Blend) {
            blend = c.mode;
            ApplyBlend(c.mode);
            continue;
        }
        if (c.type == FrameCommand::Type::Scissor) {
            scissorOff = IsScissorOff(c);
            ApplyScissor(c);
            continue;
        }
        if (i < start) {
            ++hiddenCommands;
            continue;
        }
        if (c.type == FrameCommand::Type::Clear) {
            clearColour = {c.rgb[0], c.rgb[1], c.rgb[2]};
            ClearTo(clearColour);
            onlyCleared = scissorOff;
            continue;
        }
        int skip = i == start ? skipVertices : 0;
        if (i == start && covered && FlatColourQuad(&now_.vertices[c.first + skip], c.surface)) {
            ++clearedCovers;
            clearColour = ClearColourOf(now_.vertices[c.first + skip].color);
            ClearTo(clearColour);
            onlyCleared = true;
            skip += 4;
            if (skip == c.count) continue;
        }
        const gxtkVertex* vertices = &now_.vertices[c.first + skip];
        const int count = c.count - skip;
        if (onlyCleared && blend == 0 && scissorOff && c.kind == 4 && c.surface &&
            layer_.Draw(graphics, vertices, count, Shared(c.surface), clearColour)) {
            ++layerBatches;
            layered = c.surface;
            onlyCleared = false;
            continue;
        }
        onlyCleared = false;
        layeredAlsoDrawn = layeredAlsoDrawn || (layered && c.surface == layered);
        DrawBatch(graphics, c, vertices, count, blend);
    }
    gxtkPointArraysAt(graphics.vertexData);
    // Its layer stands in for the picture: unless drawn as itself too, its
    // texture is let go at this frame's end (and made again if drawn again).
    if (layered && !layeredAlsoDrawn && layered != layer_.KeptPicture())
        graphics.LetTextureGoAtFrameEnd(*layered);
}

void FrameRecord::DrawBatch(gxtkGraphics& graphics, const FrameCommand& c,
                            const gxtkVertex* vertices, int count, int blend) {
    GlLayer& gl = bbGl();
    if (c.surface) layer_.DrawnAsItself(c.surface, graphics.frameCount);
    bool opaque = c.kind == 4 && blend == 0;
    for (int q = 0; opaque && q + 4 <= count; q += 4)
        opaque = bbQuadOpaque(vertices + q, c.surface);
    gxtkPointArraysAt(vertices);
    if (opaque) {
        ++unblendedBatches;
        gl.Disable(GL_BLEND);
    }
    graphics.DrawBatch(c.kind, c.surface, count);
    if (opaque) gl.Enable(GL_BLEND);
}

bool FrameRecord::SavedFits() const {
    return savedGeneration_ == glfwGraphicsSeq && savedGeneration_ != -1 &&
           savedWidth_ == now_.width && savedHeight_ == now_.height;
}

void FrameRecord::Save() {
    if (now_.width <= 0 || now_.height <= 0) return;
    GlLayer& gl = bbGl();
    if (!SavedFits()) {
        if (savedGeneration_ == glfwGraphicsSeq && savedGeneration_ != -1)
            gl.DeleteTexture(savedTexture_);
        savedGeneration_ = glfwGraphicsSeq;
        savedWidth_ = now_.width;
        savedHeight_ = now_.height;
        savedTexture_ = gl.GenTexture();
        gl.BindTexture(GL_TEXTURE_2D, savedTexture_);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        for (int i = 0; i < kMaxStaleErrors && gl.GetError() != GL_NO_ERROR; ++i) {
        }
        int w = savedWidth_, h = savedHeight_;
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        if (gl.GetError() != GL_NO_ERROR) {
            w = PowerOfTwoAtLeast(w), h = PowerOfTwoAtLeast(h);
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        }
        savedU_ = static_cast<float>(savedWidth_) / static_cast<float>(w);
        savedV_ = static_cast<float>(savedHeight_) / static_cast<float>(h);
    }
    gl.BindTexture(GL_TEXTURE_2D, savedTexture_);
    gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, savedWidth_, savedHeight_);
    savedValid_ = gl.GetError() == GL_NO_ERROR;
}

void FrameRecord::DrawSaved(gxtkGraphics& graphics) {
    GlLayer& gl = bbGl();
    // The copy's row 0 is the window's bottom row; the projection puts y = 0 at the top.
    const float w = static_cast<float>(savedWidth_), h = static_cast<float>(savedHeight_);
    const gxtkVertex quad[4] = {{0, 0, 0, savedV_, kWhite},
                                {w, 0, savedU_, savedV_, kWhite},
                                {w, h, savedU_, 0, kWhite},
                                {0, h, 0, 0, kWhite}};
    gl.Disable(GL_SCISSOR_TEST);
    gl.Disable(GL_BLEND);
    gl.Enable(GL_TEXTURE_2D);
    gl.BindTexture(GL_TEXTURE_2D, savedTexture_);
    gxtkPointArraysAt(quad);
    gl.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, graphics.quadIndexTable);
    gl.Disable(GL_TEXTURE_2D);
    gl.Enable(GL_BLEND);
    gxtkPointArraysAt(graphics.vertexData);
    // Leave blending and scissor as drawing the frame would have.
    for (const FrameCommand& c : now_.commands) {
        if (c.type == FrameCommand::Type::Blend) ApplyBlend(c.mode);
        if (c.type == FrameCommand::Type::Scissor) ApplyScissor(c);
    }
}

void FrameRecord::Draw(gxtkGraphics& graphics, bool mayReuse) {
    int skipVertices = 0;
    bool covered = false;
    const size_t start = Start(&skipVertices, &covered);
    const bool reusable = mayReuse && !broken_ && covered;
    const bool repeats = reusable && lastReusable_ && now_ == last_;
    if (repeats && savedValid_ && SavedFits()) {
        ++reusedFrames;
        DrawSaved(graphics);
    } else {
        DrawCommands(graphics, start, skipVertices, covered);
        savedValid_ = false;
        if (repeats) Save();
    }
    layer_.ReleaseIdle(graphics.frameCount);
    std::swap(now_, last_);
    lastReusable_ = reusable;
    if (!mayReuse) broken_ = true;
    now_.width = last_.width;
    now_.height = last_.height;
    now_.commands.clear();
    now_.vertices.clear();
    now_.surfaces.clear();
}
