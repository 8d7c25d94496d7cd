// scores/board_store.cpp: the submissions' statements, the queue and the
// writer thread that commits them in groups.
//
// Submit touches only the queue under mutex_. The writer takes up to
// maxBatch_ queued submissions, commits them in one round trip of statements
// (begin, one upsert per best, one rename per player, commit, the boards)
// without holding mutex_, and then calls their `done` callbacks, again
// without any lock held, so a callback may take locks of its own. Only then,
// before the next batch, may it copy the write-ahead log (TidyLog), so no
// answer waits for that.
#include "scores/board_store.h"

#include <algorithm>
#include <future>

#include "ops/log.h"

namespace scored {

namespace {

// ---- constants ----

constexpr int kBatchAttempts = 3;          // tries of one batch (deadlock, lost connection)
constexpr size_t kSqliteMaxBatch = 1000;   // submissions per transaction
constexpr size_t kPostgresMaxBatch = 250;  // keeps a pipeline's replies within socket buffers
constexpr int kPostgresCacheMs = 500;      // ReadBoards staleness bound on a shared database

// ---- statements ----

// A better score replaces the stored best, its count, date and order; a
// score no better leaves the row alone, so the board index is rewritten only
// when a best improves (kTouchUser, which follows every submission, sets the
// name and the last-seen time). Sending the same submission twice leaves the
// row as sending it once. The order number is the writer's own on SQLite
// (?7, one process writes a file) and the shared sequence's on PostgreSQL
// (which leaves $7 unused).
constexpr db::Statement kUpsertBest{
    "upsert_best",
    "INSERT INTO scores (user_id, game_type, name, score, count, reached_at, reached_order,"
    "                    last_seen)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?6)"
    " ON CONFLICT (user_id, game_type) DO UPDATE SET"
    "  score = excluded.score, count = excluded.count, reached_at = excluded.reached_at,"
    "  reached_order = excluded.reached_order"
    " WHERE excluded.score > score",
    "INSERT INTO scores AS s (user_id, game_type, name, score, count, reached_at,"
    "                         reached_order, last_seen)"
    " VALUES ($1, $2, $3, $4, $5, $6, nextval('scores_reached_order'), $6)"
    " ON CONFLICT (user_id, game_type) DO UPDATE SET"
    "  score = excluded.score, count = excluded.count, reached_at = excluded.reached_at,"
    "  reached_order = excluded.reached_order"
    " WHERE excluded.score > s.score"};

constexpr db::Statement kTouchUser{
    "touch_user", "UPDATE scores SET name = ?2, last_seen = ?3 WHERE user_id = ?1",
    "UPDATE scores SET name = $2, last_seen = $3 WHERE user_id = $1"};

constexpr db::Statement kNextOrder{
    "next_order", "SELECT COALESCE(MAX(reached_order), 0) + 1 FROM scores", "SELECT 0"};

// The top of one game type along the board index; hidden users (moderation)
// and, with verification, bests no replay reached are not in the source.
constexpr db::Statement kTopVerified{
    "top_verified",
    "SELECT name, score, count, reached_at, user_id, reached_order FROM ranked_scores"
    " WHERE game_type = ?1 ORDER BY score DESC, reached_order LIMIT ?2",
    "SELECT name, score, count, reached_at, user_id, reached_order FROM ranked_scores"
    " WHERE game_type = $1 ORDER BY score DESC, reached_order LIMIT $2"};
constexpr db::Statement kTopAll{
    "top_all",
    "SELECT name, score, count, reached_at, user_id, reached_order FROM shown_scores"
    " WHERE game_type = ?1 ORDER BY score DESC, reached_order LIMIT ?2",
    "SELECT name, score, count, reached_at, user_id, reached_order FROM shown_scores"
    " WHERE game_type = $1 ORDER BY score DESC, reached_order LIMIT $2"};

// The verified boards count a proved score's emails as score / 10 (schema step 2).
static_assert(kPointsPerEmail == 10);

}  // namespace

// ---- public operations ----

BoardStore::BoardStore(db::Database& database, BoardSource source)
    : conn_(database.Connect()),
      boardRead_(source == BoardSource::kVerified ? &kTopVerified : &kTopAll) {
    const bool sqlite = database.dialect() == db::Dialect::kSqlite;
    maxBatch_ = sqlite ? kSqliteMaxBatch : kPostgresMaxBatch;
    cacheMs_ = sqlite ? 0 : kPostgresCacheMs;
    db::Result next;
    if (conn_->Run(kNextOrder, {}, &next).ok() && next.rows.size() == 1) {
        nextOrder_ = next.rows[0].Int(0);
    }
    running_ = true;
    writer_ = std::thread(&BoardStore::WriterLoop, this);
}

BoardStore::~BoardStore() {
    Close();
}

bool BoardStore::Submit(const Submission& submission, int64_t now, Done done) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || queue_.size() >= kMaxQueuedWrites) return false;
    PendingWrite write{submission, now, std::move(done)};
    write.submission.name = CleanName(submission.name);
    queue_.push_back(std::move(write));
    wake_.notify_one();
    return true;
}

bool BoardStore::Record(const Submission& submission, int64_t now, Boards& boards) {
    std::promise<bool> outcome;
    std::future<bool> stored = outcome.get_future();
    const bool queued = Submit(submission, now, [&](bool ok, const Boards& after) {
        if (ok) boards = after;
        outcome.set_value(ok);
    });
    return queued && stored.get();
}

bool BoardStore::Flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t failed = counters_.failedCommits;
    idle_.wait(lock, [&] { return queue_.empty() && !committing_; });
    return counters_.failedCommits == failed;
}

void BoardStore::ObserveCommits(std::function<void(size_t batch, double seconds)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

BoardStore::Counters BoardStore::counters() {
    std::lock_guard<std::mutex> lock(mutex_);
    return counters_;
}

bool BoardStore::ReadBoards(Boards& boards) {
    std::lock_guard<std::mutex> lock(dbMutex_);
    const auto now = std::chrono::steady_clock::now();
    if (cacheMs_ > 0 && cachedAt_ != std::chrono::steady_clock::time_point{} &&
        now - cachedAt_ < std::chrono::milliseconds(cacheMs_)) {
        boards = cached_;
        return true;
    }
    std::vector<db::Result> results;
    if (!conn_->RunAll(BoardReads(), &results).ok()) return false;
    ReadBoardRows(results, 0, boards);
    cached_ = boards;
    cachedAt_ = now;
    return true;
}

void BoardStore::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) return;
        running_ = false;
    }
    wake_.notify_all();
    writer_.join();
}

// ---- private helpers ----

void BoardStore::WriterLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return !running_ || !queue_.empty(); });
        if (queue_.empty()) break;  // stopping, and everything is answered
        const size_t n = std::min(queue_.size(), maxBatch_);
        std::vector<PendingWrite> batch(std::make_move_iterator(queue_.begin()),
                                        std::make_move_iterator(queue_.begin() + n));
        queue_.erase(queue_.begin(), queue_.begin() + n);
        committing_ = true;
        const auto observer = observer_;
        lock.unlock();
        const auto start = std::chrono::steady_clock::now();
        Boards after;
        const bool ok = CommitBatch(batch, after);
        if (observer) {
            observer(
                n, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        for (PendingWrite& write : batch) write.done(ok, after);
        {
            // Answered first: a log copied now delays only the next batch.
            std::lock_guard<std::mutex> db(dbMutex_);
            conn_->TidyLog();
        }
        lock.lock();
        (ok ? counters_.commits : counters_.failedCommits) += 1;
        (ok ? counters_.committedWrites : counters_.failedWrites) += n;
        committing_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
}

bool BoardStore::CommitBatch(const std::vector<PendingWrite>& batch, Boards& after) {
    // User id order: instances writing the same players lock rows alike.
    std::vector<const PendingWrite*> sorted;
    for (const PendingWrite& write : batch) sorted.push_back(&write);
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
        return a->submission.userId < b->submission.userId;
    });
    std::lock_guard<std::mutex> lock(dbMutex_);
    const int64_t firstOrder = nextOrder_;
    std::vector<db::Call> calls = {{&db::kBegin, {}}};
    for (const PendingWrite* write : sorted) AddWrites(*write, calls);
    calls.push_back({&db::kCommit, {}});
    const size_t boardsAt = calls.size();
    for (db::Call& read : BoardReads()) calls.push_back(std::move(read));

    db::Status status;
    for (int attempt = 0; attempt < kBatchAttempts; ++attempt) {
        std::vector<db::Result> results;
        status = conn_->RunAll(calls, &results);
        if (status.ok()) {
            ReadBoardRows(results, boardsAt, after);
            cached_ = after;
            cachedAt_ = std::chrono::steady_clock::now();
            return true;
        }
        conn_->Abandon();
        if (status.failure == db::Failure::kFailed) break;
    }
    nextOrder_ = firstOrder;  // nothing of the batch was kept
    Log(Level::kError, "database write failed: %s", status.message.c_str());
    return false;
}

void BoardStore::AddWrites(const PendingWrite& write, std::vector<db::Call>& calls) {
    const Submission& s = write.submission;
    for (int type = 1; type <= kGameTypes; ++type) {
        const Best& best = s.bests[type - 1];
        if (best.score <= 0) continue;
        calls.push_back(
            {&kUpsertBest,
             {s.userId, type, s.name, best.score, best.count, write.now, nextOrder_++}});
    }
    calls.push_back({&kTouchUser, {s.userId, s.name, write.now}});
}

std::vector<db::Call> BoardStore::BoardReads() const {
    std::vector<db::Call> reads;
    for (int type = 1; type <= kGameTypes; ++type) {
        reads.push_back({boardRead_, {type, kBoardSize}});
    }
    return reads;
}

void BoardStore::ReadBoardRows(const std::vector<db::Result>& results, size_t first,
                               Boards& boards) {
    for (int type = 1; type <= kGameTypes; ++type) {
        Board& board = boards[type - 1];
        board.clear();
        for (const db::Row& row : results[first + type - 1].rows) {
            board.push_back({CleanName(row.Text(0)), static_cast<int32_t>(row.Int(1)),
                             static_cast<int32_t>(row.Int(2)), row.Int(3), row.Text(4),
                             row.Int(5)});
        }
    }
    RankBoards(boards);
}

}  // namespace scored
