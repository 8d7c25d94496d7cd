// stage.h: the game started inside the replay tool, on a host of the tool's.
//
// The game is started as the program starts it (globals, application,
// delegate devices, p_OnCreate, the loading screen) on a host that reads no
// state file, opens nothing outside and finds the data folder it is given.
// The process's game globals are shared: one stage at a time.
#pragma once

#include <memory>
#include <string>

#include "host/host.h"
#include "render/null_gl.h"

constexpr int kStageWindowWidth = 640;  // the game's window at start
constexpr int kStageWindowHeight = 480;

// What every tool host shares: the data folder given, no state file, a fixed
// date, nothing opened outside.
class ToolHost : public BBGlfwGame {
  public:
    explicit ToolHost(const std::string& dataFolder);
    String LoadState() override { return String(); }
    int SaveState(const String&) override { return 0; }
    void GetDate(int32_t* date, int count) override;
    void OpenUrl(const String&) override {}
    std::string PathToFilePath(const String& path) override;

    // What the game's window change does to the keys, on the input device's
    // state: every keyboard key held is released to the game before the
    // window goes (the game's host asks the window system; a tool host has
    // no window or another one, so it asks the device, which the tape set).
    void ReleaseHeldKeys();

  private:
    std::string data_;
};

// No window, joysticks or display modes; the clock moves only by Tick, half
// an update period at a time.
class HeadlessHost : public ToolHost {
  public:
    using ToolHost::ToolHost;
    int Millisecs() override { return static_cast<int>(now_); }
    void Tick() { now_ += 1000.0 / 120.0; }
    int CountJoysticks(bool) override { return 0; }
    bool PollJoystick(int, float*, float*, float*, bool*) override { return false; }
    int GetDeviceWidth() override { return kStageWindowWidth; }
    int GetDeviceHeight() override { return kStageWindowHeight; }
    void SetDeviceWindow(int, int, int) override { ReleaseHeldKeys(); }
    std::vector<BBDisplayMode> GetDisplayModes() override { return {}; }
    bool GetDesktopMode(BBDisplayMode&) override { return false; }
    void SetSwapInterval(int) override {}
    void SetMouseVisible(bool) override {}

  private:
    double now_ = 0;
};

// Starts a fresh game on `host` (which the stage keeps) and runs its loading
// screen. "" or the error.
std::string bbStageStart(std::unique_ptr<BBGlfwGame> host);
// bbStageStart in two halves, for a caller that runs the loading screen a
// few updates at a time between frames (the web player): a fresh game on
// `host`, then one update of its loading screen per call, true while it is
// still loading.
void bbStageBegin(std::unique_ptr<BBGlfwGame> host);
bool bbStageLoading();
// Ends the game and releases its devices and host.
void bbStageEnd();

// A headless game: no window (OpenGL draws nothing), the host above.
class ReplayStage {
  public:
    explicit ReplayStage(const std::string& dataFolder);
    ~ReplayStage();
    ReplayStage(const ReplayStage&) = delete;
    ReplayStage& operator=(const ReplayStage&) = delete;
    std::string Start();
    HeadlessHost& Host() { return *host_; }

  private:
    NullGlLayer gl_{kStageWindowWidth, kStageWindowHeight};
    std::unique_ptr<HeadlessHost> owned_;
    HeadlessHost* host_;
};
