// Score panels, recent-score markers, the online panel and the score display.
#include "framework/scoreboard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/profile.h"
#include "fw_fixture.h"

namespace {

// Assigned to bb_zolt_ZOLT_Font so that text glyphs can be picked out of the recorded images by
// slot; it has to differ from the slots the tests count elsewhere (82, 74, 90).
constexpr int kFontSlot = 5;

struct Drawn {
    int slot;
    float x, y;
};

// Image records of the list being recorded, in order.
std::vector<Drawn> Images() {
    // Each draw record is 20 floats and bb_zolt_Sprtup counts them. Field 9 equal to 1 marks an
    // image, and fields 10, 11 and 12 hold its slot, x and y. Records of any other kind are
    // skipped.
    std::vector<Drawn> out;
    for (int n = 0; n < bb_zolt_Sprtup; ++n) {
        const float* r = bb_zolt_ZOLT_Draw + 20 * n;
        if (r[9] == 1) out.push_back({static_cast<int>(r[10]), r[11], r[12]});
    }
    return out;
}

// Keeps the draw order, so index i means the same glyph in two draws that record the same number
// of images.
std::vector<Drawn> OfSlot(const std::vector<Drawn>& all, int slot) {
    std::vector<Drawn> out;
    for (const Drawn& d : all)
        if (d.slot == slot) out.push_back(d);
    return out;
}

class ScoreboardTest : public FrameworkTest {
  protected:
    // The profile is initialised before the scoreboard. With cursor 1 the block offset is 1 * 20 +
    // 20 = 40, so the best five scores sit at 40..44 and the last five at 45..49.
    void SetUp() override {
        FrameworkTest::SetUp();
        bbInitZoltProfile();
        bbInitZoltScoreboard();
        bb_zolt_ZOLT_MenuPos[2] = 1;  // "Normal" selected: game type 2
        bb_zolt_ZOLT_MenuPos[12] = 3;
        const int best[5] = {900, 700, 500, 300, 100};
        const int last[5] = {450, 0, 900, 100, 700};
        for (int k = 0; k < 5; ++k) {
            bb_zolt_ZOLT_Score[40 + k] = best[k];
            bb_zolt_ZOLT_Score[45 + k] = last[k];
        }
        host.now = 300;  // a clock at which the wobble is clearly non-zero
    }
    // Sprtup is reset first, so each call returns only this draw's records, made with the board
    // placed at (200, 300).
    std::vector<Drawn> DrawBoard() {
        bb_zolt_Sprtup = 0;
        bb_zolt_Draw_Scoreboard(200, 300);
        return Images();
    }
};

// The field is always eight characters. Longer numbers keep their last eight digits (123456789
// becomes 23456789), and the minus sign counts as a character.
TEST(ScoreText, RightAlignsInEightCharacters) {
    EXPECT_EQ(bbZoltScoreText(123), u"     123");
    EXPECT_EQ(bbZoltScoreText(0), u"       0");
    EXPECT_EQ(bbZoltScoreText(123456789), u"23456789");
    EXPECT_EQ(bbZoltScoreText(-5), u"      -5");
}

// The first record is the panel (slot 82) at the board's x. The five markers step 22 apart from x
// - 100 and rise 40 pixels times last / best above jscrh - 78. For example 450 / 900 lifts a
// marker by 20.
TEST_F(ScoreboardTest, MarkersShowTheLastFiveAsAFractionOfTheBest) {
    const std::vector<Drawn> all = DrawBoard();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].slot, 82);
    EXPECT_EQ(all[0].x, 200);
    const std::vector<Drawn> markers = OfSlot(all, 74);
    ASSERT_EQ(markers.size(), 5u);
    const int last[5] = {450, 0, 900, 100, 700};
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(markers[i].x, 200 - 100 + 22 * i) << i;
        EXPECT_FLOAT_EQ(markers[i].y, bb_zolt_jscrh - 78 - 40.0f * last[i] / 900) << i;
    }
}

// A best of 0 is used as 1, so a last score of 3 rises 40 * 3 = 120. The 2e9 score is checked
// against float arithmetic, which shows the ratio is never formed in int.
TEST_F(ScoreboardTest, ZeroBestCountsAsOneAndHugeScoresDoNotOverflow) {
    bb_zolt_ZOLT_Score[40] = 0;
    bb_zolt_ZOLT_Score[45] = 3;
    bb_zolt_ZOLT_Score[46] = 2000000000;
    const std::vector<Drawn> markers = OfSlot(DrawBoard(), 74);
    ASSERT_EQ(markers.size(), 5u);
    EXPECT_FLOAT_EQ(markers[0].y, bb_zolt_jscrh - 78 - 120.0f);
    EXPECT_FLOAT_EQ(markers[1].y, bb_zolt_jscrh - 78 - 40.0f * 2000000000.0f);
}

// Cursors 3 and -1 are outside the three game types, so only the panel is recorded.
TEST_F(ScoreboardTest, OutOfRangeCursorDrawsOnlyThePanel) {
    bb_zolt_ZOLT_MenuPos[2] = 3;
    EXPECT_EQ(DrawBoard().size(), 1u);
    bb_zolt_ZOLT_MenuPos[2] = -1;
    EXPECT_EQ(DrawBoard().size(), 1u);
    // A restored state may hold any list: cursors whose block offset wraps
    // an int (107374182 * 20 + 20 is 2147483660) have no block either.
    bb_zolt_ZOLT_Levels = 2147483647;
    // Both limits are raised to the int maximum, so these cursors are rejected by their block
    // offset alone. For example 107374181 * 20 + 20 is 2147483640, and its entry at +9 would pass
    // 2147483647.
    bb_zolt_ZOLT_MenuPos[12] = 2147483647;
    for (int cursor : {107374181, 2147483646, 214748364}) {
        bb_zolt_ZOLT_MenuPos[2] = cursor;
        EXPECT_EQ(DrawBoard().size(), 1u) << cursor;
    }
}

// Only the glyphs of the last game's rank move, and only in its game type.
TEST_F(ScoreboardTest, OnlyTheLastRankWobbles) {
    bb_zolt_ZOLT_Font = kFontSlot;
    const std::vector<Drawn> still = OfSlot(DrawBoard(), kFontSlot);
    ASSERT_FALSE(still.empty());

    // LastPlay matches the selected game type 2. Rank 2 is the third line, at int(300 - 96) + 40 +
    // 28 * 2 = 300.
    bb_zolt_ZOLT_LastPlay = 2;
    bb_zolt_ZOLT_LastRank = 2;
    const std::vector<Drawn> moved = OfSlot(DrawBoard(), kFontSlot);
    ASSERT_EQ(moved.size(), still.size());
    const float lineY = static_cast<int>(300 - 96) + 40 + 28 * 2;
    int shifted = 0;
    for (size_t i = 0; i < still.size(); ++i) {
        // Lines are 28 apart, so a glyph within 14 of the line centre belongs to that line.
        const bool onLine = std::fabs(still[i].y - lineY) < 14;
        if (onLine) {
            EXPECT_NE(moved[i].x, still[i].x);
            ++shifted;
        } else {
            EXPECT_EQ(moved[i].x, still[i].x) << i;
            EXPECT_EQ(moved[i].y, still[i].y) << i;
        }
    }
    EXPECT_GT(shifted, 0);

    bb_zolt_ZOLT_LastPlay = 1;  // another game type: nothing wobbles
    const std::vector<Drawn> other = OfSlot(DrawBoard(), kFontSlot);
    for (size_t i = 0; i < still.size(); ++i) EXPECT_EQ(other[i].x, still[i].x);
}

TEST_F(ScoreboardTest, OnlinePanelIsMirroredAndItsLocalBestWobbles) {
    // Slot 82 is the panel image, and it is drawn once per panel.
    EXPECT_EQ(OfSlot(DrawBoard(), 82).size(), 1u);  // no board yet: one panel
    bb_zolt_ZOLT_OnlineBoard = 1;
    for (int k = 0; k < 5; ++k) {
        bb_zolt_ZOLT_OnScore[40 + k] = 1050 - 100 * k;  // none equals the local best
        bb_zolt_ZOLT_OnName[40 + k] = u"Pilot";
    }
    std::vector<Drawn> panels = OfSlot(DrawBoard(), 82);
    ASSERT_EQ(panels.size(), 2u);
    // The online panel mirrors the local one: the local panel is at x 200, so the online one is at
    // jscrw - 200.
    EXPECT_EQ(panels[1].x, bb_zolt_jscrw - 200);

    bb_zolt_ZOLT_Font = kFontSlot;
    const std::vector<Drawn> still = OfSlot(DrawBoard(), kFontSlot);
    // The online entry equal to the local best of 900 makes the glyphs of its line move.
    bb_zolt_ZOLT_OnScore[41] = 900;  // equal to the local best
    const std::vector<Drawn> moved = OfSlot(DrawBoard(), kFontSlot);
    ASSERT_EQ(moved.size(), still.size());
    int changed = 0;
    for (size_t i = 0; i < still.size(); ++i)
        if (moved[i].x != still[i].x) ++changed;
    EXPECT_GT(changed, 0);
}

// plr[50] holds the score and plr[53] the displayed value. The display climbs by shrinking steps
// (16, 30, 42 after three frames) and reaches 100 only on frame 26.
TEST_F(ScoreboardTest, DisplayedScoreEasesUpAndSnapsOnTheTwentySixthFrame) {
    bb_zolt_plr[50] = 100;
    bb_zolt_plr[53] = 0;
    std::vector<int> shown;
    for (int frame = 1; frame <= 26; ++frame) {
        bb_zolt_ShowScores(1, 1, 0, 0, 0, 0);
        shown.push_back(static_cast<int>(bb_zolt_plr[53]));
        if (frame < 26) {
            EXPECT_NE(bb_zolt_plr[53], 100.0f) << frame;
        }
    }
    EXPECT_EQ(std::vector<int>(shown.begin(), shown.begin() + 3), (std::vector<int>{16, 30, 42}));
    EXPECT_EQ(bb_zolt_plr[53], 100.0f);
}

TEST_F(ScoreboardTest, LivesShowAtMostThreeIconsAndNothingInScreenshotMode) {
    struct Case {
        float lives;
        size_t icons;
    };
    // The count of icons is clamped to 0..3, so 5 lives show 3 icons and -2 lives show none.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 3}, {-2, 0}};
    for (const Case& c : cases) {
        bb_zolt_plr[51] = c.lives;
        bb_zolt_Sprtup = 0;
        bb_zolt_ShowScores(1, 1, 0, 0, 0, 0);
        EXPECT_EQ(OfSlot(Images(), 90).size(), c.icons) << c.lives;
    }
    bb_zolt_plr[51] = 3;
    bb_zolt_plr[50] = 50;
    bb_zolt_plr[53] = 0;
    // In screenshot mode nothing is drawn and the displayed value does not move toward the score
    // of 50.
    bb_zolt_ZOLT_ScreenshotMode = 1;
    bb_zolt_Sprtup = 0;
    bb_zolt_ShowScores(1, 1, 0, 0, 0, 0);
    EXPECT_TRUE(Images().empty());
    EXPECT_EQ(bb_zolt_plr[53], 0.0f);
}

}  // namespace
