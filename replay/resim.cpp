// resim.cpp: the headless re-simulation and the watched playback of replays.
//
// Owns the tool's host objects. The game is started as the program starts
// it (globals, application, delegate devices, p_OnCreate, loading screen) on a
// host that reads no state file and talks to no server, then the replay's
// starting state is written over the globals and the tape is run.
#include "replay/resim.h"

#include <GLFW/glfw3.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>

#include "audio/audio.h"
#include "framework/framework.h"
#include "game/game.h"
#include "game/recorder.h"
#include "game/snapshot.h"
#include "host/app.h"
#include "host/host.h"
#include "host/input.h"
#include "host/tape.h"
#include "net/net.h"
#include "render/context.h"
#include "replay/stage.h"
#include "replay/steps.h"

namespace {

constexpr int kKeyEscape = 27;
constexpr int kWindowFlags = 2 | 4;  // resizable, decorated

// Identity checks against the running build, then the starting state.
std::string Prepare(const ReplayFile& replay) {
    if (replay.build != bbReplayBuildIdentity())
        return "the replay was made by another build (" + replay.build + "); this is " +
               bbReplayBuildIdentity();
    if (replay.layout != bbSnapshotLayout())
        return "the replay was made by a build whose game state differs from this one's";
    if (replay.dataHash != bbReplayDataHash())
        return "the replay was made with other data files than the data folder here";
    const std::string error = bbSnapshotRestore(replay.snapshot);
    if (!error.empty()) return error;
    bbTapeStartReplay(replay.tape);
    return "";
}

std::string JsonEscape(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Watching: the window and the loop are the host's own; each update of the
// loop advances the tape by one update, drawing the renders it holds.
class WatchHost : public ToolHost {
  public:
    using ToolHost::ToolHost;
    void RenderGame() override {}
    void UpdateGame() override {
        if (!started || ended || !stepper) return;
        const ReplayStep step = stepper->Step();
        if (step == ReplayStep::Updated) return;
        ended = true;
        if (step == ReplayStep::Diverged) diverged = stepper->Finish();
        glfwSetWindowShouldClose(Window(), GLFW_TRUE);
    }
    // Focus changes pause the sound only: the tape holds the game's own.
    void SuspendGame() override {
        if (!started || suspended) return;
        suspended = true;
        bb_app__delegate->audio->Suspend();
    }
    void ResumeGame() override {
        if (!started || !suspended) return;
        suspended = false;
        bb_app__delegate->audio->Resume();
    }
    void KeyEvent(int event, int data) override {
        if (event == c_BBGameEvent::KeyDown && (data == kKeyEscape || data == kKeyClose))
            glfwSetWindowShouldClose(Window(), GLFW_TRUE);
    }
    void MouseEvent(int, int, float, float) override {}
    int CountJoysticks(bool) override { return 0; }
    bool PollJoystick(int, float*, float*, float*, bool*) override { return false; }

    std::unique_ptr<ReplayStepper> stepper;  // from the replay's start on
    bool ended = false;
    ReplayResult diverged;  // what differed, when the playback stopped on it
};

}  // namespace

std::string bbReplayLoadStart(const ReplayFile& replay) {
    return Prepare(replay);
}

std::string bbReplayDefaultDataFolder() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "data";
    std::string path(buffer, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/data";
}

ReplayResult bbReplayVerify(const std::vector<uint8_t>& bytes, const ReplayOptions& options) {
    ReplayFile replay;
    const std::string error = bbReplayDecode(bytes, replay);
    if (!error.empty()) {
        ReplayResult r;
        r.message = error;
        return r;
    }
    return bbReplayVerifyDecoded(replay, options);
}

ReplayResult bbReplayVerifyDecoded(const ReplayFile& replay, const ReplayOptions& options) {
    ReplayStage stage(options.dataFolder);
    return bbReplayRunOnStage(stage, replay, options);
}

std::string bbReplayPrepare(ReplayStage& stage, const ReplayFile& replay,
                            const ReplayOptions& options) {
    std::string error = stage.Start();
    if (error.empty()) error = Prepare(replay);
    // Without a device the engine only decodes what it cannot play; the game
    // reads nothing back from it, so the tape runs with the sound layer's
    // calls going nowhere. The effect bank keeps the handles it loaded.
    if (error.empty() && !options.audioDevice) bb_audio_SetAudioDevice(nullptr);
    return error;
}

ReplayResult bbReplayRun(const ReplayFile& replay) {
    ReplayStepper stepper(replay);
    while (stepper.Step() == ReplayStep::Updated) {
    }
    return stepper.Finish();
}

ReplayResult bbReplayRunOnStage(ReplayStage& stage, const ReplayFile& replay,
                                const ReplayOptions& options) {
    const std::string error = bbReplayPrepare(stage, replay, options);
    if (!error.empty()) {
        ReplayResult r = bbReplayResultOf(replay);
        r.message = error;
        return r;
    }
    return bbReplayRun(replay);
}

std::string bbReplayWatch(const ReplayFile& replay, const ReplayOptions& options) {
    bbSetGlLayer(nullptr);
    if (!glfwInit()) return "cannot open a window (glfwInit failed)";
    auto host = std::make_unique<WatchHost>(options.dataFolder);
    WatchHost* watch = host.get();
    watch->SetDeviceWindow(kStageWindowWidth, kStageWindowHeight, kWindowFlags);
    if (!watch->Window()) return "cannot open a window";
    std::string error = bbStageStart(std::move(host));
    if (error.empty()) error = Prepare(replay);
    if (error.empty()) {
        watch->stepper = std::make_unique<ReplayStepper>(replay);
        while (watch->RunPass()) {
        }
        if (watch->diverged.verdict == ReplayVerdict::Diverged)
            error = "diverged at update " + std::to_string(watch->diverged.divergedAt) + " (" +
                    watch->diverged.message + ")";
    }
    bbTapeStopReplay();
    bbStageEnd();
    glfwTerminate();
    return error;
}

std::string bbReplayResultText(const ReplayResult& r) {
    std::string out;
    if (r.verdict == ReplayVerdict::Refused) return "refused: " + r.message + "\n";
    out += "game type: " + std::to_string(r.gameType) + "\n";
    out += "score: " + std::to_string(r.score) + "\n";
    out += "updates: " + std::to_string(r.updates) + "\n";
    if (r.verdict == ReplayVerdict::Reproduced)
        return out + "player: " + r.name + " (" + r.userId + ")\nreproduced\n";
    return out + "diverged at update " + std::to_string(r.divergedAt) + " (" + r.message + ")\n";
}

std::string bbReplayResultJson(const ReplayResult& r) {
    const char* verdict = r.verdict == ReplayVerdict::Reproduced ? "reproduced"
                          : r.verdict == ReplayVerdict::Diverged ? "diverged"
                                                                 : "refused";
    std::string out = std::string("{\"verdict\":\"") + verdict + "\"";
    out += ",\"score\":" + std::to_string(r.score);
    out += ",\"game_type\":" + std::to_string(r.gameType);
    if (r.verdict == ReplayVerdict::Reproduced) {
        out += ",\"user_id\":\"" + JsonEscape(r.userId) + "\"";
        out += ",\"name\":\"" + JsonEscape(r.name) + "\"";
    }
    out += ",\"updates\":" + std::to_string(r.updates);
    if (r.verdict == ReplayVerdict::Diverged)
        out += ",\"diverged_at\":" + std::to_string(r.divergedAt);
    if (r.verdict != ReplayVerdict::Reproduced)
        out += ",\"message\":\"" + JsonEscape(r.message) + "\"";
    return out + "}\n";
}
