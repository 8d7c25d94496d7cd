// name_entry.cpp: the name-entry screen: the boxes, the character wheel with
// its repeat timing, cursor moves, delete, advance with copy, the pointer
// arrows and boxes, and the finish button.
//
// Owns no globals: edits bb_zolt_ZOLT_Username (profile.h) and keeps the
// cursor in the shared menu state (state.h) and its timing in the key locks
// (controls.h). Draws over the overlay background (options.h) through draw.h
// and text.h, reads the Enter key directly (host/input.h), plays the click
// effects (sound.h) and finishes with bb_zolt_Save.
#include "framework/name_entry.h"

#include <algorithm>
#include <initializer_list>

#include "framework/controls.h"
#include "framework/draw.h"
#include "framework/options.h"
#include "framework/profile.h"
#include "framework/sound.h"
#include "framework/state.h"
#include "framework/text.h"
#include "host/input.h"

// Constants
constexpr int kCursorEntry = 47;  // menu state entry of the cursor
constexpr int kLastBox = kZoltNameBoxes - 1;
constexpr int kBoxPitch = 32;       // units between two box centres
constexpr int kRowHalfWidth = 192;  // first box centre left of the screen centre
constexpr int kCursorLift = 8;      // the box under the cursor stands higher
constexpr int kArrowReach = 60;     // wheel arrows above and below the cursor box
constexpr int kRepeatDelay = 30;    // updates before the first repeat
constexpr int kRepeatShrink = 15;   // each repeat comes this much sooner ...
constexpr int kRepeatFastest = 2;   // ... down to every this many updates
constexpr int kFinishFrame = 11;
constexpr float kFinishX = 48, kFinishY = 38;
constexpr float kFinishScale = 0.75f;
constexpr int kGlyphBlinkMs = 2000;  // the finish glyph alternates pad / keyboard
constexpr int kGlyphPadMs = 1000;
constexpr int kKeyEnter = 13;

// Character codes (character minus 32) where the wheel jumps.
constexpr int kSpace = 0, kExclamation = 1, kNine = 25, kGreater = 30, kAt = 32, kA = 33;
constexpr int kTilde = 94;

// Key locks.
constexpr int kLockPress = 0, kLockRepeat = 1, kLockDelay = 2;

// Internal helpers

static bool Held(int slot) {
    return bb_zolt_PlayKey(slot, kZoltAnyDevice) != 0;
}

static void Click(int slot) {
    bb_zolt_PlaySFX(slot, kZoltRandomPitch, 1.0f, 0.0f);
}

// Up from a space runs A..Z and the following punctuation to "~", then back
// to A; ">" leads back to the space.
static int WheelNext(int code) {
    if (code == kSpace || code == kTilde) return kA;
    if (code == kGreater) return kSpace;
    return code + 1;
}

// Down from a space runs 9..0, "/".."!", "~".."A", "@" and back to the space.
static int WheelPrevious(int code) {
    if (code == kSpace) return kNine;
    if (code == kExclamation) return kTilde;
    if (code == kAt) return kSpace;
    return code - 1;
}

// Below box 0 the cursor wraps to the last box, past the last to box 0.
static int Wrapped(int cursor) {
    if (cursor < 0) return kLastBox;
    if (cursor > kLastBox) return 0;
    return cursor;
}

struct ArrowPresses {
    bool up = false;
    bool down = false;
};

// Records the boxes; a pointer on a box moves the cursor there, a pointer on
// one of the cursor box's arrows turns its wheel.
static ArrowPresses Boxes(int& cursor) {
    ArrowPresses arrows;
    const int w = bb_zolt_jscrw, h = bb_zolt_jscrh;
    for (int i = 0; i < kZoltNameBoxes; ++i) {
        const bool under = i == cursor;
        const float x = static_cast<float>(w / 2 - kRowHalfWidth + kBoxPitch * i);
        const float y = static_cast<float>(h / 2 - (under ? kCursorLift : 0));
        if (under) {
            bb_zolt_SetCol(100, 200, 100, 0.75f);
        } else {
            bb_zolt_SetCol(180, 100, 0, 0.5f);
        }
        bb_zolt_SetSize(1);
        bb_zolt_Rect(x - 16, y - 16, 30, 30);
        if (bb_zolt_mdAll > 0 && bb_zolt_MouseIn(x - 16, y - 16, 30, 30)) cursor = i;

        bb_zolt_SetCol(255, 255, 255, 1);
        if (bb_zolt_ZOLT_Font >= 1 && bb_zolt_ZOLT_Font <= 99) {
            const int code = bb_zolt_ZOLT_Username[i];
            bb_zolt_DrawImg(bb_zolt_ZOLT_Font, x + 8, y - 8, (code >= 0 && code <= 128) ? code : 0);
        }
        if (!under) continue;
        bb_zolt_SetRot(90);
        bb_zolt_Text(x, y - kArrowReach, u">", 1, 1);
        bb_zolt_Text(x, y + kArrowReach, u"<", 1, 1);
        if (bb_zolt_kdis[kLockPress] == 0) {
            if (bb_zolt_MouseIn_Centered(x - 8, y - kArrowReach, 64, 40)) arrows.up = true;
            if (bb_zolt_MouseIn_Centered(x - 8, y + kArrowReach, 64, 40)) arrows.down = true;
        }
        bb_zolt_SetRot(0);
    }
    return arrows;
}

// Turns the wheel at once, then after the repeat delay, which shrinks with
// every step down to the fastest rate.
static void Wheel(int cursor, const ArrowPresses& arrows) {
    int32_t* locks = bb_zolt_kdis;
    locks[kLockRepeat] = std::max(locks[kLockRepeat] - 1, 0);
    const bool next = Held(kZoltSlotUp) || arrows.up;
    const bool previous = Held(kZoltSlotDown) || arrows.down;
    if (!next && !previous) {
        locks[kLockRepeat] = 0;
        locks[kLockDelay] = kRepeatDelay;
        return;
    }
    if (locks[kLockRepeat] != 0) return;
    int32_t& code = bb_zolt_ZOLT_Username[cursor];
    code = previous ? WheelPrevious(code) : WheelNext(code);
    Click(kZoltSfxMove);
    locks[kLockRepeat] = locks[kLockDelay];
    locks[kLockDelay] = std::max(locks[kLockDelay] - kRepeatShrink, kRepeatFastest);
}

// Left, right, delete and advance, each once per press.
static void CursorKeys(int& cursor) {
    int32_t& lock = bb_zolt_kdis[kLockPress];
    const bool left = Held(kZoltSlotLeft), right = Held(kZoltSlotRight);
    if (left && lock == 0) {
        --cursor;
        Click(kZoltSfxMove);
        lock = 1;
    }
    if (right && lock == 0) {
        ++cursor;
        Click(kZoltSfxMove);
        lock = 1;
    }
    if (!left && !right && Held(kZoltSlotAction2) && lock == 0) {
        bb_zolt_ZOLT_Username[cursor] = kSpace;
        cursor = std::max(cursor - 1, 0);
        Click(kZoltSfxMove);
        lock = 1;
    }
    // Enter also counts as action 1, but it finishes instead of advancing.
    if (Held(kZoltSlotAction1) && lock == 0 && !bb_input_KeyDown(kKeyEnter)) {
        const int remembered = bb_zolt_ZOLT_Username[cursor];
        cursor = std::min(cursor + 1, kLastBox);
        Click(kZoltSfxMove);
        lock = 1;
        if (bb_zolt_ZOLT_Username[cursor] == kSpace) bb_zolt_ZOLT_Username[cursor] = remembered;
    }
}

// Records the finish button and its label; true while it is pressed.
static bool FinishButton() {
    bb_zolt_SetSize(kFinishScale);
    const bool pressed =
        bb_zolt_Button(kZoltImageIcons, kFinishX, kFinishY, kFinishFrame) == 1 && bb_zolt_mdAll > 0;
    int phase = bbZoltMillisecs() % kGlyphBlinkMs;
    if (phase < 0) phase += kGlyphBlinkMs;
    bb_zolt_KeyPadMouse = phase < kGlyphPadMs ? 1 : 0;
    bb_zolt_SetSize(0.5f);
    bb_zolt_Text(kFinishX, 84, u"Finish", 1, 1);
    const char16_t glyph[] = {kZoltEscape, u'I'};
    bb_zolt_Text(kFinishX, 66, std::u16string_view(glyph, 2), 1, 1);
    return pressed;
}

static void Finish() {
    bb_zolt_ZOLT_ForceSend = 1;
    bb_zolt_ZOLT_OptCred = 0;
    Click(kZoltSfxChoose);
    bb_zolt_LockKeys();
    bb_zolt_Save();
}

// Public operations

void bbInitZoltNameEntry() {
    // Nothing of its own to reset: see the header.
}

void bb_zolt_EnterName() {
    bbZoltOverlayBackground();
    int& cursor = bb_zolt_ZOLT_MenuPos[kCursorEntry];
    // The cursor indexes the name: never let a value left by another screen
    // reach past it.
    cursor = Wrapped(cursor);

    bool anyHeld = false;
    for (int slot : {kZoltSlotAction1, kZoltSlotAction2, 12, kZoltSlotAction4, kZoltSlotBack,
                     kZoltSlotUp, kZoltSlotLeft, kZoltSlotRight, kZoltSlotDown}) {
        anyHeld = anyHeld || Held(slot);
    }
    if (!anyHeld) bb_zolt_kdis[kLockPress] = 0;

    bb_zolt_SetSize(1.25f);
    bb_zolt_Text(static_cast<float>(bb_zolt_jscrw / 2), static_cast<float>(bb_zolt_jscrh / 2 - 128),
                 u"Enter Your Name", 1, 1);

    const ArrowPresses arrows = Boxes(cursor);
    Wheel(cursor, arrows);
    CursorKeys(cursor);
    cursor = Wrapped(cursor);

    const bool pressed = FinishButton();
    const bool finish =
        Held(kZoltSlotAction4) || Held(kZoltSlotBack) || bb_input_KeyDown(kKeyEnter) || pressed;
    if (finish && bb_zolt_kdis[kLockPress] == 0) Finish();
}
