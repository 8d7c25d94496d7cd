// scoreboard.cpp: score panels, recent-score markers, the online panel and
// the in-game score display.
//
// Owns the last game's type and rank and the online board. Records drawing
// through the framework's helpers; reads the local score table, the player
// blocks and the menu state.
#include "framework/scoreboard.h"

#include <algorithm>
#include <cmath>

#include "framework/draw.h"
#include "framework/state.h"
#include "framework/text.h"
#include "framework/world.h"

namespace {

// Frame of the icon image drawn once for each remaining life in ShowPlayer.
constexpr int kFrameLife = 8;
constexpr int kMenuSpeedCursor = 2;  // menu state: cursor of the speed list
constexpr int kMenuSpeedItems = 12;  // menu state: items of the speed list
constexpr float kEaseDivisor = 6;    // the displayed score closes 1/6 of the gap

struct MarkerColour {
    float r, g, b;
};
// One colour per recent-score marker, with channels on the 0..255 scale. Marker i also turns by
// 15*i degrees in DrawLocalBoard.
constexpr MarkerColour kMarkerColours[5] = {{255, 25.5f, 25.5f},
                                            {255, 127.5f, 25.5f},
                                            {255, 255, 25.5f},
                                            {25.5f, 255, 25.5f},
                                            {25.5f, 255, 255}};

bool FontLoaded() {
    return bb_zolt_ZOLT_Font != 0;
}

// Text is skipped while no font is loaded, so the boards then show only their images and markers.
void DrawText(float x, float y, const String& text, float alignX, float alignY) {
    if (FontLoaded()) bb_zolt_Text(x, y, text, alignX, alignY);
}

// The wobble of a highlighted entry, from the millisecond clock.
void Wobble(float& x, float& y) {
    // The angles are degrees, so x swings by up to 3 units over a 1080 ms period and y by up to 1
    // unit over 1620 ms. For example, at 270 ms sin(90) gives x+3.
    const float ms = static_cast<float>(bbZoltMillisecs());
    x += 3 * bbZoltSin(ms / 3);
    y += -bbZoltCos(ms / 4.5f);
}

// The selected game type, or 0 when the speed list's cursor is out of range.
int SelectedType() {
    // The speed list's cursor is 0-based and a game type is 1-based: cursor 0 gives type 1. This
    // holds only while the cursor is below the item count, the type does not exceed
    // bb_zolt_ZOLT_Levels and the type has a score block.
    const int s = bb_zolt_ZOLT_MenuPos[kMenuSpeedCursor];
    if (s < 0 || s >= bb_zolt_ZOLT_MenuPos[kMenuSpeedItems]) return 0;
    if (s + 1 > bb_zolt_ZOLT_Levels || bbZoltScoreBlockStart(int64_t{s} + 1) < 0) return 0;
    return s + 1;
}

void DrawLocalBoard(float x, int y0, int type) {
    // A type's block holds its top five scores in entries 0..4 and its recent-score markers in
    // entries 5..9. Rows start 40 units below y0 and are 28 units apart.
    const int block = kZoltScoreBlock * type;
    for (int k = 0; k < 5; ++k) {
        float tx = x - 56;
        float ty = static_cast<float>(y0 + 40 + 28 * k);
        // Only the entry that the last game placed in this same type wobbles.
        if (type == bb_zolt_ZOLT_LastPlay && k == bb_zolt_ZOLT_LastRank) Wobble(tx, ty);
        DrawText(tx, ty, bbZoltScoreText(bb_zolt_ZOLT_Score[block + k]), 1, 1);
    }
    // The markers are scaled against the top score, and a zero top score is replaced by 1 so the
    // division stays defined. With a best of 1000, a marker of 500 rises 20 units and a marker
    // equal to the best rises 40.
    const float best = bb_zolt_ZOLT_Score[block] == 0 ? 1.0f : bb_zolt_ZOLT_Score[block];
    bb_zolt_SetSize(0.4f);
    for (int i = 0; i < 5; ++i) {
        const MarkerColour& c = kMarkerColours[i];
        bb_zolt_SetCol(c.r, c.g, c.b);
        bb_zolt_SetRot(15.0f * i);
        // Float division: a huge stored score cannot overflow the height.
        const float height = 40.0f * static_cast<float>(bb_zolt_ZOLT_Score[block + 5 + i]) / best;
        bb_zolt_DrawImg(kZoltImageStars, x - 100 + 22 * i, bb_zolt_jscrh - 78 - height, 0);
    }
}

void DrawOnlineBoard(float x, float y, int y0, int type) {
    // The online panel mirrors the local one about the screen's centre. With a width of 800 and x
    // of 200 it sits at 600, and the size of -1 flips its image horizontally.
    const float xo = bb_zolt_jscrw - x;
    bb_zolt_ResetDraw();
    bb_zolt_SetSize(-1, 1);
    bb_zolt_DrawImg(kZoltImageScoreboard, xo, y, 0);
    bb_zolt_SetSize(0.45f);
    DrawText(xo + 64, static_cast<float>(y0), u"Online", 1, 1);
    // Without a selected type the online panel shows only its title.
    if (type == 0) return;
    const int block = kZoltScoreBlock * type;
    for (int k = 0; k < 5; ++k) {
        float yk = static_cast<float>(y0 + 30 + 38 * k);
        float tx = xo + 56;
        // An online entry wobbles when it equals the local top score of the same type.
        if (bb_zolt_ZOLT_OnScore[block + k] == bb_zolt_ZOLT_Score[block]) Wobble(tx, yk);
        DrawText(tx - 50, yk, bb_zolt_ZOLT_OnName[block + k], 0, 1);
        DrawText(tx, yk + 16, bbZoltScoreText(bb_zolt_ZOLT_OnScore[block + k]), 1, 1);
    }
}

void ShowPlayer(int p, int x, int lives, int shown) {
    // Player p's floats start kZoltPlayerFloats*p into bb_zolt_plr. The displayed score written
    // back below persists there from frame to frame.
    float* block = bb_zolt_plr + kZoltPlayerFloats * p;
    bb_zolt_SetSize(0.15f);
    bb_zolt_SetCol(255, 255, 255, 0.75f);
    if (lives == 1) {
        const float l = block[kZoltPlrLivesShown];
        // A non-finite count draws no icons. Otherwise the count is clamped to -1..3 and
        // truncated, so at most three icons are drawn and a negative count draws none.
        const int icons = std::isfinite(l) ? static_cast<int>(std::clamp(l, -1.0f, 3.0f)) : 0;
        for (int i = 0; i < icons; ++i)
            bb_zolt_DrawImg(kZoltImageIcons, static_cast<float>(x - 16 + 16 * i), 36, kFrameLife);
    }
    // With more than two players the score text shrinks so it fits the narrower columns.
    bb_zolt_SetSize(shown > 2 ? 0.5f : 0.75f);
    bb_zolt_SetCol(100, 255, 100, 0.75f);
    const float score = block[kZoltPlrScore];
    float displayed = block[kZoltPlrScoreShown];
    // The displayed score closes a sixth of the gap on each call and snaps to the score once
    // within 1. From 0 toward 600 it shows 100, then 183.3, and so on. Each call advances the
    // easing, so calling more often than once a frame speeds it up.
    displayed = displayed - (displayed - score) / kEaseDivisor;
    if (std::fabs(displayed - score) < 1) displayed = score;
    block[kZoltPlrScoreShown] = displayed;
    // 2147483520 is the largest float below 2^31, so the clamp keeps the conversion to int in
    // range. NaN and infinities show 0.
    const int whole = std::isfinite(displayed)
                          ? static_cast<int>(std::clamp(displayed, -2147483520.0f, 2147483520.0f))
                          : 0;
    DrawText(static_cast<float>(x), 16, bbStringFromInt(whole), 1, 1);
}

}  // namespace

int32_t bb_zolt_ZOLT_LastPlay;
int32_t bb_zolt_ZOLT_LastRank;
int32_t bb_zolt_ZOLT_OnlineBoard;
int32_t bb_zolt_ZOLT_OnScore[kZoltScoreEntries];
String bb_zolt_ZOLT_OnName[kZoltScoreEntries];

void bbInitZoltScoreboard() {
    bb_zolt_ZOLT_LastPlay = 0;
    bb_zolt_ZOLT_LastRank = 0;
    bb_zolt_ZOLT_OnlineBoard = 0;
    std::fill(std::begin(bb_zolt_ZOLT_OnScore), std::end(bb_zolt_ZOLT_OnScore), 0);
    for (String& name : bb_zolt_ZOLT_OnName) name.clear();
}

String bbZoltScoreText(int32_t score) {
    const String padded = String(12, u' ') + bbStringFromInt(score);
    // The score is right-justified in eight characters: 1234 becomes four spaces then "1234". A
    // longer number keeps only its last eight characters.
    return padded.substr(padded.size() - 8);
}

void bb_zolt_Draw_Scoreboard(float x, float y) {
    bb_zolt_ResetDraw();
    bb_zolt_DrawImg(kZoltImageScoreboard, x, y, 0);
    bb_zolt_SetSize(0.5f);
    // y0 is the panel's top row, truncated to whole units. Both boards place their rows relative
    // to it.
    const int y0 = static_cast<int>(y - 96);
    DrawText(x - 64, static_cast<float>(y0), u"Top 5", 1, 1);
    const int type = SelectedType();
    if (type != 0) DrawLocalBoard(x, y0, type);
    // The online panel also shows, with only its title, when no type is selected.
    if (bb_zolt_ZOLT_OnlineBoard == 1) DrawOnlineBoard(x, y, y0, type);
}

void bb_zolt_ShowScores(int lives, int /*second*/, int player2, int player3, int player4,
                        int player5) {
    bb_zolt_ResetDraw();
    int shown = 1;
    // Player 1 always shows, and each later player shows when its argument is positive. The second
    // argument is ignored.
    for (int extra : {player2, player3, player4, player5})
        if (extra > 0) ++shown;
    // Screenshot mode returns after the style reset, so nothing is recorded.
    if (bb_zolt_ZOLT_ScreenshotMode != 0) return;
    const int w = bb_zolt_jscrw / shown;
    // Players share the width in equal columns, each centred in its column: a width of 800 with
    // two players gives columns of 400 and centres at 200 and 600.
    int x = w / 2;
    for (int p = 0; p < shown; ++p, x += w) ShowPlayer(p, x, lives, shown);
}
