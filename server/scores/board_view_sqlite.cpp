// board_view_sqlite.cpp: the page's boards and moderation on an SQLite file.
//
// Its own connection in the file's WAL mode: reads never wait for the
// store's writer, and the changes take the write lock like any writer (with
// the same busy timeout). Every statement is bound, never built from text.
#include <sqlite3.h>

#include "scores/board_store.h"
#include "scores/board_view.h"

namespace scored {

namespace {

// This is the busy timeout for the connection: a statement waits up to 5000 ms for another
// writer's lock before failing with SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 5000;

// After FROM comes one of the two board sources, fixed texts; each entry
// comes with the verified replay that proves its score, if one does.
constexpr const char* kPageBoardSelect =
    "SELECT s.name, s.score, s.count, s.reached_at, p.replay_id FROM ";
// ?1 is the game type and ?2 the page limit. A proved_bests row joins only when its score is at
// least the stored one, so an entry without proof stays on the board with a NULL replay_id.
constexpr const char* kPageBoardWhere =
    " s LEFT JOIN proved_bests p ON p.user_id = s.user_id AND p.game_type = s.game_type"
    "  AND p.score >= s.score"
    " WHERE s.game_type = ?1 ORDER BY s.score DESC, s.reached_order ASC LIMIT ?2";
// A verified replay whose player is not hidden.
constexpr const char* kShownReplay =
    "SELECT bytes FROM replays WHERE id = ?1 AND state = 2"
    " AND user_id NOT IN (SELECT user_id FROM hidden_users)";
constexpr const char* kUserRows =
    "SELECT game_type, name, score, count, reached_at FROM scores WHERE user_id = ?1"
    " ORDER BY game_type";
constexpr const char* kIsHidden = "SELECT 1 FROM hidden_users WHERE user_id = ?1";
constexpr const char* kHide =
    "INSERT INTO hidden_users (user_id, hidden_at, hidden_by) VALUES (?1, ?2, ?3)"
    " ON CONFLICT (user_id) DO NOTHING";
constexpr const char* kShow = "DELETE FROM hidden_users WHERE user_id = ?1";
constexpr const char* kDeleteRow = "DELETE FROM scores WHERE user_id = ?1 AND game_type = ?2";
constexpr const char* kLog =
    "INSERT INTO moderation_log (done_at, action, user_id, game_type, done_by)"
    " VALUES (?1, ?2, ?3, ?4, ?5)";

// One prepared statement, finalized on every path.
class Statement {
  public:
    // A failed prepare, for example on a table the file lacks, leaves statement_ null. ok()
    // reports that, and callers check it before trusting a result.
    Statement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
            statement_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return statement_ != nullptr; }
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may be destroyed before
    // Step. The explicit size keeps any embedded zero bytes.
    Statement& Text(int index, const std::string& text) {
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Int(int index, int64_t value) {
        sqlite3_bind_int64(statement_, index, value);
        return *this;
    }
    int Step() { return sqlite3_step(statement_); }
    int64_t Column(int column) { return sqlite3_column_int64(statement_, column); }
    bool IsNull(int column) { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    // A NULL value or a zero-length blob gives a null pointer, and both come back as an empty
    // string.
    std::string Blob(int column) {
        const void* data = sqlite3_column_blob(statement_, column);
        const int size = sqlite3_column_bytes(statement_, column);
        return data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : "";
    }
    std::string ColumnText(int column) {
        const unsigned char* text = sqlite3_column_text(statement_, column);
        return text ? reinterpret_cast<const char*>(text) : "";
    }

  private:
    sqlite3_stmt* statement_ = nullptr;
};

class SqliteBoardView : public BoardView {
  public:
    ~SqliteBoardView() override { sqlite3_close(db_); }

    bool Open(const std::string& path, bool create, const char* source, std::string& error) {
        pageBoard_ = std::string(kPageBoardSelect) + source + kPageBoardWhere;
        // FULLMUTEX opens the connection in serialized mode. The file is created only when
        // `create` asks for it, so a wrong path fails instead of producing an empty database.
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX |
                          (create ? SQLITE_OPEN_CREATE : 0);
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            return Fail(error);
        }
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        Statement scores(db_, "SELECT 1 FROM scores LIMIT 1");
        // If the probe cannot be prepared, the file lacks a scores table. The comma expression
        // sets a readable error and returns false.
        if (!scores.ok()) return error = path + " holds no scores", false;
        if (sqlite3_exec(db_, kSqliteModerationSchema, nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_exec(db_, kSqliteRankedView, nullptr, nullptr, nullptr) != SQLITE_OK) {
            return Fail(error);
        }
        return true;
    }

    bool ReadPage(PageBoards& boards, std::string& error) override {
        for (int type = 1; type <= kGameTypes; ++type) {
            // A fresh statement is prepared for each game type and finalized at the end of each
            // pass. The page rows come in the order of the SQL, best score first and the earlier
            // reached_order on ties.
            Statement read(db_, pageBoard_);
            if (!read.ok()) return Fail(error);
            read.Int(1, type).Int(2, kPageBoardSize);
            std::vector<PageEntry>& board = boards[type - 1];
            board.clear();
            int rc;
            while ((rc = read.Step()) == SQLITE_ROW) {
                PageEntry entry;
                entry.name = read.ColumnText(0);
                entry.score = static_cast<int32_t>(read.Column(1));
                entry.count = static_cast<int32_t>(read.Column(2));
                entry.reachedAt = read.Column(3);
                if (!read.IsNull(4)) {
                    entry.verified = true;
                    entry.replayLink = std::string(kReplayPrefix) +
                                       std::to_string(read.Column(4)) + std::string(kReplaySuffix);
                }
                board.push_back(std::move(entry));
            }
            // Any end other than SQLITE_DONE is an error. Boards already filled for earlier types
            // stay as they were read.
            if (rc != SQLITE_DONE) return Fail(error);
        }
        return true;
    }

    bool ReadReplay(int64_t id, std::string& bytes, bool& found, std::string& error) override {
        found = false;
        Statement read(db_, kShownReplay);
        // If the statement cannot be prepared, the replays or hidden_users table is absent. That
        // counts as "not found", not as a failure.
        if (!read.ok()) return true;  // no replay queue in this database
        const int rc = read.Int(1, id).Step();
        if (rc == SQLITE_ROW) {
            bytes = read.Blob(0);
            found = true;
        } else if (rc != SQLITE_DONE) {
            return Fail(error);
        }
        return true;
    }

    bool UserEntries(const std::string& userId, std::vector<UserEntry>& entries, bool& hidden,
                     std::string& error) override {
        Statement rows(db_, kUserRows);
        // Both statements are prepared before anything runs, so a missing table fails the call
        // before any entry is appended.
        Statement isHidden(db_, kIsHidden);
        if (!rows.ok() || !isHidden.ok()) return Fail(error);
        rows.Text(1, userId);
        int rc;
        while ((rc = rows.Step()) == SQLITE_ROW) {
            entries.push_back({static_cast<int>(rows.Column(0)), rows.ColumnText(1),
                               static_cast<int32_t>(rows.Column(2)),
                               static_cast<int32_t>(rows.Column(3)), rows.Column(4)});
        }
        if (rc != SQLITE_DONE) return Fail(error);
        rc = isHidden.Text(1, userId).Step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail(error);
        // SQLITE_ROW means at least one hidden_users row matched; SQLITE_DONE means none did.
        hidden = rc == SQLITE_ROW;
        return true;
    }

    bool SetHidden(const std::string& userId, bool hide, const std::string& by, int64_t now,
                   bool& changed, std::string& error) override {
        // Only the hide statement binds ?2 (the time) and ?3 (who hid). The show statement has
        // just the user id.
        return Logged(hide ? "hide" : "show", userId, 0, by, now, changed, error, [&] {
            Statement change(db_, hide ? kHide : kShow);
            if (!change.ok()) return false;
            change.Text(1, userId);
            if (hide) change.Int(2, now).Text(3, by);
            return change.Step() == SQLITE_DONE;
        });
    }

    bool DeleteEntry(const std::string& userId, int gameType, const std::string& by, int64_t now,
                     bool& existed, std::string& error) override {
        return Logged("delete", userId, gameType, by, now, existed, error, [&] {
            Statement remove(db_, kDeleteRow);
            return remove.ok() && remove.Text(1, userId).Int(2, gameType).Step() == SQLITE_DONE;
        });
    }

  private:
    bool Fail(std::string& error) {
        error = db_ ? sqlite3_errmsg(db_) : "out of memory";
        return false;
    }

    // Runs `change` and logs it in one transaction; `changed` tells whether
    // it touched a row (nothing is logged when it did not).
    template <typename Work>
    bool Logged(const char* action, const std::string& userId, int gameType,
                const std::string& by, int64_t now, bool& changed, std::string& error,
                Work change) {
        // BEGIN IMMEDIATE takes the write lock up front, waiting up to the busy timeout. The
        // change and its log row then cannot fail with SQLITE_BUSY between them.
        if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
            return Fail(error);
        }
        bool ok = change();
        // sqlite3_changes counts the rows of the most recent INSERT or DELETE on this connection.
        // The change must therefore be the last statement run before this line. An ON CONFLICT DO
        // NOTHING insert counts 0.
        changed = ok && sqlite3_changes(db_) > 0;
        if (ok && changed) {
            Statement log(db_, kLog);
            log.Int(1, now).Text(2, action).Text(3, userId).Text(5, by);
            // A gameType of 0 leaves ?4 unbound, so the log row's game_type is NULL. Hide and show
            // use this, and it stands for every type.
            if (gameType != 0) log.Int(4, gameType);
            ok = log.ok() && log.Step() == SQLITE_DONE;
        }
        if (ok && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
        // The message is read before ROLLBACK, which would otherwise replace it with its own
        // result.
        Fail(error);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }

    sqlite3* db_ = nullptr;
    std::string pageBoard_;
};

}  // namespace

std::unique_ptr<BoardView> OpenBoardView(const std::string& path, bool create,
                                         std::string& error, const char* source) {
    // When IsPostgresUri accepts the path, the PostgreSQL view is opened instead and `create` goes
    // unused. Otherwise the path names an SQLite file.
    if (IsPostgresUri(path)) return OpenPostgresBoardView(path, error, source);
    auto view = std::make_unique<SqliteBoardView>();
    if (!view->Open(path, create, source, error)) return nullptr;
    return view;
}

}  // namespace scored
