// A real window under X: size, title, placement, close request, window switch.
#include <gtest/gtest.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

#include "host/app.h"
#include "host/errors.h"
#include "host/host.h"
#include "host/platform.h"

namespace {

// Records each key and mouse event the host passes on; a close key event is answered with bbError
// and an empty message, which the close-request test expects to end the process with status 0.
class RecordingDelegate : public BBGameDelegate {
  public:
    void KeyEvent(int event, int data) override {
        events.push_back({event, data});
        if (event == 1 && data == kKeyClose) bbError(u"");
    }
    void MouseEvent(int event, int data, float x, float y) override {
        mouse.push_back({event, data, x, y});
    }
    // The defaulted == lets whole vectors of recorded mouse events be compared against the
    // expected list.
    struct Mouse {
        int event, data;
        float x, y;
        bool operator==(const Mouse&) const = default;
    };
    std::vector<std::pair<int, int>> events;
    std::vector<Mouse> mouse;
};

class WindowTest : public testing::Test {
  protected:
    // The threadsafe style runs each death test in a freshly executed copy of the test binary
    // instead of a plain fork of this process.
    static void SetUpTestSuite() {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_TRUE(glfwInit()) << "needs a display (make test starts Xvfb)";
    }
    void SetUp() override {
        // A function-level static, so the same host and its windows persist from test to test;
        // each SetUp points it at that test's fresh delegate.
        static BBGlfwGame host;  // one host for the whole run, like the real one
        host_ = &host;
        host_->SetDelegate(&delegate_);
        host_->StartGame();
    }
    BBGlfwGame* host_ = nullptr;
    RecordingDelegate delegate_;
};

// XSendEvent with propagate False and no event mask delivers the event to the window's own client,
// which is GLFW in this process; XFlush sends it to the server at once.
void SendToWindow(GLFWwindow* window, XEvent event) {
    Display* display = glfwGetX11Display();
    event.xany.display = display;
    event.xany.window = glfwGetX11Window(window);
    XSendEvent(display, event.xany.window, False, NoEventMask, &event);
    XFlush(display);
}

// Handles events in 10 ms waits until the time has passed, so mapping and placement events reach
// GLFW before the test reads the window's state.
void PumpFor(double seconds) {
    const double end = glfwGetTime() + seconds;
    while (glfwGetTime() < end) glfwWaitEventsTimeout(0.01);
}

TEST_F(WindowTest, OpensCentredWithTitleAndSize) {
    // glfwGraphicsSeq goes up by one when the window is made, and the test checks exactly that.
    const int before = glfwGraphicsSeq;
    host_->SetDeviceWindow(640, 480, 6);
    GLFWwindow* window = host_->Window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(glfwGraphicsSeq, before + 1);
    int w = 0, h = 0;
    glfwGetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(host_->GetDeviceWidth(), 640);
    EXPECT_EQ(host_->GetDeviceHeight(), 480);

    char* name = nullptr;
    ASSERT_TRUE(XFetchName(glfwGetX11Display(), glfwGetX11Window(window), &name));
    EXPECT_EQ(std::string(name), "Quorvane");
    XFree(name);

    BBDisplayMode desktop;
    ASSERT_TRUE(host_->GetDesktopMode(desktop));
    int x = 0, y = 0;
    // The position is read only after pumping, because placement arrives through window events.
    PumpFor(0.2);
    glfwGetWindowPos(window, &x, &y);
    // For example, a 1024 x 768 desktop puts a 640 x 480 window at 192, 144.
    EXPECT_EQ(x, (desktop.width - 640) / 2);
    EXPECT_EQ(y, (desktop.height - 480) / 2);
    EXPECT_TRUE(glfwGetWindowAttrib(window, GLFW_VISIBLE));
}

// Pumps events until `done` holds, for two seconds at most.
template <typename Done>
bool PumpUntil(Done done) {
    // Waits at most two seconds in 10 ms steps; done is checked again at the end so a last-moment
    // success counts.
    const double end = glfwGetTime() + 2.0;
    while (!done() && glfwGetTime() < end) glfwWaitEventsTimeout(0.01);
    return done();
}

// Every frame asks the window's size and every pass its focus: both come from
// what the window's events said, without a request to the X server (each one
// a round trip), and follow a resize and a change of focus.
TEST_F(WindowTest, SizeAndFocusFollowTheWindowsEventsWithoutAskingTheServer) {
    host_->SetDeviceWindow(640, 480, 6);
    GLFWwindow* window = host_->Window();
    Display* display = glfwGetX11Display();
    int w = 0, h = 0;
    const auto known = [&](int width, int height) {
        return bbHostWindowSize(window, &w, &h) && w == width && h == height;
    };
    // The size must already be right straight after creation, before any resize event has arrived.
    EXPECT_TRUE(known(640, 480)) << w << " x " << h;  // from the start, before any event

    // XNextRequest gives the serial of the next request; if it is unchanged after both calls,
    // neither one sent a request to the server.
    const unsigned long before = XNextRequest(display);
    bbHostPlatform().focused(window);
    bbHostWindowSize(window, &w, &h);
    EXPECT_EQ(XNextRequest(display), before) << "asked the X server";

    glfwSetWindowSize(window, 500, 400);
    EXPECT_TRUE(PumpUntil([&] { return known(500, 400); })) << w << " x " << h;

    glfwFocusWindow(window);
    EXPECT_TRUE(PumpUntil([&] { return bbHostPlatform().focused(window); }));
    // The second window must be visible to be able to take focus away from the host's window.
    glfwWindowHint(GLFW_VISIBLE, GLFW_TRUE);
    GLFWwindow* other = glfwCreateWindow(200, 100, "other", nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    glfwFocusWindow(other);
    EXPECT_TRUE(PumpUntil([&] { return !bbHostPlatform().focused(window); }));
    // bbHostWindowSize answers only for the host's own window, and returns false for any other.
    EXPECT_FALSE(bbHostWindowSize(other, &w, &h)) << "not the host's window";
    glfwFocusWindow(window);
    EXPECT_TRUE(PumpUntil([&] { return bbHostPlatform().focused(window); }));

    // A host that takes a window it made itself (the web player's canvas)
    // knows nothing of it: the renderer asks GLFW, as for any other window.
    struct AdoptingHost : BBGlfwGame {
        // Sets the inherited window member directly, so this host holds a window it did not create
        // through SetDeviceWindow.
        void Adopt(GLFWwindow* w) { window = w; }
    } adopting;
    adopting.Adopt(other);
    EXPECT_FALSE(bbHostWindowSize(other, &w, &h));
    // Another host was made in this test, so both static game pointers are set back to the shared
    // host before other tests use it.
    BBGame::_game = BBGlfwGame::_glfwGame = host_;
    glfwDestroyWindow(other);
    // The host's window is made current again once the other window is gone.
    glfwMakeContextCurrent(window);
}

TEST_F(WindowTest, CloseRequestEndsTheProcessWithStatusZero) {
    // The WM_DELETE_WINDOW client message under WM_PROTOCOLS is the standard X close request; if
    // 200 passes go by without it ending the process, exit(7) makes the expected status 0 fail.
    EXPECT_EXIT(
        {
            host_->SetDeviceWindow(640, 480, 6);
            XEvent close{};
            close.xclient.type = ClientMessage;
            close.xclient.message_type = XInternAtom(glfwGetX11Display(), "WM_PROTOCOLS", False);
            close.xclient.format = 32;
            close.xclient.data.l[0] =
                static_cast<long>(XInternAtom(glfwGetX11Display(), "WM_DELETE_WINDOW", False));
            close.xclient.data.l[1] = CurrentTime;
            SendToWindow(host_->Window(), close);
            for (int i = 0; i < 200; ++i) host_->RunPass();
            std::exit(7);  // the close request never arrived
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(WindowTest, WindowSwitchReleasesHeldKeys) {
    host_->SetDeviceWindow(640, 480, 6);
    // A synthetic key press can be lost while the new window is still being
    // mapped, so send it until GLFW reports the key held.
    glfwFocusWindow(host_->Window());
    // Up to 20 tries at 0.1 s each; every press carries a later timestamp than the one before.
    for (int attempt = 0; attempt < 20; ++attempt) {
        XEvent press{};
        press.xkey.type = KeyPress;
        press.xkey.keycode = XKeysymToKeycode(glfwGetX11Display(), XK_a);
        press.xkey.same_screen = True;
        press.xkey.time = 1000 + 100 * attempt;
        SendToWindow(host_->Window(), press);
        PumpFor(0.1);
        if (glfwGetKey(host_->Window(), GLFW_KEY_A) == GLFW_PRESS) break;
    }
    ASSERT_EQ(glfwGetKey(host_->Window(), GLFW_KEY_A), GLFW_PRESS);
    // Cleared, so only the events caused by the window switch are checked.
    delegate_.events.clear();

    // Replacing the window while A is held must first send a release (event 2) for key 65, as the
    // next check requires.
    host_->SetDeviceWindow(800, 600, 6);
    ASSERT_FALSE(delegate_.events.empty());
    EXPECT_EQ(delegate_.events.front(), std::make_pair(2, 65));
    EXPECT_EQ(host_->GetDeviceWidth(), 800);
}

// A system that reports no monitor at all (a headless session, a display
// server without the extension GLFW asks): no desktop size, no modes.
class NoMonitorTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        HostPlatform none = bbGlfwHostPlatform();
        // The monitor hook reports a count of zero and no array, as on a system without monitors.
        none.monitors = [](int* count) -> GLFWmonitor** {
            *count = 0;
            return nullptr;
        };
        bbSetHostPlatform(none);
    }
    void TearDown() override {
        bbResetHostPlatform();
        // The shared host takes the callbacks back.
        BBGame::_game = BBGlfwGame::_glfwGame = host_;
    }
};

TEST_F(NoMonitorTest, ZeroDesktopAndFullScreenFallBackToAPlainWindow) {
    // A host of its own, made after the no-monitor platform was installed.
    BBGlfwGame host;
    host.SetDelegate(&delegate_);
    host.StartGame();
    BBDisplayMode desktop;
    EXPECT_FALSE(host.GetDesktopMode(desktop));  // its size is unknown
    EXPECT_TRUE(host.GetDisplayModes().empty());

    struct Case {
        const char* what;
        int flags;
    };
    // Each flag set, including full screen and a second monitor, must give a visible 400 x 300
    // window with no monitor, placed at a non-negative position.
    const Case cases[] = {{"windowed", 6}, {"full screen", 1}, {"second monitor", 1 | 64}};
    for (const Case& c : cases) {
        host.SetDeviceWindow(400, 300, c.flags);
        GLFWwindow* window = host.Window();
        ASSERT_NE(window, nullptr) << c.what;
        PumpFor(0.2);
        EXPECT_EQ(glfwGetWindowMonitor(window), nullptr) << c.what;
        EXPECT_TRUE(glfwGetWindowAttrib(window, GLFW_VISIBLE)) << c.what;
        int w = 0, h = 0, x = -1, y = -1;
        glfwGetWindowSize(window, &w, &h);
        glfwGetWindowPos(window, &x, &y);
        EXPECT_EQ(w, 400) << c.what;
        EXPECT_EQ(h, 300) << c.what;
        // Not centred on a 0 x 0 desktop, which would put it half off screen.
        EXPECT_GE(x, 0) << c.what;
        EXPECT_GE(y, 0) << c.what;
    }

    // The application takes the window's size as the desktop's, so switching
    // to full screen (at the desktop's size) gives a window of that size
    // instead of asking for one of 0 x 0, which cannot be made.
    bbInitApp();
    // The application code is pointed at this test's host; bbInitApp is called again at the end,
    // after the window is destroyed.
    bb_app__game = &host;
    bb_app_ValidateDeviceWindow(false);
    bb_app_EnumDisplayModes();
    ASSERT_NE(bb_app_DesktopMode(), nullptr);
    EXPECT_EQ(bb_app_DesktopMode()->p_Width(), 400);
    EXPECT_EQ(bb_app_DesktopMode()->p_Height(), 300);
    host.SetDeviceWindow(bb_app_DesktopMode()->p_Width(), bb_app_DesktopMode()->p_Height(), 1);
    ASSERT_NE(host.Window(), nullptr);
    EXPECT_EQ(host.GetDeviceWidth(), 400);
    glfwDestroyWindow(host.Window());
    bbInitApp();
}

TEST_F(WindowTest, SecondMonitorFallsBackToTheOnlyOne) {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    // Precondition: the test display provides exactly one monitor.
    ASSERT_EQ(count, 1) << "the test display has one monitor";
    const GLFWvidmode* mode = glfwGetVideoMode(monitors[0]);
    // Full screen on a second monitor at that monitor's mode size has to land on the only monitor
    // there is.
    host_->SetDeviceWindow(mode->width, mode->height, 1 | 64);
    EXPECT_EQ(glfwGetWindowMonitor(host_->Window()), monitors[0]);
    // Asking for a windowed mode afterwards leaves full screen.
    host_->SetDeviceWindow(640, 480, 6);
    EXPECT_EQ(glfwGetWindowMonitor(host_->Window()), nullptr);
}

TEST_F(WindowTest, EveryWindowGetsTheInputAndWindowCallbacks) {
    // Covers both flag sets; each glfwSet*Callback call returns the callback installed before it,
    // which shows what the host set, and clears it.
    for (int flags : {6, 2}) {
        host_->SetDeviceWindow(320, 240, flags);
        GLFWwindow* w = host_->Window();
        EXPECT_EQ(glfwSetKeyCallback(w, nullptr), &BBGlfwGame::OnKey) << flags;
        EXPECT_EQ(glfwSetCharCallback(w, nullptr), &BBGlfwGame::OnChar) << flags;
        EXPECT_EQ(glfwSetMouseButtonCallback(w, nullptr), &BBGlfwGame::OnMouseButton) << flags;
        EXPECT_EQ(glfwSetCursorPosCallback(w, nullptr), &BBGlfwGame::OnCursorPos) << flags;
        EXPECT_EQ(glfwSetWindowCloseCallback(w, nullptr), &BBGlfwGame::OnWindowClose) << flags;
        EXPECT_EQ(glfwSetWindowSizeCallback(w, nullptr), &BBGlfwGame::OnWindowSize) << flags;
        EXPECT_EQ(glfwSetWindowFocusCallback(w, nullptr), &BBGlfwGame::OnWindowFocus) << flags;
    }
}

TEST_F(WindowTest, KeyCallbackSendsKeysAndEditingCharacters) {
    host_->SetDeviceWindow(640, 480, 6);
    struct Case {
        int glfwKey, action;
        std::vector<std::pair<int, int>> events;
    };
    // Press and repeat send event 1 and release sends event 2; some keys also send a character
    // event 3 with the code shown; the other cases, including an unknown action, send nothing.
    const Case cases[] = {
        {GLFW_KEY_A, GLFW_PRESS, {{1, 65}}},
        {GLFW_KEY_A, GLFW_REPEAT, {{1, 65}}},
        {GLFW_KEY_A, GLFW_RELEASE, {{2, 65}}},
        {GLFW_KEY_ENTER, GLFW_PRESS, {{1, 13}, {3, 13}}},
        {GLFW_KEY_ESCAPE, GLFW_REPEAT, {{1, 27}, {3, 27}}},
        {GLFW_KEY_DELETE, GLFW_PRESS, {{1, 46}, {3, 127}}},
        {GLFW_KEY_LEFT, GLFW_PRESS, {{1, 37}, {3, 37 + 65536}}},
        {GLFW_KEY_LEFT, GLFW_RELEASE, {{2, 37}}},
        {GLFW_KEY_F4, GLFW_PRESS, {{1, 115}}},
        {GLFW_KEY_LEFT_ALT, GLFW_PRESS, {}},
        {GLFW_KEY_KP_ENTER, GLFW_PRESS, {}},
        {GLFW_KEY_A, 7, {}},  // no such action
    };
    for (const Case& c : cases) {
        delegate_.events.clear();
        BBGlfwGame::OnKey(host_->Window(), c.glfwKey, 0, c.action, 0);
        EXPECT_EQ(delegate_.events, c.events) << c.glfwKey << " action " << c.action;
    }

    delegate_.events.clear();
    // The character callback sends event 3 for any code point, including one above U+FFFF.
    BBGlfwGame::OnChar(host_->Window(), 0x1F600);  // every character, unfiltered
    BBGlfwGame::OnChar(host_->Window(), 'q');
    EXPECT_EQ(delegate_.events, (std::vector<std::pair<int, int>>{{3, 0x1F600}, {3, 'q'}}));
}

TEST_F(WindowTest, MouseCallbacksSendButtonsAtTheCursorAndMotion) {
    host_->SetDeviceWindow(640, 480, 6);
    GLFWwindow* window = host_->Window();
    // Pumping first lets the window map before the cursor is placed and read back.
    PumpFor(0.2);
    glfwSetCursorPos(window, 100, 50);
    double x = 0, y = 0;
    glfwGetCursorPos(window, &x, &y);
    ASSERT_EQ(x, 100);
    ASSERT_EQ(y, 50);
    delegate_.mouse.clear();

    // Cursor motion sends event 6 with data -1 at the given coordinates, but button events carry
    // the position GLFW reports (100, 50), not the last motion values.
    BBGlfwGame::OnCursorPos(window, 12.75, 34.5);
    BBGlfwGame::OnMouseButton(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    BBGlfwGame::OnMouseButton(window, GLFW_MOUSE_BUTTON_MIDDLE, GLFW_RELEASE, 0);
    BBGlfwGame::OnMouseButton(window, GLFW_MOUSE_BUTTON_4, GLFW_PRESS, 0);  // ignored
    BBGlfwGame::OnMouseButton(window, GLFW_MOUSE_BUTTON_RIGHT, 7, 0);       // ignored
    using Mouse = RecordingDelegate::Mouse;
    // Left press becomes event 4 with data 0 and middle release event 5 with data 2; button 4 and
    // action 7 send nothing.
    const std::vector<Mouse> expected = {
        {6, -1, 12.75f, 34.5f}, {4, 0, 100.0f, 50.0f}, {5, 2, 100.0f, 50.0f}};
    EXPECT_EQ(delegate_.mouse, expected);
}

}  // namespace
