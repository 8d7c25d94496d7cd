// replays/replay_queue.cpp: the replay queue's statements in both dialects
// and the transactions that claim, judge and credit a job.
//
// Times: SQLite statements take this machine's clock as a value; PostgreSQL's
// read the database's clock instead (QV_NOW_MS) and leave that value unused,
// so workers on several machines agree on leases.
#include "replays/replay_queue.h"

#include <chrono>

namespace scored {

namespace {

// ---- constants ----

constexpr auto kLockWait = std::chrono::seconds(2);  // for another caller's call to end

// ---- statements ----

#define QV_NOW_MS "(EXTRACT(EPOCH FROM clock_timestamp()) * 1000)::BIGINT"

constexpr db::Statement kEnqueue{
    "enqueue",
    "INSERT INTO replays (claimed_user_id, bytes, received_ms) VALUES (?1, ?2, ?3) RETURNING id",
    "INSERT INTO replays (claimed_user_id, bytes, received_ms) VALUES ($1, $2, $3) RETURNING id"};

// A job claimed kMaxVerifyAttempts times whose last lease ran out is refused
// (?1 now, ?2 the attempts); rows another worker holds are skipped.
constexpr db::Statement kAbandon{
    "abandon",
    "UPDATE replays SET state = 3, finished_ms = ?1, lease_until_ms = 0,"
    "  reason = 'verification abandoned after ' || attempts || ' attempts'"
    " WHERE state = 1 AND lease_until_ms < ?1 AND attempts >= ?2",
    "UPDATE replays SET state = 3, finished_ms = " QV_NOW_MS
    ", lease_until_ms = 0,"
    "  reason = 'verification abandoned after ' || attempts || ' attempts'"
    " WHERE id IN (SELECT id FROM replays WHERE state = 1 AND lease_until_ms < " QV_NOW_MS
    "              AND attempts >= $2 FOR UPDATE SKIP LOCKED)"};

// The oldest job free to take (?1 now, ?2 the lease).
constexpr db::Statement kClaim{
    "claim",
    "UPDATE replays SET state = 1, attempts = attempts + 1, lease_until_ms = ?1 + ?2"
    " WHERE id = (SELECT id FROM replays WHERE state < 2 AND (state = 0 OR lease_until_ms < ?1)"
    "             ORDER BY id LIMIT 1)"
    " RETURNING id, claimed_user_id, bytes, received_ms, attempts",
    "UPDATE replays SET state = 1, attempts = attempts + 1,"
    "  lease_until_ms = " QV_NOW_MS
    " + $2"
    " WHERE id = (SELECT id FROM replays WHERE state < 2"
    "             AND (state = 0 OR lease_until_ms < " QV_NOW_MS
    ")"
    "             ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED)"
    " RETURNING id, claimed_user_id, bytes, received_ms, attempts"};

// Only while the claim is the job's latest (?1 id, ?2 attempts, ?3 state, ?4 now).
constexpr db::Statement kFinish{
    "finish",
    "UPDATE replays SET state = ?3, finished_ms = ?4, lease_until_ms = 0, reason = ?5,"
    "  user_id = ?6, name = ?7, game_type = ?8, score = ?9"
    " WHERE id = ?1 AND state = 1 AND attempts = ?2",
    "UPDATE replays SET state = $3, finished_ms = " QV_NOW_MS
    ", lease_until_ms = 0, reason = $5,"
    "  user_id = $6, name = $7, game_type = $8, score = $9"
    " WHERE id = $1 AND state = 1 AND attempts = $2"};

// A proved best only grows (?6 now).
constexpr db::Statement kCredit{
    "credit",
    "INSERT INTO proved_bests (user_id, game_type, score, name, replay_id, proved_ms)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
    " ON CONFLICT (user_id, game_type) DO UPDATE SET score = excluded.score,"
    "  name = excluded.name, replay_id = excluded.replay_id, proved_ms = excluded.proved_ms"
    " WHERE excluded.score > proved_bests.score",
    "INSERT INTO proved_bests AS p (user_id, game_type, score, name, replay_id, proved_ms)"
    " VALUES ($1, $2, $3, $4, $5, " QV_NOW_MS
    ")"
    " ON CONFLICT (user_id, game_type) DO UPDATE SET score = excluded.score,"
    "  name = excluded.name, replay_id = excluded.replay_id, proved_ms = excluded.proved_ms"
    " WHERE excluded.score > p.score"};

constexpr db::Statement kRelease{
    "release",
    "UPDATE replays SET state = 0, attempts = attempts - 1, lease_until_ms = 0"
    " WHERE id = ?1 AND state = 1 AND attempts = ?2",
    "UPDATE replays SET state = 0, attempts = attempts - 1, lease_until_ms = 0"
    " WHERE id = $1 AND state = 1 AND attempts = $2"};

constexpr db::Statement kRead{
    "read",
    "SELECT id, state, claimed_user_id, attempts, reason, user_id, game_type, score,"
    "  received_ms, finished_ms FROM replays WHERE id = ?1",
    "SELECT id, state, claimed_user_id, attempts, reason, user_id, game_type, score,"
    "  received_ms, finished_ms FROM replays WHERE id = $1"};

constexpr db::Statement kProvedBest{
    "proved_best", "SELECT score FROM proved_bests WHERE user_id = ?1 AND game_type = ?2",
    "SELECT score FROM proved_bests WHERE user_id = $1 AND game_type = $2"};

constexpr db::Statement kWaiting{"waiting", "SELECT COUNT(*) FROM replays WHERE state < 2",
                                 "SELECT COUNT(*) FROM replays WHERE state < 2"};

#undef QV_NOW_MS

// Whether `row` (as kRead reads it) holds exactly this claim's outcome.
bool IsRecorded(const db::Row& row, const ReplayJob& job, int state, const ReplayOutcome& outcome) {
    return row.Int(1) == state && row.Int(3) == job.attempts && row.Text(4) == outcome.reason &&
           row.Text(5) == outcome.userId && row.Int(6) == outcome.gameType &&
           row.Int(7) == outcome.score;
}

bool Failed(const db::Status& status, std::string& error) {
    error = status.message;
    return false;
}

}  // namespace

ReplayQueue::ReplayQueue(db::Database& database) : conn_(database.Connect()) {}

bool ReplayQueue::Lock(std::unique_lock<std::timed_mutex>& lock, std::string& error) {
    lock = std::unique_lock<std::timed_mutex>(mutex_, std::defer_lock);
    if (lock.try_lock_for(kLockWait)) return true;
    error = "the replay queue is busy";
    return false;
}

bool ReplayQueue::Enqueue(std::string_view claimedUserId, std::string_view bytes,
                          int64_t receivedMs, int64_t& id, std::string& error) {
    if (bytes.size() > kMaxReplayBytes) {
        error = "replay larger than " + std::to_string(kMaxReplayBytes) + " bytes";
        return false;
    }
    std::unique_lock<std::timed_mutex> lock;
    if (!Lock(lock, error)) return false;
    db::Result result;
    const db::Status status =
        conn_->Run(kEnqueue, {claimedUserId, db::Value::Blob(bytes), receivedMs}, &result);
    if (!status.ok()) return Failed(status, error);
    id = result.rows.at(0).Int(0);
    return true;
}

ClaimResult ReplayQueue::Claim(int leaseMs, ReplayJob& job, std::string& error) {
    std::unique_lock<std::timed_mutex> lock;
    if (!Lock(lock, error)) return ClaimResult::kFailed;
    const int64_t now = NowMs();
    std::vector<db::Result> results;
    const db::Status status = conn_->RunAll(
        {{&kAbandon, {now, kMaxVerifyAttempts}}, {&kClaim, {now, leaseMs}}}, &results);
    if (!status.ok()) return Failed(status, error), ClaimResult::kFailed;
    if (results[1].rows.empty()) return ClaimResult::kEmpty;
    const db::Row& row = results[1].rows[0];
    job.id = row.Int(0);
    job.claimedUserId = row.Text(1);
    job.bytes = row.Text(2);
    job.receivedMs = row.Int(3);
    job.attempts = static_cast<int32_t>(row.Int(4));
    return ClaimResult::kClaimed;
}

bool ReplayQueue::Finish(const ReplayJob& job, const ReplayOutcome& outcome, std::string& error) {
    std::unique_lock<std::timed_mutex> lock;
    if (!Lock(lock, error)) return false;
    const int64_t now = NowMs();
    const int state =
        static_cast<int>(outcome.verified ? ReplayState::kVerified : ReplayState::kRefused);
    db::Result finished;
    db::Status status = conn_->Run(db::kBegin, {});
    if (status.ok()) {
        status = conn_->Run(kFinish,
                            {job.id, job.attempts, state, now, outcome.reason, outcome.userId,
                             outcome.name, outcome.gameType, outcome.score},
                            &finished);
    }
    if (status.ok() && finished.changed == 0) {
        conn_->Abandon();
        // Asked again after an answer lost with the connection: the first
        // commit may have landed, and then this claim's outcome is recorded.
        db::Result stored;
        if (conn_->Run(kRead, {job.id}, &stored).ok() && !stored.rows.empty() &&
            IsRecorded(stored.rows[0], job, state, outcome))
            return true;
        error = "replay " + std::to_string(job.id) + ": claim no longer held";
        return false;
    }
    if (status.ok() && outcome.verified) {
        status = conn_->Run(
            kCredit, {outcome.userId, outcome.gameType, outcome.score, outcome.name, job.id, now});
    }
    if (status.ok()) status = conn_->Run(db::kCommit, {});
    if (status.ok()) return true;
    conn_->Abandon();
    return Failed(status, error);
}

bool ReplayQueue::Release(const ReplayJob& job, std::string& error) {
    std::unique_lock<std::timed_mutex> lock;
    if (!Lock(lock, error)) return false;
    const db::Status status = conn_->Run(kRelease, {job.id, job.attempts});
    return status.ok() || Failed(status, error);
}

bool ReplayQueue::Read(int64_t id, ReplayRecord& out, std::string& error) {
    std::unique_lock<std::timed_mutex> lock;
    if (!Lock(lock, error)) return false;
    db::Result result;
    const db::Status status = conn_->Run(kRead, {id}, &result);
    if (!status.ok()) return Failed(status, error);
    if (result.rows.empty()) return (error = "no replay " + std::to_string(id), false);
    const db::Row& row = result.rows[0];
    out.id = row.Int(0);
    out.state = static_cast<ReplayState>(row.Int(1));
    out.claimedUserId = row.Text(2);
    out.attempts = static_cast<int32_t>(row.Int(3));
    out.reason = row.Text(4);
    out.userId = row.Text(5);
    out.gameType = static_cast<int32_t>(row.Int(6));
    out.score = static_cast<int32_t>(row.Int(7));
    out.receivedMs = row.Int(8);
    out.finishedMs = row.Int(9);
    return true;
}

bool ReplayQueue::ProvedBest(std::string_view userId, int32_t gameType, int32_t& score,
                             std::string& error) {
    std::unique_lock<std::timed_mutex> lock;
    if (!Lock(lock, error)) return false;
    db::Result result;
    const db::Status status = conn_->Run(kProvedBest, {userId, gameType}, &result);
    if (!status.ok()) return Failed(status, error);
    score = result.rows.empty() ? 0 : static_cast<int32_t>(result.rows[0].Int(0));
    return true;
}

bool ReplayQueue::Waiting(int64_t& count, std::string& error) {
    std::unique_lock<std::timed_mutex> lock;
    if (!Lock(lock, error)) return false;
    db::Result result;
    const db::Status status = conn_->Run(kWaiting, {}, &result);
    if (!status.ok()) return Failed(status, error);
    count = result.rows.at(0).Int(0);
    return true;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace scored
