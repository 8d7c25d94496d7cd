// credits.cpp: the credit store, the framework's standard credits and the
// credits screen (transition shapes, entry text, headings list, corner blocks).
//
// Owns the globals of credits.h. Draws over the overlay background of
// options.h through draw.h and text.h, reads the controls and key locks
// (controls.h), the settings and the window size (state.h), and plays the
// leaving effect (sound.h).
#include "framework/credits.h"

#include <algorithm>

#include "framework/controls.h"
#include "framework/draw.h"
#include "framework/options.h"
#include "framework/sound.h"
#include "framework/state.h"
#include "framework/text.h"

// Constants
constexpr int kPhaseStep = 1;      // degrees per update
constexpr int kFastPhaseStep = 5;  // degrees per update while a direction is held
constexpr int kPhaseEnd = 270;     // the phase runs -90 .. 270, one entry per pass
constexpr int kPhaseTurn = 360;
constexpr int kMakerFrame = 10;
constexpr int kToolFrame = 9;
constexpr int kHeadingsShown = 16;     // headings after the current one
constexpr float kHeadingFade = 0.05f;  // alpha step down the headings list
constexpr int kHeadingGap = 12;        // units between two headings
constexpr int kPlaysSetting = 5;       // settings entry: games played
constexpr int kLockLeave = 38;

// The fixed corner texts and the words left to this game.
constexpr const char16_t* kMakerLine = u"The Quorvane team";
constexpr const char16_t* kToolLine = u"C++, GLFW, OpenAL";

// Types
struct CreditEntry {
    const char16_t* lines[kZoltCreditEntryLines];
};

// The standard entries: the maker, the language and thanks for it, graphics,
// font, two for sound effects, music, two for supporters, three greetings.
constexpr CreditEntry kDefaultCredits[] = {
    {{u"Made by", u"The Quorvane team", u"", u"design, code, art", u"and sound"}},
    {{u"Written in", u"C++", u"", u"with GLFW for the window", u"and OpenAL for the sound"}},
    {{u"Thanks", u"to everyone who keeps", u"C++ compilers, GLFW", u"and OpenAL Soft", u"free"}},
    {{u"Graphics", u"drawn by our own", u"picture generator", u"", u"The Quorvane team"}},
    {{u"Font", u"glyphs cut from", u"DejaVu Sans Bold", u"by our font generator", u""}},
    {{u"Sound Effects", u"synthesised from", u"plain waves and noise", u"", u"The Quorvane team"}},
    {{u"More Sound Effects", u"every zap, pop and", u"crash of the inbox", u"tuned by ear",
      u"The Quorvane team"}},
    {{u"Music", u"\"Keeping\"", u"a looping tune", u"written note by note", u"The Quorvane team"}},
    {{u"Supporters", u"everyone who played", u"the early builds", u"and told us", u"what broke"}},
    {{u"More Supporters", u"everyone who sent", u"a score to the board", u"", u"thank you"}},
    {{u"Greetings", u"to all who sort", u"their mail by hand", u"", u""}},
    {{u"Greetings", u"to every arcade fan", u"chasing one more", u"high score", u""}},
    {{u"Greetings", u"to you", u"for playing", u"Quorvane", u""}},
};

// Globals
String bb_zolt_ZOLT_Cred[kZoltCreditLines];
int32_t bb_zolt_ZOLT_Creds;
int32_t bb_zolt_ZOLT_CredTickA;
int32_t bb_zolt_ZOLT_CredTickB;

// Internal helpers

static float Clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

static bool Held(int slot) {
    return bb_zolt_PlayKey(slot, kZoltAnyDevice) != 0;
}

// Line i of the store, or nothing outside it.
static const String& CreditLine(int i) {
    static const String none;
    if (i < 0 || i >= kZoltCreditLines) return none;
    return bb_zolt_ZOLT_Cred[i];
}

static void AdvancePhase() {
    const bool fast =
        Held(kZoltSlotUp) || Held(kZoltSlotLeft) || Held(kZoltSlotRight) || Held(kZoltSlotDown);
    bb_zolt_ZOLT_CredTickA += fast ? kFastPhaseStep : kPhaseStep;
    if (bb_zolt_ZOLT_CredTickA > kPhaseEnd) {
        bb_zolt_ZOLT_CredTickA -= kPhaseTurn;
        bb_zolt_ZOLT_CredTickB += kZoltCreditEntryLines;
    }
    // The last entry (the game's empty one) is never shown; the list wraps.
    if (bb_zolt_ZOLT_CredTickB >= bb_zolt_ZOLT_Creds - kZoltCreditEntryLines ||
        bb_zolt_ZOLT_CredTickB < 0) {
        bb_zolt_ZOLT_CredTickB = 0;
    }
}

static void LeaveOnPress() {
    const bool press = Held(kZoltSlotAction1) || Held(kZoltSlotAction2) || Held(kZoltSlotAction3) ||
                       Held(kZoltSlotBack) || bb_zolt_mdAll > 0;
    if (press && bb_zolt_kdis[kLockLeave] == 0) {
        bb_zolt_LockKeys();
        bb_zolt_ZOLT_OptCred = 0;
        bb_zolt_PlaySFX(kZoltSfxChoose, kZoltRandomPitch, 1.0f, 0.0f);
    }
    if (!press) bb_zolt_kdis[kLockLeave] = 0;
}

static void CornerBlocks(float w, float h) {
    bb_zolt_ResetDraw();
    bb_zolt_SetSize(0.5f);
    bb_zolt_Text(96, 24, u"A Game by", 1, 1);
    bb_zolt_Text(96, 52, kMakerLine, 1, 1);
    bb_zolt_Text(96, 80, u"for", 1, 1);
    bb_zolt_SetSize(1);
    bb_zolt_DrawImg(kZoltImageIcons, 96, 128, kMakerFrame);

    bb_zolt_SetSize(0.5f);
    bb_zolt_Text(w - 96, h - 128, u"Created using", 1, 1);
    bb_zolt_SetSize(1);
    bb_zolt_DrawImg(kZoltImageIcons, w - 96, h - 80, kToolFrame);
    bb_zolt_SetSize(0.5f);
    bb_zolt_Text(w - 96, h - 32, kToolLine, 1, 1);
}

// The four shapes that grow out of the centre between two entries.
static void TransitionShapes(float w, float h, float s, float ms) {
    struct Shape {
        int frame;
        float grow, size, r, g, b, alpha;
    };
    constexpr Shape kShapes[] = {
        {3, 9.0f, 1.9f, 255, 255, 255, 0.1f},
        {1, 8.5f, 1.7f, 255, 255, 0, 0.4f},
        {0, 8.0f, 1.5f, 255, 128, 0, 0.4f},
        {2, 7.5f, 1.3f, 0, 128, 255, 0.4f},
    };
    const float spin[] = {0, ms / 22.0f, ms / 11.5f, -ms / 15.0f};
    for (int n = 0; n < 4; ++n) {
        const Shape& shape = kShapes[n];
        const float size = Clamp01(10 * s + shape.grow) * shape.size;
        // The third shape turns like a spinning coin.
        const float sx = n == 2 ? size * bbZoltSin(ms / 27.5f) : size;
        bb_zolt_SetSize(sx, size);
        bb_zolt_SetCol(shape.r, shape.g, shape.b, shape.alpha);
        bb_zolt_SetRot(spin[n]);
        bb_zolt_DrawImg(kZoltImageCircle, w / 2, h / 2, shape.frame);
    }
}

static void EntryText(float w, float h, float s) {
    const float z = Clamp01(10 * s + 6);
    bb_zolt_ResetDraw();
    bb_zolt_SetSize(0.75f * z);
    for (int k = 0; k < kZoltCreditEntryLines; ++k) {
        const float y = h / 2 + static_cast<float>(k - 2) * 32 * z;
        bb_zolt_Text(w / 2, y, CreditLine(bb_zolt_ZOLT_CredTickB + k), 1, 1);
    }
}

// The heading of the current entry and of the sixteen after it, fading out
// and wrapping around the list.
static void HeadingsList(float h) {
    bb_zolt_ResetDraw();
    bb_zolt_SetSize(0.25f);
    if (bb_zolt_ZOLT_Creds <= 0) return;
    for (int k = kHeadingsShown; k >= 0; --k) {
        const int ahead = kHeadingsShown - k;
        bb_zolt_Alpha(Clamp01(kHeadingFade * static_cast<float>(k)));
        const int line =
            (bb_zolt_ZOLT_CredTickB + kZoltCreditEntryLines * ahead) % bb_zolt_ZOLT_Creds;
        bb_zolt_Text(8, h - 192 + static_cast<float>(kHeadingGap * ahead), CreditLine(line), 0, 1);
    }
}

static void CornerFigures(float w) {
    bb_zolt_ResetDraw();
    bb_zolt_SetSize(0.5f);
    bb_zolt_Text(w - 4, 4, u"Plays : " + bbStringFromInt(bb_zolt_ZOLT_Set[kPlaysSetting]), 2, 0);
    bb_zolt_Text(w - 4, 26, bbStringFromInt(bb_zolt_RealW) + u":" + bbStringFromInt(bb_zolt_RealH),
                 2, 0);
}

// Public operations

void bbInitZoltCredits() {
    for (String& line : bb_zolt_ZOLT_Cred) line.clear();
    bb_zolt_ZOLT_Creds = 0;
    bb_zolt_ZOLT_CredTickA = 0;
    bb_zolt_ZOLT_CredTickB = 0;
}

void bb_zolt_AddCredit(const String& a, const String& b, const String& c, const String& d,
                       const String& e) {
    const int first = bb_zolt_ZOLT_Creds;
    if (first < 0 || first > kZoltCreditLines - kZoltCreditEntryLines) return;
    const String* lines[] = {&a, &b, &c, &d, &e};
    for (int k = 0; k < kZoltCreditEntryLines; ++k) bb_zolt_ZOLT_Cred[first + k] = *lines[k];
    bb_zolt_ZOLT_Creds = first + kZoltCreditEntryLines;
}

void bb_zolt_DefaultCredits() {
    for (const CreditEntry& entry : kDefaultCredits) {
        const auto& l = entry.lines;
        bb_zolt_AddCredit(l[0], l[1], l[2], l[3], l[4]);
    }
}

void bb_zolt_Credits() {
    AdvancePhase();
    bbZoltOverlayBackground();
    LeaveOnPress();

    const float w = static_cast<float>(bb_zolt_jscrw);
    const float h = static_cast<float>(bb_zolt_jscrh);
    const float ms = static_cast<float>(bbZoltMillisecs());
    const float s = bbZoltSin(static_cast<float>(bb_zolt_ZOLT_CredTickA));
    CornerBlocks(w, h);
    TransitionShapes(w, h, s, ms);
    EntryText(w, h, s);
    HeadingsList(h);
    CornerFigures(w);
}
