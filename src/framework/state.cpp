// state.cpp: framework state, the commit of the draw list, the draw style
// reset, settings and the shared random generator.
//
// Owns the globals of state.h. The render side (bb_zolt_RenderWorld, the
// window/full-screen switch) lives in render_world.cpp. Depends on the host clock,
// the particle step (particles.h) and text (text.h) for the statistics line.
// bbZoltAddRecord lives with the recording calls in draw.cpp.
#include "framework/state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "framework/controls.h"
#include "framework/particles.h"
#include "framework/text.h"
#include "host/app.h"
#include "wire/longest_game.h"  // the virtual screen's size bounds a replay

// Constants
constexpr uint32_t kRndMultiplier = 1664525u;    // linear congruential step
// One generator step is seed*1664525+1013904223, taken modulo 2^32 through uint32 wraparound.
constexpr uint32_t kRndIncrement = 1013904223u;  // linear congruential step
constexpr int kSeedWarmUpSteps = 21;             // steps after seeding
// bb_zolt_Rand widens its range by this amount so that the floor can reach hi but never hi+1,
// because bb_random_Rnd is below 1.
constexpr float kRandUpperReach = 0.99f;         // makes bb_zolt_Rand include hi
// The fixed text of the statistics line is 28 characters and each number takes at most 11, so the
// 61-character worst case fits.
constexpr int kStatsTextSize = 96;               // units of the statistics line
constexpr float kStatsTextScale = 0.5f;          // size of the statistics line
constexpr int kDefaultVolume = 7;                // music and effect volume 0..10

// Globals
int32_t bb_zolt_jscrw;
int32_t bb_zolt_jscrh;
int32_t bb_zolt_ZOLT_TargetSize;
float bb_zolt_ZOLT_Scale;
int32_t bb_zolt_RealW, bb_zolt_RealH;
int32_t bb_zolt_WRealW, bb_zolt_WRealH;
int32_t bb_zolt_ZOLT_Orientation;
int32_t bb_zolt_overscan;
int32_t bb_zolt_ZOLT_Fullscreen;
float bb_zolt_scrx, bb_zolt_scry;
float bb_zolt_aimx, bb_zolt_aimy;
float bb_zolt_ZOLT_ScrollX, bb_zolt_ZOLT_ScrollY;

float bb_zolt_ZOLT_DrawStyle[kZoltStyleFloats];
float bb_zolt_ZOLT_Draw[kZoltListFloats];
int32_t bb_zolt_Sprtup;
float bb_zolt_ZOLT_Buffer[kZoltListFloats];
int32_t bb_zolt_Bufferup;
bool bbZoltWritingRecords = true;
// Set when the current update counted a record without writing it. The mark moves to the buffer on
// commit.
static bool g_drawUnwritten = false;    // bb_zolt_ZOLT_Draw's records in use
static bool g_bufferUnwritten = false;  // bb_zolt_ZOLT_Buffer's

float bb_zolt_ZOLT_Data[kZoltDataEntries];
int32_t bb_zolt_ZOLT_DebugMode;
int32_t bb_zolt_ZOLT_ScreenshotMode;

int32_t bb_zolt_ZOLT_Set[kZoltSettings];

int32_t bb_zolt_ZOLT_Loader;
int32_t bb_zolt_ZOLT_GameMode;
int32_t bb_zolt_ZOLT_OptCred;
int32_t bb_zolt_ZOLT_GameType;
int32_t bb_zolt_ZOLT_MenuPos[kZoltMenuPosEntries];
int32_t bb_zolt_ZOLT_Paused;
int32_t bb_zolt_ZOLT_EndofGame;
int32_t bb_zolt_ZOLT_EndReason;
int32_t bb_zolt_ZOLT_CanSend;
int32_t bb_zolt_ZOLT_ForceSend;
int32_t bb_zolt_ZOLT_GameVersion;

int32_t bb_zolt_ZOLT_GameNum;
int32_t bb_zolt_HasQuit;

uint32_t bb_random_Seed;
int32_t bb_zolt_ZOLT_Seed;

// Internal helpers

static void StepSeed() {
    // Unsigned arithmetic wraps, so the step is defined for every seed.
    bb_random_Seed = bb_random_Seed * kRndMultiplier + kRndIncrement;
}

// Appends the decimal digits of `value` to `out` at `length`.
static int AppendInt(char16_t* out, int length, int32_t value) {
    // Twelve chars hold "-2147483648" plus the terminator. The caller must leave room in out for
    // up to 11 more characters.
    char digits[12];
    const int n = std::snprintf(digits, sizeof digits, "%d", value);
    for (int i = 0; i < n; ++i) out[length++] = static_cast<char16_t>(digits[i]);
    return length;
}

static int AppendText(char16_t* out, int length, const char* text) {
    while (*text) out[length++] = static_cast<char16_t>(*text++);
    return length;
}

// "Update U - Render R (S sprites)" without touching the heap.
static void RecordStatisticsLine() {
    // Statistics entries 1..3 hold the update, render and sprite counts, truncated here to whole
    // numbers.
    const int updates = static_cast<int>(bb_zolt_ZOLT_Data[1]);
    const int renders = static_cast<int>(bb_zolt_ZOLT_Data[2]);
    const int sprites = static_cast<int>(bb_zolt_ZOLT_Data[3]);
    // The reset may itself record a style record before the line's scale is set. The line is drawn
    // at the bottom-left, 32 units above the screen's bottom.
    bb_zolt_ResetDraw();
    bb_zolt_ZOLT_DrawStyle[4] = kStatsTextScale;
    bb_zolt_ZOLT_DrawStyle[5] = kStatsTextScale;
    char16_t line[kStatsTextSize];
    int n = AppendText(line, 0, "Update ");
    n = AppendInt(line, n, updates);
    n = AppendText(line, n, " - Render ");
    n = AppendInt(line, n, renders);
    n = AppendText(line, n, " (");
    n = AppendInt(line, n, sprites);
    n = AppendText(line, n, " sprites)");
    if (bb_zolt_ZOLT_Font != 0) {
        bb_zolt_Text(16, static_cast<float>(bb_zolt_jscrh - 32), std::u16string_view(line, n), 0, 0,
                     0, 0);
    }
}

// Public operations

void bbInitZoltState() {
    bb_zolt_jscrw = wire::kVirtualScreen;
    bb_zolt_jscrh = 600;
    bb_zolt_ZOLT_TargetSize = wire::kVirtualScreen;
    bb_zolt_ZOLT_Scale = 0;
    bb_zolt_RealW = bb_zolt_RealH = 0;
    bb_zolt_WRealW = bb_zolt_WRealH = 0;
    bb_zolt_ZOLT_Orientation = 0;
    bb_zolt_overscan = 0;
    bb_zolt_ZOLT_Fullscreen = 0;
    bb_zolt_scrx = bb_zolt_scry = 0;
    bb_zolt_aimx = bb_zolt_aimy = 0;
    bb_zolt_ZOLT_ScrollX = bb_zolt_ZOLT_ScrollY = 0;
    std::fill(std::begin(bb_zolt_ZOLT_DrawStyle), std::end(bb_zolt_ZOLT_DrawStyle), 0.0f);
    std::fill(std::begin(bb_zolt_ZOLT_Draw), std::end(bb_zolt_ZOLT_Draw), 0.0f);
    std::fill(std::begin(bb_zolt_ZOLT_Buffer), std::end(bb_zolt_ZOLT_Buffer), 0.0f);
    bb_zolt_Sprtup = 0;
    bb_zolt_Bufferup = 0;
    std::fill(std::begin(bb_zolt_ZOLT_Data), std::end(bb_zolt_ZOLT_Data), 0.0f);
    bb_zolt_ZOLT_DebugMode = 0;
    bb_zolt_ZOLT_ScreenshotMode = 0;
    std::fill(std::begin(bb_zolt_ZOLT_Set), std::end(bb_zolt_ZOLT_Set), 0);
    bb_zolt_ZOLT_Loader = 1;
    bb_zolt_ZOLT_GameMode = 0;
    bb_zolt_ZOLT_OptCred = 0;
    bb_zolt_ZOLT_GameType = 0;
    std::fill(std::begin(bb_zolt_ZOLT_MenuPos), std::end(bb_zolt_ZOLT_MenuPos), 0);
    bb_zolt_ZOLT_Paused = 0;
    bb_zolt_ZOLT_EndofGame = 0;
    bb_zolt_ZOLT_EndReason = 0;
    bb_zolt_ZOLT_CanSend = 1;
    bb_zolt_ZOLT_ForceSend = 0;
    bb_zolt_ZOLT_GameVersion = 1;
    bb_zolt_ZOLT_GameNum = 0;
    bb_zolt_HasQuit = 0;
    // Fixed seeds make every draw taken before bb_zolt_SeedRnd repeat from run to run.
    bb_random_Seed = 1234;
    bb_zolt_ZOLT_Seed = 123456;
}

int bbZoltMillisecs() {
    // With no host game the clock reads 0, so seeding from the clock then gives seed 0.
    return bb_app__game ? bb_app_Millisecs() : 0;
}

void bb_zolt_Buffer() {
    // Particles and the debug line are recorded before the commit test, so they join this update's
    // list.
    bb_zolt_DoParticles();
    if (bb_zolt_ZOLT_DebugMode == 1) RecordStatisticsLine();
    // An update with 15 records or fewer commits nothing. The buffer keeps the previous picture
    // and renders replay it again.
    if (bb_zolt_Sprtup > kZoltCommitThreshold) {
        // Records left unwritten are not worth copying: the list is not whole.
        if (!g_drawUnwritten)
            std::memcpy(bb_zolt_ZOLT_Buffer, bb_zolt_ZOLT_Draw,
                        sizeof(float) * kZoltRecordFloats * bb_zolt_Sprtup);
        // When writing is switched off, the copy is skipped but the count still moves and the
        // buffer inherits the unwritten mark. Counts therefore match a run that wrote.
        g_bufferUnwritten = g_drawUnwritten;
        g_drawUnwritten = false;
        bb_zolt_Bufferup = bb_zolt_Sprtup;
        bb_zolt_Sprtup = 0;
    }
}

void bbZoltWriteRecords(bool write) {
    bbZoltWritingRecords = write;
    g_drawUnwritten = false;
}

void bbZoltNoteUnwrittenRecords() {
    g_drawUnwritten = true;
}

bool bbZoltDrawListsWhole() {
    // A marked list counts as whole when it holds no records.
    return !(g_drawUnwritten && bb_zolt_Sprtup > 0) && !(g_bufferUnwritten && bb_zolt_Bufferup > 0);
}

void bbZoltDrawListsRestored() {
    g_drawUnwritten = g_bufferUnwritten = false;
}

void bb_zolt_ResetDraw() {
    float* style = bb_zolt_ZOLT_DrawStyle;
    // When records already exist and entry 7 or 8 is nonzero, a style record carries their zeroing
    // into the list for the replay. With an empty list no record is added.
    if (bb_zolt_Sprtup > 0 && (style[7] != 0 || style[8] != 0)) {
        style[7] = 0;
        style[8] = 0;
        bbZoltAddRecord(kZoltCmdStyle);
    }
    // Entries 0..8 become 1, 255, 255, 255, 1, 1, 0, 0, 0. Later entries, such as the clear colour
    // in 14..17, are left unchanged.
    style[0] = 1;
    style[1] = style[2] = style[3] = 255;
    style[4] = style[5] = 1;
    style[6] = style[7] = style[8] = 0;
}

void bb_zolt_SetSize(float sx, float sy) {
    // SetSize(0.4) scales both axes by 0.4. SetSize(-1, 1) mirrors horizontally.
    if (sy == kZoltSameAsPrevious) sy = sx;
    bb_zolt_ZOLT_DrawStyle[4] = sx;
    bb_zolt_ZOLT_DrawStyle[5] = sy;
}

void bb_zolt_SetCLSCol(int r, int g, int b, float alpha) {
    // Colour channels are clamped to 0..255 and alpha to 0..1 before they are stored in entries
    // 15..17 and 14.
    bb_zolt_ZOLT_DrawStyle[15] = static_cast<float>(std::clamp(r, 0, 255));
    bb_zolt_ZOLT_DrawStyle[16] = static_cast<float>(std::clamp(g, 0, 255));
    bb_zolt_ZOLT_DrawStyle[17] = static_cast<float>(std::clamp(b, 0, 255));
    bb_zolt_ZOLT_DrawStyle[14] = std::clamp(alpha, 0.0f, 1.0f);
}

void bb_zolt_SetDefaults() {
    bb_zolt_ZOLT_Set[0] = kDefaultVolume;
    bb_zolt_ZOLT_Set[1] = kDefaultVolume;
    // Only these six settings change. A console gets 0, 0 and 5 where other platforms get 1, 1 and
    // 0.
    const bool console = bb_zolt_isOuya == 1;
    bb_zolt_ZOLT_Set[11] = console ? 0 : 1;
    bb_zolt_ZOLT_Set[12] = console ? 0 : 1;
    bb_zolt_ZOLT_Set[21] = console ? 5 : 0;
    bb_zolt_ZOLT_Set[22] = 0;
}

int bb_zolt_SetSet(int index, int value) {
    // Indices outside 0..249 return 0 without writing, so entries 250..255 cannot be reached
    // through this call.
    if (index < 0 || index >= kZoltSettingsWritable) return 0;
    // Because -3717 means read, that value can never be stored through this call.
    if (value == kZoltReadOnly) return bb_zolt_ZOLT_Set[index];
    bb_zolt_ZOLT_Set[index] = value;
    return value;
}

void bb_zolt_SeedRnd(int seed) {
    // bb_zolt_ZOLT_Seed keeps the seed actually used, the clock reading when asked for the clock.
    // Seeding again with it reproduces the same sequence.
    bb_zolt_ZOLT_Seed = seed;
    if (seed == kZoltSeedFromClock) {
        seed = bbZoltMillisecs();
        bb_zolt_ZOLT_Seed = seed;
    }
    // A negative seed wraps into uint32, and 21 steps then run before the first draw.
    bb_random_Seed = static_cast<uint32_t>(seed);
    for (int i = 0; i < kSeedWarmUpSteps; ++i) StepSeed();
}

float bb_random_Rnd() {
    StepSeed();
    // The top 24 bits of the stepped seed are divided by 2^24, giving a float in [0,1) that is
    // exact in single precision. A stepped seed of 0x80000000 gives 0.5.
    return static_cast<float>(bb_random_Seed >> 8) / 16777216.0f;
}

float bb_random_Rnd2(float lo, float hi) {
    // Each call takes exactly one generator step. The result lies in [lo,hi) when lo < hi.
    return lo + bb_random_Rnd() * (hi - lo);
}

float bb_random_Rnd3(float range) {
    return bb_random_Rnd() * range;
}

int bb_zolt_Rand(int lo, int hi) {
    // With lo 1 and hi 3 the value is 1 plus a draw times 2.99, which lies in [1,3.99), so the
    // floor yields 1, 2 or 3. Each call takes one step.
    const float flo = static_cast<float>(lo);
    return static_cast<int>(
        std::floor(flo + bb_random_Rnd() * (static_cast<float>(hi) + kRandUpperReach - flo)));
}
