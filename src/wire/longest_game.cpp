// longest_game.cpp: the longest game of a game type and final score.
#include "wire/longest_game.h"

#include <algorithm>
#include <cmath>

namespace wire {

namespace {

// The recording starts with the update that starts the game and ends with the
// one that records it, kEndToMenu updates after the one that ended it.
constexpr uint64_t kStartUpdates = 1;

uint64_t WholeUpdates(float updates) {
    return static_cast<uint64_t>(std::ceil(updates));
}

// Updates an untouched email takes from its spawn to the inbox at `speed`.
uint64_t LongestCrossing(float speed) {
    const float distance = static_cast<float>(kVirtualScreen + kSpawnInset) - kInboxX;
    return WholeUpdates(distance / (std::fabs(kEmailVX) * speed)) + 1;
}

}  // namespace

// Unpaused play. Every email spawned before the update that ends the game has
// by then left its slot as a scored accepted email (score / kPointsPerEmail at
// most: the score never falls), left it as a rejected one (a life lost before
// that update: kStartLives at most, one more allowed) or still holds a slot
// (kObjectSlots at most). The first email comes on the first update of play;
// each later one at most the spawn interval after the one before, which is
// kTutorialWait after the tutorial emails and never above the type's start
// interval after them. After the last spawn the game can last one more email's
// crossing at the start speed (the speed only grows) before it ends, then the
// end sequence runs to the recording's last update. Only a full set of object
// slots holds a spawn back beyond its interval; the emails-in-flight term and
// the pause allowance leave room for that.
uint32_t LongestGameUpdates(int32_t gameType, int32_t score) {
    if (gameType < 1 || gameType > kGameTypes) return 0;
    if (score < 0 || score > kMaxScore || score % kPointsPerEmail != 0) return 0;
    const GameTypeStart& start = kGameTypeStarts[gameType - 1];

    const uint64_t emails =
        uint64_t(score / kPointsPerEmail) + uint64_t(kStartLives + 1) + uint64_t(kObjectSlots);
    const uint64_t tutorial = std::min<uint64_t>(emails, kTutorialEmails);
    const uint64_t gaps =
        tutorial * WholeUpdates(kTutorialWait) + (emails - tutorial) * WholeUpdates(start.interval);
    const uint64_t play = 1 + gaps + LongestCrossing(start.speed);
    const uint64_t total = kStartUpdates + play + kEndToMenu + kPauseAllowanceUpdates;
    return static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
}

}  // namespace wire
