// The name-entry screen: the character wheel and its repeat timing, cursor
// moves and wrap, delete, advance with copy, the pointer, and finishing.
#include "framework/name_entry.h"

#include <string>
#include <vector>

#include "overlay_fixture.h"

namespace {

// The four arrow keys, then Z (advance), X (delete), and V, Enter and Escape, each of which
// finishes the screen.
constexpr int kUp = 38, kDown = 40, kLeft = 37, kRight = 39;
constexpr int kZ = 90, kX = 88, kV = 86, kEnter = 13, kEscape = 27;

// Boxes hold a character's code minus 32, so a space is 0 and "A" is 33, the font frame of its
// glyph.
int Code(char16_t c) {
    return static_cast<int>(c) - 32;
}

// Step() calls bb_zolt_EnterName only while ZOLT_OptCred is 3, so a finish that sets it to 0 stops
// the screen from running.
class NameEntryTest : public OverlayTest {
  protected:
    void SetUp() override {
        OverlayTest::SetUp();
        screen_ = bb_zolt_EnterName;
        overlay_ = 3;
        Open();
    }
    // As the menu's name button opens the screen.
    void Open() {
        bb_zolt_ZOLT_OptCred = 3;
        // MenuPos[47] is this screen's cursor, the box being edited, here the first.
        bb_zolt_ZOLT_MenuPos[47] = 0;
    }
    int& Cursor() { return bb_zolt_ZOLT_MenuPos[47]; }
    int& Box(int i) { return bb_zolt_ZOLT_Username[i]; }
    void SetName(const std::u16string& name) {
        // Names shorter than the 13 boxes are padded with code 0, a space.
        for (int i = 0; i < 13; ++i) Box(i) = i < static_cast<int>(name.size()) ? Code(name[i]) : 0;
    }
    // Centre of box i (the box under the cursor stands 8 higher).
    static float BoxX(int i) { return static_cast<float>(400 - 192 + 32 * i); }
};

TEST_F(NameEntryTest, WheelStepsThroughItsTable) {
    struct Case {
        const char* what;
        char16_t start;
        int key, taps;
        std::u16string expected;  // the box after each tap
    };
    // The wheel is not plain code order, and up and down are not mirror images: up from ">" gives
    // a space, but down from a space gives "9", and up from "9" gives ":". Each tap plays effect
    // 98 and leaves the cursor where it is.
    const Case cases[] = {
        {"up from a space", u' ', kUp, 3, u"ABC"},
        {"up from Z into punctuation", u'Z', kUp, 2, u"[\\"},
        {"up on ~ returns to A", u'~', kUp, 1, u"A"},
        {"up on > returns to a space", u'>', kUp, 2, u" A"},
        {"up from 9 reaches :", u'9', kUp, 1, u":"},
        {"down on A", u'A', kDown, 3, u"@ 9"},
        {"down through the digits", u'1', kDown, 2, u"0/"},
        {"down on ! wraps to ~", u'!', kDown, 2, u"~}"},
    };
    for (const Case& c : cases) {
        Box(0) = Code(c.start);
        // Drops the effects left over from the previous case.
        Sounds();
        std::u16string seen;
        for (int i = 0; i < c.taps; ++i) {
            Tap(c.key);
            seen.push_back(static_cast<char16_t>(Box(0) + 32));
        }
        EXPECT_EQ(seen, c.expected) << c.what;
        EXPECT_EQ(Sounds(), std::vector<int>(c.taps, 98)) << c.what;
        EXPECT_EQ(Cursor(), 0) << c.what;
    }
}

TEST_F(NameEntryTest, HoldingTheWheelRepeatsAfter30Then15ThenEvery2Updates) {
    SetName(u"");
    Run(1);  // the screen is open for an update before the key goes down
    std::vector<int> stepsAt;
    int last = Box(0);
    Press(kUp);
    // Steps land at update 0 (the press), 30, 45 (15 later), then every second update, 47, 49 and
    // 51: six steps from a space, "A" to "F".
    for (int update = 0; update < 52; ++update) {
        Step();
        if (Box(0) != last) {
            last = Box(0);
            stepsAt.push_back(update);
        }
    }
    EXPECT_EQ(stepsAt, (std::vector<int>{0, 30, 45, 47, 49, 51}));
    EXPECT_EQ(Box(0), Code(u'F'));

    Release(kUp);
    // An update with no key held ends the repeat, so the next press starts over with the full
    // delay.
    Run(1);
    Press(kDown);
    Run(1);
    EXPECT_EQ(Box(0), Code(u'E')) << "a new press steps at once";
    // After the press, 29 more updates stay one short of the 30-update delay.
    Run(29);
    EXPECT_EQ(Box(0), Code(u'E')) << "and waits the full delay again";
}

TEST_F(NameEntryTest, CursorMovesWrapAtBothEnds) {
    struct Case {
        int from, key, to;
    };
    // The cursor runs over boxes 0 to 12 and wraps, so right on 12 goes to 0 and left on 0 goes to
    // 12.
    for (const Case c :
         {Case{0, kRight, 1}, Case{12, kRight, 0}, Case{0, kLeft, 12}, Case{5, kLeft, 4}}) {
        Cursor() = c.from;
        Tap(c.key);
        EXPECT_EQ(Cursor(), c.to) << c.from << " key " << c.key;
    }
    // The last case left the cursor at 4; ten updates of a held right move it once, to 5.
    Press(kRight);
    Run(10);
    EXPECT_EQ(Cursor(), 5) << "one move per press";
    Release(kRight);
}

TEST_F(NameEntryTest, DeleteClearsTheBoxAndStepsBackNotBelowTheFirst) {
    struct Case {
        int from, cursorAfter;
    };
    // X clears the box under the cursor to code 0 and moves one box left, except on box 0, where
    // the cursor stays.
    for (const Case c : {Case{5, 4}, Case{0, 0}}) {
        SetName(u"ABCDEFG");
        Cursor() = c.from;
        Tap(kX);
        EXPECT_EQ(Box(c.from), 0) << c.from;
        EXPECT_EQ(Cursor(), c.cursorAfter) << c.from;
    }
    SetName(u"ABCDEFG");
    Cursor() = 3;
    // Left is held as X goes down in the same update, so the delete is not taken and box 3 keeps
    // its "D".
    Press(kLeft);
    Press(kX);
    Run(1);
    EXPECT_EQ(Box(3), Code(u'D')) << "no delete while a sideways key is held";
}

TEST_F(NameEntryTest, AdvanceCopiesIntoAnEmptyBoxAndStopsAtTheLast) {
    struct Case {
        std::u16string name;
        int from;
        int cursorAfter;
        std::u16string expected;
    };
    // Z moves the cursor one box right and copies the current character into the next box only if
    // that box is empty: "Q" becomes "QQ" while "QR" stays. On box 12 the cursor stays put.
    const Case cases[] = {
        {u"Q", 0, 1, u"QQ"},
        {u"QR", 0, 1, u"QR"},
        {u"ABCDEFGHIJKLM", 12, 12, u"ABCDEFGHIJKLM"},
    };
    for (const Case& c : cases) {
        SetName(c.name);
        Cursor() = c.from;
        Tap(kZ);
        EXPECT_EQ(Cursor(), c.cursorAfter) << bbStringToUtf8(c.name);
        EXPECT_EQ(bb_zolt_MyName().substr(0, c.expected.size()), c.expected);
        EXPECT_EQ(bb_zolt_ZOLT_OptCred, 3) << "advancing does not finish";
    }
}

TEST_F(NameEntryTest, EnterFinishesWithoutAdvancing) {
    SetName(u"KIM");
    Cursor() = 2;
    Sounds();
    // Enter closes the screen with the cursor left where it was, plays 99 and sets ForceSend.
    Tap(kEnter);
    EXPECT_EQ(Cursor(), 2);
    EXPECT_EQ(bb_zolt_ZOLT_OptCred, 0);
    EXPECT_EQ(bb_zolt_ZOLT_ForceSend, 1);
    EXPECT_EQ(Sounds(), std::vector<int>{99});
    EXPECT_EQ(bb_zolt_kdis[0], 1) << "locked for the menu";
}

TEST_F(NameEntryTest, FinishingSavesTheNameForTheNextStart) {
    struct Case {
        const char* what;
        int key;  // 0: the finish button
    };
    const Case cases[] = {{"action 4", kV}, {"back", kEscape}, {"Enter", kEnter}, {"button", 0}};
    for (const Case& c : cases) {
        // Each case reopens the screen that the previous case closed.
        Open();
        SetName(u"");
        bb_zolt_ZOLT_ForceSend = 0;
        bb_zolt_ZOLT_ImgW[90] = 128;
        // Spell "OK" with the keys: up on a space gives A, down runs back.
        for (int i = 0; i < 15; ++i) Tap(kUp);  // the 15th letter
        Tap(kRight);
        for (int i = 0; i < 11; ++i) Tap(kUp);  // the 11th
        ASSERT_EQ(bb_zolt_MyName().substr(0, 3), u"OK ") << c.what;
        if (c.key) {
            // V, Escape and Enter close the screen the same way; the last case uses the finish
            // button at (48, 38), pressed and released over two updates.
            Tap(c.key);
        } else {
            MouseDown(48, 38);
            Run(1);
            MouseUp(48, 38);
            Run(1);
        }
        EXPECT_EQ(bb_zolt_ZOLT_OptCred, 0) << c.what;
        EXPECT_EQ(bb_zolt_ZOLT_ForceSend, 1) << c.what;
        // Restart resets the globals and reads the state file, so the name seen is the one saved
        // on finishing, padded to 13 with spaces.
        Restart();
        EXPECT_EQ(bb_zolt_MyName(), u"OK           ") << c.what;
    }
}

TEST_F(NameEntryTest, AFinishKeyHeldFromTheMenuWaitsForItsRelease) {
    bb_zolt_LockKeys();  // as the menu leaves it
    // An Enter held since the lock does nothing over five updates; only a new press after a
    // release finishes.
    Press(kEnter);
    Run(5);
    EXPECT_EQ(bb_zolt_ZOLT_OptCred, 3);
    EXPECT_EQ(Cursor(), 0);
    Release(kEnter);
    Run(1);
    Tap(kEnter);
    EXPECT_EQ(bb_zolt_ZOLT_OptCred, 0);
}

TEST_F(NameEntryTest, PointerPicksABoxAndTurnsItsWheelWithTheArrows) {
    SetName(u"");
    // A press and release on a box moves the cursor there without finishing the screen.
    MouseDown(BoxX(7), 300);
    Run(1);
    MouseUp(BoxX(7), 300);
    Run(1);
    EXPECT_EQ(Cursor(), 7);
    EXPECT_EQ(bb_zolt_ZOLT_OptCred, 3);

    // The cursor box stands at 292: its arrows are 60 above and below.
    const float arrowX = BoxX(7) - 8;
    MouseDown(arrowX, 292 - 60);
    Run(1);
    MouseUp(arrowX, 292 - 60);
    Run(1);
    // The upper arrow steps the wheel as up does (a space to "A"), and the lower arrow as down
    // does ("A" to "@").
    EXPECT_EQ(Box(7), Code(u'A'));
    MouseDown(arrowX, 292 + 60);
    Run(1);
    MouseUp(arrowX, 292 + 60);
    Run(1);
    EXPECT_EQ(Box(7), Code(u'@'));
    EXPECT_EQ(Cursor(), 7);
}

TEST_F(NameEntryTest, BoxesShowTheFontGlyphOfEachCode) {
    struct Case {
        int font;
        int glyphs;  // images recorded on the row of boxes
    };
    SetName(u"AB");
    Box(2) = 200;  // outside the font: shown as frame 0
    // Only slot 70 is given a frame count; with 0 or 120 as the font, no glyph image is recorded
    // on the row.
    bb_zolt_ZOLT_ImgD[70] = 128;
    for (const Case c : {Case{70, 13}, Case{0, 0}, Case{120, 0}}) {
        bb_zolt_ZOLT_Font = c.font;
        Run(1);
        std::vector<int> frames;
        for (int i = 0; i < bb_zolt_Sprtup; ++i) {
            const float* r = Record(i);
            // A box's character sits 8 above its centre (300, or 292 under the cursor).
            if (r[9] == kZoltCmdImage && r[12] >= 280 && r[12] <= 296 && r[4] == 1) {
                // r[13] is the frame, as CountImages reads it; the 280 to 296 window takes in both
                // 292 and 284, so the box under the cursor counts too.
                frames.push_back(static_cast<int>(r[13]));
            }
        }
        EXPECT_EQ(static_cast<int>(frames.size()), c.glyphs) << "font " << c.font;
        if (c.glyphs > 0) {
            // Code 200 is beyond the 128 frames and shows frame 0, the same as the space after it.
            EXPECT_EQ(frames[0], Code(u'A'));
            EXPECT_EQ(frames[1], Code(u'B'));
            EXPECT_EQ(frames[2], 0);
            EXPECT_EQ(frames[3], 0) << "a space";
        }
    }
}

}  // namespace
