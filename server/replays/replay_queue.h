// replay_queue.h: uploaded replays waiting for verification, in the score
// database, and the bests their verification proved.
//
// One row per uploaded replay: the user id the upload claimed, its bytes
// (at most kMaxReplayBytes; dropped once it is refused, its size and SHA-256
// kept), when it arrived, its state (pending, running,
// verified, refused), the lease of the worker running it, and the outcome:
// a reason for the log and, when reproduced, the user id, name, game type and
// score the re-run game arrived at. A second table keeps each player's best
// proved score per game type; the boards rank a stored best only when a
// proved score reaches it. A third keeps the checkpoints of every verified
// game (its seed and trajectory hashes) with the player it is credited to:
// one game is credited to one player.
//
//   ReplayQueue queue(database);                          // db/database.h
//   queue.Enqueue(userId, bytes, nowMs, id, error);   // committed on return
//   ReplayJob job;
//   if (queue.Claim(leaseMs, job, error) == ClaimResult::kClaimed) {
//       ... verify job.bytes ...
//       queue.Finish(job, outcome, error);   // state, reason and credit at once
//   }
//
// A claim holds the job for leaseMs by the database's clock; a worker that
// dies leaves it running until the lease runs out, then the next Claim takes
// it again. Finish records an outcome only while the claim is the job's
// latest, so a job is judged once even if a slow worker's lease ran out.
// A job claimed kMaxVerifyAttempts times without an outcome is refused.
//
// Fair shares: each job counts under its uploader's address and its claimed
// player. An upload takes a turn one after the last waiting turn of its
// address and of its player (and not before the lowest turn waiting), and a
// claim takes the lowest turn: round-robin, so a flood from a few addresses
// gets one job per round and everyone else's next replay goes in between.
// Each address and each player may have at most kMaxWaitingPerShare jobs
// waiting (EnqueueShared).
//
// Any number of queues (threads, processes, machines with PostgreSQL) may
// share one database. On PostgreSQL a claim skips the rows other workers
// hold (FOR UPDATE SKIP LOCKED) and leases run by the database's clock, so
// the workers' clocks need not agree; on SQLite every process shares this
// machine's clock. One object is safe to use from several threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "scores/submission.h"
#include "wire/contract.h"

namespace scored {

using wire::kMaxReplayBytes;             // one uploaded replay
constexpr int kMaxVerifyAttempts = 3;    // claims of one job before it is refused
constexpr int kMaxWaitingPerShare = 16;  // waiting replays of one address or one player
constexpr int kDefaultKeptReplays = 5;   // verified replays kept per player, besides proofs

enum class ReplayState { kPending = 0, kRunning = 1, kVerified = 2, kRefused = 3 };

struct ReplayJob {
    int64_t id = 0;
    std::string claimedUserId;  // as the upload said
    std::string bytes;
    int64_t receivedMs = 0;  // milliseconds since 1970
    int32_t attempts = 0;    // claims so far, this one included
    int32_t timeouts = 0;    // verifications of it that ran out of time (0 or 1)
};

// What a verification concluded. The credit fields count only when verified.
struct ReplayOutcome {
    bool verified = false;
    std::string reason;  // why refused, or how it was reproduced
    std::string userId;  // from the re-run game
    std::string name;
    int32_t gameType = 0;  // 1..kGameTypes
    int32_t score = 0;
    // The game's identity-free fingerprint (replay_verdict.h), recorded with
    // a verified game: the checkpoints that make it this player's game.
    uint32_t seed = 0;
    std::vector<uint64_t> fingerprint{};
    Refusal refusal = Refusal::kNone;  // a typed reason, where there is one
};

// One job as stored, for the operator and the tests.
struct ReplayRecord {
    int64_t id = 0;
    ReplayState state = ReplayState::kPending;
    std::string claimedUserId;
    int32_t attempts = 0;
    std::string reason;
    std::string userId;  // credited, when verified
    int32_t gameType = 0;
    int32_t score = 0;
    int64_t receivedMs = 0;
    int64_t finishedMs = 0;   // when the outcome was recorded
    int64_t size = 0;         // of the upload, kept when its bytes are dropped
    std::string sha256;       // of the upload, as hex; likewise kept
    int64_t storedBytes = 0;  // still stored: 0 once refused
};

enum class ClaimResult { kClaimed, kEmpty, kFailed };
// kAlreadyQueued: the same bytes from the same player are waiting or
// verified already; `id` names that job and nothing new is stored.
enum class EnqueueResult { kQueued, kAlreadyQueued, kShareFull, kFailed };

class ReplayQueue {
  public:
    // A queue on a connection of its own to `database`.
    explicit ReplayQueue(db::Database& database);
    ReplayQueue(const ReplayQueue&) = delete;
    ReplayQueue& operator=(const ReplayQueue&) = delete;

    // Stores a pending replay; when it returns true the row is committed.
    // `receivedMs` is milliseconds since 1970. False with a message (nothing
    // stored) for bytes over kMaxReplayBytes or a database failure.
    bool Enqueue(std::string_view claimedUserId, std::string_view bytes, int64_t receivedMs,
                 int64_t& id, std::string& error);

    // Enqueue for an upload from `address` (the key its sender is counted
    // under): kShareFull, storing nothing, when that address or the claimed
    // player already has kMaxWaitingPerShare replays waiting. Several
    // servers on one PostgreSQL may each let one more in at the same moment.
    // A re-upload (the same bytes by their SHA-256, the same claimed player)
    // of a job waiting or verified is kAlreadyQueued: verified once, credited
    // once. One that was refused may be tried again.
    EnqueueResult EnqueueShared(std::string_view claimedUserId, std::string_view address,
                                std::string_view bytes, int64_t receivedMs, int64_t& id,
                                std::string& error);

    // Takes a job that is pending or whose lease ran out, for leaseMs: the
    // lowest turn, the oldest of those; a job that timed out once only when
    // no other job is waiting or running.
    ClaimResult Claim(int leaseMs, ReplayJob& job, std::string& error);

    // Records the outcome of `job`'s claim and, when verified, its game's
    // checkpoints and the player's raised proved best, in one transaction.
    // A verified game that shares a checkpoint with a game credited to
    // another player is recorded refused instead (Refusal::kCopiedGame): the
    // unique checkpoints make that check and the credit one step, so of two
    // copies judged at once on any number of servers only one is credited.
    // `recorded`, when given, gets the outcome as recorded. False when the
    // claim is no longer the job's latest (nothing recorded) or the database
    // failed. Asking again with the same outcome is safe: true, recorded once.
    bool Finish(const ReplayJob& job, const ReplayOutcome& outcome, std::string& error,
                ReplayOutcome* recorded = nullptr);

    // A claimed job whose first verification timed out goes back to wait
    // for an idle queue; false when the claim is no longer held or it had
    // timed out before (its timeout is then final).
    bool Postpone(const ReplayJob& job, std::string& error);

    // Puts a claimed job back to pending without counting the claim (the
    // verifier itself could not run; the replay is not at fault).
    bool Release(const ReplayJob& job, std::string& error);

    // One job as stored; false when there is none with that id.
    bool Read(int64_t id, ReplayRecord& out, std::string& error);

    // The proved best of a player in a game type; 0 when none.
    bool ProvedBest(std::string_view userId, int32_t gameType, int32_t& score, std::string& error);

    // Keeps the bytes of each proved best's proof and of the last
    // `keepPerPlayer` verified replays of each player, and drops those of
    // the other verified ones (of `userId` alone, or everyone's when empty);
    // their rows, sizes and hashes stay. `pruned`: how many were dropped.
    bool Prune(int keepPerPlayer, std::string_view userId, int64_t& pruned, std::string& error);

    // Bytes of replays stored, all jobs together.
    bool StoredBytes(int64_t& bytes, std::string& error);

    // Jobs not yet judged (pending or running).
    bool Waiting(int64_t& count, std::string& error);

  private:
    // The connection, taken for one call: a caller waits at most kLockWait
    // for another's call to end, so none queues for long behind a stalled
    // one. Given back when the Hold ends.
    class Hold {
      public:
        ~Hold();
        ReplayQueue* queue = nullptr;
    };
    bool Take(Hold& hold, std::string& error);

    std::mutex mutex_;
    std::condition_variable free_;
    bool busy_ = false;  // a call holds the connection
    std::unique_ptr<db::Connection> conn_;
};

// Milliseconds since 1970 by this machine's clock.
int64_t NowMs();

}  // namespace scored
