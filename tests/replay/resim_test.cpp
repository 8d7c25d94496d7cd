// Re-running recorded games headless on the real data folder: the golden
// replays reproduce every checkpoint, a changed input diverges at the first
// checkpoint after it, and replays of another build or data are refused.
#include "replay/resim.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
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
#include "host/errors.h"
#include "host/tape.h"
#include "replay/scripted.h"
#include "replay/stage.h"
#include "replay/start.h"
#include "replay/steps.h"
#include "wire/longest_game.h"

namespace {

class ResimTest : public ::testing::Test {
  protected:
    void SetUp() override { bbRecorderSetFolder(""); }
    void TearDown() override { bbRecorderSetFolder("replays"); }
};

TEST_F(ResimTest, EveryGoldenReplayReproducesEachCheckpoint) {
    for (const GoldenGame& g : kGoldenGames) {
        SCOPED_TRACE(g.file);
        const ReplayFile replay = Golden(g.file);
        EXPECT_EQ(replay.gameType, g.gameType);
        EXPECT_GE(replay.checkpoints.size(), replay.updates / kReplayCheckpointEvery);
        const ReplayResult r = bbReplayVerifyDecoded(replay, Options());
        EXPECT_EQ(r.verdict, ReplayVerdict::Reproduced) << r.message << " at " << r.divergedAt;
        EXPECT_EQ(r.simulated, replay.updates);
    }
}

TEST_F(ResimTest, AGameRecordedNowReproducesAndOneChangedInputDivergesAtItsCheckpoint) {
    const std::vector<ScriptedKey> script = bbScriptedGame(3, 1500);
    ReplayFile original;
    uint32_t first = 0;
    ASSERT_EQ(bbPlayScripted(script, QV_DATA_FOLDER, original, &first), "");
    ASSERT_GT(first, 0u);
    EXPECT_EQ(bbReplayVerifyDecoded(original, Options()).verdict, ReplayVerdict::Reproduced);

    // One fire press of the middle of the game comes 3 updates later.
    std::vector<ScriptedKey> changed = script;
    auto press = std::find_if(changed.begin(), changed.end(), [&](const ScriptedKey& k) {
        return k.key == kScriptKeyFire && k.down && k.update > first + 700;
    });
    ASSERT_NE(press, changed.end());
    const uint32_t at = press->update;
    press->update += 3;
    ReplayFile variant;
    ASSERT_EQ(bbPlayScripted(changed, QV_DATA_FOLDER, variant), "");
    ASSERT_EQ(variant.snapshot, original.snapshot) << "the change must come after the start";

    // The original's checkpoints on the changed tape.
    ReplayFile mixed = original;
    mixed.tape = variant.tape;
    const ReplayResult r = bbReplayVerifyDecoded(mixed, Options());
    ASSERT_EQ(r.verdict, ReplayVerdict::Diverged);
    const uint32_t changedUpdate = at - first + 1;
    const uint32_t checkpoint = (changedUpdate + kReplayCheckpointEvery - 1) /
                                kReplayCheckpointEvery * kReplayCheckpointEvery;
    EXPECT_GE(r.divergedAt, changedUpdate);
    EXPECT_LE(r.divergedAt, checkpoint) << r.message;
}

TEST_F(ResimTest, ReplaysOfAnotherBuildOrOtherDataAreRefused) {
    struct Case {
        const char* name;
        void (*spoil)(ReplayFile&);
        const char* says;
    };
    const Case cases[] = {
        {"build", [](ReplayFile& r) { r.build = "Quorvane 9.9 game 512 version 1 x86_64"; },
         "another build"},
        {"state layout", [](ReplayFile& r) { r.layout ^= 1; }, "game state differs"},
        {"data folder", [](ReplayFile& r) { r.dataHash ^= 1; }, "other data files"},
        {"starting state", [](ReplayFile& r) { r.snapshot.resize(r.snapshot.size() / 2); },
         "starting state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplayFile replay = Golden(kGoldenGames[0].file);
        c.spoil(replay);
        const ReplayResult r = bbReplayVerifyDecoded(replay, Options());
        EXPECT_EQ(r.verdict, ReplayVerdict::Refused);
        EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
        EXPECT_EQ(r.simulated, 0u);
    }
}

TEST_F(ResimTest, AChangedCheckpointIsReportedAtItsUpdate) {
    ReplayFile replay = Golden(kGoldenGames[0].file);
    ASSERT_GE(replay.checkpoints.size(), 3u);
    replay.checkpoints[2].hash ^= 1;
    const ReplayResult r = bbReplayVerifyDecoded(replay, Options());
    EXPECT_EQ(r.verdict, ReplayVerdict::Diverged);
    EXPECT_EQ(r.divergedAt, replay.checkpoints[2].update);
    const std::string json = bbReplayResultJson(r);
    EXPECT_NE(json.find("\"verdict\":\"diverged\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"diverged_at\":" + std::to_string(r.divergedAt)), std::string::npos);
}

// Writing the draw records only around checkpoints, as verification does,
// meets every checkpoint of a recorded game on its first run and ends where a
// run with every record ends.
TEST_F(ResimTest, RecordsWrittenOnlyAtCheckpointsMeetEveryCheckpointOnTheFirstRun) {
    std::vector<ReplayFile> replays;
    for (const GoldenGame& g : kGoldenGames) replays.push_back(Golden(g.file));
    ReplayFile scripted;
    ASSERT_EQ(bbPlayScripted(bbScriptedGame(2, 1200), QV_DATA_FOLDER, scripted), "");
    replays.push_back(scripted);
    for (const ReplayFile& replay : replays) {
        const auto run = [&](bool sparse) {
            ReplayStage stage(QV_DATA_FOLDER);
            EXPECT_EQ(bbReplayPrepare(stage, replay, Options()), "");
            ReplayStepper stepper(replay);
            if (sparse) stepper.WriteRecordsOnlyAtCheckpoints();
            ReplayStep step;
            while ((step = stepper.Step()) == ReplayStep::Updated) {
            }
            EXPECT_EQ(step, ReplayStep::Ended) << "at update " << stepper.Updates();
            return stepper.Finish();
        };
        const ReplayResult every = run(false);
        const ReplayResult sparse = run(true);
        EXPECT_EQ(sparse.verdict, ReplayVerdict::Reproduced) << sparse.message;
        EXPECT_EQ(sparse.simulated, every.simulated);
        EXPECT_EQ(sparse.fingerprint, every.fingerprint);
        EXPECT_TRUE(bbZoltWritingRecords);  // left as the game needs it
    }
}

// With no update before a checkpoint writing its records, the last
// checkpoint of a game that ends on the menu (too few records there to
// commit) finds the committed list unwritten: the game is run again from its
// start with every record, whether the process kept the fresh game's values
// (a warm verifier's child) or not.
TEST_F(ResimTest, AGameWhoseListsAreNotWholeAtACheckpointIsRunAgainWithEveryRecord) {
    const ReplayFile replay = Golden(kGoldenGames[0].file);
    for (const bool keptFresh : {false, true}) {
        SCOPED_TRACE(keptFresh ? "fresh start kept" : "fresh start not kept");
        const auto run = [&](uint32_t recordsBefore) {
            ReplayStage stage(QV_DATA_FOLDER);
            EXPECT_EQ(stage.Start(), "");
            if (keptFresh) bbReplayKeepFreshStart();
            EXPECT_EQ(bbReplayPrepareStarted(replay, Options()), "");
            return bbReplayRun(replay, recordsBefore);
        };
        const ReplayResult again = run(0);
        const ReplayResult once = run(1);
        EXPECT_EQ(again.verdict, ReplayVerdict::Reproduced) << again.message;
        EXPECT_EQ(again.simulated, replay.updates);
        EXPECT_EQ(again.fingerprint, once.fingerprint);
        EXPECT_EQ(again.seed, once.seed);
    }
}

// Verification compares checkpoints eight at a time and runs on past a
// difference to find it; its result names the same update, verdict, message,
// updates run and fingerprint as comparing each checkpoint when it comes.
// Verifying `golden` with the checkpoint at each of `changed` altered gives
// what comparing at every checkpoint as it comes gives.
void ExpectTheVerdictOfOneAtATime(const ReplayFile& golden, const std::vector<size_t>& changed) {
    for (const size_t at : changed) {
        SCOPED_TRACE("checkpoint " + std::to_string(at));
        ASSERT_LT(at, golden.checkpoints.size());
        ReplayFile replay = golden;
        replay.checkpoints[at].hash ^= 1;
        ReplayResult oneAtATime;
        {
            ReplayStage stage(QV_DATA_FOLDER);
            ASSERT_EQ(bbReplayPrepare(stage, replay, Options()), "");
            ReplayStepper stepper(replay);
            while (stepper.Step() == ReplayStep::Updated) {
            }
            oneAtATime = stepper.Finish();
        }
        const ReplayResult together = bbReplayVerifyDecoded(replay, Options());
        EXPECT_EQ(together.verdict, ReplayVerdict::Diverged);
        EXPECT_EQ(together.divergedAt, replay.checkpoints[at].update);
        EXPECT_EQ(together.divergedAt, oneAtATime.divergedAt);
        EXPECT_EQ(together.message, oneAtATime.message);
        EXPECT_EQ(together.simulated, oneAtATime.simulated);
        EXPECT_EQ(together.fingerprint, oneAtATime.fingerprint);
        EXPECT_EQ(together.seed, oneAtATime.seed);
    }
}

TEST_F(ResimTest, CheckpointsComparedTogetherGiveTheVerdictOfOneAtATime) {
    const ReplayFile golden = Golden(kGoldenGames[0].file);
    const size_t count = golden.checkpoints.size();
    ASSERT_GE(count, 17u);
    ExpectTheVerdictOfOneAtATime(golden, {0, 1, 3, 7, 8, 12, count - 2, count - 1});
}

// A game of minutes, whose checkpoints are compared 64 at a time, their
// hashes mixed wide where the processor can: the game reproduces, and a
// changed checkpoint in any batch is the verdict at its own update.
TEST_F(ResimTest, ALongGamesCheckpointsComparedInBatchesGiveTheVerdictOfOneAtATime) {
    ReplayFile game;
    ASSERT_EQ(bbPlayBotGame(1, 5 * 60 * 60, QV_DATA_FOLDER, game), "");
    const size_t count = game.checkpoints.size();
    ASSERT_GE(count, 2 * kSnapshotWideChains + 1) << "the bot's game ended after " << game.updates;
    const ReplayResult r = bbReplayVerifyDecoded(game, Options());
    EXPECT_EQ(r.verdict, ReplayVerdict::Reproduced) << r.message;
    EXPECT_EQ(r.simulated, game.updates);
    ExpectTheVerdictOfOneAtATime(game, {5, kSnapshotWideChains - 1, kSnapshotWideChains,
                                        2 * kSnapshotWideChains + 1, count - 1});
}

// A tape's board reply can make a state megabytes large (a name of the
// longest reply): the checkpoints waiting to be compared then keep about
// kTogetherBytes, not 64 such states, and the run stops at the first batch.
TEST_F(ResimTest, LargeStatesAreComparedInSmallerBatches) {
    const ReplayFile golden = Golden("long.qvr");
    ASSERT_GT(golden.checkpoints.size(), ReplayStepper::kTogether);
    ReplayStage stage(QV_DATA_FOLDER);
    ASSERT_EQ(bbReplayPrepare(stage, golden, Options()), "");
    const std::u16string longestName(kTapeMaxReply, u'n');
    bb_zolt_ZOLT_OnName[kZoltScoreBlock + 1] = longestName;
    ReplayStepper stepper(golden);
    stepper.CompareCheckpointsTogether();
    while (stepper.Step() == ReplayStep::Updated) {
    }
    const size_t stateBytes = longestName.size() * sizeof(char16_t);
    const size_t batch = ReplayStepper::kTogetherBytes / stateBytes + 1;
    EXPECT_LE(stepper.Updates(), golden.checkpoints[batch - 1].update);
    const ReplayResult r = stepper.Finish();
    EXPECT_EQ(r.verdict, ReplayVerdict::Diverged);
    EXPECT_EQ(r.divergedAt, golden.checkpoints[0].update);
}

// The hash a checkpoint at `update` holds (the last one's when `final`), from
// a re-run of `replay`.
uint64_t CheckpointHashAt(const ReplayFile& replay, uint32_t update, bool final = true) {
    ReplayStage stage(QV_DATA_FOLDER);
    EXPECT_EQ(bbReplayPrepare(stage, replay, Options()), "");
    ReplayStepper stepper(replay);
    while (stepper.Updates() < update && stepper.Step() == ReplayStep::Updated) {
    }
    EXPECT_EQ(stepper.Updates(), update);
    const uint64_t hash = bbSnapshotHash(final);
    stepper.Finish();
    return hash;
}

// A hostile header claims a short game over the tape of a long one, its last
// checkpoint true: the verifier stops where the header ends instead of running
// the rest of the tape, so an upload costs no more than its checked header.
TEST_F(ResimTest, ATapeHoldingMoreUpdatesThanItsHeaderIsNotRunPastTheHeader) {
    const ReplayFile golden = Golden(kGoldenGames[1].file);
    constexpr uint32_t kClaimed = 10 * kReplayCheckpointEvery;
    ASSERT_GT(golden.updates, kClaimed + 200);
    ReplayFile shorter = golden;
    shorter.updates = kClaimed;
    shorter.checkpoints.resize(kClaimed / kReplayCheckpointEvery);
    shorter.checkpoints.back() = {kClaimed, CheckpointHashAt(golden, kClaimed)};

    const ReplayResult r = bbReplayVerifyDecoded(shorter, Options());
    EXPECT_EQ(r.verdict, ReplayVerdict::Diverged) << r.message;
    EXPECT_EQ(r.simulated, kClaimed);
    EXPECT_EQ(r.divergedAt, kClaimed + 1);
    EXPECT_NE(r.message.find("more updates than"), std::string::npos) << r.message;
}

// The attacker's tool for renders: a game recorded by the game's own recorder
// with `extra` more renders after its 100th update, with the window away
// (suspended, then resumed) around them or not.
ReplayFile RecordedWithExtraRenders(uint32_t extra, bool away) {
    ReplayStage stage(QV_DATA_FOLDER);
    EXPECT_EQ(stage.Start(), "");
    ReplayFile replay;
    EXPECT_EQ(bbPlayScriptOnStage(stage, bbScriptedGame(3, 400), replay, nullptr, 20000,
                                  [&] {
                                      if (!bbTapeRecording() || bbTapeUpdates() != 100) return;
                                      if (away) bb_app__game->SuspendGame();
                                      for (uint32_t i = 0; i < extra; ++i)
                                          bb_app__game->RenderGame();
                                      if (away) bb_app__game->ResumeGame();
                                  }),
              "");
    return replay;
}

ReplayResult RunWithAwayLimit(const ReplayFile& replay, uint32_t awayRenders) {
    ReplayStage stage(QV_DATA_FOLDER);
    EXPECT_EQ(bbReplayPrepare(stage, replay, Options()), "");
    ReplayStepper stepper(replay, awayRenders);
    while (stepper.Step() == ReplayStep::Updated) {
    }
    return stepper.Finish();
}

// In focus the game renders once per pass, before the pass's updates; more
// renders between two updates only happen while the window is away, and a
// replay may hold only so many of those: a tape of renders costs no more than
// the game it can be.
TEST_F(ResimTest, RendersBeyondWhatTheGameCanMakeAreNotRun) {
    constexpr uint32_t kLimit = 5;
    const struct {
        uint32_t extra;
        bool away;
        const char* refusal;  // nullptr: reproduces
    } cases[] = {
        {1, false, "renders more often than the game can"},
        {kLimit, true, nullptr},
        {kLimit + 1, true, "renders longer out of focus than a replay may"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.extra << " renders, away " << c.away);
        const ReplayFile replay = RecordedWithExtraRenders(c.extra, c.away);
        ASSERT_GT(replay.updates, 100u);
        const ReplayResult r = RunWithAwayLimit(replay, kLimit);
        if (c.refusal == nullptr) {
            EXPECT_EQ(r.verdict, ReplayVerdict::Reproduced) << r.message;
            EXPECT_EQ(bbReplayVerifyDecoded(replay, Options()).verdict, ReplayVerdict::Reproduced);
        } else {
            EXPECT_EQ(r.verdict, ReplayVerdict::Diverged);
            EXPECT_NE(r.message.find(c.refusal), std::string::npos) << r.message;
            EXPECT_EQ(r.simulated, 100u) << "nothing past the renders ran";
        }
    }
}

// The server refuses these at upload; the verifier refuses them too, before
// running anything.
TEST_F(ResimTest, AHeaderPastTheLongestGameIsRefusedBeforeAnythingRuns) {
    ReplayFile replay = Golden(kGoldenGames[0].file);
    replay.updates = wire::LongestGameUpdates(replay.gameType, replay.score) + 1;
    replay.checkpoints.back().update = replay.updates;
    ReplayFile unknownType = Golden(kGoldenGames[0].file);
    unknownType.gameType = wire::kGameTypes + 1;
    for (const ReplayFile& claimed : {replay, unknownType}) {
        const ReplayResult r = bbReplayVerifyDecoded(claimed, Options());
        EXPECT_EQ(r.verdict, ReplayVerdict::Refused) << r.message;
        EXPECT_EQ(r.simulated, 0u);
        EXPECT_EQ(bbReplayExitStatus(r), 2);
    }
    const ReplayResult r = bbReplayVerifyDecoded(replay, Options());
    EXPECT_NE(r.message.find("replay longer than the longest game"), std::string::npos)
        << r.message;
}

// Genuine games, as the recorder writes them, pass the checks the server makes
// at upload, and within the bound's unpaused part: none of them paused.
TEST_F(ResimTest, RecordedGamesPassTheUploadChecksWithoutThePauseAllowance) {
    std::vector<ReplayFile> games;
    for (const GoldenGame& g : kGoldenGames) games.push_back(Golden(g.file));
    for (int type = 1; type <= wire::kGameTypes; ++type) {
        ReplayFile recorded;
        ASSERT_EQ(bbPlayScripted(bbScriptedGame(type, 2400, 1), QV_DATA_FOLDER, recorded), "");
        games.push_back(std::move(recorded));
    }
    for (const ReplayFile& game : games) {
        SCOPED_TRACE("type " + std::to_string(game.gameType) + " score " +
                     std::to_string(game.score));
        EXPECT_EQ(bbReplayRecordedRefusal(game), "");
        EXPECT_LE(game.updates, wire::LongestGameUpdates(game.gameType, game.score) -
                                    wire::kPauseAllowanceUpdates);
    }
}

TEST_F(ResimTest, WhatAReproducedReplayProvesComesFromTheRerunGame) {
    const ReplayFile golden = Golden(kGoldenGames[1].file);
    const ReplayResult honest = bbReplayVerifyDecoded(golden, Options());
    ASSERT_EQ(honest.verdict, ReplayVerdict::Reproduced) << honest.message;
    EXPECT_EQ(honest.score, golden.score);
    EXPECT_EQ(honest.gameType, golden.gameType);
    EXPECT_EQ(honest.userId, golden.userId);
    EXPECT_EQ(honest.name, golden.name);
    EXPECT_EQ(honest.userId.size(), 17u);
    const std::string json = bbReplayResultJson(honest);
    EXPECT_NE(json.find("\"user_id\":\"" + golden.userId + "\""), std::string::npos) << json;

    // Headers that claim what the game did not reach, with checkpoints intact.
    struct Case {
        const char* claim;
        void (*forge)(ReplayFile&);
    };
    const Case cases[] = {
        {"score", [](ReplayFile& r) { r.score += 10; }},
        {"game type", [](ReplayFile& r) { r.gameType = r.gameType % 3 + 1; }},
        {"user id", [](ReplayFile& r) { r.userId = "20260101000000001"; }},
        {"name", [](ReplayFile& r) { r.name = "Somebody Else"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.claim);
        ReplayFile forged = golden;
        c.forge(forged);
        const ReplayResult r = bbReplayVerifyDecoded(forged, Options());
        EXPECT_EQ(r.verdict, ReplayVerdict::Diverged);
        EXPECT_EQ(r.divergedAt, golden.updates);
        EXPECT_NE(r.message.find(std::string("claims ") + c.claim), std::string::npos) << r.message;
        EXPECT_EQ(r.score, golden.score) << "the result reports the re-run's score";
    }
}

// Whether python's strict JSON reader takes the text as one object.
bool PythonReadsJson(const std::string& text) {
    char path[] = "/tmp/resim-json-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    const std::string command =
        std::string(
            "python3 -c 'import json,sys; json.loads(open(sys.argv[1], \"rb\").read()"
            ".decode(\"utf-8\"))' ") +
        path;
    const bool read = written && std::system(command.c_str()) == 0;
    unlink(path);
    return read;
}

TEST_F(ResimTest, TheJsonAnswerIsValidWhateverBytesADamagedHeaderHolds) {
    ReplayFile replay = Golden(kGoldenGames[0].file);
    // Stray bytes, a surrogate, an overlong slash, a quote, a control
    // character and one well-formed accented letter.
    replay.build = "Quorvane \xff\xfe \xed\xa0\x80 \xc0\xaf \" \x01 caf\xc3\xa9 \xf4\x90\x80\x80";
    const ReplayResult r = bbReplayVerify(bbReplayEncode(replay), Options());
    ASSERT_EQ(r.verdict, ReplayVerdict::Refused);
    ASSERT_NE(r.message.find(replay.build), std::string::npos) << "the message names the build";
    const std::string json = bbReplayResultJson(r);
    EXPECT_TRUE(PythonReadsJson(json)) << json;
    EXPECT_NE(json.find("caf\xc3\xa9"), std::string::npos) << json;
    EXPECT_NE(json.find("\\ufffd"), std::string::npos) << json;
}

struct GameEnded {};
[[noreturn]] void ThrowGameEnded(int, const String&) {
    throw GameEnded{};
}

// The attacker's tool: the game recorded by its own recorder pieces from its
// new-game start until the player presses F4 in the middle of play (caught
// here instead of ending the test).
ReplayFile RecordedUntilF4() {
    constexpr int kKeyF4 = 115;
    std::vector<ScriptedKey> script = bbScriptedGame(2, 600);
    ReplayStage stage(QV_DATA_FOLDER);
    EXPECT_EQ(stage.Start(), "");
    ReplayFile replay;
    bbSetEndHook(ThrowGameEnded);
    size_t next = 0;
    try {
        for (uint32_t update = 0; update < 5000; ++update) {
            if (!replay.snapshot.empty() && bbTapeUpdates() == 200) {
                bb_app__game->KeyEvent(c_BBGameEvent::KeyDown, kKeyF4);
            }
            for (; next < script.size() && script[next].update <= update; ++next)
                bb_app__game->KeyEvent(
                    script[next].down ? c_BBGameEvent::KeyDown : c_BBGameEvent::KeyUp,
                    script[next].key);
            stage.Host().Tick();
            bb_app__game->RenderGame();
            stage.Host().Tick();
            bb_app__game->UpdateGame();
            if (replay.snapshot.empty() && bbTapeRecording()) replay.snapshot = bbSnapshotTake();
        }
    } catch (const GameEnded&) {
    }
    bbSetEndHook(nullptr);
    EXPECT_TRUE(bbTapeRecording());
    replay.updates = bbTapeUpdates();
    replay.checkpoints.push_back({replay.updates, bbSnapshotHash(true)});
    replay.tape = bbTapeStopRecording();
    replay.build = bbReplayBuildIdentity();
    replay.layout = bbSnapshotLayout();
    replay.dataHash = bbReplayDataHash();
    replay.gameType = 2;
    bbRecorderAbandon();
    return replay;
}

// Exit 0 means reproduced: the re-run may not end the verifier's process.
TEST_F(ResimTest, ATapeThatEndsTheGamesProcessIsRefusedWithAReason) {
    const ReplayFile replay = RecordedUntilF4();
    ASSERT_EQ(replay.updates, 201u);
    EXPECT_EXIT(
        {
            const ReplayResult r = bbReplayVerifyDecoded(replay, Options());
            const bool refused =
                r.verdict == ReplayVerdict::Refused &&
                r.message.find("ends the game's process at update 201") != std::string::npos;
            std::fprintf(stderr, "%s\n", r.message.c_str());
            std::exit(refused ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "F4");
}

// A checkpoint that differs before the game ends its process is what the
// replay shows first, though it was still waiting to be compared.
TEST_F(ResimTest, ACheckpointThatDiffersBeforeTheProcessEndsIsTheVerdict) {
    ReplayFile replay = RecordedUntilF4();
    ASSERT_GT(replay.updates, 120u);
    // The recorder's checkpoints before the end: the first true, the second not.
    const uint32_t differing = 120;
    replay.checkpoints.insert(replay.checkpoints.begin(),
                              {{60, CheckpointHashAt(replay, 60, false)},
                               {differing, CheckpointHashAt(replay, differing, false) ^ 1}});
    EXPECT_EXIT(
        {
            const ReplayResult r = bbReplayVerifyDecoded(replay, Options());
            std::fprintf(stderr, "%s at %u\n", r.message.c_str(), r.divergedAt);
            const bool diverged = r.verdict == ReplayVerdict::Diverged &&
                                  r.divergedAt == differing && r.simulated == differing;
            std::exit(diverged ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "differs from the recorded checkpoint");
}

}  // namespace
