// The update tick and the world arrays: rate counters, function keys,
// background easing, resets, free slots and scoring.
#include "framework/grid_pages.h"
#include "fw_fixture.h"

using WorldTest = FrameworkTest;

TEST_F(WorldTest, BackgroundEasesASixteenthOfTheGapPerUpdate) {
    // Each update moves DrawStyle[12] by a sixteenth of the gap to 30: 30 / 16 = 1.875, then 1.875
    // + 28.125 / 16 = 3.633. The gap is 30 * (15/16)^n, which is about 1.05 at n = 52 and 0.98 at
    // n = 53.
    bb_zolt_SetCLSCol(0, 30, 0);
    bb_zolt_UpdateWorld();
    EXPECT_FLOAT_EQ(bb_zolt_ZOLT_DrawStyle[12], 1.875f);
    bb_zolt_UpdateWorld();
    EXPECT_NEAR(bb_zolt_ZOLT_DrawStyle[12], 3.633f, 1e-3f);
    for (int i = 2; i < 52; ++i) bb_zolt_UpdateWorld();
    EXPECT_GT(30 - bb_zolt_ZOLT_DrawStyle[12], 1) << "52 updates are not yet within 1";
    bb_zolt_UpdateWorld();
    EXPECT_LT(30 - bb_zolt_ZOLT_DrawStyle[12], 1) << "53 updates are";
}

TEST_F(WorldTest, RateCountersSampleOncePerSecond) {
    // The first update samples: Data[1] = 1 and the sample time goes into Data[6]. Data[8] counts
    // updates since the sample.
    host.now = 1500;
    bb_zolt_UpdateWorld();
    EXPECT_EQ(bb_zolt_ZOLT_Data[1], 1);
    EXPECT_EQ(bb_zolt_ZOLT_Data[6], 1500);
    for (int i = 0; i < 59; ++i) bb_zolt_UpdateWorld();
    EXPECT_EQ(bb_zolt_ZOLT_Data[8], 59);
    host.now = 2500;
    // 1000 ms later the second is sampled: Data[1] takes the 60 updates counted in it, Data[8]
    // restarts and Data[48] holds all 61 updates.
    bb_zolt_UpdateWorld();
    EXPECT_EQ(bb_zolt_ZOLT_Data[1], 60);
    EXPECT_EQ(bb_zolt_ZOLT_Data[8], 0);
    EXPECT_EQ(bb_zolt_ZOLT_Data[48], 61);
}

TEST_F(WorldTest, FunctionKeysToggleAndStoreTheirSettings) {
    bb_zolt_ZOLT_ScreenshotMode = 1;
    // Key 113 toggles ScreenshotMode and stores it in Set[23]. Key 112 toggles DebugMode into
    // Set[22].
    Press(113);
    bb_zolt_UpdateWorld();
    EXPECT_EQ(bb_zolt_ZOLT_ScreenshotMode, 0);
    EXPECT_EQ(bb_zolt_ZOLT_Set[23], 0);
    // Ending the update and releasing the key lets the next press count as a new hit.
    input.p_EndUpdate();
    Release(113);
    Press(113);
    Press(112);
    bb_zolt_UpdateWorld();
    EXPECT_EQ(bb_zolt_ZOLT_ScreenshotMode, 1);
    EXPECT_EQ(bb_zolt_ZOLT_Set[23], 1);
    EXPECT_EQ(bb_zolt_ZOLT_DebugMode, 1);
    EXPECT_EQ(bb_zolt_ZOLT_Set[22], 1);
    input.p_EndUpdate();
    bb_zolt_UpdateWorld();
    EXPECT_EQ(bb_zolt_ZOLT_DebugMode, 1) << "a held key is no new hit";
}

TEST_F(WorldTest, OutsidePlayThePauseIsLiftedAndVolumesClamped) {
    bb_zolt_ZOLT_Paused = 1;
    bb_zolt_ZOLT_GameMode = 10;
    bb_zolt_ZOLT_Set[0] = 14;
    bb_zolt_ZOLT_Set[1] = -2;
    // In game mode 10 the pause stays but the volumes are clamped to 0..10. In mode 2 the pause is
    // lifted and MenuPos[40] is set to 1.
    bb_zolt_UpdateWorld();
    EXPECT_EQ(bb_zolt_ZOLT_Paused, 1);
    EXPECT_EQ(bb_zolt_ZOLT_Set[0], 10);
    EXPECT_EQ(bb_zolt_ZOLT_Set[1], 0);
    bb_zolt_ZOLT_GameMode = 2;
    bb_zolt_UpdateWorld();
    EXPECT_EQ(bb_zolt_ZOLT_Paused, 0);
    EXPECT_EQ(bb_zolt_ZOLT_MenuPos[40], 1);
}

TEST_F(WorldTest, F4EndsTheProgramAtOnceWithStatusZero) {
    // Key 115 ends the process with status 0 inside UpdateWorld. std::exit(3) is reached only if
    // it does not, which makes the test fail.
    EXPECT_EXIT(
        {
            Press(115);
            bb_zolt_UpdateWorld();
            std::exit(3);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(WorldTest, F11SwitchesToFullScreenAndBack) {
    // Each new hit of key 122 flips Fullscreen.
    Press(122);
    bb_zolt_UpdateWorld();
    EXPECT_EQ(bb_zolt_ZOLT_Fullscreen, 1);
    input.p_EndUpdate();
    Release(122);
    Press(122);
    bb_zolt_UpdateWorld();
    EXPECT_EQ(bb_zolt_ZOLT_Fullscreen, 0);
}

TEST_F(WorldTest, FreeObjFindsTheFirstFreeSlot) {
    bb_zolt_obj[0] = 502;
    bb_zolt_obj[10] = 503;
    // Slots are 10 floats apart, and slots 0 and 1 are taken. Searching 3 slots returns 20, the
    // start of slot 2, while searching only 1 slot finds nothing.
    EXPECT_EQ(bb_zolt_FreeObj(3, 10), 20);
    EXPECT_EQ(bb_zolt_FreeObj(1, 10), -1);
    EXPECT_EQ(bb_zolt_FreeObj(-1, 10), -1);
    for (int s = 0; s < 1024; ++s) bb_zolt_obj[10 * s] = 1;
    // Counts past the 1024-slot table are cut at the table's end. Negative counts and strides give
    // -1.
    EXPECT_EQ(bb_zolt_FreeObj(5000, 10), -1) << "never past the table";
    EXPECT_EQ(bb_zolt_FreeObj(3, -10), -1);
}

TEST_F(WorldTest, GimmeScoresAndThrowsAScoreParticle) {
    // An x of -3717 scores for player 1 (plr[50], with plr[52] set) but throws no particle.
    bb_zolt_Gimme(10, -3717, 0, 1);
    EXPECT_EQ(bb_zolt_plr[50], 10);
    EXPECT_EQ(bb_zolt_plr[52], 1);
    EXPECT_EQ(bb_zolt_part[10], 0) << "no particle";
    const uint32_t seed = bb_random_Seed;
    // Player 3's score is at plr[250], 100 past player 1's. The particle fills part[10..19]
    // without drawing a random number.
    bb_zolt_Gimme(25, 40, 50, 3);
    EXPECT_EQ(bb_zolt_plr[250], 25);
    EXPECT_EQ(bb_zolt_plr[252], 1);
    const float expected[10] = {10, 40, 50, 0, 0, 0, 0, 1, 25, 3};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(bb_zolt_part[10 + i], expected[i]) << i;
    EXPECT_EQ(bb_random_Seed, seed) << "no random draw";
    // Players 8 and 0 are ignored, so plr[750] stays 0.
    bb_zolt_Gimme(5, -3717, 0, 8);
    bb_zolt_Gimme(5, -3717, 0, 0);
    EXPECT_EQ(bb_zolt_plr[750], 0);
}

TEST_F(WorldTest, FlushGameClearsWhatItIsAskedAndScattersTheStars) {
    PokeGrid(4999999, 1);
    PokeGrid(5000000, 1);
    bb_zolt_plr[1023] = 1;
    bb_zolt_obj[5099] = 1;
    bb_zolt_obj[5100] = 1;
    bb_zolt_part[2500] = 2;
    bb_zolt_ZOLT_EndofGame = 5;
    bb_zolt_ZOLT_EndReason = 2;
    host.now = 777;
    // Arguments (0, 1, 1) clear plr up to 1023, obj up to 5099 and part, and zero the end-of-game
    // state. The grid is kept and the star seed is taken from the clock.
    bb_zolt_FlushGame(0, 1, 1);
    EXPECT_EQ(bb_zolt_grid[4999999], 1);
    EXPECT_EQ(bb_zolt_plr[1023], 0);
    EXPECT_EQ(bb_zolt_obj[5099], 0);
    EXPECT_EQ(bb_zolt_obj[5100], 1);
    EXPECT_EQ(bb_zolt_part[2500], 0);
    EXPECT_EQ(bb_zolt_ZOLT_EndofGame, 0);
    EXPECT_EQ(bb_zolt_ZOLT_EndReason, 0);
    EXPECT_EQ(bb_zolt_ZOLT_Seed, 777) << "stars reseed from the clock";
    for (int n = 0; n < 251; ++n) EXPECT_GE(bb_zolt_astar[10 * n + 3], 0.25f) << n;
    // Arguments (1, 0, 0) clear the grid only up to entry 4999999.
    bb_zolt_FlushGame(1, 0, 0);
    EXPECT_EQ(bb_zolt_grid[4999999], 0);
    EXPECT_EQ(bb_zolt_grid[5000000], 1);
}

// The grid is 22 MB that no game writes: start-up and every game start leave
// its pages untouched, so it costs no memory.
TEST_F(WorldTest, GridResetsLeaveTheUntouchedGridOutOfMemory) {
    // ForgetGridPages lets the grid pages leave memory. The resets after it must grow the resident
    // size by less than 1 MB.
    ForgetGridPages();
    const long before = ResidentBytes();
    ASSERT_GT(before, 0);
    bbInitZoltWorld();
    bb_zolt_FlushGame(1, 1, 1);
    bb_zolt_ResetGrid();
    EXPECT_LT(ResidentBytes() - before, 1l << 20);

    // Whatever was written is still cleared, up to the reset's last entry.
    for (int at : {0, 1023, 1024, 777777, 4999999, 5000000, kZoltGridFloats - 1}) PokeGrid(at, 3);
    // ResetGrid clears only through entry 4999999. bbInitZoltWorld also clears the grid's last
    // entry.
    bb_zolt_ResetGrid();
    for (int at : {0, 1023, 1024, 777777, 4999999}) EXPECT_EQ(bb_zolt_grid[at], 0) << at;
    EXPECT_EQ(bb_zolt_grid[5000000], 3);
    bbInitZoltWorld();
    EXPECT_EQ(bb_zolt_grid[kZoltGridFloats - 1], 0);
}
