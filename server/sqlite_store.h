// sqlite_store.h: the board store on one SQLite file, the embedded default.
//
// WAL mode with synchronous = FULL: a commit returns only once the log is on
// the disk, so an acknowledged submission survives a crash and a power loss;
// WAL lets readers (a backup, an admin's query) proceed beside the writer.
// Tie order numbers come from a counter read from the file at Open, so one
// process owns a file at a time. Boards are read from the file, by the writer
// after each commit and by ReadBoards on demand.
//
// Every statement is prepared once at Open and bound with values: no SQL is
// ever built from text. Safe to use from several threads.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "server/board_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace scored {

class SqliteStore : public BoardStore {
  public:
    SqliteStore() = default;
    ~SqliteStore() override;

    // Opens or creates the database and starts the writer; false with a
    // message when it cannot.
    bool Open(const std::string& path, std::string& error);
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
};

// Every row of an SQLite score file, opened read-only, in tie order; false
// with a message when the file cannot be read.
bool ReadSqliteRows(const std::string& path, std::vector<ScoreRow>& rows, std::string& error);

}  // namespace scored
