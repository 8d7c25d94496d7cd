// replay_loopback_test.cpp: replay uploads to the real quorvane-scored on
// loopback, with the real verifier beside it. An upload is answered once it
// is committed to the queue and is then verified; uploads the server must
// not take are refused by status before their body is read, and whatever a
// replay makes the verifier do, the server goes on serving.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "game/replay_file.h"
#include "replay/stolen_replay.h"
#include "replays/replay_queue.h"
#include "server/game_payload.h"
#include "server/golden_uploads.h"
#include "server/loopback.h"
#include "wire/longest_game.h"

namespace {

using scoredtest::Exchange;
using scoredtest::GameSubmission;
using scoredtest::Get;
using scoredtest::HttpReply;
using scoredtest::ServerProcess;
using scoredtest::SubmissionTarget;
using scoredtest::UploadRequest;

constexpr const char* kServer = QUORVANE_SCORED;

ReplayFile Decoded(const std::string& bytes) {
    ReplayFile replay;
    EXPECT_EQ(bbReplayDecode(
                  std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), replay),
              "");
    return replay;
}

std::string Encoded(const ReplayFile& replay) {
    const std::vector<uint8_t> bytes = bbReplayEncode(replay);
    return std::string(bytes.begin(), bytes.end());
}

// A hostile writer's replay: a real game's, its header claiming `updates`
// with checkpoints where the recorder puts them, so only the length is wrong.
ReplayFile Claiming(ReplayFile replay, uint32_t updates) {
    replay.checkpoints.clear();
    for (uint32_t u = kReplayCheckpointEvery; u < updates; u += kReplayCheckpointEvery)
        replay.checkpoints.push_back({u, u});
    replay.checkpoints.push_back({updates, updates});
    replay.updates = updates;
    return replay;
}

// The name a board shows: the game's padded name without its spaces.
std::string Shown(const std::string& name) {
    return name.substr(0, name.find_last_not_of(' ') + 1);
}

// Whether /metrics shows `line` within a few seconds (a verdict is counted
// after it is recorded).
bool MetricsShow(uint16_t port, const std::string& line, std::string& body) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        body = Get(port, "/metrics").body;
        if (body.find(line) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class ReplayLoopbackTest : public testing::Test {
  protected:
    void SetUp() override {
        server_.verifyReplays = true;
        ASSERT_TRUE(server_.Start(kServer, database_, {"--rate-limit", "0", "--verifiers", "1"}));
        std::string error;
        db_ = scored::db::Database::Open(database_, {}, error);
        ASSERT_NE(db_, nullptr) << error;
        queue_ = std::make_unique<scored::ReplayQueue>(*db_);
    }

    HttpReply Upload(const std::string& user, const std::string& body) {
        return Exchange(server_.port(), UploadRequest(user, body));
    }

    // The stored record of replay `id` once it is judged (deadline: a
    // stuck verifier fails the test instead of hanging it).
    scored::ReplayRecord Judged(int64_t id) {
        scored::ReplayRecord r;
        std::string error;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (queue_->Read(id, r, error) && (r.state == scored::ReplayState::kVerified ||
                                               r.state == scored::ReplayState::kRefused))
                return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "replay " << id << " not judged: " << error;
        return r;
    }

    // The stored best of a player and game type, ranked or not; -1 when none.
    int StoredBest(const std::string& user, int gameType) {
        sqlite3* db = nullptr;
        sqlite3_stmt* read = nullptr;
        int best = -1;
        if (sqlite3_open_v2(database_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "SELECT score FROM scores WHERE user_id = ?1 AND game_type = ?2",
                               -1, &read, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(read, 1, user.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(read, 2, gameType);
            if (sqlite3_step(read) == SQLITE_ROW) best = sqlite3_column_int(read, 0);
        }
        sqlite3_finalize(read);
        sqlite3_close(db);
        return best;
    }

    scoredtest::TempFolder folder_;
    std::string database_ = folder_.path() + "/scores.db";
    ServerProcess server_;
    std::unique_ptr<scored::db::Database> db_;
    std::unique_ptr<scored::ReplayQueue> queue_;
};

TEST_F(ReplayLoopbackTest, AnUploadIsAnsweredOnceQueuedAndThenVerified) {
    const std::string golden = ReadGolden("fast.qvr");
    const std::string user = GoldenUser(golden);
    const HttpReply reply = Upload(user, golden);
    EXPECT_EQ(reply.status, 200) << reply.body;
    // Answered only after the commit: the row is there as soon as the reply is.
    scored::ReplayRecord stored;
    std::string error;
    ASSERT_TRUE(queue_->Read(1, stored, error)) << error;
    EXPECT_EQ(stored.claimedUserId, user);

    const scored::ReplayRecord r = Judged(1);
    EXPECT_EQ(r.state, scored::ReplayState::kVerified) << r.reason;
    EXPECT_EQ(r.userId, user);
    int32_t proved = 0;
    ASSERT_TRUE(queue_->ProvedBest(user, r.gameType, proved, error)) << error;
    EXPECT_EQ(proved, r.score);
    EXPECT_GT(proved, 0);
    EXPECT_TRUE(server_.WaitForLog("queued replay 1 of " + user));
}

TEST_F(ReplayLoopbackTest, MetricsCountTheVerdictsAndShowTheQueue) {
    const std::string golden = ReadGolden("fast.qvr");
    const std::string user = GoldenUser(golden);
    ASSERT_EQ(Upload(user, golden).status, 200);
    ASSERT_EQ(Upload(user, golden.substr(0, golden.size() / 2)).status, 200);
    EXPECT_EQ(Judged(1).state, scored::ReplayState::kVerified);
    EXPECT_EQ(Judged(2).state, scored::ReplayState::kRefused);
    const std::vector<std::string> expected = {
        "quorvane_verification_queue_length 0\n",
        "quorvane_verification_verdicts_total{verdict=\"verified\"} 1\n",
        "quorvane_verification_verdicts_total{verdict=\"refused\"} 1\n",
        // The verified replay only: the refused one's bytes are gone.
        "quorvane_replay_storage_bytes " + std::to_string(golden.size()) + "\n"};
    std::string body;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto shown = [&] {
        for (const std::string& line : expected)
            if (body.find(line) == std::string::npos) return false;
        return true;
    };
    while (!shown() && std::chrono::steady_clock::now() < deadline) {
        body = Get(server_.port(), "/metrics").body;
        if (!shown()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(shown()) << body;
}

TEST_F(ReplayLoopbackTest, OnlyABestItsReplayReachedIsOnTheBoards) {
    const std::string golden = ReadGolden("fast.qvr");
    const std::string user = GoldenUser(golden);
    ReplayFile replay;
    bbReplayDecode(std::span(reinterpret_cast<const uint8_t*>(golden.data()), golden.size()),
                   replay);
    ASSERT_EQ(replay.gameType, 3);
    const int score = replay.score;
    // The player's submission and its game's replay; a forger's submission
    // of a valid layout (score ten times the count) with no replay; and the
    // player again, claiming more than the replay reached, in another game type.
    const GameSubmission player{user, "Grace        ", {{{0, 0}, {0, 0}, {score, score / 10}}}};
    const GameSubmission forger{
        "20251211000000666", "Forger       ", {{{0, 0}, {0, 0}, {990, 99}}}};
    const GameSubmission boaster{
        "20251211000000777", "Boaster      ", {{{0, 0}, {0, 0}, {score, score / 10}}}};
    for (const GameSubmission& s : {player, forger, boaster}) {
        const HttpReply reply = Get(server_.port(), SubmissionTarget(s));
        ASSERT_EQ(reply.status, 200);
        ASSERT_EQ(reply.body.rfind("OnlineScores", 0), 0u) << reply.body;
        EXPECT_EQ(reply.body.find(s.name.substr(0, 5)), std::string::npos)
            << "an unverified best is in its own reply: " << reply.body;
    }
    EXPECT_EQ(StoredBest(forger.userId, 3), 990) << "the forged best is kept, unranked";
    // The boaster uploads the player's replay as their own: refused.
    EXPECT_EQ(Upload(boaster.userId, golden).status, 200);
    EXPECT_EQ(Judged(1).state, scored::ReplayState::kRefused);
    EXPECT_EQ(Upload(user, golden).status, 200);
    EXPECT_EQ(Judged(2).state, scored::ReplayState::kVerified);

    // The next board anyone receives shows the verified best, and only it,
    // under the name its game was played under.
    const std::string shown = replay.name.substr(0, replay.name.find_last_not_of(' ') + 1);
    ASSERT_FALSE(shown.empty());
    const GameSubmission other{"20251211000000888", "Other        ", {{{10, 1}, {0, 0}, {0, 0}}}};
    const HttpReply reply = Get(server_.port(), SubmissionTarget(other));
    const HttpReply page = Get(server_.port(), "/");
    ASSERT_EQ(page.status, 200);
    for (const std::string& board : {reply.body, page.body}) {
        EXPECT_NE(board.find(shown), std::string::npos) << board;
        EXPECT_EQ(board.find("Forger"), std::string::npos) << board;
        EXPECT_EQ(board.find("Boaster"), std::string::npos) << board;
    }
}

// Griefing through submissions: with only the player's user id (every
// replay carries it), a low submission under another name and a best beyond
// the proved one change nothing of the verified entry on any board.
TEST_F(ReplayLoopbackTest, SubmissionsCannotRenameRaiseOrRemoveAVerifiedEntry) {
    const std::string golden = ReadGolden("fast.qvr");
    ReplayFile replay;
    ASSERT_EQ(
        bbReplayDecode(std::span(reinterpret_cast<const uint8_t*>(golden.data()), golden.size()),
                       replay),
        "");
    ASSERT_EQ(Upload(replay.userId, golden).status, 200);
    ASSERT_EQ(Judged(1).state, scored::ReplayState::kVerified);
    const std::string shown = replay.name.substr(0, replay.name.find_last_not_of(' ') + 1);
    const int type = replay.gameType;
    std::array<std::pair<int, int>, 3> low{}, high{};
    low[type - 1] = {10, 1};
    high[type - 1] = {999990, 99999};
    for (const GameSubmission& griefer : {GameSubmission{replay.userId, "Griefer      ", low},
                                          GameSubmission{replay.userId, "Griefer      ", high}}) {
        ASSERT_EQ(Get(server_.port(), SubmissionTarget(griefer)).status, 200);
    }
    const GameSubmission other{"20251211000000888", "Other        ", {{{10, 1}, {0, 0}, {0, 0}}}};
    const HttpReply reply = Get(server_.port(), SubmissionTarget(other));
    const HttpReply page = Get(server_.port(), "/");
    ASSERT_EQ(page.status, 200);
    for (const std::string& board : {reply.body, page.body}) {
        EXPECT_NE(board.find(shown), std::string::npos) << board;
        EXPECT_NE(board.find(std::to_string(replay.score)), std::string::npos) << board;
        EXPECT_EQ(board.find("Griefer"), std::string::npos) << board;
        EXPECT_EQ(board.find("999990"), std::string::npos) << board;
    }
}

// Replay theft: A's replay downloaded, rewritten to the thief's id and name
// and re-hashed with the game's own code verifies as the thief's game, but
// the game is already A's. Refused with its reason and counted; nothing of it
// reaches a board, the page or the downloads.
TEST_F(ReplayLoopbackTest, AStolenReplayIsRefusedAsCopiedAndShownNowhere) {
    const std::string golden = ReadGolden("fast.qvr");
    const ReplayFile original = Decoded(golden);
    ASSERT_EQ(Upload(original.userId, golden).status, 200);
    ASSERT_EQ(Judged(1).state, scored::ReplayState::kVerified);

    const ReplayFile stolen = StolenReplay(original, QV_DATA_FOLDER);
    ASSERT_NE(stolen.userId, original.userId);
    const std::string thief = Shown(stolen.name);
    ASSERT_NE(thief, Shown(original.name));
    // The thief claims the score too, as the game would submit it.
    std::array<std::pair<int, int>, 3> best{};
    best[original.gameType - 1] = {original.score, original.score / 10};
    ASSERT_EQ(Get(server_.port(), SubmissionTarget({stolen.userId, stolen.name, best})).status,
              200);
    ASSERT_EQ(Upload(stolen.userId, Encoded(stolen)).status, 200);
    const scored::ReplayRecord r = Judged(2);
    EXPECT_EQ(r.state, scored::ReplayState::kRefused);
    EXPECT_EQ(r.reason, "copied from another player's game");
    EXPECT_TRUE(server_.WaitForLog("replay 2 of user " + stolen.userId +
                                   " refused: copied from another player's game"));
    int32_t proved = -1;
    std::string error;
    ASSERT_TRUE(queue_->ProvedBest(stolen.userId, original.gameType, proved, error)) << error;
    EXPECT_EQ(proved, 0);

    const GameSubmission other{"20251211000000888", "Other        ", {{{10, 1}, {0, 0}, {0, 0}}}};
    const HttpReply reply = Get(server_.port(), SubmissionTarget(other));
    const HttpReply page = Get(server_.port(), "/");
    ASSERT_EQ(page.status, 200);
    for (const std::string& board : {reply.body, page.body}) {
        EXPECT_NE(board.find(Shown(original.name)), std::string::npos) << board;
        EXPECT_EQ(board.find(thief), std::string::npos) << board;
    }
    EXPECT_EQ(Get(server_.port(), "/replays/2.qvr").status, 404);
    EXPECT_EQ(Get(server_.port(), "/watch/2").status, 404);
    std::string metrics;
    EXPECT_TRUE(MetricsShow(server_.port(),
                            "quorvane_verification_verdicts_total{verdict=\"copied from another "
                            "player's game\"} 1\n",
                            metrics))
        << metrics;
}

// The same game uploaded again by its player (the game retries what it has
// not seen verified) is the job already there: answered as queued, verified
// once, credited once.
TEST_F(ReplayLoopbackTest, AReuploadOfTheSameGameIsAnsweredQueuedAndVerifiedOnce) {
    const std::string golden = ReadGolden("fast.qvr");
    const std::string user = GoldenUser(golden);
    ASSERT_EQ(Upload(user, golden).status, 200);
    const HttpReply again = Upload(user, golden);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, "Replay queued\n");
    EXPECT_EQ(Judged(1).state, scored::ReplayState::kVerified);
    const HttpReply verified = Upload(user, golden);
    EXPECT_EQ(verified.status, 200);
    EXPECT_EQ(verified.body, "Replay queued\n");
    EXPECT_TRUE(server_.WaitForLog("replay 1 of " + user + " uploaded again"));

    scored::ReplayRecord none;
    std::string error;
    EXPECT_FALSE(queue_->Read(2, none, error)) << "a re-upload was stored";
    int64_t waiting = -1;
    ASSERT_TRUE(queue_->Waiting(waiting, error)) << error;
    EXPECT_EQ(waiting, 0);
    std::string metrics;
    EXPECT_TRUE(MetricsShow(
        server_.port(), "quorvane_verification_verdicts_total{verdict=\"verified\"} 1\n", metrics))
        << metrics;
    EXPECT_EQ(metrics.find("verdict=\"verified\"} 2"), std::string::npos) << metrics;
}

TEST_F(ReplayLoopbackTest, UploadsItMustNotTakeAreRefusedAndTheServerGoesOnServing) {
    const std::string golden = ReadGolden("slow.qvr");
    const std::string user = GoldenUser(golden);
    const std::string head = "POST /Replay.php?Game=0512&User=" + user + " HTTP/1.0\r\n";
    const struct {
        const char* label;
        std::string request;
        int status;
    } cases[] = {
        {"no length", head + "Host: localhost\r\n\r\n" + golden, 411},
        {"declared too large",
         head + "Content-Length: " + std::to_string(scored::kMaxReplayBytes + 1) + "\r\n\r\n", 413},
        {"another game", UploadRequest(user, golden, "0513"), 400},
        {"bad user id", UploadRequest("2026121212345678x", golden), 400},
        {"empty body", UploadRequest(user, ""), 400},
        {"a GET of the upload path", "GET /Replay.php?Game=0512&User=" + user + " HTTP/1.0\r\n\r\n",
         404},
    };
    for (const auto& c : cases) {
        const HttpReply reply = Exchange(server_.port(), c.request);
        EXPECT_EQ(reply.status, c.status) << c.label << ": " << reply.body;
    }
    int64_t waiting = -1;
    std::string error;
    ASSERT_TRUE(queue_->Waiting(waiting, error)) << error;
    EXPECT_EQ(waiting, 0) << "a refused upload was queued";

    // Damaged bytes are taken, then refused by the verifier; a submission is
    // still answered with the boards.
    EXPECT_EQ(Upload(user, golden.substr(0, golden.size() - 7)).status, 200);
    EXPECT_EQ(Judged(1).state, scored::ReplayState::kRefused);
    const GameSubmission s{"20251211000000001", "Ada          ", {{{120, 12}, {0, 0}, {0, 0}}}};
    const HttpReply board = Get(server_.port(), SubmissionTarget(s));
    EXPECT_EQ(board.status, 200);
    EXPECT_EQ(board.body.rfind("OnlineScores", 0), 0u) << board.body;
}

// What a replay costs the verifier is bounded before it is queued: its header
// is read with the game's own reader and a game longer than the longest of its
// type and score, of a type the menu does not offer, or with checkpoints the
// recorder does not write, is refused at once and never stored.
TEST_F(ReplayLoopbackTest, AHeaderClaimingMoreThanTheLongestGameIsRefusedAtUpload) {
    const ReplayFile real = Decoded(ReadGolden("fast.qvr"));
    const std::string user = real.userId;
    const uint32_t longest = wire::LongestGameUpdates(real.gameType, real.score);
    ReplayFile otherType = real;
    otherType.gameType = wire::kGameTypes + 1;
    ReplayFile skipped = real;
    skipped.checkpoints.erase(skipped.checkpoints.begin());
    const struct {
        const char* label;
        ReplayFile replay;
        const char* says;
    } cases[] = {
        {"one update past the longest game", Claiming(real, longest + 1),
         "replay longer than the longest game"},
        {"an hour of play past it", Claiming(real, longest + 3600 * wire::kUpdatesPerSecond),
         "replay longer than the longest game"},
        {"a game type the menu does not offer", otherType, "game type 4"},
        {"a checkpoint left out", skipped, "checkpoints do not match"},
    };
    for (const auto& c : cases) {
        const HttpReply reply = Upload(user, Encoded(c.replay));
        EXPECT_EQ(reply.status, 400) << c.label << ": " << reply.body;
        EXPECT_NE(reply.body.find(c.says), std::string::npos) << c.label << ": " << reply.body;
    }
    int64_t waiting = -1;
    std::string error;
    ASSERT_TRUE(queue_->Waiting(waiting, error)) << error;
    EXPECT_EQ(waiting, 0) << "a refused upload was queued";
    EXPECT_TRUE(server_.WaitForLog("refused: replay longer than the longest game"));

    // At the edge the header is taken: the verifier judges the rest, running
    // no more of the tape than it holds.
    EXPECT_EQ(Upload(user, Encoded(Claiming(real, longest))).status, 200);
    const scored::ReplayRecord edge = Judged(1);
    EXPECT_EQ(edge.state, scored::ReplayState::kRefused) << edge.reason;
    // The genuine replay itself is verified, after all of these.
    EXPECT_EQ(Upload(user, ReadGolden("fast.qvr")).status, 200);
    const scored::ReplayRecord genuine = Judged(2);
    EXPECT_EQ(genuine.state, scored::ReplayState::kVerified) << genuine.reason;
}

// A body framed both by chunks and by a length can be read two ways by two
// parsers on its path (request smuggling): it is refused, nothing is queued,
// and the connection is closed after the answer even though the client has
// more to send.
TEST_F(ReplayLoopbackTest, AChunkedUploadThatAlsoCarriesALengthIsRefusedAndClosed) {
    const std::string golden = ReadGolden("slow.qvr");
    const std::string user = GoldenUser(golden);
    char size[16];
    std::snprintf(size, sizeof size, "%zx", golden.size());
    const std::string chunked = std::string(size) + "\r\n" + golden + "\r\n0\r\n\r\n";
    const std::string head = "POST /Replay.php?Game=0512&User=" + user +
                             " HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n";
    const struct {
        const char* label;
        std::string lengthHeader;
    } cases[] = {
        {"the chunked size", "Content-Length: " + std::to_string(chunked.size()) + "\r\n"},
        {"the replay's size", "Content-Length: " + std::to_string(golden.size()) + "\r\n"},
        {"zero", "Content-Length: 0\r\n"},
    };
    for (const auto& c : cases) {
        const int fd = scoredtest::ConnectLoopback(server_.port());
        ASSERT_GE(fd, 0);
        // The head and half of the body: the rest never comes, so only the
        // server can end this exchange.
        const std::string request = head + c.lengthHeader + "\r\n" + chunked.substr(0, 100);
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string raw;
        EXPECT_TRUE(scoredtest::ReadToClose(fd, raw, std::chrono::seconds(3)))
            << c.label << ": the connection stayed open";
        close(fd);
        const HttpReply reply = scoredtest::ParseReply(raw);
        EXPECT_EQ(reply.status, 400) << c.label << ": " << reply.body;
    }
    int64_t waiting = -1;
    std::string error;
    ASSERT_TRUE(queue_->Waiting(waiting, error)) << error;
    EXPECT_EQ(waiting, 0) << "an ambiguous upload was queued";
}

// A flood of costly replays from three addresses (a real game's replay
// claimed for players it does not belong to: each costs a whole re-run and is
// then refused) must not hold back another player's genuine replay.
TEST_F(ReplayLoopbackTest, AGenuineReplayIsVerifiedWithinSecondsBehindAFlood) {
    const std::string costly = ReadGolden("slow.qvr");
    constexpr int kFloodAddresses = 3;
    constexpr int kPerAddress = 8;
    std::vector<int64_t> flood;
    for (int host = 2; host < 2 + kFloodAddresses; ++host) {
        for (int k = 0; k < kPerAddress; ++k) {
            const std::string user = "202512110000" + std::to_string(10000 + host * 100 + k);
            const std::string request = UploadRequest(user, costly);
            ASSERT_EQ(scoredtest::ExchangeFrom(host, server_.port(), request).status, 200) << user;
            flood.push_back(static_cast<int64_t>(flood.size()) + 1);
        }
    }
    const std::string genuine = ReadGolden("fast.qvr");
    ASSERT_EQ(
        scoredtest::ExchangeFrom(9, server_.port(), UploadRequest(GoldenUser(genuine), genuine))
            .status,
        200);
    const int64_t genuineId = static_cast<int64_t>(flood.size()) + 1;
    const scored::ReplayRecord r = Judged(genuineId);
    EXPECT_EQ(r.state, scored::ReplayState::kVerified) << r.reason;
    EXPECT_LT(r.finishedMs - r.receivedMs, 5000) << "waited behind the flood";
    int judgedLater = 0;
    for (const int64_t id : flood) {
        const scored::ReplayRecord f = Judged(id);
        EXPECT_EQ(f.state, scored::ReplayState::kRefused) << id;
        judgedLater += f.finishedMs >= r.finishedMs ? 1 : 0;
    }
    EXPECT_GE(judgedLater, kFloodAddresses * kPerAddress - 6)
        << "the genuine replay was not served before most of the flood";
}

TEST(ReplayLoopback, AnUploadThatWouldPassTheStorageLimitIsRefusedAndOthersAreTaken) {
    scoredtest::TempFolder folder;
    ServerProcess server;
    server.verifyReplays = true;
    ASSERT_TRUE(server.Start(kServer, folder.path() + "/scores.db",
                             {"--rate-limit", "0", "--replay-storage-mb", "1"}));
    const std::string golden = ReadGolden("fast.qvr");
    const std::string user = GoldenUser(golden);
    ASSERT_EQ(Exchange(server.port(), UploadRequest(user, golden)).status, 200);
    ASSERT_TRUE(server.WaitForLog("replay 1 of user " + user + " verified"));
    // Kept: the verified replay. A whole MiB more would pass the limit.
    const HttpReply full =
        Exchange(server.port(), UploadRequest(user, std::string(scored::kMaxReplayBytes, 'x')));
    EXPECT_EQ(full.status, 503) << full.body;
    EXPECT_NE(full.body.find("storage full"), std::string::npos) << full.body;
    // What fits is still taken; refused bytes are dropped, so it fits again.
    const std::string half(scored::kMaxReplayBytes / 2, 'y');
    EXPECT_EQ(Exchange(server.port(), UploadRequest(user, half)).status, 200);
    ASSERT_TRUE(server.WaitForLog("replay 2 of user " + user + " refused"));
    // A verdict is counted once the storage it freed is.
    const std::string counted = "quorvane_verification_verdicts_total{verdict=\"refused\"} 1";
    for (int tries = 0; tries < 200; ++tries) {
        if (Get(server.port(), "/metrics").body.find(counted) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(Exchange(server.port(), UploadRequest(user, half)).status, 200);
}

TEST(ReplayLoopback, VerifiedReplaysAreKeptByTheRuleAndTheOperatorCanPrune) {
    scoredtest::TempFolder folder;
    const std::string database = folder.path() + "/scores.db";
    ServerProcess server;
    server.verifyReplays = true;
    ASSERT_TRUE(server.Start(kServer, database, {"--rate-limit", "0", "--keep-replays", "1"}));
    const std::string golden = ReadGolden("fast.qvr");
    const std::string user = GoldenUser(golden);
    // Three replays of the player's one game, each its own bytes (the same
    // bytes again would be the same job).
    const ReplayFile game = Decoded(golden);
    const std::string replays[] = {
        golden, Encoded(RewrittenReplay(game, QV_DATA_FOLDER, ReplayOwner::kOriginal, 2)),
        Encoded(RewrittenReplay(game, QV_DATA_FOLDER, ReplayOwner::kOriginal, 3))};
    for (int n = 1; n <= 3; ++n) {
        ASSERT_EQ(Exchange(server.port(), UploadRequest(user, replays[n - 1])).status, 200);
        ASSERT_TRUE(
            server.WaitForLog("replay " + std::to_string(n) + " of user " + user + " verified"));
    }
    EXPECT_EQ(server.Stop(), 0);
    std::string error;
    auto db = scored::db::Database::Open(database, {}, error);
    ASSERT_NE(db, nullptr) << error;
    scored::ReplayQueue queue(*db);
    auto stored = [&](int64_t id) {
        scored::ReplayRecord r;
        EXPECT_TRUE(queue.Read(id, r, error)) << error;
        return r.storedBytes;
    };
    // Replay 1 proved the best (the later ones only matched it); 3 is the last.
    EXPECT_EQ(stored(1), static_cast<int64_t>(replays[0].size()));
    EXPECT_EQ(stored(2), 0);
    EXPECT_EQ(stored(3), static_cast<int64_t>(replays[2].size()));

    std::string output;
    ASSERT_TRUE(scoredtest::RunCommand(
        std::string(kServer) + " admin --db " + database + " prune 0", output))
        << output;
    EXPECT_NE(output.find("pruned 1 "), std::string::npos) << output;
    EXPECT_EQ(stored(1), static_cast<int64_t>(replays[0].size())) << "a proof was pruned";
    EXPECT_EQ(stored(3), 0);
}

TEST(ReplayLoopback, AServerRankingEverySubmissionTakesNoReplays) {
    scoredtest::TempFolder folder;
    ServerProcess server;
    ASSERT_TRUE(server.Start(kServer, folder.path() + "/scores.db", {"--rate-limit", "0"}));
    const std::string golden = ReadGolden("slow.qvr");
    EXPECT_EQ(Exchange(server.port(), UploadRequest(GoldenUser(golden), golden)).status, 405);
}

TEST(ReplayLoopback, UploadsCountTowardTheAddressBudget) {
    scoredtest::TempFolder folder;
    ServerProcess server;
    server.verifyReplays = true;
    ASSERT_TRUE(server.Start(kServer, folder.path() + "/scores.db", {"--rate-limit", "2"}));
    const std::string golden = ReadGolden("slow.qvr");
    const std::string request = UploadRequest(GoldenUser(golden), golden);
    EXPECT_EQ(Exchange(server.port(), request).status, 200);
    EXPECT_EQ(Exchange(server.port(), request).status, 200);
    EXPECT_EQ(Exchange(server.port(), request).status, 429);
}

}  // namespace
