// flow.cpp: the pause overlay and toggle, the pause screen (rings, title,
// ball-and-paddle toy, item column) and the end sequence.
//
// Owns bb_zolt_paused and the operations of flow.h. Reads and writes the
// shared screen state (pause flag, end counter and reason, game mode, overlay
// flag, menu entries 40..43, state.h); reads the control and pointer tables
// and the key locks (controls.h); records through the drawing helpers and
// text (draw.h, text.h); plays effects and pauses, resumes and stops the tune
// (sound.h). Every random draw comes from the shared generator, in the order
// of the code below.
#include "framework/flow.h"

#include <algorithm>
#include <cmath>
#include <iterator>  // std::size

#include "framework/controls.h"
#include "framework/draw.h"
#include "framework/sound.h"
#include "framework/state.h"
#include "framework/text.h"
#include "wire/longest_game.h"  // the end sequence's length bounds a replay

namespace {

// Constants

// Frames of the icons and circle images.
constexpr int kFramePause = 0;
constexpr int kFrameQuit = 1;
constexpr int kFrameResume = 3;
constexpr int kFrameHighlight = 6;
constexpr int kFrameOptionsBack = 12;
constexpr int kFrameOptionsMiddle = 13;
constexpr int kFrameOptionsFront = 14;
constexpr int kFrameRingSmall = 1;
constexpr int kFrameRingLarge = 2;

// Players and locks.
constexpr int kKeyboardOrMixed = -1;
constexpr int kLockNavigation = 1;  // key lock shared by the pause screen's controls
constexpr int kLockBack = 20;       // key lock of the pause toggle
constexpr int kLockPointer = 0;     // pointer lock of the corner icon
constexpr int kMethodPointer = 2;   // bb_zolt_KeyPadMouse: pointer

// Menu entries.
constexpr int kMenuItem = 40;     // selected item: 0 quit, 1 resume, 2 options
constexpr int kMenuColumnX = 41;  // x of the item column
constexpr int kMenuIdle = 42;     // updates since the last navigation
constexpr int kMenuOptionsSpin = 43;
constexpr int kItemQuit = 0;
constexpr int kItemResume = 1;
constexpr int kItemOptions = 2;
constexpr int kNoChoice = -1;

// Overlay.
constexpr float kIconScale = 0.4f;
constexpr float kIconAlphaKeys = 0.1f;     // keyboard or joypad
constexpr float kIconAlphaPointer = 0.5f;  // pointer: the icon is the way in
constexpr float kIconPos = 24;
constexpr float kCornerRadius = 48;  // pointer press that pauses

// Item column.
constexpr float kItemScale = 0.75f;
constexpr float kItemSpacing = 128;
constexpr float kHighlightScale = 1.025f;
constexpr float kHighlightAlpha = 0.5f;
constexpr int kColumnMin = -64;  // hidden left of the screen
constexpr int kColumnMax = 64;
constexpr int kColumnIn = 8;      // slide-in per update
constexpr int kColumnOut = 4;     // slide-out per update
constexpr int kIdleSlideIn = 30;  // updates of slide-in after the last navigation
constexpr int kIdleHold = 580;    // last idle update the column stays put
constexpr int kIdleMax = 600;

// Rings and title.
constexpr float kRingAlpha = 0.2f;
constexpr float kTitleSwingX = 64;
constexpr float kTitleSwingY = 32;
constexpr float kTitleWaveAmp = 16;

// Toy.
constexpr float kRingRadius = 196;
constexpr int kRingCentreInset = 256;  // ring centre x is this far left of the right edge
constexpr int kPaddleHalf = 16;        // paddle squares at angle -16..16 degrees
constexpr float kPaddleSquare = 9;
constexpr float kPaddleReach = 10;  // ball within this of a square on both axes hits it
constexpr float kBallSquare = 13;
constexpr float kBallMargin = 32;  // off-screen margin that resets the ball
constexpr float kBallStartSpeed = 3;
constexpr float kSpeedGain = 0.1f;  // per hit
constexpr float kSpinGain = 0.25f;
constexpr float kSpinDrag = 0.02f;
constexpr float kSpinMax = 4;
constexpr float kTurnRate = 4;  // paddle degrees per unit of stick
constexpr float kSwirlRate = 0.05f;
constexpr float kCooldown = 20;
constexpr int kHitLimit = 900;  // hits from here on leave no trail record
constexpr float kHueStep = 20;
constexpr double kRadToDeg = 57.295779513082321;

// Toy fields.
constexpr int kToyAngle = 0;
constexpr int kToyX = 1;
constexpr int kToyY = 2;
constexpr int kToyVX = 3;
constexpr int kToyVY = 4;
constexpr int kToySpeed = 5;
constexpr int kToyCooldown = 6;
constexpr int kToySpin = 7;
constexpr int kToyHits = 8;
constexpr int kToyBest = 9;
constexpr int kHitBase = 10;  // hit k at kHitBase + kHitStride * k
constexpr int kHitStride = 5;

// End sequence.
constexpr int kEndMusicStop = 60;
constexpr int kEndSting = 70;
constexpr int kEndToMenu = wire::kEndToMenu;
constexpr int kEndLast = 160;  // the sequence is over once n passes this
constexpr int kModeMenu = 1;
constexpr int kEndReasonQuit = 2;
constexpr float kPanelAlpha = 0.75f;
constexpr float kWordScale = 2;
constexpr float kWordOffset = 36;

// Types

struct Point {
    float x, y;
};

struct EndWords {
    const char16_t* first;
    const char16_t* second;
};

// Globals
constexpr EndWords kEndWords[] = {
    {u"Game", u"Over"}, {u"Level", u"Complete"}, {u"Quit", u"Game"}, {u"You Got", u"Cuddled"}};

// Internal helpers

float& Toy(int field) {
    return bb_zolt_paused[field];
}

float& HitField(int k, int offset) {
    return bb_zolt_paused[kHitBase + kHitStride * k + offset];
}

bool Down(int slot) {
    return bb_zolt_PlayKey(slot, kZoltAnyDevice) != 0;
}

void PlayEffect(int slot) {
    bb_zolt_PlaySFX(slot, kZoltRandomPitch, 1, 0);
}

Point RingCentre() {
    return {static_cast<float>(bb_zolt_jscrw - kRingCentreInset),
            0.5f * static_cast<float>(bb_zolt_jscrh)};
}

Point RingPoint(Point c, float angle) {
    return {c.x + bbZoltSin(angle) * kRingRadius, c.y - bbZoltCos(angle) * kRingRadius};
}

float Millis() {
    return static_cast<float>(bbZoltMillisecs());
}

void Pause() {
    bb_zolt_ZOLT_Paused = 1;
    if (bb_zolt_ZOLT_MusicPlaying == 1) bb_zolt_PauseTune();
}

void Unpause() {
    bb_zolt_ZOLT_Paused = 0;
}

// The back control toggles the pause once per press.
void ToggleOnBack() {
    if (!Down(kZoltSlotBack)) {
        bb_zolt_kdis[kLockBack] = 0;
        return;
    }
    if (bb_zolt_kdis[kLockBack] != 0) return;
    bb_zolt_ZOLT_Paused = 1 - bb_zolt_ZOLT_Paused;
    bb_zolt_kdis[kLockBack] = 1;
    if (bb_zolt_ZOLT_Paused == 1 && bb_zolt_ZOLT_MusicPlaying == 1) bb_zolt_PauseTune();
    if (bb_zolt_ZOLT_Paused == 0 && bb_zolt_ZOLT_MusicPlaying == 2) bb_zolt_ResumeTune();
    bb_zolt_LockKeys();
}

void DrawOverlay() {
    bb_zolt_ZOLT_MenuPos[kMenuColumnX] = kColumnMin;
    bb_zolt_ZOLT_MenuPos[kMenuIdle] = 0;
    // A fresh toy and a fresh best for the next pause.
    for (int field : {kToyAngle, kToyX, kToyY, kToyHits, kToyBest}) Toy(field) = 0;

    bb_zolt_ResetDraw();
    bb_zolt_SetSize(kIconScale);
    bb_zolt_Alpha(bb_zolt_KeyPadMouse == kMethodPointer ? kIconAlphaPointer : kIconAlphaKeys);
    if (bb_zolt_ZOLT_ScreenshotMode == 0) {
        bb_zolt_DrawImg(kZoltImageIcons, kIconPos, kIconPos, kFramePause);
    }
}

void PauseOnCorner() {
    if (bb_zolt_MouseIn_Radius(0, 0, kCornerRadius) == 0) return;
    if (bb_zolt_mdis[kLockPointer] != 0) return;
    bb_zolt_mdis[kLockPointer] = 1;
    bb_zolt_LockKeys();
    Pause();
}

void DrawRings(Point c) {
    bb_zolt_ResetDraw();
    bb_zolt_SetCol(255, 255, 255, kRingAlpha);
    const float ms = Millis();
    struct Ring {
        int frame;
        float scale, rotation;
    };
    const Ring rings[] = {{kFrameRingSmall, 1.0f, ms / 48},
                          {kFrameRingLarge, 1.5f, -ms / 51},
                          {kFrameRingSmall, 2.0f, ms / 62}};
    for (const Ring& ring : rings) {
        bb_zolt_SetSize(ring.scale);
        bb_zolt_SetRot(ring.rotation);
        bb_zolt_DrawImg(kZoltImageCircle, c.x, c.y, ring.frame);
    }
}

void DrawTitle(Point c) {
    bb_zolt_ResetDraw();
    const int ms = bbZoltMillisecs();
    const float x = c.x + kTitleSwingX * bbZoltSin(static_cast<float>(ms / 40));
    const float y = c.y - kTitleSwingY * bbZoltCos(static_cast<float>(ms / 30));
    bb_zolt_Text(x, y, u"Paused", 1, 1, static_cast<float>(ms) * 0.25f, kTitleWaveAmp);
}

void TurnPaddle() {
    bb_zolt_ResetDraw();
    // The pointer's virtual pad while a pointer is down, else the analog X
    // of the mixed block (or the keyboard when mixing is off).
    const float u = bb_zolt_ControlX(kKeyboardOrMixed, 0);
    float spin = Toy(kToySpin) + u * kSpinGain;
    if (spin > 0) {
        spin = std::max(spin - kSpinDrag, 0.0f);
    } else if (spin < 0) {
        spin = std::min(spin + kSpinDrag, 0.0f);
    }
    Toy(kToySpin) = std::clamp(spin, -kSpinMax, kSpinMax);
    Toy(kToyAngle) = std::fmod(Toy(kToyAngle) + kTurnRate * u, 360.0f);
}

bool BallLost() {
    const float x = Toy(kToyX), y = Toy(kToyY);
    const bool outside = x < -kBallMargin || y < -kBallMargin ||
                         x > static_cast<float>(bb_zolt_jscrw) + kBallMargin ||
                         y > static_cast<float>(bb_zolt_jscrh) + kBallMargin;
    return outside || (x == 0 && y == 0);
}

void ServeBall(Point c) {
    Toy(kToySpeed) = kBallStartSpeed;
    Toy(kToyX) = c.x;
    Toy(kToyY) = static_cast<float>(bb_zolt_jscrh / 2);
    const float a = bb_random_Rnd() * 360;
    const float w = 1 + bb_random_Rnd() * 1.5f;
    Toy(kToyVX) = bbZoltSin(a) * w;
    Toy(kToyVY) = -bbZoltCos(a) * w;
    Toy(kToyBest) = std::max(Toy(kToyBest), Toy(kToyHits));
    Toy(kToyHits) = 0;
}

float DegreesAtan2(float y, float x) {
    return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)) *
                              kRadToDeg);
}

// The ball touches a paddle square: one random draw, and a rebound straight
// back across the ring unless the cooldown is still running.
void HitPaddle(Point c) {
    const float r = bb_random_Rnd();
    if (Toy(kToyCooldown) < 1) {
        const float v = (Toy(kToySpeed) - 1.5f) + r * 1.5f;
        PlayEffect(kZoltSfxMove);
        const float b = Toy(kToyAngle) + 180;
        Toy(kToyVX) = bbZoltSin(b) * v;
        Toy(kToyVY) = -bbZoltCos(b) * v;
        Toy(kToySpeed) += kSpeedGain;
        Toy(kToyHits) += 1;
        if (Toy(kToyHits) < kHitLimit) {
            const int k = static_cast<int>(Toy(kToyHits));
            HitField(k, 0) = DegreesAtan2(Toy(kToyX) - c.x, c.y - Toy(kToyY));
            HitField(k, 1) = 0.5f + bb_random_Rnd();
            HitField(k, 2) = kHueStep * static_cast<float>(k);
        }
    }
    Toy(kToyCooldown) = kCooldown;
}

void PlayPaddle(Point c) {
    for (int i = -kPaddleHalf; i <= kPaddleHalf; ++i) {
        const Point p = RingPoint(c, Toy(kToyAngle) + static_cast<float>(i));
        bb_zolt_Rect(p.x - 4, p.y - 4, kPaddleSquare, kPaddleSquare);
        if (std::fabs(Toy(kToyX) - p.x) < kPaddleReach &&
            std::fabs(Toy(kToyY) - p.y) < kPaddleReach) {
            HitPaddle(c);
        }
    }
}

void MoveBall() {
    Toy(kToyX) += Toy(kToyVX);
    Toy(kToyY) += Toy(kToyVY);
    float& cooldown = Toy(kToyCooldown);
    cooldown = (cooldown >= 1 && cooldown <= kCooldown) ? cooldown - 1 : -1;
    bb_zolt_Rect(Toy(kToyX) - 6, Toy(kToyY) - 6, kBallSquare, kBallSquare);
}

// The rally as a star of lines inside the ring, swirled by the paddle spin.
void DrawTrail(Point c) {
    const int hue = bbZoltMillisecs() / 24;
    const float hits = Toy(kToyHits);
    Point prev = c;
    for (int k = 1; static_cast<float>(k) <= hits && k < kHitLimit; ++k) {
        bb_zolt_InkRot(static_cast<float>(hue) + kHueStep * static_cast<float>(k), 1, 1);
        const Point p = RingPoint(c, HitField(k, 0));
        bb_zolt_Line(prev.x, prev.y, p.x, p.y);
        prev = p;
        HitField(k, 0) += HitField(k, 1) * Toy(kToySpin) * kSwirlRate;
    }
}

void DrawToy(Point c) {
    TurnPaddle();
    bb_zolt_SetCol(100, 255, 100, 1);
    if (BallLost()) ServeBall(c);
    PlayPaddle(c);
    MoveBall();
    DrawTrail(c);
}

void DrawRallyScore() {
    bb_zolt_ResetDraw();
    bb_zolt_SetSize(0.5f);
    const String text = bbStringFromInt(static_cast<int>(Toy(kToyHits))) + u":" +
                        bbStringFromInt(static_cast<int>(Toy(kToyBest)));
    bb_zolt_Text(static_cast<float>(bb_zolt_jscrw - 8), static_cast<float>(bb_zolt_jscrh - 8), text,
                 2, 2);
}

// The hit box of an item just drawn at (x, y).
bool ItemHit(float x, float y) {
    const float side = kItemScale * bb_zolt_ZOLT_ImgW[kZoltImageIcons];
    return bb_zolt_MouseIn_Centered(x, y, side, side) != 0;
}

// Draws the three items and the highlight; returns the item a pointer is on,
// or kNoChoice.
int DrawItems() {
    bb_zolt_ResetDraw();
    bb_zolt_SetSize(kItemScale);
    const float x = static_cast<float>(bb_zolt_ZOLT_MenuPos[kMenuColumnX]);
    const int mid = bb_zolt_jscrh / 2;
    const float yQuit = static_cast<float>(mid) - kItemSpacing;
    const float yResume = static_cast<float>(mid);
    const float yOptions = static_cast<float>(mid) + kItemSpacing;
    int choice = kNoChoice;

    bb_zolt_DrawImg(kZoltImageIcons, x, yQuit, kFrameQuit);
    if (ItemHit(x, yQuit)) choice = kItemQuit;
    bb_zolt_DrawImg(kZoltImageIcons, x, yResume, kFrameResume);
    if (ItemHit(x, yResume)) choice = kItemResume;

    int& spin = bb_zolt_ZOLT_MenuPos[kMenuOptionsSpin];
    if (bb_zolt_ZOLT_MenuPos[kMenuItem] == kItemOptions) spin = (spin + 1) % 360;
    const float s = static_cast<float>(spin);
    bb_zolt_SetRot(s);
    bb_zolt_DrawImg(kZoltImageIcons, x, yOptions, kFrameOptionsMiddle);
    bb_zolt_SetRot(-2 * s);
    bb_zolt_DrawImg(kZoltImageIcons, x, yOptions, kFrameOptionsBack);
    bb_zolt_SetRot(4 * s);
    bb_zolt_DrawImg(kZoltImageIcons, x, yOptions, kFrameOptionsFront);
    if (ItemHit(x, yOptions)) choice = kItemOptions;

    bb_zolt_SetRot(0);
    bb_zolt_SetSize(kHighlightScale);
    bb_zolt_Alpha(kHighlightAlpha);
    const float yHighlight =
        static_cast<float>(mid + (bb_zolt_ZOLT_MenuPos[kMenuItem] - 1) * kItemSpacing);
    bb_zolt_DrawImg(kZoltImageIcons, x, yHighlight, kFrameHighlight);
    return choice;
}

void Step(int delta) {
    bb_zolt_kdis[kLockNavigation] = 1;
    bb_zolt_ZOLT_MenuPos[kMenuItem] += delta;
    bb_zolt_ZOLT_MenuPos[kMenuIdle] = 0;
    PlayEffect(kZoltSfxMove);
}

// Moves the selection with up and down; returns the selected item when an
// action control is pressed, else `choice` unchanged.
int Navigate(int choice) {
    const bool up = Down(kZoltSlotUp), down = Down(kZoltSlotDown);
    const bool action = Down(kZoltSlotAction1) || Down(kZoltSlotAction2);
    int& lock = bb_zolt_kdis[kLockNavigation];
    if (!up && !down && !action) lock = 0;
    if (up && lock == 0 && bb_zolt_ZOLT_MenuPos[kMenuItem] > kItemQuit) Step(-1);
    if (down && lock == 0 && bb_zolt_ZOLT_MenuPos[kMenuItem] < kItemOptions) Step(+1);
    if (action && lock == 0) return bb_zolt_ZOLT_MenuPos[kMenuItem];
    return choice;
}

void Choose(int item) {
    switch (item) {
        case kItemQuit:
            bb_zolt_LockKeys();
            Unpause();
            PlayEffect(kZoltSfxChoose);
            bb_zolt_EndGame(kEndReasonQuit);
            break;
        case kItemResume:
            bb_zolt_LockKeys();
            Unpause();
            PlayEffect(kZoltSfxChoose);
            if (bb_zolt_ZOLT_MusicPlaying == 2) bb_zolt_ResumeTune();
            break;
        case kItemOptions:
            bb_zolt_LockKeys();
            PlayEffect(kZoltSfxChoose);
            bb_zolt_ZOLT_OptCred = 1;
            break;
        default:
            break;
    }
}

// The column slides in when the pause opens or on any navigation, and away
// after about ten idle seconds.
void SlideColumn() {
    int& x = bb_zolt_ZOLT_MenuPos[kMenuColumnX];
    int& idle = bb_zolt_ZOLT_MenuPos[kMenuIdle];
    if (bb_zolt_mdAll > 0) {
        idle = 0;
        x += kColumnIn;
    } else if (idle < kIdleSlideIn) {
        x += kColumnIn;
    } else if (idle > kIdleHold) {
        x -= kColumnOut;
    }
    x = std::clamp(x, kColumnMin, kColumnMax);
    idle = std::min(idle + 1, kIdleMax);
}

void DrawPanels(float c) {
    const float w = static_cast<float>(bb_zolt_jscrw);
    const float h = static_cast<float>(bb_zolt_jscrh) + 128;
    bb_zolt_ResetDraw();
    bb_zolt_SetCol(50, 50, 0, kPanelAlpha);
    bb_zolt_Triangle(c - 124, -128, w + c + 132, h, c - 124, h);
    bb_zolt_SetCol(50, 25, 0);
    bb_zolt_Triangle(-c - 128, -128, w - c + 132, -128, w - c + 132, h);
}

void DrawWords(float b) {
    const int reason = bb_zolt_ZOLT_EndReason;
    const EndWords& words = (reason >= 0 && reason < static_cast<int>(std::size(kEndWords)))
                                ? kEndWords[reason]
                                : kEndWords[0];
    const float w = static_cast<float>(bb_zolt_jscrw);
    const float mid = static_cast<float>(bb_zolt_jscrh / 2);
    bb_zolt_SetCol(255, 255, 255, 1);
    bb_zolt_SetSize(kWordScale);
    bb_zolt_Text(0.35f * w, mid - b - kWordOffset, words.first, 1, 1);
    bb_zolt_Text(0.65f * w, mid + b + kWordOffset, words.second, 1, 1);
}

}  // namespace

// Globals
float bb_zolt_paused[kZoltPausedFloats];

// Public operations

void bbInitZoltFlow() {
    std::fill(std::begin(bb_zolt_paused), std::end(bb_zolt_paused), 0.0f);
}

void bb_zolt_InGame() {
    ToggleOnBack();
    if (bb_zolt_ZOLT_EndofGame > 0) {
        // No pause once a game has ended.
        bb_zolt_ZOLT_Paused = 0;
    } else if (bb_zolt_ZOLT_Paused != 0) {
        bb_zolt_Pause_Menu();
        return;
    }
    DrawOverlay();
    PauseOnCorner();
}

void bb_zolt_Pause_Menu() {
    const Point c = RingCentre();
    DrawRings(c);
    DrawTitle(c);
    DrawToy(c);
    DrawRallyScore();
    int choice = DrawItems();
    choice = Navigate(choice);
    Choose(choice);
    SlideColumn();
}

void bb_zolt_GameOver() {
    const int a = bb_zolt_ZOLT_EndofGame;
    const int n = a + 1;
    bb_zolt_ZOLT_EndofGame = n;

    const int k = n <= kEndToMenu ? a : 159 - a;
    const int b = std::min((k - 40) * 32, 0);
    const int c = std::min(2 * b + 320, 0);
    DrawPanels(static_cast<float>(c));
    DrawWords(static_cast<float>(b));

    if (n == kEndMusicStop) bb_zolt_StopTune();
    if (n == kEndSting) PlayEffect(kZoltSfxSting);
    if (n == kEndToMenu) bb_zolt_ZOLT_GameMode = kModeMenu;
    if (n > kEndLast) {
        bb_zolt_ZOLT_EndofGame = 0;
        bb_zolt_ZOLT_EndReason = 0;
    }
}

void bb_zolt_EndGame(int reason) {
    if (bb_zolt_ZOLT_EndofGame != 0) return;
    bb_zolt_ZOLT_EndofGame = 1;
    bb_zolt_ZOLT_EndReason = reason;
}

void bb_zolt_Goto(int mode, int gameType) {
    bb_zolt_ZOLT_GameMode = mode;
    if (gameType >= 0) bb_zolt_ZOLT_GameType = gameType;
}
