// sqlite_store.h: the board store on one SQLite file, the embedded default.
//
// WAL mode with synchronous = FULL: a commit returns only once the log is on
// the disk, so an acknowledged submission survives a crash and a power loss;
// WAL lets readers (a backup, an admin's query) proceed beside the writer.
// Tie order numbers come from a counter read from the file at Open, so one
// process owns a file at a time. Checkpoints (copying the log into the
// database file, with flushes of their own) run on a thread and connection
// of their own every kCheckpointInterval, never inside a commit, so a
// submission does not wait for them. Boards are read from the file, by the writer
// after each commit and by ReadBoards on demand.
//
// Every statement is prepared once at Open and bound with values: no SQL is
// ever built from text. Safe to use from several threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scores/board_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace scored {

constexpr auto kCheckpointInterval = std::chrono::milliseconds(250);

class SqliteStore : public BoardStore {
  public:
    SqliteStore() = default;
    ~SqliteStore() override;

    // Opens or creates the database and starts the writer; false with a
    // message when it cannot.
    bool Open(const std::string& path, std::string& error, const char* source = kAllBoardSource);
    void Close() override;
    bool ReadBoards(Boards& boards) override;

    // The pragmas as SQLite reports them ("wal", 2 for FULL).
    std::string JournalMode();
    int Synchronous();

  protected:
    bool CommitBatch(const std::vector<PendingWrite>& batch, Boards& after) override;

  private:
    bool Exec(const char* sql);
    bool Prepare(sqlite3_stmt** statement, const char* sql);
    bool ReadBoardsLocked(Boards& boards);
    bool WriteOne(const PendingWrite& write);
    void CloseDatabase();
    void CheckpointLoop();

    // The connection and its statements, under dbMutex_.
    std::mutex dbMutex_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* rollback_ = nullptr;
    sqlite3_stmt* upsertBest_ = nullptr;
    sqlite3_stmt* touchUser_ = nullptr;
    sqlite3_stmt* board_ = nullptr;
    int64_t nextOrder_ = 1;  // order number of the next best reached

    // The checkpointer: its own connection and thread.
    sqlite3* checkpointDb_ = nullptr;
    std::thread checkpointer_;
    std::mutex checkpointMutex_;
    std::condition_variable checkpointWake_;
    bool checkpointStop_ = false;
};

// Every row of an SQLite score file, opened read-only, in tie order; false
// with a message when the file cannot be read.
bool ReadSqliteRows(const std::string& path, std::vector<ScoreRow>& rows, std::string& error);

}  // namespace scored
