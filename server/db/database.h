// db/database.h: the score server's one database floor, under every job.
//
// The only code that talks to SQLite or PostgreSQL lives in this folder.
// `--db` is opened once (Database::Open): a libpq URI ("postgresql://",
// "postgres://") picks PostgreSQL, anything else is an SQLite file. The
// schema is brought up to date once, under one lock (migrations.h). Each job
// above then takes connections of its own (Database::Connect) and runs its
// statements, fixed texts given once per dialect, with values that travel
// only as parameters:
//
//   std::unique_ptr<db::Database> database = db::Database::Open("scores.db", {}, error);
//   std::unique_ptr<db::Connection> conn = database->Connect();
//   constexpr db::Statement kRead{"read", "SELECT score FROM scores WHERE user_id = ?1",
//                                 "SELECT score FROM scores WHERE user_id = $1"};
//   db::Result result;
//   db::Status status = conn->Run(kRead, {db::Value(userId)}, &result);
//   if (status.ok()) ... result.rows[0].Int(0) ...
//
// A connection is used by one thread at a time (its job holds a mutex). It
// connects when first used and again after a loss, with a growing pause
// between attempts: while the database is away every call fails at once with
// Failure::kUnreachable instead of waiting. A PostgreSQL URI may name several
// hosts with target_session_attrs=read-write: a connection lost with its
// primary reconnects to whichever host was promoted; work in flight at the
// loss fails with kUnreachable and was not acknowledged. Every wait on the database is
// bounded (connect, statement, answer), so no caller hangs on it.
// A failure comes back typed (Status) with a message that never holds the
// URI's password.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scored::db {

enum class Dialect { kSqlite, kPostgres };

// One SQL statement, fixed text, in each dialect: SQLite numbers its
// parameters ?1, ?2 ..., PostgreSQL $1, $2 ...; the values are the same.
struct Statement {
    const char* name;  // for messages and PostgreSQL's prepared statement name
    const char* sqlite;
    const char* postgres;
    const char* Text(Dialect dialect) const {
        return dialect == Dialect::kSqlite ? sqlite : postgres;
    }
};

// A parameter: null, an integer, text, or bytes.
class Value {
  public:
    enum class Kind { kNull, kInt, kText, kBlob };
    Value() = default;
    Value(int64_t number) : kind_(Kind::kInt), number_(number) {}  // NOLINT: values read naturally
    Value(int32_t number) : Value(static_cast<int64_t>(number)) {}
    Value(std::string_view text) : kind_(Kind::kText), text_(text) {}
    Value(const std::string& text) : kind_(Kind::kText), text_(text) {}
    Value(const char* text) : kind_(Kind::kText), text_(text) {}
    static Value Blob(std::string_view bytes) {
        Value v(bytes);
        v.kind_ = Kind::kBlob;
        return v;
    }
    Kind kind() const { return kind_; }
    int64_t number() const { return number_; }
    const std::string& text() const { return text_; }

  private:
    Kind kind_ = Kind::kNull;
    int64_t number_ = 0;
    std::string text_;
};
using Values = std::vector<Value>;

// One row of a result: each column null or its value as bytes (integers in
// decimal, blobs as they are).
class Row {
  public:
    explicit Row(std::vector<std::optional<std::string>> fields) : fields_(std::move(fields)) {}
    bool IsNull(size_t column) const { return !fields_.at(column).has_value(); }
    int64_t Int(size_t column) const;
    const std::string& Text(size_t column) const;
    size_t size() const { return fields_.size(); }

  private:
    std::vector<std::optional<std::string>> fields_;
};

struct Result {
    std::vector<Row> rows;
    int64_t changed = 0;  // rows an INSERT, UPDATE or DELETE touched
};

enum class Failure {
    kNone,
    kUnreachable,  // no connection, or it was lost: try again later
    kRetry,        // deadlock, serialization or busy: the same work may succeed again
    kFailed,       // the statement itself failed (a constraint, a full disk, ...)
};

struct Status {
    Failure failure = Failure::kNone;
    std::string message;
    bool ok() const { return failure == Failure::kNone; }
    static Status Ok() { return {}; }
};

// One call of a batch.
struct Call {
    const Statement* statement;
    Values values;
};

// Control statements every job uses.
extern const Statement kBegin;  // SQLite takes the write lock at once
extern const Statement kCommit;
extern const Statement kRollback;

class Connection {
  public:
    virtual ~Connection() = default;
    virtual Dialect dialect() const = 0;

    // Runs one statement; its rows and changes in `result` when given.
    virtual Status Run(const Statement& statement, const Values& values,
                       Result* result = nullptr) = 0;

    // Runs the calls in order, in one round trip where the dialect allows;
    // `results` (when given) gets one Result per call. Stops at the first
    // failure; the caller rolls back its transaction.
    virtual Status RunAll(const std::vector<Call>& calls, std::vector<Result>* results) = 0;

    // Runs a fixed text of one or more statements without values or rows
    // (the schema's migrations).
    virtual Status Script(const char* sql) = 0;

    // Ends a transaction left open after a failure; harmless otherwise.
    virtual void Abandon() = 0;

    // Whether a connection is open now (it may still be lost on the next call).
    virtual bool Connected() const = 0;

    // For a busy writer, between its transactions (never inside one): with
    // SQLite and Options::checkpointer, copies a write-ahead log grown past
    // its bound into the file, so that the next commit writes the log from
    // its start again instead of growing it; nothing otherwise.
    virtual void TidyLog() {}
};

struct Options {
    bool create = true;  // SQLite: create a missing file (admin commands must not)
    // SQLite: copy the write-ahead log into the file on a thread of its own
    // instead of inside commits (the server; one-off commands leave it off).
    bool checkpointer = false;
    // Called when a connection finds the database gone (false, why) and back (true).
    std::function<void(bool reachable, const std::string& message)> report;
};

class Database {
  public:
    virtual ~Database() = default;

    // Opens the database `--db` names and brings its schema up to date.
    // PostgreSQL may be unreachable now: the schema is then brought up to
    // date by the first connection that reaches it. Null with a message for
    // a bad URI, a file that cannot be opened or is not a score database, or
    // a schema newer than this program knows.
    static std::unique_ptr<Database> Open(const std::string& target, const Options& options,
                                          std::string& error);

    virtual Dialect dialect() const = 0;
    // A connection of its own (connected lazily).
    virtual std::unique_ptr<Connection> Connect() = 0;
    // The schema version the database holds (after Open, or 0 if unknown yet).
    virtual int SchemaVersion() = 0;

    // The target for log lines: a URI's password left out.
    const std::string& name() const { return name_; }

    // Makes the database usable (its schema up to date); false with a message.
    virtual bool Ready(std::string& error) = 0;

  protected:
    std::string name_;
};

bool IsPostgresUri(std::string_view target);

// The target with any password of a URI (user:password@, password=...) replaced by "...".
std::string RedactedName(const std::string& target);

}  // namespace scored::db
