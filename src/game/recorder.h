// recorder.h: keeps a replay of every finished game.
//
// The game calls bbRecorderAfterUpdate at the end of each update. When an
// update leaves the game about to start, the recorder takes a snapshot of the
// state and starts the tape (host/tape.h); every 60 updates it hashes the
// state; when the game has been recorded and the menu is back, it closes the
// tape, adds the final hash and writes the replay into the folder "replays"
// beside the state file (bbRecorderStore). A game longer than the tape holds
// is not kept. Nothing here can disturb the game: every failure only means
// that this game has no replay.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/replay_file.h"

void bbRecorderAfterUpdate();
// Stops a recording under way without keeping it (tests).
void bbRecorderAbandon();

// The identity of this build as replays name it.
std::string bbReplayBuildIdentity();
// Hash of every file under the data folder (path and bytes); cached after
// the first call for the life of the process.
uint64_t bbReplayDataHash();
void bbReplayForgetDataHash();

// Writes the replay atomically into `folder` (created if missing) as
// game-<sequence>-t<type>-s<score>.qvr through a temporary ".writing-<pid>",
// and syncs the folder after the rename. Then it mends the writes of killed
// processes (a dead writer's temporary file is kept as a replay when it holds
// a whole one, removed otherwise), keeps the best game of each game type and
// the kReplaysKept most recent games and removes older ones.
// Returns false when it could not be written.
constexpr int kReplaysKept = 10;
bool bbRecorderStore(const ReplayFile& replay, const std::string& folder);

// The last replay the recorder finished in this process, and how many it has
// finished (tools and tests).
const ReplayFile* bbRecorderLastReplay();
uint32_t bbRecorderFinished();
// Where finished replays are written: "replays" beside the state file unless
// a tool chooses another folder ("" keeps them in memory only).
void bbRecorderSetFolder(const std::string& folder);
const std::string& bbRecorderFolder();
// The paths of the kept best replay of each game type in that folder (the
// ones bbRecorderStore never removes); none while replays stay in memory.
std::vector<std::string> bbRecorderKeptBests();
