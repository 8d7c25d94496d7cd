// scores/board_store.h: the game's submissions, committed in groups, and the
// boards its replies carry.
//
// One row per user id and game type: the best score with its count, when it
// was first reached (a date and an order number, so equal scores keep the
// order in which they were reached), the player's current name and when the
// player was last seen. Only game types with a score above 0 get a row.
//
//   BoardStore store(database, BoardSource::kVerified);
//   store.Submit(submission, time(nullptr), [](bool stored, const Boards& boards) {...});
//   Boards boards;
//   store.Record(submission, now, boards);   // the same, waiting for the answer
//   store.Close();                           // commits what is queued
//
// A submission is acknowledged only once the transaction that holds it has
// committed: Submit queues it, a writer thread commits whatever has queued up
// in one transaction (a busy server writes many submissions per commit), then
// reads the boards and calls every `done` of the batch with them, so each
// sees its own submission. A failed commit stores nothing of its batch and
// calls each `done` with false; the submission is not retried. A batch that
// met a deadlock or a lost connection is tried again (kBatchAttempts).
//
// The store has a connection of its own (db/database.h); with PostgreSQL any
// number of instances share the database and its tie order (a sequence).
// Boards are read from the source chosen at construction; hidden users are
// never on them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "scores/boards.h"
#include "scores/submission.h"

namespace scored {

constexpr size_t kMaxQueuedWrites = 20000;  // submissions waiting for a commit

// A submission waiting for its commit.
struct PendingWrite {
    Submission submission;  // the name already cleaned
    int64_t now = 0;        // seconds since 1970
    std::function<void(bool stored, const Boards& boards)> done;
};

class BoardStore {
  public:
    using Done = std::function<void(bool stored, const Boards& boards)>;

    // Starts the writer on a connection of its own to `database`.
    BoardStore(db::Database& database, BoardSource source);
    BoardStore(const BoardStore&) = delete;
    BoardStore& operator=(const BoardStore&) = delete;
    ~BoardStore();

    // Queues the submission: its best per type is kept where it beats the
    // stored one and its name becomes the user's name on all rows. `done`
    // runs later on the writer thread, with true and the boards read after
    // the commit, or with false when the commit failed. Returns false (and
    // `done` never runs) when the store is closed or its queue is full.
    // `now` is seconds since 1970.
    bool Submit(const Submission& submission, int64_t now, Done done);

    // Submit, then waits for the outcome; never call it from a `done`.
    bool Record(const Submission& submission, int64_t now, Boards& boards);

    // Waits until everything submitted so far is answered; false if a
    // commit failed meanwhile.
    bool Flush();

    // Called on the writer thread after each transaction with its number of
    // submissions and its duration in seconds (the metrics' commit figures).
    void ObserveCommits(std::function<void(size_t batch, double seconds)> observer);

    // The current boards, at most kBoardCacheMs old with PostgreSQL (shared
    // with other instances), fresh with SQLite.
    bool ReadBoards(Boards& boards);

    // Commits what is queued and stops the writer; Submit refuses from then on.
    void Close();

    // Counters for the operator: transactions and submissions so far.
    struct Counters {
        uint64_t commits = 0;
        uint64_t failedCommits = 0;
        uint64_t committedWrites = 0;
        uint64_t failedWrites = 0;
    };
    Counters counters();

  private:
    void WriterLoop();
    bool CommitBatch(const std::vector<PendingWrite>& batch, Boards& after);
    void AddWrites(const PendingWrite& write, std::vector<db::Call>& calls);
    void ReadBoardRows(const std::vector<db::Result>& results, size_t first, Boards& boards);
    std::vector<db::Call> BoardReads() const;

    // The connection and what it caches, under dbMutex_.
    std::mutex dbMutex_;
    std::unique_ptr<db::Connection> conn_;
    const db::Statement* boardRead_;  // the top of one game type, from the chosen source
    size_t maxBatch_;
    int cacheMs_;
    int64_t nextOrder_ = 0;  // SQLite's tie order; PostgreSQL uses its sequence
    Boards cached_;
    std::chrono::steady_clock::time_point cachedAt_{};

    // The queue and the writer, under mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;  // Flush: nothing queued or in a transaction
    bool running_ = false;
    bool committing_ = false;
    std::function<void(size_t, double)> observer_;
    std::deque<PendingWrite> queue_;
    Counters counters_;
    std::thread writer_;
};

}  // namespace scored
