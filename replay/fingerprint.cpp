// fingerprint.cpp: the state hash that leaves the player out.
//
// Owns the list of globals that name the player or only hold pictures; every
// other global of the snapshot list is hashed as the checkpoints hash it.
#include "replay/fingerprint.h"

#include <cstring>

#include "game/snapshot.h"
#include "host/text.h"

namespace {

constexpr uint64_t kSeed = 0x66696e6765727072ull;

// The player's id and name, and what is drawn (which may show them).
constexpr const char* kLeftOut[] = {
    "bb_zolt_ZOLT_Username", "bb_zolt_ZOLT_UserIDA", "bb_zolt_ZOLT_UserIDB", "bb_zolt_ZOLT_Draw",
    "bb_zolt_Sprtup",        "bb_zolt_ZOLT_Buffer",  "bb_zolt_Bufferup",     "bb_zolt_ZOLT_OnName",
};

bool LeftOut(const SnapshotEntry& e) {
    for (const char* name : kLeftOut)
        if (std::strcmp(name, e.name) == 0) return true;
    return false;
}

}  // namespace

uint64_t bbReplayIdentityFreeHash() {
    uint64_t h = kSeed;
    for (const SnapshotEntry& e : bbSnapshotEntries()) {
        if (!e.everyCheckpoint || LeftOut(e)) continue;
        switch (e.kind) {
            case SnapshotKind::Numbers:
                h = bbHashBytes(e.data, e.count, h);
                break;
            case SnapshotKind::Text:
            case SnapshotKind::Texts:
                for (size_t i = 0; i < e.count; ++i) {
                    const String& t = static_cast<const String*>(e.data)[i];
                    h = bbHashBytes(t.data(), t.size() * 2, h);
                }
                break;
            case SnapshotKind::DrawList:
            case SnapshotKind::Images:
            case SnapshotKind::Sounds:
                break;  // pictures, and the data folder the replay's identity fixes
        }
    }
    return h;
}
