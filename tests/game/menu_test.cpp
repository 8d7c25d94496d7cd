// menu_test.cpp: the main menu driven through c_MyGame::p_OnUpdate with keys
// and pointer presses: the lock that makes each press act once, the two
// lists' cursors, pointer highlighting and choosing, starting a game, back.
#include <gtest/gtest.h>

#include "game/game_fixture.h"
#include "host/input.h"

namespace {

constexpr int kKeyEnter = 13;  // action 1
constexpr int kKeyUp = 38;
constexpr int kKeyDown = 40;
constexpr int kKeyEscape = 27;  // back
constexpr int kFontSlot = 99;

class MenuTest : public GameTest {
  protected:
    void SetUp() override {
        GameTest::SetUp();
        game.p_OnCreate();
        bb_zolt_ZOLT_Loader = 0;
        // Text is laid out (and buttons get their width) without the font
        // picture: the slot only has to be chosen.
        bb_zolt_ZOLT_Font = kFontSlot;
        Update();  // releases the start-up lock: nothing is held
    }

    void Update(int n = 1) {
        for (int i = 0; i < n; ++i) game.p_OnUpdate();
    }

    // Presses and releases a key, one update each.
    void Tap(int key) {
        Press(key);
        Update();
        Release(key);
        Update();
    }

    void Click(float x, float y) {
        input.p_MouseEvent(c_BBGameEvent::MouseDown, 0, x, y);
        Update();
        input.p_MouseEvent(c_BBGameEvent::MouseUp, 0, x, y);
        Update();
    }

    static int& Page() { return bb_zolt_ZOLT_MenuPos[0]; }
    static int& MainCursor() { return bb_zolt_ZOLT_MenuPos[1]; }
    static int& SpeedCursor() { return bb_zolt_ZOLT_MenuPos[2]; }
};

TEST_F(MenuTest, HoldingActionOpensTheSpeedListWithoutAlsoChoosingASpeed) {
    ASSERT_EQ(Page(), 1);
    Press(kKeyEnter);
    Update(10);
    EXPECT_EQ(Page(), 2);
    EXPECT_EQ(bb_zolt_ZOLT_GameMode, kModeMenu);
    Release(kKeyEnter);
    Update();
    Press(kKeyEnter);
    Update();
    EXPECT_EQ(bb_zolt_ZOLT_GameType, kGameTypeNormal) << "the speed list starts on Normal";
    EXPECT_EQ(bb_zolt_ZOLT_GameMode, kModeStart);
    EXPECT_EQ(bb_zolt_ZOLT_Levels, 3);
    Release(kKeyEnter);
    Update();
    EXPECT_EQ(bb_zolt_ZOLT_GameMode, kModePlaying) << "the game starts at the next update";
}

TEST_F(MenuTest, MainListStopsAtBothEndsAndTheSpeedListWraps) {
    Tap(kKeyUp);
    EXPECT_EQ(MainCursor(), 0);
    for (int i = 0; i < 6; ++i) Tap(kKeyDown);
    EXPECT_EQ(MainCursor(), 4) << "Quit is the last item";

    MainCursor() = 0;
    Tap(kKeyEnter);
    ASSERT_EQ(Page(), 2);
    const int moves[][2] = {{kKeyUp, 0}, {kKeyUp, 2}, {kKeyDown, 0}, {kKeyDown, 1}};
    for (const auto& m : moves) {
        Tap(m[0]);
        EXPECT_EQ(SpeedCursor(), m[1]);
    }
}

TEST_F(MenuTest, BackLeavesTheSpeedListAndDoesNothingOnTheMainList) {
    Tap(kKeyEscape);
    EXPECT_EQ(Page(), 1);
    EXPECT_EQ(bb_zolt_ZOLT_OptCred, 0);
    Tap(kKeyEnter);
    ASSERT_EQ(Page(), 2);
    Tap(kKeyEscape);
    EXPECT_EQ(Page(), 1);
    EXPECT_EQ(bb_zolt_ZOLT_GameMode, kModeMenu);
}

TEST_F(MenuTest, PointerPressOnAnotherItemOnlyHighlightsItTheNextChoosesIt) {
    // Five items 40 apart from the bottom minus 200, a quarter across.
    struct Case {
        int allowName;
        int item;
        int spacing;
        int firstY;
        int overlay;
        int overlayStart;
    };
    const Case cases[] = {
        {1, 1, 40, 600 - 200, 3, 0},    // name entry
        {1, 2, 40, 600 - 200, 1, 128},  // options
        {1, 3, 40, 600 - 200, 2, -1},   // credits
        {0, 1, 48, 600 - 192, 1, 128},  // options without name entry
    };
    for (const Case& c : cases) {
        SetUp();
        bb_zolt_AllowName(c.allowName);
        bb_zolt_ZOLT_MenuPos[47] = -1;
        const float y = static_cast<float>(c.firstY + c.spacing * c.item);
        Click(205, y);
        EXPECT_EQ(MainCursor(), c.item) << c.item;
        EXPECT_EQ(bb_zolt_ZOLT_OptCred, 0) << "only highlighted";
        Click(205, y);
        EXPECT_EQ(bb_zolt_ZOLT_OptCred, c.overlay) << c.item;
        EXPECT_EQ(bb_zolt_ZOLT_MenuPos[47], c.overlayStart) << c.item;
    }
}

TEST_F(MenuTest, PointerChoosesASpeedAndTheBackIcon) {
    Tap(kKeyEnter);
    ASSERT_EQ(Page(), 2);
    Click(205, 600 - 144);  // "Slow"
    EXPECT_EQ(SpeedCursor(), 0);
    EXPECT_EQ(bb_zolt_ZOLT_GameMode, kModeMenu);
    bb_zolt_ZOLT_ImgW[90] = 128;  // the icons' frame width, as loaded
    Click(64 + 60, 64 - 60);      // inside the back icon's corner
    EXPECT_EQ(Page(), 1);
    Tap(kKeyEnter);
    input.p_MouseEvent(c_BBGameEvent::MouseDown, 0, 205, 600 - 144);
    Update();
    EXPECT_EQ(bb_zolt_ZOLT_GameType, kGameTypeSlow);
    EXPECT_EQ(bb_zolt_ZOLT_GameMode, kModeStart);
    EXPECT_EQ(bb_zolt_KeyPadMouse, 2) << "the pointer is the control method";
}

TEST_F(MenuTest, PanelsSlideInAgainAfterPlay) {
    bb_zolt_ZOLT_MenuPos[10] = 140;
    bb_zolt_ZOLT_GameMode = kModePlaying;
    Update();
    EXPECT_EQ(bb_zolt_ZOLT_MenuPos[10], -64);
    bb_zolt_ZOLT_GameMode = kModeMenu;
    Update(3);
    EXPECT_EQ(bb_zolt_ZOLT_MenuPos[10], -64 + 12);
}

// "Quit" ends the program with status 0; the items above it do not.
TEST_F(MenuTest, QuitEndsTheProgramWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(bb_zolt_HasQuit, 1);
    for (int i = 0; i < 6; ++i) Tap(kKeyDown);
    ASSERT_EQ(MainCursor(), 4);
    EXPECT_EXIT(Tap(kKeyEnter), testing::ExitedWithCode(0), "");

    MainCursor() = 3;  // Credits: opens its overlay, the program goes on
    Tap(kKeyEnter);
    EXPECT_EQ(bb_zolt_ZOLT_OptCred, 2);
}

}  // namespace
