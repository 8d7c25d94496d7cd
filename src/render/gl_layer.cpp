// gl_layer.cpp: the default GlLayer, a one-to-one pass-through to OpenGL 1.x
// and to the OpenGL 2.0 / framebuffer-object entry points GLFW finds for the
// current context.
//
// Owns the installed-layer pointer and the looked-up entry points. Depends on
// OpenGL, GLFW (entry points, the current context's window) and the host (the
// size it keeps of its window).
#include "render/gl_layer.h"

#include <GL/glext.h>  // entry-point types of OpenGL 2.0 and framebuffer objects
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <cstring>

#include "host/host.h"

namespace {

// glGetString(GL_VERSION) begins with the major number, so std::atoi on "3.0" gives 3 and passes,
// while "2.1" gives 2 and then needs the GL_ARB_framebuffer_object extension.
constexpr int kMinFramebuffersMajor = 3;  // OpenGL version with framebuffer objects

// Entry points beyond OpenGL 1.1, looked up once for the context they were found in.
struct Entries {
    // The window whose context these pointers were looked up in. It starts null, so a call made
    // with no current context returns this default, incomplete set.
    GLFWwindow* context = nullptr;
    // True only when both extensions are present and every pointer below was found. Because the
    // chain in CurrentEntries stops at the first failure, later pointers stay null when it is
    // false.
    bool complete = false;
    PFNGLGENPROGRAMSARBPROC genPrograms = nullptr;
    PFNGLDELETEPROGRAMSARBPROC deletePrograms = nullptr;
    PFNGLBINDPROGRAMARBPROC bindProgram = nullptr;
    PFNGLPROGRAMSTRINGARBPROC programString = nullptr;
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
};

// A single cache: switching back and forth between two contexts repeats the lookup on every
// switch.
Entries g_entries;

template <typename Pointer>
bool Find(Pointer& into, const char* name) {
    // The chain in CurrentEntries calls this only after it has found a non-null current context,
    // which glfwGetProcAddress requires.
    into = reinterpret_cast<Pointer>(glfwGetProcAddress(name));
    return into != nullptr;
}

bool HasFramebuffers() {
    // A null version string counts as too old, so only the extension can still qualify the
    // context.
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return (version && std::atoi(version) >= kMinFramebuffersMajor) ||
           glfwExtensionSupported("GL_ARB_framebuffer_object");
}

// The entry points of the current context, looked up when it changed.
const Entries& CurrentEntries() {
    GLFWwindow* context = glfwGetCurrentContext();
    if (context == g_entries.context) return g_entries;
    Entries e;
    e.context = context;
    // The order matters: the context is tested first so no GL or GLFW query runs without one, and
    // the capability tests come before any lookups.
    e.complete =
        context && glfwExtensionSupported("GL_ARB_fragment_program") && HasFramebuffers() &&
        Find(e.genPrograms, "glGenProgramsARB") && Find(e.deletePrograms, "glDeleteProgramsARB") &&
        Find(e.bindProgram, "glBindProgramARB") && Find(e.programString, "glProgramStringARB") &&
        Find(e.genFramebuffers, "glGenFramebuffers") &&
        Find(e.deleteFramebuffers, "glDeleteFramebuffers") &&
        Find(e.bindFramebuffer, "glBindFramebuffer") &&
        Find(e.framebufferTexture2D, "glFramebufferTexture2D") &&
        Find(e.checkFramebufferStatus, "glCheckFramebufferStatus");
    // Stored even when incomplete, so a context without support is not probed again until the
    // current context changes.
    g_entries = e;
    return g_entries;
}

GlLayer& RealLayer() {
    // Never destroyed: surfaces released during exit may still call through it.
    static GlLayer* const real = new GlLayer();
    return *real;
}

// Not owned. While it is null, bbGl falls back to the real layer.
GlLayer* g_layer = nullptr;

}  // namespace

GlLayer& bbGl() {
    // Resolved on each call, so an installed layer takes effect at once. A caller that holds the
    // returned reference keeps the previous layer until it calls again.
    return g_layer ? *g_layer : RealLayer();
}

void bbSetGlLayer(GlLayer* layer) {
    // The previously installed layer is neither deleted nor restored, only forgotten.
    g_layer = layer;
}

void GlLayer::WindowSize(int* width, int* height) {
    // The host keeps its window's size from the window's events: asking GLFW
    // is a round trip to the X server, and this is asked every frame.
    GLFWwindow* window = glfwGetCurrentContext();
    // When there is no current window, both outputs keep whatever the caller had in them. GLFW is
    // asked only when the host has no size for this window.
    if (window && !bbHostWindowSize(window, width, height))
        glfwGetWindowSize(window, width, height);
}

void GlLayer::Viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    glViewport(x, y, width, height);
}
void GlLayer::MatrixMode(GLenum mode) {
    glMatrixMode(mode);
}
void GlLayer::LoadIdentity() {
    glLoadIdentity();
}
void GlLayer::Ortho(double left, double right, double bottom, double top, double zNear,
                    double zFar) {
    glOrtho(left, right, bottom, top, zNear, zFar);
}
void GlLayer::EnableClientState(GLenum array) {
    glEnableClientState(array);
}
void GlLayer::VertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    glVertexPointer(size, type, stride, pointer);
}
void GlLayer::TexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    glTexCoordPointer(size, type, stride, pointer);
}
void GlLayer::ColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    glColorPointer(size, type, stride, pointer);
}
void GlLayer::Enable(GLenum cap) {
    glEnable(cap);
}
void GlLayer::Disable(GLenum cap) {
    glDisable(cap);
}
void GlLayer::BlendFunc(GLenum source, GLenum destination) {
    glBlendFunc(source, destination);
}
void GlLayer::Scissor(GLint x, GLint y, GLsizei width, GLsizei height) {
    glScissor(x, y, width, height);
}
void GlLayer::ClearColor(float red, float green, float blue, float alpha) {
    glClearColor(red, green, blue, alpha);
}
void GlLayer::Clear(GLbitfield mask) {
    glClear(mask);
}
void GlLayer::DrawArrays(GLenum mode, GLint first, GLsizei count) {
    glDrawArrays(mode, first, count);
}
void GlLayer::DrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    glDrawElements(mode, count, type, indices);
}
// Generates exactly one name per call, for the texture helpers that handle a single texture at a
// time.
GLuint GlLayer::GenTexture() {
    GLuint name = 0;
    glGenTextures(1, &name);
    return name;
}
void GlLayer::DeleteTexture(GLuint name) {
    // OpenGL silently ignores the name 0, so a surface that never got a texture can pass it.
    glDeleteTextures(1, &name);
}
void GlLayer::BindTexture(GLenum target, GLuint name) {
    glBindTexture(target, name);
}
void GlLayer::TexParameteri(GLenum target, GLenum name, GLint value) {
    glTexParameteri(target, name, value);
}
void GlLayer::TexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                         GLsizei height, GLint border, GLenum format, GLenum type,
                         const void* pixels) {
    glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
}
void GlLayer::TexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width,
                            GLsizei height, GLenum format, GLenum type, const void* pixels) {
    glTexSubImage2D(target, level, x, y, width, height, format, type, pixels);
}
void GlLayer::PixelStorei(GLenum name, GLint value) {
    glPixelStorei(name, value);
}
GLenum GlLayer::GetError() {
    return glGetError();
}
void GlLayer::ReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                         GLenum type, void* pixels) {
    glReadPixels(x, y, width, height, format, type, pixels);
}
void GlLayer::CopyTexSubImage2D(GLenum target, GLint level, GLint xOffset, GLint yOffset, GLint x,
                                GLint y, GLsizei width, GLsizei height) {
    glCopyTexSubImage2D(target, level, xOffset, yOffset, x, y, width, height);
}
void GlLayer::Flush() {
    glFlush();
}
void GlLayer::Finish() {
    glFinish();
}

bool GlLayer::HasFragmentProgramsAndFramebuffers() {
    // Re-probes whenever the current context has changed, so the answer always belongs to the
    // context that is current now.
    return CurrentEntries().complete;
}
// Call this only when HasFragmentProgramsAndFramebuffers is true. The text must be NUL-terminated,
// because its length comes from std::strlen.
GLuint GlLayer::CreateFragmentProgram(const char* text) {
    const Entries& e = CurrentEntries();
    GLuint program = 0;
    e.genPrograms(1, &program);
    // glProgramStringARB loads text into the bound program, so the new name must be bound first.
    e.bindProgram(GL_FRAGMENT_PROGRAM_ARB, program);
    e.programString(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB,
                    static_cast<GLsizei>(std::strlen(text)), text);
    GLint errorAt = 0;
    // The ARB error position is -1 after a successful load; otherwise it is the byte offset where
    // parsing failed, and the program is deleted.
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorAt);
    // Unbound before returning, so creating a program never changes which program later draws use.
    e.bindProgram(GL_FRAGMENT_PROGRAM_ARB, 0);
    if (errorAt != -1) {
        e.deletePrograms(1, &program);
        return 0;
    }
    return program;
}
void GlLayer::UseFragmentProgram(GLuint program) {
    // Binding 0 and disabling GL_FRAGMENT_PROGRAM_ARB hands shading back to the fixed function.
    CurrentEntries().bindProgram(GL_FRAGMENT_PROGRAM_ARB, program);
    if (program)
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
    else
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
}
void GlLayer::DeleteFragmentProgram(GLuint program) {
    CurrentEntries().deletePrograms(1, &program);
}
GLuint GlLayer::GenFramebuffer() {
    GLuint name = 0;
    CurrentEntries().genFramebuffers(1, &name);
    return name;
}
void GlLayer::DeleteFramebuffer(GLuint name) {
    CurrentEntries().deleteFramebuffers(1, &name);
}
void GlLayer::BindFramebuffer(GLuint name) {
    // GL_FRAMEBUFFER binds the name as both the draw and the read framebuffer, so ReadPixels then
    // reads from it as well.
    CurrentEntries().bindFramebuffer(GL_FRAMEBUFFER, name);
}
GLenum GlLayer::FramebufferTexture(GLuint texture) {
    const Entries& e = CurrentEntries();
    // Applies to whichever framebuffer is bound, so BindFramebuffer must come first. Mipmap level
    // 0 goes to colour attachment 0.
    e.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    return e.checkFramebufferStatus(GL_FRAMEBUFFER);
}
