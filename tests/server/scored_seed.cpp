// scored_seed: fills a score database with a known board for the browser test.
//
//   scored_seed DATABASE
//
// Writes through the server's own store, the way accepted submissions are
// written, but with names no game could send: the two hostile ones below are
// longer than a game name and full of markup, which is exactly what the web
// page must show as plain text. Prints one line per entry:
// "TYPE RANK USERID SCORE COUNT NAME" (the order the page must show), for the
// test to compare against. The first entry's best is proved by a verified
// replay (replay 1, its bytes "seeded replay of Ada").
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "db/database.h"
#include "replays/replay_queue.h"
#include "scores/board_store.h"

namespace {

struct Seed {
    int type;  // 1..3
    const char* userId;
    const char* name;
    int score;
};

// Best first within each type.
const std::vector<Seed> kSeeds = {
    {1, "20261201000000001", "Ada", 1230},
    {1, "20261201000000002", "<script>alert(1)</script>", 990},
    {1, "20261201000000003", "\"><img src=x onerror=alert(1)>", 870},
    {1, "20261201000000004", "<img src=x onerror=\"document.title='ran'\">", 500},
    {1, "20261201000000005", "Bo & Co 'n' Li", 40},
    {2, "20261201000000006", "Quinn", 5000},
    {2, "20261201000000002", "<script>alert(1)</script>", 2500},
    {2, "20261201000000007", "Mira", 1800},
    {2, "20261201000000008", "<script>document.title='ran'</script>", 300},
    // Fast stays empty.
};

constexpr const char* kReplay = "seeded replay of Ada";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: scored_seed DATABASE\n", stderr);
        return 2;
    }
    std::string error;
    const auto database = scored::db::Database::Open(argv[1], {}, error);
    if (!database) {
        std::fprintf(stderr, "scored_seed: %s\n", error.c_str());
        return 1;
    }
    scored::BoardStore store(*database, scored::BoardSource::kAll);
    const int64_t day = 1765152000;  // 2025-12-08
    int rank[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < kSeeds.size(); ++i) {
        const Seed& seed = kSeeds[i];
        scored::Submission submission;
        submission.userId = seed.userId;
        submission.name = seed.name;
        submission.version = 1;
        submission.bests[seed.type - 1] = {seed.score, seed.score / 10};
        scored::Boards boards;
        if (!store.Record(submission, day + int64_t(i) * 86400, boards)) {
            std::fprintf(stderr, "scored_seed: the store refused %s\n", seed.userId);
            return 1;
        }
        std::printf("%d %d %s %d %d %s\n", seed.type, ++rank[seed.type], seed.userId, seed.score,
                    seed.score / 10, seed.name);
    }
    if (!store.Flush()) return 1;
    store.Close();

    // Ada's best is proved by a verified replay (through the real queue), so
    // her entry carries the mark and the replay link; its bytes are kReplay.
    const auto queue = std::make_unique<scored::ReplayQueue>(*database);
    int64_t id = 0;
    scored::ReplayJob job;
    if (!queue || !queue->Enqueue(kSeeds[0].userId, kReplay, 1000, id, error) ||
        queue->Claim(60000, job, error) != scored::ClaimResult::kClaimed) {
        std::fprintf(stderr, "scored_seed: replay queue: %s\n", error.c_str());
        return 1;
    }
    scored::ReplayOutcome outcome;
    outcome.verified = true;
    outcome.reason = "seeded";
    outcome.userId = kSeeds[0].userId;
    outcome.name = kSeeds[0].name;
    outcome.gameType = kSeeds[0].type;
    outcome.score = kSeeds[0].score;
    if (!queue->Finish(job, outcome, error)) {
        std::fprintf(stderr, "scored_seed: replay queue: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
