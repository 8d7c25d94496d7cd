// fingerprint.cpp: the hash of a game's trajectory, whoever played it.
//
// Owns the list of globals the trajectory is: the world play moves (objects,
// players) and the random generator that drives it, with the game's type and
// phase. Everything else a start may carry (the player's id and name, the
// settings, the score tables, the menu, the pictures) is left out, so
// rewriting it does not change the fingerprint.
#include "replay/fingerprint.h"

#include <cstring>

#include "game/snapshot.h"

namespace {

constexpr uint64_t kSeed = 0x66696e6765727072ull;

constexpr const char* kTrajectory[] = {
    "bb_random_Seed",         "bb_zolt_ZOLT_GameType", "bb_zolt_ZOLT_GameMode",
    "bb_zolt_ZOLT_EndofGame", "bb_zolt_obj",           "bb_zolt_plr",
};

bool OfTheTrajectory(const SnapshotEntry& e) {
    for (const char* name : kTrajectory)
        if (std::strcmp(name, e.name) == 0) return true;
    return false;
}

}  // namespace

uint64_t bbReplayIdentityFreeHash() {
    uint64_t h = kSeed;
    for (const SnapshotEntry& e : bbSnapshotEntries())
        if (e.kind == SnapshotKind::Numbers && OfTheTrajectory(e))
            h = bbHashBytes(e.data, e.count, h);
    return h;
}
