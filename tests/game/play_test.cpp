// play_test.cpp: inbox play driven through c_MyGame::p_OnUpdate with keys
// pressed on the test's input device and the shared generator's fixed start
// seed: emails overflowing, shot and caught, scoring and speed, the end of a
// game through the end sequence to the recorded score, the letters of a
// subject, spawning, jumping and firing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/flow.h"
#include "framework/sound.h"
#include "game/game_fixture.h"

namespace {

constexpr int kShot = 501, kMail = 502, kSpam = 503, kAccepted = 514, kRejected = 515;
constexpr int kKeyJump = 90;  // Z: action 1
constexpr int kKeyFire = 88;  // X: action 2
constexpr int kLastSlot = 250;
constexpr int kOtherKind = 600;  // a kind play leaves alone
constexpr float kFloorY = 600 - 64;

class PlayTest : public GameTest {
  protected:
    void SetUp() override {
        GameTest::SetUp();
        bb_zolt_ZOLT_Loader = 0;
        bb_zolt_ZOLT_GameType = kGameTypeNormal;
        bb_zolt_ZOLT_GameMode = kModeStart;
        game.p_OnUpdate();  // starts the game: mode 10 from the next update
        ASSERT_EQ(bb_zolt_ZOLT_GameMode, kModePlaying);
    }

    static float* Player() { return bb_zolt_plr; }
    static float* Obj(int slot) { return bb_zolt_obj + 10 * slot; }

    void Update(int n = 1) {
        for (int i = 0; i < n; ++i) game.p_OnUpdate();
    }

    // Keeps the spawner quiet so that a scenario has only its own objects.
    static void HoldSpawning() { Player()[56] = 1e6f; }

    static void PlaceEmail(int slot, int kind, float x, float y) {
        float* o = Obj(slot);
        o[0] = static_cast<float>(kind);
        o[1] = x;
        o[2] = y;
        o[3] = -2;
        o[4] = 0;
        o[5] = o[6] = o[9] = 0;
    }

    static void PlaceShot(int slot, float x, float y) {
        Obj(slot)[0] = kShot;
        Obj(slot)[1] = x;
        Obj(slot)[2] = y;
    }

    static int LetterSlots() {
        int n = 0;
        for (int s = 0; s <= kLastSlot; ++s)
            if (Obj(s)[0] > 0 && Obj(s)[0] < 500) ++n;
        return n;
    }

    // Runs updates until the slot's kind changes; returns how many it took.
    int UpdateUntilKindChanges(int slot, int limit = 2000) {
        const float kind = Obj(slot)[0];
        for (int n = 1; n <= limit; ++n) {
            Update();
            if (Obj(slot)[0] != kind) return n;
        }
        return -1;
    }
};

// ---- emails ----

TEST_F(PlayTest, UntouchedReadMailOverflowsTheInboxAndCostsALife) {
    Update();
    ASSERT_EQ(Obj(0)[0], kMail);
    EXPECT_EQ(Obj(0)[9], 1) << "the first email carries the READ label";
    EXPECT_FLOAT_EQ(Obj(0)[1], 800 + 128 - 2.6f) << "spawned right of the screen, then moved";
    const float y = Obj(0)[2];

    // 928 - 2.6 n < 8 first holds for n = 354; the first update was n = 1.
    const int more = UpdateUntilKindChanges(0);
    EXPECT_EQ(more + 1, 354);
    EXPECT_EQ(Obj(0)[0], kRejected);
    EXPECT_EQ(Obj(0)[1], 8);
    EXPECT_EQ(Player()[54], 2) << "a life goes at once";
    EXPECT_EQ(Player()[51], 3) << "the icon goes when the email has fallen away";

    // "Inbox Overflow" hangs in the air from (40, y).
    int first = -1;
    for (int s = 0; s <= kLastSlot && first < 0; ++s)
        if (Obj(s)[0] == 'I') first = s;
    ASSERT_GE(first, 0);
    EXPECT_EQ(Obj(first)[1], 40);
    EXPECT_EQ(Obj(first)[2], std::trunc(y));
    EXPECT_EQ(LetterSlots(), 14);

    EXPECT_GT(UpdateUntilKindChanges(0), 50) << "hovers before it falls";
    EXPECT_EQ(Obj(0)[0], 0);
    EXPECT_EQ(Player()[51], 2);
}

TEST_F(PlayTest, ShotSpamScoresAndSpeedsUpOnlyWhenItLeavesTheTop) {
    HoldSpawning();
    PlaceEmail(5, kSpam, 400, kFloorY - 16);
    Press(kKeyFire);
    const int hit = UpdateUntilKindChanges(5, 40);
    Release(kKeyFire);
    ASSERT_GT(hit, 0);
    EXPECT_EQ(Obj(5)[0], kAccepted);
    EXPECT_EQ(Player()[54], 3);
    // The shot held slot 0 while the subject's letters were released, so they
    // start at slot 1; the shot's slot is free afterwards.
    EXPECT_EQ(Obj(0)[0], 0);
    EXPECT_EQ(Obj(1)[1], std::trunc(Obj(5)[1] + 32));
    EXPECT_EQ(Obj(1)[2], std::trunc(Obj(5)[2]));

    const float hoverY = Obj(5)[2];
    Update(45);
    EXPECT_EQ(Obj(5)[2], hoverY) << "hovers for about 50 updates";
    while (Obj(5)[0] == kAccepted) {
        EXPECT_EQ(Player()[50], 0);
        EXPECT_FLOAT_EQ(Player()[57], 1.3f);
        Update();
    }
    EXPECT_EQ(Player()[50], 10);
    EXPECT_EQ(Player()[52], 1);
    EXPECT_FLOAT_EQ(Player()[57], 1.35f);
}

TEST_F(PlayTest, ShotMailCostsALifeAtOnceAndTheIconWhenItFallsAway) {
    HoldSpawning();
    PlaceEmail(5, kMail, 400, kFloorY - 16);
    Press(kKeyFire);
    ASSERT_GT(UpdateUntilKindChanges(5, 40), 0);
    Release(kKeyFire);
    EXPECT_EQ(Obj(5)[0], kRejected);
    EXPECT_EQ(Player()[54], 2);
    EXPECT_EQ(Player()[51], 3);
    const float x = Obj(5)[1];
    UpdateUntilKindChanges(5);
    EXPECT_EQ(Obj(5)[0], 0);
    EXPECT_EQ(Player()[51], 2);
    EXPECT_EQ(Player()[50], 0);
    EXPECT_EQ(x, Obj(5)[1]) << "a handled email keeps its x";
}

TEST_F(PlayTest, TouchingAnEmailCatchesMailAndIsAWrongMoveOnSpam) {
    struct Case {
        int kind;
        int becomes;
        float lives;
    };
    for (const Case c : {Case{kMail, kAccepted, 3}, Case{kSpam, kRejected, 2}}) {
        SetUp();
        HoldSpawning();
        PlaceEmail(7, c.kind, Player()[1] + 20, Player()[2]);
        Update();
        EXPECT_EQ(Obj(7)[0], c.becomes) << c.kind;
        EXPECT_EQ(Player()[54], c.lives) << c.kind;
        EXPECT_GT(LetterSlots(), 0) << "the subject bursts into letters";
    }
}

TEST_F(PlayTest, EmailsInTheRightHandBandCannotBeShotOrCaught) {
    HoldSpawning();
    Player()[1] = 672;  // the rightmost the player can stand: 800 - 128
    PlaceEmail(3, kSpam, 800 - 31, Player()[2]);
    PlaceShot(4, 800 - 31, Player()[2]);
    Obj(3)[3] = 0;  // hold the email still
    Update();
    EXPECT_EQ(Obj(3)[0], kSpam);
    EXPECT_EQ(Player()[54], 3);
}

// Kept as designed: an email converted by a shot and touched in the same
// update is read again (an empty subject) and the touch accepts it; two
// shots in one pass convert it twice.
TEST_F(PlayTest, SecondConversionsInOnePassFollowTheKindLeftByTheFirst) {
    struct Case {
        const char* what;
        int kind;
        int shots;
        bool touching;
        int becomes;
        float lives;
    };
    const Case cases[] = {
        {"mail shot while touched", kMail, 1, true, kAccepted, 2},
        {"spam shot while touched", kSpam, 1, true, kAccepted, 3},
        {"spam hit by two shots", kSpam, 2, false, kRejected, 2},
        {"mail hit by two shots", kMail, 2, false, kRejected, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        HoldSpawning();
        const float x = c.touching ? Player()[1] + 10 : 300;
        const float y = c.touching ? Player()[2] : Player()[2] - 200;
        PlaceEmail(9, c.kind, x, y);
        for (int k = 0; k < c.shots; ++k) PlaceShot(20 + k, x - 20.8f, y);
        Update();
        EXPECT_EQ(Obj(9)[0], c.becomes) << c.what;
        EXPECT_EQ(Player()[54], c.lives) << c.what;
    }
}

// ---- the end of a game ----

TEST_F(PlayTest, FourthWrongMoveEndsTheGameOnceAndTheScoreIsRecorded) {
    HoldSpawning();
    Player()[50] = 50;
    Player()[52] = 5;
    for (int wrong = 1; wrong <= 4; ++wrong) {
        EXPECT_EQ(bb_zolt_ZOLT_EndofGame, 0) << "still playing before wrong move " << wrong;
        PlaceEmail(10 + wrong, kSpam, Player()[1] + 10, Player()[2]);
        Update();
        EXPECT_EQ(Player()[54], 3 - wrong);
    }
    // The game ended in the last update, whose end sequence step was n = 2.
    EXPECT_EQ(bb_zolt_ZOLT_EndofGame, 2);
    EXPECT_EQ(bb_zolt_ZOLT_EndReason, 0);
    EXPECT_EQ(bb_zolt_ZOLT_MusicPlaying, 0);

    // An overflow during the end sequence costs a life but starts nothing.
    PlaceEmail(30, kMail, 9, 100);
    Update();
    EXPECT_EQ(Player()[54], -2);
    EXPECT_EQ(bb_zolt_ZOLT_EndofGame, 3);

    // Play goes on under the sequence until it hands over to the menu at n = 90.
    while (bb_zolt_ZOLT_GameMode == kModePlaying) {
        ASSERT_LT(bb_zolt_ZOLT_EndofGame, 90);
        Update();
    }
    EXPECT_EQ(bb_zolt_ZOLT_EndofGame, 90);
    EXPECT_EQ(bb_zolt_ZOLT_GameMode, kModeRecord);
    Update();
    EXPECT_EQ(bb_zolt_ZOLT_GameMode, kModeMenu);
    EXPECT_EQ(bb_zolt_ZOLT_Score[40], 50) << "new best of Normal";
    EXPECT_EQ(bb_zolt_ZOLT_Score[50], 5) << "its correct emails";
    EXPECT_EQ(bb_zolt_ZOLT_Score[45], 50) << "most recent score";
    EXPECT_EQ(bb_zolt_ZOLT_LastRank, 0);
    EXPECT_EQ(bb_zolt_ZOLT_Set[5], 1) << "games played";
    EXPECT_EQ(memory.state.substr(0, 9), u"ZOLT_v2.0");

    // The panels slide out over the menu and the sequence ends at n = 161.
    while (bb_zolt_ZOLT_EndofGame != 0) {
        ASSERT_LE(bb_zolt_ZOLT_EndofGame, 160);
        Update();
    }
    EXPECT_EQ(bb_zolt_ZOLT_EndReason, 0);
}

// ---- letters ----

TEST_F(PlayTest, LettersFollowTheAdvanceTableAndThePoundSignDoesNotMoveThePen) {
    bb_zolt_FlushGame(0, 0, 1);
    bbQuorvaneReleaseLetters(
        u"A\u00a3B\x01"
        u"C",
        100.7f, 50.9f);
    const float advanceA = std::trunc(132 + bb_zolt_ZOLT_FontKern['A' - 32] / 3.0f);
    const float advanceB = std::trunc(advanceA + bb_zolt_ZOLT_FontKern['B' - 32] / 3.0f);
    const float expected[][3] = {
        {'A', 132, 50}, {163, advanceA, 50}, {'B', advanceA, 50}, {'C', advanceB, 50}};
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(Obj(s)[0], expected[s][0]) << s;
        EXPECT_EQ(Obj(s)[1], expected[s][1]) << s;
        EXPECT_EQ(Obj(s)[2], expected[s][2]) << s;
        EXPECT_EQ(Obj(s)[4], -12) << s;
    }
    EXPECT_EQ(Obj(4)[0], 0) << "the control character took no slot";
}

TEST_F(PlayTest, FullObjectTableDropsLettersShotsAndSpawnsButTheCountdownRuns) {
    for (int s = 0; s <= kLastSlot; ++s) Obj(s)[0] = kOtherKind;
    bbQuorvaneReleaseLetters(u"dropped", 0, 0);
    Press(kKeyFire);
    Update(3);
    for (int s = 0; s <= kLastSlot; ++s) ASSERT_EQ(Obj(s)[0], kOtherKind) << s;
    EXPECT_EQ(Player()[56], -3);
    Obj(100)[0] = 0;
    Release(kKeyFire);
    Update();
    EXPECT_EQ(Obj(100)[0], kMail) << "the overdue email arrives in the freed slot";
}

// ---- spawning ----

TEST_F(PlayTest, TutorialEmailsComeFirstThenOneEveryInterval) {
    int spawns[4] = {};
    int found = 0;
    for (int update = 1; update <= 600 && found < 4; ++update) {
        const float tutorial = Player()[67];
        Update();
        if (Player()[67] != tutorial) spawns[found++] = update;
    }
    // READ at once, DELETE 240 later, the third 240 after that, the fourth
    // when the countdown of 89.5 has run below 1.
    EXPECT_EQ(spawns[0], 1);
    EXPECT_EQ(spawns[1], 241);
    EXPECT_EQ(spawns[2], 481);
    EXPECT_EQ(spawns[3], 570);
    EXPECT_EQ(Obj(1)[0], kSpam);
    EXPECT_EQ(Obj(1)[9], 2) << "DELETE";
    EXPECT_FLOAT_EQ(Player()[66], 89.0f);
}

// ---- the player ----

TEST_F(PlayTest, HeldFireShootsOncePerPress) {
    HoldSpawning();
    auto shots = [] {
        int n = 0;
        for (int s = 0; s <= kLastSlot; ++s) n += Obj(s)[0] == kShot;
        return n;
    };
    Press(kKeyFire);
    Update(5);
    EXPECT_EQ(shots(), 1);
    Release(kKeyFire);
    Update();
    Press(kKeyFire);
    Update();
    EXPECT_EQ(shots(), 2);
    EXPECT_EQ(Obj(0)[2], kFloorY - 16) << "fired from 16 units above the player";
}

TEST_F(PlayTest, HoldingJumpJumpsHigherAndLandsLater) {
    struct Case {
        bool hold;
        float rise;
        int landsAfter;
    };
    for (const Case c : {Case{true, 349, 116}, Case{false, 106, 35}}) {
        SetUp();
        HoldSpawning();
        Update(2);  // settle on the floor
        // A press is answered on the same or the next update.
        Press(kKeyJump);
        int jumped = 0;
        for (int n = 1; n <= 2 && jumped == 0; ++n) {
            Update();
            if (Player()[4] == -20) jumped = n;
        }
        ASSERT_GT(jumped, 0);
        if (!c.hold) Release(kKeyJump);
        float top = kFloorY;
        int landed = 0;
        for (int n = 1; n <= 300 && landed == 0; ++n) {
            Update();
            top = std::min(top, Player()[2]);
            if (Player()[2] == kFloorY) landed = n;
        }
        Release(kKeyJump);
        EXPECT_NEAR(kFloorY - top, c.rise, 1.5f) << c.hold;
        EXPECT_NEAR(landed, c.landsAfter, 1) << c.hold;
    }
}

TEST_F(PlayTest, ThePlayerIsGoneOnceTheLivesRunOut) {
    HoldSpawning();
    Player()[54] = -1;
    const float x = Player()[1];
    Press(kKeyFire);
    Press(kKeyJump);
    Update(3);
    EXPECT_EQ(Player()[2], kFloorY) << "no jump";
    EXPECT_EQ(Player()[1], x) << "no steering or drift";
    for (int s = 0; s <= kLastSlot; ++s) EXPECT_NE(Obj(s)[0], kShot);
    PlaceEmail(2, kSpam, x + 5, Player()[2]);
    Update();
    EXPECT_EQ(Obj(2)[0], kSpam) << "no touch";
}

// Steering: the ramped x of the mixed control block (keyboard added to the
// first joystick's own ramp) times 6, less the drift of half the speed.
TEST_F(PlayTest, ArrowKeysSteerThroughTheRampedAxisAgainstTheDrift) {
    struct Case {
        int key;
        int mix;
        std::vector<float> steps;  // x change per update from the first press
    };
    const float drift = 0.5f * 1.3f;  // Normal speed
    const Case cases[] = {
        // Mixed: 0.4, then 0.15 + 0.8, then full.
        {39, 1, {6 * 0.4f - drift, 6 * 0.95f - drift, 6 - drift, 6 - drift}},
        {37, 1, {-6 * 0.4f - drift, -6 * 0.95f - drift, -6 - drift, -6 - drift}},
        // The keyboard block alone: 0.4, 0.8, full.
        {68, 0, {6 * 0.4f - drift, 6 * 0.8f - drift, 6 - drift, 6 - drift}},
    };
    for (const Case& c : cases) {
        SetUp();
        HoldSpawning();
        bb_zolt_MixControls(c.mix);
        Update(2);
        ASSERT_NEAR(Player()[1], 128 - 2 * drift, 1e-3f) << "drifts while idle";
        Press(c.key);
        std::vector<float> seen;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const float before = Player()[1];
            Update();
            seen.push_back(Player()[1] - before);
        }
        Release(c.key);
        for (size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_NEAR(seen[i], c.steps[i], 1e-3f) << "key " << c.key << ", update " << i;
    }
}

TEST_F(PlayTest, SteeringStopsAtBothSidesOfTheField) {
    HoldSpawning();
    Press(37);
    Update(60);
    EXPECT_EQ(Player()[1], 32);
    Release(37);
    Press(39);
    Update(200);
    EXPECT_EQ(Player()[1], 800 - 128);
}

// ---- pause ----

TEST_F(PlayTest, PlayHoldsStillWhilePausedAndRunsOnceTheGameIsOver) {
    HoldSpawning();
    PlaceEmail(0, kSpam, 400, 300);
    Update();
    const float x = Obj(0)[1];
    const float countdown = Player()[56];
    bb_zolt_ZOLT_Paused = 1;
    Update(5);
    EXPECT_EQ(Obj(0)[1], x) << "no email moves";
    EXPECT_EQ(Player()[56], countdown) << "no spawn countdown";
    EXPECT_EQ(bb_zolt_ZOLT_Paused, 1);
    bb_zolt_ZOLT_Paused = 0;
    Update();
    EXPECT_NEAR(Obj(0)[1], x - 2 * 1.3f, 1e-3f);

    // Once the game is over play runs on and cannot stay paused.
    bb_zolt_ZOLT_Paused = 1;
    bb_zolt_ZOLT_EndofGame = 1;
    const float before = Obj(0)[1];
    Update();
    EXPECT_NEAR(Obj(0)[1], before - 2 * 1.3f, 1e-3f);
    EXPECT_EQ(bb_zolt_ZOLT_Paused, 0);
}

}  // namespace
