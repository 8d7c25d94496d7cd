// loopback_test.cpp: the built quorvane-scored, started as its own process on
// an ephemeral loopback port and spoken to over real sockets.
//
// Submissions are built by the game-side helper and sent with the game's
// request head; replies are read the way the game's online board reads them.
#include "server/loopback.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <thread>
#include <vector>

#include "server/board_reader.h"
#include "server/game_payload.h"
#include "server/load_generator.h"

namespace {

using scoredtest::Exchange;
using scoredtest::GameSubmission;
using scoredtest::Get;
using scoredtest::HttpReply;
using scoredtest::ReadOnlineBoard;
using scoredtest::ServerProcess;
using scoredtest::SubmissionTarget;

// The server binary's path comes from the build as QUORVANE_SCORED, and every test spawns that
// binary as a separate process.
constexpr const char* kServer = QUORVANE_SCORED;

// Builds the id as a fixed 7-character prefix followed by n zero-padded to ten digits, so 17
// characters plus the terminator fill the 18-byte buffer. For example, n = 1 gives the prefix
// followed by "0000000001". Distinct non-negative n of up to ten digits give distinct ids.
std::string UserId(int n) {
    char id[18];
    std::snprintf(id, sizeof id, "2025121%010d", n);
    return id;
}

// Each of the three rows (slow, normal, fast) carries the score and that score divided by ten. For
// example, Player(1, "Ada", 120, 0, 4570) gives {120, 12}, {0, 0} and {4570, 457]. The tests pad
// every name to 13 characters.
GameSubmission Player(int n, const std::string& name, int slow, int normal = 0, int fast = 0) {
    return {UserId(n), name, {{{slow, slow / 10}, {normal, normal / 10}, {fast, fast / 10}}}};
}

// A reply counts as a board only when its body starts with "OnlineScores". The refusal tests
// depend on no error or refusal body ever starting that way.
bool IsBoard(const HttpReply& reply) {
    return reply.body.rfind("OnlineScores", 0) == 0;
}

class LoopbackTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(Start({"--rate-limit", "0"})); }

    bool Start(const std::vector<std::string>& extra) {
        return server_.Start(kServer, database_, extra);
    }

    // Sends the submission with the game's exact GET head; the body is a board only when the
    // submission was accepted.
    HttpReply Submit(const GameSubmission& s) { return Get(server_.port(), SubmissionTarget(s)); }

    // Declaration order matters here. folder_ must exist before database_ is built from its path.
    // server_ is declared last, so it is destroyed first and the child is killed before the folder
    // and its database are removed.
    scoredtest::TempFolder folder_;
    std::string database_ = folder_.path() + "/scores.db";
    ServerProcess server_;
};

// Board slots 20, 40 and 60 start the slow, normal and fast rows, as these expectations show.
// Ada's 120 beats Grace's 90 in slow, Grace alone has a normal score and Ada alone a fast one.
// Slot 22 stays empty, with name "" and score 0, because only two slow scores exist.
TEST_F(LoopbackTest, AnAcceptedSubmissionIsStoredAndFillsTheBoard) {
    const HttpReply first = Submit(Player(1, "Ada          ", 120, 0, 4570));
    EXPECT_EQ(first.status, 200);
    const HttpReply second = Submit(Player(2, "Grace        ", 90, 30));
    ASSERT_TRUE(IsBoard(second)) << second.body;

    const auto board = ReadOnlineBoard(second.body);
    EXPECT_EQ(board.names[20], "Ada          ");
    EXPECT_EQ(board.scores[20], 120);
    EXPECT_EQ(board.names[21], "Grace        ");
    EXPECT_EQ(board.scores[21], 90);
    EXPECT_EQ(board.names[40], "Grace        ");
    EXPECT_EQ(board.scores[40], 30);
    EXPECT_EQ(board.names[60], "Ada          ");
    EXPECT_EQ(board.scores[60], 4570);
    EXPECT_EQ(board.names[22], "");
    EXPECT_EQ(board.scores[22], 0);

    // One log line per request, naming the client and the outcome.
    EXPECT_TRUE(server_.WaitForLog("127.0.0.1 GET /Scores.php 200 sent", 2)) << server_.Log();
    // This is checked after the wait, by which point both requests have been logged.
    EXPECT_NE(server_.Log().find("stored " + UserId(2)), std::string::npos);
}

// Every brace and bar in the first name comes back as a space, and its 13-character length is
// kept. Brackets, '@', '!' and '*' in the second name pass unchanged, and the reply must still
// parse as a board.
TEST_F(LoopbackTest, NamesWithBracesBarsAndSpacesComeBackWithoutBreakingTheReply) {
    // The game's scrambling carries "{" but turns "|" and "}" into spaces.
    Submit(Player(1, "{a|b} c{ d  {", 500));
    const HttpReply reply = Submit(Player(2, "[x] @y! *z*  ", 400));
    const auto board = ReadOnlineBoard(reply.body);
    ASSERT_TRUE(board.understood);
    EXPECT_EQ(board.names[20], " a b  c  d   ");
    EXPECT_EQ(board.scores[20], 500);
    EXPECT_EQ(board.names[21], "[x] @y! *z*  ");
    EXPECT_EQ(board.scores[21], 400);
}

// Each case is sent raw over its own connection and must get neither a board nor status 200.
// Afterwards an honest submission must be alone on the board, which shows that none of the eleven
// requests stored anything, HEAD included.
TEST_F(LoopbackTest, RefusedRequestsGetNoBoardAndStoreNothing) {
    const std::string good = SubmissionTarget(Player(7, "Mallory      ", 990));
    std::string tampered = good;
    // Flipping the character 12 from the end between 'a' and 'b' always changes it, so the target
    // differs from good by exactly one byte.
    tampered[tampered.size() - 12] = tampered[tampered.size() - 12] == 'a' ? 'b' : 'a';
    GameSubmission forged = Player(8, "Mallory      ", 990);
    // The slow row becomes {1000, 10}, a pair Player never builds, since 1000 / 10 is 100.
    forged.bests[0] = {1000, 10};
    const std::string oversized = good + std::string(1100, 'a');
    const std::string body = "Hello";

    struct Case {
        const char* what;
        std::string request;
    };
    // good.substr(12) drops the first 12 characters, the length of "/Scores.php?". The other-path
    // and percent-escaped cases therefore reuse the same query under a different path.
    const Case cases[] = {
        {"tampered", "GET " + tampered + " HTTP/1.0\r\nHost: localhost\r\n\r\n"},
        {"truncated", "GET " + good.substr(0, good.size() - 7) + " HTTP/1.0\r\n\r\n"},
        {"forged score", "GET " + SubmissionTarget(forged) + " HTTP/1.0\r\n\r\n"},
        {"oversized target", "GET " + oversized + " HTTP/1.0\r\n\r\n"},
        {"far oversized target", "GET " + good + std::string(20000, 'a') + " HTTP/1.0\r\n\r\n"},
        {"other path", "GET /Scores.php.bak?" + good.substr(12) + " HTTP/1.0\r\n\r\n"},
        {"percent-escaped", "GET /Scores%2Ephp?" + good.substr(12) + " HTTP/1.0\r\n\r\n"},
        {"post", "POST " + good + " HTTP/1.0\r\nContent-Length: 0\r\n\r\n"},
        {"head", "HEAD " + good + " HTTP/1.0\r\n\r\n"},  // HEAD changes nothing
        {"body with length",
         "GET " + good + " HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\n" + body},
        {"chunked body",
         "GET " + good +
             " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nHello\r\n0\r\n\r\n"},
    };
    // Exchange reads until the server closes or the 20-second deadline passes, so a connection
    // left open slows the test but cannot hang it.
    for (const Case& c : cases) {
        const HttpReply reply = Exchange(server_.port(), c.request);
        EXPECT_FALSE(IsBoard(reply)) << c.what << ": " << reply.body;
        EXPECT_NE(reply.status, 200) << c.what;
    }

    const HttpReply after = Submit(Player(9, "Honest       ", 10));
    const auto board = ReadOnlineBoard(after.body);
    // Honest's 10 heading the slow row, with slot 21 empty, means the 990 and 1000 scores were
    // never stored.
    ASSERT_TRUE(board.understood) << after.body;
    EXPECT_EQ(board.names[20], "Honest       ");
    EXPECT_EQ(board.names[21], "");
}

TEST(LoopbackMalformed, MalformedRequestsNeitherCrashNorStopIt) {
    // A short idle timeout: junk that never completes a line is cut off.
    scoredtest::TempFolder folder;
    ServerProcess server;
    // A one-second idle timeout means connections the server is still waiting on are closed within
    // about a second, long before the client's deadline.
    ASSERT_TRUE(server.Start(kServer, folder.path() + "/scores.db", {"--timeout", "1"}));
    const std::string junk[] = {
        "\r\n\r\n",
        "GET\r\n\r\n",
        "GET /Scores.php\r\n\r\n",
        "GARBAGE GARBAGE GARBAGE GARBAGE\r\n\r\n",
        std::string("\x00\xff\x16\x03\x01\x02\x00", 7),
        "GET /Scores.php?Game=0512&Score= HTTP/1.0\r\n" + std::string(30000, 'X') + "\r\n\r\n",
        "GET /Scores.php?Game=0512&Score=*!J HTTP/9.9\r\n\r\n",
        "GET /Scores.php?Game=0512&Score=" + std::string(500, '%') + " HTTP/1.0\r\n\r\n",
        "GET /Scores.php HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n",
        "GET /Scores.php HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999\r\n\r\n",
    };
    // Only the absence of a board is checked, not a status, so either an error reply or a bare
    // close passes.
    for (const std::string& request : junk) {
        EXPECT_FALSE(IsBoard(Exchange(server.port(), request))) << request.substr(0, 40);
    }
    // A client that sends half a request and goes away.
    const int fd = scoredtest::ConnectLoopback(server.port());
    ASSERT_GE(fd, 0);
    // Eight bytes of a request line are sent, then the connection closes. The server must drop the
    // half-read connection and keep serving.
    send(fd, "GET /Sco", 8, MSG_NOSIGNAL);
    close(fd);

    // A valid submission still gets a board here, which shows that no junk request stopped or
    // wedged the server. Stop must then see exit status 0, not a signal.
    EXPECT_TRUE(IsBoard(Get(server.port(), SubmissionTarget(Player(1, "Still here   ", 10)))));
    // A clean exit (under the sanitizers also: nothing leaked or overran).
    EXPECT_EQ(server.Stop(), 0);
}

// Eight threads each submit ten players, n from 0 to 79, with slow scores 10 * (n + 1), from 10 to
// 800. Each thread counts boards in its own slot of boards, so no counter is shared between
// threads.
TEST_F(LoopbackTest, ConcurrentSubmissionsAreAllStored) {
    constexpr int kThreads = 8;
    constexpr int kEach = 10;
    std::vector<std::thread> threads;
    std::vector<int> boards(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const int n = t * kEach + i;
                std::string name = "p" + std::to_string(n);
                // The name is padded with spaces to the 13 characters the other tests use.
                name.resize(13, ' ');
                if (IsBoard(Submit(Player(n, name, 10 * (n + 1))))) ++boards[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(boards[t], kEach) << t;

    const auto board = ReadOnlineBoard(Submit(Player(999, "late         ", 10)).body);
    // The top five slow scores must be 800, 790, 780, 770 and 760, that is 10 * (80 - k) for k
    // from 0 to 4. A lost submission would shift a lower score into these slots, while the late 10
    // ranks far below them.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(board.scores[20 + k], 10 * (kThreads * kEach - k));
}

TEST_F(LoopbackTest, ASubmissionWhoseCommitFailsGetsNoBoardAndIsNotStored) {
    EXPECT_TRUE(IsBoard(Submit(Player(1, "kept         ", 100))));
    // Another process adds a rule the second player's fast row breaks.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database_.c_str(), &db), SQLITE_OK);
    // RAISE(ABORT) makes every insert with game_type 3 fail, so a submission carrying a fast score
    // cannot commit.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse BEFORE INSERT ON scores"
                           " WHEN NEW.game_type = 3 BEGIN SELECT RAISE(ABORT, 'no'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    // Player 2 has a slow 900 and a fast 40. The 503 with no board shows the whole submission
    // failed, and the board afterwards shows its slow 900 was not kept either.
    const HttpReply failed = Submit(Player(2, "lost         ", 900, 0, 40));
    EXPECT_EQ(failed.status, 503);
    EXPECT_FALSE(IsBoard(failed)) << failed.body;
    const HttpReply after = Submit(Player(3, "after        ", 50));
    ASSERT_TRUE(IsBoard(after));
    const auto board = ReadOnlineBoard(after.body);
    EXPECT_EQ(board.names[20], "kept         ");  // not the 900 of the failed commit
    EXPECT_EQ(board.names[21], "after        ");
    // The failed commit must be logged as well as answered.
    EXPECT_TRUE(server_.WaitForLog("refused: not stored")) << server_.Log();
}

// Stop returns the child's exit status, so 0 means SIGTERM led to a normal exit that logged
// "stopped". A second server then opens the same database file.
TEST_F(LoopbackTest, StopsCleanlyAndRestartsWithItsDataIntact) {
    Submit(Player(1, "Before       ", 300, 20));
    EXPECT_EQ(server_.Stop(SIGTERM), 0);
    EXPECT_NE(server_.Log().find("stopped"), std::string::npos);

    ServerProcess again;
    ASSERT_TRUE(again.Start(kServer, database_, {"--rate-limit", "0"}));
    const auto board =
        ReadOnlineBoard(Get(again.port(), SubmissionTarget(Player(2, "After        ", 300))).body);
    // Both players score 300 in slow. Before ranks first, and its normal 20 is still at slot 40,
    // so both of its rows survived the restart.
    EXPECT_EQ(board.names[20], "Before       ");
    EXPECT_EQ(board.names[21], "After        ");  // the tie goes to the older score
    EXPECT_EQ(board.scores[40], 20);
    // SIGINT must also end in exit status 0.
    EXPECT_EQ(again.Stop(SIGINT), 0);
}

TEST(LoopbackLimits, AnAddressOverItsBudgetIsTurnedAwayAndStoresNothing) {
    scoredtest::TempFolder folder;
    ServerProcess server;
    ASSERT_TRUE(server.Start(kServer, folder.path() + "/scores.db", {"--rate-limit", "3"}));
    for (int n = 0; n < 3; ++n) {
        EXPECT_TRUE(IsBoard(Get(server.port(), SubmissionTarget(Player(n, "ok           ", 10)))));
    }
    const HttpReply refused =
        Get(server.port(), SubmissionTarget(Player(3, "one too many ", 9990)));
    EXPECT_EQ(refused.status, 429);
    EXPECT_FALSE(IsBoard(refused));
    EXPECT_EQ(server.Stop(), 0);

    ServerProcess unlimited;
    ASSERT_TRUE(unlimited.Start(kServer, folder.path() + "/scores.db", {"--rate-limit", "0"}));
    const auto board = ReadOnlineBoard(
        Get(unlimited.port(), SubmissionTarget(Player(4, "check        ", 10))).body);
    EXPECT_EQ(board.scores[20], 10);  // the refused 9990 was never stored
}

TEST(LoopbackLimits, AnIdleConnectionIsClosedAfterTheTimeout) {
    scoredtest::TempFolder folder;
    ServerProcess server;
    ASSERT_TRUE(server.Start(kServer, folder.path() + "/scores.db", {"--timeout", "1"}));
    const int fd = scoredtest::ConnectLoopback(server.port());
    ASSERT_GE(fd, 0);
    // These 23 bytes never end a request line, so only the one-second idle timeout can close the
    // connection. ReadToClose must see that close within 5 seconds, and nothing received may be a
    // board.
    send(fd, "GET /Scores.php?Game=05", 23, MSG_NOSIGNAL);
    std::string received;
    EXPECT_TRUE(scoredtest::ReadToClose(fd, received, std::chrono::seconds(5)));
    EXPECT_EQ(received.find("OnlineScores"), std::string::npos);
    close(fd);
    EXPECT_EQ(server.Stop(), 0);
}

// Each bad command line must keep the server from ever logging its port, so Start fails once the
// output ends without " port ". Stop, with the process already gone, still collects a non-zero
// status.
TEST(LoopbackFlags, RefusesUnknownFlagsAndBadValues) {
    struct Case {
        std::vector<std::string> args;
    };
    const Case cases[] = {{{"--bogus"}},
                          {{"--port", "70000"}},
                          {{"--port"}},
                          {{"--address", "not-an-address"}},
                          {{"--rate-limit", "-1"}},
                          {{"--request-seconds", "0"}},
                          {{"--connections-per-address", "513"}},
                          {{"--trusted-proxy", "10.0.0.0/33"}},
                          {{"--replay-storage-mb", "0"}},
                          {{"--keep-replays", "-1"}},
                          {{"--copy-from", "old.db"}},  // only into PostgreSQL
                          {{"--db", "postgresql://["}}};
    // Each case gets its own folder and server, so one failed start cannot affect the next.
    for (const Case& c : cases) {
        scoredtest::TempFolder folder;
        ServerProcess server;
        EXPECT_FALSE(server.Start(kServer, folder.path() + "/scores.db", c.args)) << c.args[0];
        EXPECT_NE(server.Stop(), 0) << c.args[0];
    }
}

// Options come in any order, as "--name value" or "--name=value"; anything
// that is not an option is refused by name.
TEST(LoopbackFlags, TakesOptionsInAnyOrderInEitherFormAndNamesWhatItRefuses) {
    scoredtest::TempFolder folder;
    ServerProcess server;
    // This server mixes the "--name=value" and "--name value" forms and stores one submission. The
    // admin cases below then find that submission in the same database after the server has
    // stopped.
    ASSERT_TRUE(server.Start(kServer, folder.path() + "/scores.db",
                             {"--timeout=5", "--rate-limit", "0", "--address=127.0.0.1"}))
        << server.Log();
    EXPECT_TRUE(IsBoard(Get(server.port(), SubmissionTarget(Player(1, "Ada          ", 10)))));
    EXPECT_EQ(server.Stop(), 0);

    // db starts with a space so it can be appended to any command. Placed after " --port", it
    // becomes --port's value, which is why that case expects "bad port: --db=".
    const std::string db = " --db=" + folder.path() + "/scores.db";
    const std::string id = scoredtest::UserIdFor(1);
    const struct {
        std::string command;
        int status;
        std::string says;
    } cases[] = {
        {std::string(kServer) + " stray --port 0" + db, 2, "unexpected argument stray"},
        {std::string(kServer) + " --port" + db, 2, "bad port: --db="},
        {std::string(kServer) + " --rate-limit", 2, "--rate-limit needs a value"},
        {std::string(kServer) + " --bogus=1", 2, "unknown option --bogus=1"},
        {std::string(kServer) + " admin list " + id + db, 0, "user " + id + ": shown, 1 entry"},
        {std::string(kServer) + " admin" + db + " list " + id, 0, "1 entry"},
        {std::string(kServer) + " admin --db " + folder.path() + "/scores.db list " + id, 0,
         "1 entry"},
        {std::string(kServer) + " admin list" + db, 2, "list needs a user id"},
        {std::string(kServer) + " admin list " + id + " --force", 2, "unknown option --force"},
        {std::string(kServer) + " admin --help", 0, "Usage: quorvane-scored admin"},
    };
    for (const auto& c : cases) {
        std::string output;
        // RunCommand merges standard error into the output through 2>&1 and returns true only for
        // exit status 0. The cases expecting 2 therefore check only that the command failed, plus
        // the text it printed.
        const bool ok = scoredtest::RunCommand(c.command + " 2>&1", output);
        EXPECT_EQ(ok, c.status == 0) << c.command << "\n" << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << c.command << "\n" << output;
    }
}

// A stop under load follows the library's order (quiesce, stop, then close
// the listening socket) and ends with status 0 every time.
TEST(LoopbackStop, AStopUnderLoadEndsWithStatusZero) {
    // Each of six rounds starts a fresh server, puts 40 mixed connections on it for 900 ms, and
    // sends SIGTERM after 300 + 80 * round ms. That gives 300, 380 and so on up to 700 ms, so each
    // stop lands at a different point while the load is still running.
    constexpr int kRounds = 6;
    for (int round = 0; round < kRounds; ++round) {
        scoredtest::TempFolder folder;
        ServerProcess server;
        ASSERT_TRUE(server.Start(kServer, folder.path() + "/scores.db", {"--rate-limit", "0"}));
        scoredtest::LoadGenerator generator(
            server.port(), {.connections = 40, .workload = scoredtest::Workload::kMixed});
        std::thread load([&] { generator.Run(std::chrono::milliseconds(900)); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + 80 * round));
        EXPECT_EQ(server.Stop(SIGTERM), 0) << "round " << round << "\n" << server.Log();
        // The load thread is joined only after Stop, so the generator must end its 900 ms on its
        // own against a server that has gone away.
        load.join();
    }
}

}  // namespace
