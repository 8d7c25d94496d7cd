// web_player.cpp: quorvane-player, the replay player the watch page runs.
//
// Owns the player's one replay, its host and its stepper. The game runs on
// its own code over Emscripten's GLFW (the page's canvas), OpenGL 1.x
// emulation and OpenAL; its data folder is the preloaded /data. There is no
// loop here: the page calls qv_advance from its animation frames, with as
// many updates as its clock and speed say are due, so the tape is run by the
// same stepper as `quorvane-replay verify` and `watch`, checkpoints included.
//
// The page's calls, in order: qv_load once with the replay's bytes; then
// qv_advance and qv_seek as it plays; qv_state, qv_update, qv_score and
// qv_message read what it shows. A refused or diverged replay stays so.
#include <AL/al.h>  // alListenerf: silence while seeking
#include <GLFW/glfw3.h>
#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "game/game.h"
#include "game/replay_file.h"
#include "game/snapshot.h"
#include "host/host.h"
#include "host/tape.h"
#include "replay/resim.h"
#include "replay/stage.h"
#include "replay/steps.h"

namespace {

constexpr char kDataFolder[] = "/data";    // where --preload-file puts the data folder
constexpr int kSeekChunk = 100000;         // updates re-run without a pause, at most
constexpr int kMaxLoadingUpdates = 10000;  // the loading screen ends long before

// What the page shows (the numbers qv_state returns).
enum PlayerState : int {
    kRunning = 0,   // more updates to play
    kEnded = 1,     // the tape ended and the game reproduced the recording
    kDiverged = 2,  // a checkpoint, the tape or the header's claims disagree
    kRefused = 3,   // not a replay this build can play
    kLoading = 4,   // the game's loading screen still runs
};

// The page's canvas is the window: made once and kept across restarts,
// so the WebGL context the emulation set up stays. Input goes to the page.
GLFWwindow* g_canvas = nullptr;

class WebHost : public ToolHost {
  public:
    using ToolHost::ToolHost;
    void SetDeviceWindow(int w, int h, int) override {
        if (!g_canvas) g_canvas = glfwCreateWindow(w, h, "Quorvane", nullptr, nullptr);
        window = g_canvas;
        width = w;
        height = h;
        ++glfwGraphicsSeq;
        glfwMakeContextCurrent(window);
    }
    int GetDeviceWidth() override { return width; }
    int GetDeviceHeight() override { return height; }
    void RenderGame() override {}  // the tape says when to render
    void SuspendGame() override {}
    void ResumeGame() override {}
    void KeyEvent(int, int) override {}
    void MouseEvent(int, int, float, float) override {}
    int CountJoysticks(bool) override { return 0; }
    bool PollJoystick(int, float*, float*, float*, bool*) override { return false; }
    std::vector<BBDisplayMode> GetDisplayModes() override { return {}; }
    bool GetDesktopMode(BBDisplayMode&) override { return false; }
    void SetMouseVisible(bool) override {}
};

struct Player {
    ReplayFile replay;
    std::unique_ptr<ReplayStepper> stepper;
    ReplayResult result;  // once finished
    int state = kRefused;
    std::string message;
    std::string name;
    int loadingUpdates = 0;
    bool loaded = false;         // the game finished its loading screen once
    std::vector<uint8_t> start;  // the derived start, restored by restarts and seeks
};
Player g_player;

void Refuse(const std::string& why) {
    g_player.stepper.reset();
    g_player.state = kRefused;
    g_player.message = why;
}

// The replay's start on the loaded game. The first start is derived from the
// replay on the freshly loaded game, as the verifier derives it; that state
// is kept and written back over every global for each restart, so a restart
// needs no reload (a played game no longer looks freshly loaded).
void Restart() {
    g_player.stepper.reset();
    bbTapeStopReplay();
    if (g_player.start.empty()) {
        const std::string error = bbReplayLoadStart(g_player.replay);
        if (!error.empty()) return Refuse(error);
        g_player.start = bbSnapshotTake();
    } else {
        const std::string error = bbSnapshotRestore(g_player.start);
        if (!error.empty()) return Refuse(error);
        bbTapeStartReplay(g_player.replay.tape);
    }
    g_player.stepper = std::make_unique<ReplayStepper>(g_player.replay);
    g_player.state = kRunning;
    g_player.message.clear();
}

// One update of the loading screen; the replay starts once it is over.
void LoadStep() {
    if (bbStageLoading() && ++g_player.loadingUpdates < kMaxLoadingUpdates) return;
    if (bb_zolt_ZOLT_Loader > 0) return Refuse("the game did not finish loading");
    g_player.loaded = true;
    Restart();
}

void Finish() {
    g_player.result = g_player.stepper->Finish();
    const bool reproduced = g_player.result.verdict == ReplayVerdict::Reproduced;
    g_player.state = reproduced ? kEnded : kDiverged;
    if (!reproduced)
        g_player.message = "diverged at update " + std::to_string(g_player.result.divergedAt) +
                           ": " + g_player.result.message;
}

// Runs up to `count` updates (of the loading screen while it runs); drawing
// follows bbZoltRenderDraws.
void Run(int count) {
    for (int i = 0; i < count && g_player.state == kLoading; ++i) LoadStep();
    for (int i = 0; i < count && g_player.state == kRunning; ++i) {
        if (g_player.stepper->Step() != ReplayStep::Updated) Finish();
    }
}

}  // namespace

extern "C" {

// Takes the replay's bytes (copied) and starts the game's loading screen,
// which qv_advance runs on. The state after: loading or refused.
EMSCRIPTEN_KEEPALIVE int qv_load(const uint8_t* bytes, int length) {
    if (length < 0 || static_cast<size_t>(length) > kReplayMaxFileBytes) {
        Refuse("the file is larger than a replay may be");
        return g_player.state;
    }
    const std::string error = bbReplayDecode(
        std::span<const uint8_t>(bytes, static_cast<size_t>(length)), g_player.replay);
    if (!error.empty()) {
        Refuse(error);
        return g_player.state;
    }
    g_player.name = g_player.replay.name;
    g_player.start.clear();
    auto host = std::make_unique<WebHost>(kDataFolder);
    host->SetDeviceWindow(kStageWindowWidth, kStageWindowHeight, 0);
    bbStageBegin(std::move(host));
    g_player.state = kLoading;
    return g_player.state;
}

// Plays up to `count` updates, drawing the tape's renders (while loading, runs
// as many updates of the loading screen). The state after.
EMSCRIPTEN_KEEPALIVE int qv_advance(int count) {
    Run(count);
    return g_player.state;
}

// Re-runs the game from its start, without drawing or sound, to just before
// `update`, then plays that update drawn. Seeking forward goes on from here.
EMSCRIPTEN_KEEPALIVE int qv_seek(int update) {
    if (g_player.state == kRefused || !g_player.loaded) return g_player.state;
    const int target = std::max(update, 1);
    if (!g_player.stepper || g_player.state != kRunning ||
        static_cast<int>(g_player.stepper->Updates()) >= target)
        Restart();
    if (g_player.state != kRunning) return g_player.state;
    alListenerf(AL_GAIN, 0.0f);
    bbZoltRenderDraws = false;
    const int quiet = target - 1 - static_cast<int>(g_player.stepper->Updates());
    Run(std::min(quiet, kSeekChunk));
    bbZoltRenderDraws = true;
    alListenerf(AL_GAIN, 1.0f);
    Run(1);
    return g_player.state;
}

EMSCRIPTEN_KEEPALIVE int qv_state() {
    return g_player.state;
}

// Updates played so far.
EMSCRIPTEN_KEEPALIVE int qv_update() {
    if (g_player.state == kEnded || g_player.state == kDiverged)
        return static_cast<int>(g_player.result.simulated);
    return g_player.stepper ? static_cast<int>(g_player.stepper->Updates()) : 0;
}

// Updates the replay holds.
EMSCRIPTEN_KEEPALIVE int qv_updates() {
    return static_cast<int>(g_player.replay.updates);
}

// The score: the running game's while it plays, the re-run game's verdict at
// its end, none (-1) when it diverged or was refused.
EMSCRIPTEN_KEEPALIVE int qv_score() {
    if (g_player.state == kEnded) return g_player.result.score;
    if (g_player.state != kRunning) return -1;
    return static_cast<int>(std::trunc(bb_zolt_plr[kPlrScore]));
}

EMSCRIPTEN_KEEPALIVE int qv_game_type() {
    return g_player.replay.gameType;
}

// Updates per second the game runs at.
EMSCRIPTEN_KEEPALIVE int qv_rate() {
    return bb_app__updateRate > 0 ? bb_app__updateRate : 60;
}

EMSCRIPTEN_KEEPALIVE const char* qv_message() {
    return g_player.message.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* qv_name() {
    return g_player.name.c_str();
}

}  // extern "C"

int main() {
    // The page loads the replay; the runtime stays for its calls.
    if (!glfwInit()) return 1;
    return 0;
}
