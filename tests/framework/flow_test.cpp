// The play flow: the pause toggle and the corner icon, the pause screen's
// toy, items and navigation, and the end sequence with its hand-over to the
// menu.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fw_fixture.h"

namespace {

// The key codes these tests press; Hold releases every one of them except the key it is given.
constexpr int kBack = 27;  // Escape
constexpr int kUp = 38;
constexpr int kDown = 40;
constexpr int kAction1 = 90;  // Z
constexpr int kAction2 = 88;  // X
// Image slot that SetUp makes the font, so TextAt can find the glyphs drawn from it.
constexpr int kFont = 99;

}  // namespace

// Fixture that puts the framework into play with a glyph font so draws can be read back. Its
// helpers run whole or partial updates and filter the draw records written since Sprtup was last
// zeroed.
class FlowTest : public FrameworkTest {
  protected:
    // Runs the base set-up first, then sets mode 10 and scale 1; the end-sequence test expects the
    // mode to fall from 10 to 1 during the hand-over.
    void SetUp() override {
        FrameworkTest::SetUp();
        bb_zolt_ZOLT_GameMode = 10;
        bb_zolt_ZOLT_Scale = 1;
        bb_zolt_ZOLT_ImgW[90] = 128;
        bb_zolt_ZOLT_ImgD[90] = 16;
        bb_zolt_ZOLT_ImgD[91] = 4;
        bb_zolt_ZOLT_Font = kFont;
        bb_zolt_ZOLT_ImgD[kFont] = 128;
    }

    // One update of play: the framework tick, then the play overlay.
    void Update() {
        // Zeroing the record count first means Records sees only what this update draws.
        bb_zolt_Sprtup = 0;
        bb_zolt_ResetDraw();
        bb_zolt_UpdateWorld();
        bb_zolt_InGame();
        // Ending the update last lets the next update tell a fresh press from a held key, which
        // the once-per-press tests rely on.
        input.p_EndUpdate();
    }

    // Only `key` held (0: nothing held) among the keys these tests use.
    void Hold(int key) {
        // Releasing the others first makes each step of a table describe the whole keyboard, so a
        // key held in one step is not still down in the next.
        for (int k : {kBack, kUp, kDown, kAction1, kAction2}) {
            if (k != key) Release(k);
        }
        if (key != 0) Press(key);
    }

    void Mouse(int event, float x, float y) { input.p_MouseEvent(event, 0, x, y); }

    // A clean framework for the next case of a table: nothing held.
    void Fresh() {
        Hold(0);
        // The pointer is lifted and the update ended before set-up, so neither a held key nor a
        // held pointer from the previous case carries into the next.
        Mouse(c_BBGameEvent::MouseUp, 0, 0);
        input.p_EndUpdate();
        // SetUp runs again to restore the mode, scale, image sizes and font a case may have
        // changed.
        SetUp();
    }

    // One update of the pause screen alone, recorded from an empty list.
    static void PauseUpdate() {
        // Unlike Update, no framework tick or end-of-update runs here, so input state set by a
        // test stays as it was.
        bb_zolt_Sprtup = 0;
        bb_zolt_Pause_Menu();
    }

    // In each record, entry 9 holds the draw command, 10 the image slot and 13 the frame; a slot
    // or frame of -1 matches any. Records come back in drawing order, which the trail and panel
    // tests index into.
    static std::vector<const float*> Records(int command, int slot = -1, int frame = -1) {
        std::vector<const float*> out;
        for (int n = 0; n < bb_zolt_Sprtup; ++n) {
            const float* r = Record(n);
            if (r[9] != command) continue;
            if (slot >= 0 && r[10] != slot) continue;
            if (frame >= 0 && r[13] != frame) continue;
            out.push_back(r);
        }
        return out;
    }

    // The glyphs recorded at height y, read back as text (centred text sits
    // a rounding error off its line).
    static std::u16string TextAt(float y) {
        std::u16string out;
        for (const float* r : Records(kZoltCmdImage, kFont)) {
            // Entry 12 is the y position; a glyph's frame plus 32 is its character code, so frame
            // 0 is a space.
            if (std::fabs(r[12] - y) < 1e-3f) out += static_cast<char16_t>(r[13] + 32);
        }
        return out;
    }

    // The value of bb_random_Rnd() at the step-th draw after `seed`.
    static float RndAt(uint32_t seed, int step) {
        // Keeps the top 24 bits of the seed after `step` draws and divides by 2 to the 24th,
        // giving a value in [0, 1).
        return static_cast<float>(SeedAfter(seed, step) >> 8) / 16777216.0f;
    }

    // Ring centre of the toy on the current virtual screen.
    static float Cx() { return static_cast<float>(bb_zolt_jscrw - 256); }
    // Cx sits 256 in from the right edge, so a 799-wide screen gives 543; Cy is half the height,
    // 224.5 for 449.
    static float Cy() { return 0.5f * static_cast<float>(bb_zolt_jscrh); }

    // The toy's entries as these tests use them: 0 is the paddle angle, 1 and 2 the ball position,
    // 3 and 4 the velocity, 6 the cooldown, 7 the spin, 8 the rally hits and 9 the best. Entry 5
    // is 3 after a serve and grows by 0.1 per hit. Hit k keeps its angle at 10+5k, a swirl factor
    // at 11+5k and 20k at 12+5k.
    float* toy = bb_zolt_paused;
};

// --- Pausing ---------------------------------------------------------------

TEST_F(FlowTest, HoldingBackTogglesThePauseOnceAndTheMusicFollows) {
    struct Case {
        int music, pausedMusic;
    };
    // Music 1 is switched to 2 while paused and back on resume; music 0 stays 0.
    const Case cases[] = {{1, 2}, {0, 0}};
    for (const Case& c : cases) {
        Fresh();
        bb_zolt_ZOLT_MusicPlaying = c.music;
        Hold(kBack);
        // Five updates with Back held toggle only once: the first toggle sets the key locks, so
        // the held key no longer counts.
        for (int i = 0; i < 5; ++i) Update();
        EXPECT_EQ(bb_zolt_ZOLT_Paused, 1) << "held for five updates, music " << c.music;
        EXPECT_EQ(bb_zolt_ZOLT_MusicPlaying, c.pausedMusic);
        EXPECT_EQ(bb_zolt_kdis[2], 1) << "the toggle locks every key";
        // Releasing Back alone leaves the pause on; only the next press after the release toggles
        // it.
        Hold(0);
        Update();
        EXPECT_EQ(bb_zolt_ZOLT_Paused, 1);
        Hold(kBack);
        Update();
        EXPECT_EQ(bb_zolt_ZOLT_Paused, 0) << "a new press resumes";
        EXPECT_EQ(bb_zolt_ZOLT_MusicPlaying, c.music);
    }
}

TEST_F(FlowTest, DuringTheEndSequenceBackCannotPause) {
    // With the end sequence running, Back takes the locks as a toggle would but leaves the pause
    // off, and InGame still draws the corner icon.
    bb_zolt_ZOLT_EndofGame = 5;
    bb_zolt_ZOLT_MusicPlaying = 1;
    Hold(kBack);
    Update();
    EXPECT_EQ(bb_zolt_ZOLT_Paused, 0);
    EXPECT_EQ(bb_zolt_kdis[20], 1) << "the toggle still took its lock";
    EXPECT_EQ(bb_zolt_kdis[1], 1) << "and locked the other keys";
    EXPECT_EQ(Records(kZoltCmdImage, 90, 0).size(), 1u) << "the overlay icon instead of the menu";
}

TEST_F(FlowTest, OverlayIconFollowsTheControlMethodAndHidesInScreenshotMode) {
    struct Case {
        int method, screenshot;
        bool drawn;
        float alpha;
    };
    // Control methods 0 and 1 draw the icon at alpha 0.1 and method 2 at 0.5; screenshot mode on
    // method 2 draws nothing. Entry 0 is alpha, 4 is scale, and 11 and 12 are the position.
    const Case cases[] = {
        {0, 0, true, 0.1f}, {1, 0, true, 0.1f}, {2, 0, true, 0.5f}, {2, 1, false, 0}};
    for (const Case& c : cases) {
        // Only InGame runs, with no tick, so the draws come from the overlay alone.
        bb_zolt_Sprtup = 0;
        bb_zolt_KeyPadMouse = c.method;
        bb_zolt_ZOLT_ScreenshotMode = c.screenshot;
        bb_zolt_InGame();
        const auto icons = Records(kZoltCmdImage, 90, 0);
        ASSERT_EQ(icons.size(), c.drawn ? 1u : 0u) << "method " << c.method;
        if (!c.drawn) continue;
        EXPECT_FLOAT_EQ(icons[0][0], c.alpha) << "method " << c.method;
        EXPECT_FLOAT_EQ(icons[0][4], 0.4f);
        EXPECT_EQ(icons[0][11], 24);
        EXPECT_EQ(icons[0][12], 24);
    }
}

TEST_F(FlowTest, PointerAtTheCornerPausesOncePerPress) {
    struct Case {
        float x, y;
        int paused;
    };
    // The corner cases fit a reach of 48 from (0, 0): (30, 30) is about 42 away and (0, 48)
    // exactly 48 away, while (40, 40) is about 57 away.
    const Case cases[] = {{30, 30, 1}, {0, 48, 1}, {40, 40, 0}, {400, 300, 0}};
    for (const Case& c : cases) {
        Fresh();
        bb_zolt_ZOLT_MusicPlaying = 1;
        // A first update before the press lets the press register as new on the second.
        Update();
        Mouse(c_BBGameEvent::MouseDown, c.x, c.y);
        Update();
        EXPECT_EQ(bb_zolt_ZOLT_Paused, c.paused) << c.x << "," << c.y;
        EXPECT_EQ(bb_zolt_ZOLT_MusicPlaying, c.paused ? 2 : 1) << c.x << "," << c.y;
        EXPECT_EQ(bb_zolt_mdis[0], c.paused) << c.x << "," << c.y;
    }

    // Resumed with the pointer still held at the corner: no new pause until
    // the pointer is lifted and pressed again.
    Fresh();
    Mouse(c_BBGameEvent::MouseDown, 10, 10);
    Update();
    ASSERT_EQ(bb_zolt_ZOLT_Paused, 1);
    // Resuming by hand leaves the pointer lock set, so the still-held pointer does not pause again
    // until it is lifted and pressed.
    bb_zolt_ZOLT_Paused = 0;
    Update();
    EXPECT_EQ(bb_zolt_ZOLT_Paused, 0);
    Mouse(c_BBGameEvent::MouseUp, 10, 10);
    Update();
    Mouse(c_BBGameEvent::MouseDown, 10, 10);
    Update();
    EXPECT_EQ(bb_zolt_ZOLT_Paused, 1);
}

// --- The toy ---------------------------------------------------------------

TEST_F(FlowTest, EveryPauseStartsAFreshToyWithBestZero) {
    // With a height of 449 the serve height is 224, half the height rounded down, as checked
    // below.
    bb_zolt_jscrh = 449;  // odd: the serve height is an integer half
    for (int pause = 0; pause < 2; ++pause) {
        Hold(0);
        Update();
        // On the second pass this also checks that the rally of 4 and the best of 6 left by the
        // first pass were cleared by the next unpaused update.
        for (int f : {0, 1, 2, 8, 9}) EXPECT_EQ(toy[f], 0) << "field " << f << ", pause " << pause;
        const uint32_t seed = bb_random_Seed;
        Hold(kBack);
        Update();  // pauses and runs the first update of the pause screen
        ASSERT_EQ(bb_zolt_ZOLT_Paused, 1);
        EXPECT_EQ(bb_random_Seed, SeedAfter(seed, 2)) << "the serve draws twice";
        // The serve angle is 360 times the first draw and its speed 1 to 2.5 from the second. The
        // velocity is (sin a, -cos a) times the speed, so angle 0 serves straight up; the ball has
        // already moved one step from the centre.
        const float a = RndAt(seed, 1) * 360;
        const float w = 1 + RndAt(seed, 2) * 1.5f;
        const float vx = bbZoltSin(a) * w, vy = -bbZoltCos(a) * w;
        EXPECT_FLOAT_EQ(toy[3], vx);
        EXPECT_FLOAT_EQ(toy[4], vy);
        EXPECT_FLOAT_EQ(toy[1], Cx() + vx);
        EXPECT_FLOAT_EQ(toy[2], 224 + vy);
        EXPECT_EQ(toy[5], 3);
        EXPECT_EQ(toy[9], 0);
        // A rally before the pause closes again.
        toy[8] = 4;
        toy[9] = 6;
        Hold(0);
        Update();
        Hold(kBack);
        Update();
        ASSERT_EQ(bb_zolt_ZOLT_Paused, 0);
    }
}

TEST_F(FlowTest, ALostBallIsServedAgainAndTheRallyBecomesTheBest) {
    struct Case {
        float x, y, hits, best, newBest;
    };
    // Each case ends the rally, and best becomes the larger of hits and the old best: 5 over 3,
    // but 7 over 2. Most positions lie 33 outside an edge of the 800 by 600 screen that the panel
    // test assumes.
    const Case cases[] = {{-33, 100, 5, 3, 5},
                          {100, -33, 2, 7, 7},
                          {833, 100, 4, 0, 4},
                          {100, 633, 1, 0, 1},
                          {0, 0, 8, 2, 8}};
    for (const Case& c : cases) {
        toy[1] = c.x;
        toy[2] = c.y;
        toy[8] = c.hits;
        toy[9] = c.best;
        PauseUpdate();
        EXPECT_EQ(toy[8], 0) << c.x << "," << c.y;
        EXPECT_EQ(toy[9], c.newBest) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(toy[1], Cx() + toy[3]) << "served from the ring centre";
    }

    // Just inside the margin the rally goes on.
    toy[1] = -32;
    toy[2] = 100;
    toy[3] = toy[4] = 0;
    toy[8] = 5;
    PauseUpdate();
    EXPECT_EQ(toy[8], 5);
    EXPECT_EQ(toy[1], -32);
}

TEST_F(FlowTest, PaddleSendsTheBallBackAcrossTheRingAndRecordsTheHit) {
    // Paddle at the top of the ring; the ball 5 below its centre square is
    // within reach of the five squares at -2..2 degrees.
    const float px = Cx(), py = Cy() - 196;
    toy[0] = 0;
    toy[1] = px;
    toy[2] = py + 5;
    toy[3] = 0.5f;
    toy[4] = -1;
    toy[5] = 3;
    toy[6] = -1;
    const uint32_t seed = bb_random_Seed;
    PauseUpdate();

    // Draws: r at each of the five squares, the hit effect after the first,
    // the swirl factor after the effect.
    EXPECT_EQ(bb_random_Seed, SeedAfter(seed, 7));
    // The speed after the hit is 1.5 plus 1.5 times the first draw, 1.5 to 3. Because the paddle
    // is at angle 0 the ball is sent straight down, and it has then moved one step.
    const float v = 1.5f + RndAt(seed, 1) * 1.5f;
    EXPECT_NEAR(toy[3], 0, 1e-5f);
    EXPECT_FLOAT_EQ(toy[4], v) << "straight down, away from the paddle";
    EXPECT_FLOAT_EQ(toy[2], py + 5 + v);
    EXPECT_FLOAT_EQ(toy[5], 3.1f);
    EXPECT_EQ(toy[8], 1);
    EXPECT_EQ(toy[6], 19) << "cooldown 20, then one update off";
    EXPECT_FLOAT_EQ(toy[10 + 5], 0) << "the ball met the ring at its top";
    // The hit record takes the angle where the ball met the ring, a swirl factor of 0.5 plus the
    // third draw, and 20 times its hit number.
    EXPECT_FLOAT_EQ(toy[11 + 5], 0.5f + RndAt(seed, 3));
    EXPECT_EQ(toy[12 + 5], 20);
    EXPECT_EQ(Records(kZoltCmdRect).size(), 33u + 1u) << "33 paddle squares and the ball";
}

TEST_F(FlowTest, CooldownBlocksAReboundButStillDrawsAndRestarts) {
    struct Case {
        float cooldown;
        bool rebound;
    };
    // Cooldowns below 1 allow the rebound. At 1 or more it is blocked, so only the five square
    // draws happen and the velocity is kept. Either way contact resets the cooldown, which reads
    // 19 after this update.
    const Case cases[] = {{-1, true}, {0.5f, true}, {1, false}, {20, false}};
    for (const Case& c : cases) {
        bbInitZoltFlow();
        toy[1] = Cx();
        // 5 below the paddle's centre square, as in the paddle test.
        toy[2] = Cy() - 191;
        toy[3] = 0.5f;
        toy[4] = -1;
        toy[5] = 3;
        toy[6] = c.cooldown;
        const uint32_t seed = bb_random_Seed;
        PauseUpdate();
        EXPECT_EQ(toy[8], c.rebound ? 1 : 0) << c.cooldown;
        EXPECT_EQ(bb_random_Seed, SeedAfter(seed, c.rebound ? 7 : 5)) << c.cooldown;
        EXPECT_EQ(toy[6], 19) << c.cooldown;
        if (!c.rebound) {
            EXPECT_FLOAT_EQ(toy[4], -1) << c.cooldown;
        }
    }
}

TEST_F(FlowTest, RallyPastTheHitLimitKeepsCountingWithoutTrailRecords) {
    struct Case {
        float hitsBefore;
        int recorded;  // hit record written, 0 for none
    };
    // Hit 899 is the last to get a record; hit 900 and later only raise the count. One trail line
    // is drawn per record, so the line count stops at 899.
    const Case cases[] = {{898, 899}, {899, 0}, {950, 0}};
    for (const Case& c : cases) {
        bbInitZoltFlow();
        toy[1] = Cx();
        toy[2] = Cy() - 191;
        toy[5] = 3;
        toy[6] = -1;
        toy[8] = c.hitsBefore;
        PauseUpdate();
        EXPECT_EQ(toy[8], c.hitsBefore + 1);
        if (c.recorded) {
            EXPECT_EQ(toy[12 + 5 * c.recorded], 20 * c.recorded);
        }
        EXPECT_EQ(toy[12 + 5 * 900], 0) << "no record for hit 900";
        EXPECT_EQ(Records(kZoltCmdLine).size(),
                  static_cast<size_t>(std::min(c.hitsBefore + 1, 899.0f)))
            << "one trail line per recorded hit";
    }
}

TEST_F(FlowTest, TrailJoinsTheHitsInOrderAndSwirlsWithThePaddleSpin) {
    host.now = 2400;  // hue 100 + 20 k
    toy[1] = Cx();
    toy[2] = Cy();
    toy[3] = 1;
    toy[5] = 3;
    toy[6] = -1;
    toy[7] = 1;  // drops to 0.98 this update
    toy[8] = 2;
    // Hit 1 lies at angle 0 with swirl factor 1, and hit 2 at angle 90 with factor 2.
    toy[10 + 5] = 0;
    toy[11 + 5] = 1;
    toy[10 + 10] = 90;
    toy[11 + 10] = 2;
    PauseUpdate();
    const auto lines = Records(kZoltCmdLine);
    // The lines join the ring centre to hit 1, then hit 1 to hit 2. Angles count from the top,
    // clockwise on a y-down screen, so 0 is (Cx, Cy-196) and 90 is (Cx+196, Cy).
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FLOAT_EQ(lines[0][11], Cx());
    EXPECT_FLOAT_EQ(lines[0][12], Cy());
    EXPECT_FLOAT_EQ(lines[0][13], Cx());
    EXPECT_FLOAT_EQ(lines[0][14], Cy() - 196);
    EXPECT_FLOAT_EQ(lines[1][11], Cx());
    EXPECT_FLOAT_EQ(lines[1][12], Cy() - 196);
    EXPECT_FLOAT_EQ(lines[1][13], Cx() + 196);
    EXPECT_NEAR(lines[1][14], Cy(), 1e-3f);
    // Hue 120 of the colour wheel.
    EXPECT_NEAR(lines[0][1], 63.75f, 1e-3f);
    EXPECT_NEAR(lines[0][2], 63.75f, 1e-3f);
    EXPECT_NEAR(lines[0][3], 255, 1e-3f);
    // Spin drops by 0.02, and the trail is drawn before the swirl. Each hit angle then grows by
    // spin times factor times 0.05: 0.049 for hit 1 and 90.098 for hit 2.
    EXPECT_FLOAT_EQ(toy[7], 0.98f);
    EXPECT_FLOAT_EQ(toy[10 + 5], 1 * 0.98f * 0.05f);
    EXPECT_FLOAT_EQ(toy[10 + 10], 90 + 2 * 0.98f * 0.05f);
}

TEST_F(FlowTest, PaddleTurnsWithThePointerPadOrTheAnalogStick) {
    struct Case {
        int mix, pointer;
        float keyboard, mixed, pad, angle, turned, spin, newSpin;
    };
    // The cases fit a turn of 4 degrees per unit of input, e.g. 0.3 turns 10 to 11.2 and 359 + 2
    // wraps to 1. They also fit a spin change of input times 0.25, then 0.02 toward zero: 0.3
    // gives 0.055, and -0.25 gives -0.0425. A spin of 0.01 stops at 0, and 3.9 + 0.105 is capped
    // at 4. With mix on, slot 121 is read, and the pad replaces it while the pointer is active.
    const Case cases[] = {
        {1, 0, 0.3f, 0.5f, 0, 10, 12, 0, 0.105f},        // the mixed block
        {0, 0, 0.3f, 0.5f, 0, 10, 11.2f, 0, 0.055f},     // the keyboard alone
        {1, 1, 0.3f, 0.5f, -0.25f, 0, -1, 0, -0.0425f},  // the pointer's pad
        {0, 0, 0, 0, 0, 20, 20, 0.01f, 0},               // spin drifts to 0 and stops
        {0, 0, 0.5f, 0, 0, 359, 1, 3.9f, 4},             // angle wraps, spin is capped
    };
    for (const Case& c : cases) {
        Fresh();
        bb_zolt_ZOLT_MixControls = c.mix;
        bb_zolt_mdAll = c.pointer;
        bb_zolt_ZOLT_Control[21] = c.keyboard;
        bb_zolt_ZOLT_Control[100 + 21] = c.mixed;
        bb_zolt_mPadx = c.pad;
        toy[0] = c.angle;
        toy[7] = c.spin;
        PauseUpdate();
        EXPECT_NEAR(toy[0], c.turned, 1e-4f) << "mix " << c.mix << ", pointer " << c.pointer;
        EXPECT_NEAR(toy[7], c.newSpin, 1e-6f) << "mix " << c.mix << ", pointer " << c.pointer;
    }
}

// --- Items, navigation and choices -------------------------------------------

TEST_F(FlowTest, PauseScreenLaysOutRingsItemsAndHighlight) {
    // At 799 by 449 the ring centre is (543, 224.5), and time 4896 gives ring angles of 102, -96
    // and about 78.97.
    bb_zolt_jscrw = 799;
    bb_zolt_jscrh = 449;
    host.now = 4896;
    // Item 2 selected, item column at x 40, and options icon angle 10.
    bb_zolt_ZOLT_MenuPos[40] = 2;
    bb_zolt_ZOLT_MenuPos[41] = 40;
    bb_zolt_ZOLT_MenuPos[43] = 10;
    PauseUpdate();

    const auto rings = Records(kZoltCmdImage, 91);
    ASSERT_EQ(rings.size(), 3u);
    const float rotations[] = {4896 / 48.0f, -4896 / 51.0f, 4896 / 62.0f};
    const float scales[] = {1, 1.5f, 2};
    const int frames[] = {1, 2, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(rings[i][6], rotations[i]) << "ring " << i;
        EXPECT_FLOAT_EQ(rings[i][4], scales[i]) << "ring " << i;
        EXPECT_EQ(rings[i][13], frames[i]) << "ring " << i;
        EXPECT_FLOAT_EQ(rings[i][0], 0.2f);
        EXPECT_EQ(rings[i][11], 543);
        EXPECT_EQ(rings[i][12], 224.5f);
    }

    struct Item {
        int frame;
        float y, rotation, scale;
    };
    // Items stand 128 apart from y 96. The three frames on item 2 turn at 1, -2 and 4 times the
    // icon angle 11, and highlight frame 6 sits over item 2 at scale 1.025.
    const Item items[] = {{1, 96, 0, 0.75f},     {3, 224, 0, 0.75f},   {13, 352, 11, 0.75f},
                          {12, 352, -22, 0.75f}, {14, 352, 44, 0.75f}, {6, 352, 0, 1.025f}};
    for (const Item& item : items) {
        const auto found = Records(kZoltCmdImage, 90, item.frame);
        ASSERT_EQ(found.size(), 1u) << "frame " << item.frame;
        EXPECT_EQ(found[0][11], 40) << "frame " << item.frame;
        EXPECT_EQ(found[0][12], item.y) << "frame " << item.frame;
        EXPECT_EQ(found[0][6], item.rotation) << "frame " << item.frame;
        EXPECT_FLOAT_EQ(found[0][4], item.scale) << "frame " << item.frame;
    }
    EXPECT_EQ(bb_zolt_ZOLT_MenuPos[43], 11) << "the options icon spins while selected";
    bb_zolt_ZOLT_MenuPos[40] = 1;
    PauseUpdate();
    EXPECT_EQ(bb_zolt_ZOLT_MenuPos[43], 11) << "and stops otherwise";
    EXPECT_EQ(TextAt(430), u"0:0") << "rally and best, bottom right";
}

TEST_F(FlowTest, UpAndDownMoveTheSelectionOncePerPressAndStopAtTheEnds) {
    bb_zolt_ZOLT_Paused = 1;
    bb_zolt_ZOLT_MenuPos[40] = 1;
    struct Step {
        int held;
        int item;
    };
    // Up from item 1 reaches 0 and stays there. Each move needs a release before the next one, and
    // presses at item 0 or item 2 go nowhere.
    const Step steps[] = {{kUp, 0}, {kUp, 0},   {0, 0}, {kUp, 0},   {kDown, 1}, {kDown, 1},
                          {0, 1},   {kDown, 2}, {0, 2}, {kDown, 2}, {0, 2},     {kUp, 1}};
    int i = 0;
    for (const Step& s : steps) {
        // The idle counter is set to 100 before each step: a move resets it, so it reads 1 after
        // the update, and otherwise it rises to 101.
        bb_zolt_ZOLT_MenuPos[42] = 100;
        const int before = bb_zolt_ZOLT_MenuPos[40];
        Hold(s.held);
        Update();
        EXPECT_EQ(bb_zolt_ZOLT_MenuPos[40], s.item) << "step " << i;
        EXPECT_EQ(bb_zolt_ZOLT_MenuPos[42], before != s.item ? 1 : 101) << "step " << i;
        const auto highlight = Records(kZoltCmdImage, 90, 6);
        ASSERT_EQ(highlight.size(), 1u);
        // The highlight's y follows the item selected before this update's move: Cy of 300, plus
        // 128 per item counted from item 1.
        EXPECT_EQ(highlight[0][12], 300 + (before - 1) * 128)
            << "step " << i << ": drawn before this update's navigation";
        ++i;
    }
    EXPECT_EQ(bb_zolt_ZOLT_Paused, 1);
}

TEST_F(FlowTest, ChoosingAnItemActsOnPlayAndMusic) {
    struct Case {
        int item;
        int paused, endOfGame, endReason, optCred, music;
    };
    // Item 0 quits, starting the end sequence with reason 2 while the music stays at 2. Item 1
    // resumes and sets the music back to 1. Item 2 keeps the pause and sets OptCred. Every choice
    // sets both the key lock and the pointer lock.
    const Case cases[] = {{0, 0, 1, 2, 0, 2}, {1, 0, 0, 0, 0, 1}, {2, 1, 0, 0, 1, 2}};
    for (const Case& c : cases) {
        Fresh();
        bb_zolt_ZOLT_Paused = 1;
        bb_zolt_ZOLT_MusicPlaying = 2;
        bb_zolt_ZOLT_MenuPos[40] = c.item;
        Hold(kAction1);
        Update();
        EXPECT_EQ(bb_zolt_ZOLT_Paused, c.paused) << "item " << c.item;
        EXPECT_EQ(bb_zolt_ZOLT_EndofGame, c.endOfGame) << "item " << c.item;
        EXPECT_EQ(bb_zolt_ZOLT_EndReason, c.endReason) << "item " << c.item;
        EXPECT_EQ(bb_zolt_ZOLT_OptCred, c.optCred) << "item " << c.item;
        EXPECT_EQ(bb_zolt_ZOLT_MusicPlaying, c.music) << "item " << c.item;
        EXPECT_EQ(bb_zolt_kdis[1], 1) << "item " << c.item;
        EXPECT_EQ(bb_zolt_mdis[0], 1) << "item " << c.item;
    }
}

TEST_F(FlowTest, EitherActionChoosesOnlyWithTheNavigationLockClear) {
    for (int key : {kAction1, kAction2}) {
        Fresh();
        bb_zolt_ZOLT_Paused = 1;
        bb_zolt_ZOLT_MenuPos[40] = 1;
        // kdis[1] is set as if the action key had been held since before the pause, so the first
        // press is ignored until a release clears the lock.
        bb_zolt_kdis[1] = 1;
        Hold(key);
        Update();
        EXPECT_EQ(bb_zolt_ZOLT_Paused, 1) << "key " << key << " held since before the pause";
        Hold(0);
        Update();
        Hold(key);
        Update();
        EXPECT_EQ(bb_zolt_ZOLT_Paused, 0) << "a fresh press of key " << key << " resumes";
    }
}

TEST_F(FlowTest, PointerOnAnItemChoosesItWithoutTheLocks) {
    struct Case {
        float x, y;
        int paused, endOfGame, optCred;
    };
    // Column at x 64; items at y 172, 300 and 428 with 96-unit hit boxes.
    const Case cases[] = {{64, 172, 0, 1, 0},
                          {112, 300, 0, 0, 0},
                          {64, 476, 1, 0, 1},
                          {113, 300, 1, 0, 0},
                          {64, 240, 1, 0, 0}};
    // 112 and 476 lie 48 from an item's centre and still hit, while 113 and 240 miss. The key
    // locks set by LockKeys do not stop the pointer.
    for (const Case& c : cases) {
        Fresh();
        bb_zolt_ZOLT_Paused = 1;
        bb_zolt_ZOLT_MenuPos[41] = 64;
        bb_zolt_LockKeys();
        Mouse(c_BBGameEvent::MouseDown, c.x, c.y);
        Update();
        EXPECT_EQ(bb_zolt_ZOLT_Paused, c.paused) << c.x << "," << c.y;
        EXPECT_EQ(bb_zolt_ZOLT_EndofGame, c.endOfGame) << c.x << "," << c.y;
        EXPECT_EQ(bb_zolt_ZOLT_OptCred, c.optCred) << c.x << "," << c.y;
    }
}

TEST_F(FlowTest, ItemColumnSlidesInHoldsAndSlidesAwayWhenIdle) {
    struct Case {
        int idle, x;
        bool pointer;
        int newX, newIdle;
    };
    // The cases fit this rule. While the idle count is below 30 the column slides in by 8, up to
    // 64; from 30 to 580 it holds; above 580 it slides out by 4, down to -64. The count rises by
    // one per update and stops at 600. A pointer press resets it, so it reads 1, and the column
    // slides in again.
    const Case cases[] = {
        {0, -64, false, -56, 1}, {29, 0, false, 8, 30},    {30, 0, false, 0, 31},
        {580, 0, false, 0, 581}, {581, 0, false, -4, 582}, {600, -62, false, -64, 600},
        {10, 60, false, 64, 11}, {300, 0, true, 8, 1},
    };
    for (const Case& c : cases) {
        Fresh();
        if (c.pointer) {
            Mouse(c_BBGameEvent::MouseDown, 400, 590);
            // One world update carries the press into the pointer state that the pause screen
            // reads.
            bb_zolt_UpdateWorld();
        }
        bb_zolt_ZOLT_MenuPos[41] = c.x;
        bb_zolt_ZOLT_MenuPos[42] = c.idle;
        PauseUpdate();
        EXPECT_EQ(bb_zolt_ZOLT_MenuPos[41], c.newX) << c.idle << ", " << c.x;
        EXPECT_EQ(bb_zolt_ZOLT_MenuPos[42], c.newIdle) << c.idle << ", " << c.x;
    }
}

// --- The end sequence --------------------------------------------------------

TEST_F(FlowTest, EndSequenceTimesMusicStingMenuAndItsEnd) {
    bb_zolt_ZOLT_MusicPlaying = 1;
    // EndGame(0) sets EndofGame to 1 and each GameOver adds one, so n is the count after the call.
    bb_zolt_EndGame(0);
    for (int n = 2; n <= 161; ++n) {
        const uint32_t seed = bb_random_Seed;
        bb_zolt_Sprtup = 0;
        bb_zolt_GameOver();
        // The music stops from 60, a single random draw plays the sting at 70, the mode hands over
        // to 1 at 90, and at 161 the count returns to 0.
        EXPECT_EQ(bb_zolt_ZOLT_MusicPlaying, n < 60 ? 1 : 0) << "n " << n;
        EXPECT_EQ(bb_random_Seed, n == 70 ? SeedAfter(seed, 1) : seed) << "sting only at 70";
        EXPECT_EQ(bb_zolt_ZOLT_GameMode, n < 90 ? 10 : 1) << "n " << n;
        EXPECT_EQ(bb_zolt_ZOLT_EndofGame, n < 161 ? n : 0) << "n " << n;
    }
    EXPECT_EQ(bb_zolt_ZOLT_EndReason, 0);
}

TEST_F(FlowTest, EndGameStartsTheSequenceOnlyOnce) {
    // A second EndGame while the sequence runs changes neither the reason nor the count: ten
    // GameOver calls take the count from 1 to 11, and EndGame(0) leaves it there.
    bb_zolt_EndGame(3);
    EXPECT_EQ(bb_zolt_ZOLT_EndofGame, 1);
    EXPECT_EQ(bb_zolt_ZOLT_EndReason, 3);
    bb_zolt_EndGame(2);
    EXPECT_EQ(bb_zolt_ZOLT_EndReason, 3);
    for (int i = 0; i < 10; ++i) bb_zolt_GameOver();
    bb_zolt_EndGame(0);
    EXPECT_EQ(bb_zolt_ZOLT_EndofGame, 11);
    EXPECT_EQ(bb_zolt_ZOLT_EndReason, 3);
}

TEST_F(FlowTest, EndPanelsSlideInHoldAndSlideOut) {
    struct Case {
        int n;
        float c;
    };
    // The offsets fit 64 units per update. Coming in, c = -2176 + 64(n - 2), which reaches 0 at n
    // 36. Going out, c = -64(n - 125), giving -320 at 130 and -2240 at 160.
    const Case cases[] = {{2, -2176}, {30, -384}, {35, -64},   {38, 0},
                          {41, 0},    {120, 0},   {130, -320}, {160, -2240}};
    const float w = 800, h = 600 + 128;
    for (const Case& k : cases) {
        bb_zolt_ZOLT_EndofGame = k.n - 1;
        bb_zolt_Sprtup = 0;
        bb_zolt_GameOver();
        const auto panels = Records(kZoltCmdTriangle);
        ASSERT_EQ(panels.size(), 2u) << "n " << k.n;
        // The first triangle is the lower-left half of the screen moved by +c, and the second the
        // upper-right half moved by -c, so they slide in from opposite sides. Both reach 128 past
        // the top and bottom and past the sides.
        const float first[] = {k.c - 124, -128, w + k.c + 132, h, k.c - 124, h};
        const float second[] = {-k.c - 128, -128, w - k.c + 132, -128, w - k.c + 132, h};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(panels[0][11 + i], first[i]) << "n " << k.n << ", entry " << i;
            EXPECT_EQ(panels[1][11 + i], second[i]) << "n " << k.n << ", entry " << i;
        }
        EXPECT_FLOAT_EQ(panels[0][0], 0.75f);
        EXPECT_EQ(panels[0][2], 50);
        EXPECT_EQ(panels[1][2], 25);
    }
}

TEST_F(FlowTest, EndWordsMeetInTheMiddleAndNameTheReason) {
    bb_zolt_jscrh = 601;  // the words centre on an integer half
    struct Case {
        int reason, n;
        float firstY, secondY;
        std::u16string first, second;
    };
    // Reasons 2, 1 and 3 give Quit Game, Level Complete and YouGot Cuddled, while 0 and an
    // unlisted 7 both give Game Over. At a height of 601 the settled words sit 36 above and below
    // the middle, at 264 and 336. At n 30 they are still 352 off, the first below and the second
    // above; at 125 they are 160 off on the same sides.
    const Case cases[] = {
        {2, 41, 264, 336, u"Quit", u"Game"},       {0, 30, 616, -16, u"Game", u"Over"},
        {1, 100, 264, 336, u"Level", u"Complete"}, {3, 125, 424, 176, u"YouGot", u"Cuddled"},
        {7, 60, 264, 336, u"Game", u"Over"},
    };
    for (const Case& c : cases) {
        bb_zolt_ZOLT_EndReason = c.reason;
        bb_zolt_ZOLT_EndofGame = c.n - 1;
        bb_zolt_Sprtup = 0;
        bb_zolt_GameOver();
        EXPECT_EQ(TextAt(c.firstY), c.first) << "reason " << c.reason << ", n " << c.n;
        EXPECT_EQ(TextAt(c.secondY), c.second) << "reason " << c.reason << ", n " << c.n;
        const auto glyphs = Records(kZoltCmdImage, kFont);
        ASSERT_FALSE(glyphs.empty());
        EXPECT_EQ(glyphs[0][4], 2) << "scale 2";
        EXPECT_EQ(glyphs[0][0], 1) << "alpha 1";
    }
}

TEST_F(FlowTest, QuitLeavesPlayRunningUnderTheQuitWords) {
    // Choosing item 0 while paused starts the end sequence and unpauses, so Update keeps running
    // play. Only GameOver advances the count: 1 plus 40 calls gives 41.
    bb_zolt_ZOLT_Paused = 1;
    bb_zolt_ZOLT_MenuPos[40] = 0;
    Hold(kAction1);
    Update();
    ASSERT_EQ(bb_zolt_ZOLT_EndofGame, 1);
    for (int i = 0; i < 40; ++i) {
        Update();
        bb_zolt_GameOver();
        EXPECT_EQ(bb_zolt_ZOLT_Paused, 0);
    }
    EXPECT_EQ(bb_zolt_ZOLT_EndofGame, 41);
    EXPECT_EQ(TextAt(264), u"Quit");
    EXPECT_EQ(TextAt(336), u"Game");
    EXPECT_EQ(Records(kZoltCmdImage, 90, 0).size(), 1u) << "the overlay, not the pause screen";
}

TEST_F(FlowTest, GotoSetsTheModeAndAGivenGameType) {
    struct Case {
        int mode, type, newType;
    };
    // A type of -1 keeps the current type 2; any other type replaces it. EndofGame is left
    // untouched.
    const Case cases[] = {{1, -1, 2}, {10, 0, 0}, {5, 3, 3}};
    for (const Case& c : cases) {
        bb_zolt_ZOLT_GameType = 2;
        bb_zolt_ZOLT_EndofGame = 7;
        bb_zolt_Goto(c.mode, c.type);
        EXPECT_EQ(bb_zolt_ZOLT_GameMode, c.mode);
        EXPECT_EQ(bb_zolt_ZOLT_GameType, c.newType) << "mode " << c.mode;
        EXPECT_EQ(bb_zolt_ZOLT_EndofGame, 7);
    }
}
