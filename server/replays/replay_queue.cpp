// replays/replay_queue.cpp: the replay queue's statements in both dialects
// and the transactions that claim, judge and credit a job.
//
// Times: SQLite statements take this machine's clock as a value; PostgreSQL's
// read the database's clock instead (QV_NOW_MS) and leave that value unused,
// so workers on several machines agree on leases.
#include "replays/replay_queue.h"

#include <openssl/evp.h>  // SHA-256 of each replay

#include <chrono>
#include <cstdio>

namespace scored {

namespace {

// ---- constants ----

constexpr auto kLockWait = std::chrono::seconds(2);  // for another caller's call to end

// ---- statements ----

#define QV_NOW_MS "(EXTRACT(EPOCH FROM clock_timestamp()) * 1000)::BIGINT"

constexpr db::Statement kEnqueue{
    "enqueue",
    "INSERT INTO replays (claimed_user_id, bytes, received_ms, size, sha256)"
    " VALUES (?1, ?2, ?3, ?4, ?5) RETURNING id",
    "INSERT INTO replays (claimed_user_id, bytes, received_ms, size, sha256)"
    " VALUES ($1, $2, $3, $4, $5) RETURNING id"};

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

// The job to take next (?1 now, ?2 the lease): the lowest turn, the oldest
// of those. A job whose verification timed out once waits until the queue
// is otherwise idle, so its second run has the machine to itself.
#define QV_CLAIM_CHOICE(NOW, LOCK)                                                    \
    " WHERE id = (SELECT r.id FROM replays r WHERE r.state < 2"                       \
    "   AND (r.state = 0 OR r.lease_until_ms < " NOW                                  \
    ")"                                                                               \
    "   AND (r.timeouts = 0 OR NOT EXISTS (SELECT 1 FROM replays b WHERE b.state < 2" \
    "        AND b.id <> r.id AND (b.timeouts = 0 OR b.lease_until_ms >= " NOW        \
    ")))"                                                                             \
    " ORDER BY r.timeouts, r.turn, r.id LIMIT 1" LOCK                                 \
    ")"                                                                               \
    " RETURNING id, claimed_user_id, bytes, received_ms, attempts, timeouts"
constexpr db::Statement kClaim{"claim",
                               "UPDATE replays SET state = 1, attempts = attempts + 1, "
                               "lease_until_ms = ?1 + ?2" QV_CLAIM_CHOICE("?1", ""),
                               "UPDATE replays SET state = 1, attempts = attempts + 1,"
                               "  lease_until_ms = " QV_NOW_MS
                               " + $2" QV_CLAIM_CHOICE(QV_NOW_MS, " FOR UPDATE SKIP LOCKED")};
#undef QV_CLAIM_CHOICE

// A new job unless its address or its player already has ?5 waiting. Its
// turn: one after the last waiting turn of its address and of its player,
// and never before the lowest turn waiting, so an address or a player
// arriving fresh is served in the current round, and one with many jobs
// waiting gets one per round (round-robin, whatever was served before).
#define QV_ENQUEUE(P, MAX)                                                                    \
    "INSERT INTO replays (claimed_user_id, bytes, received_ms, address, size, sha256, turn)"  \
    " SELECT " P "1, " P "2, " P "3, " P "4, " P "6, " P "7, " MAX                            \
    "(COALESCE((SELECT MIN(turn) FROM replays WHERE state < 2), 0),"                          \
    "  COALESCE((SELECT MAX(turn) + 1 FROM replays WHERE state < 2 AND address = " P          \
    "4), 0),"                                                                                 \
    "  COALESCE((SELECT MAX(turn) + 1 FROM replays WHERE state < 2"                           \
    "            AND claimed_user_id = " P                                                    \
    "1), 0))"                                                                                 \
    " WHERE (SELECT COUNT(*) FROM replays WHERE state < 2 AND address = " P "4) < " P         \
    "5"                                                                                       \
    "   AND NOT EXISTS (SELECT 1 FROM replays WHERE claimed_user_id = " P                     \
    "1"                                                                                       \
    "                   AND sha256 = " P                                                      \
    "7 AND state < 3)"                                                                        \
    "   AND (SELECT COUNT(*) FROM replays WHERE state < 2 AND claimed_user_id = " P "1) < " P \
    "5 RETURNING id"
constexpr db::Statement kEnqueueShared{"enqueue_shared", QV_ENQUEUE("?", "MAX"),
                                       QV_ENQUEUE("$", "GREATEST")};
#undef QV_ENQUEUE

// The job a re-upload repeats: the same claimed player, the same bytes,
// waiting or verified (?1 user, ?2 SHA-256).
constexpr db::Statement kSameUpload{
    "same_upload",
    "SELECT id FROM replays WHERE claimed_user_id = ?1 AND sha256 = ?2 AND state < 3"
    " ORDER BY id LIMIT 1",
    "SELECT id FROM replays WHERE claimed_user_id = $1 AND sha256 = $2 AND state < 3"
    " ORDER BY id LIMIT 1"};

// One checkpoint of a verified game (?1 seed, ?2 hash, ?3 user, ?4 replay),
// answered with the player it is credited to: this one when it is new,
// whoever had it first otherwise. The unique index makes the check and the
// insert one step: a concurrent copy waits for this transaction to end.
constexpr db::Statement kCreditCheckpoint{
    "credit_checkpoint",
    "INSERT INTO credited_checkpoints (seed, hash, user_id, replay_id) VALUES (?1, ?2, ?3, ?4)"
    " ON CONFLICT (seed, hash) DO UPDATE SET seed = excluded.seed RETURNING user_id",
    "INSERT INTO credited_checkpoints (seed, hash, user_id, replay_id) VALUES ($1, $2, $3, $4)"
    " ON CONFLICT (seed, hash) DO UPDATE SET seed = excluded.seed RETURNING user_id"};

// A first timeout goes back to wait for an idle queue (?1 id, ?2 attempts).
constexpr db::Statement kPostpone{
    "postpone",
    "UPDATE replays SET state = 0, timeouts = 1, lease_until_ms = 0"
    " WHERE id = ?1 AND state = 1 AND attempts = ?2 AND timeouts = 0",
    "UPDATE replays SET state = 0, timeouts = 1, lease_until_ms = 0"
    " WHERE id = $1 AND state = 1 AND attempts = $2 AND timeouts = 0"};

// Only while the claim is the job's latest (?1 id, ?2 attempts, ?3 state, ?4
// now). A refused replay's bytes go at once: its size, hash and reason stay.
constexpr db::Statement kFinish{
    "finish",
    "UPDATE replays SET state = ?3, finished_ms = ?4, lease_until_ms = 0, reason = ?5,"
    "  bytes = CASE WHEN ?3 = 3 THEN x'' ELSE bytes END,"
    "  user_id = ?6, name = ?7, game_type = ?8, score = ?9"
    " WHERE id = ?1 AND state = 1 AND attempts = ?2",
    "UPDATE replays SET state = $3, finished_ms = " QV_NOW_MS
    ", lease_until_ms = 0, reason = $5,"
    "  bytes = CASE WHEN $3 = 3 THEN ''::bytea ELSE bytes END,"
    "  user_id = $6, name = $7, game_type = $8, score = $9"
    " WHERE id = $1 AND state = 1 AND attempts = $2"};

// A proved best only grows (?6 now), and never to a score at or below the
// floor an operator's deletion left.
constexpr db::Statement kCredit{
    "credit",
    "INSERT INTO proved_bests (user_id, game_type, score, name, replay_id, proved_ms)"
    " SELECT ?1, ?2, ?3, ?4, ?5, ?6 WHERE NOT EXISTS (SELECT 1 FROM deleted_entries"
    "  WHERE user_id = ?1 AND game_type = ?2 AND score_floor >= ?3)"
    " ON CONFLICT (user_id, game_type) DO UPDATE SET score = excluded.score,"
    "  name = excluded.name, replay_id = excluded.replay_id, proved_ms = excluded.proved_ms"
    " WHERE excluded.score > proved_bests.score",
    "INSERT INTO proved_bests AS p (user_id, game_type, score, name, replay_id, proved_ms)"
    " SELECT $1, $2, $3, $4, $5, " QV_NOW_MS
    " WHERE NOT EXISTS (SELECT 1 FROM deleted_entries"
    "  WHERE user_id = $1 AND game_type = $2 AND score_floor >= $3)"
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
    "  received_ms, finished_ms, size, sha256, length(bytes) FROM replays WHERE id = ?1",
    "SELECT id, state, claimed_user_id, attempts, reason, user_id, game_type, score,"
    "  received_ms, finished_ms, size, sha256, octet_length(bytes) FROM replays WHERE id = $1"};

// Verified replays' bytes that are neither a proved best's proof nor among
// the last ?1 verified of their player (?2, or everyone when empty) are
// dropped; the rows stay, with their size and hash.
#define QV_PRUNE(P, LENGTH, EMPTY)                                                  \
    "UPDATE replays SET bytes = " EMPTY " WHERE state = 2 AND " LENGTH              \
    "(bytes) > 0"                                                                   \
    "  AND (" P "2 = '' OR user_id = " P                                            \
    "2)"                                                                            \
    "  AND id NOT IN (SELECT replay_id FROM proved_bests)"                          \
    "  AND id NOT IN (SELECT id FROM (SELECT id, ROW_NUMBER() OVER"                 \
    "    (PARTITION BY user_id ORDER BY id DESC) AS n FROM replays WHERE state = 2" \
    "    AND (" P "2 = '' OR user_id = " P "2)) AS latest WHERE n <= " P "1)"
constexpr db::Statement kPrune{"prune", QV_PRUNE("?", "length", "x''"),
                               QV_PRUNE("$", "octet_length", "''::bytea")};
#undef QV_PRUNE

constexpr db::Statement kStoredBytes{
    "stored_bytes", "SELECT COALESCE(SUM(length(bytes)), 0) FROM replays",
    "SELECT COALESCE(SUM(octet_length(bytes)), 0)::BIGINT FROM replays"};

constexpr db::Statement kProvedBest{
    "proved_best", "SELECT score FROM proved_bests WHERE user_id = ?1 AND game_type = ?2",
    "SELECT score FROM proved_bests WHERE user_id = $1 AND game_type = $2"};

constexpr db::Statement kWaiting{"waiting", "SELECT COUNT(*) FROM replays WHERE state < 2",
                                 "SELECT COUNT(*) FROM replays WHERE state < 2"};

#undef QV_NOW_MS

// The replay's SHA-256 as lowercase hex: what identifies it once its bytes are gone.
std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return "";
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

// Whether `row` (as kRead reads it) holds exactly this claim's outcome.
bool IsRecorded(const db::Row& row, const ReplayJob& job, int state, const ReplayOutcome& outcome) {
    return row.Int(1) == state && row.Int(3) == job.attempts && row.Text(4) == outcome.reason &&
           row.Text(5) == outcome.userId && row.Int(6) == outcome.gameType &&
           row.Int(7) == outcome.score;
}

// A checkpoint hash as stored: 16 lowercase hex digits, as the verifier prints it.
std::string HashText(uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

ReplayOutcome Copied() {
    ReplayOutcome o;
    o.refusal = Refusal::kCopiedGame;
    o.reason = std::string(RefusalText(o.refusal));
    return o;
}

bool Failed(const db::Status& status, std::string& error) {
    error = status.message;
    return false;
}

}  // namespace

ReplayQueue::ReplayQueue(db::Database& database) : conn_(database.Connect()) {}

bool ReplayQueue::Take(Hold& hold, std::string& error) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!free_.wait_for(lock, kLockWait, [&] { return !busy_; })) {
        error = "the replay queue is busy";
        return false;
    }
    busy_ = true;
    hold.queue = this;
    return true;
}

ReplayQueue::Hold::~Hold() {
    if (queue == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(queue->mutex_);
        queue->busy_ = false;
    }
    queue->free_.notify_one();
}

bool ReplayQueue::Enqueue(std::string_view claimedUserId, std::string_view bytes,
                          int64_t receivedMs, int64_t& id, std::string& error) {
    if (bytes.size() > kMaxReplayBytes) {
        error = "replay larger than " + std::to_string(kMaxReplayBytes) + " bytes";
        return false;
    }
    Hold hold;
    if (!Take(hold, error)) return false;
    db::Result result;
    const db::Status status = conn_->Run(kEnqueue,
                                         {claimedUserId, db::Value::Blob(bytes), receivedMs,
                                          static_cast<int64_t>(bytes.size()), Sha256Hex(bytes)},
                                         &result);
    if (!status.ok()) return Failed(status, error);
    id = result.rows.at(0).Int(0);
    return true;
}

EnqueueResult ReplayQueue::EnqueueShared(std::string_view claimedUserId, std::string_view address,
                                         std::string_view bytes, int64_t receivedMs, int64_t& id,
                                         std::string& error) {
    if (bytes.size() > kMaxReplayBytes) {
        error = "replay larger than " + std::to_string(kMaxReplayBytes) + " bytes";
        return EnqueueResult::kFailed;
    }
    Hold hold;
    if (!Take(hold, error)) return EnqueueResult::kFailed;
    const std::string sha256 = Sha256Hex(bytes);
    db::Result result;
    db::Status status =
        conn_->Run(kEnqueueShared,
                   {claimedUserId, db::Value::Blob(bytes), receivedMs, address, kMaxWaitingPerShare,
                    static_cast<int64_t>(bytes.size()), sha256},
                   &result);
    if (!status.ok()) return Failed(status, error), EnqueueResult::kFailed;
    if (!result.rows.empty()) {
        id = result.rows[0].Int(0);
        return EnqueueResult::kQueued;
    }
    // Not taken: a re-upload, or a share already full.
    db::Result same;
    status = conn_->Run(kSameUpload, {claimedUserId, sha256}, &same);
    if (!status.ok()) return Failed(status, error), EnqueueResult::kFailed;
    if (same.rows.empty()) return EnqueueResult::kShareFull;
    id = same.rows[0].Int(0);
    return EnqueueResult::kAlreadyQueued;
}

bool ReplayQueue::Postpone(const ReplayJob& job, std::string& error) {
    Hold hold;
    if (!Take(hold, error)) return false;
    db::Result result;
    const db::Status status = conn_->Run(kPostpone, {job.id, job.attempts}, &result);
    if (!status.ok()) return Failed(status, error);
    if (result.changed == 0) return (error = "claim no longer held", false);
    return true;
}

ClaimResult ReplayQueue::Claim(int leaseMs, ReplayJob& job, std::string& error) {
    Hold hold;
    if (!Take(hold, error)) return ClaimResult::kFailed;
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
    job.timeouts = static_cast<int32_t>(row.Int(5));
    return ClaimResult::kClaimed;
}

namespace {

// Records the game's checkpoints as `outcome.userId`'s; `copied` when one
// of them is another player's. Inside the caller's transaction.
db::Status CreditCheckpoints(db::Connection& conn, int64_t replayId, const ReplayOutcome& outcome,
                             bool& copied) {
    copied = false;
    if (outcome.fingerprint.empty()) return db::Status::Ok();
    std::vector<db::Call> calls;
    calls.reserve(outcome.fingerprint.size());
    for (const uint64_t hash : outcome.fingerprint)
        calls.push_back(
            {&kCreditCheckpoint,
             {static_cast<int64_t>(outcome.seed), HashText(hash), outcome.userId, replayId}});
    std::vector<db::Result> owners;
    const db::Status status = conn.RunAll(calls, &owners);
    if (!status.ok()) return status;
    for (const db::Result& owner : owners)
        if (owner.rows.empty() || owner.rows[0].Text(0) != outcome.userId) copied = true;
    return status;
}

}  // namespace

bool ReplayQueue::Finish(const ReplayJob& job, const ReplayOutcome& outcome, std::string& error,
                         ReplayOutcome* recorded) {
    Hold hold;
    if (!Take(hold, error)) return false;
    const int64_t now = NowMs();
    ReplayOutcome judged = outcome;
    db::Status status = conn_->Run(db::kBegin, {});
    if (status.ok() && judged.verified) {
        bool copied = false;
        status = CreditCheckpoints(*conn_, job.id, judged, copied);
        if (status.ok() && copied) {
            // Nothing of this game is kept: it is refused as what it is.
            conn_->Abandon();
            judged = Copied();
            status = conn_->Run(db::kBegin, {});
        }
    }
    const int state =
        static_cast<int>(judged.verified ? ReplayState::kVerified : ReplayState::kRefused);
    db::Result finished;
    if (status.ok()) {
        status = conn_->Run(kFinish,
                            {job.id, job.attempts, state, now, judged.reason, judged.userId,
                             judged.name, judged.gameType, judged.score},
                            &finished);
    }
    if (status.ok() && finished.changed == 0) {
        conn_->Abandon();
        // Asked again after an answer lost with the connection: the first
        // commit may have landed, and then this claim's outcome is recorded.
        db::Result stored;
        if (conn_->Run(kRead, {job.id}, &stored).ok() && !stored.rows.empty() &&
            IsRecorded(stored.rows[0], job, state, judged)) {
            if (recorded) *recorded = judged;
            return true;
        }
        error = "replay " + std::to_string(job.id) + ": claim no longer held";
        return false;
    }
    if (status.ok() && judged.verified) {
        status = conn_->Run(
            kCredit, {judged.userId, judged.gameType, judged.score, judged.name, job.id, now});
    }
    if (status.ok()) status = conn_->Run(db::kCommit, {});
    if (status.ok()) {
        if (recorded) *recorded = judged;
        return true;
    }
    conn_->Abandon();
    return Failed(status, error);
}

bool ReplayQueue::Release(const ReplayJob& job, std::string& error) {
    Hold hold;
    if (!Take(hold, error)) return false;
    const db::Status status = conn_->Run(kRelease, {job.id, job.attempts});
    return status.ok() || Failed(status, error);
}

bool ReplayQueue::Read(int64_t id, ReplayRecord& out, std::string& error) {
    Hold hold;
    if (!Take(hold, error)) return false;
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
    out.size = row.Int(10);
    out.sha256 = row.Text(11);
    out.storedBytes = row.Int(12);
    return true;
}

bool ReplayQueue::ProvedBest(std::string_view userId, int32_t gameType, int32_t& score,
                             std::string& error) {
    Hold hold;
    if (!Take(hold, error)) return false;
    db::Result result;
    const db::Status status = conn_->Run(kProvedBest, {userId, gameType}, &result);
    if (!status.ok()) return Failed(status, error);
    score = result.rows.empty() ? 0 : static_cast<int32_t>(result.rows[0].Int(0));
    return true;
}

bool ReplayQueue::Prune(int keepPerPlayer, std::string_view userId, int64_t& pruned,
                        std::string& error) {
    Hold hold;
    if (!Take(hold, error)) return false;
    db::Result result;
    const db::Status status =
        conn_->Run(kPrune, {static_cast<int64_t>(keepPerPlayer), userId}, &result);
    if (!status.ok()) return Failed(status, error);
    pruned = result.changed;
    return true;
}

bool ReplayQueue::StoredBytes(int64_t& bytes, std::string& error) {
    Hold hold;
    if (!Take(hold, error)) return false;
    db::Result result;
    const db::Status status = conn_->Run(kStoredBytes, {}, &result);
    if (!status.ok()) return Failed(status, error);
    bytes = result.rows.at(0).Int(0);
    return true;
}

bool ReplayQueue::Waiting(int64_t& count, std::string& error) {
    Hold hold;
    if (!Take(hold, error)) return false;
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
