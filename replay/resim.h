// resim.h: re-running a recorded game on the game's own code.
//
// bbReplayVerify re-simulates a replay headless: no window (OpenGL is a layer
// that does nothing), no network (replies come from the tape) and, unless
// asked, no audio device. It starts the game as the program does, loads the
// data folder, derives the game's start from the few values of the replay's
// starting state a new game depends on (replay/start.h), then runs the
// tape's updates, renders and resumes, comparing the state's hash at each
// checkpoint. bbReplayWatch plays a replay back in the game's window at its
// own pace with sound. Both take over the process's game globals.
//
// Refused (a message, nothing run): malformed files, a replay of another
// build, layout or data folder, a start that is not a new game's. Refused
// once run: a tape that makes the game end the program (F4, Quit, a runtime
// error), which no recorded game does. What a reproduced replay proves is
// read from the re-run game's own state at its end (game type, score, user
// id, name): a header that claims anything else is diverged. Diverged: the
// first checkpoint whose hash differs, or the update where the game asked the
// tape for something it does not hold.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/replay_file.h"

enum class ReplayVerdict { Reproduced, Diverged, Refused };

struct ReplayOptions {
    std::string dataFolder;    // the game's data folder
    bool audioDevice = false;  // open the audio device as the game does
};

struct ReplayResult {
    ReplayVerdict verdict = ReplayVerdict::Refused;
    std::string message;   // why refused, or what diverged
    int32_t gameType = 0;  // the re-run game's once it ran to the end; else as recorded
    int32_t score = 0;     // the same
    std::string userId;    // the re-run game's player, once it ran to the end
    std::string name;
    uint32_t updates = 0;     // recorded updates
    uint32_t divergedAt = 0;  // first update found different
    uint32_t simulated = 0;   // updates re-run
    // The game's identity-free fingerprint (replay/fingerprint.h): the seed
    // its first update drew from the clock, and the hashes at every
    // kFingerprintEvery updates, as far as the re-run went.
    uint32_t seed = 0;
    std::vector<uint64_t> fingerprint;
};

ReplayResult bbReplayVerify(const std::vector<uint8_t>& bytes, const ReplayOptions& options);
// A decoded replay (the file's checks done).
ReplayResult bbReplayVerifyDecoded(const ReplayFile& replay, const ReplayOptions& options);

// On a game already started: checks the replay was made by this build, its
// game state's layout and data folder, loads its starting state and starts
// its tape. "" or why it is refused.
std::string bbReplayLoadStart(const ReplayFile& replay);

// The two halves of a verification, for measuring the second alone: start
// the game on a headless stage and load the replay's state ("" or why not),
// then run its tape against its checkpoints.
class ReplayStage;
std::string bbReplayPrepare(ReplayStage& stage, const ReplayFile& replay,
                            const ReplayOptions& options);
// Nothing draws, so the draw records are written only in the updates at a
// checkpoint and in the `recordsBefore` updates before it (1: what every
// recorded game needs; a game whose lists that leaves unwritten at a
// checkpoint is run again from its start with every record).
ReplayResult bbReplayRun(const ReplayFile& replay, uint32_t recordsBefore = 1);
// The same on a stage already started (a warm verifier's child, forked from
// a process that started it once): the identity checks, the state, the run.
std::string bbReplayPrepareStarted(const ReplayFile& replay, const ReplayOptions& options);
ReplayResult bbReplayRunStarted(const ReplayFile& replay, const ReplayOptions& options);
ReplayResult bbReplayRunOnStage(ReplayStage& stage, const ReplayFile& replay,
                                const ReplayOptions& options);

// Opens the game's window and plays the replay, checking its checkpoints;
// returns when it ends or the player presses Escape or closes the window. ""
// or why it could not start, or where it diverged.
std::string bbReplayWatch(const ReplayFile& replay, const ReplayOptions& options);

// OpenAL Soft's backend list for verify (ALSOFT_DRIVERS): naming none it
// knows leaves the engine without a device, as on a machine with no sound
// card.
constexpr char kReplayNoAudioDrivers[] = "none";

// The whole of standard input, refused past the largest replay file: "" or
// why not.
std::string bbReplayReadStandardInput(std::vector<uint8_t>& bytes);
// Runs `verify` with the game's console lines on standard error, so that
// standard output carries only the answer.
ReplayResult bbReplayQuietly(const std::function<ReplayResult()>& verify);
// verify's exit status: 0 reproduced, 1 diverged, 2 refused.
int bbReplayExitStatus(const ReplayResult& result);

// The data folder beside this executable.
std::string bbReplayDefaultDataFolder();

// The verdict as one JSON object and as text lines. A reproduced game's
// object carries "fingerprint": one string, the seed in 8 hex digits, ':',
// then the hash at every kFingerprintEvery updates in 16 hex digits each,
// separated by ','. At most kFingerprintMax hashes: 2,184 characters.
std::string bbReplayResultJson(const ReplayResult& result);
std::string bbReplayResultText(const ReplayResult& result);
