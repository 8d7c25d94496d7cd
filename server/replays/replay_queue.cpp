// replay_queue.cpp: picking the replay queue's backend from `--db`.
#include "replays/replay_queue.h"

#include <chrono>

#include "scores/board_store.h"
#include "replays/replay_queue_postgres.h"
#include "replays/replay_queue_sqlite.h"

namespace scored {

std::unique_ptr<ReplayQueue> OpenReplayQueue(const std::string& database, std::string& error) {
    if (IsPostgresUri(database)) {
        auto queue = std::make_unique<PostgresReplayQueue>();
        if (!queue->Open(database, error)) return nullptr;
        return queue;
    }
    auto queue = std::make_unique<SqliteReplayQueue>();
    if (!queue->Open(database, error)) return nullptr;
    return queue;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace scored
