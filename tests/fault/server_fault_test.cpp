// server_fault_test.cpp: quorvane-scored under load, killed and stopped.
//
// Killed outright (SIGKILL) at random moments while the load generator keeps
// it writing, the server must leave a database that opens, passes SQLite's
// integrity check and holds only rows the submissions could have made, it
// must start again on that database, and every submission it answered with a
// board before the kill must be in the database with at least that score. Stopped cleanly during a
// sustained mixed load, it must have stored every submission it answered with a board. A flood from
// one address is cut to that address's budget while another address is still served.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "fault/scores_db.h"
#include "server/load_generator.h"

namespace {

using scoredtest::LoadGenerator;
using scoredtest::LoadOptions;
using scoredtest::ServerProcess;
using scoredtest::Workload;

constexpr const char* kServer = QUORVANE_SCORED;
constexpr int kKillRounds = 24;
constexpr int kMinKillMs = 40;  // from the first commits on
constexpr int kMaxKillMs = 700;

// What the generator's valid submissions make of each user's rows.
std::map<std::pair<std::string, int>, const scoredtest::GameSubmission*> SubmittedBests(
    const std::vector<scoredtest::LoadRequest>& requests) {
    std::map<std::pair<std::string, int>, const scoredtest::GameSubmission*> bests;
    for (const auto& request : requests) {
        if (request.status != 200) continue;
        for (int t = 0; t < 3; ++t)
            if (request.submission.bests[t].first > 0)
                bests[{request.submission.userId, t + 1}] = &request.submission;
    }
    return bests;
}

// The acknowledged submissions (answered with a board) missing from the
// database or stored with a lower score than the one answered.
size_t MissingAcknowledged(const std::vector<scoredtest::GameSubmission>& acknowledged,
                           const std::string& database) {
    const faulttest::ScoresDb db = faulttest::ReadScoresDb(database);
    std::map<std::pair<std::string, int>, int64_t> stored;
    for (const faulttest::ScoreRow& row : db.rows)
        stored[{row.userId, static_cast<int>(row.gameType)}] = row.score;
    size_t missing = 0;
    for (const scoredtest::GameSubmission& s : acknowledged) {
        for (int t = 0; t < 3; ++t) {
            const int score = s.bests[t].first;
            if (score <= 0) continue;
            const auto row = stored.find({s.userId, t + 1});
            if (row == stored.end() || row->second < score) ++missing;
        }
    }
    return missing;
}

TEST(ServerKill, EveryAcknowledgedSubmissionSurvivesKillsAndTheDatabaseStaysConsistent) {
    scoredtest::TempFolder folder;
    const std::string database = folder.path() + "/scores.db";
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> killMs(kMinKillMs, kMaxKillMs);

    std::vector<scoredtest::GameSubmission> acknowledged;
    auto server = std::make_unique<ServerProcess>();
    ASSERT_TRUE(server->Start(kServer, database, {"--rate-limit", "0"}));
    for (int round = 0; round < kKillRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        LoadGenerator generator(server->port(), {.connections = 20, .workload = Workload::kMixed});
        std::thread load([&] { generator.Run(std::chrono::milliseconds(kMaxKillMs + 300)); });
        const int killAt = killMs(random);
        // Every other round another process (a backup, an operator) holds the
        // write lock from some moment until after the kill, so the commits
        // wait while submissions keep coming.
        const int lockAt = round % 2 == 1 ? killAt * (round % 4 == 1 ? 1 : 2) / 4 : killAt;
        std::this_thread::sleep_for(std::chrono::milliseconds(lockAt));
        faulttest::WriteLock lock(database, round % 2 == 1);
        EXPECT_EQ(lock.held(), round % 2 == 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(killAt - lockAt));
        server->Stop(SIGKILL);
        lock.Release();
        load.join();
        for (const scoredtest::GameSubmission* s : generator.accepted()) acknowledged.push_back(*s);
        // Restarted on what the kill left, the promise of every board holds.
        server = std::make_unique<ServerProcess>();
        ASSERT_TRUE(server->Start(kServer, database, {"--rate-limit", "0"}));
        ASSERT_EQ(MissingAcknowledged(acknowledged, database), 0u)
            << "of " << acknowledged.size() << " acknowledged";
    }
    EXPECT_EQ(server->Stop(), 0);
    ASSERT_GT(acknowledged.size(), 0u);

    const std::vector<scoredtest::LoadRequest> requests =
        scoredtest::MakeLoadRequests(Workload::kMixed);
    const auto bests = SubmittedBests(requests);
    const faulttest::ScoresDb db = faulttest::ReadScoresDb(database);
    ASSERT_TRUE(db.opened);
    EXPECT_EQ(db.integrity, "ok");
    EXPECT_FALSE(db.rows.empty());
    std::set<int64_t> orders;
    for (const faulttest::ScoreRow& row : db.rows) {
        SCOPED_TRACE(row.userId + " type " + std::to_string(row.gameType));
        const auto found = bests.find({row.userId, static_cast<int>(row.gameType)});
        ASSERT_NE(found, bests.end()) << "a row no submission makes";
        const scoredtest::GameSubmission& s = *found->second;
        EXPECT_EQ(row.name, s.name);
        EXPECT_EQ(row.score, s.bests[row.gameType - 1].first);
        EXPECT_EQ(row.count, s.bests[row.gameType - 1].second);
        EXPECT_GT(row.reachedAt, 0);
        EXPECT_GE(row.lastSeen, row.reachedAt);
        EXPECT_TRUE(orders.insert(row.reachedOrder).second) << "order " << row.reachedOrder;
    }
}

TEST(ServerLoad, EverySubmissionAnsweredWithABoardIsStoredAfterACleanStop) {
    scoredtest::TempFolder folder;
    const std::string database = folder.path() + "/scores.db";
    ServerProcess server;
    ASSERT_TRUE(server.Start(kServer, database, {"--rate-limit", "0"}));
    LoadGenerator generator(server.port(), {.connections = 50, .workload = Workload::kMixed});
    // Stopped while the load is still running, so submissions are still
    // queued for the disk when the stop comes.
    std::thread load([&] { generator.Run(std::chrono::seconds(3)); });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(server.Stop(SIGTERM), 0);
    load.join();
    ASSERT_FALSE(generator.accepted().empty());
    // Connections after the stop find nobody (status 0), one in the last
    // moment of the stop may be turned away unstored (503); every other
    // answer was the one its request should get.
    for (const auto& [status, count] : generator.statuses()) {
        EXPECT_TRUE(status == 0 || status == 200 || status == 400 || status == 404 || status == 503)
            << status;
    }

    ASSERT_EQ(faulttest::ReadScoresDb(database).integrity, "ok");
    std::vector<scoredtest::GameSubmission> acknowledged;
    for (const scoredtest::GameSubmission* s : generator.accepted()) acknowledged.push_back(*s);
    EXPECT_EQ(MissingAcknowledged(acknowledged, database), 0u)
        << "of " << generator.accepted().size() << " accepted submissions";
}

TEST(ServerLoad, AFloodFromOneAddressIsCutToItsBudgetWhileOthersAreServed) {
    constexpr int kPerMinute = 120;
    constexpr auto kFlood = std::chrono::milliseconds(1500);
    scoredtest::TempFolder folder;
    ServerProcess server;
    ASSERT_TRUE(server.Start(kServer, folder.path() + "/scores.db",
                             {"--rate-limit", std::to_string(kPerMinute)}));
    // No more connections at once than one address may have requests still
    // arriving (8 by default): every request is then answered, 200 or 429.
    LoadGenerator flood(server.port(),
                        {.connections = 8, .workload = Workload::kValid, .oneAddress = true});
    std::thread load([&] { flood.Run(kFlood); });
    std::this_thread::sleep_for(kFlood / 2);
    // 127.0.0.1, not the flood's 127.0.1.1.
    const scoredtest::HttpReply other = scoredtest::Get(
        server.port(),
        scoredtest::SubmissionTarget({scoredtest::UserIdFor(99999), "bystander    ", {{{10, 1}}}}));
    load.join();

    EXPECT_EQ(other.status, 200);
    const auto& statuses = flood.statuses();
    const size_t accepted = statuses.count(200) ? statuses.at(200) : 0;
    const size_t limited = statuses.count(429) ? statuses.at(429) : 0;
    // The whole minute's budget at once, then a refill of kPerMinute / 60 a second.
    const double seconds = flood.Seconds() + 1;
    EXPECT_LE(accepted, kPerMinute + static_cast<size_t>(kPerMinute / 60.0 * seconds));
    EXPECT_GE(accepted, static_cast<size_t>(kPerMinute));
    EXPECT_GT(limited, 10 * accepted);
    EXPECT_EQ(accepted + limited, flood.expected() + flood.failed());
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
