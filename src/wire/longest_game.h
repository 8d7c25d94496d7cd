// longest_game.h: the longest game the rules allow, in updates, as the score
// server bounds an uploaded replay by it before anything of the replay runs.
//
// Owns the rules the bound is derived from, as their one home: the game
// (game/play.cpp, game/game.cpp) and the framework (framework/flow.cpp,
// framework/state.cpp) play by these constants, so the bound cannot drift
// from the game. Depends on contract.h for the game types and the points.
//
//   uint32_t most = wire::LongestGameUpdates(gameType, score);
//   if (header.updates > most) refuse(...);   // or header.gameType unknown: 0
//
// The pause screen has no limit in the game; the bound allows
// kPauseAllowanceMinutes of it per game in total, and a game paused longer
// than that is refused by the server that states this allowance.
#pragma once

#include <cstdint>

#include "wire/contract.h"

namespace wire {

// ---- the rules the bound reads ----
constexpr int kUpdatesPerSecond = 60;  // the game's fixed update rate
constexpr int kVirtualScreen = 800;    // longer side of the virtual screen
constexpr int kObjectSlots = 251;      // emails, shots and letters share these
constexpr int kStartLives = 3;         // the game ends when lives drop below 0
constexpr int kTutorialEmails = 2;     // the labelled first emails ("READ", "DELETE")
constexpr float kTutorialWait = 240;   // updates after each of them
constexpr float kEmailVX = -2;         // an email's drift per update and unit of speed
constexpr int kSpawnInset = 128;       // emails start this far right of the screen
constexpr float kInboxX = 8;           // an email left of this overflowed
constexpr int kEndToMenu = 90;         // end-sequence step that records the game

// How long an object can hold its slot (all speeds per update).
constexpr float kPlayerMinX = 32;         // shots start at the player, never left of this
constexpr float kShotSpeed = 16;          // a shot's move per unit of game speed
constexpr int kShotLeaves = 256;          // a shot is freed this far right of the screen
constexpr float kSpawnMinY = 32;          // no email flies higher than this
constexpr int kOffScreen = 128;           // handled emails and letters are freed this far out
constexpr float kHoverLift = -10;         // an email's vertical speed until it is handled
constexpr float kHoverAccel = 0.2f;       // a handled email's vertical acceleration
constexpr float kLetterLaunch = -12;      // a letter's first vertical speed
constexpr float kLetterGravity = 0.1f;    // a letter's least acceleration (plus up to 0.2)
constexpr int kLongestReleasedText = 34;  // characters of the longest subject or message

// Speed and spawn interval at the start of a game, by game type 1..kGameTypes;
// the speed only grows and the interval only shrinks during a game.
struct GameTypeStart {
    float speed;
    float interval;  // updates between emails
};
constexpr GameTypeStart kGameTypeStarts[kGameTypes] = {
    {1.0f, 100},  // 1 "Slow"
    {1.3f, 90},   // 2 "Normal"
    {1.8f, 80},   // 3 "Fast"
};

// ---- the allowance for what the rules do not bound ----
constexpr int kPauseAllowanceMinutes = 60;  // pause per game, in total
constexpr uint32_t kPauseAllowanceUpdates =
    uint32_t{kPauseAllowanceMinutes} * 60 * kUpdatesPerSecond;

// Renders the game makes while its window is out of focus (one each time the
// window system wakes it, updates stopped): not bounded by the rules either,
// so a replay may hold this many in all, an hour's worth at the update rate.
// In focus the game renders once per pass of its loop, before that pass's
// updates, so two renders between updates mean the window was away.
constexpr uint32_t kAwayRenderAllowance = kPauseAllowanceUpdates;

// The most updates a recorded game of `gameType` (1..kGameTypes) that ended
// with `score` can hold, pause allowance included; 0 for a game type or a
// score (negative, not whole emails, above kMaxScore) the game cannot have.
uint32_t LongestGameUpdates(int32_t gameType, int32_t score);

}  // namespace wire
