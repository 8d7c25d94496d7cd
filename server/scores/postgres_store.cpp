// postgres_store.cpp: the PostgreSQL schema, its prepared statements, the
// pipelined batch transaction and the reconnection while the database is down.
//
// Owns one libpq connection, used under dbMutex_ by the writer thread
// (CommitBatch), ReadBoards and Import. Depends on libpq.
#include "scores/postgres_store.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "scores/moderation_schema.h"

namespace scored {

namespace {

// ---- constants ----

constexpr int kBatchAttempts = 3;     // tries of one batch (deadlock, lost connection)
constexpr size_t kPgMaxBatch = 250;   // keeps a pipeline's replies within socket buffers
constexpr size_t kImportChunk = 500;  // rows per pipeline when copying a board

// Created by whichever instance connects first; the advisory lock keeps two
// instances starting together from racing on it.
constexpr const char* kSchema[] = {
    "SELECT pg_advisory_xact_lock(851217)",
    "CREATE TABLE IF NOT EXISTS scores ("
    "  user_id TEXT NOT NULL,"
    "  game_type INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  score INTEGER NOT NULL,"
    "  count INTEGER NOT NULL,"
    "  reached_at BIGINT NOT NULL,"
    "  reached_order BIGINT NOT NULL,"
    "  last_seen BIGINT NOT NULL,"
    "  PRIMARY KEY (user_id, game_type))",
    "CREATE INDEX IF NOT EXISTS scores_board ON scores (game_type, score DESC, reached_order)",
    "CREATE SEQUENCE IF NOT EXISTS scores_reached_order",
};

// A better score replaces the stored best, its count, date and order; the
// name and the last-seen time always follow the latest submission. Sending
// the same submission twice leaves the row as sending it once.
constexpr const char* kUpsertBest =
    "INSERT INTO scores AS s (user_id, game_type, name, score, count, reached_at,"
    "                         reached_order, last_seen)"
    " VALUES ($1, $2, $3, $4, $5, $6, nextval('scores_reached_order'), $6)"
    " ON CONFLICT (user_id, game_type) DO UPDATE SET"
    "  count = CASE WHEN excluded.score > s.score THEN excluded.count ELSE s.count END,"
    "  reached_at = CASE WHEN excluded.score > s.score THEN excluded.reached_at"
    "               ELSE s.reached_at END,"
    "  reached_order = CASE WHEN excluded.score > s.score THEN excluded.reached_order"
    "                  ELSE s.reached_order END,"
    "  score = GREATEST(s.score, excluded.score),"
    "  name = excluded.name,"
    "  last_seen = excluded.last_seen";

// Renames every game type row of the user, not only the types in this submission; a user without
// any row changes nothing.
constexpr const char* kTouchUser = "UPDATE scores SET name = $2, last_seen = $3 WHERE user_id = $1";

// The top of every game type in one statement, each part along the index;
// from shown_scores or ranked_scores (a fixed text), so hidden users
// (moderation) and, with verification, bests no replay reached stay off.
std::string BoardsFrom(const std::string& source) {
    std::string sql;
    for (int type = 1; type <= kGameTypes; ++type) {
        if (type > 1) sql += " UNION ALL ";
        // Each part is parenthesised so that its ORDER BY and LIMIT apply to its own game type;
        // all parts share the one limit parameter $1.
        sql += "(SELECT game_type, name, score, count, reached_at, user_id, reached_order FROM " +
               source + "  WHERE game_type = " + std::to_string(type) +
               " ORDER BY score DESC, reached_order LIMIT $1)";
    }
    return sql;
}

// Unlike kUpsertBest, takes reached_order from the copied row, so the source's tie order survives;
// a row that already exists fails the insert.
constexpr const char* kImportRow =
    "INSERT INTO scores (user_id, game_type, name, score, count, reached_at, reached_order,"
    "                    last_seen) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";

// setval with false makes the next nextval return this value itself: a highest copied order of 41
// gives the next best 42, an empty table 1.
constexpr const char* kMoveSequence =
    "SELECT setval('scores_reached_order',"
    "              (SELECT COALESCE(MAX(reached_order), 0) + 1 FROM scores), false)";

struct Prepared {
    const char* name;
    const char* sql;
};
// Prepared on every new connection under these names, which Statement entries refer to; "boards"
// is added in Connect because its text depends on the board source.
constexpr Prepared kStatements[] = {
    {"begin", "BEGIN"},
    {"commit", "COMMIT"},
    {"rollback", "ROLLBACK"},
    {"upsert_best", kUpsertBest},
    {"touch_user", kTouchUser},
    {"import_row", kImportRow},
    {"move_sequence", kMoveSequence},
    {"any_score", "SELECT EXISTS (SELECT 1 FROM scores)"},
};

// ---- internal helpers ----

void IgnoreNotice(void*, const char*) {}

// A null connection comes only from PQconnectdbParams failing to allocate. Trailing newlines and
// spaces of libpq's messages are cut to keep each log line whole.
std::string ErrorText(const PGconn* conn) {
    std::string text = conn ? PQerrorMessage(conn) : "out of memory";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Runs one constant statement without parameters; false with the message.
bool ExecConstant(PGconn* conn, const char* sql, std::string& error) {
    // PQexecParams accepts one statement per call, which is why each schema is a list of separate
    // texts.
    PGresult* result = PQexecParams(conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok) error = ErrorText(conn);
    PQclear(result);
    return ok;
}

bool IsRetryable(const PGresult* result) {
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    return state != nullptr && (std::strcmp(state, "40P01") == 0 ||  // deadlock detected
                                std::strcmp(state, "40001") == 0);   // serialization failure
}

}  // namespace

// ---- public operations ----

PostgresStore::PostgresStore() {
    // Sets the inherited batch limit to kPgMaxBatch.
    maxBatch_ = kPgMaxBatch;
}

PostgresStore::~PostgresStore() {
    Close();
}

bool PostgresStore::Open(const std::string& uri, std::string& error, const char* source) {
    // Built before connecting because Connect prepares it as the "boards" statement.
    boardsSql_ = BoardsFrom(source);
    char* message = nullptr;
    // Parsed only to check the URI; the options are freed unused, and the URI itself is passed on
    // at every connection.
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &message);
    if (options == nullptr) {
        error = message ? message : "cannot read the connection URI";
        while (!error.empty() && error.back() == '\n') error.pop_back();
        PQfreemem(message);
        return false;
    }
    PQconninfoFree(options);
    {
        std::lock_guard<std::mutex> lock(dbMutex_);
        uri_ = uri;
        // The result is ignored: a database unreachable now is retried later, so Open still
        // succeeds.
        EnsureConnected(true);
    }
    StartWriter();
    return true;
}

void PostgresStore::Close() {
    // The writer stops first, so no CommitBatch runs on the connection being closed.
    StopWriter();
    std::lock_guard<std::mutex> lock(dbMutex_);
    Disconnect();
}

bool PostgresStore::Connected() {
    std::lock_guard<std::mutex> lock(dbMutex_);
    return conn_ != nullptr;
}

bool PostgresStore::ReadBoards(Boards& boards) {
    std::lock_guard<std::mutex> lock(dbMutex_);
    // A zero cachedAt_ means nothing is cached. Boards read 300 ms ago are returned again; boards
    // read 600 ms ago are read anew.
    if (cachedAt_ != Clock::time_point{} &&
        Clock::now() - cachedAt_ < std::chrono::milliseconds(kBoardCacheMs)) {
        boards = cached_;
        return true;
    }
    // While down and within kReconnectMs of the last attempt, this fails without trying to
    // connect.
    if (!EnsureConnected(false)) return false;
    Boards fresh;
    std::string message;
    const Outcome outcome = RunPipeline(
        {{"boards", {std::to_string(kBoardSize)}}},
        [&](size_t, PGresult* result) { ReadBoardRows(result, fresh); }, message);
    if (outcome != Outcome::kOk) return false;
    cached_ = fresh;
    cachedAt_ = Clock::now();
    boards = fresh;
    return true;
}

bool PostgresStore::Import(const std::vector<ScoreRow>& rows, std::string& error) {
    std::lock_guard<std::mutex> lock(dbMutex_);
    if (!EnsureConnected(true)) {
        error = "the database is unreachable";
        return false;
    }
    // Starts true, so an answer without a readable row counts as holding scores and refuses the
    // copy.
    bool any = true;
    Outcome outcome = RunPipeline(
        {{"any_score", {}}},
        [&](size_t, PGresult* result) {
            // EXISTS comes back as text, "t" or "f"; only a single "f" row means the table is
            // empty.
            any = PQntuples(result) != 1 || std::strcmp(PQgetvalue(result, 0, 0), "f") != 0;
        },
        error);
    if (outcome != Outcome::kOk) return false;
    if (any) {
        error = "the database already holds scores; copy only into an empty board";
        return false;
    }
    // One transaction over several pipelines: a failure anywhere keeps nothing.
    std::vector<Statement> chunk = {{"begin", {}}};
    // Runs once past the last row so that the final chunk, holding move_sequence and COMMIT, is
    // always sent; with no rows it is BEGIN, move_sequence, COMMIT.
    for (size_t i = 0; i <= rows.size(); ++i) {
        const bool last = i == rows.size();
        if (!last) {
            const ScoreRow& r = rows[i];
            chunk.push_back(
                {"import_row",
                 {r.userId, std::to_string(r.gameType), CleanName(r.name), std::to_string(r.score),
                  std::to_string(r.count), std::to_string(r.reachedAt),
                  std::to_string(r.reachedOrder), std::to_string(r.lastSeen)}});
        } else {
            chunk.push_back({"move_sequence", {}});
            chunk.push_back({"commit", {}});
        }
        // A chunk is sent once it reaches kImportChunk statements. With 1200 rows, the chunks are
        // BEGIN plus rows 0..498, then rows 499..998, then rows 999..1199 with move_sequence and
        // COMMIT.
        if (!last && chunk.size() < kImportChunk) continue;
        outcome = RunPipeline(chunk, nullptr, error);
        if (outcome != Outcome::kOk) {
            // Rolling back drops the chunks already run in the open transaction; if the connection
            // was lost, RunPipeline has closed it and this does nothing.
            Rollback();
            return false;
        }
        chunk.clear();
    }
    // The cached boards predate the copy, so the next ReadBoards reads again.
    cachedAt_ = {};
    return true;
}

// ---- private helpers ----

bool PostgresStore::CommitBatch(const std::vector<PendingWrite>& batch, Boards& after) {
    // User id order: instances writing the same players lock rows alike.
    std::vector<const PendingWrite*> sorted;
    for (const PendingWrite& write : batch) sorted.push_back(&write);
    // stable_sort keeps one user's submissions in arrival order, so the later one is written last.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
        return a->submission.userId < b->submission.userId;
    });
    std::vector<Statement> statements = {{"begin", {}}};
    for (const PendingWrite* write : sorted) AddWrites(*write, statements);
    statements.push_back({"commit", {}});
    // Runs after COMMIT, so it reads committed rows, this batch's included, in the same round
    // trip.
    statements.push_back({"boards", {std::to_string(kBoardSize)}});
    const size_t boardsIndex = statements.size() - 1;

    std::lock_guard<std::mutex> lock(dbMutex_);
    std::string message;
    for (int attempt = 0; attempt < kBatchAttempts; ++attempt) {
        // The first attempt respects the reconnect wait; later attempts force a new connection at
        // once.
        if (!EnsureConnected(attempt > 0)) return false;
        Boards boards;
        const Outcome outcome = RunPipeline(
            statements,
            [&](size_t index, PGresult* result) {
                if (index == boardsIndex) ReadBoardRows(result, boards);
            },
            message);
        if (outcome == Outcome::kOk) {
            after = boards;
            cached_ = boards;
            cachedAt_ = Clock::now();
            return true;
        }
        if (outcome == Outcome::kLost) {
            ReportDown(message);
            continue;
        }
        // After a failed statement the rest of the pipeline, COMMIT included, is skipped, which
        // leaves the transaction open and aborted; it is rolled back before any further use of the
        // connection.
        Rollback();
        // kFailed stops at once; kRetry sends the batch again, up to kBatchAttempts tries in all.
        if (outcome == Outcome::kFailed) break;
    }
    std::fprintf(stderr, "quorvane-scored: database write failed: %s\n", message.c_str());
    return false;
}

void PostgresStore::AddWrites(const PendingWrite& write, std::vector<Statement>& statements) {
    const Submission& s = write.submission;
    const std::string now = std::to_string(write.now);
    for (int type = 1; type <= kGameTypes; ++type) {
        const Best& best = s.bests[type - 1];
        // Non-positive bests are never written, so a submission without any sends only touch_user.
        if (best.score <= 0) continue;
        statements.push_back({"upsert_best",
                              {s.userId, std::to_string(type), s.name, std::to_string(best.score),
                               std::to_string(best.count), now}});
    }
    statements.push_back({"touch_user", {s.userId, s.name, now}});
}

void PostgresStore::ReadBoardRows(PGresult* result, Boards& boards) {
    for (Board& board : boards) board.clear();
    for (int row = 0; row < PQntuples(result); ++row) {
        // Columns come in BoardsFrom's order: game_type, name, score, count, reached_at, user_id,
        // reached_order.
        const int type = std::atoi(PQgetvalue(result, row, 0));
        if (type < 1 || type > kGameTypes) continue;
        boards[type - 1].push_back(
            {CleanName(PQgetvalue(result, row, 1)), std::atoi(PQgetvalue(result, row, 2)),
             std::atoi(PQgetvalue(result, row, 3)), std::atoll(PQgetvalue(result, row, 4)),
             PQgetvalue(result, row, 5), std::atoll(PQgetvalue(result, row, 6))});
    }
    // UNION ALL promises no overall order, so each board is sorted and cut here.
    RankBoards(boards);
}

bool PostgresStore::EnsureConnected(bool force) {
    if (conn_ != nullptr) return true;
    const Clock::time_point now = Clock::now();
    if (!force && now < nextAttempt_) return false;
    // Set before trying, so a failure at time t blocks unforced attempts until t + kReconnectMs.
    nextAttempt_ = now + std::chrono::milliseconds(kReconnectMs);
    std::string error;
    if (!Connect(error)) {
        ReportDown(error);
        return false;
    }
    // Recovery is logged only after an outage that ReportDown reported.
    if (down_) std::fprintf(stderr, "quorvane-scored: database reachable again\n");
    down_ = false;
    return true;
}

bool PostgresStore::Connect(std::string& error) {
    // Defaults first: settings in the URI override them.
    const std::string options = "-c statement_timeout=" + std::to_string(kStatementTimeoutMs);
    const char* keys[] = {"connect_timeout",
                          "tcp_user_timeout",
                          "keepalives_idle",
                          "application_name",
                          "options",
                          "dbname",
                          nullptr};
    const char* values[] = {"3",          "5000", "10", "quorvane-scored", options.c_str(),
                            uri_.c_str(), nullptr};
    // With expand_dbname 1, the dbname value is read as a connection string or URI.
    conn_ = PQconnectdbParams(keys, values, 1);
    if (PQstatus(conn_) != CONNECTION_OK) {
        error = ErrorText(conn_);
        Disconnect();
        return false;
    }
    // Drops server notices, such as those IF NOT EXISTS gives for objects that already exist.
    PQsetNoticeProcessor(conn_, &IgnoreNotice, nullptr);
    // The schema runs in one transaction, so the advisory lock its first statement takes is held
    // until COMMIT. Each step runs only if every earlier one succeeded, which keeps the first
    // error message.
    bool ok = ExecConstant(conn_, "BEGIN", error);
    for (const char* sql : kSchema) ok = ok && ExecConstant(conn_, sql, error);
    for (const char* sql : kPostgresModerationSchema) ok = ok && ExecConstant(conn_, sql, error);
    for (const char* sql : kPostgresRankedView) ok = ok && ExecConstant(conn_, sql, error);
    ok = ok && ExecConstant(conn_, "COMMIT", error);
    std::vector<Prepared> statements(std::begin(kStatements), std::end(kStatements));
    statements.push_back({"boards", boardsSql_.c_str()});
    for (const Prepared& p : statements) {
        if (!ok) break;
        PGresult* result = PQprepare(conn_, p.name, p.sql, 0, nullptr);
        ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        if (!ok) error = ErrorText(conn_);
        PQclear(result);
    }
    // A connection that is only partly set up is closed, so no statement ever runs without its
    // prepared names.
    if (!ok) Disconnect();
    return ok;
}

void PostgresStore::Disconnect() {
    // PQfinish also frees a connection that failed to open; the cleared pointer makes
    // EnsureConnected try again.
    PQfinish(conn_);
    conn_ = nullptr;
}

void PostgresStore::ReportDown(const std::string& message) {
    if (down_) return;
    down_ = true;
    std::fprintf(stderr, "quorvane-scored: database unreachable, retrying: %s\n", message.c_str());
}

void PostgresStore::Rollback() {
    // Nothing is undone without a connection or outside a transaction.
    if (conn_ == nullptr || PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
    PGresult* result = PQexecPrepared(conn_, "rollback", 0, nullptr, nullptr, nullptr, 0);
    PQclear(result);
    // If the rollback broke the connection, it is closed so the next use reconnects.
    if (PQstatus(conn_) != CONNECTION_OK) Disconnect();
}

PGresult* PostgresStore::NextResult(Clock::time_point deadline) {
    // Null means the deadline passed, poll failed or reading failed, and also, from PQgetResult,
    // the end of one statement's results; callers tell these apart by the connection status.
    while (PQisBusy(conn_)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{PQsocket(conn_), POLLIN, 0};
        // The time left is rounded down, so less than 1 ms left counts as timed out.
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return nullptr;
        if (!PQconsumeInput(conn_)) return nullptr;
    }
    return PQgetResult(conn_);
}

PostgresStore::Outcome PostgresStore::RunPipeline(const std::vector<Statement>& statements,
                                                  const RowHandler& onRows, std::string& message) {
    if (conn_ == nullptr) return Outcome::kLost;
    const Outcome outcome = RunPipelineOnce(statements, onRows, message);
    // After a lost outcome the connection is closed, so the next EnsureConnected opens a new one.
    if (outcome == Outcome::kLost) Disconnect();  // the connection's state is unknown
    return outcome;
}

PostgresStore::Outcome PostgresStore::RunPipelineOnce(const std::vector<Statement>& statements,
                                                      const RowHandler& onRows,
                                                      std::string& message) {
    // One deadline covers the whole pipeline, the same span as the server's statement_timeout.
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(kStatementTimeoutMs);
    if (!PQenterPipelineMode(conn_)) {
        message = ErrorText(conn_);
        return Outcome::kLost;
    }
    bool sent = true;
    for (const Statement& statement : statements) {
        std::vector<const char*> values;
        for (const std::string& param : statement.params) values.push_back(param.c_str());
        // After the first failed send, the remaining statements are not sent.
        sent = sent && PQsendQueryPrepared(conn_, statement.name, static_cast<int>(values.size()),
                                           values.data(), nullptr, nullptr, 0) == 1;
    }
    // The sync marks the pipeline's end and brings a PGRES_PIPELINE_SYNC result; PQflush returns 0
    // once all queued output is written.
    sent = sent && PQpipelineSync(conn_) == 1 && PQflush(conn_) == 0;
    if (!sent) {
        message = ErrorText(conn_);
        return Outcome::kLost;
    }
    Outcome outcome = Outcome::kOk;
    for (size_t i = 0; i < statements.size(); ++i) {
        PGresult* result = NextResult(deadline);
        if (result == nullptr) {
            // A connection that is still OK here means the deadline passed.
            message = PQstatus(conn_) == CONNECTION_OK ? "no answer in time" : ErrorText(conn_);
            return Outcome::kLost;
        }
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_TUPLES_OK && onRows) onRows(i, result);
        // Only the first error is recorded; statements after it come back as
        // PGRES_PIPELINE_ABORTED and leave its message and outcome alone.
        if (status == PGRES_FATAL_ERROR && outcome == Outcome::kOk) {
            message = ErrorText(conn_);
            outcome = IsRetryable(result) ? Outcome::kRetry : Outcome::kFailed;
        } else if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK &&
                   outcome == Outcome::kOk) {
            message = PQresStatus(status);
            outcome = Outcome::kFailed;
        }
        PQclear(result);
        // Each statement's results end with a null.
        while ((result = NextResult(deadline)) != nullptr) PQclear(result);
        if (PQstatus(conn_) != CONNECTION_OK) {
            message = ErrorText(conn_);
            return Outcome::kLost;
        }
    }
    // Once every statement's results are read, the sync result must come next; anything else, or
    // nothing, means the pipeline is out of step.
    PGresult* sync = NextResult(deadline);
    const bool synced = sync != nullptr && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    PQclear(sync);
    // Leaving pipeline mode fails while results remain unread; the connection is then treated as
    // lost.
    if (!synced || !PQexitPipelineMode(conn_)) {
        if (message.empty()) message = ErrorText(conn_);
        return Outcome::kLost;
    }
    return outcome;
}

}  // namespace scored
