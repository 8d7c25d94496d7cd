// null_gl.h: an OpenGL layer that draws nothing, for running the renderer
// without a window (re-simulating recorded games, benchmarks that measure
// only our own work). Textures get names; everything else is ignored.
#pragma once

#include "render/gl_layer.h"

// Stands in for OpenGL when there is no window: every call does nothing except four. WindowSize
// reports the size given at construction, GenTexture hands out fresh names, GetError reports no
// error, and HasFragmentProgramsAndFramebuffers says no, so the renderer's own work runs without
// drawing.
class NullGlLayer : public GlLayer {
  public:
    NullGlLayer(int width, int height) : width_(width), height_(height) {}
    void WindowSize(int* w, int* h) override { *w = width_, *h = height_; }
    void Viewport(GLint, GLint, GLsizei, GLsizei) override {}
    void MatrixMode(GLenum) override {}
    void LoadIdentity() override {}
    void Ortho(double, double, double, double, double, double) override {}
    void EnableClientState(GLenum) override {}
    void VertexPointer(GLint, GLenum, GLsizei, const void*) override {}
    void TexCoordPointer(GLint, GLenum, GLsizei, const void*) override {}
    void ColorPointer(GLint, GLenum, GLsizei, const void*) override {}
    void Enable(GLenum) override {}
    void Disable(GLenum) override {}
    void BlendFunc(GLenum, GLenum) override {}
    void Scissor(GLint, GLint, GLsizei, GLsizei) override {}
    void ClearColor(float, float, float, float) override {}
    void Clear(GLbitfield) override {}
    void DrawArrays(GLenum, GLint, GLsizei) override {}
    void DrawElements(GLenum, GLsizei, GLenum, const void*) override {}
    // Names count up from 1 and deleted ones are not reused, so a name is never 0, which surfaces
    // and layers take to mean no texture.
    GLuint GenTexture() override { return ++names_; }
    void DeleteTexture(GLuint) override {}
    void BindTexture(GLenum, GLuint) override {}
    void TexParameteri(GLenum, GLenum, GLint) override {}
    void TexImage2D(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                    const void*) override {}
    void TexSubImage2D(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum,
                       const void*) override {}
    void PixelStorei(GLenum, GLint) override {}
    void CopyTexSubImage2D(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei) override {}
    // Always no error: loops that drain stale errors stop at once, and error checks after a build
    // pass.
    GLenum GetError() override { return GL_NO_ERROR; }
    // Leaves `pixels` as it was, so callers read back whatever their buffer already held.
    void ReadPixels(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) override {}
    void Flush() override {}
    void Finish() override {}
    // False makes PictureLayer::Draw and Ready refuse, so no layer, program or framebuffer is ever
    // made.
    bool HasFragmentProgramsAndFramebuffers() override { return false; }

  private:
    int width_, height_;
    GLuint names_ = 0;
};
