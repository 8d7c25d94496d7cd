// The credits screen: entry cycling and its speed, the transition, the
// headings list and its wrap, leaving, and the store's bounds.
#include "framework/credits.h"

#include <cmath>
#include <string>
#include <vector>

#include "overlay_fixture.h"

namespace {

constexpr int kFont = 70;  // any drawable slot serves as the font

// One run of glyphs on one line, read back from the draw list.
struct DrawnLine {
    // Taken from a draw record: x and y from floats 11 and 12, scale from float 4, alpha from
    // float 0.
    float x, y, scale, alpha;
    std::u16string text;  // spaces are not drawn, so they are missing here
};

// Strips spaces so that expected text can be compared with a drawn line.
std::u16string WithoutSpaces(std::u16string_view s) {
    std::u16string out;
    for (char16_t c : s)
        if (c != u' ') out.push_back(c);
    return out;
}

// SetUp makes the credits the stepped screen and sets bb_zolt_ZOLT_OptCred to 2, the value the
// leave tests see drop to 0. Slot 70 serves as the font, with 128 frames.
class CreditsTest : public OverlayTest {
  protected:
    void SetUp() override {
        OverlayTest::SetUp();
        screen_ = bb_zolt_Credits;
        overlay_ = 2;
        bb_zolt_ZOLT_OptCred = 2;
        bb_zolt_ZOLT_Font = kFont;
        bb_zolt_ZOLT_ImgD[kFont] = 128;
    }
    // The game's list: the standard entries and one empty entry.
    void GameCredits() {
        // The 13 standard entries of 5 lines make 65 lines; the empty entry brings the total to
        // 70.
        bb_zolt_DefaultCredits();
        bb_zolt_AddCredit(u"", u"", u"", u"", u"");
    }

    // The text lines of the list being recorded.
    static std::vector<DrawnLine> Lines() {
        // Consecutive image records on the font slot join into one line while y stays within 0.5
        // and scale and alpha match. A glyph's frame plus 32 is its character, so frame 33 is 'A'.
        std::vector<DrawnLine> lines;
        for (int i = 0; i < bb_zolt_Sprtup; ++i) {
            const float* r = Record(i);
            if (r[9] != kZoltCmdImage || r[10] != kFont) continue;
            const char16_t c = static_cast<char16_t>(r[13] + 32);
            if (!lines.empty() && std::fabs(lines.back().y - r[12]) < 0.5f &&
                lines.back().scale == r[4] && lines.back().alpha == r[0]) {
                lines.back().text.push_back(c);
            } else {
                lines.push_back({r[11], r[12], r[4], r[0], std::u16string(1, c)});
            }
        }
        return lines;
    }
    // Entry text draws at 0.75 and headings at 0.25, so the scale picks one group.
    static std::vector<DrawnLine> LinesAtScale(float scale) {
        std::vector<DrawnLine> out;
        for (const DrawnLine& l : Lines())
            if (std::fabs(l.scale - scale) < 1e-4f) out.push_back(l);
        return out;
    }
    static bool Shows(std::u16string_view text) {
        for (const DrawnLine& l : Lines())
            if (l.text == WithoutSpaces(text)) return true;
        return false;
    }
};

TEST_F(CreditsTest, EntriesTakeTurnsOncePerPassAndTheLastIsNeverShown) {
    GameCredits();
    ASSERT_EQ(bb_zolt_ZOLT_Creds, 70);
    std::vector<int> shown;
    std::vector<int> changedAt;
    int last = bb_zolt_ZOLT_CredTickB;
    for (int update = 1; update <= 271 + 360 * 13; ++update) {
        Step();
        if (bb_zolt_ZOLT_CredTickB != last) {
            last = bb_zolt_ZOLT_CredTickB;
            shown.push_back(last);
            changedAt.push_back(update);
        }
    }
    std::vector<int> expected;
    for (int line = 5; line <= 60; line += 5) expected.push_back(line);
    expected.push_back(0);
    expected.push_back(5);
    EXPECT_EQ(shown, expected) << "thirteen entries, then the list wraps";
    ASSERT_GE(changedAt.size(), 2u);
    EXPECT_EQ(changedAt[0], 271) << "the first pass starts at phase 0";
    EXPECT_EQ(changedAt[1] - changedAt[0], 360) << "one pass of the phase per entry";
    EXPECT_GE(bb_zolt_ZOLT_CredTickA, -90);
    EXPECT_LE(bb_zolt_ZOLT_CredTickA, 270);
}

// Each case restarts at phase 0 and entry 0. The first update moves the phase by 1, or by 5 with a
// direction key held, so one entry lasts 360 or 72 updates.
TEST_F(CreditsTest, HoldingAnyDirectionAdvancesFiveTimesAsFast) {
    GameCredits();
    struct Case {
        int key, step;
    };
    for (const Case c : {Case{0, 1}, Case{38, 5}, Case{37, 5}, Case{39, 5}, Case{40, 5}}) {
        bb_zolt_ZOLT_CredTickA = 0;
        bb_zolt_ZOLT_CredTickB = 0;
        if (c.key) Press(c.key);
        Step();
        EXPECT_EQ(bb_zolt_ZOLT_CredTickA, c.step) << "key " << c.key;
        int updates = 1;
        // Runs to the first entry change, then counts the updates for which entry 5 stays shown,
        // which is one whole pass. The 1000 and 2000 caps stop a stuck test.
        while (bb_zolt_ZOLT_CredTickB == 0 && updates < 1000) {
            Step();
            ++updates;
        }
        const int pass = updates;
        while (bb_zolt_ZOLT_CredTickB == 5 && updates < 2000) {
            Step();
            ++updates;
        }
        EXPECT_EQ(updates - pass, 360 / c.step) << "key " << c.key << ": updates per entry";
        if (c.key) Release(c.key);
        EXPECT_EQ(bb_zolt_ZOLT_OptCred, 2) << "a direction does not leave";
    }
}

// With s = sin(phase), phase 90 gives 10s + 6 = 16, clamped to 1, so text 0.75 and ring 1.9.
// Phases -90 and 270 give s = -1, so both shrink to 0. At -60, 10s is about -8.66, so the text is
// 0 and the ring about 1.9 * 0.34.
TEST_F(CreditsTest, TheEntryAndShapesShrinkAwayNearThePhaseEnds) {
    GameCredits();
    struct Case {
        int phase;
        float textScale;  // 0.75 * clamp(10 s + 6)
        float whiteRing;  // 1.9 * clamp(10 s + 9)
    };
    const float s60 = std::sin(-60 * 0.0174532924f);
    const Case cases[] = {
        {90, 0.75f, 1.9f},
        {-90, 0, 0},
        {-60, 0, 1.9f * (10 * s60 + 9)},
        {270, 0, 0},
    };
    bb_zolt_ZOLT_ImgD[91] = 4;  // the four shapes
    for (const Case& c : cases) {
        bb_zolt_ZOLT_CredTickA = c.phase - 1;  // the update advances it by one
        bb_zolt_ZOLT_CredTickB = 10;
        Step();
        ASSERT_EQ(bb_zolt_ZOLT_CredTickA, c.phase);
        int rings = 0;
        for (int i = 0; i < bb_zolt_Sprtup; ++i) {
            const float* r = Record(i);
            // The white ring is frame 3 of slot 91 and is drawn exactly once per update at every
            // phase.
            if (r[9] == kZoltCmdImage && r[10] == 91 && r[13] == 3) {
                EXPECT_NEAR(r[4], c.whiteRing, 1e-4f) << c.phase;
                ++rings;
            }
        }
        EXPECT_EQ(rings, 1) << c.phase;
        if (c.textScale > 0) {
            const std::vector<DrawnLine> lines = LinesAtScale(c.textScale);
            ASSERT_FALSE(lines.empty()) << c.phase;
            EXPECT_EQ(lines[0].text, WithoutSpaces(bb_zolt_ZOLT_Cred[10])) << "entry 2's heading";
            EXPECT_FLOAT_EQ(lines[0].y, 300 - 64) << "the first of five lines 32 apart";
        }
    }
}

TEST_F(CreditsTest, HeadingsListFadesAndWrapsAroundTheList) {
    GameCredits();
    bb_zolt_ZOLT_CredTickB = 60;  // the last entry shown
    Step();
    const std::vector<DrawnLine> lines = LinesAtScale(0.25f);
    std::vector<DrawnLine> expected;
    for (int ahead = 0; ahead <= 16; ++ahead) {
        const String& heading = bb_zolt_ZOLT_Cred[(60 + 5 * ahead) % 70];
        if (heading.empty()) continue;  // the empty entry leaves a gap
        expected.push_back(
            {0, 600.0f - 192 + 12 * ahead, 0.25f, 0.05f * (16 - ahead), WithoutSpaces(heading)});
    }
    ASSERT_EQ(lines.size(), expected.size());
    EXPECT_EQ(lines[0].text, WithoutSpaces(u"Greetings")) << "the current entry first";
    EXPECT_EQ(lines[1].text, WithoutSpaces(bb_zolt_ZOLT_Cred[0])) << "after the gap, the start";
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, expected[i].text) << i;
        EXPECT_FLOAT_EQ(lines[i].y, expected[i].y) << i;
        EXPECT_NEAR(lines[i].alpha, expected[i].alpha, 1e-5f) << i;
    }
}

// Each way out closes the screen, plays sound 99 once and locks the keys. The Run and Sounds pair
// first clears sounds from earlier updates, and a pointer press takes one update between down and
// up.
TEST_F(CreditsTest, AnyActionBackOrPointerPressLeaves) {
    GameCredits();
    struct Case {
        const char* what;
        int key;  // 0: a pointer press
    };
    const Case cases[] = {
        {"action 1", 90}, {"action 2", 88}, {"action 3", 67}, {"back", 27}, {"pointer", 0}};
    for (const Case& c : cases) {
        bb_zolt_ZOLT_OptCred = 2;
        Run(1);
        Sounds();
        if (c.key) {
            Tap(c.key);
        } else {
            MouseDown(400, 300);
            Run(1);
            MouseUp(400, 300);
        }
        EXPECT_EQ(bb_zolt_ZOLT_OptCred, 0) << c.what;
        EXPECT_EQ(Sounds(), std::vector<int>{99}) << c.what;
        EXPECT_EQ(bb_zolt_kdis[0], 1) << c.what << ": locked for the menu";
    }
}

// With keys locked, holding 90 for five updates does not leave; after a release, a fresh tap does.
TEST_F(CreditsTest, APressHeldFromTheMenuDoesNotLeaveUntilReleased) {
    GameCredits();
    bb_zolt_LockKeys();  // as the menu leaves it
    Press(90);
    Run(5);
    EXPECT_EQ(bb_zolt_ZOLT_OptCred, 2);
    Release(90);
    Run(1);
    Tap(90);
    EXPECT_EQ(bb_zolt_ZOLT_OptCred, 0);
}

// With no entries, phase 270 makes this update wrap. The entry stays at 0 and no headings draw,
// but the corner texts do, showing the play count from bb_zolt_ZOLT_Set[5] and the real size as
// 1024:768.
TEST_F(CreditsTest, EmptyListShowsTheCornersAndNoHeadings) {
    bb_zolt_ZOLT_Set[5] = 12;
    bb_zolt_RealW = 1024;
    bb_zolt_RealH = 768;
    bb_zolt_ZOLT_CredTickA = 270;
    Step();
    EXPECT_EQ(bb_zolt_ZOLT_CredTickB, 0);
    EXPECT_TRUE(LinesAtScale(0.25f).empty());
    for (const char16_t* text : {u"A Game by", u"for", u"Created using", u"C++, GLFW, OpenAL",
                                 u"Plays : 12", u"1024:768"}) {
        EXPECT_TRUE(Shows(text)) << bbStringToUtf8(text);
    }
}

TEST_F(CreditsTest, StoreTakesWholeEntriesUpTo1024Lines) {
    for (int n = 0; n < 210; ++n) {
        const String tag = bbStringFromInt(n);
        bb_zolt_AddCredit(u"a" + tag, u"b" + tag, u"c" + tag, u"d" + tag, u"e" + tag);
    }
    EXPECT_EQ(bb_zolt_ZOLT_Creds, 1020) << "204 entries fit";
    EXPECT_EQ(bb_zolt_ZOLT_Cred[1015], u"a203");
    EXPECT_EQ(bb_zolt_ZOLT_Cred[1019], u"e203");
    for (int line = 1020; line < 1024; ++line) EXPECT_TRUE(bb_zolt_ZOLT_Cred[line].empty());

    bb_zolt_ZOLT_CredTickB = 1015;
    Run(1);
    EXPECT_EQ(bb_zolt_ZOLT_CredTickB, 0) << "the last entry is never shown";
}

// Every fifth line is an entry's heading, and all 13 headings are non-empty.
TEST_F(CreditsTest, StandardCreditsAreThirteenEntriesWithHeadings) {
    bb_zolt_DefaultCredits();
    ASSERT_EQ(bb_zolt_ZOLT_Creds, 65);
    for (int entry = 0; entry < 13; ++entry)
        EXPECT_FALSE(bb_zolt_ZOLT_Cred[5 * entry].empty()) << "entry " << entry;
}

}  // namespace
