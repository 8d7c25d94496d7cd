// Tests of the verifier workers with the real verifier program re-running
// the golden replays in the sandbox, on a real SQLite queue: real games are
// verified and credited from their own state; replays that claim more than
// they reproduce, that are sent under another user id, that are damaged, or
// whose run breaks the limits are refused, and the workers go on; the same
// verdicts whether a replay runs in a warm verifier's child or in a process
// of its own, and a warm verifier that dies is replaced; a verdict the
// database cannot take at first is kept and recorded once it can.
#include "replays/verifier_pool.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "game/replay_file.h"
#include "server/golden_uploads.h"
#include "server/loopback.h"

namespace scored {
namespace {

using scoredtest::TempFolder;

constexpr const char* kVerifier = QUORVANE_REPLAY;
constexpr const char* kDataFolder = QV_DATA_FOLDER;
constexpr auto kJudgedWithin = std::chrono::seconds(60);  // a deadline, not a speed goal
// Longer than a writer waits for a lock: the verdict's first write fails.
constexpr auto kHeldWrites = std::chrono::seconds(6);
// Well inside the lease (twice the sandbox's wall-clock limit): after it a
// verdict not kept would only come from a second claim.
constexpr auto kRecordedWithin = std::chrono::seconds(10);

ReplayFile Decode(const std::string& bytes) {
    ReplayFile replay;
    const std::string error = bbReplayDecode(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), replay);
    EXPECT_EQ(error, "");
    return replay;
}

std::string Encode(const ReplayFile& replay) {
    const std::vector<uint8_t> bytes = bbReplayEncode(replay);
    return std::string(bytes.begin(), bytes.end());
}

class VerifierPoolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        db_ = db::Database::Open(folder_.path() + "/scores.db", {}, error);
        ASSERT_NE(db_, nullptr) << error;
        queue_ = std::make_unique<ReplayQueue>(*db_);
    }

    VerifierSettings Settings(int workers = 2) {
        VerifierSettings s;
        s.program = kVerifier;
        s.dataFolder = kDataFolder;
        s.workers = workers;
        return s;
    }

    int64_t Enqueue(const std::string& bytes, const std::string& user) {
        int64_t id = 0;
        std::string error;
        EXPECT_TRUE(queue_->Enqueue(user, bytes, NowMs(), id, error)) << error;
        return id;
    }

    // Runs a pool until every queued job is judged; the outcomes by job id.
    std::map<int64_t, ReplayOutcome> Verify(const VerifierSettings& settings, size_t jobs) {
        std::mutex mutex;
        std::condition_variable judged;
        std::map<int64_t, ReplayOutcome> outcomes;
        VerifierPool pool(*queue_, settings, [&](const ReplayJob& job, const ReplayOutcome& o) {
            std::lock_guard<std::mutex> lock(mutex);
            outcomes[job.id] = o;
            judged.notify_all();
        });
        pool.Start();
        {
            std::unique_lock<std::mutex> lock(mutex);
            judged.wait_for(lock, kJudgedWithin, [&] { return outcomes.size() >= jobs; });
        }
        pool.Stop();
        return outcomes;
    }

    ReplayState State(int64_t id) {
        ReplayRecord r;
        std::string error;
        EXPECT_TRUE(queue_->Read(id, r, error)) << error;
        return r.state;
    }

    int32_t Proved(const std::string& user, int32_t gameType) {
        int32_t score = -1;
        std::string error;
        EXPECT_TRUE(queue_->ProvedBest(user, gameType, score, error)) << error;
        return score;
    }

    TempFolder folder_;
    std::unique_ptr<db::Database> db_;
    std::unique_ptr<ReplayQueue> queue_;
};

TEST_F(VerifierPoolTest, RealGamesAreVerifiedAndCreditedFromTheirOwnState) {
    std::map<int64_t, ReplayFile> sent;
    for (const char* name : {"fast.qvr", "slow.qvr"}) {
        const std::string bytes = ReadGolden(name);
        const ReplayFile replay = Decode(bytes);
        ASSERT_GT(replay.score, 0) << name;
        sent[Enqueue(bytes, replay.userId)] = replay;
    }
    const auto outcomes = Verify(Settings(), sent.size());
    ASSERT_EQ(outcomes.size(), sent.size());
    for (const auto& [id, replay] : sent) {
        const ReplayOutcome& o = outcomes.at(id);
        EXPECT_TRUE(o.verified) << o.reason;
        EXPECT_EQ(o.userId, replay.userId);
        EXPECT_EQ(o.name, replay.name);
        EXPECT_EQ(o.gameType, replay.gameType);
        EXPECT_EQ(o.score, replay.score);
        EXPECT_EQ(State(id), ReplayState::kVerified);
        EXPECT_EQ(Proved(replay.userId, replay.gameType), replay.score);
    }
}

TEST_F(VerifierPoolTest, ForgedDamagedAndMisattributedReplaysAreRefusedAndTheRestStillVerified) {
    const std::string golden = ReadGolden("fast.qvr");
    const ReplayFile real = Decode(golden);
    ReplayFile higher = real;
    higher.score += 1000;
    ReplayFile otherType = real;
    otherType.gameType = real.gameType == 1 ? 2 : 1;
    const std::string someoneElse = "20261212999999999";
    ASSERT_NE(someoneElse, real.userId);
    const struct {
        const char* label;
        std::string bytes;
        std::string user;
        const char* reason;  // a part of the refusal's reason
    } cases[] = {
        {"header claims a higher score", Encode(higher), real.userId, ""},
        {"header claims another game type", Encode(otherType), real.userId, ""},
        {"sent under another user id", golden, someoneElse, "uploaded as user"},
        {"truncated", golden.substr(0, golden.size() / 2), real.userId, "damaged"},
        {"garbage", std::string(5000, '\x5a'), real.userId, "not a Quorvane replay"},
        {"empty", "", real.userId, "not a replay the verifier runs"},
    };
    std::map<int64_t, size_t> caseOf;
    for (size_t i = 0; i < std::size(cases); ++i)
        caseOf[Enqueue(cases[i].bytes, cases[i].user)] = i;
    const int64_t honest = Enqueue(golden, real.userId);

    const auto outcomes = Verify(Settings(), caseOf.size() + 1);
    ASSERT_EQ(outcomes.size(), caseOf.size() + 1);
    for (const auto& [id, i] : caseOf) {
        const ReplayOutcome& o = outcomes.at(id);
        EXPECT_FALSE(o.verified) << cases[i].label;
        EXPECT_NE(o.reason.find(cases[i].reason), std::string::npos)
            << cases[i].label << ": " << o.reason;
        EXPECT_EQ(State(id), ReplayState::kRefused) << cases[i].label;
    }
    EXPECT_EQ(Proved(someoneElse, real.gameType), 0);
    // Only the honest upload credits the player, with what its game reached.
    EXPECT_TRUE(outcomes.at(honest).verified) << outcomes.at(honest).reason;
    EXPECT_EQ(Proved(real.userId, real.gameType), real.score);
    EXPECT_EQ(Proved(real.userId, otherType.gameType), 0);
}

TEST_F(VerifierPoolTest, RunsPastTheLimitsAreRefusedWithTheirCauseWarmOrNot) {
    const std::string golden = ReadGolden("slow.qvr");
    const std::string user = Decode(golden).userId;
    const struct {
        const char* label;
        SandboxLimits limits;
        const char* reason;
    } cases[] = {
        {"wall clock", {.wallMilliseconds = 1}, "timed out"},
        {"cpu time", {.cpuSeconds = 1, .wallMilliseconds = 1}, "timed out"},
        // Too little memory to load the game and its data: the verifier dies of it.
        {"memory", {.addressSpaceBytes = 32u << 20}, "verifier"},
        {"output", {.maxOutputBytes = 8}, "output too large"},
    };
    for (const bool warm : {true, false}) {
        for (const auto& c : cases) {
            const int64_t id = Enqueue(golden, user);
            VerifierSettings settings = Settings(1);
            settings.limits = c.limits;
            settings.warm = warm;
            const auto outcomes = Verify(settings, 1);
            const std::string label = std::string(c.label) + (warm ? ", warm" : ", own process");
            ASSERT_EQ(outcomes.count(id), 1u) << label;
            EXPECT_FALSE(outcomes.at(id).verified) << label;
            EXPECT_NE(outcomes.at(id).reason.find(c.reason), std::string::npos)
                << label << ": " << outcomes.at(id).reason;
        }
    }
    EXPECT_EQ(Proved(user, Decode(golden).gameType), 0);
}

// A timeout may only mean a busy machine: the job runs once more, alone,
// before the timeout is its verdict.
TEST_F(VerifierPoolTest, ATimeoutIsRetriedOnceWhenTheQueueIsIdleBeforeItIsFinal) {
    const std::string golden = ReadGolden("slow.qvr");
    const int64_t id = Enqueue(golden, Decode(golden).userId);
    VerifierSettings settings = Settings(1);
    settings.limits.wallMilliseconds = 1;
    const auto outcomes = Verify(settings, 1);
    ASSERT_EQ(outcomes.count(id), 1u);
    EXPECT_NE(outcomes.at(id).reason.find("timed out"), std::string::npos)
        << outcomes.at(id).reason;
    ReplayRecord r;
    std::string error;
    ASSERT_TRUE(queue_->Read(id, r, error)) << error;
    EXPECT_EQ(r.state, ReplayState::kRefused);
    EXPECT_EQ(r.attempts, 2) << "judged on its first timeout";
}

// The parent of process `pid`, or 0.
pid_t ParentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("PPid:", 0) == 0) return static_cast<pid_t>(std::atoi(line.c_str() + 5));
    return 0;
}

// Whether this test process started `pid`, through however many sandbox links.
bool StartedHere(pid_t pid) {
    constexpr int kMostLinks = 8;
    for (int link = 0; link < kMostLinks && pid > 1; ++link)
        if ((pid = ParentOf(pid)) == getpid()) return true;
    return false;
}

// The warm verifiers of this process's workers: quorvane-replay warm (other
// tests running beside this one may have their own).
std::set<pid_t> WarmVerifiers() {
    const std::string wanted = std::string(kVerifier) + '\0' + "warm" + '\0';
    std::set<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        const std::string cmdline{std::istreambuf_iterator<char>(in), {}};
        const pid_t pid = std::stoi(name);
        if (cmdline.rfind(wanted, 0) == 0 && StartedHere(pid)) found.insert(pid);
    }
    return found;
}

TEST_F(VerifierPoolTest, AWarmVerifierThatDiesIsReplacedAndEveryReplayStillJudged) {
    if (!SandboxService::Available()) GTEST_SKIP() << "no warm verifier on this kernel";
    const std::string golden = ReadGolden("fast.qvr");
    const ReplayFile real = Decode(golden);
    std::mutex mutex;
    std::condition_variable judged;
    std::vector<ReplayOutcome> outcomes;
    VerifierPool pool(*queue_, Settings(1), [&](const ReplayJob&, const ReplayOutcome& o) {
        std::lock_guard<std::mutex> lock(mutex);
        outcomes.push_back(o);
        judged.notify_all();
    });
    pool.Start();
    std::set<pid_t> seen;
    constexpr size_t kRounds = 3;
    for (size_t round = 1; round <= kRounds; ++round) {
        Enqueue(golden, real.userId);
        pool.Wake();
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(
                judged.wait_for(lock, kJudgedWithin, [&] { return outcomes.size() >= round; }))
                << "round " << round;
        }
        // The worker's warm verifier (started again after the last one's
        // loss), killed between two replays.
        for (int i = 0; i < 1000 && pool.counters().warmStarts < round; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::set<pid_t> warm = WarmVerifiers();
        ASSERT_EQ(warm.size(), 1u) << "round " << round;
        EXPECT_TRUE(seen.insert(*warm.begin()).second) << "round " << round << ": not replaced";
        kill(*warm.begin(), SIGKILL);
    }
    pool.Stop();
    for (const ReplayOutcome& o : outcomes) EXPECT_TRUE(o.verified) << o.reason;
    EXPECT_EQ(pool.counters().released, 0u);
}

TEST_F(VerifierPoolTest, AVerifierThatCannotStartLeavesTheJobWaiting) {
    const std::string golden = ReadGolden("slow.qvr");
    const int64_t id = Enqueue(golden, Decode(golden).userId);
    VerifierSettings settings = Settings(1);
    settings.program = folder_.path() + "/no-such-verifier";
    settings.idlePollMs = 10;
    {
        VerifierPool pool(*queue_, settings);
        pool.Start();
        for (int i = 0; i < 2000 && pool.counters().released == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pool.Stop();
        EXPECT_GT(pool.counters().released, 0u);
        EXPECT_EQ(pool.counters().refused, 0u);
    }
    EXPECT_EQ(State(id), ReplayState::kPending);
    // The right program then verifies it.
    const auto outcomes = Verify(Settings(1), 1);
    ASSERT_EQ(outcomes.count(id), 1u);
    EXPECT_TRUE(outcomes.at(id).verified) << outcomes.at(id).reason;
}

// The database refuses the verdict's write for a while (another writer
// holds it, as a failover would): the worker keeps the verdict and records
// it when it can, on the same claim, without running the replay again.
TEST_F(VerifierPoolTest, AVerdictTheDatabaseCannotTakeYetIsRecordedOnceItCan) {
    const std::string golden = ReadGolden("fast.qvr");
    const std::string user = Decode(golden).userId;
    const int64_t id = Enqueue(golden, user);
    std::mutex mutex;
    std::condition_variable judged;
    bool done = false;
    ReplayQueue workerQueue(*db_);  // the test reads on its own connection meanwhile
    VerifierPool pool(workerQueue, Settings(1), [&](const ReplayJob&, const ReplayOutcome&) {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        judged.notify_all();
    });
    pool.Start();
    for (int i = 0; i < 20000 && State(id) != ReplayState::kRunning; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(State(id), ReplayState::kRunning);
    // Claimed: the verifier is starting. Hold every write past one attempt.
    sqlite3* blocker = nullptr;
    ASSERT_EQ(sqlite3_open((folder_.path() + "/scores.db").c_str(), &blocker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(blocker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::this_thread::sleep_for(kHeldWrites);
    EXPECT_EQ(State(id), ReplayState::kRunning);
    sqlite3_exec(blocker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(blocker);
    {
        std::unique_lock<std::mutex> lock(mutex);
        judged.wait_for(lock, kRecordedWithin, [&] { return done; });
    }
    pool.Stop();
    ReplayRecord r;
    std::string error;
    ASSERT_TRUE(queue_->Read(id, r, error)) << error;
    EXPECT_EQ(r.state, ReplayState::kVerified) << r.reason;
    EXPECT_EQ(r.attempts, 1);
    EXPECT_EQ(pool.counters().verified, 1u);
    EXPECT_EQ(pool.counters().lost, 0u);
}

}  // namespace
}  // namespace scored
