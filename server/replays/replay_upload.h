// replay_upload.h: checking the address of a replay upload.
//
// The game posts the replay of each game whose score it submitted to
// /Replay.php?Game=NNNN&User=UUUUUUUUUUUUUUUUU, the replay's bytes as the
// body. The user id is only what the upload claims: the verifier takes the
// player from the re-run game and refuses a replay that names another one.
// ReadReplayUpload accepts exactly the query the game sends (this server's
// game number, a 17-digit user id) and refuses anything else with a reason.
// ReplayBodyRefusal reads only the body's header, with the game's own reader,
// and refuses a replay longer than the longest game of the type and score it
// claims (wire/longest_game.h: the rules plus kPauseAllowanceMinutes of pause),
// of a game type or score the game cannot have, or whose checkpoints are not
// the recorder's; the verifier never re-runs more updates than that header
// says, so this bounds what an upload can cost. Bytes whose header cannot be
// read are left to the verifier, which refuses them before running anything.
//
//   ReplayUpload u = ReadReplayUpload(query);
//   if (!u.ok()) refuse(400, u.refusal);
//   else if (auto why = ReplayBodyRefusal(body); !why.empty()) refuse(400, why);
//   else queue(u.userId, body);
#pragma once

#include <string>
#include <string_view>

#include "wire/contract.h"

namespace scored {

constexpr const char* kReplayPath = wire::kReplayPath.data();  // a literal: ends in NUL

struct ReplayUpload {
    std::string userId;
    std::string refusal;
    bool ok() const { return refusal.empty(); }
};

ReplayUpload ReadReplayUpload(std::string_view query);
// "" or why the replay's header is refused at once.
std::string ReplayBodyRefusal(std::string_view body);

}  // namespace scored
