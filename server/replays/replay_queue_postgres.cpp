// replay_queue_postgres.cpp: the replay tables on PostgreSQL, their prepared
// statements and the claim that skips rows other workers hold.
//
// Owns one libpq connection, used under mutex_. Depends on libpq.
#include "replays/replay_queue_postgres.h"

#include <libpq-fe.h>

#include <cstdlib>

#include "replays/replay_schema.h"

namespace scored {

namespace {

// Created by whichever process connects first; the advisory lock keeps two
// starting together from racing on it.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(851219)";

// Milliseconds since the epoch by the database's own clock. clock_timestamp() keeps moving inside
// a transaction, unlike now(), so every lease and finish time is stamped when its statement runs.
// For example, 1.5 s past the epoch gives 1500.
#define QV_NOW_MS "(EXTRACT(EPOCH FROM clock_timestamp()) * 1000)::BIGINT"

// One statement that Connect prepares under this name on each new connection and that Run later
// executes by the same name.
struct Prepared {
    const char* name;
    const char* sql;
};

// A job claimed kMaxVerifyAttempts times whose last lease ran out is
// refused, then the oldest job free to take is claimed; rows another worker
// has locked are skipped, never waited for.
constexpr Prepared kStatements[] = {
    {"enqueue",
     "INSERT INTO replays (claimed_user_id, bytes, received_ms) VALUES ($1, $2, $3) RETURNING id"},
    {"abandon",
     "UPDATE replays SET state = 3, finished_ms = " QV_NOW_MS ", lease_until_ms = 0,"
     "  reason = 'verification abandoned after ' || attempts || ' attempts'"
     " WHERE id IN (SELECT id FROM replays WHERE state = 1 AND lease_until_ms < " QV_NOW_MS
     "              AND attempts >= $1 FOR UPDATE SKIP LOCKED)"},
    {"claim",
     "UPDATE replays SET state = 1, attempts = attempts + 1,"
     "  lease_until_ms = " QV_NOW_MS " + $1"
     " WHERE id = (SELECT id FROM replays WHERE state < 2"
     "             AND (state = 0 OR lease_until_ms < " QV_NOW_MS ")"
     "             ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED)"
     " RETURNING id, claimed_user_id, encode(bytes, 'base64'), received_ms, attempts"},
    {"finish",
     "UPDATE replays SET state = $3, finished_ms = " QV_NOW_MS ", lease_until_ms = 0, reason = $4,"
     "  user_id = $5, name = $6, game_type = $7, score = $8"
     " WHERE id = $1 AND state = 1 AND attempts = $2"},
    {"credit",
     "INSERT INTO proved_bests AS p (user_id, game_type, score, name, replay_id, proved_ms)"
     " VALUES ($1, $2, $3, $4, $5, " QV_NOW_MS ")"
     " ON CONFLICT (user_id, game_type) DO UPDATE SET score = excluded.score,"
     "  name = excluded.name, replay_id = excluded.replay_id, proved_ms = excluded.proved_ms"
     " WHERE excluded.score > p.score"},
    {"release",
     "UPDATE replays SET state = 0, attempts = attempts - 1, lease_until_ms = 0"
     " WHERE id = $1 AND state = 1 AND attempts = $2"},
    {"read",
     "SELECT id, state, claimed_user_id, attempts, reason, user_id, game_type, score,"
     "  received_ms, finished_ms FROM replays WHERE id = $1"},
    {"proved_best", "SELECT score FROM proved_bests WHERE user_id = $1 AND game_type = $2"},
    {"waiting", "SELECT COUNT(*) FROM replays WHERE state < 2"},
    {"begin", "BEGIN"},
    {"commit", "COMMIT"},
    {"rollback", "ROLLBACK"},
};

// A statement that returns no rows and one that returns rows both count as success; every other
// status is a failure.
bool ResultOk(pg_result* r) {
    const ExecStatusType s = PQresultStatus(r);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

// Takes the length from PQgetlength instead of stopping at the first zero byte.
std::string Field(pg_result* r, int row, int column) {
    return std::string(PQgetvalue(r, row, column), PQgetlength(r, row, column));
}

// Parses the text form in base 10, because Run asks for text results; text without leading digits
// gives 0.
int64_t IntField(pg_result* r, int row, int column) {
    return std::strtoll(PQgetvalue(r, row, column), nullptr, 10);
}

// Maps the standard alphabet to 0..63 and anything else to -1. The -1 covers the '=' padding and
// the line breaks, which FromBase64 then skips.
int Base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// PostgreSQL's base64 (lines of 76 characters, "=" padding).
std::string FromBase64(std::string_view text) {
    std::string out;
    // Allows three bytes for each four characters; skipped line breaks make this slightly more
    // than needed.
    out.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int held = 0;
    // Each digit adds 6 bits, and each time 8 or more are held the top 8 become one byte. For
    // example, digits 19 then 22 give bits 1238 with 12 held, which emits 1238 >> 4 = 77 and
    // leaves 4 bits held. Bits left over at the end (fewer than 8) are dropped, and bits pushed
    // past 32 only lose high ones the mask never reads.
    for (const char c : text) {
        const int d = Base64Digit(c);
        if (d < 0) continue;
        bits = (bits << 6) | static_cast<uint32_t>(d);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += static_cast<char>((bits >> held) & 0xFF);
        }
    }
    return out;
}

// Frees a result when the scope ends.
struct ResultHolder {
    // Often built as a temporary, ResultHolder{...}.r, which lives to the end of the full
    // expression. The result is therefore read first and cleared right after.
    pg_result* r;
    ~ResultHolder() { PQclear(r); }
};

}  // namespace

PostgresReplayQueue::~PostgresReplayQueue() {
    Close();
}

// Nulls conn_ after finishing it, so a second Close, including the one from the destructor, does
// nothing.
void PostgresReplayQueue::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (conn_ != nullptr) PQfinish(conn_);
    conn_ = nullptr;
}

// Keeps the URI so that EnsureConnected can connect again later without the caller.
bool PostgresReplayQueue::Open(const std::string& uri, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    uri_ = uri;
    return Connect(error);
}

// The caller holds mutex_. Any old connection is dropped first. The tables are created inside one
// transaction that holds the advisory lock until COMMIT. Prepared statements belong to a session,
// so each new connection prepares all of them again. Once one step fails, the && chain skips the
// rest, and finishing the connection discards the open transaction.
bool PostgresReplayQueue::Connect(std::string& error) {
    if (conn_ != nullptr) PQfinish(conn_);
    conn_ = PQconnectdb(uri_.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) {
        error = std::string("cannot connect to the replay queue: ") + PQerrorMessage(conn_);
        PQfinish(conn_);
        conn_ = nullptr;
        return false;
    }
    bool ok = ResultOk(ResultHolder{PQexec(conn_, "BEGIN")}.r);
    ok = ok && ResultOk(ResultHolder{PQexec(conn_, kSchemaLock)}.r);
    for (const char* sql : kPostgresReplayTables)
        ok = ok && ResultOk(ResultHolder{PQexec(conn_, sql)}.r);
    ok = ok && ResultOk(ResultHolder{PQexec(conn_, "COMMIT")}.r);
    // Runs after COMMIT, so the statements are prepared against tables that already exist.
    for (const Prepared& p : kStatements)
        ok = ok && ResultOk(ResultHolder{PQprepare(conn_, p.name, p.sql, 0, nullptr)}.r);
    if (!ok) {
        error = std::string("cannot set up the replay queue: ") + PQerrorMessage(conn_);
        PQfinish(conn_);
        conn_ = nullptr;
    }
    return ok;
}

// Replaces a missing connection, or one whose status is no longer OK. The call that finds a broken
// link still fails; the next one reconnects.
bool PostgresReplayQueue::EnsureConnected(std::string& error) {
    if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK) return true;
    return Connect(error);
}

// The caller holds mutex_. Each value goes with its length and a format flag (1 for binary, as the
// replay bytes are sent). The values point into params, which outlive the call. A failed result is
// cleared here, so callers only ever free successful ones.
pg_result* PostgresReplayQueue::Run(const char* name, const std::vector<Param>& params,
                                    std::string& error) {
    if (!EnsureConnected(error)) return nullptr;
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const Param& p : params) {
        values.push_back(p.value.data());
        lengths.push_back(static_cast<int>(p.value.size()));
        formats.push_back(p.binary ? 1 : 0);
    }
    pg_result* r = PQexecPrepared(conn_, name, static_cast<int>(params.size()), values.data(),
                                  lengths.data(), formats.data(), 0);
    if (ResultOk(r)) return r;
    error = std::string(name) + ": " + PQerrorMessage(conn_);
    PQclear(r);
    return nullptr;
}

bool PostgresReplayQueue::Enqueue(std::string_view claimedUserId, std::string_view bytes,
                                  int64_t receivedMs, int64_t& id, std::string& error) {
    // Checked before taking the lock, so an oversized upload never touches the database.
    if (bytes.size() > kMaxReplayBytes) {
        error = "replay larger than " + std::to_string(kMaxReplayBytes) + " bytes";
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ResultHolder r{Run(
        "enqueue",
        {{std::string(claimedUserId)}, {std::string(bytes), true}, {std::to_string(receivedMs)}},
        error)};
    if (r.r == nullptr) return false;
    id = IntField(r.r, 0, 0);
    return true;
}

ClaimResult PostgresReplayQueue::Claim(int leaseMs, ReplayJob& job, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Runs before claim as its own statement. A job with its attempts used up and its lease
    // expired thereby leaves state 1, and claim's state < 2 test never leases it again. Without
    // this step it would be claimed once more with its attempts raised past the limit.
    if (ResultHolder{Run("abandon", {{std::to_string(kMaxVerifyAttempts)}}, error)}.r == nullptr)
        return ClaimResult::kFailed;
    ResultHolder r{Run("claim", {{std::to_string(leaseMs)}}, error)};
    if (r.r == nullptr) return ClaimResult::kFailed;
    // No row free to take is reported as kEmpty, not as an error.
    if (PQntuples(r.r) == 0) return ClaimResult::kEmpty;
    job.id = IntField(r.r, 0, 0);
    job.claimedUserId = Field(r.r, 0, 1);
    // Results come as text, so the statement encodes the BYTEA in base64 and it is decoded here.
    job.bytes = FromBase64(Field(r.r, 0, 2));
    job.receivedMs = IntField(r.r, 0, 3);
    job.attempts = static_cast<int32_t>(IntField(r.r, 0, 4));
    return ClaimResult::kClaimed;
}

bool PostgresReplayQueue::Finish(const ReplayJob& job, const ReplayOutcome& outcome,
                                 std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // finish and credit commit together or not at all. A verified score is therefore never
    // credited without its replay also being marked done.
    if (ResultHolder{Run("begin", {}, error)}.r == nullptr) return false;
    const int state =
        static_cast<int>(outcome.verified ? ReplayState::kVerified : ReplayState::kRefused);
    // The WHERE clause matches only while the row is still in state 1 with the attempt count this
    // claim produced. Once the lease has run out and another worker has reclaimed it, attempts has
    // grown and nothing matches.
    ResultHolder finished{Run("finish",
                              {{std::to_string(job.id)},
                               {std::to_string(job.attempts)},
                               {std::to_string(state)},
                               {outcome.reason},
                               {outcome.userId},
                               {outcome.name},
                               {std::to_string(outcome.gameType)},
                               {std::to_string(outcome.score)}},
                              error)};
    bool ok = finished.r != nullptr;
    // PQcmdTuples reports the number of affected rows as text; "0" means this worker no longer
    // holds the claim.
    if (ok && std::string(PQcmdTuples(finished.r)) == "0") {
        PQclear(Run("rollback", {}, error));
        error = "replay " + std::to_string(job.id) + ": claim no longer held";
        return false;
    }
    if (ok && outcome.verified)
        ok = ResultHolder{Run("credit",
                              {{outcome.userId},
                               {std::to_string(outcome.gameType)},
                               {std::to_string(outcome.score)},
                               {outcome.name},
                               {std::to_string(job.id)}},
                              error)}
                 .r != nullptr;
    if (ok && ResultHolder{Run("commit", {}, error)}.r != nullptr) return true;
    std::string ignored;
    // The rollback's own error goes to ignored, so error keeps the message of the step that
    // failed.
    PQclear(Run("rollback", {}, ignored));
    return false;
}

// The release statement returns the job to state 0 and takes back the attempt it counted, so a
// given-back job does not move toward kMaxVerifyAttempts. Rows affected are not checked, so this
// returns true even when the claim no longer matched.
bool PostgresReplayQueue::Release(const ReplayJob& job, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    return ResultHolder{
               Run("release", {{std::to_string(job.id)}, {std::to_string(job.attempts)}}, error)}
               .r != nullptr;
}

bool PostgresReplayQueue::Read(int64_t id, ReplayRecord& out, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    ResultHolder r{Run("read", {{std::to_string(id)}}, error)};
    if (r.r == nullptr) return false;
    // A missing id is an error, not an empty record.
    if (PQntuples(r.r) == 0) return (error = "no replay " + std::to_string(id), false);
    out.id = IntField(r.r, 0, 0);
    out.state = static_cast<ReplayState>(IntField(r.r, 0, 1));
    out.claimedUserId = Field(r.r, 0, 2);
    out.attempts = static_cast<int32_t>(IntField(r.r, 0, 3));
    out.reason = Field(r.r, 0, 4);
    out.userId = Field(r.r, 0, 5);
    out.gameType = static_cast<int32_t>(IntField(r.r, 0, 6));
    out.score = static_cast<int32_t>(IntField(r.r, 0, 7));
    out.receivedMs = IntField(r.r, 0, 8);
    out.finishedMs = IntField(r.r, 0, 9);
    return true;
}

bool PostgresReplayQueue::ProvedBest(std::string_view userId, int32_t gameType, int32_t& score,
                                     std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    ResultHolder r{Run("proved_best", {{std::string(userId)}, {std::to_string(gameType)}}, error)};
    if (r.r == nullptr) return false;
    // A user with no proved best for this game type gets 0.
    score = PQntuples(r.r) > 0 ? static_cast<int32_t>(IntField(r.r, 0, 0)) : 0;
    return true;
}

// Counts the rows in states 0 and 1, both those waiting and those under lease.
bool PostgresReplayQueue::Waiting(int64_t& count, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    ResultHolder r{Run("waiting", {}, error)};
    if (r.r == nullptr) return false;
    count = IntField(r.r, 0, 0);
    return true;
}

}  // namespace scored
