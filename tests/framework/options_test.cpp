// The options screen: row choice, what each control does to each kind of
// row, the full-screen button, pointer selection, dragging, scrolling, and
// saving and applying the settings.
#include "framework/options.h"

#include <utility>
#include <vector>

#include "overlay_fixture.h"

namespace {

// Arrow key codes; Z and X act on the selected row, while Escape and Shift leave the screen.
constexpr int kUp = 38, kDown = 40, kLeft = 37, kRight = 39;
constexpr int kZ = 90, kX = 88, kEscape = 27, kShift = 16;

// Records SetDeviceWindow calls, as the real host would switch its window.
class WindowHost : public ClockHost {
  public:
    // The reported device size follows the last requested window, and is 640 by 480 before any
    // request.
    void SetDeviceWindow(int width, int height, int flags) override {
        calls.push_back({width, height, flags});
    }
    int GetDeviceWidth() override { return calls.empty() ? 640 : calls.back()[0]; }
    int GetDeviceHeight() override { return calls.empty() ? 480 : calls.back()[1]; }
    std::vector<std::vector<int>> calls;
};

// Step() runs bb_zolt_Options while ZOLT_OptCred is 1; MenuPos[47] is the list's target offset,
// [48] the offset drawn, [49] the selected row and [46] the scroll speed, as the tests use them.
class OptionsTest : public OverlayTest {
  protected:
    void SetUp() override {
        OverlayTest::SetUp();
        screen_ = bb_zolt_Options;
        overlay_ = 1;
        Open();
    }
    // As the menu opens the screen, with the list already at rest.
    void Open() {
        bb_zolt_ZOLT_OptCred = 1;
        // With the target and the drawn offset equal at 128, no scroll is under way when a test
        // starts.
        bb_zolt_ZOLT_MenuPos[47] = 128;
        bb_zolt_ZOLT_MenuPos[48] = 128;
    }
    // One update with the pointer pressed at (x, y), then released.
    void Click(float x, float y) {
        MouseDown(x, y);
        Run(1);
        MouseUp(x, y);
        Run(1);
    }
    int& Selected() { return bb_zolt_ZOLT_MenuPos[49]; }
    // Moves to the row with up and down, as a player does, and lets the list
    // scroll it into view (rows far off screen take no input).
    void Choose(int row) {
        while (Selected() != row) Tap(Selected() < row ? kDown : kUp);
        // Sixty updates give the eased scroll time to bring the row into view before the test acts
        // on it.
        Run(60);
    }
    int Shown() { return bb_zolt_ZOLT_MenuPos[48]; }
    // Centre of a row at the list's present offset.
    float RowY(int row) { return static_cast<float>(Shown() + 116 * row); }
};

TEST_F(OptionsTest, UpAndDownChooseRowsAndStopAtBothEnds) {
    struct Case {
        int console, lastRow;
    };
    // Without console mode the rows are 0 to 7; with bb_zolt_isOuya set, a row is added and the
    // last is 8.
    for (const Case c : {Case{0, 7}, Case{1, 8}}) {
        bb_zolt_isOuya = c.console;
        Selected() = 0;
        for (int i = 0; i < 12; ++i) Tap(kDown);
        EXPECT_EQ(Selected(), c.lastRow) << "console " << c.console;
        // A tap at an end plays nothing, so twelve taps down from 0 give seven clicks without
        // console mode.
        EXPECT_EQ(Sounds(), std::vector<int>(c.lastRow, 98)) << "one click per move";
        Tap(kUp);
        EXPECT_EQ(Selected(), c.lastRow - 1);
        for (int i = 0; i < 12; ++i) Tap(kUp);
        EXPECT_EQ(Selected(), 0);
        // Clears the clicks from the taps up before the next case.
        Sounds();
    }
}

TEST_F(OptionsTest, HoldingDownMovesOneRowPerPress) {
    // Twenty updates with down held move one row; the next row needs a release and a new press.
    Press(kDown);
    Run(20);
    EXPECT_EQ(Selected(), 1);
    Release(kDown);
    Run(1);
    Press(kDown);
    Run(1);
    EXPECT_EQ(Selected(), 2);
}

TEST_F(OptionsTest, EachControlChangesTheSelectedRowWithinItsLimits) {
    struct Case {
        const char* what;
        int row, setting, start, key, expected, sound;
    };
    // Rows 2 and 3 are sliders over 0 to 10 (settings 1 and 0) and rows 4 to 7 are toggles
    // (settings 11, 12, 23, 22). Left and right step or set with 98; Z or X throws a slider to an
    // end or flips a toggle with 99.
    const Case cases[] = {
        {"slider left", 2, 1, 5, kLeft, 4, 98},
        {"slider left at 0 keeps 0", 2, 1, 0, kLeft, 0, 98},
        {"slider right", 3, 0, 3, kRight, 4, 98},
        {"slider right at 10 keeps 10", 3, 0, 10, kRight, 10, 98},
        {"slider action at 0 throws to 10", 2, 1, 0, kZ, 10, 99},
        {"slider action elsewhere throws to 0", 3, 0, 4, kX, 0, 99},
        {"toggle left sets off", 4, 11, 1, kLeft, 0, 98},
        {"toggle left when off stays off", 4, 11, 0, kLeft, 0, 98},
        {"toggle right sets on", 5, 12, 0, kRight, 1, 98},
        {"toggle right when on stays on", 5, 12, 1, kRight, 1, 98},
        {"toggle action flips on", 6, 23, 0, kZ, 1, 99},
        {"toggle action flips off", 7, 22, 1, kX, 0, 99},
    };
    for (const Case& c : cases) {
        Choose(c.row);
        bb_zolt_ZOLT_Set[c.setting] = c.start;
        Sounds();
        Tap(c.key);
        EXPECT_EQ(bb_zolt_ZOLT_Set[c.setting], c.expected) << c.what;
        EXPECT_EQ(Sounds(), std::vector<int>{c.sound}) << c.what;
        EXPECT_EQ(bb_zolt_ZOLT_OptCred, 1) << c.what << ": the screen stays open";
        EXPECT_EQ(Selected(), c.row) << c.what;
    }
    // The table left setting 23 at 1 and setting 22 at 0, and the two modes read the same.
    EXPECT_EQ(bb_zolt_ZOLT_ScreenshotMode, 1) << "mirrors its row";
    EXPECT_EQ(bb_zolt_ZOLT_DebugMode, 0) << "mirrors its row";
}

TEST_F(OptionsTest, FullscreenRowSwitchesTheWindowAndBackOnlyOnAction) {
    // The screen reaches the window through bb_app__game, so the recording host takes the calls
    // until the test puts the fixture's host back.
    WindowHost window;
    bb_app__game = &window;
    Selected() = 1;
    Tap(kLeft);
    Tap(kRight);
    EXPECT_TRUE(window.calls.empty()) << "left and right do nothing here";
    EXPECT_EQ(bb_zolt_ZOLT_Fullscreen, 0);
    Sounds();

    Tap(kZ);
    EXPECT_EQ(bb_zolt_ZOLT_Fullscreen, 1);
    ASSERT_EQ(window.calls.size(), 1u);
    EXPECT_EQ(window.calls[0][2], 1) << "full-screen flags";
    EXPECT_EQ(Sounds(), std::vector<int>{99});
    EXPECT_EQ(bb_zolt_ZOLT_OptCred, 1);
    EXPECT_EQ(bb_zolt_ZOLT_Set[99], 0) << "buttons leave their entry at 0";

    Tap(kZ);
    EXPECT_EQ(bb_zolt_ZOLT_Fullscreen, 0);
    ASSERT_EQ(window.calls.size(), 2u);
    EXPECT_EQ(window.calls[1], (std::vector<int>{640, 480, 6})) << "back to the window";
    bb_app__game = &host;
}

TEST_F(OptionsTest, ConsoleModeAddsTheOverscanRowWithCornerMarks) {
    // In console mode row 1 becomes the overscan slider on setting 21, which pushes Fullscreen
    // down to row 2; right moves it from 5 to 6.
    bb_zolt_isOuya = 1;
    bb_zolt_ZOLT_Set[21] = 5;
    Selected() = 1;
    Tap(kRight);
    EXPECT_EQ(bb_zolt_ZOLT_Set[21], 6);
    // After one drawn update, white rectangles of 64 by 24 or 24 by 64 are counted, two per
    // corner.
    Run(1);
    int whiteMarks = 0;
    for (int i = 0; i < bb_zolt_Sprtup; ++i) {
        const float* r = Record(i);
        const bool white = r[1] == 255 && r[2] == 255 && r[3] == 255 && r[0] == 1;
        const bool mark = (r[13] == 64 && r[14] == 24) || (r[13] == 24 && r[14] == 64);
        if (r[9] == kZoltCmdRect && white && mark) ++whiteMarks;
    }
    EXPECT_EQ(whiteMarks, 8) << "two marks in each corner";

    Selected() = 2;
    Tap(kZ);
    EXPECT_EQ(bb_zolt_ZOLT_Fullscreen, 1) << "the Fullscreen row moved down one";
}

TEST_F(OptionsTest, FirstPointerPressOnlySelectsTheRow) {
    struct Case {
        const char* what;
        int row, setting, start;
        float x;     // where on the row the press lands
        int second;  // the value after a second press there
    };
    // On the second press the toggle at x 472 turns 1 into 0, and the slider press lands on mark
    // 3, so 7 becomes 3.
    const Case cases[] = {
        {"toggle", 4, 11, 1, 472, 0},
        {"slider mark 3", 2, 1, 7, 400 - 88 + 66 - 6, 3},
    };
    for (const Case& c : cases) {
        Selected() = 0;
        bb_zolt_ZOLT_Set[c.setting] = c.start;
        // Puts the list back at rest so that RowY gives the row's drawn centre.
        bb_zolt_ZOLT_MenuPos[47] = bb_zolt_ZOLT_MenuPos[48] = 128;
        Sounds();
        const float y = RowY(c.row);
        MouseDown(c.x, y);
        // With the press held for three updates the row is chosen with one click of 98, but
        // nothing changes and the speed in MenuPos[46] stays 0.
        Run(3);
        EXPECT_EQ(Selected(), c.row) << c.what;
        EXPECT_EQ(bb_zolt_ZOLT_Set[c.setting], c.start) << c.what << ": held first press";
        EXPECT_EQ(bb_zolt_ZOLT_MenuPos[46], 0) << c.what << ": the press does not drag";
        EXPECT_EQ(Sounds(), std::vector<int>{98}) << c.what;
        MouseUp(c.x, y);
        Run(1);
        Click(c.x, RowY(c.row));
        EXPECT_EQ(bb_zolt_ZOLT_Set[c.setting], c.second) << c.what << ": second press";
        EXPECT_EQ(Sounds(), std::vector<int>{98}) << c.what;
    }
}

TEST_F(OptionsTest, BackRowLeavesOnASecondPressOnly) {
    Selected() = 3;
    // From row 3, a click on row 0 only selects it; the second click, far left at x 100, still
    // lands in the row's band, leaves with 99 and saves the state.
    Click(400, RowY(0));
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(bb_zolt_ZOLT_OptCred, 1) << "the first press selects";
    Sounds();
    Click(100, RowY(0));
    EXPECT_EQ(bb_zolt_ZOLT_OptCred, 0) << "anywhere on the row's band";
    EXPECT_EQ(Sounds(), std::vector<int>{99});
    EXPECT_FALSE(bb_app_LoadState().empty()) << "saved on leaving";
}

TEST_F(OptionsTest, FastDragStopsTheSnapToTheSelectedRowUntilAKeyMoves) {
    // Without a drag the selected row is scrolled back into view.
    bb_zolt_ZOLT_MenuPos[47] = bb_zolt_ZOLT_MenuPos[48] = -200;
    // With both offsets at -200, sixty updates scroll the selected row 0 back to at least 64.
    Run(60);
    EXPECT_GE(Shown(), 64) << "row 0 came back into view";

    bb_zolt_ZOLT_MenuPos[47] = bb_zolt_ZOLT_MenuPos[48] = 128;
    float y = 500;
    MouseDown(30, y);  // left of every row's band: a press on no row
    Run(1);
    // Twelve moves of 30 pixels, 360 upward in all, make a fast drag, which sets bb_zolt_kdis[47]
    // and stops the snap.
    for (int i = 0; i < 12; ++i) {
        y -= 30;
        MouseMove(30, y);
        Run(1);
    }
    MouseUp(30, y);
    EXPECT_EQ(bb_zolt_kdis[47], 1);
    Run(120);
    EXPECT_LT(Shown(), 64) << "row 0 stays out of view after the list came to rest";
    EXPECT_EQ(Selected(), 0);

    // Moving the selection down and back up clears the lock, so the snap returns within 200
    // updates.
    Tap(kDown);
    Tap(kUp);
    EXPECT_EQ(bb_zolt_kdis[47], 0);
    Run(200);
    EXPECT_GE(Shown(), 64) << "up and down bring the snap back";
}

TEST_F(OptionsTest, SlowDragOrANewPressDoesNotStopTheSnap) {
    struct Case {
        const char* what;
        float from, to;  // the drag's vertical path
        int lock47;
    };
    // A one-pixel move leaves the snap on and a hundred-pixel move stops it; a press that does not
    // move after a fast drag leaves it on. kdis[47] is cleared before each case.
    const Case cases[] = {
        {"a slow drag", 300, 299, 0},
        {"a fast drag", 300, 200, 1},
        // The pointer still holds the fast drag's motion: a new press must not
        // take it for its own.
        {"a new press after a fast drag", 300, 300, 0},
    };
    for (const Case& c : cases) {
        bb_zolt_kdis[47] = 0;
        MouseDown(30, c.from);
        Run(1);
        MouseMove(30, c.to);
        Run(1);
        MouseUp(30, c.to);
        Run(30);  // the list comes to rest
        EXPECT_EQ(bb_zolt_kdis[47], c.lock47) << c.what;
    }
}

TEST_F(OptionsTest, ScrollEasesTheListAndRunsTheSpeedDown) {
    struct Case {
        int speed, after;
    };
    // Each update the target moves by the speed, and the speed is brought toward 0: small speeds
    // lose 1 (3 to 2, 1 to 0), while 12 becomes 7 and -20 becomes -7.
    const Case cases[] = {{-8, -7}, {3, 2}, {12, 7}, {-20, -7}, {1, 0}, {-1, 0}, {0, 0}};
    for (const Case& c : cases) {
        bb_zolt_ZOLT_MenuPos[47] = 100;
        bb_zolt_ZOLT_MenuPos[48] = 100;
        bb_zolt_ZOLT_MenuPos[46] = c.speed;
        Run(1);
        EXPECT_EQ(bb_zolt_ZOLT_MenuPos[46], c.after) << c.speed;
        EXPECT_EQ(bb_zolt_ZOLT_MenuPos[47], 100 + c.speed) << "the target moves by the speed";
    }
    bb_zolt_ZOLT_MenuPos[46] = 0;
    // The ease is taken toward 500 before the target is held at 128: 500 / 8 is 62 once the
    // fraction is dropped.
    bb_zolt_ZOLT_MenuPos[47] = 500;  // rests no lower than 128
    bb_zolt_ZOLT_MenuPos[48] = 0;
    bb_zolt_kdis[47] = 1;  // no snap to row 0 at the top
    Run(1);
    EXPECT_EQ(Shown(), 62) << "an eighth of the way to the target";
    EXPECT_EQ(bb_zolt_ZOLT_MenuPos[47], 128);
}

TEST_F(OptionsTest, MusicVolumeReachesTheAudioEngineInTheSameUpdate) {
    // On the music row the engine's volume is the setting times 0.0999, already in the update
    // where the setting changes: 7 gives 0.6993 and 6 gives 0.5994.
    Selected() = 3;
    bb_zolt_ZOLT_Set[0] = 7;
    Run(1);
    EXPECT_FLOAT_EQ(engine->musicVolume, 7 * 0.0999f);
    // Left held for a single update takes the slider from 7 to 6.
    Press(kLeft);
    Run(1);
    EXPECT_EQ(bb_zolt_ZOLT_Set[0], 6);
    EXPECT_FLOAT_EQ(engine->musicVolume, 6 * 0.0999f);
}

TEST_F(OptionsTest, LeavingSavesTheSettingsForTheNextStart) {
    struct Case {
        const char* what;
        int key;
        int selectedAfter;  // the Back row resets the selection, back controls keep it
    };
    // Escape and Shift leave from row 3 and keep that selection; Z leaves only on the Back row,
    // row 0, and resets the selection to 0.
    const Case cases[] = {
        {"Escape", kEscape, 3},
        {"action 3", kShift, 3},
        {"the Back row", kZ, 0},
    };
    for (const Case& c : cases) {
        bb_zolt_ZOLT_Set[0] = 7;
        bb_zolt_ZOLT_Set[23] = 0;
        Open();
        Choose(3);
        // Two lefts take the music setting from 7 to 5, the value expected after Restart.
        Tap(kLeft);
        Tap(kLeft);
        Choose(6);
        Tap(kZ);  // screenshot mode on
        EXPECT_EQ(bb_zolt_ZOLT_ScreenshotMode, 1);
        Choose(c.key == kZ ? 0 : 3);
        Sounds();
        Tap(c.key);
        EXPECT_EQ(bb_zolt_ZOLT_OptCred, 0) << c.what;
        EXPECT_EQ(Selected(), c.selectedAfter) << c.what;
        EXPECT_EQ(Sounds().back(), 99) << c.what;
        for (int flag : {0, 30})
            EXPECT_EQ(bb_zolt_kdis[flag], 1) << c.what << ": locked for the menu";

        Restart();
        EXPECT_EQ(bb_zolt_ZOLT_Set[0], 5) << c.what << ": the music setting is kept";
        EXPECT_EQ(bb_zolt_ZOLT_Set[23], 0) << c.what << ": screenshot mode is not";
    }
}

TEST_F(OptionsTest, BackControlActsOncePerPress) {
    bb_zolt_kdis[38] = 1;  // still held from the screen that opened this one
    // While that lock is set, a held Escape does nothing for three updates; after a release, a new
    // press leaves.
    Press(kEscape);
    Run(3);
    EXPECT_EQ(bb_zolt_ZOLT_OptCred, 1);
    Release(kEscape);
    Run(1);
    Press(kEscape);
    Run(1);
    EXPECT_EQ(bb_zolt_ZOLT_OptCred, 0);
}

}  // namespace
