// steps.h: a replay's tape run one update at a time against its checkpoints.
//
// The one home of the step dispatch shared by `verify`, `watch` and the web
// player: between two updates the tape holds the renders to draw and the
// resumes to pass on; each update is run on the game, then the game state's
// hash is compared with the checkpoint recorded for that update.
//
// Use, once the replay's starting state is loaded and its tape started
// (bbReplayPrepare or the watch's own start):
//   ReplayStepper stepper(replay);
//   while (stepper.Step() == ReplayStep::Updated) { ...draw, wait, seek... }
//   ReplayResult result = stepper.Finish();   // the verdict; stops the tape
// Step after the end keeps answering how it ended. The replay must outlive
// the stepper.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "game/replay_file.h"
#include "game/snapshot.h"
#include "replay/resim.h"
#include "wire/longest_game.h"

enum class ReplayStep {
    Updated,   // one more update ran and met its checkpoint, if it had one
    Ended,     // the tape holds no more steps
    Diverged,  // the game asked the tape for what it does not hold, or a hash differs
    // Only with records written at checkpoints: a checkpoint came where the
    // draw lists held records left unwritten, so it could not be compared.
    // Nothing is judged: run the replay again from its start with every record.
    Incomplete,
};

class ReplayStepper {
  public:
    // `awayRenders`: the renders out of focus a replay may hold in all.
    explicit ReplayStepper(const ReplayFile& replay,
                           uint32_t awayRenders = wire::kAwayRenderAllowance);

    ~ReplayStepper();
    ReplayStepper(const ReplayStepper&) = delete;
    ReplayStepper& operator=(const ReplayStepper&) = delete;

    // For a re-run whose renders draw nothing: writes the draw records only in
    // the updates at a checkpoint and the `before` updates before it (the
    // lists are otherwise read by nothing), which saves most of an update's
    // drawing. A checkpoint whose lists still hold an unwritten record (with
    // 1, two updates in a row recording too little to commit) ends the run as
    // Incomplete.
    void WriteRecordsOnlyAtCheckpoints(uint32_t before = 1);
    // Compares checkpoints 64 at a time (a minute of play), their hashes
    // worked out side by side, which takes a fraction of hashing each alone.
    // Fewer are kept when their states are large (a game's are about 50 KB;
    // a tape's replies can make them megabytes): what they keep stays near
    // kTogetherBytes. The run then goes on up to 63 checkpoints past one that
    // differs before it stops (never past the replay's header); the verdict,
    // the update it names and what the result says was run stay those of a
    // comparison at each checkpoint.
    void CompareCheckpointsTogether();
    static constexpr size_t kTogether = kSnapshotWideChains;
    static constexpr size_t kTogetherBytes = 16u << 20;
    // Compares the checkpoints still waiting; true when one differs, the
    // verdict then Diverged there. For a caller stopped by something else
    // (the game ending its process), which the earlier difference outranks.
    bool CompareWaitingCheckpoints();
    // Runs the tape's renders and resumes up to its next update, then the
    // update, then its checkpoint.
    ReplayStep Step();
    // Updates run so far.
    uint32_t Updates() const;
    // The verdict on the run so far (the tape's end, its checkpoints, what the
    // re-run game reached); stops the tape.
    ReplayResult Finish();

  private:
    // The checkpoint due after `update`: compared now, or kept for later.
    ReplayStep MeetCheckpoint(uint32_t update);

    const ReplayFile& replay_;
    ReplayResult result_;
    size_t next_ = 0;  // the checkpoint to meet next
    // The renders since the last update, whether a resume came among them,
    // and the renders past one per update so far (the window away).
    const uint32_t awayRenderLimit_;
    uint32_t rendersSinceUpdate_ = 0;
    bool resumedSinceUpdate_ = false;
    uint32_t awayRenders_ = 0;
    bool stopped_ = false;
    size_t waitingBytes_ = 0;  // what the waiting states keep
    bool together_ = false;
    std::array<SnapshotHashInput, kTogether> waitingStates_;
    std::array<ReplayCheckpoint, kTogether> waiting_;
    size_t waitingCount_ = 0;
    uint32_t cutAt_ = 0;  // a late-found difference's update: where the verdict ends the run
    bool recordsAtCheckpointsOnly_ = false;
    uint32_t recordsBefore_ = 0;  // updates before a checkpoint that write them too
    ReplayStep last_ = ReplayStep::Updated;
};

// What the header says before anything ran: its game type, score and updates.
ReplayResult bbReplayResultOf(const ReplayFile& replay);
