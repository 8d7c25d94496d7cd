// scripted.h: games played by a script instead of a player, on the headless
// host, recorded by the game's own recorder. They make the golden replays
// and the benchmark's games.
//
// A script is a list of key presses and releases at update numbers, counted
// from the first update after loading. The host's clock advances by 1000/60
// ms per update (alternating 16 and 17), one render runs before each update as
// in the game's loop, and the game runs until its recorder has finished a
// replay or the update limit is reached.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/replay_file.h"

struct ScriptedKey {
    uint32_t update;  // applied before this update runs
    int key;          // game key code
    bool down;
};

// Keys of the game's default controls.
constexpr int kScriptKeyReturn = 13;
constexpr int kScriptKeyEscape = 27;
constexpr int kScriptKeyLeft = 37;
constexpr int kScriptKeyUp = 38;
constexpr int kScriptKeyRight = 39;
constexpr int kScriptKeyDown = 40;
constexpr int kScriptKeyJump = 'Z';
constexpr int kScriptKeyFire = 'X';

// A game of `gameType` (1 Slow, 2 Normal, 3 Fast): the menu picks it, then
// the player runs, jumps and fires in a fixed pattern that `variant` shifts,
// for `playUpdates` updates (or until the game ends by itself), and quits
// through the pause screen.
std::vector<ScriptedKey> bbScriptedGame(int gameType, uint32_t playUpdates, int variant = 0);

// A game of `gameType` played by a bot instead of a fixed pattern: after each
// update it reads the emails and the player and holds the keys for the next,
// shooting spam and jumping to catch mail, for `playUpdates` updates of play
// (or until the game ends by itself), then quits through the pause screen.
// Its games last minutes where the fixed pattern's last seconds.
std::string bbPlayBotGame(int gameType, uint32_t playUpdates, const std::string& dataFolder,
                          ReplayFile& replay);

// Plays the script and returns the recorder's replay; "" or why there is none.
// `firstRecorded`, when given, receives the script update that became the
// replay's update 1.
std::string bbPlayScripted(const std::vector<ScriptedKey>& script, const std::string& dataFolder,
                           ReplayFile& replay, uint32_t* firstRecorded = nullptr,
                           uint32_t maxUpdates = 200000);

class ReplayStage;
// The same on a stage already started, which may play one game after another:
// the script's update numbers count from this call. `afterUpdate`, when given,
// runs after each update the game did not finish in (a test's own steps).
std::string bbPlayScriptOnStage(ReplayStage& stage, const std::vector<ScriptedKey>& script,
                                ReplayFile& replay, uint32_t* firstRecorded = nullptr,
                                uint32_t maxUpdates = 200000,
                                const std::function<void()>& afterUpdate = {});
