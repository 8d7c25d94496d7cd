// stolen_replay.h: the thief's tool, built from the game's own code.
//
// Takes a verified player's replay, rewrites the player's id and name (and
// what else the start carries that play does not read: a setting, a score
// table entry, the online board flag) to the thief's, and re-runs the tape
// on a headless stage to recompute every checkpoint hash, as anyone holding
// the game and a downloaded replay can. The result verifies as the thief's
// game; only the server's record of whose game it was can refuse it.
//
//   ReplayFile stolen = StolenReplay(original, QV_DATA_FOLDER);
//   std::vector<uint8_t> bytes = bbReplayEncode(stolen);
//
// RewrittenReplay keeps the player when asked: the same game, the same
// player, other bytes (another music volume).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "framework/framework.h"
#include "game/game.h"
#include "game/replay_file.h"
#include "game/snapshot.h"
#include "host/app.h"
#include "host/tape.h"
#include "replay/stage.h"
#include "replay/start.h"

// The thief's identity as the game writes it.
constexpr int32_t kThiefIdDate = 20250101;     // bb_zolt_ZOLT_UserIDA
constexpr int32_t kThiefIdNumber = 123456789;  // bb_zolt_ZOLT_UserIDB
constexpr char kThiefName[] = "Thief";

// Whom the rewritten start names.
enum class ReplayOwner { kThief, kOriginal };

inline ReplayFile RewrittenReplay(const ReplayFile& original, const std::string& dataFolder,
                                  ReplayOwner owner, int32_t musicVolume = 2) {
    ReplayStage stage(dataFolder);
    EXPECT_EQ(stage.Start(), "");
    EXPECT_EQ(bbSnapshotRestore(original.snapshot), "");
    if (owner == ReplayOwner::kThief) {
        bb_zolt_ZOLT_UserIDA = kThiefIdDate;
        bb_zolt_ZOLT_UserIDB = kThiefIdNumber;
        for (size_t i = 0; kThiefName[i] != '\0'; ++i)
            bb_zolt_ZOLT_Username[i] = kThiefName[i] - 32;
    }
    bb_zolt_ZOLT_Set[0] = musicVolume;
    bb_zolt_ZOLT_Score[20] = 12345;
    bb_zolt_ZOLT_OnlineBoard = 1;
    ReplayFile stolen = original;
    stolen.snapshot = bbSnapshotTake();
    stolen.userId = bbStringToUtf8(bb_zolt_MyUserID());
    stolen.name = bbStringToUtf8(bb_zolt_MyName());

    ReplayStage rerun(dataFolder);
    EXPECT_EQ(rerun.Start(), "");
    EXPECT_EQ(bbReplayDeriveStart(stolen.snapshot), "");
    bbTapeStartReplay(stolen.tape);
    size_t next = 0;
    for (TapeEvent step; (step = bbTapeNextStep()) != TapeEvent::End;) {
        if (step == TapeEvent::Render) {
            bb_app__delegate->RenderGame();
        } else if (step == TapeEvent::Resume) {
            bb_app__app->p_OnResume();
        } else {
            bb_app__delegate->UpdateGame();
            if (next < stolen.checkpoints.size() &&
                stolen.checkpoints[next].update == bbTapeUpdates()) {
                stolen.checkpoints[next].hash =
                    bbSnapshotHash(next + 1 == stolen.checkpoints.size());
                ++next;
            }
        }
    }
    bbTapeStopReplay();
    return stolen;
}

inline ReplayFile StolenReplay(const ReplayFile& original, const std::string& dataFolder) {
    return RewrittenReplay(original, dataFolder, ReplayOwner::kThief);
}
