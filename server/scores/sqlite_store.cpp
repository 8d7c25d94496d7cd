// sqlite_store.cpp: the SQLite schema, its prepared statements and the
// transaction that commits one batch of submissions.
//
// Owns one connection and its statements, used under dbMutex_ by the writer
// thread (CommitBatch) and by ReadBoards. Depends on SQLite.
#include "scores/sqlite_store.h"

#include <sqlite3.h>

#include <cstdio>

#include "scores/moderation_schema.h"

namespace scored {

namespace {

// ---- constants ----

constexpr int kBusyTimeoutMs = 5000;  // wait for another process holding the write lock

// WITHOUT ROWID stores rows by their primary key. There is no sequence: nextOrder_ numbers the
// bests in this process.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS scores ("
    "  user_id TEXT NOT NULL,"
    "  game_type INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  score INTEGER NOT NULL,"
    "  count INTEGER NOT NULL,"
    "  reached_at INTEGER NOT NULL,"
    "  reached_order INTEGER NOT NULL,"
    "  last_seen INTEGER NOT NULL,"
    "  PRIMARY KEY (user_id, game_type)"
    ") WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS scores_board ON scores (game_type, score DESC, reached_order);";

// A better score replaces the stored best, its count, date and order; the
// name and the last-seen time always follow the latest submission. All the
// right-hand sides read the row as it was before the update.
constexpr const char* kUpsertBest =
    "INSERT INTO scores (user_id, game_type, name, score, count, reached_at, reached_order,"
    "                    last_seen)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?6)"
    " ON CONFLICT (user_id, game_type) DO UPDATE SET"
    "  count = CASE WHEN excluded.score > score THEN excluded.count ELSE count END,"
    "  reached_at = CASE WHEN excluded.score > score THEN excluded.reached_at ELSE reached_at END,"
    "  reached_order = CASE WHEN excluded.score > score THEN excluded.reached_order"
    "                  ELSE reached_order END,"
    "  score = MAX(score, excluded.score),"
    "  name = excluded.name,"
    "  last_seen = excluded.last_seen";

// Renames every row of the user, not only the game types in this submission; a user without any
// row changes nothing.
constexpr const char* kTouchUser = "UPDATE scores SET name = ?2, last_seen = ?3 WHERE user_id = ?1";

// From shown_scores or ranked_scores (a fixed text between the two parts):
// hidden users (moderation) stay off the boards, and with verification so do
// the bests no replay reached.
constexpr const char* kBoardSelect =
    "SELECT name, score, count, reached_at, user_id, reached_order FROM ";
// The ORDER BY follows the scores_board index; ?2 is the board size that ReadBoardsLocked binds.
constexpr const char* kBoardWhere =
    " WHERE game_type = ?1 ORDER BY score DESC, reached_order ASC LIMIT ?2";

// ---- internal helpers ----

// Runs a statement without results to its end and makes it reusable.
bool StepDone(sqlite3_stmt* statement) {
    // The statement is reset and its bindings cleared even after a failed step, so it is ready for
    // reuse; the step's code was kept beforehand.
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return rc == SQLITE_DONE;
}

bool BindText(sqlite3_stmt* statement, int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once.
    return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    // A NULL column reads as an empty string.
    return text ? reinterpret_cast<const char*>(text) : "";
}

// Ordered by reached_order, so rows copied in this order keep their tie order.
constexpr const char* kAllRows =
    "SELECT user_id, game_type, name, score, count, reached_at, reached_order, last_seen"
    " FROM scores ORDER BY reached_order";

}  // namespace

// ---- public operations ----

SqliteStore::~SqliteStore() {
    Close();
}

bool SqliteStore::Open(const std::string& path, std::string& error, const char* source) {
    {
        std::lock_guard<std::mutex> dbLock(dbMutex_);
        // A second Open on an open store is refused and the first connection stays as it was.
        if (db_ != nullptr) {
            error = "database already open";
            return false;
        }
        // NOMUTEX turns off SQLite's own locking for this connection; dbMutex_ serialises every
        // use instead.
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            error = db_ ? sqlite3_errmsg(db_) : "out of memory";
            CloseDatabase();
            return false;
        }
        // Statements wait up to kBusyTimeoutMs for another process's lock before failing with
        // busy.
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        // FULL: a commit is answered only once its log record is on the disk.
        sqlite3_stmt* maxOrder = nullptr;
        // Each step runs only if all earlier ones succeeded, so sqlite3_errmsg reports the first
        // failure. The board query's text is kBoardSelect, then the source, then kBoardWhere.
        bool ok = Exec("PRAGMA journal_mode = WAL;") && Exec("PRAGMA synchronous = FULL;") &&
                  Exec(kSchema) && Exec(kSqliteModerationSchema) && Exec(kSqliteRankedView) &&
                  Prepare(&begin_, "BEGIN IMMEDIATE") && Prepare(&commit_, "COMMIT") &&
                  Prepare(&rollback_, "ROLLBACK") && Prepare(&upsertBest_, kUpsertBest) &&
                  Prepare(&touchUser_, kTouchUser) &&
                  Prepare(&board_, (std::string(kBoardSelect) + source + kBoardWhere).c_str()) &&
                  Prepare(&maxOrder, "SELECT COALESCE(MAX(reached_order), 0) FROM scores") &&
                  sqlite3_step(maxOrder) == SQLITE_ROW;
        // The next tie order follows the highest stored one: a highest of 41 gives 42, an empty
        // table 1.
        if (ok) nextOrder_ = sqlite3_column_int64(maxOrder, 0) + 1;
        sqlite3_finalize(maxOrder);
        if (!ok) {
            error = sqlite3_errmsg(db_);
            CloseDatabase();
            return false;
        }
    }
    // Asking for WAL can leave another mode in place without an error, so the mode is read back.
    // JournalMode takes dbMutex_ itself, so it runs outside the locked blocks.
    if (JournalMode() != "wal") {
        error = "the database cannot use write-ahead logging";
        std::lock_guard<std::mutex> dbLock(dbMutex_);
        CloseDatabase();
        return false;
    }
    {
        std::lock_guard<std::mutex> dbLock(dbMutex_);
        // 0 turns off automatic checkpoints on this connection, so no commit runs one.
        sqlite3_wal_autocheckpoint(db_, 0);  // the checkpointer does it
    }
    // A second connection, used only by the checkpoint thread, so checkpoints never wait for
    // dbMutex_.
    if (sqlite3_open_v2(path.c_str(), &checkpointDb_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        error = checkpointDb_ ? sqlite3_errmsg(checkpointDb_) : "out of memory";
        sqlite3_close(checkpointDb_);
        checkpointDb_ = nullptr;
        std::lock_guard<std::mutex> dbLock(dbMutex_);
        CloseDatabase();
        return false;
    }
    checkpointStop_ = false;
    // checkpointStop_ is reset before the thread starts, so a store reopened after Close runs its
    // checkpointer again.
    checkpointer_ = std::thread(&SqliteStore::CheckpointLoop, this);
    StartWriter();
    return true;
}

void SqliteStore::CheckpointLoop() {
    std::unique_lock<std::mutex> lock(checkpointMutex_);
    // wait_for returns true only once Close sets checkpointStop_, which ends the loop; each
    // timeout after kCheckpointInterval runs one checkpoint while checkpointMutex_ is held.
    while (!checkpointWake_.wait_for(lock, kCheckpointInterval, [&] { return checkpointStop_; })) {
        // Passive: copies what no reader still needs and never blocks the writer.
        sqlite3_wal_checkpoint_v2(checkpointDb_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                  nullptr);
    }
}

void SqliteStore::Close() {
    StopWriter();
    // The checkpointer is joined before its connection is closed below.
    if (checkpointer_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(checkpointMutex_);
            checkpointStop_ = true;
        }
        checkpointWake_.notify_all();
        checkpointer_.join();
    }
    // sqlite3_close of null does nothing, so Close may run again from the destructor.
    sqlite3_close(checkpointDb_);
    checkpointDb_ = nullptr;
    std::lock_guard<std::mutex> dbLock(dbMutex_);
    CloseDatabase();
}

bool SqliteStore::ReadBoards(Boards& boards) {
    std::lock_guard<std::mutex> dbLock(dbMutex_);
    // No cache: every call queries the database under dbMutex_.
    return db_ != nullptr && ReadBoardsLocked(boards);
}

std::string SqliteStore::JournalMode() {
    std::lock_guard<std::mutex> dbLock(dbMutex_);
    std::string mode;
    sqlite3_stmt* statement = nullptr;
    if (db_ != nullptr && Prepare(&statement, "PRAGMA journal_mode") &&
        sqlite3_step(statement) == SQLITE_ROW) {
        mode = ColumnText(statement, 0);
    }
    sqlite3_finalize(statement);
    return mode;
}

int SqliteStore::Synchronous() {
    std::lock_guard<std::mutex> dbLock(dbMutex_);
    int level = -1;
    sqlite3_stmt* statement = nullptr;
    if (db_ != nullptr && Prepare(&statement, "PRAGMA synchronous") &&
        sqlite3_step(statement) == SQLITE_ROW) {
        level = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
    return level;
}

bool ReadSqliteRows(const std::string& path, std::vector<ScoreRow>& rows, std::string& error) {
    sqlite3* db = nullptr;
    // Its own read-only connection, independent of any open store.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt* all = nullptr;
    int rc = sqlite3_prepare_v2(db, kAllRows, -1, &all, nullptr);
    // Turns a successful prepare into SQLITE_ROW so the loop starts; a failed prepare keeps its
    // error code and skips the loop.
    if (rc == SQLITE_OK) rc = SQLITE_ROW;
    while (rc == SQLITE_ROW && (rc = sqlite3_step(all)) == SQLITE_ROW) {
        // Rows are appended and never cleared; the column order follows ScoreRow's fields as
        // Import reads them.
        rows.push_back({ColumnText(all, 0), sqlite3_column_int(all, 1), ColumnText(all, 2),
                        sqlite3_column_int(all, 3), sqlite3_column_int(all, 4),
                        sqlite3_column_int64(all, 5), sqlite3_column_int64(all, 6),
                        sqlite3_column_int64(all, 7)});
    }
    // Only running out of rows counts as success; a failed step leaves rc holding its error code.
    const bool ok = rc == SQLITE_DONE;
    if (!ok) error = sqlite3_errmsg(db);
    sqlite3_finalize(all);
    sqlite3_close(db);
    return ok;
}

// ---- private helpers ----

bool SqliteStore::Exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool SqliteStore::Prepare(sqlite3_stmt** statement, const char* sql) {
    // PERSISTENT tells SQLite the statement will be kept and reused.
    return sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) ==
           SQLITE_OK;
}

bool SqliteStore::ReadBoardsLocked(Boards& boards) {
    bool ok = true;
    // Stops at the first type whose read fails; the boards already read stay filled.
    for (int type = 1; ok && type <= kGameTypes; ++type) {
        Board& entries = boards[type - 1];
        entries.clear();
        // Both parameters are bound again on each pass, so the previous type's bindings need no
        // clearing.
        sqlite3_bind_int(board_, 1, type);
        sqlite3_bind_int(board_, 2, kBoardSize);
        int rc;
        while ((rc = sqlite3_step(board_)) == SQLITE_ROW) {
            entries.push_back({CleanName(ColumnText(board_, 0)), sqlite3_column_int(board_, 1),
                               sqlite3_column_int(board_, 2), sqlite3_column_int64(board_, 3),
                               ColumnText(board_, 4), sqlite3_column_int64(board_, 5)});
        }
        // Reset so the statement can run for the next type or the next call; the step's code is
        // already in rc.
        sqlite3_reset(board_);
        ok = rc == SQLITE_DONE;
    }
    return ok;
}

void SqliteStore::CloseDatabase() {
    // Statements are finalized before the connection, because sqlite3_close refuses to close while
    // any remain.
    for (sqlite3_stmt** statement :
         {&begin_, &commit_, &rollback_, &upsertBest_, &touchUser_, &board_}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
    sqlite3_close(db_);
    db_ = nullptr;
}

bool SqliteStore::CommitBatch(const std::vector<PendingWrite>& batch, Boards& after) {
    std::lock_guard<std::mutex> dbLock(dbMutex_);
    if (db_ == nullptr) return false;
    // BEGIN IMMEDIATE takes the write lock at once, waiting up to kBusyTimeoutMs for other
    // processes.
    if (!StepDone(begin_)) {
        std::fprintf(stderr, "quorvane-scored: database write failed: %s\n", sqlite3_errmsg(db_));
        return false;
    }
    // Saved so that a rolled-back batch gives back the orders it used.
    const int64_t firstOrder = nextOrder_;
    bool ok = true;
    // The whole batch is one transaction: the first failed write skips the rest, and all of them
    // are dropped.
    for (const PendingWrite& write : batch) ok = ok && WriteOne(write);
    // The boards are read after COMMIT under the same lock, so they include this batch and no
    // write from this store comes between.
    if (ok && StepDone(commit_)) return ReadBoardsLocked(after);
    std::fprintf(stderr, "quorvane-scored: database write failed: %s\n", sqlite3_errmsg(db_));
    // Also ends a transaction whose COMMIT failed.
    StepDone(rollback_);
    nextOrder_ = firstOrder;  // nothing of the batch was kept
    return false;
}

bool SqliteStore::WriteOne(const PendingWrite& write) {
    const Submission& s = write.submission;
    for (int type = 1; type <= kGameTypes; ++type) {
        const Best& best = s.bests[type - 1];
        if (best.score <= 0) continue;
        sqlite3_stmt* u = upsertBest_;
        // ?6 is the submission time, used for both reached_at and last_seen. Each positive best
        // takes a new order even when it does not beat the stored one: with nextOrder_ at 42,
        // bests for types 1 and 3 get 42 and 43.
        const bool bound = BindText(u, 1, s.userId) && sqlite3_bind_int(u, 2, type) == SQLITE_OK &&
                           BindText(u, 3, s.name) &&
                           sqlite3_bind_int(u, 4, best.score) == SQLITE_OK &&
                           sqlite3_bind_int(u, 5, best.count) == SQLITE_OK &&
                           sqlite3_bind_int64(u, 6, write.now) == SQLITE_OK &&
                           sqlite3_bind_int64(u, 7, nextOrder_++) == SQLITE_OK;
        // A failed bind or step fails this submission and, through CommitBatch, the whole batch.
        if (!bound || !StepDone(u)) return false;
    }
    sqlite3_stmt* t = touchUser_;
    // Runs after the upserts, so new rows get the name as well; it runs even when no best was
    // positive.
    return BindText(t, 1, s.userId) && BindText(t, 2, s.name) &&
           sqlite3_bind_int64(t, 3, write.now) == SQLITE_OK && StepDone(t);
}

}  // namespace scored
