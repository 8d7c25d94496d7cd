// native_frame: the frame the desktop game draws for a replay at one update,
// for comparing with the web player's canvas at the same update.
//
//   native_frame DATA_FOLDER REPLAY UPDATE OUT.png
//
// Opens the game's window (a display is needed: tools/headless), plays the
// replay with the shared stepper up to UPDATE, drawing every render as
// `quorvane-replay watch` does, and writes the back buffer before it is
// shown: the renders that precede UPDATE, 640 x 480 RGB.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/tape.h"
#include "render/gl_layer.h"
#include "replay/resim.h"
#include "replay/stage.h"
#include "replay/steps.h"

namespace {

// The desktop host with its real window; the steps drive the game.
class FrameHost : public ToolHost {
  public:
    using ToolHost::ToolHost;
    void RenderGame() override {}
};

int Fail(const std::string& why) {
    std::fprintf(stderr, "native_frame: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return Fail("usage: native_frame DATA_FOLDER REPLAY UPDATE OUT.png");
    const uint32_t update = static_cast<uint32_t>(std::atoi(argv[3]));
    std::vector<uint8_t> bytes;
    ReplayFile replay;
    std::string error = bbReplayReadFile(argv[2], bytes);
    if (error.empty()) error = bbReplayDecode(bytes, replay);
    if (!error.empty()) return Fail(error);
    bbSetGlLayer(nullptr);
    if (!glfwInit()) return Fail("no display");
    auto host = std::make_unique<FrameHost>(argv[1]);
    host->SetDeviceWindow(kStageWindowWidth, kStageWindowHeight, 0);
    error = bbStageStart(std::move(host));
    if (error.empty()) error = bbReplayLoadStart(replay);
    if (!error.empty()) return Fail(error);
    ReplayStepper stepper(replay);
    while (stepper.Updates() < update)
        if (stepper.Step() != ReplayStep::Updated) return Fail("the replay ended or diverged");
    std::vector<uint8_t> pixels(kStageWindowWidth * kStageWindowHeight * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kStageWindowWidth, kStageWindowHeight, GL_RGB, GL_UNSIGNED_BYTE,
                 pixels.data());
    stbi_flip_vertically_on_write(1);
    const bool written = stbi_write_png(argv[4], kStageWindowWidth, kStageWindowHeight, 3,
                                        pixels.data(), kStageWindowWidth * 3) != 0;
    bbTapeStopReplay();
    bbStageEnd();
    glfwTerminate();
    return written ? 0 : Fail("cannot write the picture");
}
