// stage.cpp: starting and ending the game inside the replay tool.
#include "replay/stage.h"

#include <GLFW/glfw3.h>

#include <memory>

#include "audio/audio.h"
#include "framework/framework.h"
#include "game/game.h"
#include "game/recorder.h"
#include "game/upload.h"
#include "host/app.h"
#include "host/input.h"
#include "host/tape.h"
#include "net/net.h"
#include "render/context.h"
#include "replay/start.h"

namespace {

constexpr int kMaxLoadingUpdates = 10000;  // the loading screen ends long before
constexpr char16_t kDataPrefix[] = u"tarvik://data/";

struct Stage {
    std::unique_ptr<BBGlfwGame> host;
    std::unique_ptr<c_MyGame> game;
};
Stage g_stage;

void InitGlobals() {
    bbInitHost();
    bbInitApp();
    bbInitRender();
    bbInitAudio();
    bbInitNet();
    bbInitFramework();
    bbTapeStopReplay();
    bbRecorderAbandon();
    bbReplayForgetDataHash();
}

}  // namespace

ToolHost::ToolHost(const std::string& dataFolder) : data_(dataFolder) {}

void ToolHost::GetDate(int32_t* date, int count) {
    // The date is fixed at 2000-01-01 midnight; any entry asked for past the seventh is zero.
    const int32_t fixed[7] = {2000, 1, 1, 0, 0, 0, 0};
    for (int i = 0; i < count; ++i) date[i] = i < 7 ? fixed[i] : 0;
}

std::string ToolHost::PathToFilePath(const String& path) {
    if (path.compare(0, std::size(kDataPrefix) - 1, kDataPrefix) == 0)
        return data_ + "/" + bbStringToUtf8(path.substr(std::size(kDataPrefix) - 1));
    return BBGlfwGame::PathToFilePath(path);
}

void ToolHost::ReleaseHeldKeys() {
    c_InputDevice* device = bb_input_device;
    if (!device) return;
    // TransKey gives 0 for a window-system key with no game key, and such keys are skipped.
    for (int key = 0; key <= GLFW_KEY_LAST; ++key) {
        const int gameKey = TransKey(key);
        // BBGame's own dispatch: a tool host's KeyEvent may hold back the
        // viewer's keys, never the game's.
        if (gameKey != 0 && device->p_KeyDown(gameKey))
            BBGame::KeyEvent(c_BBGameEvent::KeyUp, gameKey);
    }
}

void bbStageEnd() {
    bbReplayForgetFreshStart();  // they were this stage's game's
    // The devices are detached from the graphics, audio and input globals before they are deleted,
    // so those globals never point at freed devices.
    if (c_GameDelegate* d = bb_app__delegate) {
        bb_graphics_SetGraphicsDevice(nullptr);
        bb_audio_SetAudioDevice(nullptr);
        bb_input_SetInputDevice(nullptr);
        delete d->graphics;
        delete d->audio;
        delete d->input;
        delete d;
        bb_app__delegate = nullptr;
    }
    // The game goes first, then the globals are reset, and only then is the host it ran on
    // released.
    g_stage.game.reset();
    InitGlobals();
    g_stage.host.reset();
}

void bbStageBegin(std::unique_ptr<BBGlfwGame> host) {
    // Any earlier stage is ended first, since the game globals allow one stage at a time.
    bbStageEnd();
    g_stage.host = std::move(host);
    InitGlobals();
    g_stage.game = std::make_unique<c_MyGame>();
    g_stage.game->m_new();
    g_stage.host->StartGame();
    bbUploadReset();  // the tool sends nothing, not even the bests kept here
}

bool bbStageLoading() {
    // A loader at zero or below means loading is over, and no update is run.
    if (bb_zolt_ZOLT_Loader <= 0) return false;
    bb_app__delegate->UpdateGame();
    return bb_zolt_ZOLT_Loader > 0;
}

std::string bbStageStart(std::unique_ptr<BBGlfwGame> host) {
    bbStageBegin(std::move(host));
    // The body is empty: each test of the condition runs one loading update.
    for (int i = 0; i < kMaxLoadingUpdates && bbStageLoading(); ++i) {
    }
    if (bb_zolt_ZOLT_Loader > 0) return "the game did not finish loading";
    return "";
}

// owned_ holds the host until Start moves it into the stage; host_ keeps reaching it for Host()
// afterwards.
ReplayStage::ReplayStage(const std::string& dataFolder)
    : owned_(std::make_unique<HeadlessHost>(dataFolder)), host_(owned_.get()) {
    bbSetGlLayer(&gl_);
    glfwGraphicsSeq = 1;
    bbZoltRenderDraws = false;
}

ReplayStage::~ReplayStage() {
    bbStageEnd();
    bbZoltRenderDraws = true;
    bbSetGlLayer(nullptr);
}

std::string ReplayStage::Start() {
    return bbStageStart(std::move(owned_));
}
