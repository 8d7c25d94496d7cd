// Tests of the replay queue on both databases (one suite): the order jobs
// are claimed in, leases that run out, outcomes recorded once, the proved
// best that only grows, and several connections sharing one database.
#include "replays/replay_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/database_fixture.h"

namespace scored {
namespace {

constexpr const char* kPlayer = "20261212000000001";
// A lease in milliseconds, as Claim's leaseMs takes it, long enough never to lapse during a test.
constexpr int kLongLease = 60000;
// A 1 ms lease has surely lapsed after WaitForLeaseToLapse's 20 ms sleep.
constexpr int kShortLease = 1;

class ReplayQueueTest : public scoredtest::DatabaseTest {
  protected:
    // Returning early leaves queue_ null. gtest does not run the test body after a skip or a fatal
    // failure in SetUp.
    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        queue_ = std::make_unique<ReplayQueue>(database());
    }

    // Plain Enqueue takes no address, so the per-address and per-player shares that EnqueueShared
    // enforces do not come into play here.
    int64_t Enqueue(const std::string& bytes, const std::string& user = kPlayer) {
        int64_t id = 0;
        std::string error;
        EXPECT_TRUE(queue_->Enqueue(user, bytes, NowMs(), id, error)) << error;
        return id;
    }

    // Fails the test when EnqueueShared answers anything but expected, such as kShareFull where
    // kQueued was wanted.
    int64_t EnqueueFrom(const std::string& address, const std::string& user,
                        EnqueueResult expected = EnqueueResult::kQueued) {
        int64_t id = 0;
        std::string error;
        // Each upload its own replay: the same bytes again would be a re-upload.
        const std::string bytes = "replay " + std::to_string(++uploads_);
        EXPECT_EQ(queue_->EnqueueShared(user, address, bytes, NowMs(), id, error), expected)
            << address << " " << user << ": " << error;
        return id;
    }

    // The ids of every job, in the order one worker claims and judges them.
    std::vector<int64_t> ClaimAll() {
        std::vector<int64_t> ids;
        ReplayJob job;
        std::string error;
        while (queue_->Claim(kLongLease, job, error) == ClaimResult::kClaimed) {
            ids.push_back(job.id);
            EXPECT_TRUE(queue_->Finish(job, ReplayOutcome{}, error)) << error;
        }
        return ids;
    }

    // Expects a successful claim. On any other result it returns a default job.
    ReplayJob Claim(int leaseMs = kLongLease) {
        ReplayJob job;
        std::string error;
        EXPECT_EQ(queue_->Claim(leaseMs, job, error), ClaimResult::kClaimed) << error;
        return job;
    }

    // Returns the raw result without expecting success, for checks such as kEmpty.
    ClaimResult TryClaim(int leaseMs = kLongLease) {
        ReplayJob job;
        std::string error;
        return queue_->Claim(leaseMs, job, error);
    }

    ReplayRecord Read(int64_t id) {
        ReplayRecord r;
        std::string error;
        EXPECT_TRUE(queue_->Read(id, r, error)) << error;
        return r;
    }

    // Starts at -1 so a failed read cannot pass for a real score. A player with no verified game
    // of that type reads 0.
    int32_t Proved(int32_t gameType, const std::string& user = kPlayer) {
        int32_t score = -1;
        std::string error;
        EXPECT_TRUE(queue_->ProvedBest(user, gameType, score, error)) << error;
        return score;
    }

    // A verified outcome credited to kPlayer for the given game type and score.
    static ReplayOutcome Verified(int32_t gameType, int32_t score) {
        ReplayOutcome o;
        o.verified = true;
        o.reason = "reproduced";
        o.userId = kPlayer;
        o.name = "Ada          ";
        o.gameType = gameType;
        o.score = score;
        return o;
    }

    static void WaitForLeaseToLapse() {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    std::unique_ptr<ReplayQueue> queue_;
    int uploads_ = 0;  // EnqueueFrom's so far
};

// Every byte is i*7 mod 256, and 7 is odd, so all 256 values, zeros included, recur throughout the
// 70000 bytes. For example byte 37 is 259, stored as 3. A store that cut at a zero byte or changed
// encoding would fail the comparison.
TEST_P(ReplayQueueTest, ClaimsOldestFirstAndKeepsTheBytesExactly) {
    std::string binary(70000, '\0');
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7);
    const int64_t first = Enqueue(binary);
    const int64_t second = Enqueue("second", "20261212000000002");
    const ReplayJob a = Claim();
    EXPECT_EQ(a.id, first);
    EXPECT_EQ(a.bytes, binary);
    EXPECT_EQ(a.claimedUserId, kPlayer);
    // The first claim of a job counts as attempt 1.
    EXPECT_EQ(a.attempts, 1);
    const ReplayJob b = Claim();
    EXPECT_EQ(b.id, second);
    EXPECT_EQ(b.claimedUserId, "20261212000000002");
    EXPECT_EQ(TryClaim(), ClaimResult::kEmpty);  // both held
    int64_t waiting = 0;
    std::string error;
    ASSERT_TRUE(queue_->Waiting(waiting, error));
    // Both claimed jobs still count as waiting, because neither has an outcome yet.
    EXPECT_EQ(waiting, 2);
}

TEST_P(ReplayQueueTest, AnOutcomeIsRecordedOnceAndOnlyAHigherProvedScoreRaisesTheBest) {
    const int64_t high = Enqueue("high");
    const int64_t low = Enqueue("low");
    const int64_t refused = Enqueue("bad");
    std::string error;
    const ReplayJob h = Claim();
    ASSERT_TRUE(queue_->Finish(h, Verified(2, 350), error)) << error;
    EXPECT_FALSE(queue_->Finish(h, Verified(2, 990), error));  // already judged
    const ReplayJob l = Claim();
    // 120 is below the 350 already proved for game type 2, so the best stays 350.
    ASSERT_TRUE(queue_->Finish(l, Verified(2, 120), error)) << error;
    const ReplayJob r = Claim();
    // A default outcome is not verified, so Finish records the job as refused with this reason.
    ReplayOutcome no;
    no.reason = "diverged at update 61";
    ASSERT_TRUE(queue_->Finish(r, no, error)) << error;

    EXPECT_EQ(Proved(2), 350);
    // With no verified game of type 1, and no games at all for the other user, ProvedBest still
    // succeeds and reports 0.
    EXPECT_EQ(Proved(1), 0);
    EXPECT_EQ(Proved(2, "20261212000000009"), 0);
    const ReplayRecord hr = Read(high);
    EXPECT_EQ(hr.state, ReplayState::kVerified);
    EXPECT_EQ(hr.score, 350);
    EXPECT_EQ(hr.gameType, 2);
    EXPECT_GE(hr.finishedMs, hr.receivedMs);
    EXPECT_EQ(Read(low).state, ReplayState::kVerified);
    const ReplayRecord rr = Read(refused);
    EXPECT_EQ(rr.state, ReplayState::kRefused);
    EXPECT_EQ(rr.reason, "diverged at update 61");
    EXPECT_EQ(rr.score, 0);
    EXPECT_EQ(TryClaim(), ClaimResult::kEmpty);
}

// A worker whose answer was lost with its connection asks again: the
// outcome its claim already recorded counts once, and no other outcome does.
TEST_P(ReplayQueueTest, AnOutcomeAskedAgainByItsClaimIsRecordedOnce) {
    const int64_t id = Enqueue("replay");
    const ReplayJob job = Claim();
    std::string error;
    ASSERT_TRUE(queue_->Finish(job, Verified(3, 200), error)) << error;
    // The same claim sending the same outcome again succeeds without a second record or a second
    // attempt (attempts stays 1). A different score or a refusal from that claim is rejected.
    EXPECT_TRUE(queue_->Finish(job, Verified(3, 200), error)) << error;
    EXPECT_FALSE(queue_->Finish(job, Verified(3, 201), error));
    ReplayOutcome refused;
    refused.reason = "reproduced";
    EXPECT_FALSE(queue_->Finish(job, refused, error));
    EXPECT_EQ(Proved(3), 200);
    const ReplayRecord r = Read(id);
    EXPECT_EQ(r.state, ReplayState::kVerified);
    EXPECT_EQ(r.attempts, 1);
    EXPECT_EQ(r.score, 200);
}

TEST_P(ReplayQueueTest, ALapsedLeaseGoesToTheNextClaimAndTheOldClaimCannotFinish) {
    const int64_t id = Enqueue("replay");
    // With a 1 ms lease, this claim is stale by the time the next Claim runs.
    const ReplayJob dead = Claim(kShortLease);
    WaitForLeaseToLapse();
    const ReplayJob again = Claim();
    EXPECT_EQ(again.id, id);
    // The lapsed claim counted as attempt 1, so the reclaim is attempt 2.
    EXPECT_EQ(again.attempts, 2);
    std::string error;
    // The stale claim's Finish is rejected, and its 990 never reaches the proved best.
    EXPECT_FALSE(queue_->Finish(dead, Verified(1, 990), error));
    EXPECT_EQ(Proved(1), 0);
    ASSERT_TRUE(queue_->Finish(again, Verified(1, 40), error)) << error;
    EXPECT_EQ(Proved(1), 40);
}

// Each lapsed lease counts as an attempt. Once kMaxVerifyAttempts have lapsed, the next claim
// refuses the job as abandoned instead of handing it out again.
TEST_P(ReplayQueueTest, AJobThatKeepsLosingItsWorkerIsRefusedAfterTheLastAttempt) {
    const int64_t id = Enqueue("replay");
    for (int i = 1; i <= kMaxVerifyAttempts; ++i) {
        EXPECT_EQ(Claim(kShortLease).attempts, i);
        WaitForLeaseToLapse();
    }
    EXPECT_EQ(TryClaim(), ClaimResult::kEmpty);
    const ReplayRecord r = Read(id);
    EXPECT_EQ(r.state, ReplayState::kRefused);
    EXPECT_NE(r.reason.find("abandoned"), std::string::npos) << r.reason;
}

// Unlike a lapse, which makes the next claim attempt 2, a release puts the job back as pending
// with its attempt uncounted.
TEST_P(ReplayQueueTest, AReleasedJobIsPendingAgainWithoutCountingTheClaim) {
    Enqueue("replay");
    const ReplayJob job = Claim();
    std::string error;
    ASSERT_TRUE(queue_->Release(job, error)) << error;
    const ReplayJob again = Claim();
    EXPECT_EQ(again.id, job.id);
    EXPECT_EQ(again.attempts, 1);
}

// Exactly kMaxReplayBytes is accepted, and one byte more is refused with an error. Waiting stays
// at 1, so the refused upload left no row behind.
TEST_P(ReplayQueueTest, AnOversizedReplayIsRefusedAndNothingIsStored) {
    int64_t id = 0;
    std::string error;
    EXPECT_TRUE(queue_->Enqueue(kPlayer, std::string(kMaxReplayBytes, 'x'), NowMs(), id, error))
        << error;
    EXPECT_FALSE(
        queue_->Enqueue(kPlayer, std::string(kMaxReplayBytes + 1, 'x'), NowMs(), id, error));
    EXPECT_FALSE(error.empty());
    int64_t waiting = 0;
    ASSERT_TRUE(queue_->Waiting(waiting, error));
    EXPECT_EQ(waiting, 1);
}

TEST_P(ReplayQueueTest, JobsSurviveReopeningTheDatabase) {
    const int64_t id = Enqueue("kept");
    // The old queue is dropped before the database is opened again. The jobs must come from
    // storage, not from the first queue object.
    queue_.reset();
    const auto again = Open();
    queue_ = std::make_unique<ReplayQueue>(*again);
    const ReplayJob job = Claim();
    EXPECT_EQ(job.id, id);
    EXPECT_EQ(job.bytes, "kept");
    // queue_ is reset before `again` goes out of scope at the end of the test, so the fixture
    // never holds a queue built on a destroyed database.
    queue_.reset();
}

// Four threads each build their own ReplayQueue on database() and claim until the queue is empty.
// Any double claim shows as a count of 2, and any lost job shows as a map smaller than 60.
TEST_P(ReplayQueueTest, WorkersOnSeparateConnectionsTakeEveryJobExactlyOnce) {
    constexpr int kJobs = 60;
    constexpr int kWorkers = 4;
    for (int i = 0; i < kJobs; ++i) Enqueue("job " + std::to_string(i));
    std::mutex mutex;
    std::map<int64_t, int> taken;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&] {
            std::string error;
            ReplayQueue queue(database());
            ReplayJob job;
            while (queue.Claim(kLongLease, job, error) == ClaimResult::kClaimed) {
                // An ASSERT failure here only returns from the thread's lambda, and the other
                // threads keep going.
                ASSERT_TRUE(queue.Finish(job, Verified(3, 10), error)) << error;
                std::lock_guard<std::mutex> lock(mutex);
                ++taken[job.id];
            }
        });
    }
    for (std::thread& t : workers) t.join();
    ASSERT_EQ(taken.size(), static_cast<size_t>(kJobs));
    for (const auto& [id, times] : taken) EXPECT_EQ(times, 1) << "job " << id;
}

// Players 1..n, as user ids.
std::string User(int n) {
    return "2026121200000" + std::to_string(1000 + n);
}

// Expected orders, traced: in the first case flood's oldest goes first, then b and c, which have
// not had a turn, then the rest of flood. In the third case x and y alternate once each has had
// its first turn. In the fourth, q's player 2 goes before p2 and p3, because player 1 already had
// a turn at p1.
TEST_P(ReplayQueueTest, EveryAddressAndEveryPlayerGetsATurnBeforeAnyonesNext) {
    struct Upload {
        const char* address;
        int player;
    };
    struct Case {
        const char* label;
        std::vector<Upload> uploads;
        std::vector<int> order;  // indexes into uploads, as claimed
    };
    const Case cases[] = {
        {"a flood from one address, then two others",
         {{"flood", 1}, {"flood", 2}, {"flood", 3}, {"flood", 4}, {"b", 5}, {"c", 6}},
         {0, 4, 5, 1, 2, 3}},
        {"two flooding addresses take turns",
         {{"x", 1}, {"x", 2}, {"y", 3}, {"y", 4}, {"z", 5}},
         {0, 2, 4, 1, 3}},
        {"an address whose earlier job was judged does not go first again",
         {{"x", 1}, {"x", 2}, {"x", 3}, {"x", 4}, {"y", 5}, {"y", 6}},
         {0, 4, 1, 5, 2, 3}},
        {"one player from many addresses",
         {{"p1", 1}, {"p2", 1}, {"p3", 1}, {"q", 2}},
         {0, 3, 1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<int64_t> ids;
        for (const Upload& u : c.uploads)
            ids.push_back(EnqueueFrom(c.label + std::string(u.address), User(u.player)));
        std::vector<int64_t> expected;
        for (const int index : c.order) expected.push_back(ids[index]);
        EXPECT_EQ(ClaimAll(), expected) << c.label;
    }
}

TEST_P(ReplayQueueTest, AnAddressOrAPlayerWithAFullShareIsTurnedAwayAndOthersAreNot) {
    // This fills the share of the "flood" address with distinct players. The next upload from it
    // is turned away even for a new player (99), while that player is still accepted from another
    // address.
    for (int n = 0; n < kMaxWaitingPerShare; ++n) EnqueueFrom("flood", User(n));
    EnqueueFrom("flood", User(99), EnqueueResult::kShareFull);
    EnqueueFrom("other", User(99));
    // This time player 98 fills the player's share from distinct addresses, so even a fresh
    // address is turned away for that player.
    for (int n = 0; n < kMaxWaitingPerShare; ++n) EnqueueFrom("a" + std::to_string(n), User(98));
    EnqueueFrom("fresh", User(98), EnqueueResult::kShareFull);
    int64_t waiting = 0;
    std::string error;
    ASSERT_TRUE(queue_->Waiting(waiting, error)) << error;
    // flood's full share, the one upload from "other", and player 98's full share: 2 *
    // kMaxWaitingPerShare + 1.
    EXPECT_EQ(waiting, 2 * kMaxWaitingPerShare + 1);

    // A judged job frees its place.
    ReplayJob job = Claim();
    ASSERT_TRUE(queue_->Finish(job, ReplayOutcome{}, error)) << error;
    EnqueueFrom("flood", User(97));
}

TEST_P(ReplayQueueTest, AFirstTimeoutWaitsForAnIdleQueueAndASecondIsFinal) {
    const int64_t slow = EnqueueFrom("a", User(1));
    const int64_t other = EnqueueFrom("b", User(2));
    std::string error;
    ReplayJob first = Claim();
    ASSERT_EQ(first.id, slow);
    EXPECT_EQ(first.timeouts, 0);
    // A first timeout puts the job back, and the retry counts as attempt 2 with timeouts 1.
    ASSERT_TRUE(queue_->Postpone(first, error)) << error;

    ReplayJob next = Claim();
    EXPECT_EQ(next.id, other) << "the timed-out job went ahead of a waiting one";
    // The postponed job is not handed out while another job is running. It comes back only once
    // the queue is otherwise idle.
    EXPECT_EQ(TryClaim(), ClaimResult::kEmpty) << "retried beside a running job";
    ASSERT_TRUE(queue_->Finish(next, ReplayOutcome{}, error)) << error;

    ReplayJob retry = Claim();
    EXPECT_EQ(retry.id, slow);
    EXPECT_EQ(retry.timeouts, 1);
    EXPECT_EQ(retry.attempts, 2);
    // A second Postpone fails, and the job stays running under its current claim.
    EXPECT_FALSE(queue_->Postpone(retry, error)) << "a second timeout must be final";
    EXPECT_EQ(Read(slow).state, ReplayState::kRunning);
}

TEST_P(ReplayQueueTest, ARefusedReplayLosesItsBytesAndKeepsItsSizeHashAndReason) {
    const std::string kept(3000, 'k');
    const std::string dropped(5000, 'd');
    const int64_t good = Enqueue(kept);
    const int64_t bad = Enqueue(dropped);
    std::string error;
    int64_t stored = 0;
    ASSERT_TRUE(queue_->StoredBytes(stored, error)) << error;
    // 3000 + 5000 bytes are stored while both jobs wait.
    EXPECT_EQ(stored, 8000);

    // Jobs are claimed in the order they were queued, so the good job is verified first and the
    // bad one refused next.
    ASSERT_TRUE(queue_->Finish(Claim(), Verified(1, 40), error)) << error;
    ReplayOutcome refused;
    refused.reason = "diverged at update 7";
    ASSERT_TRUE(queue_->Finish(Claim(), refused, error)) << error;

    const ReplayRecord r = Read(bad);
    EXPECT_EQ(r.state, ReplayState::kRefused);
    // Refusal drops the stored bytes but keeps the size, hash and reason, so only the 3000
    // verified bytes remain stored.
    EXPECT_EQ(r.storedBytes, 0);
    EXPECT_EQ(r.size, 5000);
    EXPECT_EQ(r.reason, "diverged at update 7");
    // As `head -c 5000 /dev/zero | tr '\0' d | sha256sum` says.
    EXPECT_EQ(r.sha256, "f4998dc1ed415e72178f4608029b974f4cce871925df97b934bcceb3c8c79ee1");
    const ReplayRecord v = Read(good);
    EXPECT_EQ(v.storedBytes, 3000);
    EXPECT_EQ(v.size, 3000);
    ASSERT_TRUE(queue_->StoredBytes(stored, error)) << error;
    EXPECT_EQ(stored, 3000);
}

TEST_P(ReplayQueueTest, PruningKeepsEachProofAndTheLastFewOfEachPlayer) {
    std::string error;
    const std::string other = "20261212000000002";
    // Queues a 100-byte replay and verifies it at once under `user`. Claim picks this job because
    // no other job is waiting.
    auto verify = [&](const std::string& user, int32_t score) {
        const int64_t id = Enqueue(std::string(100, 'r'), user);
        ReplayOutcome o = Verified(1, score);
        o.userId = user;
        EXPECT_TRUE(queue_->Finish(Claim(), o, error)) << error;
        return id;
    };
    const int64_t proof = verify(kPlayer, 50);  // the best: its proof stays
    const int64_t old = verify(kPlayer, 10);
    const int64_t recent = verify(kPlayer, 20);
    const int64_t last = verify(kPlayer, 30);
    const int64_t otherOnly = verify(other, 5);
    int64_t pruned = -1;
    // Only kPlayer is pruned, keeping 2: the proof (50) and the last two (20, 30) stay, so only
    // `old` (10) loses its bytes. The other player is untouched.
    ASSERT_TRUE(queue_->Prune(2, kPlayer, pruned, error)) << error;
    EXPECT_EQ(pruned, 1);
    EXPECT_EQ(Read(old).storedBytes, 0);
    EXPECT_EQ(Read(old).size, 100);
    for (const int64_t id : {proof, recent, last, otherOnly})
        EXPECT_EQ(Read(id).storedBytes, 100) << id;

    // Everyone, keeping one each: the other player's only replay is its proof.
    ASSERT_TRUE(queue_->Prune(1, "", pruned, error)) << error;
    EXPECT_EQ(pruned, 1);
    EXPECT_EQ(Read(recent).storedBytes, 0);
    for (const int64_t id : {proof, last, otherOnly}) EXPECT_EQ(Read(id).storedBytes, 100) << id;
}

// ---- one game, one player ----

constexpr const char* kThief = "20261212000000066";

// A verified outcome of a game with `seed` and `hashes`, for `user`.
ReplayOutcome Game(const std::string& user, uint32_t seed, std::vector<uint64_t> hashes,
                   int32_t score = 350) {
    ReplayOutcome o;
    o.verified = true;
    o.reason = "reproduced";
    o.userId = user;
    o.name = "Player       ";
    o.gameType = 2;
    o.score = score;
    o.seed = seed;
    o.fingerprint = std::move(hashes);
    return o;
}

// Judge checks that the state and reason in the database match the recorded outcome. That outcome
// may differ from the one passed in, for example when the queue refuses it as a copy.
class CreditOnceTest : public ReplayQueueTest {
  protected:
    // Queues, claims and judges one job; what was recorded.
    ReplayOutcome Judge(const ReplayOutcome& outcome) {
        Enqueue("game of " + outcome.userId, outcome.userId);
        const ReplayJob job = Claim();
        ReplayOutcome recorded;
        std::string error;
        EXPECT_TRUE(queue_->Finish(job, outcome, error, &recorded)) << error;
        const ReplayRecord stored = Read(job.id);
        EXPECT_EQ(stored.state == ReplayState::kVerified, recorded.verified);
        EXPECT_EQ(stored.reason, recorded.reason);
        return recorded;
    }
};

TEST_P(CreditOnceTest, AGameSharingACheckpointWithAnotherPlayersIsRefusedAsCopied) {
    const std::vector<uint64_t> original = {0x1111, 0x2222, 0x3333};
    ASSERT_TRUE(Judge(Game(kPlayer, 7, original)).verified);
    ASSERT_EQ(Proved(2), 350);

    const struct {
        const char* label;
        ReplayOutcome outcome;
        bool credited;
    } cases[] = {
        {"the whole game under another name", Game(kThief, 7, original, 990), false},
        {"one later checkpoint shared", Game(kThief, 7, {0xaaaa, 0xbbbb, 0x3333}, 990), false},
        {"the same hashes from another seed", Game(kThief, 8, original, 120), true},
        {"another game", Game(kThief, 7, {0xaaaa, 0xbbbb}, 130), true},
        {"a game too short to have checkpoints", Game(kThief, 7, {}, 140), true},
    };
    for (const auto& c : cases) {
        const ReplayOutcome recorded = Judge(c.outcome);
        EXPECT_EQ(recorded.verified, c.credited) << c.label;
        if (c.credited) continue;
        EXPECT_EQ(recorded.refusal, Refusal::kCopiedGame) << c.label;
        EXPECT_EQ(recorded.reason, "copied from another player's game") << c.label;
    }
    // Nothing of a refused copy was credited: neither its score nor the
    // checkpoints it did not share (the later game with 0xaaaa was its own).
    EXPECT_EQ(Proved(2, kThief), 140);
    // The original player's best is unchanged by every attempt at copying the game.
    EXPECT_EQ(Proved(2), 350);
}

TEST_P(CreditOnceTest, ThePlayersOwnGameAgainIsVerifiedAndCreditedOnce) {
    const ReplayOutcome game = Game(kPlayer, 9, {0x10, 0x20});
    ASSERT_TRUE(Judge(game).verified);
    // The same player's game is verified again. Its checkpoints are not credited twice, and the
    // table keeps its two hashes.
    ASSERT_TRUE(Judge(game).verified);
    EXPECT_EQ(Proved(2), 350);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM credited_checkpoints"), 2);
    // And it stays the player's: the thief is still refused.
    EXPECT_FALSE(Judge(Game(kThief, 9, {0x20})).verified);
    EXPECT_EQ(Proved(2, kThief), 0);
}

TEST_P(CreditOnceTest, AnOutcomeAskedAgainAfterALostAnswerIsTheCopyRecorded) {
    ASSERT_TRUE(Judge(Game(kPlayer, 5, {0x55})).verified);
    Enqueue("stolen", kThief);
    const ReplayJob job = Claim();
    std::string error;
    ReplayOutcome first, again;
    // The same claim asks twice. The retry gets the recorded refusal as a copy, not a fresh
    // judgement.
    ASSERT_TRUE(queue_->Finish(job, Game(kThief, 5, {0x55}), error, &first)) << error;
    ASSERT_TRUE(queue_->Finish(job, Game(kThief, 5, {0x55}), error, &again)) << error;
    EXPECT_EQ(first.refusal, Refusal::kCopiedGame);
    EXPECT_EQ(again.refusal, Refusal::kCopiedGame);
}

// Two servers judging two copies of one game at the same moment, each on a
// connection of its own: one is credited, the other refused, whichever wins.
TEST_P(CreditOnceTest, TwoCopiesJudgedAtOnceCreditOnlyOne) {
    constexpr int kRounds = 6;
    const std::vector<uint64_t> hashes = {0xc0, 0xc1, 0xc2, 0xc3};
    ReplayQueue other(database());
    for (int round = 0; round < kRounds; ++round) {
        // Fresh users each round, and seed = round below, keep one round's credited checkpoints
        // from deciding the next round. In round 3, for example, the users are "20261212000000103"
        // and "20261212000000203".
        const std::string users[2] = {"2026121200000010" + std::to_string(round),
                                      "2026121200000020" + std::to_string(round)};
        ReplayJob jobs[2];
        for (int i = 0; i < 2; ++i) {
            Enqueue("copy", users[i]);
            // Each Claim gets the job just queued, because earlier rounds finished all their jobs.
            jobs[i] = Claim();
        }
        ReplayOutcome recorded[2];
        bool finished[2] = {false, false};
        // The second copy is finished through `other`, its own ReplayQueue, while this thread
        // finishes the first through queue_. Whichever commits first is credited.
        std::thread second([&] {
            std::string error;
            finished[1] = other.Finish(jobs[1], Game(users[1], round, hashes), error, &recorded[1]);
        });
        std::string error;
        finished[0] = queue_->Finish(jobs[0], Game(users[0], round, hashes), error, &recorded[0]);
        second.join();
        ASSERT_TRUE(finished[0] && finished[1]) << "round " << round;
        EXPECT_NE(recorded[0].verified, recorded[1].verified) << "round " << round;
        // One of the two is credited at 350, and the other is refused and reads 0.
        EXPECT_EQ(Proved(2, users[0]) + Proved(2, users[1]), 350) << "round " << round;
    }
}

// A re-upload of the same bytes by the same player is the job already
// there, waiting or verified: one verification, one credit. Another
// player's upload of them, and a retry of a refused one, are new jobs.
TEST_P(CreditOnceTest, AReuploadOfTheSameBytesIsTheSameJob) {
    const auto upload = [&](const std::string& user, const std::string& bytes,
                            EnqueueResult expected) {
        int64_t id = 0;
        std::string error;
        EXPECT_EQ(queue_->EnqueueShared(user, "10.0.0.1", bytes, NowMs(), id, error), expected)
            << user << " " << bytes << ": " << error;
        return id;
    };
    const int64_t first = upload(kPlayer, "game", EnqueueResult::kQueued);
    EXPECT_EQ(upload(kPlayer, "game", EnqueueResult::kAlreadyQueued), first);
    const int64_t thief = upload(kThief, "game", EnqueueResult::kQueued);
    EXPECT_NE(thief, first);
    std::string error;
    ReplayJob job = Claim();
    ASSERT_EQ(job.id, first);
    ASSERT_TRUE(queue_->Finish(job, Game(kPlayer, 3, {0x3}), error)) << error;
    // Even after verification, the same bytes from the same player map to the first job rather
    // than a new one.
    EXPECT_EQ(upload(kPlayer, "game", EnqueueResult::kAlreadyQueued), first);

    job = Claim();
    ASSERT_EQ(job.id, thief);
    ASSERT_TRUE(queue_->Finish(job, ReplayOutcome{}, error)) << error;  // refused
    // The thief's earlier job was refused, so the retry is a new job with a larger id. It is the
    // only one waiting.
    EXPECT_GT(upload(kThief, "game", EnqueueResult::kQueued), thief);
    int64_t waiting = -1;
    ASSERT_TRUE(queue_->Waiting(waiting, error)) << error;
    EXPECT_EQ(waiting, 1);
}

// A player whose share is full still has a re-upload answered as queued.
TEST_P(CreditOnceTest, AReuploadIsRecognisedWhenTheShareIsFull) {
    int64_t id = 0, first = 0;
    std::string error;
    for (int i = 0; i < kMaxWaitingPerShare; ++i) {
        ASSERT_EQ(queue_->EnqueueShared(kPlayer, "10.0.0.2", "game " + std::to_string(i), NowMs(),
                                        id, error),
                  EnqueueResult::kQueued)
            << error;
        if (i == 0) first = id;
    }
    EXPECT_EQ(queue_->EnqueueShared(kPlayer, "10.0.0.2", "game new", NowMs(), id, error),
              EnqueueResult::kShareFull);
    // The re-upload check comes before the share check: bytes already queued are answered with
    // their job even when the share is full.
    EXPECT_EQ(queue_->EnqueueShared(kPlayer, "10.0.0.2", "game 0", NowMs(), id, error),
              EnqueueResult::kAlreadyQueued);
    EXPECT_EQ(id, first);
}

// A TEST_P fixture runs only where it is instantiated. Deriving CreditOnceTest from
// ReplayQueueTest does not run its tests, so each fixture has its own line.
QV_ON_BOTH_DATABASES(ReplayQueueTest);
QV_ON_BOTH_DATABASES(CreditOnceTest);

}  // namespace
}  // namespace scored
