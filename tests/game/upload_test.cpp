// upload_test.cpp: the replay upload that follows an end-of-game submission:
// it waits for the submission's reply and for the recorder's replay of that
// game, never runs beside a submission, carries the replay's bytes unchanged,
// and is dropped when there is nothing to send.
//
// Requests go to a loopback peer (loopback_peer.h) that keeps each whole
// request and answers once the test lets it.
#include "game/upload.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "framework/framework.h"
#include "game/game.h"
#include "game/loopback_peer.h"
#include "game/online_fixture.h"
#include "game/recorder.h"
#include "host/tape.h"
#include "net/net_support.h"

namespace {

using nettest::PumpUntil;

bool IsUpload(const std::string& request) {
    return request.rfind("POST /Replay.php?", 0) == 0;
}

class UploadTest : public OnlineFixture {
  protected:
    void SetUp() override {
        OnlineFixture::SetUp();
        bbUploadReset();
        bbRecorderSetFolder("");  // keep replays in memory only
        savedHost_ = bbQuorvaneScoreHost;
        bbQuorvaneScoreHost = peer_.Host();
        const String name = u"Ada Lovelace";
        for (int i = 0; i < kZoltNameLength; ++i)
            bb_zolt_ZOLT_Username[i] = i < static_cast<int>(name.size()) ? name[i] - 32 : 0;
        bb_zolt_ZOLT_UserIDA = 20261211;
        bb_zolt_ZOLT_UserIDB = 93000123;
    }
    void TearDown() override {
        peer_.Release();
        EXPECT_TRUE(PumpUntil([] { return bb_zolt_ZOLT_CanSend == 1 && !bbUploadRunning(); }));
        bbUploadReset();
        bbRecorderAbandon();
        bbRecorderSetFolder("replays");
        bbQuorvaneScoreHost = savedHost_;
        OnlineFixture::TearDown();
    }

    // A game of `type` scoring `score` runs through the recorder: started,
    // played for a few updates, and recorded (mode 1), where the game submits.
    void PlayUntilRecorded(int type, int score) {
        bb_zolt_ZOLT_Loader = 0;
        bb_zolt_ZOLT_GameMode = kModeStart;
        bbRecorderAfterUpdate();
        ASSERT_TRUE(bbTapeRecording());
        bb_zolt_ZOLT_GameType = type;
        for (int u = 0; u < 3; ++u) {
            bbTapeStep(TapeEvent::Update);
            bb_zolt_ZOLT_GameMode = kModePlaying;
            bb_zolt_plr[kPlrScore] = static_cast<float>(score);
            bbRecorderAfterUpdate();
        }
        bb_zolt_ZOLT_GameMode = kModeRecord;
        bbRecorderAfterUpdate();
    }
    // The submission the end of that game sends, as the game sends it.
    void Submit() {
        const auto before = game_.m_request;
        game_.p_SendScores(0);
        ASSERT_NE(game_.m_request, before);
        bbUploadExpect(game_.m_request);
    }
    // Back at the menu: the recorder finishes the replay.
    static void BackToMenu() {
        bb_zolt_ZOLT_GameMode = kModeMenu;
        bbRecorderAfterUpdate();
    }
    // Delivers finished requests and runs the upload step, as updates do.
    bool StepUntil(const std::function<bool()>& done) {
        return PumpUntil([&] {
            bbUploadStep();
            return done();
        });
    }
    size_t Uploads() {
        size_t n = 0;
        for (const std::string& r : peer_.Requests()) n += IsUpload(r);
        return n;
    }

    LoopbackPeer peer_;
    c_MyGame game_;
    String savedHost_;
};

TEST_F(UploadTest, TheSubmittedGamesReplayFollowsTheReplyWithItsBytesUnchanged) {
    peer_.Hold();
    PlayUntilRecorded(2, 30);
    Submit();
    BackToMenu();
    ASSERT_NE(bbRecorderLastReplay(), nullptr);
    // The replay is ready but the submission's reply is not in, even once a
    // resume has let further submissions start.
    game_.p_OnResume();
    ASSERT_EQ(bb_zolt_ZOLT_CanSend, 1);
    for (int u = 0; u < 20; ++u) bbUploadStep();
    EXPECT_EQ(bbUploadRunning(), nullptr);

    peer_.Release();
    ASSERT_TRUE(StepUntil([this] { return Uploads() == 1; }));
    const std::vector<std::string> requests = peer_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].rfind("GET /Scores.php?", 0), 0u) << "the submission goes first";
    const std::string& upload = requests[1];
    EXPECT_EQ(upload.rfind("POST /Replay.php?Game=0512&User=" + bbStringToUtf8(bb_zolt_MyUserID()) +
                               " HTTP/1.0\r\n",
                           0),
              0u)
        << upload.substr(0, 80);
    EXPECT_NE(upload.find("Content-Type: application/octet-stream\r\n"), std::string::npos);
    const std::vector<uint8_t> bytes = bbReplayEncode(*bbRecorderLastReplay());
    const std::string body = upload.substr(upload.find("\r\n\r\n") + 4);
    EXPECT_EQ(body, std::string(bytes.begin(), bytes.end()));
    ReplayFile decoded;
    EXPECT_EQ(bbReplayDecode(bytes, decoded), "");
    EXPECT_EQ(decoded.score, 30);
    EXPECT_EQ(decoded.gameType, 2);
}

TEST_F(UploadTest, NoUploadRunsBesideASubmission) {
    PlayUntilRecorded(1, 20);
    Submit();
    BackToMenu();
    ASSERT_TRUE(PumpUntil([] { return bb_zolt_ZOLT_CanSend == 1; }));
    // A forced submission starts before the upload's turn and is held.
    peer_.Hold();
    const size_t before = peer_.Requests().size();
    game_.p_SendScores(0);
    ASSERT_EQ(bb_zolt_ZOLT_CanSend, 0);
    ASSERT_TRUE(PumpUntil([&] { return peer_.Requests().size() == before + 1; }));
    for (int u = 0; u < 20; ++u) bbUploadStep();
    EXPECT_EQ(bbUploadRunning(), nullptr);
    EXPECT_EQ(Uploads(), 0u);
    peer_.Release();
    ASSERT_TRUE(StepUntil([this] { return Uploads() == 1; }));
}

TEST_F(UploadTest, NothingIsSentWhenTheGameLeftNoMatchingReplay) {
    struct Case {
        const char* what;
        void (*between)();  // after the submission's reply, before the step
    };
    const Case cases[] = {
        {"a new game starts before the replay is finished",
         [] { bb_zolt_ZOLT_GameMode = kModePlaying; }},
        {"the finished replay is of another score",
         [] {
             bb_zolt_plr[kPlrScore] = 90;
             BackToMenu();
         }},
    };
    for (const Case& c : cases) {
        bbUploadReset();
        PlayUntilRecorded(3, 40);
        Submit();
        ASSERT_TRUE(PumpUntil([] { return bb_zolt_ZOLT_CanSend == 1; })) << c.what;
        c.between();
        for (int u = 0; u < 20; ++u) bbUploadStep();
        BackToMenu();
        for (int u = 0; u < 20; ++u) bbUploadStep();
        EXPECT_EQ(bbUploadRunning(), nullptr) << c.what;
        EXPECT_EQ(Uploads(), 0u) << c.what;
        bbRecorderAbandon();
    }
}

TEST_F(UploadTest, AReplayedGameUploadsNothing) {
    PlayUntilRecorded(2, 30);
    Submit();
    BackToMenu();
    ASSERT_TRUE(PumpUntil([] { return bb_zolt_ZOLT_CanSend == 1; }));
    bbTapeStartReplay(bbRecorderLastReplay()->tape);
    for (int u = 0; u < 20; ++u) bbUploadStep();
    EXPECT_EQ(bbUploadRunning(), nullptr);
    bbTapeStopReplay();
    EXPECT_EQ(Uploads(), 0u);
}

// A kept best of the replays folder, as the recorder stored it: the player's.
ReplayFile KeptGame(int type, int score) {
    ReplayFile r;
    r.build = "test";
    r.userId = bbStringToUtf8(bb_zolt_MyUserID());
    r.gameType = type;
    r.score = score;
    r.updates = 60;
    r.checkpoints = {{60, 0x1000u * static_cast<uint64_t>(type) + static_cast<uint64_t>(score)}};
    r.snapshot.assign(100, 1);
    r.tape.assign(100, static_cast<uint8_t>(score));
    return r;
}

std::string Body(const std::string& request) {
    return request.substr(request.find("\r\n\r\n") + 4);
}

std::string Encoded(const ReplayFile& r) {
    const std::vector<uint8_t> bytes = bbReplayEncode(r);
    return std::string(bytes.begin(), bytes.end());
}

// Bests set while the server was away: kept in the replays folder, sent once
// the start-up submission is answered, and never again once queued.
TEST_F(UploadTest, KeptBestsFollowTheStartupSubmissionOnceEach) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qv-offline-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    for (const auto& [type, score] : {std::pair{1, 50}, {1, 90}, {3, 40}, {2, 10}})
        ASSERT_TRUE(bbRecorderStore(KeptGame(type, score), folder.string()));
    // The Normal best was queued in an earlier session.
    std::ofstream(folder / kUploadedList) << "0000000000002"
                                          << "00a\n";
    bbRecorderSetFolder(folder.string());

    auto startUp = [this] {
        bbUploadReset();
        game_.p_SendScores(0);
        bbUploadStartup(game_.m_request);
        ASSERT_TRUE(StepUntil([] { return bb_zolt_ZOLT_CanSend == 1 && !bbUploadRunning(); }));
        for (int u = 0; u < 20; ++u) bbUploadStep();
        ASSERT_TRUE(StepUntil([] { return !bbUploadRunning(); }));
    };
    startUp();
    const std::vector<std::string> first = peer_.Requests();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].rfind("GET /Scores.php?", 0), 0u) << "the submission goes first";
    const std::string url =
        "POST /Replay.php?Game=0512&User=" + bbStringToUtf8(bb_zolt_MyUserID()) + " HTTP/1.0";
    std::vector<std::string> bodies;
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(first[i].rfind(url, 0), 0u) << first[i].substr(0, 80);
        bodies.push_back(Body(first[i]));
    }
    EXPECT_EQ(bodies,
              (std::vector<std::string>{Encoded(KeptGame(1, 90)), Encoded(KeptGame(3, 40))}));

    startUp();
    EXPECT_EQ(Uploads(), 2u) << "each queued best is sent once";
    std::filesystem::remove_all(folder);
}

}  // namespace
