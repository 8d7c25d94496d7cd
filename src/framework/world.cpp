// world.cpp: bb_zolt_UpdateWorld and the world arrays with their resets.
//
// Owns bb_zolt_obj, bb_zolt_plr and bb_zolt_grid. No game writes the grid, so
// its resets clear only blocks that hold something: writing zeros over it
// would keep all 22 MB of it resident for nothing. Better still, the file
// remembers when the whole grid is known to be zero, so that its checks and
// clears (at every game start, in every state hash at a game's end) do not
// read it at all: only this file and the snapshot's restore write the grid
// (a test holds every other object file to it), and the restore says so.
// The tick reads key hits (host/input.h), ends the program on F4
// (host/errors.h), switches the window through bb_zolt_FullscreenFlip
// (state.h), runs the pointer tick and controls (controls.h) and the volume
// follow-up (sound.h).
#include "framework/world.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "framework/controls.h"
#include "framework/particles.h"
#include "framework/sound.h"
#include "framework/state.h"
#include "host/errors.h"
#include "host/input.h"

// Constants
constexpr int kKeyF1 = 112;                   // statistics line
constexpr int kKeyF2 = 113;                   // screenshot mode
constexpr int kKeyF4 = 115;                   // quit at once
constexpr int kKeyF11 = 122;                  // window / full screen
constexpr int kPlayMode = 10;                 // game mode of play
constexpr int kRateSampleMs = 1000;           // update-rate sample length
constexpr float kBackgroundEasing = 0.0625f;  // share of the gap closed per update
constexpr int kObjResetFloats = 5100;         // entries cleared by bb_zolt_ResetObjs
constexpr int kGridResetFloats = 5000000;     // entries cleared by bb_zolt_ResetGrid
constexpr int kPlayerFloats = 100;            // floats per player block
constexpr int kPlayerScore = 50;              // player block fields
constexpr int kPlayerItems = 52;
constexpr size_t kClearBlock = 4096;  // bytes checked at a time before clearing

// Globals
float bb_zolt_obj[kZoltObjFloats];
float bb_zolt_plr[kZoltPlrFloats];
float bb_zolt_grid[kZoltGridFloats];

// True while every entry of bb_zolt_grid is known to be zero: set by a pass
// over all of it that found or made it so, cleared by a write into it.
static bool g_gridZero = false;

// Internal helpers

// Addresses as numbers: pointers into other arrays may not be compared.
static uintptr_t Address(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

static bool InGrid(const void* data, size_t size) {
    const uintptr_t at = Address(data), grid = Address(bb_zolt_grid);
    return at >= grid && size <= sizeof(bb_zolt_grid) && at - grid <= sizeof(bb_zolt_grid) - size;
}

static bool WholeGrid(const void* data, size_t size) {
    return data == bb_zolt_grid && size == sizeof(bb_zolt_grid);
}

static bool ScanAllZero(const unsigned char* bytes, size_t size) {
    // memcmp against zeros runs at the library's vector speed.
    static const unsigned char kZeros[kClearBlock] = {};
    for (size_t at = 0; at < size; at += kClearBlock) {
        const size_t n = std::min(kClearBlock, size - at);
        if (std::memcmp(bytes + at, kZeros, n) != 0) return false;
    }
    return true;
}

static void CountUpdate() {
    float* data = bb_zolt_ZOLT_Data;
    data[48] += 1;
    data[8] += 1;
    const int now = bbZoltMillisecs();
    if (std::abs(now - static_cast<int>(data[6])) >= kRateSampleMs) {
        data[1] = data[8];
        data[8] = 0;
        data[6] = static_cast<float>(bbZoltMillisecs());
    }
}

static int Toggled(int value) {
    return value == 1 ? 0 : 1;
}

static void FunctionKeys() {
    if (bb_input_KeyHit(kKeyF1)) {
        bb_zolt_ZOLT_DebugMode = Toggled(bb_zolt_ZOLT_DebugMode);
        bb_zolt_ZOLT_Set[22] = bb_zolt_ZOLT_DebugMode;
    }
    if (bb_input_KeyHit(kKeyF2)) {
        bb_zolt_ZOLT_ScreenshotMode = Toggled(bb_zolt_ZOLT_ScreenshotMode);
        bb_zolt_ZOLT_Set[23] = bb_zolt_ZOLT_ScreenshotMode;
    }
    if (bb_input_KeyHit(kKeyF11)) bb_zolt_FullscreenFlip();
    if (bb_input_KeyHit(kKeyF4)) bbError(String());
}

static void EaseBackground() {
    float* style = bb_zolt_ZOLT_DrawStyle;
    for (int i = 0; i < 3; ++i)
        style[11 + i] -= (style[11 + i] - style[15 + i]) * kBackgroundEasing;
}

// Public operations

bool bbZoltAllZero(const void* data, size_t size) {
    if (g_gridZero && InGrid(data, size)) return true;
    const bool zero = ScanAllZero(static_cast<const unsigned char*>(data), size);
    if (zero && WholeGrid(data, size)) g_gridZero = true;
    return zero;
}

void bbZoltClearSparse(void* data, size_t size) {
    if (g_gridZero && InGrid(data, size)) return;
    auto* bytes = static_cast<unsigned char*>(data);
    for (size_t at = 0; at < size; at += kClearBlock) {
        const size_t n = std::min(kClearBlock, size - at);
        if (!ScanAllZero(bytes + at, n)) std::memset(bytes + at, 0, n);
    }
    if (WholeGrid(data, size)) g_gridZero = true;
}

void bbZoltNoteWrite(const void* data, size_t size) {
    const uintptr_t at = Address(data), grid = Address(bb_zolt_grid);
    if (size > 0 && at < grid + sizeof(bb_zolt_grid) && at + size > grid) g_gridZero = false;
}

void bbInitZoltWorld() {
    std::fill(std::begin(bb_zolt_obj), std::end(bb_zolt_obj), 0.0f);
    std::fill(std::begin(bb_zolt_plr), std::end(bb_zolt_plr), 0.0f);
    bbZoltClearSparse(bb_zolt_grid, sizeof(bb_zolt_grid));
}

void bb_zolt_UpdateWorld() {
    CountUpdate();
    if (bb_zolt_ZOLT_GameMode != kPlayMode) {
        bb_zolt_ZOLT_Paused = 0;
        bb_zolt_ZOLT_MenuPos[40] = 1;
    }
    FunctionKeys();
    EaseBackground();
    bb_zolt_PointerTick();
    bb_zolt_DoControls();
    bbZoltApplyMusicVolume();
}

void bb_zolt_ResetObjs() {
    std::fill(bb_zolt_obj, bb_zolt_obj + kObjResetFloats, 0.0f);
}

void bb_zolt_ResetPlrs() {
    std::fill(std::begin(bb_zolt_plr), std::end(bb_zolt_plr), 0.0f);
}

void bb_zolt_ResetGrid() {
    bbZoltClearSparse(bb_zolt_grid, kGridResetFloats * sizeof(float));
}

void bb_zolt_FlushGame(int grid, int players, int objects) {
    if (grid == 1) bb_zolt_ResetGrid();
    if (players == 1) bb_zolt_ResetPlrs();
    if (objects == 1) bb_zolt_ResetObjs();
    bb_zolt_ResetParticles();
    // Scattered afresh: zeroed stars would have depth 0 and never show or move.
    bb_zolt_ResetStars();
    bb_zolt_ZOLT_EndofGame = 0;
    bb_zolt_ZOLT_EndReason = 0;
}

int bb_zolt_FreeObj(int last, int stride) {
    if (last < 0) return -1;
    for (int i = 0; i <= last; ++i) {
        const long index = static_cast<long>(stride) * i;
        if (index < 0 || index >= kZoltObjFloats) return -1;
        if (bb_zolt_obj[index] == 0) return 10 * i;
    }
    return -1;
}

void bb_zolt_Gimme(int points, float x, float y, int player) {
    if (x != kZoltNoParticle) bbZoltThrowScore(x, y, points);
    if (player >= 1 && player <= 7) {
        float* block = bb_zolt_plr + kPlayerFloats * (player - 1);
        block[kPlayerScore] += static_cast<float>(points);
        block[kPlayerItems] += 1;
    }
}
