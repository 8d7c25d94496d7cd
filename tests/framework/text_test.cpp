// Text layout: positions, alignment, rotation, line breaks, escapes, culling,
// waves, and the fixed-width string helpers.
#include <cmath>
#include <vector>

#include "fw_fixture.h"

class TextTest : public FrameworkTest {
  protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        // Every test draws with font 99, whose ImgD entry is 128. ResetDraw clears the size and
        // rotation left by the fixture.
        bb_zolt_ZOLT_Font = 99;
        bb_zolt_ZOLT_ImgD[99] = 128;
        bb_zolt_ResetDraw();
    }

    struct Glyph {
        float x, y;
        int frame;
    };
    static std::vector<Glyph> Glyphs() {
        std::vector<Glyph> out;
        for (int n = 0; n < bb_zolt_Sprtup; ++n) {
            // Fields 11, 12 and 13 of a record are x, y and frame.
            out.push_back({Record(n)[11], Record(n)[12], static_cast<int>(Record(n)[13])});
        }
        return out;
    }
};

TEST_F(TextTest, NoFontRecordsNothing) {
    bb_zolt_ZOLT_Font = 0;
    // Without a font the call returns 0 and records nothing.
    EXPECT_EQ(bb_zolt_Text(100, 50, u"Hi", 0, 1), 0);
    EXPECT_EQ(bb_zolt_Sprtup, 0);
}

TEST_F(TextTest, PlainTextAdvancesByTheTable) {
    // The first glyph sits 24 past the pen, and the pen then moves by each advance ("H" 22, "i"
    // 11). The return value is the pen's end, 100 + 24 + 22 + 11 = 157. Frames are the character
    // code minus 32.
    EXPECT_EQ(bb_zolt_Text(100, 50, u"Hi", 0, 1), 157);
    const auto g = Glyphs();
    ASSERT_EQ(g.size(), 2u);
    EXPECT_FLOAT_EQ(g[0].x, 124);
    EXPECT_FLOAT_EQ(g[1].x, 146);
    EXPECT_NEAR(g[0].y, 50, 1e-4f);
    EXPECT_EQ(g[0].frame, 'H' - 32);
    EXPECT_EQ(g[1].frame, 'i' - 32);
    EXPECT_EQ(Record(0)[10], 99);
}

TEST_F(TextTest, AlignmentMovesTheStart) {
    struct Case {
        float alignX, alignY, firstX, y;
    };
    // The alignment width of "Hi" is 24 + 22 = 46. alignX 2 moves the first glyph left by all of
    // it (124 to 78) and alignX 1 by half (101). alignY 0 and 2 move y by 22 down and up.
    const Case cases[] = {{1, 1, 101, 50}, {2, 1, 78, 50}, {0, 0, 124, 72}, {0, 2, 124, 28}};
    for (const Case& c : cases) {
        bb_zolt_Sprtup = 0;
        bb_zolt_Text(100, 50, u"Hi", c.alignX, c.alignY);
        const auto g = Glyphs();
        ASSERT_EQ(g.size(), 2u);
        EXPECT_NEAR(g[0].x, c.firstX, 1e-3f) << c.alignX << "," << c.alignY;
        EXPECT_NEAR(g[0].y, c.y, 1e-3f) << c.alignX << "," << c.alignY;
    }
    bb_zolt_Sprtup = 0;
    // The sizes scale the offsets: x is 100 + 24 * 2 and y is 50 + 22 * 3.
    bb_zolt_SetSize(2, 3);
    bb_zolt_Text(100, 50, u"Hi", 0, 0);
    EXPECT_NEAR(Glyphs()[0].x, 148, 1e-3f);
    EXPECT_NEAR(Glyphs()[0].y, 50 + 66, 1e-3f) << "22 sy below";
}

TEST_F(TextTest, RotatedTextRunsUpTheScreen) {
    // Layout uses the whole degree 90, while the record keeps 90.7 in field 6. At 90 the first
    // glyph is 17 above the pen and each "H" moves 15 up.
    bb_zolt_SetRot(90.7f);  // whole degrees only
    bb_zolt_Text(100, 300, u"HH", 0, 1);
    const auto g = Glyphs();
    ASSERT_EQ(g.size(), 2u);
    EXPECT_NEAR(g[0].x, 100, 1e-3f);
    EXPECT_NEAR(g[0].y, 300 - 17, 1e-3f);
    EXPECT_NEAR(g[1].y, 300 - 17 - 15, 1e-3f);
    EXPECT_EQ(Record(0)[6], 90.7f);
}

// The pen's directions are kept from one text to the next: each rotation,
// met again after others, lays the text out exactly as the first time.
TEST_F(TextTest, EachRotationLaysOutTheSameWhateverCameBefore) {
    const float rotations[] = {0, 90, 45, 0, 45, 90, -30, 0};
    // Indexed by whole degree + 180. The first layout seen for a rotation becomes the one every
    // later use must match exactly.
    std::vector<std::vector<float>> first(360);
    for (float rotation : rotations) {
        bb_zolt_Sprtup = 0;
        bb_zolt_SetRot(rotation);
        bb_zolt_Text(300, 200, u"Ab\\nC", 1, 1);
        std::vector<float> laid;
        for (const Glyph& g : Glyphs()) laid.insert(laid.end(), {g.x, g.y});
        ASSERT_EQ(laid.size(), 6u) << rotation;
        std::vector<float>& seen = first[static_cast<int>(rotation) + 180];
        if (seen.empty()) seen = laid;
        EXPECT_EQ(laid, seen) << "rotation " << rotation;
    }
    EXPECT_NE(first[180], first[270]) << "a rotation turns the text";
}

// Rotations a whole number of table places apart, met in turn: each text
// still runs in its own rotation's direction ("H" advances 22 along the line
// and 15 across it at size 1).
TEST_F(TextTest, RotationsSharingAPenPlaceEachKeepTheirDirection) {
    // 256, -256, 512, 266 and -246 are a whole number of table places from 0 or 10. Each must
    // still turn by its own angle, checked with cos and sin of that angle.
    const int rotations[] = {0, 256, -256, 512, 10, 266, -246, -1, 255, -257, 0, 10, 266};
    for (int rotation : rotations) {
        bb_zolt_Sprtup = 0;
        bb_zolt_SetRot(static_cast<float>(rotation));
        bb_zolt_Text(400, 300, u"HH", 0, 1);
        const auto g = Glyphs();
        ASSERT_EQ(g.size(), 2u) << rotation;
        const double radians = rotation * 3.14159265358979 / 180;
        EXPECT_NEAR(g[1].x - g[0].x, 22 * std::cos(radians), 1e-3) << "rotation " << rotation;
        EXPECT_NEAR(g[1].y - g[0].y, -15 * std::sin(radians), 1e-3) << "rotation " << rotation;
    }
}

TEST_F(TextTest, BackslashNStartsANewLine) {
    bb_zolt_Text(100, 50, u"A\\nB", 0, 1);
    const auto g = Glyphs();
    ASSERT_EQ(g.size(), 2u);
    EXPECT_NEAR(g[0].x, 124, 1e-3f);
    EXPECT_NEAR(g[1].x, 100 + 38, 1e-3f);
    EXPECT_NEAR(g[1].y, 50 + 38, 1e-3f);
    EXPECT_EQ(g[1].frame, 'B' - 32);
}

TEST_F(TextTest, TrailingBackslashAndEscapeNeverReadPastTheEnd) {
    // A lone trailing backslash is drawn as its own glyph. The end is 100 + 24 + 22 ("A") + 22
    // ("\").
    EXPECT_EQ(bb_zolt_Text(100, 50, u"A\\", 0, 1), 100 + 24 + 22 + 22);
    auto g = Glyphs();
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[1].frame, '\\' - 32);
    bb_zolt_Sprtup = 0;
    // The letter after the view's end must not be read.
    const char16_t trailing[] = {u'A', kZoltEscape, u'J'};
    // The view stops at the escape, so the "J" after it must not be read and only "A" is drawn.
    bb_zolt_Text(100, 50, std::u16string_view(trailing, 2), 0, 1);
    g = Glyphs();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].frame, 'A' - 32);
}

TEST_F(TextTest, EscapeShowsTheButtonOfTheControlMethod) {
    struct Case {
        int method, clock, frame;
    };
    const Case cases[] = {
        {0, 100, 123}, {1, 300, 107}, {1, 100, 104}, {1, 699, 104}, {2, 100, 107}};
    const char16_t text[] = {u'x', kZoltEscape, u'A', u'y'};
    for (const Case& c : cases) {
        bb_zolt_Sprtup = 0;
        bb_zolt_KeyPadMouse = c.method;
        host.now = c.clock;
        bb_zolt_Text(100, 50, std::u16string_view(text, 4), 0, 1);
        const auto g = Glyphs();
        ASSERT_EQ(g.size(), 3u);
        EXPECT_EQ(g[1].frame, c.frame) << "method " << c.method << " at " << c.clock;
        EXPECT_NEAR(g[2].x - g[1].x, 56, 1e-3f) << "an escape glyph advances 56";
    }
    bb_zolt_Sprtup = 0;
    const char16_t other[] = {kZoltEscape, u'B'};
    // An escape before a letter without a button draws that letter's code itself as the frame,
    // without the minus 32.
    bb_zolt_Text(0, 50, std::u16string_view(other, 2), 0, 1);
    EXPECT_EQ(Glyphs()[0].frame, 'B');
}

TEST_F(TextTest, CulledGlyphsStillAdvanceThePen) {
    // The glyph at -146 is culled, but its advance still counts toward the returned end.
    EXPECT_EQ(bb_zolt_Text(-170, 50, u"HH", 0, 1), -170 + 24 + 44);
    const auto g = Glyphs();
    ASSERT_EQ(g.size(), 1u) << "the glyph at -146 is off screen";
    EXPECT_FLOAT_EQ(g[0].x, -124);
    bb_zolt_Sprtup = 0;
    bb_zolt_Text(100, 600 + 128, u"H", 0, 1);
    EXPECT_EQ(bb_zolt_Sprtup, 0) << "the bottom edge is excluded";
}

TEST_F(TextTest, WaveDisplacesGlyphsBySineOfTheirX) {
    // The glyph lands at x 0, and its y of 60 is 50 plus the full amplitude of 10.
    bb_zolt_Text(-24, 50, u"H", 0, 1, 90, 10);
    ASSERT_EQ(bb_zolt_Sprtup, 1);
    EXPECT_NEAR(Record(0)[12], 60, 1e-3f);
}

TEST_F(TextTest, FixedPitchFontUsesSixtyPerGlyph) {
    bb_zolt_ZOLT_Font = 65;
    bb_zolt_ZOLT_ImgD[65] = 128;
    // Font 65 ignores the table, so "ii" centred ends at -64 + 60 * 3.
    EXPECT_EQ(bb_zolt_Text(0, 50, u"ii", 1, 1), -64 + 60 * 3);
}

TEST(StringHelpers, LeftRightAndRstr) {
    struct Case {
        int n;
        const char16_t* left;
        const char16_t* right;
    };
    // A negative n counts from the other side: Left(-2) drops the last two characters and
    // Right(-2) the first two. A count beyond the length gives all or nothing.
    const Case cases[] = {{2, u"he", u"lo"},
                          {0, u"", u"hello"},
                          {-2, u"hel", u"llo"},
                          {9, u"hello", u"hello"},
                          {-9, u"", u""}};
    for (const Case& c : cases) {
        EXPECT_EQ(bb_zolt_Left(u"hello", c.n), c.left) << c.n;
        EXPECT_EQ(bb_zolt_Right(u"hello", c.n), c.right) << c.n;
    }
    // rstr left-pads with the fill to the width and keeps the rightmost characters when too long.
    // An empty fill adds nothing, and width 0 gives an empty string.
    EXPECT_EQ(bb_zolt_rstr(u"42", 5, u"0"), u"00042");
    EXPECT_EQ(bb_zolt_rstr(u"12345678", 5, u" "), u"45678");
    EXPECT_EQ(bb_zolt_rstr(u"7", 3, u""), u"7");
    EXPECT_EQ(bb_zolt_rstr(u"7", 0, u"0"), u"");
}

// The advance widths as the font was drawn for them, written out by hand:
// a wrong entry moves every later glyph of a line.
TEST_F(TextTest, AdvanceTableMatchesTheFontsDesign) {
    struct Row {
        int width;
        const char* characters;
    };
    const Row rows[] = {
        {24, " "}, {9, "!',.:;`l|"}, {11, "i"}, {15, "()[]"}, {17, "\""}, {18, "j{}"}, {23, "*"},
    };
    // Every code from 35 to 126 defaults to 22, and codes 32 to 34 default to 0. The rows then
    // override single characters, such as space at 24 and '"' at 17.
    int expected[kZoltKernEntries];
    for (int code = 32; code < 32 + kZoltKernEntries; ++code)
        expected[code - 32] = code >= 35 && code <= 126 ? 22 : 0;
    for (const Row& row : rows) {
        for (const char* c = row.characters; *c; ++c) expected[*c - 32] = row.width;
    }
    for (int code = 32; code < 32 + kZoltKernEntries; ++code) {
        EXPECT_EQ(bb_zolt_ZOLT_FontKern[code - 32], expected[code - 32])
            << "code " << code << " '" << static_cast<char>(code) << "'";
    }
    // The layout moves the pen by the table: "A" after "l" sits 9 further on.
    bb_zolt_Text(100, 50, u"lA", 0, 1);
    const auto g = Glyphs();
    ASSERT_EQ(g.size(), 2u);
    EXPECT_FLOAT_EQ(g[1].x - g[0].x, 9);
}

TEST_F(TextTest, EveryEscapeLetterShowsItsKeyOrPadButton) {
    struct Case {
        char16_t letter;
        int padFrame, pressedFrame;
    };
    const Case cases[] = {
        {u'J', 96, 109},  {u'K', 97, 109},  {u'L', 98, 109},  {u'I', 99, 109},  {u'U', 100, 110},
        {u'O', 101, 110}, {u'Q', 102, 102}, {u'E', 103, 103}, {u'F', 104, 104}, {u'W', 105, 104},
        {u'S', 106, 104}, {u'A', 107, 104}, {u'D', 108, 104},
    };
    struct Mode {
        int method, clock;
        int Frame(const Case& c) const {
            // Method 0 at 1100 would be blink time for a pad (1100 % 500 = 100), but the frame
            // still stays at padFrame + 16.
            if (method == 0) return c.padFrame + 16;  // keys never blink
            return clock % 500 <= 199 ? c.pressedFrame : c.padFrame;
        }
    };
    // Keyboard, keyboard at blink time, pad, pad at the last blink millisecond.
    const Mode modes[] = {{0, 300}, {0, 1100}, {1, 1250}, {1, 1199}};
    for (const Case& c : cases) {
        const char16_t text[] = {kZoltEscape, c.letter};
        for (const Mode& m : modes) {
            bb_zolt_Sprtup = 0;
            bb_zolt_KeyPadMouse = m.method;
            host.now = m.clock;
            bb_zolt_Text(100, 50, std::u16string_view(text, 2), 0, 1);
            const auto g = Glyphs();
            ASSERT_EQ(g.size(), 1u);
            const int want = m.Frame(c);
            EXPECT_EQ(g[0].frame, want)
                << static_cast<char>(c.letter) << ", method " << m.method << " at " << m.clock;
        }
    }
}

// The width used for alignment is truncated after every character, so at
// fractional sizes it is not the truncated sum of the advances.
TEST_F(TextTest, AlignmentAtFractionalSizesTruncatesTheWidthPerCharacter) {
    struct Case {
        float size;
        std::u16string text;
        float alignX;
        float firstX, secondX;  // first two drawn glyphs
        int end;
    };
    const Case cases[] = {
        // 12, 17.5 -> 17, 22.5 -> 22, 27.5 -> 27: starts at 200 - 27.
        {0.5f, u"iiii", 2, 185, 190.5f, 207},
        // 18, 31.5 -> 31, 44.5 -> 44: starts at 200 - 44.
        {0.75f, u"jjj", 2, 174, 187.5f, 214},
        // 10.8 -> 10, + 30 x 0.45 = 23.5 -> 23 for the escape: starts at 177.
        {0.45f, std::u16string{kZoltEscape, u'A', u'i'}, 2, 187.8f, 213, 217},
        // 7.2 -> 7, 13.6 -> 13: centred, starts at 200 - 6.5.
        {0.3f, u"H.", 1, 200.7f, 207.3f, 210},
    };
    // The first glyph is the start plus 24 * size. For "iiii" that is 200 - 27 + 12 = 185, the
    // next is 5.5 on at 190.5, and the end is 173 + 12 + 4 * 5.5 = 207.
    for (const Case& c : cases) {
        bb_zolt_Sprtup = 0;
        bb_zolt_SetSize(c.size, c.size);
        const int end = bb_zolt_Text(200, 50, c.text, c.alignX, 1);
        const auto g = Glyphs();
        ASSERT_GE(g.size(), 2u) << c.size;
        EXPECT_NEAR(g[0].x, c.firstX, 1e-3f) << "size " << c.size;
        EXPECT_NEAR(g[1].x, c.secondX, 1e-3f) << "size " << c.size;
        EXPECT_EQ(end, c.end) << "size " << c.size;
    }
}
