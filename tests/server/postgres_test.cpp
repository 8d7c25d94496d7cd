// postgres_test.cpp: the score server on a real PostgreSQL started by the
// test in a temporary folder, as a library and as several real processes.
//
// Rows are read back straight from the database; replies are read the way
// the game's online board reads them.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "db/database.h"
#include "replays/replay_queue.h"
#include "scores/board_store.h"
#include "scores/board_view.h"
#include "server/board_reader.h"
#include "server/game_payload.h"
#include "server/load_generator.h"
#include "server/pg_fixture.h"
#include "server/players.h"

namespace {

using scoredtest::Names;
using scoredtest::Player;

using scored::Boards;
using scored::Submission;
using scoredtest::Exchange;
using scoredtest::GameSubmission;
using scoredtest::Get;
using scoredtest::HttpReply;
using scoredtest::LoadGenerator;
using scoredtest::LocalPostgres;
using scoredtest::ReadOnlineBoard;
using scoredtest::ServerProcess;
using scoredtest::SubmissionTarget;
using scoredtest::UploadRequest;
using scoredtest::Workload;

constexpr const char* kServer = QUORVANE_SCORED;
constexpr int64_t kMonday = 1765152000;                   // 2025-12-08 00:00:00 UTC
constexpr auto kRecoveryWait = std::chrono::seconds(30);  // far beyond a healthy recovery

GameSubmission GamePlayer(int n, const std::string& name, int slow, int fast = 0) {
    return {scoredtest::UserIdFor(n), name, {{{slow, slow / 10}, {0, 0}, {fast, fast / 10}}}};
}

bool IsBoard(const HttpReply& reply) {
    return reply.body.rfind("OnlineScores", 0) == 0;
}

// One stored row of the scores table.
struct ScoreRow {
    std::string userId;
    int gameType = 0;
    std::string name;
    int score = 0;
    int count = 0;
    int64_t reachedAt = 0;
    int64_t reachedOrder = 0;
    int64_t lastSeen = 0;
};

// Every row of the database (SQLite file or PostgreSQL), keyed by user id and game type.
using Rows = std::map<std::pair<std::string, int>, ScoreRow>;

Rows ReadRows(const std::string& target) {
    constexpr scored::db::Statement kAll{
        "test_all_rows",
        "SELECT user_id, game_type, name, score, count, reached_at, reached_order, last_seen"
        " FROM scores",
        "SELECT user_id, game_type, name, score, count, reached_at, reached_order, last_seen"
        " FROM scores"};
    Rows rows;
    std::string error;
    const auto database = scored::db::Database::Open(target, {}, error);
    EXPECT_NE(database, nullptr) << error;
    if (!database) return rows;
    scored::db::Result result;
    const scored::db::Status status = database->Connect()->Run(kAll, {}, &result);
    EXPECT_TRUE(status.ok()) << status.message;
    for (const scored::db::Row& r : result.rows) {
        ScoreRow row{r.Text(0),
                     static_cast<int>(r.Int(1)),
                     r.Text(2),
                     static_cast<int>(r.Int(3)),
                     static_cast<int>(r.Int(4)),
                     r.Int(5),
                     r.Int(6),
                     r.Int(7)};
        rows[{row.userId, row.gameType}] = row;
    }
    return rows;
}

// Opens a database the test names; fails the test when it cannot.
std::unique_ptr<scored::db::Database> OpenDatabase(const std::string& target) {
    std::string error;
    auto database = scored::db::Database::Open(target, {}, error);
    EXPECT_NE(database, nullptr) << error;
    return database;
}

// Acknowledged submissions missing from the rows or stored with less.
size_t MissingAcknowledged(const std::vector<GameSubmission>& acknowledged, const Rows& rows) {
    size_t missing = 0;
    for (const GameSubmission& s : acknowledged) {
        for (int t = 0; t < 3; ++t) {
            if (s.bests[t].first <= 0) continue;
            const auto row = rows.find({s.userId, t + 1});
            if (row == rows.end() || row->second.score < s.bests[t].first) ++missing;
        }
    }
    return missing;
}

void Collect(const LoadGenerator& generator, std::vector<GameSubmission>& acknowledged) {
    for (const GameSubmission* s : generator.accepted()) acknowledged.push_back(*s);
}

// The top five names per type the database itself holds.
std::array<std::vector<std::string>, 3> TopFromRows(const Rows& rows) {
    std::array<std::vector<ScoreRow>, 3> byType;
    for (const auto& [key, row] : rows) byType[row.gameType - 1].push_back(row);
    std::array<std::vector<std::string>, 3> top;
    for (int t = 0; t < 3; ++t) {
        auto& list = byType[t];
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return a.score != b.score ? a.score > b.score : a.reachedOrder < b.reachedOrder;
        });
        for (size_t k = 0; k < list.size() && k < 5; ++k) top[t].push_back(list[k].name);
    }
    return top;
}

std::array<std::vector<std::string>, 3> TopFromReply(const std::string& body) {
    const auto board = ReadOnlineBoard(body);
    std::array<std::vector<std::string>, 3> top;
    for (int t = 0; t < 3; ++t) {
        for (int k = 0; k < 5; ++k) {
            if (board.scores[20 * (t + 1) + k] > 0) top[t].push_back(board.names[20 * (t + 1) + k]);
        }
    }
    return top;
}

class PostgresTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!LocalPostgres::Available()) GTEST_SKIP() << "PostgreSQL 15 is not installed";
        ASSERT_TRUE(pg_.Start());
        uri_ = pg_.CreateDatabase("scores");
        ASSERT_FALSE(uri_.empty());
    }

    // An instance that verifies replays (the default mode).
    std::unique_ptr<ServerProcess> VerifyingInstance(const std::string& uri) {
        auto server = std::make_unique<ServerProcess>();
        server->verifyReplays = true;
        // The verifier and data folder beside the server: it proves at start
        // that it can verify, and no forged best here ever has a replay.
        if (!server->Start(kServer, uri, {"--rate-limit", "0", "--verifiers", "1"})) {
            return nullptr;
        }
        return server;
    }

    // Starts an instance on the database; null when it does not come up.
    std::unique_ptr<ServerProcess> Instance(const std::vector<std::string>& extra = {"--rate-limit",
                                                                                     "0"}) {
        auto server = std::make_unique<ServerProcess>();
        if (!server->Start(kServer, uri_, extra)) return nullptr;
        return server;
    }

    LocalPostgres pg_;
    std::string uri_;
};

TEST_F(PostgresTest, InstancesShareOneBoardWithTheTieOrderOfTheDatabase) {
    const auto first = OpenDatabase(uri_);
    const auto second = OpenDatabase(uri_);
    ASSERT_TRUE(first && second);
    scored::BoardStore a(*first, scored::BoardSource::kAll);
    scored::BoardStore b(*second, scored::BoardSource::kAll);
    Boards boards;
    ASSERT_TRUE(a.Record(Player("10000000000000001", "first", 100, 0, 30), kMonday, boards));
    ASSERT_TRUE(b.Record(Player("10000000000000002", "second", 100), kMonday, boards));
    // B's own reply already holds what A committed just before.
    EXPECT_EQ(Names(boards[0]), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(Names(boards[2]), (std::vector<std::string>{"first"}));
    ASSERT_TRUE(a.Record(Player("10000000000000003", "third", 100), kMonday, boards));
    // The same best again, under a new name, keeps its place; a better one moves up.
    ASSERT_TRUE(b.Record(Player("10000000000000001", "first again", 100), kMonday + 1, boards));
    EXPECT_EQ(Names(boards[0]), (std::vector<std::string>{"first again", "second", "third"}));
    EXPECT_EQ(Names(boards[2]), (std::vector<std::string>{"first again"}));
    ASSERT_TRUE(a.Record(Player("10000000000000003", "third", 120), kMonday + 2, boards));
    EXPECT_EQ(Names(boards[0]), (std::vector<std::string>{"third", "first again", "second"}));
    EXPECT_EQ(boards[0][0].count, 12);
    EXPECT_EQ(boards[0][0].reachedAt, kMonday + 2);
    EXPECT_EQ(boards[0][1].reachedAt, kMonday);

    // Names are values, never SQL; the board is cut to five.
    const std::string names[] = {"x'); DROP TA", "\"; --       ", "Robert'--    ", "{brace{"};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(b.Record(Player("2000000000000000" + std::to_string(i), names[i], 200 - i),
                             kMonday, boards));
    EXPECT_EQ(Names(boards[0]), (std::vector<std::string>{"x'); DROP TA", "\"; --       ",
                                                          "Robert'--    ", " brace ", "third"}));
    Boards read;
    ASSERT_TRUE(b.ReadBoards(read));
    EXPECT_EQ(Names(read[0]), Names(boards[0]));
    a.Close();
    b.Close();
}

TEST_F(PostgresTest, AStoreStaysOpenWhileTheDatabaseIsDownAndRecoversByItself) {
    const auto database = OpenDatabase(uri_);
    ASSERT_TRUE(database);
    scored::BoardStore store(*database, scored::BoardSource::kAll);
    Boards boards;
    ASSERT_TRUE(store.Record(Player("30000000000000001", "before", 100), kMonday, boards));

    ASSERT_TRUE(pg_.Stop("immediate"));
    EXPECT_FALSE(store.Record(Player("30000000000000002", "while down", 500), kMonday, boards));
    EXPECT_FALSE(store.Record(Player("30000000000000002", "while down", 500), kMonday, boards));
    ASSERT_TRUE(pg_.Start());

    bool recovered = false;
    const auto end = std::chrono::steady_clock::now() + kRecoveryWait;
    while (!recovered && std::chrono::steady_clock::now() < end) {
        recovered = store.Record(Player("30000000000000003", "after", 50), kMonday, boards);
        if (!recovered) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(recovered);
    EXPECT_EQ(Names(boards[0]), (std::vector<std::string>{"before", "after"}));
    store.Close();
}

TEST_F(PostgresTest, AnUnreachableDatabaseAtStartIsNoErrorAndABadUriIs) {
    ASSERT_TRUE(pg_.Stop("fast"));
    std::string error;
    const auto database = scored::db::Database::Open(uri_, {}, error);
    ASSERT_NE(database, nullptr) << error;
    scored::BoardStore store(*database, scored::BoardSource::kAll);
    Boards boards;
    EXPECT_FALSE(store.Record(Player("40000000000000001", "nobody", 10), kMonday, boards));
    ASSERT_TRUE(pg_.Start());
    store.Close();

    EXPECT_EQ(scored::db::Database::Open("postgresql://[", {}, error), nullptr);
    EXPECT_FALSE(error.empty());
}

// A board moved from SQLite keeps everything it showed: every score with its
// tie order, the hidden players, the moderation log, the replays with their
// verdicts and downloads, and the proved bests its verified boards rank.
TEST_F(PostgresTest, CopyFromSqliteKeepsEveryTableTheBoardNeeds) {
    const std::string old = pg_.folder() + "/old.db";
    constexpr char kProofBytes[] = "proof\0of\xff the prover";  // a zero and a byte beyond ASCII
    const std::string kProof(kProofBytes, sizeof kProofBytes - 1);
    const std::string cheater = "50000000000000001";
    const std::string prover = "50000000000000002";
    int64_t provedReplay = 0;
    {
        const auto sqlite = OpenDatabase(old);
        ASSERT_TRUE(sqlite);
        scored::BoardStore store(*sqlite, scored::BoardSource::kAll);
        Boards boards;
        // Few scores, many ties; later improvements change the order numbers.
        for (int i = 0; i < 300; ++i) {
            char id[18];
            std::snprintf(id, sizeof id, "5%016d", i % 120);
            ASSERT_TRUE(store.Record(
                Player(id, "n'" + std::to_string(i), 10 * (i % 7), 10 * (i % 3), 10 * (i % 11)),
                kMonday + i, boards));
        }
        ASSERT_TRUE(store.Record(Player(prover, "prover", 99000), kMonday, boards));
        store.Close();
        scored::BoardView view(*sqlite, scored::BoardSource::kAll);
        std::string error;
        ASSERT_EQ(view.SetHidden(cheater, true, "op", kMonday, error),
                  scored::ModerationResult::kDone)
            << error;
        ASSERT_EQ(view.DeleteEntry(cheater, 2, "op", kMonday, error),
                  scored::ModerationResult::kDone)
            << error;
        scored::ReplayQueue queue(*sqlite);
        for (const std::string& bytes : {kProof, std::string("refused bytes")}) {
            int64_t id = 0;
            ASSERT_TRUE(queue.Enqueue(prover, bytes, 1000, id, error)) << error;
        }
        scored::ReplayJob job;
        ASSERT_EQ(queue.Claim(60000, job, error), scored::ClaimResult::kClaimed) << error;
        provedReplay = job.id;
        scored::ReplayOutcome outcome{true, "reproduced", prover, "prover", 1, 99000, 7, {10, 11}};
        ASSERT_TRUE(queue.Finish(job, outcome, error)) << error;
        ASSERT_EQ(queue.Claim(60000, job, error), scored::ClaimResult::kClaimed) << error;
        scored::ReplayOutcome refused;
        refused.reason = "diverged";
        ASSERT_TRUE(queue.Finish(job, refused, error)) << error;
    }
    const Rows before = ReadRows(old);
    ASSERT_GT(before.size(), 200u);

    std::string output;
    ASSERT_TRUE(scoredtest::RunCommand(
        std::string(kServer) + " --copy-from " + old + " --db '" + uri_ + "'", output))
        << output;
    EXPECT_NE(output.find("copied " + std::to_string(before.size()) +
                          " scores, 1 hidden player, 2 moderation log entries, 1 deleted entry,"
                          " 2 replays, 1 proved bests, 2 credited checkpoints"),
              std::string::npos)
        << output;
    const Rows after = ReadRows(uri_);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [key, row] : before) {
        const auto found = after.find(key);
        ASSERT_NE(found, after.end()) << row.userId;
        const ScoreRow& copy = found->second;
        EXPECT_EQ(std::tie(copy.name, copy.score, copy.count, copy.reachedAt, copy.reachedOrder,
                           copy.lastSeen),
                  std::tie(row.name, row.score, row.count, row.reachedAt, row.reachedOrder,
                           row.lastSeen));
    }
    // The verified board shows the proved entry with its replay; the hidden
    // player stays hidden.
    const auto moved = OpenDatabase(uri_);
    ASSERT_TRUE(moved);
    scored::BoardView view(*moved, scored::BoardSource::kVerified);
    scored::PageBoards page;
    std::string error;
    ASSERT_TRUE(view.ReadPage(page, error)) << error;
    ASSERT_EQ(Names(page[0]), (std::vector<std::string>{"prover"}));
    EXPECT_EQ(page[0][0].replayLink, "/replays/" + std::to_string(provedReplay) + ".qvr");
    std::string bytes;
    bool found = false;
    ASSERT_TRUE(view.ReadReplay(provedReplay, bytes, found, error)) << error;
    EXPECT_TRUE(found);
    EXPECT_EQ(bytes, kProof);
    std::vector<scored::UserEntry> entries;
    bool hidden = false;
    ASSERT_TRUE(view.UserEntries(cheater, entries, hidden, error)) << error;
    EXPECT_TRUE(hidden);
    // The deleted entry stays deleted, and the log still knows what the
    // delete removed, so it can be undone on the moved board.
    const auto typeTwo = [](const scored::UserEntry& e) { return e.gameType == 2; };
    EXPECT_TRUE(std::none_of(entries.begin(), entries.end(), typeTwo));
    std::vector<scored::LogEntry> log;
    ASSERT_TRUE(view.ReadLog(10, log, error)) << error;
    const auto deleted = std::find_if(log.begin(), log.end(), [&](const scored::LogEntry& e) {
        return e.action == "delete" && e.userId == cheater;
    });
    ASSERT_NE(deleted, log.end());
    EXPECT_GT(deleted->score, 0);
    EXPECT_EQ(view.Undo(deleted->id, "op", kMonday + 1, error), scored::ModerationResult::kDone)
        << error;
    ASSERT_TRUE(view.UserEntries(cheater, entries, hidden, error)) << error;
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), typeTwo));
    // New replays are numbered after the copied ones.
    scored::ReplayQueue queue(*moved);
    int64_t next = 0;
    ASSERT_TRUE(queue.Enqueue(prover, "new", 2000, next, error)) << error;
    EXPECT_GT(next, provedReplay + 1);
    // And the prover's game is still the prover's: a copy is refused.
    scored::ReplayJob copy;
    ASSERT_EQ(queue.Claim(60000, copy, error), scored::ClaimResult::kClaimed) << error;
    scored::ReplayOutcome recorded;
    ASSERT_TRUE(queue.Finish(copy, {true, "reproduced", cheater, "copier", 1, 99000, 7, {11}},
                             error, &recorded))
        << error;
    EXPECT_EQ(recorded.refusal, scored::Refusal::kCopiedGame);

    // Copying again would mix two boards: refused, and nothing changes.
    const size_t rowsNow = ReadRows(uri_).size();
    EXPECT_FALSE(scoredtest::RunCommand(
        std::string(kServer) + " --copy-from " + old + " --db '" + uri_ + "' 2>&1", output));
    EXPECT_NE(output.find("already holds scores or replays"), std::string::npos) << output;
    EXPECT_EQ(ReadRows(uri_).size(), rowsNow);

    // A tie reached now ranks after every copied one.
    auto server = Instance();
    ASSERT_TRUE(server);
    const HttpReply reply =
        Get(server->port(), SubmissionTarget(GamePlayer(1, "newcomer     ", 60, 100)));
    ASSERT_TRUE(IsBoard(reply));
    const auto top = TopFromReply(reply.body);
    const Rows now = ReadRows(uri_);
    EXPECT_EQ(top, TopFromRows(now));
    EXPECT_EQ(std::count(top[0].begin(), top[0].end(), "newcomer     "), 0);
}

TEST_F(PostgresTest, InstancesUnderMixedLoadAgreeAndAKilledOneLosesNothing) {
    std::vector<std::unique_ptr<ServerProcess>> servers;
    for (int i = 0; i < 3; ++i) {
        servers.push_back(Instance());
        ASSERT_TRUE(servers.back());
    }
    LoadGenerator generator(servers[0]->port(),
                            {.connections = 30,
                             .workload = Workload::kMixed,
                             .morePorts = {servers[1]->port(), servers[2]->port()}});
    std::thread load([&] { generator.Run(std::chrono::milliseconds(2500)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    servers[2]->Stop(SIGKILL);
    load.join();
    std::vector<GameSubmission> acknowledged;
    Collect(generator, acknowledged);
    ASSERT_GT(acknowledged.size(), 100u);
    EXPECT_EQ(MissingAcknowledged(acknowledged, ReadRows(uri_)), 0u)
        << "of " << acknowledged.size();

    // A new best sent to one instance is in the very next reply of the other.
    const HttpReply first =
        Get(servers[0]->port(), SubmissionTarget(GamePlayer(90001, "leader       ", 99990)));
    const HttpReply second =
        Get(servers[1]->port(), SubmissionTarget(GamePlayer(90002, "runner-up    ", 99980)));
    ASSERT_TRUE(IsBoard(first) && IsBoard(second));
    const auto board = ReadOnlineBoard(second.body);
    EXPECT_EQ(board.names[20], "leader       ");
    EXPECT_EQ(board.names[21], "runner-up    ");
    EXPECT_EQ(TopFromReply(second.body), TopFromRows(ReadRows(uri_)));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(servers[i]->Stop(), 0);
}

TEST_F(PostgresTest, ACrashOfPostgresLosesNoAcknowledgedSubmissionAndInstancesRecover) {
    auto a = Instance();
    auto b = Instance();
    ASSERT_TRUE(a && b);
    LoadGenerator generator(
        a->port(), {.connections = 20, .workload = Workload::kMixed, .morePorts = {b->port()}});
    std::thread load([&] { generator.Run(std::chrono::milliseconds(3000)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ASSERT_TRUE(pg_.Stop("immediate"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // While it is down the instances stay up and answer without a board.
    const HttpReply down = Get(a->port(), SubmissionTarget(GamePlayer(80001, "down         ", 10)));
    EXPECT_EQ(down.status, 503);
    EXPECT_FALSE(IsBoard(down));
    ASSERT_TRUE(pg_.Start());
    load.join();

    std::vector<GameSubmission> acknowledged;
    Collect(generator, acknowledged);
    ASSERT_GT(acknowledged.size(), 0u);
    EXPECT_GT(generator.statuses().count(503), 0u);
    for (ServerProcess* server : {a.get(), b.get()}) {
        bool recovered = false;
        const auto end = std::chrono::steady_clock::now() + kRecoveryWait;
        while (!recovered && std::chrono::steady_clock::now() < end) {
            recovered = IsBoard(
                Get(server->port(), SubmissionTarget(GamePlayer(80002, "back         ", 20))));
            if (!recovered) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(recovered);
    }
    EXPECT_EQ(MissingAcknowledged(acknowledged, ReadRows(uri_)), 0u)
        << "of " << acknowledged.size();
    EXPECT_EQ(a->Stop(), 0);
    EXPECT_EQ(b->Stop(), 0);
}

TEST_F(PostgresTest, AUserHiddenByAnOperatorLeavesTheBoardsOfEveryInstance) {
    auto a = Instance();
    auto b = Instance();
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(
        IsBoard(Get(a->port(), SubmissionTarget(GamePlayer(7001, "cheater      ", 99990)))));
    ASSERT_TRUE(IsBoard(Get(b->port(), SubmissionTarget(GamePlayer(7002, "honest       ", 500)))));
    std::string output;
    ASSERT_TRUE(scoredtest::RunCommand(
        std::string(kServer) + " admin --db '" + uri_ + "' hide " + scoredtest::UserIdFor(7001),
        output))
        << output;
    for (ServerProcess* server : {a.get(), b.get()}) {
        const HttpReply reply =
            Get(server->port(), SubmissionTarget(GamePlayer(7003, "later        ", 10)));
        ASSERT_TRUE(IsBoard(reply));
        EXPECT_EQ(TopFromReply(reply.body)[0],
                  (std::vector<std::string>{"honest       ", "later        "}));
    }
}

// Each instance keeps its own per-address budget: an address that reaches
// every instance gets each instance's budget.
TEST_F(PostgresTest, TheRateLimitIsKeptPerInstance) {
    constexpr int kPerMinute = 20;
    auto a = Instance({"--rate-limit", std::to_string(kPerMinute)});
    auto b = Instance({"--rate-limit", std::to_string(kPerMinute)});
    ASSERT_TRUE(a && b);
    std::map<int, int> acceptedBy, limitedBy;
    for (int n = 0; n < 3 * kPerMinute; ++n) {
        const int instance = n % 2;
        const HttpReply reply = Get((instance == 0 ? a : b)->port(),
                                    SubmissionTarget(GamePlayer(n, "flood        ", 10)));
        if (reply.status == 200) ++acceptedBy[instance];
        if (reply.status == 429) ++limitedBy[instance];
    }
    // A whole minute's budget at once on each, plus at most a token or two
    // refilled while the test runs.
    for (int instance = 0; instance < 2; ++instance) {
        EXPECT_GE(acceptedBy[instance], kPerMinute) << instance;
        EXPECT_LE(acceptedBy[instance], kPerMinute + 2) << instance;
        EXPECT_EQ(acceptedBy[instance] + limitedBy[instance], 3 * kPerMinute / 2) << instance;
    }
    EXPECT_EQ(a->Stop(), 0);
    EXPECT_EQ(b->Stop(), 0);
}

// A page read after an outage still ranks only verified bests, whatever the
// first request after the outage was (a replay download reopened a view of
// every best once).
TEST_F(PostgresTest, AfterAnOutageThePageStillRanksOnlyVerifiedBests) {
    if (!scoredtest::VerifierBesideServer(kServer)) GTEST_SKIP() << "no verifier built here";
    auto server = VerifyingInstance(uri_);
    ASSERT_TRUE(server);
    // A forged best: submitted, never proved by a replay.
    ASSERT_TRUE(
        IsBoard(Get(server->port(), SubmissionTarget(GamePlayer(6001, "forger       ", 99990)))));
    HttpReply page = Get(server->port(), "/");
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.body.find("forger"), std::string::npos);

    ASSERT_TRUE(pg_.Stop("fast"));
    EXPECT_EQ(Get(server->port(), "/replays/1.qvr").status, 503);
    ASSERT_TRUE(pg_.Start());
    int status = 503;
    const auto end = std::chrono::steady_clock::now() + kRecoveryWait;
    while (status == 503 && std::chrono::steady_clock::now() < end) {
        status = Get(server->port(), "/replays/1.qvr").status;
        if (status == 503) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(status, 404);
    page = Get(server->port(), "/");
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.body.find("forger"), std::string::npos);
    EXPECT_EQ(server->Stop(), 0);
}

// A database that stops answering (its processes stopped, its connections
// open) holds no route for long: every request is answered, 503 for what
// needs the database, and the server recovers once it answers again.
TEST_F(PostgresTest, AnUnresponsiveDatabaseStallsNoRoute) {
    constexpr auto kAnswerBound = std::chrono::seconds(12);  // connect, statement and lock bounds
    if (!scoredtest::VerifierBesideServer(kServer)) GTEST_SKIP() << "no verifier built here";
    auto server = VerifyingInstance(uri_);
    ASSERT_TRUE(server);
    const std::string user = scoredtest::UserIdFor(5001);
    ASSERT_EQ(Exchange(server->port(), UploadRequest(user, "replay before")).status, 200);
    ASSERT_EQ(Get(server->port(), "/").status, 200);

    struct Thaw {
        LocalPostgres& pg;
        ~Thaw() { pg.Freeze(false); }
    } thaw{pg_};
    ASSERT_TRUE(pg_.Freeze(true));
    const auto timed = [](const std::function<HttpReply()>& request, HttpReply& reply) {
        const auto start = std::chrono::steady_clock::now();
        reply = request();
        return std::chrono::steady_clock::now() - start;
    };
    // More uploads than the server has request threads.
    std::vector<HttpReply> uploads(4);
    std::vector<std::chrono::steady_clock::duration> took(4);
    std::vector<std::thread> uploaders;
    for (size_t i = 0; i < uploads.size(); ++i) {
        uploaders.emplace_back([&, i] {
            took[i] = timed(
                [&] {
                    return Exchange(server->port(),
                                    UploadRequest(user, "replay " + std::to_string(i)));
                },
                uploads[i]);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    HttpReply metrics, page;
    EXPECT_LT(timed([&] { return Get(server->port(), "/metrics"); }, metrics), kAnswerBound);
    EXPECT_EQ(metrics.status, 200);
    EXPECT_LT(timed([&] { return Get(server->port(), "/"); }, page), kAnswerBound);
    EXPECT_TRUE(page.status == 200 || page.status == 503) << page.status;  // 200: the page's cache
    for (std::thread& uploader : uploaders) uploader.join();
    for (size_t i = 0; i < uploads.size(); ++i) {
        EXPECT_EQ(uploads[i].status, 503) << i;
        EXPECT_LT(took[i], kAnswerBound) << i;
    }

    ASSERT_TRUE(pg_.Freeze(false));
    int status = 503;
    const auto end = std::chrono::steady_clock::now() + kRecoveryWait;
    while (status != 200 && std::chrono::steady_clock::now() < end) {
        status = Exchange(server->port(), UploadRequest(user, "replay after")).status;
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(status, 200);
    EXPECT_EQ(server->Stop(), 0);
}

// The URI's password stays out of every line the server prints, also while
// the database is unreachable.
TEST_F(PostgresTest, TheDatabasePasswordNeverReachesTheLog) {
    ASSERT_TRUE(pg_.Stop("fast"));
    std::string withPassword = uri_;
    withPassword.replace(withPassword.find("postgres@"), 9, "postgres:s3cret-word@");
    if (!scoredtest::VerifierBesideServer(kServer)) GTEST_SKIP() << "no verifier built here";
    auto server = VerifyingInstance(withPassword);
    if (server) {
        EXPECT_EQ(Get(server->port(), "/").status, 503);
        EXPECT_EQ(Exchange(server->port(), UploadRequest(scoredtest::UserIdFor(1), "r")).status,
                  503);
        server->Stop();
    }
    ASSERT_TRUE(server) << "the server must start while the database is away";
    const std::string log = server->Log();
    EXPECT_EQ(log.find("s3cret-word"), std::string::npos) << log;
    EXPECT_NE(log.find("postgres:...@"), std::string::npos) << log;
    ASSERT_TRUE(pg_.Start());
}

// Instances started together on a fresh database all come up, agree on one
// board and print no notice of tables that already exist.
TEST_F(PostgresTest, InstancesStartingTogetherOnAFreshDatabaseAllServeQuietly) {
    if (!scoredtest::VerifierBesideServer(kServer)) GTEST_SKIP() << "no verifier built here";
    constexpr int kInstances = 4;
    const std::string fresh = pg_.CreateDatabase("fresh");
    ASSERT_FALSE(fresh.empty());
    std::vector<std::unique_ptr<ServerProcess>> servers(kInstances);
    std::vector<std::thread> starts;
    for (int i = 0; i < kInstances; ++i) {
        starts.emplace_back([&, i] { servers[i] = VerifyingInstance(fresh); });
    }
    for (std::thread& start : starts) start.join();
    for (int i = 0; i < kInstances; ++i) {
        ASSERT_TRUE(servers[i]) << i;
        EXPECT_TRUE(IsBoard(
            Get(servers[i]->port(), SubmissionTarget(GamePlayer(4000 + i, "p            ", 10)))));
    }
    for (int i = 0; i < kInstances; ++i) {
        EXPECT_EQ(servers[i]->Stop(), 0);
        const std::string log = servers[i]->Log();
        EXPECT_EQ(log.find("NOTICE"), std::string::npos) << log;
        EXPECT_EQ(log.find("warning"), std::string::npos) << log;
        EXPECT_EQ(log.find("error"), std::string::npos) << log;
    }
}

}  // namespace
