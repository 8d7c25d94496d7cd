// database_fixture.h: one suite over both databases.
//
// A test written once as TEST_P(SomeTest, ...) on a fixture derived from
// DatabaseTest runs on a fresh SQLite file and on a fresh PostgreSQL database
// (in one PostgreSQL that the test binary starts in a temporary folder at its
// first use, see pg_fixture.h). The PostgreSQL runs are skipped with a
// message when Debian's postgresql package is not installed.
//
//   class StoreTest : public scoredtest::DatabaseTest {};
//   TEST_P(StoreTest, KeepsTheBest) { scored::BoardStore store(database(), ...); ... }
//   QV_ON_BOTH_DATABASES(StoreTest);
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "server/pg_fixture.h"

namespace scoredtest {

// The PostgreSQL of this test binary, started once; null when unavailable.
inline LocalPostgres* SharedPostgres() {
    static std::unique_ptr<LocalPostgres> pg = [] {
        auto started = std::make_unique<LocalPostgres>();
        if (!LocalPostgres::Available() || !started->Start()) started.reset();
        return started;
    }();
    return pg.get();
}

class DatabaseTest : public testing::TestWithParam<scored::db::Dialect> {
  protected:
    void SetUp() override {
        if (postgres() && !LocalPostgres::Available()) {
            GTEST_SKIP() << "PostgreSQL 15 is not installed";
        }
        target_ = FreshTarget();
        ASSERT_FALSE(target_.empty());
        database_ = Open();
        ASSERT_NE(database_, nullptr);
    }

    // A database nobody has opened yet: a new file, or a new PostgreSQL database.
    std::string FreshTarget() {
        static int databases = 0;
        const std::string name = "suite" + std::to_string(++databases);
        if (!postgres()) return folder_.path() + "/" + name + ".db";
        EXPECT_NE(SharedPostgres(), nullptr) << "PostgreSQL did not start";
        return SharedPostgres() ? SharedPostgres()->CreateDatabase(name) : "";
    }

    bool postgres() const { return GetParam() == scored::db::Dialect::kPostgres; }

    // Another opening of the same database (a restart, a second instance).
    std::unique_ptr<scored::db::Database> Open() { return Open(target_); }
    std::unique_ptr<scored::db::Database> Open(const std::string& target) {
        std::string error;
        auto database = scored::db::Database::Open(target, {}, error);
        EXPECT_NE(database, nullptr) << error;
        return database;
    }

    // Runs the dialect's SQL on a connection of the test's own.
    void Exec(const char* sqlite, const char* postgres) {
        const auto conn = database_->Connect();
        const scored::db::Status status = conn->Script(this->postgres() ? postgres : sqlite);
        ASSERT_TRUE(status.ok()) << status.message;
    }

    // The one integer a query returns (the same text in both dialects).
    int64_t Count(const char* sql) {
        const scored::db::Statement statement{"test_count", sql, sql};
        const auto conn = database_->Connect();
        scored::db::Result result;
        const scored::db::Status status = conn->Run(statement, {}, &result);
        EXPECT_TRUE(status.ok()) << status.message;
        return status.ok() && result.rows.size() == 1 ? result.rows[0].Int(0) : -1;
    }

    // The first column of every row, as text.
    std::vector<std::string> Column(const char* sqlite, const char* postgres) {
        const scored::db::Statement statement{"test_column", sqlite, postgres};
        const auto conn = database_->Connect();
        scored::db::Result result;
        const scored::db::Status status = conn->Run(statement, {}, &result);
        EXPECT_TRUE(status.ok()) << status.message;
        std::vector<std::string> column;
        for (const scored::db::Row& row : result.rows) column.push_back(row.Text(0));
        return column;
    }

    scored::db::Database& database() { return *database_; }
    const std::string& target() const { return target_; }
    const std::string& folder() const { return folder_.path(); }

    TempFolder folder_;
    std::string target_;
    std::unique_ptr<scored::db::Database> database_;
};

inline std::string DialectName(const testing::TestParamInfo<scored::db::Dialect>& info) {
    return info.param == scored::db::Dialect::kSqlite ? "Sqlite" : "Postgres";
}

}  // namespace scoredtest

#define QV_ON_BOTH_DATABASES(Suite)                                                    \
    INSTANTIATE_TEST_SUITE_P(                                                          \
        Databases, Suite,                                                              \
        testing::Values(scored::db::Dialect::kSqlite, scored::db::Dialect::kPostgres), \
        scoredtest::DialectName)
