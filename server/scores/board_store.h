// board_store.h: what the server needs from a score database, and the group
// commit every backend shares.
//
// One row per user id and game type: the best score with its count, when it
// was first reached (a date and an order number, so equal scores keep the
// order in which they were reached), the player's current name and when the
// player was last seen. Only game types with a score above 0 get a row.
//
//   std::unique_ptr<BoardStore> store = OpenBoardStore("scores.db", error);
//   store->Submit(submission, time(nullptr), [](bool stored, const Boards& boards) {...});
//   Boards boards;
//   store->Record(submission, now, boards);   // the same, waiting for the answer
//   store->Close();                           // commits what is queued
//
// A submission is acknowledged only once the transaction that holds it has
// committed: Submit queues it, a writer thread commits whatever has queued up
// in one transaction (a busy server writes many submissions per commit), then
// reads the boards from the database and calls every `done` of the batch with
// them, so each sees its own submission. A failed commit stores nothing of
// its batch and calls each `done` with false; the submission is not retried.
//
// Backends: SQLite (a file path; sqlite_store.cpp) and PostgreSQL (a libpq
// URI; postgres_store.cpp). Each one implements CommitBatch and ReadBoards;
// both create the moderation tables (board_view.h) and leave hidden users
// off the boards.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "replays/replay_schema.h"
#include "scores/submission.h"

namespace scored {

constexpr int kBoardSize = 5;               // entries per game type in a reply
constexpr size_t kMaxQueuedWrites = 20000;  // submissions waiting for a commit
constexpr size_t kMaxBatch = 1000;          // submissions per transaction

struct BoardEntry {
    std::string name;
    int32_t score = 0;
    int32_t count = 0;
    int64_t reachedAt = 0;  // seconds since 1970 when this best was first reached
    std::string userId;
    int64_t order = 0;  // reached before every entry with a larger order
};

using Board = std::vector<BoardEntry>;  // best first, at most kBoardSize
using Boards = std::array<Board, kGameTypes>;

// One stored row, as a copy between databases moves it.
struct ScoreRow {
    std::string userId;
    int32_t gameType = 0;  // 1..kGameTypes
    std::string name;
    int32_t score = 0;
    int32_t count = 0;
    int64_t reachedAt = 0;
    int64_t reachedOrder = 0;
    int64_t lastSeen = 0;
};

// A submission waiting for its commit.
struct PendingWrite {
    Submission submission;  // the name already cleaned
    int64_t now = 0;        // seconds since 1970
    std::function<void(bool stored, const Boards& boards)> done;
};

// Sorts each board best first (ties: the earlier order first) and cuts it to
// kBoardSize; backends use it on the rows they read.
void RankBoards(Boards& boards);

class BoardStore {
  public:
    using Done = std::function<void(bool stored, const Boards& boards)>;

    BoardStore() = default;
    BoardStore(const BoardStore&) = delete;
    BoardStore& operator=(const BoardStore&) = delete;
    virtual ~BoardStore() = default;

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

    // The current boards (see the backend for how fresh).
    virtual bool ReadBoards(Boards& boards) = 0;

    // Commits what is queued, stops the writer and closes the database.
    virtual void Close() = 0;

    // Counters for the operator: transactions and submissions so far.
    struct Counters {
        uint64_t commits = 0;
        uint64_t failedCommits = 0;
        uint64_t committedWrites = 0;
        uint64_t failedWrites = 0;
    };
    Counters counters();

  protected:
    // Called by the backend once its database is usable / before closing it.
    void StartWriter();
    void StopWriter();

    // One transaction for the whole batch; on success fills `after` with the
    // boards as the database holds them after the commit. On failure nothing
    // of the batch may remain stored.
    virtual bool CommitBatch(const std::vector<PendingWrite>& batch, Boards& after) = 0;

    size_t maxBatch_ = kMaxBatch;  // a backend may take smaller batches

  private:
    void WriterLoop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;  // Flush: nothing queued or in a transaction
    bool running_ = false;
    bool stopping_ = false;
    bool committing_ = false;
    std::function<void(size_t, double)> observer_;
    std::deque<PendingWrite> queue_;
    Counters counters_;
    std::thread writer_;
};

// A database named by `--db`: a libpq URI ("postgresql://" or "postgres://")
// opens PostgreSQL, anything else is an SQLite file path. Null with a message
// when it cannot be opened.
// Boards are read from `source`: kAllBoardSource (every valid best) or
// kRankedBoardSource (only bests a verified replay reached; replay_schema.h).
std::unique_ptr<BoardStore> OpenBoardStore(const std::string& database, std::string& error,
                                           const char* source = kAllBoardSource);

bool IsPostgresUri(const std::string& database);

}  // namespace scored
