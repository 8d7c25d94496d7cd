// The identity-free fingerprint of a verified game: a replay stolen by
// rewriting the player's id and name and re-hashing its checkpoints (with the
// game's own snapshot and tape) keeps its fingerprint; another game shares
// none of it.
#include "replay/fingerprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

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
#include "replay/stage.h"
#include "replay/start.h"

namespace {

// The thief's tool: A's replay with B's id and name (and other settings and
// scores) in its start, its checkpoints re-hashed by re-running it.
ReplayFile Stolen(const ReplayFile& original) {
    ReplayStage stage(QV_DATA_FOLDER);
    EXPECT_EQ(stage.Start(), "");
    EXPECT_EQ(bbSnapshotRestore(original.snapshot), "");
    bb_zolt_ZOLT_UserIDA = 20250101;
    bb_zolt_ZOLT_UserIDB = 123456789;
    const int32_t name[] = {'T' - 32, 'h' - 32, 'i' - 32, 'e' - 32, 'f' - 32};
    std::copy(std::begin(name), std::end(name), bb_zolt_ZOLT_Username);
    // And what else the start carries that play does not read.
    bb_zolt_ZOLT_Set[0] = 2;
    bb_zolt_ZOLT_Score[20] = 12345;
    bb_zolt_ZOLT_OnlineBoard = 1;
    ReplayFile stolen = original;
    stolen.snapshot = bbSnapshotTake();
    stolen.userId = bbStringToUtf8(bb_zolt_MyUserID());
    stolen.name = bbStringToUtf8(bb_zolt_MyName());

    ReplayStage rerun(QV_DATA_FOLDER);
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

class FingerprintTest : public ::testing::Test {
  protected:
    void SetUp() override { bbRecorderSetFolder(""); }
    void TearDown() override { bbRecorderSetFolder("replays"); }
};

TEST_F(FingerprintTest, AStolenReplayKeepsItsGamesFingerprintAndAnotherGameSharesNone) {
    const ReplayFile original = Golden(kGoldenGames[0].file);
    const ReplayResult a = bbReplayVerifyDecoded(original, Options());
    ASSERT_EQ(a.verdict, ReplayVerdict::Reproduced) << a.message;
    ASSERT_EQ(a.fingerprint.size(),
              std::min<size_t>(original.updates / kFingerprintEvery, kFingerprintMax));
    ASSERT_GE(a.fingerprint.size(), 3u);

    const ReplayFile stolen = Stolen(original);
    const ReplayResult b = bbReplayVerifyDecoded(stolen, Options());
    ASSERT_EQ(b.verdict, ReplayVerdict::Reproduced) << b.message;
    ASSERT_NE(b.userId, a.userId);
    ASSERT_NE(b.name, a.name);
    EXPECT_EQ(b.seed, a.seed);
    EXPECT_EQ(b.fingerprint, a.fingerprint);

    const ReplayResult other = bbReplayVerifyDecoded(Golden(kGoldenGames[1].file), Options());
    ASSERT_EQ(other.verdict, ReplayVerdict::Reproduced) << other.message;
    for (uint64_t h : other.fingerprint)
        EXPECT_EQ(std::count(a.fingerprint.begin(), a.fingerprint.end(), h), 0);

    // The answer names it, compactly.
    const std::string json = bbReplayResultJson(a);
    char head[64];
    std::snprintf(head, sizeof head, "\"fingerprint\":\"%08x:%016llx,", a.seed,
                  static_cast<unsigned long long>(a.fingerprint[0]));
    EXPECT_NE(json.find(head), std::string::npos) << json;
}

TEST_F(FingerprintTest, TheAnswerStaysBoundedForTheLongestGame) {
    ReplayResult r;
    r.verdict = ReplayVerdict::Reproduced;
    r.userId = "12345678901234567";
    r.name = std::string(kReplayMaxText, 'W');
    r.score = 2147483647;
    r.seed = 4294967295u;
    r.fingerprint.assign(kFingerprintMax, ~uint64_t{0});
    EXPECT_LE(bbReplayResultJson(r).size(), 4096u);
}

}  // namespace
