// scores_db.h: reads the score server's database file directly with SQLite.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace faulttest {

struct ScoreRow {
    std::string userId;
    int64_t gameType = 0;
    std::string name;
    int64_t score = 0, count = 0, reachedAt = 0, reachedOrder = 0, lastSeen = 0;
};

struct ScoresDb {
    bool opened = false;
    std::string integrity;  // what PRAGMA integrity_check answers ("ok")
    std::vector<ScoreRow> rows;
};

inline std::string Text(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text ? reinterpret_cast<const char*>(text) : "";
}

// Opens the file read-write (so a WAL left by a killed server is recovered,
// as the server itself would), checks it and reads every row.
inline ScoresDb ReadScoresDb(const std::string& path) {
    ScoresDb db;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        return db;
    }
    db.opened = true;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        db.integrity = Text(statement, 0);
    sqlite3_finalize(statement);
    const char* select =
        "SELECT user_id, game_type, name, score, count, reached_at, reached_order, last_seen"
        " FROM scores";
    if (sqlite3_prepare_v2(handle, select, -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            db.rows.push_back(
                {Text(statement, 0), sqlite3_column_int64(statement, 1), Text(statement, 2),
                 sqlite3_column_int64(statement, 3), sqlite3_column_int64(statement, 4),
                 sqlite3_column_int64(statement, 5), sqlite3_column_int64(statement, 6),
                 sqlite3_column_int64(statement, 7)});
        }
    } else {
        db.integrity = "no scores table";
    }
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return db;
}

// Holds the database's write lock, as another process writing to it would,
// until Release or destruction; does nothing unless `take`.
class WriteLock {
  public:
    WriteLock(const std::string& path, bool take) {
        if (!take) return;
        if (sqlite3_open_v2(path.c_str(), &handle_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return;
        sqlite3_busy_timeout(handle_, 5000);  // the writer holds it for one commit at a time
        held_ = sqlite3_exec(handle_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~WriteLock() { Release(); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    bool held() const { return held_; }
    void Release() {
        if (held_) sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
        held_ = false;
        sqlite3_close(handle_);
        handle_ = nullptr;
    }

  private:
    sqlite3* handle_ = nullptr;
    bool held_ = false;
};

}  // namespace faulttest
