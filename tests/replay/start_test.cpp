// The derived start: replays whose starting state no new game could have
// had are refused, values the new game overwrites are ignored, and honest
// games from any history still reproduce. The forgeries are written with the
// game's own snapshot, tape and recorder.
#include "replay/start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "game/game.h"
#include "game/recorder.h"
#include "game/replay_file.h"
#include "game/snapshot.h"
#include "golden.h"
#include "golden_files.h"
#include "host/app.h"
#include "host/tape.h"
#include "replay/resim.h"
#include "replay/scripted.h"
#include "replay/stage.h"

namespace {

// The replay with its starting state changed by `edit` on the real globals.
ReplayFile Forged(const ReplayFile& replay, const std::function<void()>& edit) {
    ReplayStage stage(QV_DATA_FOLDER);
    EXPECT_EQ(stage.Start(), "");
    EXPECT_EQ(bbSnapshotRestore(replay.snapshot), "");
    edit();
    ReplayFile forged = replay;
    forged.snapshot = bbSnapshotTake();
    return forged;
}

// Runs the stage's game like the host's loop, pressing the script's keys.
class Player {
  public:
    explicit Player(ReplayStage& stage) : stage_(stage) {}
    void Run(const std::vector<ScriptedKey>& script, uint32_t updates,
             const std::function<void(uint32_t)>& afterUpdate = nullptr) {
        for (uint32_t end = at_ + updates; at_ < end; ++at_) {
            for (; next_ < script.size() && script[next_].update <= at_; ++next_)
                bb_app__game->KeyEvent(
                    script[next_].down ? c_BBGameEvent::KeyDown : c_BBGameEvent::KeyUp,
                    script[next_].key);
            stage_.Host().Tick();
            bb_app__game->RenderGame();
            stage_.Host().Tick();
            bb_app__game->UpdateGame();
            if (afterUpdate) afterUpdate(at_);
        }
    }
    // Plays until the recorder has finished `games` replays in this process.
    bool RunUntilFinished(const std::vector<ScriptedKey>& script, uint32_t games) {
        EXPECT_LT(script.back().update, 200000u);
        for (uint32_t i = 0; i < 200000 && bbRecorderFinished() < games; ++i) Run(script, 1);
        return bbRecorderFinished() >= games;
    }

  private:
    ReplayStage& stage_;
    uint32_t at_ = 0;
    size_t next_ = 0;
};

class StartTest : public ::testing::Test {
  protected:
    void SetUp() override { bbRecorderSetFolder(""); }
    void TearDown() override { bbRecorderSetFolder("replays"); }
};

TEST(StartTable, EveryGlobalItNamesIsInTheSnapshotList) {
    for (const std::string& name : bbReplayStartFieldNames()) {
        const auto entries = bbSnapshotEntries();
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const SnapshotEntry& e) {
            return name == e.name;
        })) << name;
    }
}

TEST_F(StartTest, AStartNoNewGameCouldHaveIsRefusedBeforeAnythingRuns) {
    struct Case {
        const char* what;
        const char* field;  // the global the derivation finds out of place
        void (*edit)();
    };
    const Case cases[] = {
        {"game type whose score block wraps", "bb_zolt_ZOLT_GameType",
         [] { bb_zolt_ZOLT_GameType = 0x7fc00000; }},
        {"game type the menu does not offer", "bb_zolt_ZOLT_GameType",
         [] { bb_zolt_ZOLT_GameType = 4; }},
        {"already playing, score set", "bb_zolt_ZOLT_GameMode",
         [] {
             bb_zolt_ZOLT_GameMode = kModePlaying;
             bb_zolt_plr[kPlrScore] = 987650;
         }},
        {"still loading", "bb_zolt_ZOLT_Loader", [] { bb_zolt_ZOLT_Loader = 3; }},
        {"options screen open", "bb_zolt_ZOLT_OptCred", [] { bb_zolt_ZOLT_OptCred = 1; }},
        {"music volume past the slider", "bb_zolt_ZOLT_Set", [] { bb_zolt_ZOLT_Set[0] = 11; }},
        {"a setting no screen writes", "bb_zolt_ZOLT_Set", [] { bb_zolt_ZOLT_Set[40] = 7; }},
        {"name code off the wheel", "bb_zolt_ZOLT_Username",
         [] { bb_zolt_ZOLT_Username[2] = 200; }},
        {"user id half out of range", "bb_zolt_ZOLT_UserIDA", [] { bb_zolt_ZOLT_UserIDA = -5; }},
        {"particle cursor past the ring", "bb_zolt_ZOLT_Partto",
         [] { bb_zolt_ZOLT_Partto = INT_MAX; }},
        {"committed draw list past its capacity", "bb_zolt_ZOLT_Buffer",
         [] { bb_zolt_Bufferup = INT_MAX; }},
        {"draw record not finite", "bb_zolt_ZOLT_Buffer",
         [] { bb_zolt_ZOLT_Buffer[3] = std::nanf(""); }},
        {"another game number", "bb_zolt_ZOLT_GameNum", [] { bb_zolt_ZOLT_GameNum = 513; }},
        {"sound channel past the last", "bb_zolt_ZOLT_LChan", [] { bb_zolt_ZOLT_LChan = 32; }},
        {"a tune the game does not have", "bb_zolt_ZOLT_LastTune",
         [] { bb_zolt_ZOLT_LastTune = u"Other"; }},
        {"control method the controls do not give", "bb_zolt_KeyPadMouse",
         [] { bb_zolt_KeyPadMouse = bb_zolt_KeyPadMouse == 2 ? 1 : 2; }},
    };
    const ReplayFile golden = Golden(kGoldenGames[0].file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReplayFile forged = Forged(golden, c.edit);
        ASSERT_NE(forged.snapshot, golden.snapshot);
        const ReplayResult r = bbReplayVerifyDecoded(forged, Options());
        EXPECT_EQ(r.verdict, ReplayVerdict::Refused);
        EXPECT_EQ(r.message, kReplayNotNewGame);
        EXPECT_EQ(r.simulated, 0u);

        ReplayStage stage(QV_DATA_FOLDER);
        ASSERT_EQ(stage.Start(), "");
        std::string field;
        EXPECT_EQ(bbReplayDeriveStart(forged.snapshot, &field), kReplayNotNewGame);
        EXPECT_EQ(field, c.field);
    }
}

// Values a player's history leaves, at the edges of what the game produces:
// a start holding them is one a new game can have.
TEST_F(StartTest, StartsAfterAnyHistoryTheGameCanProduceAreTaken) {
    struct Case {
        const char* what;
        void (*edit)();
    };
    const Case cases[] = {
        {"volumes and overscan at their ends",
         [] {
             bb_zolt_ZOLT_Set[0] = 0;
             bb_zolt_ZOLT_Set[1] = 10;
             bb_zolt_ZOLT_Set[21] = 10;
         }},
        {"many games played, saved once",
         [] {
             bb_zolt_ZOLT_Set[5] = 123456;
             bb_zolt_ZOLT_Set[6] = bb_zolt_ZOLT_GameNum;
         }},
        {"full screen on a large monitor",
         [] {
             bb_zolt_ZOLT_Fullscreen = 1;
             bb_zolt_RealW = bb_zolt_WRealW = 3840;
             bb_zolt_RealH = bb_zolt_WRealH = 2160;
             bb_zolt_jscrw = 800;
             bb_zolt_jscrh = 450;
             bb_zolt_ZOLT_Scale = 4.8f;
         }},
        {"a name of the wheel's last codes",
         [] { std::fill_n(bb_zolt_ZOLT_Username, kZoltNameBoxes, '~' - 32); }},
        {"a new profile's id",
         [] {
             bb_zolt_ZOLT_UserIDA = 20261231;
             bb_zolt_ZOLT_UserIDB = 235959999;
         }},
        {"the tune of the last game still named", [] { bb_zolt_ZOLT_LastTune = u"Keeping"; }},
        {"scores and the online board",
         [] {
             bb_zolt_ZOLT_Score[20] = 987650;
             bb_zolt_ZOLT_LastPlay = 3;
             bb_zolt_ZOLT_LastRank = -1;
             bb_zolt_ZOLT_OnlineBoard = 1;
             bb_zolt_ZOLT_OnScore[20] = 5;
             bb_zolt_ZOLT_OnName[20] = u"Someone";
         }},
    };
    const ReplayFile golden = Golden(kGoldenGames[0].file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReplayFile edited = Forged(golden, c.edit);
        ReplayStage stage(QV_DATA_FOLDER);
        ASSERT_EQ(stage.Start(), "");
        std::string field;
        EXPECT_EQ(bbReplayDeriveStart(edited.snapshot, &field), "") << field;
    }
}

TEST_F(StartTest, WhatTheNewGameOverwritesIsIgnoredAndTheHistoryWithinRangeKept) {
    const ReplayFile golden = Golden(kGoldenGames[0].file);
    const ReplayFile forged = Forged(golden, [] {
        // The world the new game flushes: a score, lives, an object, a star.
        bb_zolt_plr[kPlrScore] = 987650;
        bb_zolt_plr[kPlrLives] = 99;
        bb_zolt_obj[0] = 502;
        bb_zolt_astar[5] = 12345;
        bb_zolt_ZOLT_EndofGame = 7;
    });
    const ReplayResult r = bbReplayVerifyDecoded(forged, Options());
    EXPECT_EQ(r.verdict, ReplayVerdict::Reproduced) << r.message;
    EXPECT_EQ(r.score, golden.score);
}

// A warm verifier keeps the fresh game's values once and derives every start
// from them: each derivation, honest, flushed or refused, comes out exactly
// as with the values taken on the spot.
TEST_F(StartTest, AStartDerivedFromKeptFreshValuesIsTheSame) {
    const ReplayFile golden = Golden(kGoldenGames[0].file);
    struct Case {
        const char* what;
        ReplayFile replay;
    };
    const Case cases[] = {
        {"honest", golden},
        {"world the new game flushes", Forged(golden,
                                              [] {
                                                  bb_zolt_plr[kPlrScore] = 987650;
                                                  bb_zolt_obj[0] = 502;
                                              })},
        {"refused", Forged(golden, [] { bb_zolt_ZOLT_Set[40] = 7; })},
    };
    ReplayStage stage(QV_DATA_FOLDER);
    ASSERT_EQ(stage.Start(), "");
    const std::vector<uint8_t> loaded = bbSnapshotTake();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string results[2], fields[2];
        uint64_t hashes[2];
        for (int kept = 0; kept < 2; ++kept) {
            ASSERT_EQ(bbSnapshotRestore(loaded), "");
            if (kept) bbReplayKeepFreshStart();
            results[kept] = bbReplayDeriveStart(c.replay.snapshot, &fields[kept]);
            hashes[kept] = bbSnapshotHash(true);
            bbReplayForgetFreshStart();
        }
        EXPECT_EQ(results[1], results[0]);
        EXPECT_EQ(fields[1], fields[0]);
        EXPECT_EQ(hashes[1], hashes[0]);
    }
    EXPECT_EQ(bb_zolt_obj[0], 0) << "the flushed world is the fresh game's";
}

// Kept values belong to the stage they were taken on: a later stage takes
// its own.
TEST_F(StartTest, EndingTheStageForgetsTheKeptFreshValues) {
    const ReplayFile golden = Golden(kGoldenGames[0].file);
    {
        ReplayStage stage(QV_DATA_FOLDER);
        ASSERT_EQ(stage.Start(), "");
        bb_zolt_obj[0] = 502;  // not the fresh game's any more
        bbReplayKeepFreshStart();
    }
    ReplayStage stage(QV_DATA_FOLDER);
    ASSERT_EQ(stage.Start(), "");
    ASSERT_EQ(bbReplayDeriveStart(golden.snapshot), "");
    EXPECT_EQ(bb_zolt_obj[0], 0);
}

// The attack as played: a game started, its score set to 987650, and
// recorded from there with the game's own snapshot, tape and hashes.
TEST_F(StartTest, AGameRecordedFromAForgedScoreIsRefused) {
    const std::vector<ScriptedKey> script = bbScriptedGame(2, 900);
    ReplayStage stage(QV_DATA_FOLDER);
    ASSERT_EQ(stage.Start(), "");
    Player player(stage);
    bool recording = false;
    ReplayFile forged;
    player.Run(script, 2000, [&](uint32_t) {
        if (!recording && bb_zolt_ZOLT_GameMode == kModePlaying) {
            bbRecorderAbandon();
            bb_zolt_plr[kPlrScore] = 987650;
            forged.snapshot = bbSnapshotTake();
            bbTapeStartRecording();
            recording = true;
        } else if (recording && bbTapeUpdates() % kReplayCheckpointEvery == 0) {
            forged.checkpoints.push_back({bbTapeUpdates(), bbSnapshotHash(false)});
        }
    });
    ASSERT_TRUE(recording);
    forged.checkpoints.push_back({bbTapeUpdates(), bbSnapshotHash(true)});
    forged.updates = bbTapeUpdates();
    forged.tape = bbTapeStopRecording();
    forged.build = bbReplayBuildIdentity();
    forged.layout = bbSnapshotLayout();
    forged.dataHash = bbReplayDataHash();
    forged.gameType = bb_zolt_ZOLT_GameType;
    forged.score = static_cast<int32_t>(std::trunc(bb_zolt_plr[kPlrScore]));
    forged.userId = bbStringToUtf8(bb_zolt_MyUserID());
    forged.name = bbStringToUtf8(bb_zolt_MyName());
    ASSERT_GE(forged.score, 987650);

    const ReplayResult r = bbReplayVerifyDecoded(forged, Options());
    EXPECT_EQ(r.verdict, ReplayVerdict::Refused) << "score " << r.score;
    EXPECT_EQ(r.message, kReplayNotNewGame);
}

// A second game of a session starts over the first one's world, scores and
// menu; with changed settings, a name and a larger window it still verifies.
TEST_F(StartTest, AnHonestGameAfterAnotherWithChangedSettingsReproduces) {
    ReplayStage stage(QV_DATA_FOLDER);
    ASSERT_EQ(stage.Start(), "");
    bb_zolt_ZOLT_Set[0] = 3;  // music volume, as the options slider leaves it
    bb_zolt_ZOLT_Set[11] = 0;
    const int32_t name[] = {'Z' - 32, 'o' - 32, 'e' - 32};
    std::copy(std::begin(name), std::end(name), bb_zolt_ZOLT_Username);
    // The second game's keys start long after the first game is over.
    std::vector<ScriptedKey> script = bbScriptedGame(3, 700);
    for (ScriptedKey k : bbScriptedGame(1, 800, 3)) {
        k.update += 2000;
        script.push_back(k);
    }
    Player player(stage);
    ASSERT_TRUE(player.RunUntilFinished(script, bbRecorderFinished() + 2));
    const ReplayFile replay = *bbRecorderLastReplay();
    EXPECT_EQ(replay.name.substr(0, 3), "Zoe");
    // Its recorded start holds the first game's leftovers.
    ASSERT_EQ(bbSnapshotRestore(replay.snapshot), "");
    EXPECT_EQ(bb_zolt_ZOLT_Set[5], 1) << "games played";
    EXPECT_NE(bb_zolt_plr[kPlrScore], 0) << "the first game's world";

    const ReplayResult r = bbReplayVerifyDecoded(replay, Options());
    EXPECT_EQ(r.verdict, ReplayVerdict::Reproduced) << r.message << " at " << r.divergedAt;
    EXPECT_EQ(r.score, replay.score);
}

}  // namespace
