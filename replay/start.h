// start.h: the starting state of a verified game, derived, never trusted.
//
// A replay carries the state its game started from, but the verifier does
// not run from it. It builds the start itself: the game freshly loaded on the
// stage, then the few values a real start depends on taken from the
// recording, each checked against what the game itself can produce (the
// random seed, the game type 1-3, the settings the options screen writes,
// the player's id and name, the window's size, what the menu screens left
// behind), then the menu's own new-game step. The world the new game flushes
// at its first update (objects, players, grid, particles, stars) keeps the
// fresh game's values whatever the recording says. A recording whose start
// differs from the derived one in anything else is refused.
//
// Call bbReplayDeriveStart on a stage whose game has just been started
// (bbStageStart); on success the globals hold the derived start.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The refusal of a start the game could not have begun a new game from.
inline constexpr char kReplayNotNewGame[] = "the game did not start as a new game";

// "" with the derived start in place, or why the recording is refused
// (a malformed state's own message, or kReplayNotNewGame). `field`, when
// given, receives the name of the first global found out of place.
std::string bbReplayDeriveStart(std::span<const uint8_t> recorded, std::string* field = nullptr);

// The freshly started game's values the derivation compares the recording
// with and puts back, taken once: a warm verifier keeps them before it forks,
// so that its children do not each copy them again. Kept values are used by
// every derivation until forgotten; only a process that derives every start
// over the same freshly started game (forked from it) keeps them, and ending
// the stage forgets them.
void bbReplayKeepFreshStart();
void bbReplayForgetFreshStart();
bool bbReplayFreshStartKept();

// The globals the derivation's table names (each must be in the snapshot list).
std::vector<std::string> bbReplayStartFieldNames();
