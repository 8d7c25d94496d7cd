// The application object and its delegate in a real window: one application
// per run, the devices made and registered before the game's p_OnCreate, the
// input bracket around every update, the renderer's frame around every render,
// audio paused with the game, and the close and back keys ending the process.
#include <AL/al.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "audio/crafted.h"
#include "framework/app.h"
#include "host/errors.h"
#include "host/platform.h"
#include "render/context.h"

namespace {

// What the game side saw, recorded at each of its hooks.
class ProbeApp : public c_App {
  public:
    void p_OnCreate() override {
        ++creates;
        graphicsAtCreate = bb_graphics_device;
        audioAtCreate = bb_audio_device;
        inputAtCreate = bb_input_device;
        widthAtCreate = bb_app_DeviceWidth();
        desktopAtCreate = bb_app_DesktopMode();
    }
    void p_OnUpdate() override {
        ++updates;
        if (onUpdate) onUpdate();
    }
    void p_OnRender() override {
        ++renders;
        bb_graphics_SetColor(255, 0, 0);
        bb_graphics_DrawRect(0, 0, 640, 480);
    }
    void p_OnResume() override { ++resumes; }

    int creates = 0, updates = 0, renders = 0, resumes = 0;
    gxtkGraphics* graphicsAtCreate = nullptr;
    gxtkAudio* audioAtCreate = nullptr;
    c_InputDevice* inputAtCreate = nullptr;
    int widthAtCreate = -1;
    std::shared_ptr<c_DisplayMode> desktopAtCreate;
    std::function<void()> onUpdate;
};

// One pressed pad on joystick id 0: button 0 down.
HostPlatform OnePadPressed() {
    HostPlatform p = bbGlfwHostPlatform();
    p.joystickPresent = [](int id) { return id == 0; };
    p.joystickAxes = [](int, int* n) -> const float* {
        static const float axes[5] = {};
        *n = 5;
        return axes;
    };
    p.joystickButtons = [](int, int* n) -> const unsigned char* {
        static const unsigned char buttons[14] = {1};
        *n = 14;
        return buttons;
    };
    return p;
}

class AppDelegateTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        crafted::SelectOpenAl("[general]\ndrivers=null\n");
        ASSERT_TRUE(glfwInit()) << "needs a display (make test starts Xvfb)";
    }
    void SetUp() override {
        host_ = new BBGlfwGame();  // a fresh host: its started flag is set once
        bbInitApp();               // as bbInit does at start-up
        bbInitRender();
        bbInitAudio();
        host_->SetDeviceWindow(640, 480, 6);
    }
    void TearDown() override {
        bbResetHostPlatform();
        if (c_GameDelegate* delegate = bb_app__delegate) {
            delete delegate->graphics;
            delete delegate->audio;
            delete delegate->input;
            delete delegate;
        }
        bb_graphics_SetGraphicsDevice(nullptr);
        bb_audio_SetAudioDevice(nullptr);
        bb_input_SetInputDevice(nullptr);
        glfwDestroyWindow(host_->Window());
        delete host_;
        bbInitApp();
    }

    // Starts the game as the main loop does, with the app registered first.
    void Start() {
        app_.m_new();
        host_->StartGame();
    }

    BBGlfwGame* host_ = nullptr;
    ProbeApp app_;
};

TEST_F(AppDelegateTest, OneApplicationPerRunASecondIsARuntimeError) {
    app_.m_new();
    EXPECT_EQ(bb_app__app, &app_);
    ASSERT_NE(bb_app__delegate, nullptr);
    EXPECT_EQ(host_->Delegate(), bb_app__delegate);
    // Nothing is made before the host starts the game.
    EXPECT_EQ(bb_app__delegate->graphics, nullptr);
    EXPECT_EQ(bb_app__delegate->audio, nullptr);
    EXPECT_EQ(bb_app__delegate->input, nullptr);
    EXPECT_EQ(app_.creates, 0);

    EXPECT_EXIT(
        {
            if (!std::freopen("/dev/null", "r", stdin)) std::exit(8);  // no debugger answers
            dup2(2, 1);  // the report, where the test reads it
            ProbeApp second;
            second.m_new();
            std::exit(7);
        },
        testing::ExitedWithCode(255), "Tarvik Runtime Error : App has already been created");
    EXPECT_EQ(bb_app__app, &app_);
}

TEST_F(AppDelegateTest, DevicesAreMadeAndRegisteredBeforeOnCreate) {
    Start();
    ASSERT_EQ(app_.creates, 1);
    c_GameDelegate* delegate = bb_app__delegate;
    ASSERT_NE(delegate->graphics, nullptr);
    ASSERT_NE(delegate->audio, nullptr);
    ASSERT_NE(delegate->input, nullptr);
    EXPECT_EQ(app_.graphicsAtCreate, delegate->graphics);
    EXPECT_EQ(app_.audioAtCreate, delegate->audio);
    EXPECT_EQ(app_.inputAtCreate, delegate->input);
    EXPECT_EQ(app_.widthAtCreate, 640);  // the window size, validated before
    BBDisplayMode desktop;
    ASSERT_TRUE(host_->GetDesktopMode(desktop));
    ASSERT_NE(app_.desktopAtCreate, nullptr);
    EXPECT_EQ(app_.desktopAtCreate->p_Width(), desktop.width);
    EXPECT_EQ(app_.desktopAtCreate->p_Height(), desktop.height);

    host_->StartGame();  // the host starts a game once
    EXPECT_EQ(app_.creates, 1);
}

TEST_F(AppDelegateTest, EachUpdateSeesTheInputSinceTheLastAndClearsItsHits) {
    bbSetHostPlatform(OnePadPressed());
    Start();
    int keyHit = -1, padHit = -1, width = -1;
    app_.onUpdate = [&] {
        keyHit = bb_input_device->p_KeyHit(65);
        padHit = bb_input_device->p_KeyHit(256);  // polled as the update began
        width = bb_app_DeviceWidth();
    };
    host_->KeyEvent(c_BBGameEvent::KeyDown, 65);
    BBGlfwGame::OnWindowSize(host_->Window(), 800, 500);
    host_->UpdateGame();
    ASSERT_EQ(app_.updates, 1);
    EXPECT_EQ(keyHit, 1);
    EXPECT_EQ(padHit, 1);
    EXPECT_EQ(width, 800);  // the new size is validated before the update
    // The hits were cleared when the update ended; the keys stay down.
    EXPECT_EQ(bb_input_device->p_KeyHit(65), 0);
    EXPECT_EQ(bb_input_device->p_KeyHit(256), 0);
    EXPECT_TRUE(bb_input_device->p_KeyDown(65));

    host_->UpdateGame();
    EXPECT_EQ(keyHit, 0);
    EXPECT_EQ(padHit, 0);  // still held: no new hit
}

TEST_F(AppDelegateTest, RenderDrawsIntoAFrameThatIsFlushedWhenItEnds) {
    Start();
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    host_->RenderGame();
    ASSERT_EQ(app_.renders, 1);
    unsigned char pixel[4] = {};
    glReadPixels(320, 240, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 0);
}

TEST_F(AppDelegateTest, SuspendPausesWhatPlaysAndResumeRestartsIt) {
    Start();
    crafted::TempDir dir;
    const std::string wav =
        dir.Write("loop.wav", crafted::WavFile().Data(crafted::Pcm16(22050, 1)).Build());
    const std::shared_ptr<c_Sound> sound = bb_audio_LoadSound(bbStringFromUtf8(wav));
    ASSERT_NE(sound, nullptr);
    bb_audio_PlaySound(sound, 3, 1);
    const ALuint source = bb_audio_device->channels[3].source;
    auto state = [&] {
        ALint value = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &value);
        return value;
    };
    ASSERT_EQ(state(), AL_PLAYING);

    host_->SuspendGame();
    EXPECT_EQ(state(), AL_PAUSED);
    EXPECT_EQ(app_.resumes, 0);
    host_->ResumeGame();
    EXPECT_EQ(state(), AL_PLAYING);
    EXPECT_EQ(app_.resumes, 1);
}

TEST_F(AppDelegateTest, CloseAndBackKeysEndTheProcessWithStatusZero) {
    Start();
    for (int key : {kKeyClose, kKeyBack}) {
        EXPECT_EXIT(
            {
                host_->KeyEvent(c_BBGameEvent::KeyDown, key);
                std::exit(7);
            },
            testing::ExitedWithCode(0), "")
            << key;
    }
    // Their key-ups, and other keys, only reach the input device.
    for (int key : {kKeyClose, kKeyBack, 65}) {
        host_->KeyEvent(c_BBGameEvent::KeyUp, key);
        EXPECT_FALSE(bb_input_device->p_KeyDown(key)) << key;
    }
    host_->KeyEvent(c_BBGameEvent::KeyDown, 27);
    EXPECT_TRUE(bb_input_device->p_KeyDown(27));
}

}  // namespace
