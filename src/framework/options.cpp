// options.cpp: the options screen (rows, sliders, toggles, buttons, scrolling
// and dragging) and the overlay screens' tiled background.
//
// Owns no globals of its own: the screen keeps its state in the shared menu
// state (state.h) and the key locks (controls.h). Records through draw.h and
// text.h, plays the framework's click effects (sound.h), switches the window
// with bb_zolt_FullscreenFlip (state.h) and saves with bb_zolt_Save
// (profile.h).
#include "framework/options.h"

#include <algorithm>
#include <cmath>

#include "framework/controls.h"
#include "framework/draw.h"
#include "framework/profile.h"
#include "framework/sound.h"
#include "framework/state.h"
#include "framework/text.h"

// Constants
constexpr int kTileFrame = 48;            // frame of the background tile
constexpr int kTileSide = 64;             // tile spacing and drift period
constexpr int kTileMsPerStep = 64;        // milliseconds per unit of drift and hue
constexpr float kTileAlpha = 0.2f;        // the tile is a faint overlay
constexpr float kBackgroundLevel = 0.4f;  // brightness of the hue-wheel background
constexpr int kMaxListOffset = 128;       // the target offset never rests below the top row
constexpr float kScrollEasing = 0.125f;   // share of the gap to the target shown per update
constexpr int kMaxScrollSpeed = 8;        // scroll speed clamp
constexpr float kSpeedDecay = 0.9f;       // speed lost per update
constexpr int kFastDrag = 3;              // a faster drag stops the snap to the selection
constexpr int kAutoScrollStep = 16;       // snap speed toward the selected row
constexpr int kShortListStep = 8;         // pull of a list that ends above the middle
constexpr int kRowHalfHeight = 34;        // bar of a row: 420 x 68
constexpr int kRowWidth = 420;
constexpr int kRowHeight = 68;
constexpr int kRowHalfWidth = 210;
constexpr int kValueOffset = 72;  // toggle text right of the screen centre
constexpr int kSliderStart = 88;  // first slider mark left of the centre
constexpr int kSliderStep = 22;   // units between slider marks
constexpr int kBandMargin = 64;   // pointer band of a row: 64 .. W - 64

// Key locks.
constexpr int kLockConfirm = 30, kLockSideways = 31, kLockUpDown = 32;
constexpr int kLockPress = 33, kLockPointer = 34, kLockBack = 38, kLockNoSnap = 47;
constexpr int kPointerDragging = -1;  // lock 34 while the list is dragged
constexpr int kPointerSlider = -2;    // lock 34 while a slider is pressed

// Menu state entries of the screen.
constexpr int kSpeedEntry = 46, kTargetEntry = 47, kShownEntry = 48, kSelectedEntry = 49;

// Settings entries the screen edits or mirrors.
constexpr int kSetMusic = 0, kSetEffects = 1, kSetInvertLeft = 11, kSetInvertRight = 12;
constexpr int kSetOverscan = 21, kSetFramerate = 22, kSetScreenshot = 23;

// Internal helpers

static int* MenuPos(int entry) {
    return &bb_zolt_ZOLT_MenuPos[entry];
}

static bool Held(int slot) {
    return bb_zolt_PlayKey(slot, kZoltAnyDevice) != 0;
}

static void Click(int slot) {
    bb_zolt_PlaySFX(slot, kZoltRandomPitch, 1.0f, 0.0f);
}

// The settings entry a row edits; an entry outside the array edits a scratch
// value, so a bad row number cannot reach past the table.
static int32_t& Setting(int index) {
    static int32_t scratch;
    if (index < 0 || index >= kZoltSettings) {
        scratch = 0;
        return scratch;
    }
    return bb_zolt_ZOLT_Set[index];
}

// The toggle's text for its value.
static const char16_t* ToggleText(int labels, int value) {
    if (labels == 2) return value == 1 ? u"Inverted   " : u"   Standard";
    return value == 1 ? u"    On" : u"Off   ";
}

static void Leave() {
    bb_zolt_ZOLT_OptCred = 0;
    bb_zolt_LockKeys();
    Click(kZoltSfxChoose);
    bb_zolt_Save();
}

// Eases the shown offset toward the target and lets the scroll speed move the
// target; the speed runs down by one step per update.
static void Scroll() {
    int& shown = *MenuPos(kShownEntry);
    int& target = *MenuPos(kTargetEntry);
    int& speed = *MenuPos(kSpeedEntry);
    const float eased =
        static_cast<float>(shown) - static_cast<float>(shown - target) * kScrollEasing;
    shown = static_cast<int>(eased);
    if (std::fabs(static_cast<float>(shown - target)) < 1) shown = target;
    target = std::min(target, kMaxListOffset) + speed;
    speed = std::clamp(speed, -kMaxScrollSpeed, kMaxScrollSpeed);
    const float slowed = static_cast<float>(speed) + (speed < 0 ? kSpeedDecay : -kSpeedDecay);
    speed = std::abs(speed) < kSpeedDecay ? 0 : static_cast<int>(slowed);
}

// White corner marks that show how much of the picture a television crops.
static void OverscanMarks() {
    const float w = static_cast<float>(bb_zolt_jscrw);
    const float h = static_cast<float>(bb_zolt_jscrh);
    bb_zolt_SetCol(255, 255, 255, 1);
    const float marks[8][4] = {
        {0, 0, 64, 24},           {0, 0, 24, 64},           {w - 64, 0, 64, 24},
        {w - 24, 0, 24, 64},      {0, h - 24, 64, 24},      {0, h - 64, 24, 64},
        {w - 64, h - 24, 64, 24}, {w - 24, h - 64, 24, 64},
    };
    for (const auto& m : marks) bb_zolt_Rect(m[0], m[1], m[2], m[3]);
}

// Pointer dragging scrolls the list; the list-wide key locks are let go when
// their controls are.
static void DragAndRelease() {
    int& pointerLock = bb_zolt_kdis[kLockPointer];
    if (bb_zolt_mdAll > 0 && (pointerLock == 0 || pointerLock == kPointerDragging)) {
        // Lock 34 is still 0 only in the first update of a press, which has no
        // motion yet: the pointer's motion then still holds the last drag's.
        const int motion = pointerLock == 0 ? 0 : bb_zolt_msy;
        pointerLock = kPointerDragging;
        int& speed = *MenuPos(kSpeedEntry);
        speed = speed + 2 * motion;
        if (speed < -kFastDrag || speed > kFastDrag) bb_zolt_kdis[kLockNoSnap] = 1;
    }
    if (!Held(kZoltSlotAction1) && !Held(kZoltSlotAction2)) bb_zolt_kdis[kLockConfirm] = 0;
    if (!Held(kZoltSlotLeft) && !Held(kZoltSlotRight)) bb_zolt_kdis[kLockSideways] = 0;
    if (!Held(kZoltSlotUp) && !Held(kZoltSlotDown)) bb_zolt_kdis[kLockUpDown] = 0;
    if (bb_zolt_mdAll == 0) {
        bb_zolt_kdis[kLockPress] = 0;
        pointerLock = 0;
    }
}

static void MoveSelection(int lastRow) {
    int& selected = *MenuPos(kSelectedEntry);
    if (bb_zolt_kdis[kLockUpDown] != 0) return;
    int step = 0;
    if (Held(kZoltSlotUp) && selected > 0) step = -1;
    if (step == 0 && Held(kZoltSlotDown) && selected < lastRow) step = 1;
    if (step == 0) return;
    selected += step;
    bb_zolt_kdis[kLockUpDown] = 1;
    Click(kZoltSfxMove);
    bb_zolt_kdis[kLockNoSnap] = 0;
}

static void BackControls() {
    const bool back = Held(kZoltSlotAction3) || Held(kZoltSlotBack);
    if (back && bb_zolt_kdis[kLockBack] == 0) {
        bb_zolt_LockKeys();
        bb_zolt_ZOLT_OptCred = 0;
        Click(kZoltSfxChoose);
        bb_zolt_kdis[kLockNoSnap] = 0;
        bb_zolt_Save();
    }
    if (!back) bb_zolt_kdis[kLockBack] = 0;
}

// A pointer press may set a toggle or a slider: not the press that selected
// the row or set a toggle (lock 33), and not a drag of the list passing over it.
static bool ValuePressAllowed() {
    const int pointerLock = bb_zolt_kdis[kLockPointer];
    return bb_zolt_kdis[kLockPress] == 0 && (pointerLock == 0 || pointerLock == kPointerSlider);
}

// The slider's marks; a press on a mark of the selected row sets the value,
// and sliding along the marks follows the pointer.
static void Slider(int y, int32_t& value, bool selected) {
    const int centre = bb_zolt_jscrw / 2;
    for (int i = 0; i <= 10; ++i) {
        const float x = static_cast<float>(centre - kSliderStart + kSliderStep * i);
        if (i == value) {
            bb_zolt_Text(x, static_cast<float>(y + 2), u"#", 1, 1);
        } else {
            bb_zolt_Text(x, static_cast<float>(y + 2 - 2 * i), u".", 1, 1);
        }
        if (selected && ValuePressAllowed() &&
            bb_zolt_MouseIn_Centered(x - 6, static_cast<float>(y), 22, 46)) {
            bb_zolt_kdis[kLockPointer] = kPointerSlider;
            if (i != value) {
                value = i;
                Click(kZoltSfxMove);
            }
        }
    }
}

static void Toggle(int y, int32_t& value, int labels, bool selected) {
    const float x = static_cast<float>(bb_zolt_jscrw / 2 + kValueOffset);
    bb_zolt_Text(x, static_cast<float>(y - 8), ToggleText(labels, value), 1, 1);
    if (selected && ValuePressAllowed() &&
        bb_zolt_MouseIn_Centered(x, static_cast<float>(y), 220, 62)) {
        bb_zolt_kdis[kLockPointer] = 1;
        bb_zolt_kdis[kLockPress] = 1;
        value = 1 - value;
        Click(kZoltSfxMove);
    }
}

// Public operations

void bbInitZoltOptions() {
    *MenuPos(kSpeedEntry) = 0;
    *MenuPos(kShownEntry) = 0;
    *MenuPos(kSelectedEntry) = 0;
}

void bbZoltOverlayBackground() {
    const int steps = bbZoltMillisecs() / kTileMsPerStep;
    bb_zolt_BGRot(static_cast<float>(steps), 1, kBackgroundLevel);
    int c = steps % kTileSide;
    if (c < 0) c += kTileSide;
    bb_zolt_SetCol(255, 255, 255, kTileAlpha);
    for (int i = -1; i <= 14; ++i) {
        for (int j = 0; j <= 14; ++j) {
            bb_zolt_DrawImg(kZoltImageOptions, static_cast<float>(kTileSide * i + c),
                            static_cast<float>(kTileSide * j - c), kTileFrame);
        }
    }
    bb_zolt_ResetDraw();
}

int bb_zolt_Option(int y, int setting, int row, int icon, const String& label, int low, int high,
                   int labels) {
    const int w = bb_zolt_jscrw;
    const int h = bb_zolt_jscrh;
    int& selected = *MenuPos(kSelectedEntry);
    if (row == selected && bb_zolt_kdis[kLockNoSnap] == 0) {
        if (y < 64) *MenuPos(kTargetEntry) += kAutoScrollStep;
        if (y >= h - 63) *MenuPos(kTargetEntry) -= kAutoScrollStep;
    }
    if (!(y > -97 && y <= h + 96)) return 0;

    const float x0 = static_cast<float>(w / 2 - kRowHalfWidth);
    const float top = static_cast<float>(y - kRowHalfHeight);
    const float fy = static_cast<float>(y);
    if (row == selected) {
        bb_zolt_Ink(row % 9 + 1, 1.25f);
        bb_zolt_Alpha(0.75f);
    } else {
        bb_zolt_Ink(row % 9 + 1, 0.6f);
        bb_zolt_Alpha(0.5f);
    }
    bb_zolt_Rect(x0, top, kRowWidth, kRowHeight);

    // A first press on a row only selects it: locks 33 and 34 keep that press
    // from also changing the value or dragging the list.
    if (bb_zolt_kdis[kLockPointer] == 0 && bb_zolt_MouseIn(x0, top, kRowWidth, kRowHeight)) {
        bb_zolt_kdis[kLockNoSnap] = 0;
        if (row != selected) {
            selected = row;
            bb_zolt_kdis[kLockPointer] = 1;
            bb_zolt_kdis[kLockPress] = 1;
            Click(kZoltSfxMove);
        }
    }

    bb_zolt_SetCol(0, 0, 0, 0.5f);
    bb_zolt_Rect(x0 + 1, fy - 33, 66, 66);
    bb_zolt_SetCol(255, 255, 255, 1);
    bb_zolt_DrawImg(kZoltImageOptions, x0 + 33, fy, icon);
    bb_zolt_SetSize(0.5f);
    bb_zolt_Text(x0 + 4, fy - 44, label, 0, 1);
    bb_zolt_SetSize(1);

    int32_t& value = Setting(setting);
    const bool isSelected = row == selected;
    if (low == 0 && high == 1) Toggle(y, value, labels, isSelected);
    if (low == 0 && high == 10) Slider(y, value, isSelected);

    if (isSelected) {
        if (Held(kZoltSlotLeft) && bb_zolt_kdis[kLockSideways] == 0) {
            bb_zolt_kdis[kLockSideways] = 1;
            --value;
            Click(kZoltSfxMove);
        }
        if (Held(kZoltSlotRight) && bb_zolt_kdis[kLockSideways] == 0) {
            bb_zolt_kdis[kLockSideways] = 1;
            ++value;
            Click(kZoltSfxMove);
        }
        value = std::clamp(value, low, std::max(low, high));
        if ((Held(kZoltSlotAction1) || Held(kZoltSlotAction2)) && bb_zolt_kdis[kLockConfirm] == 0) {
            value = value == low ? high : low;
            Click(kZoltSfxChoose);
            bb_zolt_LockKeys();
            return 1;
        }
    }

    if (bb_zolt_kdis[kLockPointer] == 0 &&
        bb_zolt_MouseIn(kBandMargin, top, static_cast<float>(w - 2 * kBandMargin), kRowHeight)) {
        return row == 0 && selected == 0 ? 1 : 0;
    }
    return 0;
}

void bb_zolt_Options() {
    bbZoltOverlayBackground();
    const int e = *MenuPos(kShownEntry);
    Scroll();

    const int console = bb_zolt_isOuya == 1 ? 1 : 0;
    const int lastRow = 7 + console;
    auto rowY = [e](int row) { return e + kZoltOptionRowStep * row; };

    if (bb_zolt_Option(e, kZoltButtonSetting, 0, 0, u"Back", 0, 0, 0) == 1) {
        *MenuPos(kSelectedEntry) = 0;
        Leave();
    }
    if (console == 1) {
        bb_zolt_Option(rowY(1), kSetOverscan, 1, 3, u"Overscan", 0, 10, 0);
        if (*MenuPos(kSelectedEntry) == 1) OverscanMarks();
    }
    const int r = console;  // the rows below move down one in console mode
    if (bb_zolt_Option(rowY(1 + r), kZoltButtonSetting, 1 + r, 3, u"Fullscreen [F11]", 0, 0, 0) ==
        1) {
        bb_zolt_FullscreenFlip();
    }
    const int music = bb_zolt_ZOLT_Set[kSetMusic];
    bb_zolt_Option(rowY(2 + r), kSetEffects, 2 + r, 1, u"SFX", 0, 10, 0);
    bb_zolt_Option(rowY(3 + r), kSetMusic, 3 + r, 2, u"Music", 0, 10, 0);
    // The framework tick applies the volume at the start of the next update;
    // apply it now so the change is heard in the same frame.
    if (bb_zolt_ZOLT_Set[kSetMusic] != music) bbZoltApplyMusicVolume();
    bb_zolt_Option(rowY(4 + r), kSetInvertLeft, 4 + r, 4, u"Invert Y - Left Stick", 0, 1, 2);
    bb_zolt_Option(rowY(5 + r), kSetInvertRight, 5 + r, 5, u"Invert Y - Right Stick", 0, 1, 2);
    bb_zolt_Option(rowY(6 + r), kSetScreenshot, 6 + r, 3, u"Screenshot Mode [F2]", 0, 1, 0);
    bb_zolt_ZOLT_ScreenshotMode = bb_zolt_ZOLT_Set[kSetScreenshot];
    bb_zolt_Option(rowY(7 + r), kSetFramerate, 7 + r, 47, u"Framerate [F1]", 0, 1, 0);
    bb_zolt_ZOLT_DebugMode = bb_zolt_ZOLT_Set[kSetFramerate];

    if (rowY(lastRow + 1) < bb_zolt_jscrh / 2) *MenuPos(kTargetEntry) += kShortListStep;
    DragAndRelease();
    MoveSelection(lastRow);
    BackControls();
}
