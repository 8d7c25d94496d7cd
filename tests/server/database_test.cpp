// database_test.cpp: the database floor itself: its SQLite settings, the
// schema's numbered migrations on both databases (an unversioned database as
// the server wrote it before is upgraded in place, instances starting
// together apply each step once, a newer schema is refused) and the names
// the log may print.
#include "db/database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "db/migrations.h"
#include "scores/board_store.h"
#include "server/database_fixture.h"
#include "server/players.h"

namespace {

using scoredtest::Names;
using scoredtest::Player;

constexpr int64_t kMonday = 1765152000;  // 2025-12-08 00:00:00 UTC

// ---- the unversioned schema, as the server created it before migrations ----

// Everything a fixture database holds, dropped before the old tables go in.
constexpr const char* kSqliteDropAll =
    "DROP VIEW ranked_scores; DROP VIEW shown_scores; DROP TABLE scores;"
    "DROP TABLE hidden_users; DROP TABLE moderation_log; DROP TABLE replays;"
    "DROP TABLE proved_bests; PRAGMA user_version = 0;";
constexpr const char* kPostgresDropAll =
    "DROP VIEW ranked_scores; DROP VIEW shown_scores; DROP TABLE scores;"
    "DROP SEQUENCE scores_reached_order; DROP TABLE hidden_users; DROP TABLE moderation_log;"
    "DROP TABLE replays; DROP TABLE proved_bests; DROP TABLE schema_version;";

// The tables as the stores, the board views and the replay queue each
// created them, with a board in them: two players tied at 100, one hidden.
constexpr const char* kSqliteUnversioned =
    "CREATE TABLE scores (user_id TEXT NOT NULL, game_type INTEGER NOT NULL, name TEXT NOT NULL,"
    "  score INTEGER NOT NULL, count INTEGER NOT NULL, reached_at INTEGER NOT NULL,"
    "  reached_order INTEGER NOT NULL, last_seen INTEGER NOT NULL,"
    "  PRIMARY KEY (user_id, game_type)) WITHOUT ROWID;"
    "CREATE INDEX scores_board ON scores (game_type, score DESC, reached_order);"
    "CREATE TABLE hidden_users (user_id TEXT PRIMARY KEY, hidden_at BIGINT NOT NULL,"
    "  hidden_by TEXT NOT NULL);"
    "CREATE TABLE moderation_log (done_at BIGINT NOT NULL, action TEXT NOT NULL,"
    "  user_id TEXT NOT NULL, game_type INTEGER, done_by TEXT NOT NULL);"
    "CREATE VIEW shown_scores AS SELECT * FROM scores"
    "  WHERE user_id NOT IN (SELECT user_id FROM hidden_users);"
    "CREATE TABLE replays (id INTEGER PRIMARY KEY AUTOINCREMENT, claimed_user_id TEXT NOT NULL,"
    "  bytes BLOB NOT NULL, received_ms INTEGER NOT NULL, state INTEGER NOT NULL DEFAULT 0,"
    "  attempts INTEGER NOT NULL DEFAULT 0, lease_until_ms INTEGER NOT NULL DEFAULT 0,"
    "  finished_ms INTEGER NOT NULL DEFAULT 0, reason TEXT NOT NULL DEFAULT '',"
    "  user_id TEXT NOT NULL DEFAULT '', name TEXT NOT NULL DEFAULT '',"
    "  game_type INTEGER NOT NULL DEFAULT 0, score INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX replays_waiting ON replays (id) WHERE state < 2;"
    "CREATE TABLE proved_bests (user_id TEXT NOT NULL, game_type INTEGER NOT NULL,"
    "  score INTEGER NOT NULL, name TEXT NOT NULL, replay_id INTEGER NOT NULL,"
    "  proved_ms INTEGER NOT NULL, PRIMARY KEY (user_id, game_type));"
    "CREATE VIEW ranked_scores AS SELECT * FROM shown_scores s"
    "  WHERE EXISTS (SELECT 1 FROM proved_bests p WHERE p.user_id = s.user_id"
    "                AND p.game_type = s.game_type AND p.score >= s.score);"
    "INSERT INTO scores VALUES ('10000000000000001', 1, 'old first', 100, 10, 1, 1, 1);"
    "INSERT INTO scores VALUES ('10000000000000002', 1, 'old second', 100, 10, 2, 2, 2);"
    "INSERT INTO scores VALUES ('10000000000000003', 1, 'old hidden', 900, 90, 3, 3, 3);"
    "INSERT INTO hidden_users VALUES ('10000000000000003', 3, 'op');"
    "INSERT INTO moderation_log VALUES (3, 'hide', '10000000000000003', NULL, 'op');";
constexpr const char* kPostgresUnversioned =
    "CREATE TABLE scores (user_id TEXT NOT NULL, game_type INTEGER NOT NULL, name TEXT NOT NULL,"
    "  score INTEGER NOT NULL, count INTEGER NOT NULL, reached_at BIGINT NOT NULL,"
    "  reached_order BIGINT NOT NULL, last_seen BIGINT NOT NULL,"
    "  PRIMARY KEY (user_id, game_type));"
    "CREATE INDEX scores_board ON scores (game_type, score DESC, reached_order);"
    "CREATE SEQUENCE scores_reached_order;"
    "CREATE TABLE hidden_users (user_id TEXT PRIMARY KEY, hidden_at BIGINT NOT NULL,"
    "  hidden_by TEXT NOT NULL);"
    "CREATE TABLE moderation_log (done_at BIGINT NOT NULL, action TEXT NOT NULL,"
    "  user_id TEXT NOT NULL, game_type INTEGER, done_by TEXT NOT NULL);"
    "CREATE VIEW shown_scores AS SELECT * FROM scores"
    "  WHERE user_id NOT IN (SELECT user_id FROM hidden_users);"
    "CREATE TABLE replays (id BIGSERIAL PRIMARY KEY, claimed_user_id TEXT NOT NULL,"
    "  bytes BYTEA NOT NULL, received_ms BIGINT NOT NULL, state INTEGER NOT NULL DEFAULT 0,"
    "  attempts INTEGER NOT NULL DEFAULT 0, lease_until_ms BIGINT NOT NULL DEFAULT 0,"
    "  finished_ms BIGINT NOT NULL DEFAULT 0, reason TEXT NOT NULL DEFAULT '',"
    "  user_id TEXT NOT NULL DEFAULT '', name TEXT NOT NULL DEFAULT '',"
    "  game_type INTEGER NOT NULL DEFAULT 0, score INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX replays_waiting ON replays (id) WHERE state < 2;"
    "CREATE TABLE proved_bests (user_id TEXT NOT NULL, game_type INTEGER NOT NULL,"
    "  score INTEGER NOT NULL, name TEXT NOT NULL, replay_id BIGINT NOT NULL,"
    "  proved_ms BIGINT NOT NULL, PRIMARY KEY (user_id, game_type));"
    "CREATE VIEW ranked_scores AS SELECT * FROM shown_scores s"
    "  WHERE EXISTS (SELECT 1 FROM proved_bests p WHERE p.user_id = s.user_id"
    "                AND p.game_type = s.game_type AND p.score >= s.score);"
    "INSERT INTO scores VALUES ('10000000000000001', 1, 'old first', 100, 10, 1,"
    "  nextval('scores_reached_order'), 1);"
    "INSERT INTO scores VALUES ('10000000000000002', 1, 'old second', 100, 10, 2,"
    "  nextval('scores_reached_order'), 2);"
    "INSERT INTO scores VALUES ('10000000000000003', 1, 'old hidden', 900, 90, 3,"
    "  nextval('scores_reached_order'), 3);"
    "INSERT INTO hidden_users VALUES ('10000000000000003', 3, 'op');"
    "INSERT INTO moderation_log VALUES (3, 'hide', '10000000000000003', NULL, 'op');";

class MigrationTest : public scoredtest::DatabaseTest {};

TEST_P(MigrationTest, ADatabaseWrittenBeforeSchemaVersionsIsUpgradedInPlace) {
    Exec(kSqliteDropAll, kPostgresDropAll);
    Exec(kSqliteUnversioned, kPostgresUnversioned);
    database_.reset();

    database_ = Open();
    ASSERT_NE(database_, nullptr);
    EXPECT_EQ(database().SchemaVersion(), scored::db::LatestSchemaVersion());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM moderation_log"), 1);
    scored::BoardStore store(database(), scored::BoardSource::kAll);
    scored::Boards boards;
    ASSERT_TRUE(store.ReadBoards(boards));
    EXPECT_EQ(Names(boards[0]), (std::vector<std::string>{"old first", "old second"}));
    // A tie reached now ranks after the old ones.
    ASSERT_TRUE(store.Record(Player("10000000000000004", "new", 100), kMonday, boards));
    EXPECT_EQ(Names(boards[0]), (std::vector<std::string>{"old first", "old second", "new"}));
    store.Close();

    // Opening again changes nothing.
    database_ = Open();
    ASSERT_NE(database_, nullptr);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM scores"), 4);
}

TEST_P(MigrationTest, InstancesStartingTogetherEachFindTheSchemaReady) {
    constexpr int kInstances = 6;
    const std::string fresh = FreshTarget();
    ASSERT_FALSE(fresh.empty());
    std::vector<std::unique_ptr<scored::db::Database>> opened(kInstances);
    std::vector<std::string> errors(kInstances);
    std::vector<std::thread> starts;
    for (int i = 0; i < kInstances; ++i) {
        starts.emplace_back([&, i] {
            opened[i] = scored::db::Database::Open(fresh, {}, errors[i]);
            if (opened[i]) {
                // Each one writes through its own connection at once.
                scored::BoardStore store(*opened[i], scored::BoardSource::kAll);
                scored::Boards boards;
                if (!store.Record(Player("2000000000000000" + std::to_string(i), "p", 10 + i),
                                  kMonday, boards)) {
                    errors[i] = "the first write failed";
                }
            }
        });
    }
    for (std::thread& start : starts) start.join();
    for (int i = 0; i < kInstances; ++i) {
        ASSERT_NE(opened[i], nullptr) << errors[i];
        EXPECT_TRUE(errors[i].empty()) << errors[i];
    }
    database_ = Open(fresh);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM scores"), kInstances);
}

TEST_P(MigrationTest, ASchemaNewerThanTheServerIsRefused) {
    Exec("PRAGMA user_version = 99", "UPDATE schema_version SET version = 99");
    std::string error;
    EXPECT_EQ(scored::db::Database::Open(target(), {}, error), nullptr);
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

QV_ON_BOTH_DATABASES(MigrationTest);

TEST(SqliteFloor, EveryConnectionUsesWriteAheadLoggingWithAFullSyncOnEveryCommit) {
    scoredtest::TempFolder folder;
    std::string error;
    const auto database = scored::db::Database::Open(folder.path() + "/s.db", {}, error);
    ASSERT_NE(database, nullptr) << error;
    const scored::db::Statement mode{"mode", "PRAGMA journal_mode", ""};
    const scored::db::Statement sync{"sync", "PRAGMA synchronous", ""};
    const auto conn = database->Connect();
    scored::db::Result result;
    ASSERT_TRUE(conn->Run(mode, {}, &result).ok());
    EXPECT_EQ(result.rows.at(0).Text(0), "wal");
    result = {};
    ASSERT_TRUE(conn->Run(sync, {}, &result).ok());
    EXPECT_EQ(result.rows.at(0).Int(0), 2);  // FULL
}

// A user id of 17 digits for player `n`.
std::string UserId(int n) {
    return std::to_string(20251208000000000LL + n);
}

// The rows in the database file itself, without its write-ahead log: a copy
// of the file alone, opened as a database of its own.
int64_t RowsInTheFileAlone(const std::string& path, const std::string& copy) {
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    std::string error;
    const auto database = scored::db::Database::Open(copy, {}, error);
    if (database == nullptr) return -1;
    const scored::db::Statement count{"rows", "SELECT COUNT(*) FROM scores", ""};
    scored::db::Result result;
    if (!database->Connect()->Run(count, {}, &result).ok()) return -1;
    return result.rows.at(0).Int(0);
}

scored::db::Options ServerOptions() {
    scored::db::Options options;
    options.checkpointer = true;
    return options;
}

// A database file opened as the server opens it, with a board store on it.
class SqliteServerFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        database_ = scored::db::Database::Open(path, ServerOptions(), error);
        ASSERT_NE(database_, nullptr) << error;
        store_.emplace(*database_, scored::BoardSource::kAll);
    }
    scored::BoardStore& store() { return *store_; }

    scoredtest::TempFolder folder;
    const std::string path = folder.path() + "/s.db";

  private:
    std::unique_ptr<scored::db::Database> database_;
    std::optional<scored::BoardStore> store_;
};

TEST_F(SqliteServerFile, TheCheckpointerCopiesCommittedRowsIntoTheFileWhileTheServerRuns) {
    scored::BoardStore& store = this->store();
    scored::Boards boards;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(store.Record(Player(UserId(i), "copied", 10 * (i + 1)), kMonday, boards));
    }
    // The writer stays open, so only the checkpointer can have copied them.
    int64_t rows = 0;
    for (int wait = 0; wait < 50 && rows != 20; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        rows = RowsInTheFileAlone(path, folder.path() + "/copy.db");
    }
    EXPECT_EQ(rows, 20);
    store.Close();
}

TEST_F(SqliteServerFile, TheLogStaysBoundedUnderAnUnbrokenStreamOfCommits) {
    scored::BoardStore& store = this->store();
    // Queued far faster than they commit, so the writer never pauses; every
    // round raises every player's best, so each commit rewrites many pages.
    constexpr int kPlayers = 2000;
    constexpr int kRounds = 100;
    uintmax_t largest = 0;
    for (int round = 1; round <= kRounds; ++round) {
        for (int i = 0; i < kPlayers; ++i) {
            while (!store.Submit(Player(UserId(i), "stream", 10 * (round * kPlayers + i)), kMonday,
                                 [](bool, const scored::Boards&) {})) {
                std::this_thread::yield();  // the queue is full: the writer is busy
            }
        }
        std::error_code ignored;
        largest = std::max(largest, std::filesystem::file_size(path + "-wal", ignored));
    }
    ASSERT_TRUE(store.Flush());
    store.Close();
    // About a thousand pages (4 MiB) between copies; unbounded, the stream
    // grows it past 25 MiB.
    EXPECT_LT(largest, 16u << 20) << "the log grew to " << largest << " bytes";
}

TEST(SqliteFloor, RefusesAFileThatIsNotADatabaseAndLeavesItAlone) {
    scoredtest::TempFolder folder;
    const std::string path = folder.path() + "/junk.db";
    const std::string junk(4096, 'j');
    std::ofstream(path) << junk;
    std::string error;
    EXPECT_EQ(scored::db::Database::Open(path, {}, error), nullptr);
    EXPECT_FALSE(error.empty());
    std::ifstream in(path);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, junk);
}

TEST(DatabaseName, APasswordNeverReachesTheLog) {
    const struct {
        const char* target;
        const char* logged;
    } cases[] = {
        {"scores.db", "scores.db"},
        {"postgresql://board:s3cret@db.example/q", "postgresql://board:...@db.example/q"},
        {"postgres://board@db/q", "postgres://board@db/q"},
        {"postgresql:///q?host=/run/pg&password=s3cret&port=5",
         "postgresql:///q?host=/run/pg&password=...&port=5"},
        {"postgresql://u:p@h/q?password=x", "postgresql://u:...@h/q?password=..."},
        {"postgresql://h/q?sslpassword=keep", "postgresql://h/q?sslpassword=keep"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scored::db::RedactedName(c.target), c.logged) << c.target;
    }
}

}  // namespace
