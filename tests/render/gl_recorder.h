// gl_recorder.h: a GlLayer that records what the renderer asks of OpenGL.
//
// Install it with bbSetGlLayer(&recorder). Draws copy the vertices they use out
// of the vertex array at draw time (indexed draws resolve their indices), so a
// test sees exactly what a GPU would have been given. Textures get names
// 1, 2, 3...; a test can queue GL errors, or make the recorder refuse
// textures whose sides are not powers of two, as some drivers do.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "render/gl_layer.h"
#include "render/graphics.h"

// Holds one draw call as it stood when made: vertices copied out then, plus the texture binding
// and the GL_TEXTURE_2D and GL_BLEND state of that moment, so later state changes leave it as it
// was.
struct RecordedDraw {
    GLenum mode = 0;
    std::vector<gxtkVertex> vertices;
    std::vector<uint16_t> indices;  // indexed draws only
    bool textured = false;          // GL_TEXTURE_2D enabled at the draw
    GLuint texture = 0;             // texture bound at the draw
    bool blended = false;           // GL_BLEND enabled at the draw
};

// One TexImage2D call; withData is false when the pixel pointer was null, which is how a texture
// defined empty shows up.
struct RecordedTexImage {
    GLuint texture;
    int width, height;
    GLenum format;
    bool withData;
};

// One TexSubImage2D call, with its bytes copied; the same record also serves for frame copies,
// which carry no bytes.
struct RecordedSubImage {
    GLuint texture;
    int x, y, width, height;
    std::vector<uint8_t> bytes;  // 4 bytes per pixel (RGBA surfaces)
};

class GlRecorder : public GlLayer {
  public:
    // Constructing installs this recorder as the GL layer, and destruction sets the layer to null
    // whatever layer is installed by then.
    GlRecorder() { bbSetGlLayer(this); }
    ~GlRecorder() override { bbSetGlLayer(nullptr); }

    // Reports the size without noting a call, so asking for the window size never shows up in
    // calls or Count.
    void WindowSize(int* w, int* h) override {
        *w = windowWidth;
        *h = windowHeight;
    }
    void Viewport(GLint x, GLint y, GLsizei w, GLsizei h) override {
        Note("Viewport");
        viewport = {x, y, w, h};
    }
    void MatrixMode(GLenum) override { Note("MatrixMode"); }
    void LoadIdentity() override { Note("LoadIdentity"); }
    void Ortho(double l, double r, double b, double t, double n, double f) override {
        Note("Ortho");
        ortho = {l, r, b, t, n, f};
    }
    void EnableClientState(GLenum array) override {
        Note("EnableClientState");
        clientStates.insert(array);
    }
    // Keeps the pointer itself, not the data behind it; Vertex reads through it at each draw,
    // stepping by this stride, so the array must still hold the vertices when the draw comes.
    void VertexPointer(GLint, GLenum, GLsizei s, const void* p) override {
        Note("VertexPointer");
        vertexPointer = p;
        stride = s;
    }
    void TexCoordPointer(GLint, GLenum, GLsizei, const void* p) override {
        Note("TexCoordPointer");
        texCoordPointer = p;
    }
    void ColorPointer(GLint, GLenum, GLsizei, const void* p) override {
        Note("ColorPointer");
        colorPointer = p;
    }
    // A set: enabling twice leaves one entry and a single Disable removes it; Draw reads this set
    // to mark each draw textured or blended.
    void Enable(GLenum cap) override {
        Note("Enable");
        enabled.insert(cap);
    }
    void Disable(GLenum cap) override {
        Note("Disable");
        enabled.erase(cap);
    }
    void BlendFunc(GLenum s, GLenum d) override {
        Note("BlendFunc");
        blend = {s, d};
    }
    void Scissor(GLint x, GLint y, GLsizei w, GLsizei h) override {
        Note("Scissor");
        scissor = {x, y, w, h};
    }
    // clearColor keeps only the latest ClearColor; Clear itself records just its name.
    void ClearColor(float r, float g, float b, float a) override {
        Note("ClearColor");
        clearColor = {r, g, b, a};
    }
    void Clear(GLbitfield) override { Note("Clear"); }
    void DrawArrays(GLenum mode, GLint first, GLsizei count) override {
        Note("DrawArrays");
        RecordedDraw draw = Draw(mode);
        for (GLsizei i = 0; i < count; ++i) draw.vertices.push_back(Vertex(first + i));
        draws.push_back(draw);
    }
    // Indices are read as 16-bit whatever type is passed, and each is resolved to its vertex in
    // index order, so indices 0,1,2,2,3,0 give six vertices for one quad.
    void DrawElements(GLenum mode, GLsizei count, GLenum, const void* indices) override {
        Note("DrawElements");
        RecordedDraw draw = Draw(mode);
        const auto* index = static_cast<const uint16_t*>(indices);
        for (GLsizei i = 0; i < count; ++i) {
            draw.indices.push_back(index[i]);
            draw.vertices.push_back(Vertex(index[i]));
        }
        draws.push_back(draw);
    }
    // Names count up from 1 and never return to a deleted one; lastTexture is not reset by Forget,
    // so names keep growing across Forget calls.
    GLuint GenTexture() override {
        Note("GenTexture");
        return ++lastTexture;
    }
    void DeleteTexture(GLuint name) override {
        Note("DeleteTexture");
        deleted.push_back(name);
    }
    void BindTexture(GLenum, GLuint name) override {
        Note("BindTexture");
        bound = name;
    }
    void TexParameteri(GLenum, GLenum, GLint) override { Note("TexParameteri"); }
    void TexImage2D(GLenum, GLint, GLint, GLsizei w, GLsizei h, GLint, GLenum format, GLenum,
                    const void* pixels) override {
        Note("TexImage2D");
        texImages.push_back({bound, w, h, format, pixels != nullptr});
        // The call is recorded first, then GL_INVALID_VALUE is queued for the next GetError; with
        // rejectNonPowerOfTwo set, 48x64 is refused because 48 is not a power of two.
        if (rejectNonPowerOfTwo && (!PowerOfTwo(w) || !PowerOfTwo(h)))
            errors.push_back(GL_INVALID_VALUE);
    }
    void TexSubImage2D(GLenum, GLint, GLint x, GLint y, GLsizei w, GLsizei h, GLenum, GLenum,
                       const void* pixels) override {
        Note("TexSubImage2D");
        const auto* bytes = static_cast<const uint8_t*>(pixels);
        // Copies w*h*4 bytes, so the source must be tightly packed four-byte pixels.
        subImages.push_back({bound, x, y, w, h, std::vector<uint8_t>(bytes, bytes + w * h * 4)});
    }
    void PixelStorei(GLenum, GLint) override { Note("PixelStorei"); }
    void CopyTexSubImage2D(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei w,
                           GLsizei h) override {
        Note("CopyTexSubImage2D");
        // Records the texture bound at the call and the copied size; the offsets passed in are
        // dropped and stored as 0.
        copies.push_back({bound, 0, 0, w, h, {}});
    }
    // Hands queued errors back one per call, oldest first, then GL_NO_ERROR once the queue is
    // empty; it notes no call.
    GLenum GetError() override {
        if (errors.empty()) return GL_NO_ERROR;
        const GLenum error = errors.front();
        errors.pop_front();
        return error;
    }
    void ReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum, GLenum, void* out) override {
        Note("ReadPixels");
        readRect = {x, y, w, h};
        // Each value names its GL row (counted bottom-up) and column: row * 1000 + column.
        auto* values = static_cast<int32_t*>(out);
        // For a read at x=3, y=2 of 2x1, the values are 2003 and 2004.
        for (GLsizei r = 0; r < h; ++r)
            for (GLsizei c = 0; c < w; ++c) values[r * w + c] = (y + r) * 1000 + (x + c);
    }

    void Flush() override { Note("Flush"); }
    void Finish() override { Note("Finish"); }
    // Fragment programs and framebuffers are for real contexts: the recorder has none.
    bool HasFragmentProgramsAndFramebuffers() override { return false; }

    // Counts exact name matches among the calls noted since the last Forget.
    int Count(const std::string& name) const {
        int n = 0;
        for (const std::string& call : calls) n += call == name;
        return n;
    }
    // Clears only the logs: enabled caps, the bound texture, pointers, clearColor, queued errors
    // and the window size all carry over, so state set before a Forget is still seen after it.
    void Forget() {
        calls.clear();
        draws.clear();
        texImages.clear();
        subImages.clear();
        copies.clear();
        deleted.clear();
    }

    int windowWidth = 640;
    int windowHeight = 480;
    bool rejectNonPowerOfTwo = false;
    std::deque<GLenum> errors;

    std::vector<std::string> calls;
    std::vector<RecordedDraw> draws;
    std::vector<RecordedTexImage> texImages;
    std::vector<RecordedSubImage> subImages;
    std::vector<RecordedSubImage> copies;  // frames copied into textures (no bytes)
    std::vector<GLuint> deleted;
    std::set<GLenum> enabled;
    std::set<GLenum> clientStates;
    std::vector<int> viewport, scissor, readRect;
    std::vector<double> ortho;
    std::vector<float> clearColor;
    std::vector<GLenum> blend;
    const void* vertexPointer = nullptr;
    const void* texCoordPointer = nullptr;
    const void* colorPointer = nullptr;
    GLsizei stride = 0;
    GLuint bound = 0;
    GLuint lastTexture = 0;

  private:
    // n & (n - 1) clears the lowest set bit, leaving zero only for a single bit: 64 passes, 48
    // leaves 32 and fails, and n > 0 keeps 0 and negatives out.
    static bool PowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }
    void Note(const char* name) { calls.emplace_back(name); }
    RecordedDraw Draw(GLenum mode) const {
        RecordedDraw draw;
        draw.mode = mode;
        draw.textured = enabled.count(GL_TEXTURE_2D) != 0;
        draw.texture = bound;
        draw.blended = enabled.count(GL_BLEND) != 0;
        return draw;
    }
    // Copies one whole gxtkVertex from vertexPointer + i * stride, so the pointer must address
    // full vertex records laid out at that stride.
    gxtkVertex Vertex(int i) const {
        gxtkVertex v;
        std::memcpy(&v, static_cast<const uint8_t*>(vertexPointer) + i * stride, sizeof v);
        return v;
    }
};
