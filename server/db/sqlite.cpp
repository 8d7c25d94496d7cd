// db/sqlite.cpp: the SQLite dialect, one file on this machine.
//
// Every connection uses the file in WAL mode with synchronous = FULL: a
// commit returns only once its log record is on the disk, so an acknowledged
// write survives a crash and a power loss, and readers never wait for the
// writer. Writers wait up to kBusyTimeoutMs for another's lock. With
// Options::checkpointer, the log is copied into the file by a thread and
// connection of their own every kCheckpointInterval, never inside a commit;
// a writer that never pauses long enough for that thread to catch up copies
// its log itself between transactions (TidyLog) once it holds kTidyLogPages,
// so the log is written again from its start and stays a few MiB instead of
// growing with every commit (appending to a file costs a sync of its size
// too). Statements are prepared once per connection and reused.
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "db/dialects.h"
#include "db/migrations.h"

namespace scored::db {

namespace {

// ---- constants ----

constexpr int kBusyTimeoutMs = 5000;  // waiting for another connection's write lock
constexpr auto kCheckpointInterval = std::chrono::milliseconds(250);
constexpr int kTidyLogPages = 1000;  // log pages TidyLog lets accumulate (SQLite's own default)
// What each connection sets first. Once a checkpoint has copied the whole
// log, the next commit writes it again from its start, so the log keeps the
// size a checkpoint interval of commits needs; one grown larger by a burst
// is cut back to 64 MiB then.
constexpr const char* kOpenLog =
    "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
    " PRAGMA journal_size_limit = 67108864;";

// ---- internal helpers ----

// Runs kOpenLog, waiting out other connections doing the same. Turning a
// fresh file to WAL needs its exclusive lock, and two connections asking at
// once deadlock: SQLite answers one of them busy at once, without its busy
// handler, so the wait is here.
int SetUpLog(sqlite3* db) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
        const int rc = sqlite3_exec(db, kOpenLog, nullptr, nullptr, nullptr);
        if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

Status Fail(sqlite3* db, int rc, const char* what) {
    const Failure failure =
        (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) ? Failure::kRetry : Failure::kFailed;
    return {failure, std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))};
}

void Bind(sqlite3_stmt* s, int index, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::kNull:
            sqlite3_bind_null(s, index);
            break;
        case Value::Kind::kInt:
            sqlite3_bind_int64(s, index, value.number());
            break;
        case Value::Kind::kText:
            sqlite3_bind_text(s, index, value.text().data(), static_cast<int>(value.text().size()),
                              SQLITE_TRANSIENT);
            break;
        case Value::Kind::kBlob:
            if (value.text().empty()) {
                sqlite3_bind_zeroblob(s, index, 0);
            } else {
                sqlite3_bind_blob(s, index, value.text().data(),
                                  static_cast<int>(value.text().size()), SQLITE_TRANSIENT);
            }
            break;
    }
}

Row ReadRow(sqlite3_stmt* s) {
    std::vector<std::optional<std::string>> fields;
    const int columns = sqlite3_column_count(s);
    for (int i = 0; i < columns; ++i) {
        switch (sqlite3_column_type(s, i)) {
            case SQLITE_NULL:
                fields.emplace_back();
                break;
            case SQLITE_INTEGER:
                fields.emplace_back(std::to_string(sqlite3_column_int64(s, i)));
                break;
            default: {
                const void* data = sqlite3_column_blob(s, i);
                const int size = sqlite3_column_bytes(s, i);
                fields.emplace_back(data ? std::string(static_cast<const char*>(data), size) : "");
            }
        }
    }
    return Row(std::move(fields));
}

class SqliteConnection : public Connection {
  public:
    SqliteConnection(std::string path, const Options& options)
        : path_(std::move(path)), options_(options) {}
    ~SqliteConnection() override { Close(); }

    Dialect dialect() const override { return Dialect::kSqlite; }
    bool Connected() const override { return db_ != nullptr; }

    Status Run(const Statement& statement, const Values& values, Result* result) override {
        Status status = EnsureOpen();
        if (!status.ok()) return status;
        sqlite3_stmt* s = Prepared(statement, status);
        if (s == nullptr) return status;
        for (size_t i = 0; i < values.size(); ++i) Bind(s, static_cast<int>(i + 1), values[i]);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            if (result) result->rows.push_back(ReadRow(s));
        }
        if (rc == SQLITE_DONE && result) result->changed = sqlite3_changes(db_);
        if (rc != SQLITE_DONE) status = Fail(db_, rc, statement.name);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        return status;
    }

    Status RunAll(const std::vector<Call>& calls, std::vector<Result>* results) override {
        if (results) results->assign(calls.size(), Result{});
        for (size_t i = 0; i < calls.size(); ++i) {
            Status status =
                Run(*calls[i].statement, calls[i].values, results ? &(*results)[i] : nullptr);
            if (!status.ok()) return status;
        }
        return Status::Ok();
    }

    Status Script(const char* sql) override {
        Status status = EnsureOpen();
        if (!status.ok()) return status;
        const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        return rc == SQLITE_OK ? Status::Ok() : Fail(db_, rc, "schema");
    }

    void TidyLog() override {
        if (db_ == nullptr || logPages_ < kTidyLogPages || !sqlite3_get_autocommit(db_)) return;
        // Passive: the writer itself adds nothing meanwhile, so it copies the
        // whole log unless a reader still needs part of it.
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        logPages_ = 0;
    }

    void Abandon() override {
        if (db_ != nullptr && !sqlite3_get_autocommit(db_)) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }

  private:
    // After each commit of this connection: how long the log is now.
    static int LogGrew(void* self, sqlite3*, const char*, int pages) {
        static_cast<SqliteConnection*>(self)->logPages_ = pages;
        return SQLITE_OK;
    }

    Status EnsureOpen() {
        if (db_ != nullptr) return Status::Ok();
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX |
                          (options_.create ? SQLITE_OPEN_CREATE : 0);
        int rc = sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(db_, kBusyTimeoutMs);
            rc = SetUpLog(db_);
        }
        if (rc != SQLITE_OK) {
            Status status = Fail(db_, rc, "cannot open the database");
            status.failure = Failure::kUnreachable;
            Close();
            return status;
        }
        if (options_.checkpointer) {
            sqlite3_wal_autocheckpoint(db_, 0);  // TidyLog and the thread do it
            sqlite3_wal_hook(db_, &SqliteConnection::LogGrew, this);
        }
        return Status::Ok();
    }

    sqlite3_stmt* Prepared(const Statement& statement, Status& status) {
        const auto found = prepared_.find(&statement);
        if (found != prepared_.end()) return found->second;
        sqlite3_stmt* s = nullptr;
        const int rc =
            sqlite3_prepare_v3(db_, statement.sqlite, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
        if (rc != SQLITE_OK) {
            status = Fail(db_, rc, statement.name);
            return nullptr;
        }
        prepared_[&statement] = s;
        return s;
    }

    void Close() {
        for (auto& [statement, s] : prepared_) sqlite3_finalize(s);
        prepared_.clear();
        sqlite3_close(db_);
        db_ = nullptr;
    }

    std::string path_;
    Options options_;
    sqlite3* db_ = nullptr;
    std::map<const Statement*, sqlite3_stmt*> prepared_;
    int logPages_ = 0;  // in the write-ahead log after this connection's last commit
};

class SqliteDatabase : public Database {
  public:
    SqliteDatabase(std::string path, const Options& options)
        : path_(std::move(path)), options_(options) {
        name_ = path_;
    }
    ~SqliteDatabase() override { StopCheckpointer(); }

    bool Ready(std::string& error) override {
        struct stat info {};
        if (!options_.create && stat(path_.c_str(), &info) != 0) {
            error = "no database " + path_;
            return false;
        }
        SqliteConnection conn(path_, options_);
        const Status status = Migrate(conn, version_);
        if (!status.ok()) {
            error = status.message;
            return false;
        }
        if (options_.checkpointer) StartCheckpointer();
        return true;
    }

    Dialect dialect() const override { return Dialect::kSqlite; }
    std::unique_ptr<Connection> Connect() override {
        return std::make_unique<SqliteConnection>(path_, options_);
    }
    int SchemaVersion() override { return version_; }

  private:
    void StartCheckpointer() {
        // A connection that has not yet read the file has not opened its log
        // either, and its checkpoints would silently copy nothing: the
        // pragma opens the log (and confirms WAL) before the first one.
        if (sqlite3_open_v2(path_.c_str(), &checkpointDb_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
            SetUpLog(checkpointDb_) != SQLITE_OK) {
            sqlite3_close(checkpointDb_);
            checkpointDb_ = nullptr;
            return;  // commits then checkpoint by themselves
        }
        checkpointer_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            while (!wake_.wait_for(lock, kCheckpointInterval, [&] { return stop_; })) {
                // Passive: copies what no reader still needs and never blocks a writer.
                sqlite3_wal_checkpoint_v2(checkpointDb_, nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                          nullptr, nullptr);
            }
        });
    }

    void StopCheckpointer() {
        if (checkpointer_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                stop_ = true;
            }
            wake_.notify_all();
            checkpointer_.join();
        }
        sqlite3_close(checkpointDb_);
        checkpointDb_ = nullptr;
    }

    std::string path_;
    Options options_;
    int version_ = 0;
    sqlite3* checkpointDb_ = nullptr;
    std::thread checkpointer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
};

}  // namespace

std::unique_ptr<Database> NewSqlite(const std::string& path, const Options& options) {
    return std::make_unique<SqliteDatabase>(path, options);
}

}  // namespace scored::db
