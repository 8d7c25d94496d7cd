// replay_queue_sqlite.cpp: the replay queue in the server's SQLite file.
//
// Owns one connection of its own on the score database (WAL, synchronous
// FULL, so an acknowledged upload survives a power loss), used under mutex_.
// Leases use this machine's clock: every process sharing an SQLite file runs
// on the same machine. Depends on SQLite.
#include "replays/replay_queue_sqlite.h"

#include <sqlite3.h>

#include "replays/replay_schema.h"

namespace scored {

namespace {

// sqlite3_busy_timeout retries for up to this long while another connection holds the file's lock,
// before it gives SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 5000;  // waiting for another writer of the file

constexpr const char* kEnqueue =
    "INSERT INTO replays (claimed_user_id, bytes, received_ms) VALUES (?1, ?2, ?3)";

// A job claimed kMaxVerifyAttempts times whose last lease ran out is refused.
constexpr const char* kAbandon =
    "UPDATE replays SET state = 3, finished_ms = ?1, lease_until_ms = 0,"
    "  reason = 'verification abandoned after ' || attempts || ' attempts'"
    " WHERE state = 1 AND lease_until_ms < ?1 AND attempts >= ?2";

// There is no SKIP LOCKED here; SQLite lets only one writer at a time into the file, so picking
// the oldest free row and leasing it happen in one atomic UPDATE. ?1 is the current time and is
// used twice. With ?1 = 1,000,000 and ?2 = 30,000, the lease runs to 1,030,000, and a claim after
// that time may take the row again.
constexpr const char* kClaim =
    "UPDATE replays SET state = 1, attempts = attempts + 1, lease_until_ms = ?1 + ?2"
    " WHERE id = (SELECT id FROM replays WHERE state < 2 AND (state = 0 OR lease_until_ms < ?1)"
    "             ORDER BY id LIMIT 1)"
    " RETURNING id, claimed_user_id, bytes, received_ms, attempts";

// Matches only while this worker's claim stands: the row must be in state 1 with the same attempts
// value the claim returned.
constexpr const char* kFinish =
    "UPDATE replays SET state = ?3, finished_ms = ?4, lease_until_ms = 0, reason = ?5,"
    "  user_id = ?6, name = ?7, game_type = ?8, score = ?9"
    " WHERE id = ?1 AND state = 1 AND attempts = ?2";

// Replaces a stored best only when the new score is higher; an equal or lower score leaves the row
// untouched.
constexpr const char* kCredit =
    "INSERT INTO proved_bests (user_id, game_type, score, name, replay_id, proved_ms)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
    " ON CONFLICT (user_id, game_type) DO UPDATE SET score = excluded.score,"
    "  name = excluded.name, replay_id = excluded.replay_id, proved_ms = excluded.proved_ms"
    " WHERE excluded.score > proved_bests.score";

// Returns a held job to state 0 and takes back the attempt it counted, so the lease that was given
// back does not count toward kMaxVerifyAttempts.
constexpr const char* kRelease =
    "UPDATE replays SET state = 0, attempts = attempts - 1, lease_until_ms = 0"
    " WHERE id = ?1 AND state = 1 AND attempts = ?2";

constexpr const char* kRead =
    "SELECT id, state, claimed_user_id, attempts, reason, user_id, game_type, score,"
    "  received_ms, finished_ms FROM replays WHERE id = ?1";

constexpr const char* kProvedBest =
    "SELECT score FROM proved_bests WHERE user_id = ?1 AND game_type = ?2";

constexpr const char* kWaiting = "SELECT COUNT(*) FROM replays WHERE state < 2";

// The explicit length means no terminating zero is needed. SQLITE_TRANSIENT makes SQLite copy the
// text, so a string_view that ends before the step is fine.
void BindText(sqlite3_stmt* s, int i, std::string_view text) {
    sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// A NULL column gives an empty string. The byte count is read after the text, as SQLite requires.
std::string ColumnText(sqlite3_stmt* s, int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return p ? std::string(p, sqlite3_column_bytes(s, i)) : std::string();
}

// Resets and clears a statement when the scope ends, whatever happened.
struct StatementUse {
    sqlite3_stmt* s;
    explicit StatementUse(sqlite3_stmt* statement) : s(statement) {}
    // Resetting lets the statement run again. Clearing the bindings keeps one call's values from
    // reaching the next call's run.
    ~StatementUse() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

}  // namespace

SqliteReplayQueue::~SqliteReplayQueue() {
    Close();
}

// sqlite3_finalize on a null pointer does nothing, so a partly opened queue closes too. All
// handles are nulled, so a second Close is harmless, and the other methods then see db_ ==
// nullptr.
void SqliteReplayQueue::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (sqlite3_stmt* s : {enqueue_, abandon_, claim_, finish_, credit_, release_, read_,
                            provedBest_, waiting_, begin_, commit_, rollback_})
        sqlite3_finalize(s);
    enqueue_ = abandon_ = claim_ = finish_ = credit_ = release_ = read_ = provedBest_ = waiting_ =
        begin_ = commit_ = rollback_ = nullptr;
    if (db_ != nullptr) sqlite3_close(db_);
    db_ = nullptr;
}

// Reads the message from db_, so it must be called before another statement on the connection
// replaces that message. It always returns false, which lets callers write return Fail(...).
bool SqliteReplayQueue::Fail(std::string& error, const char* what) {
    error = std::string(what) + ": " + sqlite3_errmsg(db_);
    return false;
}

// Does not take mutex_. sqlite3_open_v2 normally sets db_ even when it fails, which lets Fail read
// the reason.
bool SqliteReplayQueue::Open(const std::string& path, std::string& error) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        return Fail(error, "cannot open the replay queue");
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // WAL lets readers go on while one writer works. FULL syncs the log at every commit.
    if (sqlite3_exec(db_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;", nullptr, nullptr,
                     nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, kSqliteReplayTables, nullptr, nullptr, nullptr) != SQLITE_OK)
        return Fail(error, "cannot create the replay tables");
    // BEGIN IMMEDIATE takes the write lock when the transaction starts. A second writer therefore
    // waits at BEGIN, up to the busy timeout, and not halfway through Finish.
    const std::pair<sqlite3_stmt**, const char*> statements[] = {
        {&enqueue_, kEnqueue}, {&abandon_, kAbandon},
        {&claim_, kClaim},     {&finish_, kFinish},
        {&credit_, kCredit},   {&release_, kRelease},
        {&read_, kRead},       {&provedBest_, kProvedBest},
        {&waiting_, kWaiting}, {&begin_, "BEGIN IMMEDIATE"},
        {&commit_, "COMMIT"},  {&rollback_, "ROLLBACK"}};
    // Stops at the first statement that fails to prepare; those prepared before it stay until
    // Close finalizes them.
    for (const auto& [statement, sql] : statements)
        if (sqlite3_prepare_v2(db_, sql, -1, statement, nullptr) != SQLITE_OK)
            return Fail(error, "cannot prepare the replay statements");
    return true;
}

// Resets the statement before returning, so any result row is lost. It is only used where no row
// needs reading, and a row still counts as success.
bool SqliteReplayQueue::Step(sqlite3_stmt* s) {
    StatementUse use(s);
    const int rc = sqlite3_step(s);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

bool SqliteReplayQueue::Enqueue(std::string_view claimedUserId, std::string_view bytes,
                                int64_t receivedMs, int64_t& id, std::string& error) {
    if (bytes.size() > kMaxReplayBytes) {
        error = "replay larger than " + std::to_string(kMaxReplayBytes) + " bytes";
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (db_ == nullptr) return (error = "replay queue closed", false);
    BindText(enqueue_, 1, claimedUserId);
    sqlite3_bind_blob(enqueue_, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(enqueue_, 3, receivedMs);
    if (!Step(enqueue_)) return Fail(error, "cannot store the replay");
    // Read under mutex_, so no other insert on this connection can come between the step and this
    // read.
    id = sqlite3_last_insert_rowid(db_);
    return true;
}

ClaimResult SqliteReplayQueue::Claim(int leaseMs, ReplayJob& job, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (db_ == nullptr) return (error = "replay queue closed", ClaimResult::kFailed);
    // One reading of the time serves both statements, so abandon and claim judge expiry at the
    // same instant.
    const int64_t now = NowMs();
    sqlite3_bind_int64(abandon_, 1, now);
    sqlite3_bind_int(abandon_, 2, kMaxVerifyAttempts);
    if (!Step(abandon_))
        return (Fail(error, "cannot refuse abandoned replays"), ClaimResult::kFailed);

    // A StatementUse is kept here, not Step, because the returned row must be read before the
    // reset.
    StatementUse use(claim_);
    sqlite3_bind_int64(claim_, 1, now);
    sqlite3_bind_int64(claim_, 2, leaseMs);
    const int rc = sqlite3_step(claim_);
    // SQLITE_DONE on the first step means no row matched, so nothing was claimed.
    if (rc == SQLITE_DONE) return ClaimResult::kEmpty;
    if (rc != SQLITE_ROW) return (Fail(error, "cannot claim a replay"), ClaimResult::kFailed);
    job.id = sqlite3_column_int64(claim_, 0);
    job.claimedUserId = ColumnText(claim_, 1);
    const auto* blob = static_cast<const char*>(sqlite3_column_blob(claim_, 2));
    // A zero-length blob can come back as null; it becomes an empty job.bytes.
    job.bytes.assign(blob ? blob : "", sqlite3_column_bytes(claim_, 2));
    job.receivedMs = sqlite3_column_int64(claim_, 3);
    job.attempts = sqlite3_column_int(claim_, 4);
    // A RETURNING statement commits when it is run to its end.
    if (sqlite3_step(claim_) != SQLITE_DONE)
        return (Fail(error, "cannot claim a replay"), ClaimResult::kFailed);
    return ClaimResult::kClaimed;
}

bool SqliteReplayQueue::Finish(const ReplayJob& job, const ReplayOutcome& outcome,
                               std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (db_ == nullptr) return (error = "replay queue closed", false);
    // Starts the write transaction so that the status update and the credit commit together.
    if (!Step(begin_)) return Fail(error, "cannot begin");
    const int64_t now = NowMs();
    sqlite3_bind_int64(finish_, 1, job.id);
    sqlite3_bind_int(finish_, 2, job.attempts);
    sqlite3_bind_int(
        finish_, 3,
        static_cast<int>(outcome.verified ? ReplayState::kVerified : ReplayState::kRefused));
    sqlite3_bind_int64(finish_, 4, now);
    BindText(finish_, 5, outcome.reason);
    BindText(finish_, 6, outcome.userId);
    BindText(finish_, 7, outcome.name);
    sqlite3_bind_int(finish_, 8, outcome.gameType);
    sqlite3_bind_int(finish_, 9, outcome.score);
    bool ok = Step(finish_);
    // sqlite3_changes counts the rows changed by the last statement on this connection, here
    // finish_. Zero means the claim was lost to expiry, abandonment or release.
    if (ok && sqlite3_changes(db_) == 0) {
        Step(rollback_);
        error = "replay " + std::to_string(job.id) + ": claim no longer held";
        return false;
    }
    if (ok && outcome.verified) {
        BindText(credit_, 1, outcome.userId);
        sqlite3_bind_int(credit_, 2, outcome.gameType);
        sqlite3_bind_int(credit_, 3, outcome.score);
        BindText(credit_, 4, outcome.name);
        sqlite3_bind_int64(credit_, 5, job.id);
        sqlite3_bind_int64(credit_, 6, now);
        ok = Step(credit_);
    }
    if (ok && Step(commit_)) return true;
    // Records the message before the rollback can replace it.
    Fail(error, "cannot record the verification");
    Step(rollback_);
    return false;
}

bool SqliteReplayQueue::Release(const ReplayJob& job, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (db_ == nullptr) return (error = "replay queue closed", false);
    sqlite3_bind_int64(release_, 1, job.id);
    sqlite3_bind_int(release_, 2, job.attempts);
    // Fail runs only when the step fails. As in the statement itself, a claim that no longer
    // matches still returns true.
    return Step(release_) || Fail(error, "cannot release the replay");
}

bool SqliteReplayQueue::Read(int64_t id, ReplayRecord& out, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (db_ == nullptr) return (error = "replay queue closed", false);
    StatementUse use(read_);
    sqlite3_bind_int64(read_, 1, id);
    const int rc = sqlite3_step(read_);
    // A missing id is an error, not an empty record.
    if (rc == SQLITE_DONE) return (error = "no replay " + std::to_string(id), false);
    if (rc != SQLITE_ROW) return Fail(error, "cannot read the replay");
    out.id = sqlite3_column_int64(read_, 0);
    out.state = static_cast<ReplayState>(sqlite3_column_int(read_, 1));
    out.claimedUserId = ColumnText(read_, 2);
    out.attempts = sqlite3_column_int(read_, 3);
    out.reason = ColumnText(read_, 4);
    out.userId = ColumnText(read_, 5);
    out.gameType = sqlite3_column_int(read_, 6);
    out.score = sqlite3_column_int(read_, 7);
    out.receivedMs = sqlite3_column_int64(read_, 8);
    out.finishedMs = sqlite3_column_int64(read_, 9);
    return true;
}

bool SqliteReplayQueue::ProvedBest(std::string_view userId, int32_t gameType, int32_t& score,
                                   std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (db_ == nullptr) return (error = "replay queue closed", false);
    StatementUse use(provedBest_);
    BindText(provedBest_, 1, userId);
    sqlite3_bind_int(provedBest_, 2, gameType);
    const int rc = sqlite3_step(provedBest_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail(error, "cannot read a proved best");
    // No row means no proved best, which reads as 0.
    score = rc == SQLITE_ROW ? sqlite3_column_int(provedBest_, 0) : 0;
    return true;
}

bool SqliteReplayQueue::Waiting(int64_t& count, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (db_ == nullptr) return (error = "replay queue closed", false);
    StatementUse use(waiting_);
    // COUNT(*) always yields one row, so anything other than SQLITE_ROW is a failure.
    if (sqlite3_step(waiting_) != SQLITE_ROW) return Fail(error, "cannot count replays");
    count = sqlite3_column_int64(waiting_, 0);
    return true;
}

}  // namespace scored
