// world.h: the update tick and the world arrays.
//
// bb_zolt_UpdateWorld runs first in every update, after the draw list has
// been emptied: it keeps the update-rate counters, serves the function keys
// (F1 statistics line, F2 screenshot mode, F11 full screen, F4 quits at
// once), eases the background colour toward its target, reads the pointer and
// the controls (controls.h) and applies the volume settings. The render side
// is bb_zolt_RenderWorld (state.h).
//
// The world arrays are flat float tables the game keeps its objects (slots of
// 10 floats, entry 0 the kind, 0 = free), players (blocks of 100 floats; +50
// score, +51 lives shown, +52 items scored, +53 displayed score) and grids in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/state.h"  // kZoltNotGiven

// Constants
constexpr int kZoltObjFloats = 10240;             // entries of bb_zolt_obj
constexpr int kZoltPlrFloats = 1024;              // entries of bb_zolt_plr
constexpr int kZoltGridFloats = 5500000;          // entries of bb_zolt_grid
constexpr float kZoltNoParticle = kZoltNotGiven;  // bb_zolt_Gimme x: award without a particle

// bb_zolt_plr holds one block of 100 fields per player. The in-game score
// display (scoreboard.h) reads the fields below; a game uses the rest as it
// likes.
constexpr int kZoltPlayerFloats = 100;
constexpr int kZoltPlrScore = 50;
constexpr int kZoltPlrLivesShown = 51;  // life icons
constexpr int kZoltPlrScoreShown = 53;  // the displayed score, easing toward the score

extern float bb_zolt_obj[kZoltObjFloats];
extern float bb_zolt_plr[kZoltPlrFloats];
extern float bb_zolt_grid[kZoltGridFloats];

// True when all `size` bytes are zero.
bool bbZoltAllZero(const void* data, size_t size);
// Zeroes `size` bytes, writing only to 4 KiB blocks that are not zero already,
// so memory that was never written stays untouched (and not resident).
void bbZoltClearSparse(void* data, size_t size);
// Both read nothing of the grid while all of it is known to be zero (since a
// pass over the whole of it). Code outside world.cpp that writes into the
// grid says so first, or they would answer from what they knew before.
void bbZoltNoteWrite(const void* data, size_t size);

// Gives the world arrays their initial (all zero) values.
void bbInitZoltWorld();

void bb_zolt_UpdateWorld();
void bb_zolt_ResetObjs();
void bb_zolt_ResetPlrs();
void bb_zolt_ResetGrid();
void bb_zolt_FlushGame(int grid, int players, int objects);
int bb_zolt_FreeObj(int last, int stride);
void bb_zolt_Gimme(int points, float x, float y, int player);
