// board_store.cpp: the queue and the writer thread that commit submissions in
// groups, and the choice of backend for a `--db` value.
//
// Submit touches only the queue under mutex_. The writer takes up to
// kMaxBatch queued submissions, commits them through the backend without
// holding mutex_, and then calls their `done` callbacks, again without any
// lock held, so a callback may take locks of its own (the HTTP side does).
#include "scores/board_store.h"

#include <algorithm>
#include <chrono>
#include <future>

#include "scores/postgres_store.h"
#include "scores/sqlite_store.h"

namespace scored {

void RankBoards(Boards& boards) {
    for (Board& board : boards) {
        std::stable_sort(board.begin(), board.end(), [](const BoardEntry& a, const BoardEntry& b) {
            return a.score != b.score ? a.score > b.score : a.order < b.order;
        });
        if (board.size() > kBoardSize) board.resize(kBoardSize);
    }
}

bool BoardStore::Submit(const Submission& submission, int64_t now, Done done) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || stopping_ || queue_.size() >= kMaxQueuedWrites) return false;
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

void BoardStore::StartWriter() {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = true;
    stopping_ = false;
    writer_ = std::thread(&BoardStore::WriterLoop, this);
}

void BoardStore::StopWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) return;
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    stopping_ = false;
}

void BoardStore::WriterLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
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
        lock.lock();
        (ok ? counters_.commits : counters_.failedCommits) += 1;
        (ok ? counters_.committedWrites : counters_.failedWrites) += n;
        committing_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
}

bool IsPostgresUri(const std::string& database) {
    return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

std::unique_ptr<BoardStore> OpenBoardStore(const std::string& database, std::string& error,
                                           const char* source) {
    if (IsPostgresUri(database)) {
        auto store = std::make_unique<PostgresStore>();
        if (!store->Open(database, error, source)) return nullptr;
        return store;
    }
    auto store = std::make_unique<SqliteStore>();
    if (!store->Open(database, error, source)) return nullptr;
    return store;
}

}  // namespace scored
