// postgres_store.h: the board store on a PostgreSQL database, shared by any
// number of quorvane-scored processes on one machine or many.
//
// No process keeps state another one needs: the tie order of equal scores
// comes from a database sequence, and every board a reply carries is read
// from the database right after the commit that stored the reply's own
// submission, in the same round trip, so it holds every submission any
// instance committed before it. ReadBoards (readers without a submission)
// serves the last boards read if they are younger than kBoardCacheMs, else
// reads them again: at most that stale.
//
// Each batch goes out as one libpq pipeline (BEGIN, the writes, COMMIT, the
// board query), one round trip per batch. All SQL is constant text, prepared
// once per connection; values travel only as parameters. Batches are written
// in user id order, so two instances writing the same players take their row
// locks in the same order; a deadlock or serialization failure is retried.
//
// While the database is unreachable the store stays open: batches fail at
// once (their submissions are answered without a board) and a new connection
// is tried at most every kReconnectMs. A connection lost in the middle of a
// batch is replaced once and the batch sent again; writing a submission twice
// leaves the same rows as writing it once.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "scores/board_store.h"

struct pg_conn;
struct pg_result;

namespace scored {

constexpr int kBoardCacheMs = 500;         // ReadBoards staleness bound
constexpr int kReconnectMs = 250;          // between connection attempts while down
constexpr int kStatementTimeoutMs = 5000;  // a batch that takes longer fails

class PostgresStore : public BoardStore {
  public:
    PostgresStore();
    ~PostgresStore() override;

    // Checks the URI, tries to connect (an unreachable database is not an
    // error: the store keeps trying) and starts the writer. False with a
    // message for a URI libpq cannot read.
    bool Open(const std::string& uri, std::string& error, const char* source = kAllBoardSource);
    void Close() override;
    bool ReadBoards(Boards& boards) override;

    // Copies rows (with their tie order) into an empty board in one
    // transaction and moves the order sequence past them; false with a
    // message when the database is unreachable, already holds scores or
    // refuses a row.
    bool Import(const std::vector<ScoreRow>& rows, std::string& error);

    // True while a connection is open.
    bool Connected();

  protected:
    bool CommitBatch(const std::vector<PendingWrite>& batch, Boards& after) override;

  private:
    using Clock = std::chrono::steady_clock;
    struct Statement {
        const char* name;
        std::vector<std::string> params;
    };
    enum class Outcome { kOk, kRetry, kFailed, kLost };
    using RowHandler = std::function<void(size_t index, pg_result* result)>;

    bool EnsureConnected(bool force);
    bool Connect(std::string& error);
    void Disconnect();
    Outcome RunPipeline(const std::vector<Statement>& statements, const RowHandler& onRows,
                        std::string& message);
    Outcome RunPipelineOnce(const std::vector<Statement>& statements, const RowHandler& onRows,
                            std::string& message);
    pg_result* NextResult(Clock::time_point deadline);
    void Rollback();
    void ReportDown(const std::string& message);
    static void AddWrites(const PendingWrite& write, std::vector<Statement>& statements);
    static void ReadBoardRows(pg_result* result, Boards& boards);

    std::string uri_;
    std::string boardsSql_;  // the board query, from the store's board source
    std::mutex dbMutex_;     // the connection and everything below
    pg_conn* conn_ = nullptr;
    bool down_ = false;  // the last attempt failed (reported once)
    Clock::time_point nextAttempt_{};
    Boards cached_;
    Clock::time_point cachedAt_{};
};

}  // namespace scored
