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
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "audio/audio.h"
#include "framework/framework.h"
#include "game/game.h"
#include "game/recorder.h"
#include "game/snapshot.h"
#include "host/app.h"
#include "host/errors.h"
#include "host/host.h"
#include "host/input.h"
#include "host/tape.h"
#include "net/net.h"
#include "render/context.h"
#include "replay/fingerprint.h"
#include "replay/stage.h"
#include "replay/start.h"
#include "replay/steps.h"

namespace {

constexpr int kKeyEscape = 27;
constexpr int kWindowFlags = 2 | 4;  // resizable, decorated
constexpr int kFullscreenFlags = 1;  // full screen on the primary monitor

// Identity checks against the running build, then the starting state.
std::string Prepare(const ReplayFile& replay) {
    if (replay.build != bbReplayBuildIdentity())
        return "the replay was made by another build (" + replay.build + "); this is " +
               bbReplayBuildIdentity();
    if (replay.layout != bbSnapshotLayout())
        return "the replay was made by a build whose game state differs from this one's";
    if (replay.dataHash != bbReplayDataHash())
        return "the replay was made with other data files than the data folder here";
    const std::string error = bbReplayDeriveStart(replay.snapshot);
    if (!error.empty()) return error;
    bbTapeStartReplay(replay.tape);
    return "";
}

// The audio engine's report of the device it could not open: without
// --audio the tool has made sure there is none to open.
bool NotTheMissingDevice(const String& line) {
    return line != u"OpenAl error: alcOpenDevice failed";
}

// The game ending the program inside the tool: no recorded game does (its
// replay is written only once the menu is back), so the replay is refused.
struct ProcessEnd {
    int status;
    std::string message;  // a runtime error's; empty for a normal end
};

[[noreturn]] void ThrowProcessEnd(int status, const String& message) {
    throw ProcessEnd{status, bbStringToUtf8(message)};
}

// Bytes of the well-formed UTF-8 sequence at `at` (no overlong forms, no
// surrogates, nothing past U+10FFFF), or 0.
size_t Utf8SequenceAt(const std::string& s, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = byte(at);
    if (c < 0x80) return 1;
    size_t n;
    unsigned char lo = 0x80, hi = 0xbf;  // range of the second byte
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        if (c == 0xe0) lo = 0xa0;
        if (c == 0xed) hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        if (c == 0xf0) lo = 0x90;
        if (c == 0xf4) hi = 0x8f;
    } else {
        return 0;
    }
    if (s.size() - at < n) return 0;
    if (byte(at + 1) < lo || byte(at + 1) > hi) return 0;
    for (size_t i = 2; i < n; ++i)
        if ((byte(at + i) & 0xc0) != 0x80) return 0;
    return n;
}

// A JSON string's content: quotes, backslashes and control characters
// escaped, each byte that does not begin well-formed UTF-8 (a damaged
// header's text) replaced by U+FFFD, so the answer is always valid JSON.
std::string JsonEscape(const std::string& s) {
    std::string out;
    for (size_t at = 0; at < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[at]);
        const size_t n = Utf8SequenceAt(s, at);
        if (n == 0) {
            out += "\\ufffd";
            at += 1;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            at += 1;
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            at += 1;
        } else {
            out.append(s, at, n);
            at += n;
        }
    }
    return out;
}

// The seed in 8 hex digits, ':', then the hashes in 16 hex digits each,
// separated by ','; one JSON string, which readers of flat answers skip.
std::string FingerprintText(const ReplayResult& r) {
    char seed[16];
    std::snprintf(seed, sizeof seed, "%08x:", r.seed);
    std::string out = seed;
    for (size_t i = 0; i < r.fingerprint.size(); ++i) {
        char hex[24];
        std::snprintf(hex, sizeof hex, "%s%016llx", i ? "," : "",
                      static_cast<unsigned long long>(r.fingerprint[i]));
        out += hex;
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
    // The recorded game's window changes (F11, the options screen) change
    // the watching window too.
    void SetDeviceWindow(int width, int height, int flags) override {
        ReleaseHeldKeys();
        BBGlfwGame::SetDeviceWindow(width, height, flags);
    }
    // The window the recorded game started in: full screen on the desktop
    // when its options said so.
    void FollowStartWindow() {
        if (bb_zolt_ZOLT_Fullscreen != 1) return;
        const int w = desktopMode[0] > 0 ? desktopMode[0] : kStageWindowWidth;
        const int h = desktopMode[1] > 0 ? desktopMode[1] : kStageWindowHeight;
        BBGlfwGame::SetDeviceWindow(w, h, kFullscreenFlags);
    }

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
    if (!options.audioDevice) bbSetPrintFilter(NotTheMissingDevice);
    const std::string error = stage.Start();
    bbSetPrintFilter(nullptr);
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
        ReplayResult r = bbReplayResultOf(replay);
        r.message = error;
        return r;
    }
    return bbReplayRun(replay);
}

ReplayResult bbReplayRun(const ReplayFile& replay, uint32_t recordsBefore) {
    // The server refuses these at upload; checked again here, so whatever
    // reaches the verifier costs at most the longest game's updates (the
    // stepper runs no more updates than the header says).
    const std::string tooLong = bbReplayLengthRefusal(replay);
    if (!tooLong.empty()) {
        ReplayResult r = bbReplayResultOf(replay);
        r.message = tooLong;
        bbTapeStopReplay();
        return r;
    }
    // The start to run again from: a process that kept the fresh game's
    // values derives it again; any other keeps it now.
    std::vector<uint8_t> start;
    if (!bbReplayFreshStartKept()) start = bbSnapshotTake();
    std::optional<ReplayStepper> stepper;
    const auto startStepper = [&](bool everyRecord) {
        stepper.emplace(replay);
        if (!everyRecord) stepper->WriteRecordsOnlyAtCheckpoints(recordsBefore);
        stepper->CompareCheckpointsTogether();
    };
    bbSetEndHook(ThrowProcessEnd);
    try {
        startStepper(false);
        ReplayStep step;
        while ((step = stepper->Step()) == ReplayStep::Updated) {
        }
        if (step == ReplayStep::Incomplete) {
            stepper.reset();
            bbTapeStopReplay();
            const std::string error = start.empty() ? Prepare(replay) : bbSnapshotRestore(start);
            if (!error.empty()) {
                bbSetEndHook(nullptr);
                ReplayResult r = bbReplayResultOf(replay);
                r.message = error;
                return r;
            }
            if (!start.empty()) bbTapeStartReplay(replay.tape);
            startStepper(true);
            while (stepper->Step() == ReplayStep::Updated) {
            }
        }
        bbSetEndHook(nullptr);
        return stepper->Finish();
    } catch (const ProcessEnd& end) {
        bbSetEndHook(nullptr);
        // A checkpoint before the end that differs is what the replay shows first.
        if (stepper && stepper->CompareWaitingCheckpoints()) return stepper->Finish();
        ReplayResult r = bbReplayResultOf(replay);
        r.simulated = bbTapeUpdates();
        r.message = end.message.empty()
                        ? "the replay ends the game's process at update " +
                              std::to_string(r.simulated) + " (the quit key F4 or Quit)"
                        : "the game stopped with a runtime error at update " +
                              std::to_string(r.simulated) + ": " + end.message;
        bbTapeStopReplay();
        return r;
    }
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
        watch->FollowStartWindow();
        watch->stepper = std::make_unique<ReplayStepper>(replay);
        bbSetEndHook(ThrowProcessEnd);
        try {
            while (watch->RunPass()) {
            }
        } catch (const ProcessEnd&) {
            // The recorded game ends here, as it did for its player.
        }
        bbSetEndHook(nullptr);
        if (watch->diverged.verdict == ReplayVerdict::Diverged)
            error = "diverged at update " + std::to_string(watch->diverged.divergedAt) + " (" +
                    watch->diverged.message + ")";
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
        out += ",\"fingerprint\":\"" + FingerprintText(r) + "\"";
    }
    out += ",\"updates\":" + std::to_string(r.updates);
    if (r.verdict == ReplayVerdict::Diverged)
        out += ",\"diverged_at\":" + std::to_string(r.divergedAt);
    if (r.verdict != ReplayVerdict::Reproduced)
        out += ",\"message\":\"" + JsonEscape(r.message) + "\"";
    return out + "}\n";
}
