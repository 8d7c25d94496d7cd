// A game played by a script on the headless host, by a named player, goes
// through the game's own online code to the real score server: the end of
// the game submits, the board that comes back does not rank it yet, the
// game uploads its replay after that reply, the server re-runs it, and the
// next board the game receives ranks the game's score under its name.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "framework/framework.h"
#include "game/game.h"
#include "game/recorder.h"
#include "game/upload.h"
#include "host/app.h"
#include "replay/scripted.h"
#include "replay/stage.h"
#include "server/loopback.h"

namespace {

constexpr char16_t kPlayer[] = u"Grace Hopper";
constexpr int kGameType = 1;
constexpr auto kGuard = std::chrono::seconds(60);  // far beyond a healthy run

// Runs the stage's game one update (and the render before it) at a time.
class ScriptedRun {
  public:
    explicit ScriptedRun(ReplayStage& stage) : stage_(stage) {}
    void Step(const std::vector<ScriptedKey>& script) {
        for (; next_ < script.size() && script[next_].update <= update_; ++next_) {
            bb_app__game->KeyEvent(
                script[next_].down ? c_BBGameEvent::KeyDown : c_BBGameEvent::KeyUp,
                script[next_].key);
        }
        stage_.Host().Tick();
        bb_app__game->RenderGame();
        stage_.Host().Tick();
        bb_app__game->UpdateGame();
        ++update_;
    }
    // Updates until `done` holds or the guard runs out; sleeps a little
    // between updates so the server's threads and the verifier get the CPU.
    bool StepUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + kGuard;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Step({});
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

  private:
    ReplayStage& stage_;
    size_t next_ = 0;
    uint32_t update_ = 0;
};

void SetPlayerName(const String& name) {
    for (int i = 0; i < kZoltNameLength; ++i)
        bb_zolt_ZOLT_Username[i] = i < static_cast<int>(name.size()) ? name[i] - 32 : 0;
}

// Where the online board of game type `type` lists `name`, or -1.
int OnlineRankOf(int type, const String& name) {
    for (int k = 0; k < 5; ++k)
        if (bb_zolt_ZOLT_OnName[20 * type + k] == name) return k;
    return -1;
}

TEST(VerifiedBoard, AGamesScoreReachesTheBoardOnlyOnceTheServerHasReRunItsReplay) {
    scoredtest::TempFolder folder;
    scoredtest::ServerProcess server;
    server.verifyReplays = true;
    ASSERT_TRUE(server.Start(QUORVANE_SCORED, folder.path() + "/scores.db")) << server.Log();

    bbRecorderSetFolder("");
    ReplayStage stage(QV_DATA_FOLDER);
    ASSERT_EQ(stage.Start(), "");
    const String savedHost = bbQuorvaneScoreHost;
    bbQuorvaneScoreHost = bbStringFromUtf8("127.0.0.1:" + std::to_string(server.port()));
    bbUploadReset();
    SetPlayerName(kPlayer);
    const String name = bb_zolt_MyName();

    // Play until the recorder has the finished game.
    ScriptedRun run(stage);
    const std::vector<ScriptedKey> script = bbScriptedGame(kGameType, 1800);
    const uint32_t finished = bbRecorderFinished();
    for (uint32_t u = 0; u < 20000 && bbRecorderFinished() == finished; ++u) run.Step(script);
    ASSERT_NE(bbRecorderFinished(), finished) << "the scripted game did not finish";
    const int32_t score = bbRecorderLastReplay()->score;
    ASSERT_GT(score, 0) << "the script must score to reach a board";
    EXPECT_EQ(bbRecorderLastReplay()->name, bbStringToUtf8(name));

    // The submission's reply came back without the game on it; then the
    // upload ran and the server verified the replay.
    ASSERT_TRUE(run.StepUntil([] { return bb_zolt_ZOLT_CanSend == 1; })) << server.Log();
    EXPECT_EQ(bb_zolt_ZOLT_OnlineBoard, 1) << "the submission was answered with a board";
    EXPECT_EQ(OnlineRankOf(kGameType, name), -1) << "ranked before its replay was verified";
    // Later submissions' boards rank the game once its replay is verified.
    ASSERT_TRUE(run.StepUntil([&] {
        if (OnlineRankOf(kGameType, name) >= 0) return true;
        if (bb_zolt_ZOLT_CanSend == 1) bb_zolt_ZOLT_ForceSend = 1;
        return false;
    })) << server.Log();
    const int rank = OnlineRankOf(kGameType, name);
    ASSERT_GE(rank, 0) << server.Log();
    EXPECT_EQ(bb_zolt_ZOLT_OnScore[20 * kGameType + rank], score);

    bbQuorvaneScoreHost = savedHost;
    bbRecorderSetFolder("replays");
}

}  // namespace
