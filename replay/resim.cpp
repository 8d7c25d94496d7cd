// resim.cpp: the headless re-simulation and the watched playback of replays.
//
// Owns the tool's host objects. The game is started as the program starts
// it (globals, application, delegate devices, p_OnCreate, loading screen) on a
// host that reads no state file and talks to no server, then the replay's
// starting state is written over the globals and the tape is run.
#include "replay/resim.h"

#include <GLFW/glfw3.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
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

ReplayResult ResultOf(const ReplayFile& replay) {
    ReplayResult r;
    r.gameType = replay.gameType;
    r.score = replay.score;
    r.updates = replay.updates;
    return r;
}

// What the re-run game itself says at its end, over the header's claims; a
// claim that differs makes the replay diverged at its last update.
void TakeRerunState(const ReplayFile& replay, ReplayResult& r);

void Diverged(ReplayResult& r, uint32_t update, const std::string& why) {
    r.verdict = ReplayVerdict::Diverged;
    r.divergedAt = std::max<uint32_t>(update, 1);
    r.message = why;
}

void TakeRerunState(const ReplayFile& replay, ReplayResult& r) {
    r.gameType = bb_zolt_ZOLT_GameType;
    r.score = static_cast<int32_t>(std::trunc(bb_zolt_plr[kPlrScore]));
    r.userId = bbStringToUtf8(bb_zolt_MyUserID());
    r.name = bbStringToUtf8(bb_zolt_MyName());
    std::string claim;
    if (replay.gameType != r.gameType) claim = "game type " + std::to_string(replay.gameType);
    if (replay.score != r.score) claim = "score " + std::to_string(replay.score);
    if (replay.userId != r.userId) claim = "user id " + replay.userId;
    if (replay.name != r.name) claim = "name " + replay.name;
    if (!claim.empty())
        Diverged(r, r.simulated, "the replay claims " + claim + ", which its game did not reach");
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
        if (!started || ended) return;
        for (;;) {
            const TapeEvent step = bbTapeNextStep();
            if (step == TapeEvent::End) {
                ended = true;
                glfwSetWindowShouldClose(Window(), GLFW_TRUE);
                return;
            }
            if (step == TapeEvent::Render) {
                bb_app__delegate->RenderGame();
            } else if (step == TapeEvent::Resume) {
                bb_app__app->p_OnResume();
            } else {
                bb_app__delegate->UpdateGame();
                return;
            }
        }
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

    bool ended = false;
};

}  // namespace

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
    const std::string error = stage.Start();
    return error.empty() ? bbReplayPrepareStarted(replay, options) : error;
}

std::string bbReplayPrepareStarted(const ReplayFile& replay, const ReplayOptions& options) {
    const std::string error = Prepare(replay);
    // Without a device the engine only decodes what it cannot play; the game
    // reads nothing back from it, so the tape runs with the sound layer's
    // calls going nowhere. The effect bank keeps the handles it loaded.
    if (error.empty() && !options.audioDevice) bb_audio_SetAudioDevice(nullptr);
    return error;
}

ReplayResult bbReplayRunStarted(const ReplayFile& replay, const ReplayOptions& options) {
    const std::string error = bbReplayPrepareStarted(replay, options);
    if (!error.empty()) {
        ReplayResult r = ResultOf(replay);
        r.message = error;
        return r;
    }
    return bbReplayRun(replay);
}

ReplayResult bbReplayRun(const ReplayFile& replay) {
    ReplayResult r = ResultOf(replay);
    size_t next = 0;  // the checkpoint to meet next
    for (TapeEvent step; (step = bbTapeNextStep()) != TapeEvent::End;) {
        if (step == TapeEvent::Render) {
            bb_app__delegate->RenderGame();
        } else if (step == TapeEvent::Resume) {
            bb_app__app->p_OnResume();
        } else {
            bb_app__delegate->UpdateGame();
            const uint32_t update = bbTapeUpdates();
            if (bbTapeDiverged()) break;
            if (next < replay.checkpoints.size() && replay.checkpoints[next].update == update) {
                const bool last = next + 1 == replay.checkpoints.size();
                if (bbSnapshotHash(last) != replay.checkpoints[next].hash) {
                    Diverged(r, update, "the game state differs from the recorded checkpoint");
                    break;
                }
                ++next;
            }
        }
    }
    r.simulated = bbTapeUpdates();
    if (r.verdict != ReplayVerdict::Diverged) {
        if (bbTapeDiverged()) {
            Diverged(r, r.simulated, bbTapeDivergence());
        } else if (r.simulated != replay.updates || next != replay.checkpoints.size()) {
            Diverged(r, std::min(r.simulated, replay.updates) + 1,
                     "the replay's updates do not match its checkpoints");
        } else {
            r.verdict = ReplayVerdict::Reproduced;
            TakeRerunState(replay, r);
        }
    }
    bbTapeStopReplay();
    return r;
}

ReplayResult bbReplayRunOnStage(ReplayStage& stage, const ReplayFile& replay,
                                const ReplayOptions& options) {
    const std::string error = bbReplayPrepare(stage, replay, options);
    if (!error.empty()) {
        ReplayResult r = ResultOf(replay);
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
        while (watch->RunPass()) {
        }
    }
    bbTapeStopReplay();
    bbStageEnd();
    glfwTerminate();
    return error;
}

std::string bbReplayReadStandardInput(std::vector<uint8_t>& bytes) {
    bytes.clear();
    uint8_t chunk[64 * 1024];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n == 0) return "";
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::string("cannot read standard input: ") + std::strerror(errno);
        if (bytes.size() + static_cast<size_t>(n) > kReplayMaxFileBytes)
            return "standard input holds more than a replay file may";
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

ReplayResult bbReplayQuietly(const std::function<ReplayResult()>& verify) {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    ReplayResult result = verify();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return result;
}

int bbReplayExitStatus(const ReplayResult& result) {
    if (result.verdict == ReplayVerdict::Reproduced) return 0;
    return result.verdict == ReplayVerdict::Diverged ? 1 : 2;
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
