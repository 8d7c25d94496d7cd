// controls.cpp: the pointer tick, the control table, the virtual pad, hit
// tests, bb_zolt_Button and the key locks.
//
// Owns the globals of controls.h. Reads the input device through the
// bb_input_ functions (host/input.h), the window scale and the stick settings
// (state.h), and records button images with bb_zolt_DrawImg (draw.h).
#include "framework/controls.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "framework/draw.h"
#include "framework/state.h"
#include "host/input.h"

// Constants
constexpr float kDeadZone = 0.3f;    // stick deflection below this is centred
// A held key ramps the analog value from 0 to 1 in three updates: 0.4, 0.8, then 1.2 clamped to 1.
constexpr float kRampStep = 0.4f;    // analog change per update while a key is held
// After release, a full deflection of 1 returns to 0 in four updates: 0.75, 0.5, 0.25, 0.
constexpr float kDecayStep = 0.25f;  // analog change per update after release
// A pointer 32 units right of the pad centre gives a deflection of 32 / 64 = 0.5.
constexpr float kPadReach = 64.0f;   // pointer distance that saturates the virtual pad
// Once the pointer is more than 64 units from the centre, the centre moves 8 units toward it each
// update, and the deflection stays at ±1.
constexpr int kPadDrag = 8;          // pad centre follows a far pointer by this much
// Indexes into bb_zolt_ZOLT_Set; a value of 1 negates the stick's Y axis (entry 12 does this for
// the right stick).
constexpr int kSettingInvertLeftY = 11;
constexpr int kSettingInvertRightY = 12;

// Types

// Keyboard keys and joystick buttons of one control slot (-1 ends a list).
struct ControlBinding {
    int slot;
    // Each list is read until its first negative entry; every list shown has a -1 within its
    // array.
    int keys[5];
    int buttons[4];
};

// Each slot appears once. A joystick button is read as a key code offset by port and button in
// BindingDown.
constexpr ControlBinding kBindings[] = {
    {kZoltSlotUp, {38, 87, 104, -1}, {9, -1}},
    {kZoltSlotLeft, {37, 65, 100, -1}, {8, -1}},
    {kZoltSlotRight, {39, 68, 102, -1}, {10, -1}},
    {kZoltSlotDown, {40, 83, 98, 101, -1}, {11, -1}},
    {kZoltSlotAction1, {90, 74, 32, 13, -1}, {0, -1}},
    {kZoltSlotAction2, {88, 75, 17, -1}, {1, -1}},
    {kZoltSlotAction3, {67, 76, 16, -1}, {2, -1}},
    {kZoltSlotAction4, {86, 73, -1}, {3, -1}},
    {kZoltSlotAction5, {66, 85, -1}, {4, -1}},
    {kZoltSlotAction6, {78, 79, -1}, {5, -1}},
    {kZoltSlotBack, {27, 192, 46, 8, -1}, {6, 7, 14, -1}},
};

// The analog slots 21/22 are absent, so they carry over between updates; ramping and decay rely on
// this.
constexpr int kClearedSlots[] = {
    kZoltSlotUp,      kZoltSlotLeft,    kZoltSlotRight,   kZoltSlotDown,    kZoltSlotAction1,
    kZoltSlotAction2, kZoltSlotAction3, kZoltSlotAction4, kZoltSlotAction5, kZoltSlotAction6,
    kZoltSlotBack,    kZoltSlotRightX,  kZoltSlotRightY};

// Globals
float bb_zolt_ZOLT_Control[kZoltControlBlocks * kZoltControlSlots];
float bb_zolt_ZOLT_Touch[kZoltTouchEntries];
// Primary pointer down flag, taken from touch[100] with the fraction cut off.
int32_t bb_zolt_mdAll;
int32_t bb_zolt_mx, bb_zolt_my;
// Pointer position of the previous held update, or kZoltNoPosition after release.
int32_t bb_zolt_mwx, bb_zolt_mwy;
// Movement since the previous held update; it keeps its last value after release.
int32_t bb_zolt_msx, bb_zolt_msy;
int32_t bb_zolt_mPadcx, bb_zolt_mPadcy;
// Virtual pad deflection of -1..1; it is not reset on release.
float bb_zolt_mPadx, bb_zolt_mPady;
int32_t bb_zolt_KeyPadMouse;
// Entries 0..3 belong to joystick blocks 1..4; a value of 1 zeroes that block each update.
int32_t bb_zolt_Joy_Disable[10];
int32_t bb_zolt_ZOLT_MixControls;
int32_t bb_zolt_ZOLT_AllowMouseControl;
int32_t bb_zolt_isOuya;
// bb_zolt_LockKeys sets every entry to 1; each entry is cleared by its own user once the input is
// released.
int32_t bb_zolt_kdis[kZoltLockFlags];
int32_t bb_zolt_mdis[kZoltLockFlags];

// Internal helpers

// Block b: 0 keyboard, 1..4 joystick b - 1.
static bool BindingDown(const ControlBinding& binding, int block) {
    if (block == 0) {
        for (int key : binding.keys) {
            if (key < 0) break;
            if (bb_input_KeyDown(key)) return true;
        }
        return false;
    }
    const int port = block - 1;
    for (int button : binding.buttons) {
        if (button < 0) break;
        // For port 1, button 2, the key code is kKeyJoy0 + kJoyButtonCount + 2.
        if (bb_input_KeyDown(kKeyJoy0 + kJoyButtonCount * port + button)) return true;
    }
    return false;
}

// Moves v toward 0 by one decay step without crossing it.
static float Decay(float v) {
    if (v > 0) return std::max(0.0f, v - kDecayStep);
    if (v < 0) return std::min(0.0f, v + kDecayStep);
    return v;
}

// Pad deflection along one axis; drags the centre when the pointer is far.
static float PadAxis(int pointer, int32_t& centre) {
    const float d = static_cast<float>(pointer - centre) / kPadReach;
    if (d < -1) {
        centre -= kPadDrag;
        return -1;
    }
    if (d > 1) {
        centre += kPadDrag;
        return 1;
    }
    return d;
}

// Rebuilds one block in order: clear, bindings, sticks, ramp, stick override, directions, disable.
static void UpdateBlock(int block) {
    float* slots = bb_zolt_ZOLT_Control + kZoltControlSlots * block;
    for (int slot : kClearedSlots) slots[slot] = 0;

    // Key state is kept apart because the direction slots are rewritten further down from keys and
    // stick together.
    bool held[kZoltControlSlots] = {};
    for (const ControlBinding& binding : kBindings) {
        if (BindingDown(binding, block)) {
            held[binding.slot] = true;
            slots[binding.slot] = 1;
        }
    }
    const bool up = held[kZoltSlotUp], down = held[kZoltSlotDown];
    const bool left = held[kZoltSlotLeft], right = held[kZoltSlotRight];

    float lx = 0, ly = 0;
    if (block > 0) {
        const int port = block - 1;
        float rx = bb_input_JoyX(1, port);
        float ry = bb_input_JoyY(1, port);
        if (bb_zolt_ZOLT_Set[kSettingInvertRightY] == 1) ry = -ry;
        // The right stick is written only outside the dead zone; otherwise it stays at the 0 from
        // clearing.
        if (std::fabs(rx) > kDeadZone || std::fabs(ry) > kDeadZone) {
            slots[kZoltSlotRightX] = rx;
            slots[kZoltSlotRightY] = ry;
        }
        lx = bb_input_JoyX(0, port);
        ly = bb_input_JoyY(0, port);
        if (bb_zolt_ZOLT_Set[kSettingInvertLeftY] == 1) ly = -ly;
        // The left stick is zeroed only when both axes are inside the dead zone; if either axis is
        // outside, both are kept.
        if (std::fabs(lx) < kDeadZone && std::fabs(ly) < kDeadZone) lx = ly = 0;
    }

    // Decay applies only when neither a key nor the stick drives that axis.
    if (!left && !right && lx == 0) slots[kZoltSlotAnalogX] = Decay(slots[kZoltSlotAnalogX]);
    if (!up && !down && ly == 0) slots[kZoltSlotAnalogY] = Decay(slots[kZoltSlotAnalogY]);
    // Holding left and right together adds -0.4 and +0.4, so the value neither changes nor decays.
    if (left) slots[kZoltSlotAnalogX] -= kRampStep;
    if (right) slots[kZoltSlotAnalogX] += kRampStep;
    if (up) slots[kZoltSlotAnalogY] -= kRampStep;
    if (down) slots[kZoltSlotAnalogY] += kRampStep;
    slots[kZoltSlotAnalogX] = std::clamp(slots[kZoltSlotAnalogX], -1.0f, 1.0f);
    slots[kZoltSlotAnalogY] = std::clamp(slots[kZoltSlotAnalogY], -1.0f, 1.0f);

    // A stick outside the dead zone replaces the ramped values on both axes, so the stick wins
    // over keys.
    if (std::fabs(lx) >= kDeadZone || std::fabs(ly) > kDeadZone) {
        slots[kZoltSlotAnalogX] = lx;
        slots[kZoltSlotAnalogY] = ly;
    }
    // A stick at ly = -0.5 sets Up just as a key would.
    slots[kZoltSlotUp] = (up || ly < -kDeadZone) ? 1 : 0;
    slots[kZoltSlotLeft] = (left || lx < -kDeadZone) ? 1 : 0;
    slots[kZoltSlotRight] = (right || lx > kDeadZone) ? 1 : 0;
    slots[kZoltSlotDown] = (down || ly > kDeadZone) ? 1 : 0;

    if (block > 0 && bb_zolt_Joy_Disable[block - 1] == 1) {
        // This zeroes slots 0..32, analog included, so the ramp restarts from 0 when the joystick
        // is enabled again.
        std::fill(slots, slots + kZoltSlotRightY + 1, 0.0f);
    }
}

// Block of a player for the single-block reads: -1 keyboard (or the mixed
// block 1), 0..3 joysticks; -1 when the player has no block.
static int PlayerBlock(int player) {
    // With mixing on, player -1 reads block 1 (joystick 0 plus the keyboard), so players -1 and 0
    // both map to block 1.
    if (player == -1 && bb_zolt_ZOLT_MixControls == 1) return 1;
    if (player >= -1 && player <= 3) return player + 1;
    return -1;
}

// Calls inside(x, y) for each pressed touch record; true at the first hit.
template <typename Inside>
static int AnyTouch(Inside inside) {
    for (int i = 0; i < kZoltTouchRecords; ++i) {
        // Records use entries 0..99: [0] is the down flag, [1] and [2] are x and y in units.
        const float* record = bb_zolt_ZOLT_Touch + 10 * i;
        if (record[0] == 1.0f && inside(record[1], record[2])) return 1;
    }
    return 0;
}

// Public operations

void bbInitZoltControls() {
    std::fill(std::begin(bb_zolt_ZOLT_Control), std::end(bb_zolt_ZOLT_Control), 0.0f);
    std::fill(std::begin(bb_zolt_ZOLT_Touch), std::end(bb_zolt_ZOLT_Touch), 0.0f);
    bb_zolt_mdAll = 0;
    bb_zolt_mx = bb_zolt_my = 0;
    bb_zolt_mwx = bb_zolt_mwy = 0;
    bb_zolt_msx = bb_zolt_msy = 0;
    bb_zolt_mPadcx = bb_zolt_mPadcy = 0;
    bb_zolt_mPadx = bb_zolt_mPady = 0;
    bb_zolt_KeyPadMouse = 0;
    std::fill(std::begin(bb_zolt_Joy_Disable), std::end(bb_zolt_Joy_Disable), 0);
    // Mixing and mouse control start switched on.
    bb_zolt_ZOLT_MixControls = 1;
    bb_zolt_ZOLT_AllowMouseControl = 1;
    bb_zolt_isOuya = 0;
    std::fill(std::begin(bb_zolt_kdis), std::end(bb_zolt_kdis), 0);
    std::fill(std::begin(bb_zolt_mdis), std::end(bb_zolt_mdis), 0);
}

void bb_zolt_PointerTick() {
    float* touch = bb_zolt_ZOLT_Touch;
    // Before the first render the scale is 0: read window pixels as units.
    const float scale = bb_zolt_ZOLT_Scale > 0 ? bb_zolt_ZOLT_Scale : 1.0f;
    // The mouse fills the primary pointer first; the first down touch replaces it below.
    touch[100] = bb_input_KeyDown(kKeyMouseLeft) ? 1.0f : 0.0f;
    touch[101] = bb_input_MouseX() / scale;
    touch[102] = bb_input_MouseY() / scale;
    touch[0] = 0;

    bool primaryTaken = false;
    for (int i = 0; i < kZoltTouchRecords; ++i) {
        float* record = touch + 10 * i;
        const bool down = bb_input_TouchDown(i);
        // On the console, records are never marked down, so the hit tests fail, but any touch
        // marks the primary pointer down at kZoltNoPosition.
        if (bb_zolt_isOuya == 1) {
            record[0] = 0;
            if (!down) continue;
            record[1] = record[2] = kZoltNoPosition;
            touch[100] = 1;
            touch[101] = touch[102] = kZoltNoPosition;
            continue;
        }
        record[0] = down ? 1.0f : 0.0f;
        if (!down) continue;
        record[1] = bb_input_TouchX(i) / scale;
        record[2] = bb_input_TouchY(i) / scale;
        // The lowest-indexed down touch becomes the primary pointer.
        if (!primaryTaken) {
            primaryTaken = true;
            touch[100] = 1;
            touch[101] = record[1];
            touch[102] = record[2];
        }
    }

    // Truncation turns 12.7 into 12.
    bb_zolt_mdAll = static_cast<int32_t>(touch[100]);
    bb_zolt_mx = static_cast<int32_t>(touch[101]);
    bb_zolt_my = static_cast<int32_t>(touch[102]);

    if (bb_zolt_mdAll > 0) {
        // A press places the pad centre at the first pointer position.
        if (bb_zolt_mPadcx == kZoltNoPosition) {
            bb_zolt_mPadcx = bb_zolt_mx;
            bb_zolt_mPadcy = bb_zolt_my;
        }
        // In the console case the pointer is at -100, so the centre stays -100 and the pad is not
        // updated.
        if (bb_zolt_mPadcx >= kZoltNoPosition + 1 && bb_zolt_ZOLT_AllowMouseControl == 1) {
            bb_zolt_mPadx = PadAxis(bb_zolt_mx, bb_zolt_mPadcx);
            bb_zolt_mPady = PadAxis(bb_zolt_my, bb_zolt_mPadcy);
        }
        // Movement is computed from the second held update onward; the first update of a press
        // only records the position.
        if (bb_zolt_mwx >= kZoltNoPosition + 1) {
            bb_zolt_msx = bb_zolt_mx - bb_zolt_mwx;
            bb_zolt_msy = bb_zolt_my - bb_zolt_mwy;
        }
        bb_zolt_mwx = bb_zolt_mx;
        bb_zolt_mwy = bb_zolt_my;
    } else {
        bb_zolt_mwx = bb_zolt_mwy = kZoltNoPosition;
        bb_zolt_mPadcx = kZoltNoPosition;
        // Releasing the pointer unlocks mdis[0].
        bb_zolt_mdis[0] = 0;
    }
}

void bb_zolt_DoControls() {
    for (int block = 0; block < kZoltControlBlocks; ++block) UpdateBlock(block);
    if (bb_zolt_ZOLT_MixControls != 1) return;
    float* keyboard = bb_zolt_ZOLT_Control;
    float* mixed = bb_zolt_ZOLT_Control + kZoltControlSlots;
    // Only the analog slots are clamped, so a digital slot in block 1 reads 2 when a key and its
    // button are both held.
    for (int slot = 0; slot < kZoltControlSlots; ++slot) mixed[slot] += keyboard[slot];
    mixed[kZoltSlotAnalogX] = std::clamp(mixed[kZoltSlotAnalogX], -1.0f, 1.0f);
    mixed[kZoltSlotAnalogY] = std::clamp(mixed[kZoltSlotAnalogY], -1.0f, 1.0f);
}

float bb_zolt_PlayKey(int slot, int player) {
    if (slot == kZoltSlotBackAlias) slot = kZoltSlotBack;
    if (slot < 0 || slot >= kZoltControlSlots) return 0;
    // With mixing on, the keyboard counts twice (blocks 0 and 1), so one key press sums to 2.
    if (player == kZoltAnyDevice) {
        float sum = 0;
        for (int block = 0; block < kZoltControlBlocks; ++block) {
            sum += bb_zolt_ZOLT_Control[kZoltControlSlots * block + slot];
        }
        return sum;
    }
    if (player == kZoltKeyboardOnly) return bb_zolt_ZOLT_Control[slot];
    const int block = PlayerBlock(player);
    if (block < 0) return 0;
    return bb_zolt_ZOLT_Control[kZoltControlSlots * block + slot];
}

float bb_zolt_ControlX(int player, int stick) {
    // Stick 0 reads slot 21 and stick 1 reads slot 31, both X only.
    if (stick < 0 || stick > 1) return 0;
    const int block = PlayerBlock(player);
    if (block < 0) return 0;
    // While the pointer is down, players -1 and 0 get the virtual pad instead of their block.
    if (bb_zolt_mdAll >= 1 && (player == -1 || player == 0)) return bb_zolt_mPadx;
    return bb_zolt_ZOLT_Control[kZoltControlSlots * block + kZoltSlotAnalogX + 10 * stick];
}

void bb_zolt_GuessControlMethod() {
    // Only keyboard block actions 1..4 are checked: 1 means no action key, 0 means one is pressed,
    // and 2 (pointer down) overrides both.
    bb_zolt_KeyPadMouse = 1;
    for (int slot = kZoltSlotAction1; slot <= kZoltSlotAction4; ++slot) {
        if (bb_zolt_ZOLT_Control[slot] != 0) bb_zolt_KeyPadMouse = 0;
    }
    if (bb_zolt_mdAll > 0) bb_zolt_KeyPadMouse = 2;
}

int bb_zolt_MouseIn(float x, float y, float w, float h) {
    // Edges count as inside.
    return AnyTouch(
        [&](float tx, float ty) { return x <= tx && tx <= x + w && y <= ty && ty <= y + h; });
}

int bb_zolt_MouseIn_Centered(float cx, float cy, float w, float h) {
    const float left = cx - w / 2;
    const float top = cy - h / 2;
    return AnyTouch([&](float tx, float ty) {
        return left <= tx && tx <= left + w && top <= ty && ty <= top + h;
    });
}

int bb_zolt_MouseIn_Radius(float x, float y, float r) {
    return AnyTouch([&](float tx, float ty) { return bb_zolt_Dist(x, y, tx, ty) <= r; });
}

float bb_zolt_Dist(float x1, float y1, float x2, float y2) {
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    return std::sqrt(dx * dx + dy * dy);
}

int bb_zolt_Button(int image, float x, float y, int frame) {
    // Images outside the draw slots draw nothing and never report a hit.
    if (image < kZoltFirstDrawSlot || image > kZoltLastDrawSlot) return 0;
    bb_zolt_DrawImg(image, x, y, frame);
    // The hit box height also scales the image's width, using DrawStyle[5].
    const float w = bb_zolt_ZOLT_ImgW[image];
    return bb_zolt_MouseIn_Centered(x, y, w * bb_zolt_ZOLT_DrawStyle[4],
                                    w * bb_zolt_ZOLT_DrawStyle[5]);
}

void bb_zolt_LockKeys() {
    std::fill(std::begin(bb_zolt_kdis), std::end(bb_zolt_kdis), 1);
    std::fill(std::begin(bb_zolt_mdis), std::end(bb_zolt_mdis), 1);
}

void bb_zolt_MixControls(int mix) {
    bb_zolt_ZOLT_MixControls = mix;
}

void bb_zolt_AllowMouseAnalogue(int allow) {
    bb_zolt_ZOLT_AllowMouseControl = allow;
}

void bb_zolt_SetOUYA(int console) {
    bb_zolt_isOuya = console;
    // Setting the console value back to 0 restores neither HasQuit nor mouse control.
    if (console == 1) {
        bb_zolt_HasQuit = 1;
        bb_zolt_ZOLT_AllowMouseControl = 0;
    }
}
