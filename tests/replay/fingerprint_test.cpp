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
#include "stolen_replay.h"

namespace {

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

    const ReplayFile stolen = StolenReplay(original, QV_DATA_FOLDER);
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
