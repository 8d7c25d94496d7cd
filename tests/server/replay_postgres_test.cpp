// replay_postgres_test.cpp: verifier workers (quorvane-scored --verifier-only)
// sharing one replay queue on a real PostgreSQL started by the test: two
// workers verify each replay exactly once, and a worker killed in the middle
// of a verification leaves its job to another once the lease runs out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "game/replay_file.h"
#include "replays/replay_queue.h"
#include "server/pg_fixture.h"
#include "server/verifier_worker.h"

extern char** environ;

namespace {

using scoredtest::LocalPostgres;
using scoredtest::Worker;

constexpr const char* kGoldenFolder = QV_GOLDEN_FOLDER;
// WaitFor polls every 5 ms until this runs out, so a stuck worker makes a test fail after a minute
// instead of hanging the run.
constexpr auto kDeadline = std::chrono::seconds(60);  // far beyond a healthy wait

using scoredtest::ReadFile;

// Reads the user id from the replay itself, so each job is queued under the player the game
// claims. A decode error is only an EXPECT failure, and then the default ReplayFile's userId is
// returned.
std::string UserOf(const std::string& bytes) {
    ReplayFile replay;
    EXPECT_EQ(bbReplayDecode(
                  std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), replay),
              "");
    return replay.userId;
}

class ReplayPostgresTest : public testing::Test {
  protected:
    // The test is skipped, not failed, when PostgreSQL 15 is missing. The order is fixed: the
    // server must start before a database is created, and the connection must open before the
    // queue is built on it.
    void SetUp() override {
        if (!LocalPostgres::Available()) GTEST_SKIP() << "PostgreSQL 15 is not installed";
        ASSERT_TRUE(pg_.Start());
        uri_ = pg_.CreateDatabase("replays");
        ASSERT_FALSE(uri_.empty());
        std::string error;
        db_ = scored::db::Database::Open(uri_, {}, error);
        ASSERT_NE(db_, nullptr) << error;
        queue_ = std::make_unique<scored::ReplayQueue>(*db_);
    }

    // Returns 0 when the enqueue fails, because the failure is only an EXPECT and id starts at 0.
    int64_t Enqueue(const std::string& bytes) {
        int64_t id = 0;
        std::string error;
        EXPECT_TRUE(queue_->Enqueue(UserOf(bytes), bytes, scored::NowMs(), id, error)) << error;
        return id;
    }

    scored::ReplayRecord Read(int64_t id) {
        scored::ReplayRecord r;
        std::string error;
        EXPECT_TRUE(queue_->Read(id, r, error)) << error;
        return r;
    }

    // Verified and refused are the only final states. Pending and running jobs still wait for a
    // worker.
    static bool IsJudged(const scored::ReplayRecord& r) {
        return r.state == scored::ReplayState::kVerified ||
               r.state == scored::ReplayState::kRefused;
    }

    // Calls done before each sleep, so a condition that already holds returns at once. Returns
    // false only after kDeadline has passed.
    template <typename Done>
    static bool WaitFor(Done done) {
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Each worker's log goes into the PostgreSQL fixture's folder, one file per name.
    std::string Log(const char* name) { return pg_.folder() + "/" + name + ".log"; }

    LocalPostgres pg_;
    std::string uri_;
    std::unique_ptr<scored::db::Database> db_;
    std::unique_ptr<scored::ReplayQueue> queue_;
};

TEST_F(ReplayPostgresTest, TwoWorkersVerifyEachReplayExactlyOnce) {
    constexpr int kReplays = 8;
    const std::string games[] = {ReadFile(std::string(kGoldenFolder) + "/fast.qvr"),
                                 ReadFile(std::string(kGoldenFolder) + "/slow.qvr")};
    std::vector<int64_t> ids;
    // Eight jobs that alternate fast.qvr and slow.qvr, so both workers get work of both lengths.
    for (int i = 0; i < kReplays; ++i) ids.push_back(Enqueue(games[i % 2]));
    Worker a(uri_, Log("a"), 20), b(uri_, Log("b"), 20);
    ASSERT_TRUE(a.running() && b.running());
    // Waiting also counts jobs that are claimed but not yet judged (the queue test sees 2 while
    // both jobs are held). Zero therefore means every replay has an outcome.
    EXPECT_TRUE(WaitFor([&] {
        int64_t waiting = -1;
        std::string error;
        return queue_->Waiting(waiting, error) && waiting == 0;
    }));
    a.Stop(SIGTERM);
    b.Stop(SIGTERM);

    // The count comes from both workers' own logs of what they judged. judged[id] inserts missing
    // ids with 0, so the size check after the loop only passes if no worker judged an id outside
    // ids.
    std::map<int64_t, int> judged;
    for (const Worker* w : {&a, &b})
        for (const int64_t id : w->Judged()) ++judged[id];
    for (const int64_t id : ids) {
        EXPECT_EQ(judged[id], 1) << "replay " << id;
        const scored::ReplayRecord r = Read(id);
        EXPECT_EQ(r.state, scored::ReplayState::kVerified) << r.reason;
        // One attempt each means no job was claimed a second time, for example after a lease ran
        // out.
        EXPECT_EQ(r.attempts, 1) << "replay " << id;
    }
    EXPECT_EQ(judged.size(), ids.size());
}

TEST_F(ReplayPostgresTest, AWorkerKilledMidVerificationLeavesTheJobToAnother) {
    const std::string golden = ReadFile(std::string(kGoldenFolder) + "/fast.qvr");
    // The kill must land while the job is running; when the worker was
    // quicker, try again with a new job.
    for (int round = 0; round < 5; ++round) {
        const int64_t id = Enqueue(golden);
        {
            Worker doomed(uri_, Log("doomed"), 1);  // a lease of 4 s
            // Leaving pending means the worker has claimed the job or has already judged it.
            ASSERT_TRUE(WaitFor([&] { return Read(id).state != scored::ReplayState::kPending; }));
            // SIGKILL gives the worker no chance to release or finish the job, so only the lapse
            // of its lease can free it.
            doomed.Stop(SIGKILL);
        }
        // If the worker judged the job before the kill, this round proves nothing, and the next
        // round queues a fresh job.
        if (IsJudged(Read(id))) continue;
        EXPECT_EQ(Read(id).state, scored::ReplayState::kRunning);
        // The heir can claim the job only once the dead worker's lease has lapsed. WaitFor's 60 s
        // covers that wait.
        Worker heir(uri_, Log("heir"), 20);
        ASSERT_TRUE(WaitFor([&] { return IsJudged(Read(id)); }));
        const scored::ReplayRecord r = Read(id);
        EXPECT_EQ(r.state, scored::ReplayState::kVerified) << r.reason;
        // Two attempts: the killed worker's claim and the heir's.
        EXPECT_EQ(r.attempts, 2);
        const std::vector<int64_t> byHeir = heir.Judged();
        EXPECT_NE(std::find(byHeir.begin(), byHeir.end(), id), byHeir.end());
        return;
    }
    // This is reached only when the worker judged all five jobs before it could be killed.
    FAIL() << "the worker finished every job before it could be killed";
}

}  // namespace
