// steps.cpp: ReplayStepper, the step dispatch over a replay's tape.
//
// Owns no globals: it drives the game's application through bb_app__app and
// bb_app__delegate and reads the tape's position from tape.h.
#include "replay/steps.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "framework/framework.h"
#include "game/game.h"
#include "game/snapshot.h"
#include "host/app.h"
#include "host/tape.h"
#include "replay/fingerprint.h"

namespace {

constexpr char kCheckpointDiffers[] = "the game state differs from the recorded checkpoint";

void Diverged(ReplayResult& r, uint32_t update, const std::string& why) {
    r.verdict = ReplayVerdict::Diverged;
    r.divergedAt = std::max<uint32_t>(update, 1);
    r.message = why;
}

// What the re-run game itself says at its end, over the header's claims; a
// claim that differs makes the replay diverged at its last update.
void TakeRerunState(const ReplayFile& replay, ReplayResult& r) {
    r.gameType = bb_zolt_ZOLT_GameType;
    r.score = static_cast<int32_t>(std::trunc(bb_zolt_plr[kPlrScore]));
    r.userId = bbStringToUtf8(bb_zolt_MyUserID());
    r.name = bbStringToUtf8(bb_zolt_MyName());
    std::string claim;
    if (replay.gameType != r.gameType) claim = "game type " + std::to_string(replay.gameType);
    if (replay.score != r.score) claim = "score " + std::to_string(replay.score);
    if (replay.userId != r.userId) claim = "user id " + replay.userId;
    if (replay.name != r.name) claim = "name " + replay.name;
    if (!claim.empty())
        Diverged(r, r.simulated, "the replay claims " + claim + ", which its game did not reach");
}

// One hash of the identity-free trajectory every kFingerprintEvery updates,
// beside the seed the game drew its first update with.
void TakeFingerprint(uint32_t update, ReplayResult& r) {
    if (update == 1) r.seed = static_cast<uint32_t>(bb_zolt_ZOLT_Seed);
    if (update % kFingerprintEvery == 0 && r.fingerprint.size() < kFingerprintMax)
        r.fingerprint.push_back(bbReplayIdentityFreeHash());
}

}  // namespace

ReplayResult bbReplayResultOf(const ReplayFile& replay) {
    ReplayResult r;
    r.gameType = replay.gameType;
    r.score = replay.score;
    r.updates = replay.updates;
    // One allocation for the fingerprint, however many hashes it takes.
    r.fingerprint.reserve(std::min<size_t>(replay.updates / kFingerprintEvery, kFingerprintMax));
    return r;
}

ReplayStepper::ReplayStepper(const ReplayFile& replay, uint32_t awayRenders)
    : replay_(replay), result_(bbReplayResultOf(replay)), awayRenderLimit_(awayRenders) {}

ReplayStepper::~ReplayStepper() {
    bbZoltWriteRecords(true);
}

void ReplayStepper::WriteRecordsOnlyAtCheckpoints(uint32_t before) {
    recordsAtCheckpointsOnly_ = true;
    recordsBefore_ = before;
}

void ReplayStepper::CompareCheckpointsTogether() {
    together_ = true;
}

bool ReplayStepper::CompareWaitingCheckpoints() {
    if (waitingCount_ == 0) return false;
    std::array<uint64_t, kTogether> hashes{};
    const size_t count = waitingCount_;
    waitingCount_ = 0;
    waitingBytes_ = 0;
    bbSnapshotHashTogether({waitingStates_.data(), count}, hashes);
    for (size_t i = 0; i < count; ++i) {
        if (hashes[i] == waiting_[i].hash) continue;
        Diverged(result_, waiting_[i].update, kCheckpointDiffers);
        cutAt_ = waiting_[i].update;
        last_ = ReplayStep::Diverged;
        return true;
    }
    return false;
}

uint32_t ReplayStepper::Updates() const {
    return bbTapeUpdates();
}

ReplayStep ReplayStepper::Step() {
    if (last_ != ReplayStep::Updated) return last_;
    for (TapeEvent step; (step = bbTapeNextStep()) != TapeEvent::End;) {
        if (step == TapeEvent::Render) {
            if (++rendersSinceUpdate_ > 1 && ++awayRenders_ > awayRenderLimit_) {
                if (CompareWaitingCheckpoints()) return last_;
                Diverged(result_, bbTapeUpdates() + 1,
                         "the tape renders longer out of focus than a replay may");
                return last_ = ReplayStep::Diverged;
            }
            bb_app__delegate->RenderGame();
        } else if (step == TapeEvent::Resume) {
            resumedSinceUpdate_ = true;
            bb_app__app->p_OnResume();
        } else if (rendersSinceUpdate_ > 1 && !resumedSinceUpdate_) {
            // In focus the game renders once before each pass's updates.
            if (CompareWaitingCheckpoints()) return last_;
            Diverged(result_, bbTapeUpdates() + 1, "the tape renders more often than the game can");
            return last_ = ReplayStep::Diverged;
        } else if (bbTapeUpdates() >= replay_.updates) {
            // Past the header's last update: never run, so a replay costs no
            // more updates than its header, which the server has bounded.
            if (CompareWaitingCheckpoints()) return last_;
            Diverged(result_, replay_.updates + 1,
                     "the tape holds more updates than the replay's header says");
            return last_ = ReplayStep::Diverged;
        } else {
            rendersSinceUpdate_ = 0;
            resumedSinceUpdate_ = false;
            const auto& checkpoints = replay_.checkpoints;
            if (recordsAtCheckpointsOnly_) {
                // A checkpoint after this update or soon after: the committed
                // list it hashes may be this update's.
                const uint32_t coming = bbTapeUpdates() + 1;
                bbZoltWriteRecords(next_ < checkpoints.size() &&
                                   checkpoints[next_].update - coming <= recordsBefore_);
            }
            bb_app__delegate->UpdateGame();
            const uint32_t update = bbTapeUpdates();
            if (bbTapeDiverged()) {
                CompareWaitingCheckpoints();
                return last_ = ReplayStep::Diverged;
            }
            TakeFingerprint(update, result_);
            if (next_ < checkpoints.size() && checkpoints[next_].update == update)
                return MeetCheckpoint(update);
            return ReplayStep::Updated;
        }
    }
    if (CompareWaitingCheckpoints()) return last_;
    return last_ = ReplayStep::Ended;
}

ReplayStep ReplayStepper::MeetCheckpoint(uint32_t update) {
    const ReplayCheckpoint& checkpoint = replay_.checkpoints[next_];
    if (!bbZoltDrawListsWhole()) {
        if (CompareWaitingCheckpoints()) return last_;
        return last_ = ReplayStep::Incomplete;
    }
    const bool last = ++next_ == replay_.checkpoints.size();
    if (together_) {
        waitingStates_[waitingCount_].Take(last);
        waitingBytes_ += waitingStates_[waitingCount_].KeptBytes();
        waiting_[waitingCount_++] = checkpoint;
        const bool full = waitingCount_ == kTogether || waitingBytes_ >= kTogetherBytes;
        if ((full || last) && CompareWaitingCheckpoints()) return last_;
    } else if (bbSnapshotHash(last) != checkpoint.hash) {
        Diverged(result_, update, kCheckpointDiffers);
        return last_ = ReplayStep::Diverged;
    }
    return ReplayStep::Updated;
}

ReplayResult ReplayStepper::Finish() {
    if (stopped_) return result_;
    bbZoltWriteRecords(true);
    CompareWaitingCheckpoints();  // a caller that stopped before they were due
    ReplayResult& r = result_;
    r.simulated = bbTapeUpdates();
    if (cutAt_ > 0) {
        // As if the run had stopped at the checkpoint that differs.
        r.simulated = cutAt_;
        r.fingerprint.resize(std::min<size_t>(r.fingerprint.size(), cutAt_ / kFingerprintEvery));
    }
    if (r.verdict != ReplayVerdict::Diverged) {
        if (bbTapeDiverged()) {
            Diverged(r, r.simulated, bbTapeDivergence());
        } else if (r.simulated != replay_.updates || next_ != replay_.checkpoints.size()) {
            Diverged(r, std::min(r.simulated, replay_.updates) + 1,
                     "the replay's updates do not match its checkpoints");
        } else {
            r.verdict = ReplayVerdict::Reproduced;
            TakeRerunState(replay_, r);
        }
    }
    bbTapeStopReplay();
    stopped_ = true;
    return r;
}
