// Re-running recorded games headless on the real data folder: the golden
// replays reproduce every checkpoint, a changed input diverges at the first
// checkpoint after it, and replays of another build or data are refused.
#include "replay/resim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game/recorder.h"
#include "game/replay_file.h"
#include "golden.h"
#include "replay/scripted.h"

namespace {

ReplayOptions Options() {
    ReplayOptions o;
    o.dataFolder = QV_DATA_FOLDER;
    return o;
}

ReplayFile Golden(const char* file) {
    std::vector<uint8_t> bytes;
    const std::string path = std::string(QV_GOLDEN_FOLDER) + "/" + file;
    EXPECT_EQ(bbReplayReadFile(path, bytes), "");
    ReplayFile r;
    EXPECT_EQ(bbReplayDecode(bytes, r), "") << path;
    return r;
}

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

}  // namespace
