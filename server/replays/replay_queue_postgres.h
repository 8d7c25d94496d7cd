// replay_queue_postgres.h: the replay queue on a PostgreSQL database, shared
// by every server and verifier worker connected to it (see replay_queue.h).
//
// Workers on any machines claim with SELECT ... FOR UPDATE SKIP LOCKED, so
// two never take the same job and none waits for another's row. Leases run
// by the database's clock, so the workers' clocks need not agree. A lost
// connection is replaced on the next call.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "replays/replay_queue.h"

struct pg_conn;
struct pg_result;

namespace scored {

class PostgresReplayQueue : public ReplayQueue {
  public:
    PostgresReplayQueue() = default;
    PostgresReplayQueue(const PostgresReplayQueue&) = delete;
    PostgresReplayQueue& operator=(const PostgresReplayQueue&) = delete;
    ~PostgresReplayQueue() override;

    // Connects, creates the tables when missing and prepares the statements.
    bool Open(const std::string& uri, std::string& error);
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
    struct Param {
        std::string value;
        bool binary = false;
    };
    bool Connect(std::string& error);
    bool EnsureConnected(std::string& error);
    // Runs a prepared statement; the result (owned by the caller) or null
    // with a message. Results come as text.
    pg_result* Run(const char* name, const std::vector<Param>& params, std::string& error);

    std::mutex mutex_;
    std::string uri_;
    pg_conn* conn_ = nullptr;
};

}  // namespace scored
