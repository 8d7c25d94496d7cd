// scripted.cpp: scripted games on the headless host.
#include "replay/scripted.h"

#include <algorithm>

#include "framework/framework.h"
#include "game/recorder.h"
#include "host/app.h"
#include "host/tape.h"
#include "replay/stage.h"

namespace {

constexpr uint32_t kMenuSettle = 30;  // updates the menu gets before each key
constexpr uint32_t kTap = 6;          // updates a tapped key stays down

void Tap(std::vector<ScriptedKey>& s, uint32_t& at, int key) {
    s.push_back({at, key, true});
    s.push_back({at + kTap, key, false});
    at += kTap + kMenuSettle;
}

}  // namespace

std::vector<ScriptedKey> bbScriptedGame(int gameType, uint32_t playUpdates, int variant) {
    std::vector<ScriptedKey> s;
    uint32_t at = kMenuSettle;
    Tap(s, at, kScriptKeyReturn);  // Start Game: the speed list on Normal
    if (gameType == 1) Tap(s, at, kScriptKeyUp);
    if (gameType == 3) Tap(s, at, kScriptKeyDown);
    Tap(s, at, kScriptKeyReturn);
    const uint32_t start = at;
    // Run right and left across the floor, firing and jumping as it goes.
    for (uint32_t t = 0; t < playUpdates; t += 120) {
        const int run = (t / 120) % 2 == 0 ? kScriptKeyRight : kScriptKeyLeft;
        s.push_back({start + t, run, true});
        s.push_back({start + t + 50 + static_cast<uint32_t>(variant % 7), run, false});
    }
    for (uint32_t t = 10 + static_cast<uint32_t>(variant); t < playUpdates; t += 23) {
        s.push_back({start + t, kScriptKeyFire, true});
        s.push_back({start + t + 4, kScriptKeyFire, false});
    }
    for (uint32_t t = 70; t < playUpdates; t += 97) {
        s.push_back({start + t, kScriptKeyJump, true});
        s.push_back({start + t + 12, kScriptKeyJump, false});
    }
    // Quit through the pause screen if the game is still on.
    at = start + playUpdates + 10;
    Tap(s, at, kScriptKeyEscape);
    Tap(s, at, kScriptKeyUp);
    Tap(s, at, kScriptKeyReturn);
    std::stable_sort(s.begin(), s.end(), [](const ScriptedKey& a, const ScriptedKey& b) {
        return a.update < b.update;
    });
    return s;
}

std::string bbPlayScriptOnStage(ReplayStage& stage, const std::vector<ScriptedKey>& script,
                                ReplayFile& replay, uint32_t* firstRecorded, uint32_t maxUpdates,
                                const std::function<void()>& afterUpdate) {
    const uint32_t before = bbRecorderFinished();
    size_t next = 0;
    for (uint32_t update = 0; update < maxUpdates; ++update) {
        for (; next < script.size() && script[next].update <= update; ++next) {
            bb_app__game->KeyEvent(
                script[next].down ? c_BBGameEvent::KeyDown : c_BBGameEvent::KeyUp,
                script[next].key);
        }
        stage.Host().Tick();
        bb_app__game->RenderGame();
        stage.Host().Tick();
        const bool wasRecording = bbTapeRecording();
        bb_app__game->UpdateGame();
        if (!wasRecording && bbTapeRecording() && firstRecorded) *firstRecorded = update + 1;
        if (bbRecorderFinished() != before) {
            replay = *bbRecorderLastReplay();
            return "";
        }
        if (afterUpdate) afterUpdate();
    }
    return "the scripted game did not finish within " + std::to_string(maxUpdates) + " updates";
}

std::string bbPlayScripted(const std::vector<ScriptedKey>& script, const std::string& dataFolder,
                           ReplayFile& replay, uint32_t* firstRecorded, uint32_t maxUpdates) {
    ReplayStage stage(dataFolder);
    const std::string error = stage.Start();
    if (!error.empty()) return error;
    return bbPlayScriptOnStage(stage, script, replay, firstRecorded, maxUpdates);
}
