// db/postgres.cpp: the PostgreSQL dialect, a server any number of instances share.
//
// Each connection is one libpq session with bounds on every wait: connecting
// (kConnectTimeoutSeconds), each statement on the server (statement_timeout)
// and each answer here (kAnswerMs, a poll deadline that also covers a
// database that stopped answering). A lost connection is dropped and made
// again on a later call, no sooner than a pause that doubles from
// kFirstPauseMs to kLongestPauseMs while the database stays away; calls in
// between fail at once. The first connection that reaches the database
// brings its schema up to date (migrations.h). A URI may name a primary and
// its standbys (host=A,B&target_session_attrs=read-write): libpq then
// connects to whichever takes writes, so after a failover the next
// connection finds the promoted standby by itself. Statements are prepared once
// per session and sent in pipelines: a batch costs one round trip. Notices
// (such as "relation already exists") are not printed.
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

#include "db/dialects.h"
#include "db/migrations.h"

namespace scored::db {

namespace {

// ---- constants ----

using Clock = std::chrono::steady_clock;

constexpr const char* kConnectTimeoutSeconds = "2";  // libpq's smallest useful value
constexpr int kStatementTimeoutMs = 5000;            // on the server, per statement
constexpr int kAnswerMs = 6000;                      // here, per round trip
constexpr int kFirstPauseMs = 250;                   // between attempts while the database is away
// A promoted standby is found within this pause and one connect timeout per
// host of a multi-host URI (a dead machine costs kConnectTimeoutSeconds):
// under five seconds from the promotion.
constexpr int kLongestPauseMs = 2000;
constexpr unsigned kByteaType = 17;  // PostgreSQL's type number of bytea
constexpr unsigned kInt8Type = 20;
constexpr unsigned kTextType = 25;

// ---- internal helpers ----

void IgnoreNotice(void*, const char*) {}

std::string ErrorText(const PGconn* conn) {
    std::string text = conn ? PQerrorMessage(conn) : "out of memory";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

bool IsRetryable(const PGresult* result) {
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    return state != nullptr && (std::strcmp(state, "40P01") == 0 ||  // deadlock detected
                                std::strcmp(state, "40001") == 0);   // serialization failure
}

Row ReadRow(const PGresult* result, int row) {
    std::vector<std::optional<std::string>> fields;
    for (int column = 0; column < PQnfields(result); ++column) {
        if (PQgetisnull(result, row, column)) {
            fields.emplace_back();
            continue;
        }
        const char* text = PQgetvalue(result, row, column);
        if (PQftype(result, column) != kByteaType) {
            fields.emplace_back(std::string(text, PQgetlength(result, row, column)));
            continue;
        }
        size_t size = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
        fields.emplace_back(bytes ? std::string(reinterpret_cast<char*>(bytes), size) : "");
        PQfreemem(bytes);
    }
    return Row(std::move(fields));
}

class PostgresDatabase;

class PostgresConnection : public Connection {
  public:
    explicit PostgresConnection(PostgresDatabase& database) : database_(database) {}
    ~PostgresConnection() override { Drop(); }

    Dialect dialect() const override { return Dialect::kPostgres; }
    bool Connected() const override { return conn_ != nullptr; }

    Status Run(const Statement& statement, const Values& values, Result* result) override {
        std::vector<Result> results;
        Status status = RunAll({{&statement, values}}, result ? &results : nullptr);
        if (result && !results.empty()) *result = std::move(results[0]);
        return status;
    }

    Status RunAll(const std::vector<Call>& calls, std::vector<Result>* results) override;
    Status Script(const char* sql) override;

    void Abandon() override {
        if (conn_ == nullptr || PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
        Script("ROLLBACK");
    }

  private:
    Status EnsureConnected();
    Status Connect();
    Status Prepare(const Call& call);
    Status Lost(const std::string& message);
    PGresult* NextResult(Clock::time_point deadline);
    void Drop() {
        PQfinish(conn_);
        conn_ = nullptr;
        prepared_.clear();
    }

    PostgresDatabase& database_;
    PGconn* conn_ = nullptr;
    std::map<const Statement*, std::string> prepared_;  // statement -> its name in the session
    Clock::time_point nextAttempt_{};
    int pauseMs_ = kFirstPauseMs;
    bool down_ = false;
    bool migrating_ = false;
};

class PostgresDatabase : public Database {
  public:
    PostgresDatabase(std::string uri, const Options& options)
        : uri_(std::move(uri)), options_(options) {
        name_ = RedactedName(uri_);
    }

    bool Ready(std::string& error) override {
        char* message = nullptr;
        PQconninfoOption* parsed = PQconninfoParse(uri_.c_str(), &message);
        if (parsed == nullptr) {
            error = message ? message : "cannot read the connection URI";
            while (!error.empty() && error.back() == '\n') error.pop_back();
            PQfreemem(message);
            return false;
        }
        PQconninfoFree(parsed);
        // Reached now: the schema is made ready before anything else runs.
        PostgresConnection first(*this);
        const Status status = first.Script("SELECT 1");
        if (status.failure == Failure::kFailed) {
            error = status.message;
            return false;
        }
        return true;
    }

    Dialect dialect() const override { return Dialect::kPostgres; }
    std::unique_ptr<Connection> Connect() override {
        return std::make_unique<PostgresConnection>(*this);
    }
    int SchemaVersion() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return version_;
    }

    const std::string& uri() const { return uri_; }
    void Report(bool reachable, const std::string& message) {
        if (options_.report) options_.report(reachable, message);
    }

    // Brings the schema up to date through `conn` unless that is done.
    Status EnsureMigrated(Connection& conn) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (version_ != 0) return Status::Ok();
        int version = 0;
        Status status = Migrate(conn, version);
        if (status.ok()) version_ = version;
        return status;
    }

  private:
    std::string uri_;
    Options options_;
    std::mutex mutex_;
    int version_ = 0;  // 0 until a connection has brought the schema up to date
};

Status PostgresConnection::Connect() {
    // Defaults first: settings in the URI override them.
    const std::string options = "-c statement_timeout=" + std::to_string(kStatementTimeoutMs);
    const char* keys[] = {"connect_timeout",
                          "tcp_user_timeout",
                          "keepalives_idle",
                          "application_name",
                          "options",
                          "dbname",
                          nullptr};
    const char* values[] = {
        kConnectTimeoutSeconds,  "5000", "10", "quorvane-scored", options.c_str(),
        database_.uri().c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (PQstatus(conn_) != CONNECTION_OK) {
        const std::string message = ErrorText(conn_);
        Drop();
        return {Failure::kUnreachable, message};
    }
    PQsetNoticeProcessor(conn_, &IgnoreNotice, nullptr);
    migrating_ = true;
    const Status status = database_.EnsureMigrated(*this);
    migrating_ = false;
    if (!status.ok()) Drop();
    return status;
}

Status PostgresConnection::EnsureConnected() {
    if (conn_ != nullptr) return Status::Ok();
    if (migrating_) return {Failure::kUnreachable, "the connection was lost during a migration"};
    const Clock::time_point now = Clock::now();
    if (now < nextAttempt_) return {Failure::kUnreachable, "the database is unreachable"};
    const Status status = Connect();
    if (!status.ok()) {
        nextAttempt_ = Clock::now() + std::chrono::milliseconds(pauseMs_);
        pauseMs_ = std::min(pauseMs_ * 2, kLongestPauseMs);
        if (!down_) database_.Report(false, status.message);
        down_ = true;
        return status;
    }
    if (down_) database_.Report(true, "");
    down_ = false;
    pauseMs_ = kFirstPauseMs;
    return status;
}

Status PostgresConnection::Lost(const std::string& message) {
    Drop();
    nextAttempt_ = Clock::now() + std::chrono::milliseconds(pauseMs_);
    if (!down_) database_.Report(false, message);
    down_ = true;
    return {Failure::kUnreachable, message};
}

Status PostgresConnection::Prepare(const Call& call) {
    if (prepared_.count(call.statement)) return Status::Ok();
    const std::string name = "qv" + std::to_string(prepared_.size());
    std::vector<unsigned> types;
    for (const Value& value : call.values) {
        types.push_back(value.kind() == Value::Kind::kInt    ? kInt8Type
                        : value.kind() == Value::Kind::kText ? kTextType
                        : value.kind() == Value::Kind::kBlob ? kByteaType
                                                             : 0);
    }
    PGresult* result = PQprepare(conn_, name.c_str(), call.statement->postgres,
                                 static_cast<int>(types.size()), types.data());
    const ExecStatusType status = PQresultStatus(result);
    PQclear(result);
    if (status == PGRES_COMMAND_OK) {
        prepared_[call.statement] = name;
        return Status::Ok();
    }
    if (PQstatus(conn_) != CONNECTION_OK) return Lost(ErrorText(conn_));
    return {Failure::kFailed, std::string(call.statement->name) + ": " + ErrorText(conn_)};
}

PGresult* PostgresConnection::NextResult(Clock::time_point deadline) {
    while (PQisBusy(conn_)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{PQsocket(conn_), POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return nullptr;
        if (!PQconsumeInput(conn_)) return nullptr;
    }
    return PQgetResult(conn_);
}

Status PostgresConnection::RunAll(const std::vector<Call>& calls, std::vector<Result>* results) {
    Status status = EnsureConnected();
    for (const Call& call : calls) {
        if (status.ok()) status = Prepare(call);
    }
    if (!status.ok()) return status;
    if (results) results->assign(calls.size(), Result{});
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kAnswerMs);
    if (!PQenterPipelineMode(conn_)) return Lost(ErrorText(conn_));
    bool sent = true;
    for (const Call& call : calls) {
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        std::vector<std::string> numbers;
        numbers.reserve(call.values.size());
        for (const Value& value : call.values) {
            const bool number = value.kind() == Value::Kind::kInt;
            if (number) numbers.push_back(std::to_string(value.number()));
            values.push_back(value.kind() == Value::Kind::kNull ? nullptr
                             : number                           ? numbers.back().c_str()
                                                                : value.text().data());
            lengths.push_back(number ? 0 : static_cast<int>(value.text().size()));
            formats.push_back(value.kind() == Value::Kind::kBlob ? 1 : 0);
        }
        sent = sent && PQsendQueryPrepared(conn_, prepared_[call.statement].c_str(),
                                           static_cast<int>(values.size()), values.data(),
                                           lengths.data(), formats.data(), 0) == 1;
    }
    sent = sent && PQpipelineSync(conn_) == 1 && PQflush(conn_) == 0;
    if (!sent) return Lost(ErrorText(conn_));
    for (size_t i = 0; i < calls.size(); ++i) {
        PGresult* result = NextResult(deadline);
        if (result == nullptr) {
            return Lost(PQstatus(conn_) == CONNECTION_OK ? "no answer in time" : ErrorText(conn_));
        }
        const ExecStatusType state = PQresultStatus(result);
        if (state == PGRES_TUPLES_OK && results) {
            for (int row = 0; row < PQntuples(result); ++row) {
                (*results)[i].rows.push_back(ReadRow(result, row));
            }
        }
        if (state == PGRES_COMMAND_OK && results) {
            (*results)[i].changed = std::strtoll(PQcmdTuples(result), nullptr, 10);
        }
        if (status.ok() && state == PGRES_FATAL_ERROR) {
            status = {IsRetryable(result) ? Failure::kRetry : Failure::kFailed,
                      std::string(calls[i].statement->name) + ": " + ErrorText(conn_)};
        } else if (status.ok() && state != PGRES_COMMAND_OK && state != PGRES_TUPLES_OK) {
            status = {Failure::kFailed,
                      std::string(calls[i].statement->name) + ": " + PQresStatus(state)};
        }
        PQclear(result);
        while ((result = NextResult(deadline)) != nullptr) PQclear(result);  // ends with a null
        if (PQstatus(conn_) != CONNECTION_OK) return Lost(ErrorText(conn_));
    }
    PGresult* sync = NextResult(deadline);
    const bool synced = sync != nullptr && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    PQclear(sync);
    if (!synced || !PQexitPipelineMode(conn_)) return Lost(ErrorText(conn_));
    return status;
}

Status PostgresConnection::Script(const char* sql) {
    const Status connected = EnsureConnected();
    if (!connected.ok()) return connected;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kAnswerMs);
    if (!PQsendQuery(conn_, sql) || PQflush(conn_) != 0) return Lost(ErrorText(conn_));
    Status status;
    PGresult* result;
    while ((result = NextResult(deadline)) != nullptr) {
        const ExecStatusType state = PQresultStatus(result);
        if (status.ok() && state != PGRES_COMMAND_OK && state != PGRES_TUPLES_OK) {
            status = {Failure::kFailed, ErrorText(conn_)};
        }
        PQclear(result);
    }
    if (PQstatus(conn_) != CONNECTION_OK || PQisBusy(conn_)) {
        return Lost(PQstatus(conn_) == CONNECTION_OK ? "no answer in time" : ErrorText(conn_));
    }
    return status;
}

}  // namespace

std::unique_ptr<Database> NewPostgres(const std::string& uri, const Options& options) {
    return std::make_unique<PostgresDatabase>(uri, options);
}

}  // namespace scored::db
