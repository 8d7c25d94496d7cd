// Controls: ramps and decay, mixing, sticks, the virtual pad, hit tests,
// buttons and the console mode.
#include <vector>

#include "fw_fixture.h"

// Fixture helpers that run one update and read the control array, where block b owns indices 100*b
// to 100*b+99.
class ControlsTest : public FrameworkTest {
  protected:
    // One update in a fixed order: the pointer pass first, then the controls pass, as every test
    // here expects.
    void Tick() {
        bb_zolt_PointerTick();
        bb_zolt_DoControls();
    }
    // Slot(1, 21) reads index 121; with mixing off, block 0 is the keyboard block and joystick
    // port p feeds block p+1.
    float Slot(int block, int slot) const { return bb_zolt_ZOLT_Control[100 * block + slot]; }
    // Writes the axes straight into the input device's joystick state, so the next Tick reads them
    // without any polling.
    void Stick(int port, int index, float x, float y) {
        input.joyStates[port].joyx[index] = x;
        input.joyStates[port].joyy[index] = y;
    }
    // Sends a pointer event at (x, y) with 0 as its second argument.
    void Mouse(int event, float x, float y) { input.p_MouseEvent(event, 0, x, y); }
};

// Slot 21 rises 0.4 per update and is clamped: 0.4, 0.8, then 1.2 held at 1. After release it
// falls 0.25 per update and reaches 0 on the fourth.
TEST_F(ControlsTest, KeyRampsToFullDeflectionAndDecaysInFourUpdates) {
    bb_zolt_MixControls(0);
    Press(39);
    std::vector<float> seen;
    for (int i = 0; i < 4; ++i) {
        Tick();
        seen.push_back(Slot(0, 21));
    }
    Release(39);
    for (int i = 0; i < 4; ++i) {
        Tick();
        seen.push_back(Slot(0, 21));
    }
    const std::vector<float> expected = {0.4f, 0.8f, 1, 1, 0.75f, 0.5f, 0.25f, 0};
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_FLOAT_EQ(seen[i], expected[i]) << i;
    // On the first update the analog slot 22 is only at -0.4, while digital slot 0 is already 1.
    Press(38);
    Tick();
    EXPECT_FLOAT_EQ(Slot(0, 22), -0.4f);
    EXPECT_EQ(Slot(0, 0), 1);
    // With 38 and 40 held together, slot 22 stays at -0.4 and does not ramp either way.
    Press(40);
    Tick();
    EXPECT_FLOAT_EQ(Slot(0, 22), -0.4f) << "opposite directions freeze the axis";
}

// With mixing left on, block 1 rises faster on the second update (0.95, not 0.8). It then stays at
// 1 for three updates after release before the same 0.25 decay.
TEST_F(ControlsTest, MixedBlockKeepsItsOwnAxisAndAddsTheKeyboardEveryUpdate) {
    Press(68);  // D
    std::vector<float> seen;
    for (int i = 0; i < 3; ++i) {
        Tick();
        seen.push_back(Slot(1, 21));
    }
    Release(68);
    for (int i = 0; i < 7; ++i) {
        Tick();
        seen.push_back(Slot(1, 21));
    }
    const std::vector<float> expected = {0.4f, 0.95f, 1, 1, 1, 1, 0.75f, 0.5f, 0.25f, 0};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(seen[i], expected[i]) << i;
}

// With only Space held, players -3 and -1 read 1 and player -2 reads 2. Once 27 and the port 2
// back button are added, player 2 reads 1 and player -2 reads 3 for slot 20.
TEST_F(ControlsTest, DigitalSlotsAndPlayersRead) {
    Press(32);  // Space: action 1
    Tick();
    EXPECT_EQ(bb_zolt_PlayKey(10, -3), 1);
    EXPECT_EQ(bb_zolt_PlayKey(10, -1), 1) << "mixed block 1";
    EXPECT_EQ(bb_zolt_PlayKey(10, -2), 2);
    Press(27);
    // Port 2, button 14: 256 + 64 + 14 = 334.
    Press(256 + 32 * 2 + 14);  // joystick 2, button 14: back
    Tick();
    EXPECT_EQ(bb_zolt_PlayKey(99, -3), 1);
    EXPECT_EQ(bb_zolt_PlayKey(20, 2), 1);
    EXPECT_EQ(bb_zolt_PlayKey(20, -2), 3);
    // Unmixed, player -1 still finds Space in the keyboard block. Players 0, 4 and -4, slots 100
    // and -1, and ControlX with player 5 or second argument 2 all read 0.
    bb_zolt_MixControls(0);
    Tick();
    EXPECT_EQ(bb_zolt_PlayKey(10, -1), 1) << "unmixed: the keyboard block";
    EXPECT_EQ(bb_zolt_PlayKey(10, 0), 0);
    EXPECT_EQ(bb_zolt_PlayKey(10, 4), 0);
    EXPECT_EQ(bb_zolt_PlayKey(10, -4), 0);
    EXPECT_EQ(bb_zolt_PlayKey(100, -2), 0);
    EXPECT_EQ(bb_zolt_PlayKey(-1, -2), 0);
    EXPECT_EQ(bb_zolt_ControlX(5, 0), 0);
    EXPECT_EQ(bb_zolt_ControlX(0, 2), 0);
}

// Mixing is off, so port 0 feeds block 1. Both axes read 0 at (0.2, 0.25), but both pass unchanged
// once y is 0.5, and at (0.3, 0.1) as well. Slot 8 is set by y 0.5 and slot 5 by x 0.9, while x
// 0.3 and y 0.25 set neither.
TEST_F(ControlsTest, StickDeadZoneAndInversion) {
    bb_zolt_MixControls(0);
    struct Case {
        float x, y, analogX, analogY;
        int down, right;
    };
    const Case cases[] = {{0.2f, 0.25f, 0, 0, 0, 0},
                          {0.2f, 0.5f, 0.2f, 0.5f, 1, 0},
                          {0.3f, 0.1f, 0.3f, 0.1f, 0, 0},
                          {0.9f, 0, 0.9f, 0, 0, 1}};
    for (const Case& c : cases) {
        Stick(0, 0, c.x, c.y);
        Tick();
        EXPECT_FLOAT_EQ(Slot(1, 21), c.analogX) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(Slot(1, 22), c.analogY) << c.x << "," << c.y;
        EXPECT_EQ(Slot(1, 8), c.down) << c.x << "," << c.y;
        EXPECT_EQ(Slot(1, 5), c.right) << c.x << "," << c.y;
    }
    // With bb_zolt_ZOLT_Set[11] and [12] both 1, both sticks come out with y negated. Y 0.5 reads
    // -0.5 and sets slot 0 in place of slot 8. The second stick lands in slots 31 and 32, and its
    // x of 0.1 passes because its y is 0.6.
    bb_zolt_ZOLT_Set[11] = 1;
    Stick(0, 0, 0, 0.5f);
    Stick(0, 1, 0.1f, 0.6f);
    bb_zolt_ZOLT_Set[12] = 1;
    Tick();
    EXPECT_FLOAT_EQ(Slot(1, 22), -0.5f);
    EXPECT_EQ(Slot(1, 0), 1);
    EXPECT_FLOAT_EQ(Slot(1, 31), 0.1f);
    EXPECT_FLOAT_EQ(Slot(1, 32), -0.6f);
    EXPECT_FLOAT_EQ(bb_zolt_ControlX(0, 1), 0.1f);
}

// Port 1 is disabled, so all 33 slots of block 2 stay 0 despite a full stick and button 0 (code
// 256 + 32) held.
TEST_F(ControlsTest, DisabledJoystickContributesNothing) {
    bb_zolt_MixControls(0);
    Stick(1, 0, 1, 1);
    Press(256 + 32 + 0);
    bb_zolt_Joy_Disable[1] = 1;
    Tick();
    for (int slot = 0; slot <= 32; ++slot) EXPECT_EQ(Slot(2, slot), 0) << slot;
}

// A press at (300, 200) puts the pad centre there with pad x 0. Moving 100 right reads pad x 1 and
// drags the centre to 308. Moving back to 300 is 8 left of that centre and reads -0.125.
TEST_F(ControlsTest, DraggingThePointerDrivesAndDragsTheVirtualPad) {
    Tick();  // no press: pad centre unset
    Mouse(c_BBGameEvent::MouseDown, 300, 200);
    Tick();
    EXPECT_EQ(bb_zolt_mPadcx, 300);
    EXPECT_EQ(bb_zolt_mPadx, 0);
    Mouse(c_BBGameEvent::MouseMove, 400, 200);
    Tick();
    EXPECT_EQ(bb_zolt_mPadx, 1);
    EXPECT_EQ(bb_zolt_mPadcx, 308);
    EXPECT_EQ(bb_zolt_msx, 100);
    EXPECT_EQ(bb_zolt_ControlX(-1, 0), 1);
    Mouse(c_BBGameEvent::MouseMove, 300, 200);
    Tick();
    EXPECT_FLOAT_EQ(bb_zolt_mPadx, -0.125f);
    Mouse(c_BBGameEvent::MouseUp, 300, 200);
    // mdis[0] is set before the release update. Afterwards the pressed flag is down, the centre
    // and bb_zolt_mwx are at -100, mdis[0] is cleared, and pad x keeps its last value.
    bb_zolt_mdis[0] = 1;
    Tick();
    EXPECT_EQ(bb_zolt_mdAll, 0);
    EXPECT_EQ(bb_zolt_mPadcx, -100);
    EXPECT_EQ(bb_zolt_mwx, -100);
    EXPECT_EQ(bb_zolt_mdis[0], 0);
    EXPECT_FLOAT_EQ(bb_zolt_mPadx, -0.125f) << "kept after release";
}

// Scale 0 leaves the pointer at its window position. Scale 2 halves 301 to 150 in bb_zolt_mx,
// while the touch array keeps 150.5 and a down flag of 1.
TEST_F(ControlsTest, PointerIsScaledToVirtualUnitsAndUnscaledBeforeTheFirstRender) {
    Mouse(c_BBGameEvent::MouseDown, 301, 201);
    Tick();
    EXPECT_EQ(bb_zolt_mx, 301) << "scale 0 before the first render";
    bb_zolt_ZOLT_Scale = 2;
    Tick();
    EXPECT_EQ(bb_zolt_mx, 150);
    EXPECT_FLOAT_EQ(bb_zolt_ZOLT_Touch[1], 150.5f);
    EXPECT_EQ(bb_zolt_ZOLT_Touch[0], 1);
}

// With the pointer at (10, 10), a rectangle whose edge or corner lies exactly there counts, even
// one of 0 by 0. Moving the left edge to 10.01 or shrinking the width to 9.99 misses.
TEST_F(ControlsTest, HitTestsAreInclusiveAtEveryEdge) {
    Mouse(c_BBGameEvent::MouseDown, 10, 10);
    Tick();
    struct Case {
        float x, y, w, h;
        int in;
    };
    const Case rects[] = {
        {10, 10, 0, 0, 1}, {0, 0, 10, 10, 1}, {10.01f, 0, 5, 20, 0}, {0, 0, 9.99f, 20, 0}};
    for (const Case& c : rects) {
        EXPECT_EQ(bb_zolt_MouseIn(c.x, c.y, c.w, c.h), c.in) << c.x << "," << c.y;
    }
    // Centred at 15 with width 10, the box spans 10 to 20 and touches the pointer; at 15.1 its
    // left edge is 10.1. The point (13, 14) is 5 away (a 3-4-5 triangle), so radius 5 hits and
    // 4.99 misses.
    EXPECT_EQ(bb_zolt_MouseIn_Centered(15, 15, 10, 10), 1);
    EXPECT_EQ(bb_zolt_MouseIn_Centered(15.1f, 15, 10, 10), 0);
    EXPECT_EQ(bb_zolt_MouseIn_Radius(13, 14, 5), 1);
    EXPECT_EQ(bb_zolt_MouseIn_Radius(13, 14, 4.99f), 0);
    EXPECT_FLOAT_EQ(bb_zolt_Dist(0, 0, 3, 4), 5);
}

// The pointer is at (130, 100) and image 50 is 40 by 10. Taking the box as centred on (100, 100),
// size 1 spans 80 to 120 and misses, while size 1.5 spans 70 to 130 and hits at the edge. At y 75
// a box 15 high would miss, so its height is the 60 width. Each slot 50 call adds one record; slot
// 100 adds none.
TEST_F(ControlsTest, ButtonDrawsAndTestsAWidthSquare) {
    Mouse(c_BBGameEvent::MouseDown, 130, 100);
    Tick();
    bb_zolt_ZOLT_ImgW[50] = 40;
    bb_zolt_ZOLT_ImgH[50] = 10;
    bb_zolt_ResetDraw();
    EXPECT_EQ(bb_zolt_Button(50, 100, 100, 2), 0);
    bb_zolt_SetSize(1.5f);
    EXPECT_EQ(bb_zolt_Button(50, 100, 100, 2), 1);
    EXPECT_EQ(bb_zolt_Button(50, 100, 75, 2), 1) << "the height of the box is the width";
    EXPECT_EQ(bb_zolt_Sprtup, 3);
    EXPECT_EQ(bb_zolt_Button(100, 100, 100, 0), 0);
    EXPECT_EQ(bb_zolt_Sprtup, 3);
}

// Console mode sets bb_zolt_HasQuit and turns mouse control off. A press still sets the pressed
// flag, but the position is parked at -100 and hit tests fail, even for a rectangle that covers
// it.
TEST_F(ControlsTest, ConsoleModeReportsPressesOffScreen) {
    bb_zolt_SetOUYA(1);
    EXPECT_EQ(bb_zolt_HasQuit, 1);
    EXPECT_EQ(bb_zolt_ZOLT_AllowMouseControl, 0);
    Mouse(c_BBGameEvent::MouseDown, 10, 10);
    Tick();
    EXPECT_EQ(bb_zolt_mdAll, 1);
    EXPECT_EQ(bb_zolt_mx, -100);
    EXPECT_EQ(bb_zolt_MouseIn(-1000, -1000, 5000, 5000), 0);
}

// No input gives method 1, key 88 gives 0 and a pointer press gives 2. bb_zolt_LockKeys then sets
// the disable flags, checked here at key 49 and pointer 0.
TEST_F(ControlsTest, GuessControlMethodAndLocks) {
    Tick();
    bb_zolt_GuessControlMethod();
    EXPECT_EQ(bb_zolt_KeyPadMouse, 1);
    Press(88);
    Tick();
    bb_zolt_GuessControlMethod();
    EXPECT_EQ(bb_zolt_KeyPadMouse, 0);
    Mouse(c_BBGameEvent::MouseDown, 1, 1);
    Tick();
    bb_zolt_GuessControlMethod();
    EXPECT_EQ(bb_zolt_KeyPadMouse, 2);
    bb_zolt_LockKeys();
    EXPECT_EQ(bb_zolt_kdis[49], 1);
    EXPECT_EQ(bb_zolt_mdis[0], 1);
}

// Every key and joystick button of the control table, each pressed alone: it
// sets its own slot in its own block and no other digital slot anywhere.
TEST_F(ControlsTest, EachKeyAndButtonDrivesExactlyItsSlot) {
    // One row per digital slot: the keyboard codes and the joystick buttons bound to it.
    struct Binding {
        int slot;
        std::vector<int> keys, buttons;
    };
    const Binding table[] = {
        {0, {38, 87, 104}, {9}},
        {3, {37, 65, 100}, {8}},
        {5, {39, 68, 102}, {10}},
        {8, {40, 83, 98, 101}, {11}},
        {10, {90, 74, 32, 13}, {0}},
        {11, {88, 75, 17}, {1}},
        {12, {67, 76, 16}, {2}},
        {13, {86, 73}, {3}},
        {14, {66, 85}, {4}},
        {15, {78, 79}, {5}},
        {20, {27, 192, 46, 8}, {6, 7, 14}},
    };
    // Every slot named in the table is checked, so a stray 1 in any of them is caught.
    const int digitalSlots[] = {0, 3, 5, 8, 10, 11, 12, 13, 14, 15, 20};
    bb_zolt_MixControls(0);
    // Only `block` holds 1, in `slot`.
    auto expectAlone = [&](int block, int slot, int code) {
        for (int b = 0; b < kZoltControlBlocks; ++b) {
            for (int s : digitalSlots) {
                const float want = b == block && s == slot ? 1.0f : 0.0f;
                EXPECT_EQ(Slot(b, s), want) << "code " << code << ": block " << b << " slot " << s;
            }
        }
    };
    for (const Binding& row : table) {
        for (int key : row.keys) {
            Press(key);
            Tick();
            expectAlone(0, row.slot, key);
            // The code is released before the next Tick, and that Tick must already see this slot
            // back at 0.
            Release(key);
        }
        // Ports 0 and 3 feed blocks 1 and 4; port 3 button 14 is code 256 + 96 + 14 = 366.
        for (int port : {0, 3}) {
            for (int button : row.buttons) {
                const int code = 256 + 32 * port + button;
                Press(code);
                Tick();
                expectAlone(port + 1, row.slot, code);
                Release(code);
            }
        }
    }
    // Keys and buttons outside the table drive nothing.
    for (int code : {69, 81, 80, 18, 9, 256 + 12, 256 + 13, 256 + 15, 256 + 32 + 31}) {
        Press(code);
        Tick();
        expectAlone(-1, -1, code);
        Release(code);
    }
}
