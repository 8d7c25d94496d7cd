// longest_game.cpp: the longest game of a game type and final score.
#include "wire/longest_game.h"

#include <algorithm>
#include <cmath>

namespace wire {

namespace {

// The recording starts with the update that starts the game and ends with the
// one that records it, kEndToMenu updates after the one that ended it.
constexpr uint64_t kStartUpdates = 1;
// A shot needs a fresh press of fire: the fire lock clears only on an update
// without it, so at most every second update fires.
constexpr uint64_t kUpdatesPerShot = 2;
// Margin for the game's float arithmetic over the double used here.
constexpr uint64_t kRoundingUpdates = 2;
// The farthest a handled email or a letter travels before its slot is freed:
// from the highest an email flies to below the screen, or from the bottom of
// the screen to above it.
constexpr float kLongestDrop = static_cast<float>(kVirtualScreen + kOffScreen) - kSpawnMinY;

uint64_t WholeUpdates(double updates) {
    return static_cast<uint64_t>(std::ceil(updates));
}

// Updates an untouched email takes from its spawn to the inbox at `speed`.
uint64_t LongestCrossing(float speed) {
    const float distance = static_cast<float>(kVirtualScreen + kSpawnInset) - kInboxX;
    return WholeUpdates(distance / (std::fabs(kEmailVX) * speed)) + 1;
}

// Updates a body takes to travel `distance` when it starts at `speed` away
// from it and gains `accel` each update, moving only while its speed is
// positive: a handled email, or a letter at its least acceleration.
uint64_t LongestTravel(float speed, float accel, float distance) {
    double v = speed, travelled = 0;
    uint64_t updates = 0;
    while (travelled <= distance) {
        v += accel;
        if (v > 0) travelled += v;
        ++updates;
    }
    return updates + kRoundingUpdates;
}

// Updates during which a due email waits because every object slot is taken,
// for `emails` spawned. In such an update at most `shots` slots hold shots, so
// at least kObjectSlots - shots hold emails and letters, and these hold slots
// for no more updates in all than their lifetimes: an email its crossing and
// its flight once handled, and the at most kLongestReleasedText letters of
// the one text it releases (its subject, or the overflow message; a second
// reading of a handled email releases nothing) their fall.
uint64_t LongestWaitForSlots(uint64_t emails, float speed) {
    const float shotPath = static_cast<float>(kVirtualScreen + kShotLeaves) - kPlayerMinX;
    const uint64_t shotLife = WholeUpdates(shotPath / (kShotSpeed * speed)) + 1;
    const uint64_t shots = shotLife / kUpdatesPerShot + 1;
    const uint64_t emailLife =
        LongestCrossing(speed) + LongestTravel(kHoverLift, kHoverAccel, kLongestDrop);
    const uint64_t letterLife = LongestTravel(kLetterLaunch, kLetterGravity, kLongestDrop);
    const uint64_t slotUpdates = emails * (emailLife + uint64_t{kLongestReleasedText} * letterLife);
    const uint64_t heldBack = uint64_t{kObjectSlots} - shots;
    return (slotUpdates + heldBack - 1) / heldBack;
}

}  // namespace

// Unpaused play. Every email spawned before the update that ends the game has
// by then left its slot as a scored accepted email (score / kPointsPerEmail at
// most: the score never falls), left it as a rejected one (a life lost before
// that update: kStartLives at most, one more allowed) or still holds a slot
// (kObjectSlots at most). The first email comes on the first update of play;
// each later one the spawn interval after the one before (kTutorialWait after
// the tutorial emails, never above the type's start interval after them: it
// only shrinks), unless every slot is taken when it is due, which holds it
// back by at most LongestWaitForSlots in all. After the last spawn the game
// lasts at most one more email's crossing at the start speed (the speed only
// grows), then the end sequence runs to the recording's last update.
uint32_t LongestGameUpdates(int32_t gameType, int32_t score) {
    if (gameType < 1 || gameType > kGameTypes) return 0;
    if (score < 0 || score > kMaxScore || score % kPointsPerEmail != 0) return 0;
    const GameTypeStart& start = kGameTypeStarts[gameType - 1];

    const uint64_t emails =
        uint64_t(score / kPointsPerEmail) + uint64_t(kStartLives + 1) + uint64_t(kObjectSlots);
    const uint64_t tutorial = std::min<uint64_t>(emails, kTutorialEmails);
    const uint64_t gaps =
        tutorial * WholeUpdates(kTutorialWait) + (emails - tutorial) * WholeUpdates(start.interval);
    const uint64_t play =
        1 + gaps + LongestWaitForSlots(emails, start.speed) + LongestCrossing(start.speed);
    const uint64_t total = kStartUpdates + play + kEndToMenu + kPauseAllowanceUpdates;
    return static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
}

}  // namespace wire
