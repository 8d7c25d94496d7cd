// online_test.cpp: c_MyGame's online scores: who may submit, the payload and
// its token encoding as they reach the wire, the one-at-a-time rule with its
// forced and resumed exceptions, and the reading of the server's reply into
// the online board.
//
// Requests go to a small loopback peer (loopback_peer.h) that records each
// request and answers with a fixed text once the test lets it; the payload is
// read back by undoing the tokens and unscrambling with a table built here
// from the game's keyword.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/profile.h"
#include "framework/scoreboard.h"
#include "wire/scramble.h"
#include "game/game.h"
#include "game/game_fixture.h"  // MemoryHost
#include "wire/keyword.h"
#include "game/loopback_peer.h"
#include "game/online_fixture.h"
#include "net/net.h"
#include "net/net_support.h"

namespace {

using nettest::PumpUntil;

constexpr char16_t kTarget[] = u"/Scores.php?Game=0512&Score=";

// The request target of a recorded head: between "GET " and " HTTP/1.0".
std::string TargetOf(const std::string& head) {
    const size_t start = head.find(' ') + 1;
    return head.substr(start, head.find(" HTTP/1.0\r\n") - start);
}

// Undoes the token encoding: each five-character token back to its character.
String DecodeTokens(const String& encoded) {
    const std::pair<char16_t, char16_t> tokens[] = {
        {u'A', u'&'}, {u'B', u'\\'}, {u'C', u'\''}, {u'D', u'`'}, {u'E', u'"'},
        {u'F', u'/'}, {u'G', u'>'},  {u'H', u'#'},  {u'I', u'^'}, {u'J', u'{'},
        {u'K', u'}'}, {u'L', u'<'},  {u'M', u'|'},  {u'P', u'%'}, {u'Q', u'?'},
        {u'R', u'+'}, {u'S', u'$'},  {u'T', u','},  {u'U', u' '},
    };
    String out;
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded.compare(i, 2, u"*!") == 0 && i + 4 < encoded.size() &&
            encoded.compare(i + 3, 2, u"!*") == 0) {
            bool known = false;
            for (const auto& [letter, character] : tokens) {
                if (encoded[i + 2] == letter) {
                    out += character;
                    known = true;
                }
            }
            if (known) {
                i += 4;
                continue;
            }
        }
        out += encoded[i];
    }
    return out;
}

// The payload a recorded head carries, before scrambling.
std::string PayloadOf(const std::string& head) {
    const String target = bbStringFromUtf8(TargetOf(head));
    const String prefix(kTarget);
    if (target.compare(0, prefix.size(), prefix) != 0) return "not a submission: " + TargetOf(head);
    ScrambleTable table{};
    bbMakeScrambleTable(kQuorvaneKeyword, kQuorvaneGameNumber, table);
    return bbStringToUtf8(bbUnscrambleText(table, DecodeTokens(target.substr(prefix.size()))));
}

// A reply the game understands: five names and scores per game type, and
// something else in every unread piece.
std::vector<std::string> FullReplyPieces() {
    std::vector<std::string> pieces = {"OnlineScores"};
    for (int t = 1; t <= 3; ++t) {
        pieces.push_back("type" + std::to_string(t));
        for (int k = 0; k < 5; ++k) {
            pieces.push_back("Player " + std::to_string(t) + std::to_string(k));
            pieces.push_back(std::to_string(1000 * t - 10 * k));
            pieces.push_back("77");  // the rank: never read as a score
            pieces.push_back("2026-12-11");
        }
        pieces.push_back("unread");
    }
    return pieces;
}

String JoinPieces(const std::vector<std::string>& pieces, size_t count) {
    std::string text;
    for (size_t i = 0; i < count && i < pieces.size(); ++i) text += (i ? "{" : "") + pieces[i];
    return bbStringFromUtf8(text);
}

class OnlineTest : public OnlineFixture {
  protected:
    void SetUp() override {
        OnlineFixture::SetUp();
        SetName(u"Ada Lovelace");
        bb_zolt_ZOLT_UserIDA = 20261211;
        bb_zolt_ZOLT_UserIDB = 93000123;
        savedHost_ = bbQuorvaneScoreHost;
    }

    // Every request must have called back before the game object goes away.
    void TearDown() override {
        for (auto& stub : stubs_) stub->Release();
        EXPECT_TRUE(PumpUntil([this] {
            for (const auto& r : sent_)
                if (r->m_socket && r->m_socket->p_IsOpen()) return false;
            return true;
        }));
        stubs_.clear();
        bbQuorvaneScoreHost = savedHost_;
        OnlineFixture::TearDown();
    }

    static void SetName(const String& name) {
        for (int i = 0; i < kZoltNameLength; ++i)
            bb_zolt_ZOLT_Username[i] = i < static_cast<int>(name.size()) ? name[i] - 32 : 0;
    }

    // A loopback peer that the game's score host now points at.
    LoopbackPeer& Serve(std::string reply = "OnlineScores", bool held = false) {
        stubs_.push_back(std::make_unique<LoopbackPeer>(std::move(reply), held));
        bbQuorvaneScoreHost = stubs_.back()->Host();
        return *stubs_.back();
    }

    // Runs `send` and reports whether it started a new request.
    bool StartsRequest(const std::function<void()>& send) {
        const auto before = game.m_request;
        send();
        if (game.m_request == before || !game.m_request) return false;
        sent_.push_back(game.m_request);
        return true;
    }

    bool PumpUntilIdle() {
        return PumpUntil([] { return bb_zolt_ZOLT_CanSend == 1; });
    }

    static void FillOnlineArrays(int score, const String& name) {
        for (int i = 0; i < kZoltScoreEntries; ++i) {
            bb_zolt_ZOLT_OnScore[i] = score;
            bb_zolt_ZOLT_OnName[i] = name;
        }
    }

    // Hands the game a finished request whose response is `text`.
    void Reply(const String& text) {
        auto request = std::make_shared<c_HttpRequest>();
        request->m_responseText = text;
        game.p_OnHttpRequestComplete(request.get());
    }

    c_MyGame game;
    std::vector<std::unique_ptr<LoopbackPeer>> stubs_;
    std::vector<std::shared_ptr<c_HttpRequest>> sent_;
    String savedHost_;
};

// ---- who submits ----

TEST_F(OnlineTest, SubmitsOnlyANamedPlayerWhenNamesAreAllowedAndNothingIsRunning) {
    struct Case {
        const char* what;
        int allowName;
        const char16_t* name;
        int canSend;
        bool sends;
    };
    const Case cases[] = {
        {"named, idle", 1, u"Ada Lovelace", 1, true},
        {"never entered a name", 1, u"Name", 1, false},
        {"names not allowed", 0, u"Ada Lovelace", 1, false},
        {"a submission running", 1, u"Ada Lovelace", 0, false},
    };
    LoopbackPeer& stub = Serve();
    size_t expectedHeads = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bb_zolt_ZOLT_AllowName = c.allowName;
        bb_zolt_ZOLT_CanSend = c.canSend;
        SetName(c.name);
        EXPECT_EQ(StartsRequest([&] { game.p_SendScores(0); }), c.sends);
        EXPECT_EQ(bb_zolt_ZOLT_CanSend, c.sends ? 0 : c.canSend);
        if (c.sends) {
            ++expectedHeads;
            ASSERT_TRUE(PumpUntilIdle());
        }
        EXPECT_EQ(stub.Heads().size(), expectedHeads);
    }
}

// ---- the payload ----

TEST_F(OnlineTest, PayloadBeforeScramblingFollowsTheLayoutByteForByte) {
    // Best scores and their counts; the other entries of each block are not sent.
    bb_zolt_ZOLT_Score[20] = 1230;
    bb_zolt_ZOLT_Score[21] = 990;
    bb_zolt_ZOLT_Score[25] = 5;
    bb_zolt_ZOLT_Score[30] = 123;
    bb_zolt_ZOLT_Score[31] = 99;
    bb_zolt_ZOLT_Score[60] = 40;
    bb_zolt_ZOLT_Score[70] = 4;

    struct Case {
        const char16_t* name;
        int version, mode;
        std::string payload;
    };
    const Case cases[] = {
        {u"Ada Lovelace", 1, 0,
         "20261211093000123{Ada Lovelace {0512{0001{0000{1230{123{0{0{40{4{ZOLT{"},
        {u"{Bo & \"Jo\"/", 23, 0,
         "20261211093000123{{Bo & \"Jo\"/  {0512{0023{0000{1230{123{0{0{40{4{ZOLT{"},
        {u"Long names are cut", 12345, 0,
         "20261211093000123{Long names ar{0512{2345{0000{1230{123{0{0{40{4{ZOLT{"},
        {u"Ada Lovelace", 1, 7, "20261211093000123{Ada Lovelace {0512{0001{0007{ZOLT{"},
    };
    LoopbackPeer& stub = Serve();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        SetName(c.name);
        bb_zolt_ZOLT_GameVersion = c.version;
        ASSERT_TRUE(StartsRequest([&] { game.p_SendScores(c.mode); }));
        ASSERT_TRUE(PumpUntilIdle());
        const std::string head = stub.Heads().back();
        EXPECT_EQ(PayloadOf(head), c.payload);
        EXPECT_NE(head.find("\r\nHost: 127.0.0.1\r\n"), std::string::npos) << head;
    }
}

TEST_F(OnlineTest, SendsOneScorePairPerGameType) {
    LoopbackPeer& stub = Serve();
    bb_zolt_ZOLT_Score[20] = 10;
    bb_zolt_ZOLT_Score[30] = 1;
    bb_zolt_ZOLT_Score[40] = 20;
    bb_zolt_ZOLT_Score[50] = 2;
    bb_zolt_ZOLT_Levels = 2;
    ASSERT_TRUE(StartsRequest([&] { game.p_SendScores(0); }));
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(PayloadOf(stub.Heads().back()),
              "20261211093000123{Ada Lovelace {0512{0001{0000{10{1{20{2{ZOLT{");
}

TEST_F(OnlineTest, TokensReplaceEverySpecialCharacterAndNothingElse) {
    LoopbackPeer& stub = Serve();
    const String url = u"http://" + bbQuorvaneScoreHost + u"/Scores.php?Game=0512&Score=";
    const String payload = u"a&b\\c'd`e\"f/g>h#i^j{k}l<m|n%o?p+q$r,s t!*:=@[]_-.;()~Z9";
    const String encoded =
        u"a*!A!*b*!B!*c*!C!*d*!D!*e*!E!*f*!F!*g*!G!*h*!H!*i*!I!*j*!J!*k*!K!*l*!L!*m*!M!*n*!P!*"
        u"o*!Q!*p*!R!*q*!S!*r*!T!*s*!U!*t!*:=@[]_-.;()~Z9";

    ASSERT_TRUE(StartsRequest([&] { game.p_GetURL(url, payload, 1); }));
    EXPECT_EQ(game.m_request->m_url.m_url, url + encoded);
    EXPECT_EQ(game.m_request->m_callback, &game);
    bb_zolt_ZOLT_CanSend = 0;
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(stub.Heads().back(), "GET /Scores.php?Game=0512&Score=" + bbStringToUtf8(encoded) +
                                       " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");

    ASSERT_TRUE(StartsRequest([&] { game.p_GetURL(url, u"a&b c", 0); }));
    EXPECT_EQ(game.m_request->m_url.m_url, url + u"a&b c");
}

// ---- one submission at a time ----

TEST_F(OnlineTest, ASecondSubmissionBeforeTheReplySendsNothing) {
    LoopbackPeer& stub = Serve("OnlineScores", /*held=*/true);
    ASSERT_TRUE(StartsRequest([&] { game.p_SendScores(0); }));
    ASSERT_TRUE(PumpUntil([&] { return stub.Heads().size() == 1; }));
    nettest::PumpUpdates(5);
    EXPECT_FALSE(StartsRequest([&] { game.p_SendScores(0); }));
    EXPECT_EQ(bb_zolt_ZOLT_CanSend, 0);

    stub.Release();
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_TRUE(StartsRequest([&] { game.p_SendScores(0); }));
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(stub.Heads().size(), 2u);
}

TEST_F(OnlineTest, AForcedSubmissionOrAResumeAllowsANewOneBeforeTheReply) {
    bb_zolt_ZOLT_Loader = 0;  // past the loading screen
    struct Case {
        const char* what;
        std::function<void(c_MyGame&)> allow;
    };
    const Case cases[] = {
        {"forced in the update",
         [](c_MyGame& g) {
             bb_zolt_ZOLT_ForceSend = 1;
             g.p_OnUpdate();
         }},
        {"resumed, then a finished game submits",
         [](c_MyGame& g) {
             g.p_OnResume();
             EXPECT_EQ(bb_zolt_ZOLT_CanSend, 1);
             g.p_SendScores(0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackPeer& stub = Serve("OnlineScores", /*held=*/true);
        ASSERT_TRUE(StartsRequest([&] { game.p_SendScores(0); }));
        ASSERT_EQ(bb_zolt_ZOLT_CanSend, 0);
        EXPECT_TRUE(StartsRequest([&] { c.allow(game); }));
        EXPECT_EQ(bb_zolt_ZOLT_CanSend, 0);
        EXPECT_EQ(bb_zolt_ZOLT_ForceSend, 0);
        stub.Release();
        ASSERT_TRUE(PumpUntil([&] { return stub.Heads().size() == 2; }));
        ASSERT_TRUE(PumpUntilIdle());
    }
}

TEST_F(OnlineTest, AFailedConnectionAllowsTheNextSubmissionAndKeepsTheBoard) {
    bbQuorvaneScoreHost = bbStringFromUtf8("127.0.0.1:" + std::to_string(nettest::RefusedPort()));
    bb_zolt_ZOLT_OnlineBoard = 1;
    FillOnlineArrays(55, u"kept");
    ASSERT_TRUE(StartsRequest([&] { game.p_SendScores(0); }));
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(bb_zolt_ZOLT_OnlineBoard, 1);
    EXPECT_EQ(bb_zolt_ZOLT_OnScore[20], 55);
    EXPECT_EQ(bb_zolt_ZOLT_OnName[20], u"kept");
}

// ---- the reply ----

TEST_F(OnlineTest, AFullReplyFillsFiveEntriesOfEachGameType) {
    FillOnlineArrays(-1, u"untouched");
    bb_zolt_ZOLT_CanSend = 0;
    Reply(JoinPieces(FullReplyPieces(), 64) + u"{extra{pieces");

    EXPECT_EQ(bb_zolt_ZOLT_CanSend, 1);
    EXPECT_EQ(bb_zolt_ZOLT_OnlineBoard, 1);
    for (int t = 1; t <= 3; ++t) {
        for (int k = 0; k < 5; ++k) {
            const int entry = 20 * t + k;
            EXPECT_EQ(bb_zolt_ZOLT_OnScore[entry], 1000 * t - 10 * k) << entry;
            EXPECT_EQ(bb_zolt_ZOLT_OnName[entry],
                      bbStringFromUtf8("Player " + std::to_string(t) + std::to_string(k)))
                << entry;
        }
        for (int entry : {20 * t - 1, 20 * t + 5, 20 * t + 19}) {
            EXPECT_EQ(bb_zolt_ZOLT_OnScore[entry], -1) << entry;
            EXPECT_EQ(bb_zolt_ZOLT_OnName[entry], u"untouched") << entry;
        }
    }
    EXPECT_EQ(bb_zolt_ZOLT_OnScore[80], -1);
}

TEST_F(OnlineTest, AShortReplyReadsItsMissingPiecesAsEmpty) {
    const std::vector<std::string> full = FullReplyPieces();
    for (size_t count = 1; count <= 64; ++count) {
        SCOPED_TRACE(count);
        FillOnlineArrays(-1, u"stale");
        Reply(JoinPieces(full, count));
        EXPECT_EQ(bb_zolt_ZOLT_OnlineBoard, 1);
        for (int t = 1; t <= 3; ++t) {
            for (int k = 0; k < 5; ++k) {
                const size_t i = 3 + 22 * (t - 1) + 4 * k;
                const int entry = 20 * t + k;
                EXPECT_EQ(bb_zolt_ZOLT_OnScore[entry], i < count ? 1000 * t - 10 * k : 0);
                EXPECT_EQ(bb_zolt_ZOLT_OnName[entry],
                          i - 1 < count ? bbStringFromUtf8(full[i - 1]) : String());
            }
        }
    }
}

TEST_F(OnlineTest, ScorePiecesAreReadAsLeadingDecimalNumbers) {
    struct Case {
        std::string piece;
        int score;
    };
    const Case cases[] = {
        {"120", 120},
        {"", 0},
        {"  -42xyz", -42},
        {"+7", 7},
        {"abc", 0},
        {"3.9", 3},
        // Only the first 63 characters count.
        {std::string(62, ' ') + "5", 5},
        {std::string(63, ' ') + "5", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.piece);
        Reply(bbStringFromUtf8("OnlineScores{1{Ann{" + c.piece + "{1{d"));
        EXPECT_EQ(bb_zolt_ZOLT_OnScore[20], c.score);
        EXPECT_EQ(bb_zolt_ZOLT_OnName[20], u"Ann");
    }
}

TEST_F(OnlineTest, TextBeforeTheFirstBraceClearsTheBoard) {
    FillOnlineArrays(55, u"kept");
    for (const char* reply :
         {"OnlineScoresX{1{Ann{120", "OnlineScores 2026{1{Ann{120", "OnlineScoresOnlineScores"}) {
        SCOPED_TRACE(reply);
        bb_zolt_ZOLT_OnlineBoard = 1;
        bb_zolt_ZOLT_CanSend = 0;
        Reply(bbStringFromUtf8(reply));
        EXPECT_EQ(bb_zolt_ZOLT_OnlineBoard, 0);
        EXPECT_EQ(bb_zolt_ZOLT_CanSend, 1);
        EXPECT_EQ(bb_zolt_ZOLT_OnScore[20], 55);
        EXPECT_EQ(bb_zolt_ZOLT_OnName[20], u"kept");
    }
}

TEST_F(OnlineTest, AReplyNotStartingWithTheHeaderChangesNothingButAllowsTheNextSubmission) {
    FillOnlineArrays(55, u"kept");
    for (const char* reply :
         {"", "Refused: bad score", "onlinescores{1{Ann{120", "OnlineScore{1{Ann{120",
          " OnlineScores{1{Ann{120", "{OnlineScores"}) {
        SCOPED_TRACE(reply);
        bb_zolt_ZOLT_OnlineBoard = 1;
        bb_zolt_ZOLT_CanSend = 0;
        Reply(bbStringFromUtf8(reply));
        EXPECT_EQ(bb_zolt_ZOLT_CanSend, 1);
        EXPECT_EQ(bb_zolt_ZOLT_OnlineBoard, 1);
        EXPECT_EQ(bb_zolt_ZOLT_OnScore[20], 55);
        EXPECT_EQ(bb_zolt_ZOLT_OnName[20], u"kept");
    }
}

TEST_F(OnlineTest, TheReplyOfASubmissionReachesTheBoard) {
    Serve("OnlineScores{1{Zed{990{1{2026-12-11");
    ASSERT_TRUE(StartsRequest([&] { game.p_SendScores(0); }));
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(bb_zolt_ZOLT_OnlineBoard, 1);
    EXPECT_EQ(bb_zolt_ZOLT_OnName[20], u"Zed");
    EXPECT_EQ(bb_zolt_ZOLT_OnScore[20], 990);
    EXPECT_EQ(bb_zolt_ZOLT_OnName[21], u"");
}

// ---- the game's own submissions ----

// The online tests with the state file in memory, for the game's operations
// that save or load the record.
class GameSubmissionTest : public OnlineTest {
  protected:
    void SetUp() override {
        OnlineTest::SetUp();
        bb_app__game = &memory;
    }
    // Records a finished game of type Normal with this score and count.
    void FinishGame(float score, float count) {
        bb_zolt_ZOLT_GameType = kGameTypeNormal;
        bb_zolt_plr[kPlrScore] = score;
        bb_zolt_plr[kPlrCount] = count;
        bb_zolt_ZOLT_GameMode = kModeRecord;
    }
    MemoryHost memory;
};

// Recording a game submits, through p_SendScores, the table as it stands
// after the record: the first of every five games, or a new best.
TEST_F(GameSubmissionTest, RecordingAGameSubmitsTheNewTableOnItsTurnOrANewBest) {
    struct Case {
        int gamesBefore;
        float score;
        bool sends;
        std::string normalPair;  // best score and count of type Normal sent
    };
    const Case cases[] = {
        {0, 50, true, "{900{90{"},      // the first game
        {1, 50, false, ""},             // neither
        {4, 50, false, ""},             // the fifth game
        {5, 50, true, "{900{90{"},      // the sixth: first of the next five
        {2, 1200, true, "{1200{120{"},  // a new best
    };
    LoopbackPeer& stub = Serve();
    size_t heads = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gamesBefore);
        for (int r = 0; r < 5; ++r) {
            bb_zolt_ZOLT_Score[40 + r] = 900 - 100 * r;  // Normal's best five
            bb_zolt_ZOLT_Score[50 + r] = 90 - 10 * r;    // and their counts
        }
        bb_zolt_ZOLT_Set[5] = c.gamesBefore;
        FinishGame(c.score, c.score / 10);
        EXPECT_EQ(StartsRequest([&] { game.p_GotoMenu(); }), c.sends);
        EXPECT_EQ(bb_zolt_ZOLT_GameMode, kModeMenu);
        if (!c.sends) continue;
        ASSERT_TRUE(PumpUntilIdle());
        ASSERT_EQ(stub.Heads().size(), ++heads);
        const std::string payload = PayloadOf(stub.Heads().back());
        EXPECT_EQ(payload.substr(payload.find("{0000{")), "{0000{0{0" + c.normalPair + "0{0{ZOLT{");
    }
}

// Start-up loads the record and submits once for a named player; the forced
// flag is left clear, so the first update sends nothing more.
TEST_F(GameSubmissionTest, StartUpSubmitsOnceForANamedPlayer) {
    LoopbackPeer& stub = Serve();
    bb_zolt_ZOLT_Score[20] = 340;
    bb_zolt_ZOLT_Score[30] = 34;
    bb_zolt_Save();  // the record of an earlier run: "Ada Lovelace", 340 on Slow
    bbInitZoltProfile();
    bbInitZoltScoreboard();

    ASSERT_TRUE(StartsRequest([&] { game.p_OnCreate(); }));
    EXPECT_EQ(bb_zolt_ZOLT_ForceSend, 0);
    ASSERT_TRUE(PumpUntilIdle());
    ASSERT_EQ(stub.Heads().size(), 1u);
    EXPECT_EQ(PayloadOf(stub.Heads()[0]),
              "20261211093000123{Ada Lovelace {0512{0001{0000{340{34{0{0{0{0{ZOLT{");
    bb_zolt_ZOLT_Loader = 0;
    game.p_OnUpdate();
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(stub.Heads().size(), 1u);

    // A player who never entered a name submits nothing.
    memory.state.clear();
    bbInitZoltProfile();
    EXPECT_FALSE(StartsRequest([&] { game.p_OnCreate(); }));
}

// The reply is handed over inside the game's update; nothing else collects it.
TEST_F(GameSubmissionTest, TheReplyArrivesThroughTheUpdate) {
    Serve("OnlineScores{1{Zed{990{1{2026-12-11");
    bb_zolt_ZOLT_Loader = 0;
    bb_zolt_ZOLT_GameMode = kModeMenu;
    ASSERT_TRUE(StartsRequest([&] { game.p_SendScores(0); }));
    EXPECT_EQ(bb_zolt_ZOLT_CanSend, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (bb_zolt_ZOLT_CanSend == 0 && std::chrono::steady_clock::now() < deadline) {
        game.p_OnUpdate();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(bb_zolt_ZOLT_CanSend, 1) << "no update delivered the reply";
    EXPECT_EQ(bb_zolt_ZOLT_OnlineBoard, 1);
    EXPECT_EQ(bb_zolt_ZOLT_OnName[20], u"Zed");
    EXPECT_EQ(bb_zolt_ZOLT_OnScore[20], 990);
}

}  // namespace
