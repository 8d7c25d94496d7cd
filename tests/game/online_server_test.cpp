// online_server_test.cpp: the game's online scores against the real score
// server: c_MyGame builds and sends each submission through its own HTTP
// client to quorvane-scored on a loopback port, and the reply, delivered by
// the game's update pump, fills the online board.
//
// The server runs as its own process with a database in a fresh folder; the
// game's score host is pointed at it. What the server does with requests that
// the game would never send is tested with the server itself; here the two
// sides meet.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "framework/profile.h"
#include "framework/scoreboard.h"
#include "game/game.h"
#include "wire/keyword.h"
#include "game/online_fixture.h"
#include "net/net.h"
#include "net/net_support.h"
#include "server/loopback.h"

namespace {

using nettest::PumpUntil;
using scoredtest::ServerProcess;

constexpr const char* kServer = QUORVANE_SCORED;
constexpr int kUserDate = 20261211;  // first half of every test player's user id

// One player's profile and best scores of the three game types.
struct Player {
    int id;       // second half of the user id
    String name;  // as typed; the game pads it to 13 characters
    std::array<int, 3> bests;
};

// The name as the game submits it: padded with spaces to 13 characters.
String Padded(String name) {
    name.resize(kZoltNameLength, u' ');
    return name;
}

std::string UserId(int id) {
    char text[18];
    std::snprintf(text, sizeof text, "%08d%09d", kUserDate, id);
    return text;
}

class OnlineServerTest : public OnlineFixture {
  protected:
    void SetUp() override {
        OnlineFixture::SetUp();
        savedHost_ = bbQuorvaneScoreHost;
        ASSERT_TRUE(StartServer());
    }

    // Every request must have called back before the game object goes away.
    void TearDown() override {
        EXPECT_TRUE(PumpUntil([this] {
            for (const auto& r : sent_)
                if (r->m_socket && r->m_socket->p_IsOpen()) return false;
            return true;
        }));
        bbQuorvaneScoreHost = savedHost_;
        OnlineFixture::TearDown();
    }

    // A server on the same database, and the game's score host pointed at it.
    bool StartServer() {
        server_ = std::make_unique<ServerProcess>();
        if (!server_->Start(kServer, database_, {"--rate-limit", "0"})) return false;
        bbQuorvaneScoreHost = bbStringFromUtf8("127.0.0.1:" + std::to_string(server_->port()));
        return true;
    }

    // Makes `p` the profile and local table, every best earned by handled emails.
    static void BecomePlayer(const Player& p) {
        for (int i = 0; i < kZoltNameLength; ++i)
            bb_zolt_ZOLT_Username[i] = i < static_cast<int>(p.name.size()) ? p.name[i] - 32 : 0;
        bb_zolt_ZOLT_UserIDA = kUserDate;
        bb_zolt_ZOLT_UserIDB = p.id;
        for (int& entry : bb_zolt_ZOLT_Score) entry = 0;
        for (int t = 1; t <= 3; ++t) {
            bb_zolt_ZOLT_Score[20 * t] = p.bests[t - 1];
            bb_zolt_ZOLT_Score[20 * t + 10] = p.bests[t - 1] / 10;
        }
    }

    // The game submits its current profile and pumps its update until the
    // reply has been handled; false when no request went out or none came back.
    bool Submit() {
        const auto before = game.m_request;
        game.p_SendScores(0);
        if (!game.m_request || game.m_request == before) return false;
        sent_.push_back(game.m_request);
        return PumpUntil([] { return bb_zolt_ZOLT_CanSend == 1; });
    }

    bool SubmitAs(const Player& p) {
        BecomePlayer(p);
        return Submit();
    }

    scoredtest::TempFolder folder_;
    std::string database_ = folder_.path() + "/scores.db";
    std::unique_ptr<ServerProcess> server_;
    c_MyGame game;
    std::vector<std::shared_ptr<c_HttpRequest>> sent_;
    String savedHost_;
};

TEST_F(OnlineServerTest, SubmissionsAreStoredAndTheReplyFillsTheOnlineBoard) {
    const Player players[] = {
        {1, u"Ada", {100, 500, 0}},      {2, u"Grace", {200, 400, 30}},
        {3, u"Linus", {300, 300, 60}},   {4, u"Barbara", {400, 200, 90}},
        {5, u"Edsger", {500, 100, 120}}, {6, u"Late", {10, 10, 10}},
    };

    ASSERT_TRUE(SubmitAs(players[0]));
    EXPECT_EQ(game.m_request->p_Status(), 200);
    EXPECT_EQ(bb_zolt_ZOLT_OnlineBoard, 1);
    EXPECT_EQ(bb_zolt_ZOLT_OnName[20], u"Ada          ");
    EXPECT_EQ(bb_zolt_ZOLT_OnScore[20], 100);
    EXPECT_EQ(bb_zolt_ZOLT_OnName[21], u"");
    EXPECT_EQ(bb_zolt_ZOLT_OnScore[21], 0);
    EXPECT_EQ(bb_zolt_ZOLT_OnName[60], u"");  // a zero best is not on the board

    for (const Player& p : players) {
        if (p.id == 1) continue;
        ASSERT_TRUE(SubmitAs(p)) << p.id;
    }
    // Best first in each game type; the latecomer is outside every top five.
    const int expected[3][5] = {{5, 4, 3, 2, 1}, {1, 2, 3, 4, 5}, {5, 4, 3, 2, 6}};
    for (int t = 1; t <= 3; ++t) {
        for (int k = 0; k < 5; ++k) {
            const Player& p = players[expected[t - 1][k] - 1];
            const int entry = 20 * t + k;
            EXPECT_EQ(bb_zolt_ZOLT_OnName[entry], Padded(p.name)) << entry;
            EXPECT_EQ(bb_zolt_ZOLT_OnScore[entry], p.bests[t - 1]) << entry;
        }
    }
    for (const Player& p : players) {
        ASSERT_TRUE(server_->WaitForLog("stored " + UserId(p.id))) << p.id << "\n"
                                                                   << server_->Log();
    }
}

TEST_F(OnlineServerTest, NamesWithBracesBarsAndSpacesComeBackWithoutBreakingTheReply) {
    // "{" travels scrambled and comes back as a space; "|" lies outside the
    // scrambled range, so the game already sends it as a space.
    ASSERT_TRUE(SubmitAs({1, u"{a|b c{ d  {", {500, 70, 20}}));
    ASSERT_TRUE(SubmitAs({2, u"Plain", {400, 80, 10}}));

    EXPECT_EQ(bb_zolt_ZOLT_OnlineBoard, 1);
    const String odd = u" a b c  d    ";
    EXPECT_EQ(bb_zolt_ZOLT_OnName[20], odd);
    EXPECT_EQ(bb_zolt_ZOLT_OnScore[20], 500);
    EXPECT_EQ(bb_zolt_ZOLT_OnName[21], u"Plain        ");
    EXPECT_EQ(bb_zolt_ZOLT_OnScore[21], 400);
    EXPECT_EQ(bb_zolt_ZOLT_OnName[40], u"Plain        ");
    EXPECT_EQ(bb_zolt_ZOLT_OnScore[40], 80);
    EXPECT_EQ(bb_zolt_ZOLT_OnName[41], odd);
    EXPECT_EQ(bb_zolt_ZOLT_OnScore[41], 70);
    EXPECT_EQ(bb_zolt_ZOLT_OnName[60], odd);
    EXPECT_EQ(bb_zolt_ZOLT_OnScore[60], 20);
    EXPECT_EQ(bb_zolt_ZOLT_OnName[61], u"Plain        ");
    EXPECT_EQ(bb_zolt_ZOLT_OnScore[61], 10);
    EXPECT_EQ(bb_zolt_ZOLT_OnName[62], u"");
}

TEST_F(OnlineServerTest, EqualScoresStayInTheOrderTheyWereReached) {
    // Arrival order differs from user id order.
    for (int id : {3, 1, 4, 2}) {
        ASSERT_TRUE(SubmitAs({id, u"P" + bbStringFromInt(id), {300, 0, 0}})) << id;
    }
    // Submitting the same best again, under a new name, keeps the place.
    ASSERT_TRUE(SubmitAs({3, u"P3 renamed", {300, 0, 0}}));

    const String order[] = {u"P3 renamed", u"P1", u"P4", u"P2"};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(bb_zolt_ZOLT_OnName[20 + k], Padded(order[k])) << k;
        EXPECT_EQ(bb_zolt_ZOLT_OnScore[20 + k], 300) << k;
    }
    EXPECT_EQ(bb_zolt_ZOLT_OnName[24], u"");
}

TEST_F(OnlineServerTest, ARestartedServerKeepsItsScores) {
    ASSERT_TRUE(SubmitAs({1, u"Before", {300, 20, 0}}));
    EXPECT_EQ(server_->Stop(SIGTERM), 0);
    ASSERT_TRUE(StartServer());

    ASSERT_TRUE(SubmitAs({2, u"After", {300, 0, 50}}));
    EXPECT_EQ(bb_zolt_ZOLT_OnName[20], u"Before       ");  // the older of the equal scores
    EXPECT_EQ(bb_zolt_ZOLT_OnName[21], u"After        ");
    EXPECT_EQ(bb_zolt_ZOLT_OnName[40], u"Before       ");
    EXPECT_EQ(bb_zolt_ZOLT_OnScore[40], 20);
    EXPECT_EQ(bb_zolt_ZOLT_OnName[60], u"After        ");
    EXPECT_EQ(bb_zolt_ZOLT_OnScore[60], 50);
}

TEST_F(OnlineServerTest, ARefusedSubmissionLeavesTheBoardAndTheNextOneGoesThrough) {
    ASSERT_TRUE(SubmitAs({1, u"Honest", {100, 0, 0}}));
    // A local table whose best was not earned 10 points per email.
    BecomePlayer({2, u"Forger", {990, 0, 0}});
    bb_zolt_ZOLT_Score[30] = 5;
    ASSERT_TRUE(Submit());
    EXPECT_NE(game.m_request->p_ResponseText().rfind(u"OnlineScores", 0), 0u);
    EXPECT_EQ(bb_zolt_ZOLT_OnlineBoard, 1);
    EXPECT_EQ(bb_zolt_ZOLT_OnName[20], u"Honest       ");
    EXPECT_EQ(bb_zolt_ZOLT_OnScore[20], 100);

    ASSERT_TRUE(SubmitAs({3, u"Next", {50, 0, 0}}));
    EXPECT_EQ(bb_zolt_ZOLT_OnName[20], u"Honest       ");
    EXPECT_EQ(bb_zolt_ZOLT_OnName[21], u"Next         ");
    EXPECT_EQ(bb_zolt_ZOLT_OnName[22], u"");
    // The log is in request order: once the next submission shows, so would the refused one.
    ASSERT_TRUE(server_->WaitForLog("stored " + UserId(3)));
    EXPECT_EQ(server_->Log().find("stored " + UserId(2)), std::string::npos) << server_->Log();
}

}  // namespace
