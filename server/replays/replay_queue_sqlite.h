// replay_queue_sqlite.h: the replay queue on the score server's SQLite file
// (see replay_queue.h for how a queue is used).
#pragma once

#include <mutex>

#include "replays/replay_queue.h"

// Forward declarations, so this header needs no sqlite3.h.
struct sqlite3;
struct sqlite3_stmt;

namespace scored {

// Every public method except Open takes mutex_, so one connection and its statements serve all
// threads of the process.
class SqliteReplayQueue : public ReplayQueue {
  public:
    SqliteReplayQueue() = default;
    SqliteReplayQueue(const SqliteReplayQueue&) = delete;
    SqliteReplayQueue& operator=(const SqliteReplayQueue&) = delete;
    ~SqliteReplayQueue() override;

    // Opens the file (creating it and the tables when missing).
    bool Open(const std::string& path, std::string& error);
    void Close();

    bool Enqueue(std::string_view claimedUserId, std::string_view bytes, int64_t receivedMs,
                 int64_t& id, std::string& error) override;
    ClaimResult Claim(int leaseMs, ReplayJob& job, std::string& error) override;
    bool Finish(const ReplayJob& job, const ReplayOutcome& outcome, std::string& error) override;
    bool Release(const ReplayJob& job, std::string& error) override;
    bool Read(int64_t id, ReplayRecord& out, std::string& error) override;
    bool ProvedBest(std::string_view userId, int32_t gameType, int32_t& score,
                    std::string& error) override;
    bool Waiting(int64_t& count, std::string& error) override;

  private:
    // Builds "what: message" from the connection's last error and returns false.
    bool Fail(std::string& error, const char* what);
    // Static because it needs only the statement; it leaves the statement reset for its next use.
    static bool Step(sqlite3_stmt* statement);

    // Guards db_ and every statement. A prepared statement holds its bindings and position between
    // steps, so two threads may not run one together.
    std::mutex mutex_;
    // Null before Open and after Close; every queue operation checks it and reports the queue as
    // closed.
    sqlite3* db_ = nullptr;
    // Each statement is prepared once in Open, reused after each reset, and finalized in Close.
    sqlite3_stmt* enqueue_ = nullptr;
    sqlite3_stmt* abandon_ = nullptr;
    sqlite3_stmt* claim_ = nullptr;
    sqlite3_stmt* finish_ = nullptr;
    sqlite3_stmt* credit_ = nullptr;
    sqlite3_stmt* release_ = nullptr;
    sqlite3_stmt* read_ = nullptr;
    sqlite3_stmt* provedBest_ = nullptr;
    sqlite3_stmt* waiting_ = nullptr;
    // Holds BEGIN IMMEDIATE; Finish uses it with commit_ and rollback_.
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* rollback_ = nullptr;
};

}  // namespace scored
