// play.cpp: inbox play, one update of the game itself (c_MyGame::p_Game).
//
// The player runs along the floor, jumps and shoots; emails fly in from the
// right. Mail must be caught, spam shot. Owns no globals: the player is block
// 0 of bb_zolt_plr, emails, shots and subject letters are slots 0..250 of
// bb_zolt_obj, and the jump and fire locks are entries 0 and 1 of
// bb_zolt_kdis. Every random value comes from the framework's shared
// generator in the order written here. Depends on the framework's drawing,
// text, sound, controls, particles, world and scoreboard.
#include <algorithm>
#include <cmath>
#include <iterator>  // std::size

#include "framework/framework.h"
#include "game/game.h"
#include "wire/longest_game.h"  // the rules the server bounds a replay by

// Constants

namespace {

// Object kinds.
constexpr int kLettersEnd = 500;  // letters are their character code, 32..499
constexpr int kShot = kObjShot;
constexpr int kMail = kObjMail;
constexpr int kSpam = kObjSpam;
constexpr int kAccepted = 514;
constexpr int kRejected = 515;

// Object slots and their fields.
constexpr int kLastSlot = wire::kObjectSlots - 1;
constexpr int kSlotFloats = kObjFloats;
constexpr int kKind = kObjKind, kX = kObjX, kY = kObjY, kVX = 3, kVY = 4, kAngle = 5, kSpin = 6,
              kLabel = 9;

// Controls and locks.
constexpr int kJumpSlot = kZoltSlotAction1;
constexpr int kFireSlot = kZoltSlotAction2;
constexpr int kJumpLock = 0;
constexpr int kFireLock = 1;

// Frames of "gfx".
constexpr int kFrameFollower = 2, kFrameShot = 3;
constexpr int kFrameWalkA = 7, kFrameWalkB = 8;

// The field and its movement.
constexpr int kFloorRise = kPlayFloorRise;
constexpr int kFloorDepth = 32;         // floor band height
constexpr float kBackdropStep = 0.25f;  // backdrop drift per update
constexpr float kBackdropSpan = 3072;   // three copies 1024 apart
constexpr float kBackdropX = 1500;
constexpr int kFloorLines = 12;  // grid lines each side of the centre
constexpr float kMoveSpeed = 6;
constexpr float kDrift = 0.5f;  // idle drift left, per unit of speed
constexpr float kMinX = wire::kPlayerMinX;
constexpr int kRightMargin = 128;
constexpr float kFallScale = kJumpFallScale;
constexpr float kGravity = kJumpGravity;
constexpr float kReleasedGravity = kJumpReleasedGravity;
constexpr int kWalkPeriod = 600;  // ms per two walking frames

// Emails.
constexpr float kMinInterval = 50;
constexpr float kIntervalStep = 0.25f;
constexpr float kTutorialWait = wire::kTutorialWait;
constexpr float kEmailVX = wire::kEmailVX;
constexpr int kSpawnInset = wire::kSpawnInset;
constexpr int kSpawnBandTop = 400;  // emails fly from h - 400 ...
constexpr float kSpawnBand = 272;   // ... to 272 units lower
constexpr float kSpawnMinY = wire::kSpawnMinY;
constexpr float kInboxX = wire::kInboxX;
constexpr float kReach = 32;   // hit and touch distance on each axis
constexpr int kSafeBand = 32;  // right-edge band where emails are out of reach
constexpr float kLabelRise = 48;
constexpr float kShotSpeed = wire::kShotSpeed;
constexpr int kShotLeaves = wire::kShotLeaves;
constexpr float kShotRise = 16;
constexpr float kHoverAccel = wire::kHoverAccel;
constexpr int kOffScreen = wire::kOffScreen;
constexpr float kPoints = 10;
constexpr float kSpeedUp = 0.05f;
constexpr int kBurst = 16;  // particles per event
constexpr char16_t kOverflowText[] = u"Inbox Overflow";
static_assert(std::size(kOverflowText) - 1 <= wire::kLongestReleasedText);

// Letters.
constexpr float kLetterLaunch = wire::kLetterLaunch;
constexpr float kLetterGravity = wire::kLetterGravity;
constexpr float kLetterPen = 32;  // letters start this far right of the email
constexpr int kLastKernedCode = 129;

// The object whose fields start at entry `firstFloat` of bb_zolt_obj (the
// free-slot search answers with that entry, not with a slot number).
float* ObjectAtFloat(int firstFloat) {
    return bb_zolt_obj + firstFloat;
}

// One past the last slot the play update's object loop visits: past the
// last object when the loop begins, raised for every slot found free during
// it (every object is made in a slot found here).
int g_objectsEnd = kLastSlot + 1;

// The first entry of a free object slot, or -1 when every slot is taken.
int FreeObjectFloat() {
    const int first = bb_zolt_FreeObj(kLastSlot, kSlotFloats);
    if (first >= 0) g_objectsEnd = std::max(g_objectsEnd, first / kSlotFloats + 1);
    return first;
}

float Control(int slot) {
    return bb_zolt_PlayKey(slot, kZoltAnyDevice);
}

float HorizontalControl() {
    if (bb_zolt_mdAll > 0) return bb_zolt_mPadx;
    const int block = bb_zolt_ZOLT_MixControls == 1 ? 1 : 0;
    return bb_zolt_ZOLT_Control[kZoltControlSlots * block + kZoltSlotAnalogX];
}

void PlaySfx(int effect) {
    bb_zolt_PlaySFX(effect, kZoltRandomPitch, 1, 0);
}

// A palette colour 1..8.
int BurstColour() {
    return static_cast<int>(std::floor(bb_random_Rnd() * 7.99f + 1));
}

// 16 particles of `kind` at (x, y); angles base + rnd * spread.
void Burst(float x, float y, int kind, float angleBase, float angleSpread) {
    for (int i = 0; i < kBurst; ++i) {
        const int colour = BurstColour();
        const float angle = bb_random_Rnd() * angleSpread + angleBase;
        const float speed = bb_random_Rnd() * 2 + 2;
        bb_zolt_ThrowParticle(x, y, kind, colour, angle, speed);
    }
}

void DrawBackdrop(float* p) {
    bb_zolt_ResetDraw();
    bb_zolt_Alpha(0.25f);
    bb_zolt_SetSize(1, 1);
    p[kPlrBackdrop] += kBackdropStep;
    for (int i = 0; i <= 2048; i += 1024) {
        const float x =
            kBackdropX - std::fmod(static_cast<float>(i) + p[kPlrBackdrop], kBackdropSpan);
        bb_zolt_DrawImg(kImageMenu, x, static_cast<float>(bb_zolt_jscrh / 2), 0);
    }
}

void DrawFloor(float* p, float speed) {
    const float w = static_cast<float>(bb_zolt_jscrw);
    const float h = static_cast<float>(bb_zolt_jscrh);
    const float top = h - kFloorRise;
    const float bottom = top + kFloorDepth;
    bb_zolt_SetCol(0, 80, 0, 0.7f);
    bb_zolt_Rect(-256, top, w + 512, kFloorDepth);
    bb_zolt_SetCol(0, 255, 0, 0.7f);
    bb_zolt_Line(-256, top, w + 256, top);
    bb_zolt_Line(-256, bottom, w + 256, bottom);
    p[kPlrFloorPhase] -= speed;
    if (p[kPlrFloorPhase] < -32) p[kPlrFloorPhase] += 64;
    const float c = static_cast<float>(bb_zolt_jscrw / 2);
    for (int i = -kFloorLines; i <= kFloorLines; ++i) {
        const float x1 = c + 64.0f * i + p[kPlrFloorPhase];
        const float x2 = c + 80.0f * i + 1.25f * p[kPlrFloorPhase];
        bb_zolt_Line(x1, top, x2, bottom);
        bb_zolt_Line(x2, bottom, x2, h + 128);
    }
}

// Running, falling, jumping and firing, and the player's sprites.
void MovePlayer(float* p, float speed) {
    const bool alive = p[kPlrLives] > -1;
    const float floorY = static_cast<float>(bb_zolt_jscrh - kFloorRise);
    const int walkFrame =
        bbZoltMillisecs() % kWalkPeriod <= kWalkPeriod / 2 - 1 ? kFrameWalkB : kFrameWalkA;
    bb_zolt_ResetDraw();
    bb_zolt_SetSize(2, 2);

    if (alive) p[kPlrX] += kMoveSpeed * HorizontalControl() - kDrift * speed;
    p[kPlrX] = std::clamp(p[kPlrX], kMinX, static_cast<float>(bb_zolt_jscrw - kRightMargin));

    const bool jumpHeld = Control(kJumpSlot) != 0;
    p[kPlrY] += kFallScale * p[kPlrVY];
    p[kPlrVY] += kGravity;
    if (!jumpHeld) p[kPlrVY] += kReleasedGravity;
    if (p[kPlrY] > floorY) {
        p[kPlrY] = floorY;
        p[kPlrVY] = 0;
        p[kPlrGround] = 1;
    } else {
        p[kPlrGround] -= 1;
    }

    if (!jumpHeld) bb_zolt_kdis[kJumpLock] = 0;
    if (jumpHeld && bb_zolt_kdis[kJumpLock] == 0 && p[kPlrGround] > 0 && alive) {
        p[kPlrGround] = 0;
        p[kPlrVY] = kJumpSpeed;
        bb_zolt_kdis[kJumpLock] = 1;
        PlaySfx(kSfxJump);
    }

    const bool fireHeld = Control(kFireSlot) != 0;
    if (!fireHeld) bb_zolt_kdis[kFireLock] = 0;
    const int slot = FreeObjectFloat();
    if (fireHeld && bb_zolt_kdis[kFireLock] <= 0 && alive && slot >= 0) {
        bb_zolt_kdis[kFireLock] += 1;
        float* o = ObjectAtFloat(slot);
        o[kKind] = kShot;
        o[kX] = p[kPlrX];
        o[kY] = p[kPlrY] - kShotRise;
        PlaySfx(kSfxShot);
    }

    if (alive) bb_zolt_DrawImg(kImageGfx, p[kPlrX], p[kPlrY], walkFrame);
    p[kPlrFollowX] -= (p[kPlrFollowX] - (p[kPlrX] + 0.5f)) / 1.5f;
    const float target = p[kPlrY] - 14;
    p[kPlrFollowY] = std::min(p[kPlrFollowY] - (p[kPlrFollowY] - target) / 6, target);
    if (alive) bb_zolt_DrawImg(kImageGfx, p[kPlrFollowX], p[kPlrFollowY], kFrameFollower);
}

void SpawnEmail(float* p, float* o) {
    p[kPlrCountdown] = p[kPlrSpawnInterval];
    p[kPlrSpawnInterval] = std::max(kMinInterval, p[kPlrSpawnInterval] - kIntervalStep);
    float kind = std::floor(bb_random_Rnd() * 1.99f + kMail);
    float label = 0;
    if (p[kPlrTutorial] == 1) {
        kind = kMail;
        p[kPlrCountdown] = kTutorialWait;
        label = 1;
    } else if (p[kPlrTutorial] == wire::kTutorialEmails) {
        kind = kSpam;
        p[kPlrCountdown] = kTutorialWait;
        label = 2;
    }
    p[kPlrTutorial] += 1;
    const float h = static_cast<float>(bb_zolt_jscrh);
    const float y = std::max(kSpawnMinY, (h - kSpawnBandTop) + bb_random_Rnd() * kSpawnBand);
    const float angle = static_cast<float>(bb_zolt_Rand(0, 360));
    const float spin = bb_random_Rnd() * 4 - 2;
    o[kKind] = kind;
    o[kLabel] = label;
    o[kVX] = kEmailVX;
    o[kVY] = 0;
    o[kX] = static_cast<float>(bb_zolt_jscrw + kSpawnInset);
    o[kY] = y;
    o[kAngle] = angle;
    o[kSpin] = spin;
}

void Spawn(float* p) {
    bb_zolt_ResetDraw();
    const int slot = FreeObjectFloat();
    p[kPlrCountdown] -= 1;
    if (slot >= 0 && p[kPlrCountdown] < 1) SpawnEmail(p, ObjectAtFloat(slot));
}

void UpdateLetter(float* o) {
    o[kVY] += kLetterGravity + bb_random_Rnd() * 0.2f;
    if (o[kVY] > 0) {
        o[kY] += o[kVY];
        o[kAngle] += o[kSpin];
    }
    bb_zolt_SetRot(o[kAngle]);
    bb_zolt_SetSize(0.25f);
    if (bb_zolt_ZOLT_Font != 0)
        bb_zolt_Text(o[kX], o[kY], String(1, static_cast<char16_t>(o[kKind])), 1, 1);
    if (o[kY] > static_cast<float>(bb_zolt_jscrh + kOffScreen)) o[kKind] = 0;
}

void UpdateShot(float* o, float speed) {
    o[kX] += kShotSpeed * speed;
    if (o[kX] > static_cast<float>(bb_zolt_jscrw + kShotLeaves)) o[kKind] = 0;
    bb_zolt_SetRot(0);
    bb_zolt_SetSize(4, 1);
    bb_zolt_DrawImg(kImageGfx, o[kX], o[kY], kFrameShot);
}

// An accepted email rises off the top and scores; a rejected one falls off
// the bottom and takes a life icon.
void UpdateHandled(float* p, float* o) {
    o[kVY] += kHoverAccel;
    if (o[kVY] > 0) {
        if (o[kKind] == kRejected)
            o[kY] += o[kVY];
        else
            o[kY] -= o[kVY];
    }
    bb_zolt_SetRot(0);
    bb_zolt_SetSize(2);
    bb_zolt_DrawImg(kImageGfx, o[kX], o[kY], static_cast<int>(o[kKind]) - kMail);
    if (o[kY] > static_cast<float>(bb_zolt_jscrh + kOffScreen)) {
        p[kPlrLivesShown] -= 1;
        o[kKind] = 0;
    }
    if (o[kY] < -kOffScreen) {
        p[kPlrScore] += kPoints;
        p[kPlrCount] += 1;
        o[kKind] = 0;
        p[kPlrSpeed] += kSpeedUp;
    }
}

bool InReach(const float* o, float x, float y) {
    return std::fabs(o[kX] - x) < kReach && std::fabs(o[kY] - y) < kReach &&
           o[kX] < static_cast<float>(bb_zolt_jscrw - kSafeBand);
}

bool IsSpam(const float* o) {
    return std::trunc(o[kKind]) == kSpam;
}

}  // namespace

// Public operations

void bbQuorvaneReleaseLetters(const String& text, float x, float y) {
    float px = std::trunc(x + kLetterPen);
    const float py = std::trunc(y);
    for (char16_t code : text) {
        const int slot = FreeObjectFloat();
        if (slot < 0 || code < 32) continue;
        float* o = ObjectAtFloat(slot);
        o[kKind] = code;
        o[kX] = px;
        o[kY] = py;
        o[kVX] = 0;
        o[kVY] = kLetterLaunch;
        o[kAngle] = 0;
        o[kSpin] = bb_random_Rnd() * 4 - 2;
        if (code <= kLastKernedCode)
            px = std::trunc(px + static_cast<float>(bb_zolt_ZOLT_FontKern[code - 32]) / 3.0f);
    }
}

int c_MyGame::p_Game() {
    float* p = bb_zolt_plr;
    const float speed = p[kPlrSpeed];
    const float w = static_cast<float>(bb_zolt_jscrw);
    const float h = static_cast<float>(bb_zolt_jscrh);

    bb_zolt_SetCLSCol(0, 30, 0, 1);
    DrawBackdrop(p);
    bb_zolt_DoStars(0, 4, 1, 0.3f);
    DrawFloor(p, speed);
    MovePlayer(p, speed);
    Spawn(p);

    // Shots are made only above, so the slots holding one now are the only
    // ones each email's search for shots need look at. Slots past the last
    // object are free, unless the loop makes one there.
    int shotSlots[kLastSlot + 1];
    int shotCount = 0;
    // Slots are taken lowest first, so the free ones past the last object
    // are most: they are passed over from the top down.
    int end = kLastSlot + 1;
    while (end > 0 && !(ObjectAtFloat(kSlotFloats * (end - 1))[kKind] > 0)) --end;
    // Without branches: objects and free slots alternate unpredictably.
    for (int s = 0; s < end; ++s) {
        shotSlots[shotCount] = s;
        shotCount += ObjectAtFloat(kSlotFloats * s)[kKind] == kShot;
    }
    g_objectsEnd = end;
    const std::span<const int> shots(shotSlots, static_cast<size_t>(shotCount));

    for (int s = 0; s < g_objectsEnd; ++s) {
        float* o = ObjectAtFloat(kSlotFloats * s);
        if (!(o[kKind] > 0)) continue;  // a free slot: no rule below applies
        if (o[kKind] < kLettersEnd) UpdateLetter(o);
        if (o[kKind] == kShot) UpdateShot(o, speed);
        if (o[kKind] == kAccepted || o[kKind] == kRejected) UpdateHandled(p, o);
        if (o[kKind] == kMail || o[kKind] == kSpam) UpdateEmail(o, speed, shots);
    }

    if (p[kPlrLives] < 0 && bb_zolt_ZOLT_EndofGame == 0) {
        bb_zolt_ZOLT_EndofGame = 1;
        bb_zolt_ZOLT_EndReason = 0;
        bb_zolt_StopTune();
    }

    bb_zolt_ResetDraw();
    bb_zolt_SetCol(100, 255, 100, 0.15f);
    for (int inset = 32; inset >= 16; inset -= 4) bb_zolt_Rect(w - inset, -128, 256, h + 256);
    bb_zolt_ShowScores(1, 1, 0, 0, 0, 0);
    return 0;
}

// One email's update: flight, inbox overflow, drawing, shots and the touch.
// Each rule reads the kind as the rules before it left it.
void c_MyGame::UpdateEmail(float* o, float speed, std::span<const int> shots) {
    float* p = bb_zolt_plr;
    o[kX] += o[kVX] * speed;
    o[kAngle] += o[kSpin] * speed;
    o[kVY] = wire::kHoverLift;

    if (o[kX] < kInboxX) {
        o[kKind] = kRejected;
        o[kX] = kInboxX;
        p[kPlrLives] -= 1;
        bbQuorvaneReleaseLetters(kOverflowText, o[kX], o[kY]);
        PlaySfx(kSfxWrong);
        Burst(o[kX], o[kY], 2, 90, 100);
    }

    bb_zolt_SetRot(o[kAngle]);
    bb_zolt_SetSize(4);
    bb_zolt_DrawImg(kImageGfx, o[kX], o[kY], static_cast<int>(o[kKind]) - kMail);
    bb_zolt_SetRot(0);
    bb_zolt_SetSize(0.5f);
    if (bb_zolt_ZOLT_Font != 0) {
        if (o[kLabel] == 1) bb_zolt_Text(o[kX], o[kY] - kLabelRise, u"READ", 1, 1);
        if (o[kLabel] == 2) bb_zolt_Text(o[kX], o[kY] - kLabelRise, u"DELETE", 1, 1);
    }

    for (const int k : shots) {
        float* shot = ObjectAtFloat(kSlotFloats * k);
        if (shot[kKind] != kShot || !InReach(o, shot[kX], shot[kY])) continue;
        bbQuorvaneReleaseLetters(p_ReadEmail(static_cast<int>(o[kKind]) - kMail), o[kX], o[kY]);
        PlaySfx(kSfxHit);
        Burst(o[kX], o[kY], 2, 0, 360);
        if (IsSpam(o)) {
            o[kKind] = kAccepted;
            PlaySfx(kSfxRight);
        } else {
            o[kKind] = kRejected;
            p[kPlrLives] -= 1;
            PlaySfx(kSfxWrong);
        }
        shot[kKind] = 0;
    }

    if (InReach(o, p[kPlrX], p[kPlrY]) && o[kKind] > 0 && p[kPlrLives] > -1) {
        bbQuorvaneReleaseLetters(p_ReadEmail(static_cast<int>(o[kKind]) - kMail), o[kX], o[kY]);
        if (IsSpam(o)) {
            o[kKind] = kRejected;
            p[kPlrLives] -= 1;
            PlaySfx(kSfxWrong);
            Burst(o[kX], o[kY], 2, 45, 270);
        } else {
            o[kKind] = kAccepted;
            PlaySfx(kSfxRight);
            Burst(o[kX], o[kY], 4, -135, 270);
        }
    }
}
