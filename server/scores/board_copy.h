// scores/board_copy.h: moving a whole board from one database to another
// (`quorvane-scored --copy-from FILE --db postgresql://...`).
//
// Copies every table the board needs: the scores with their tie order, the
// hidden players, the moderation log, the stored replays with their verdicts,
// the proved bests and the verified games' credited checkpoints, in one
// transaction on the target, which must hold no
// scores and no replays. Afterwards the target's own numbering (tie order,
// replay ids) continues after the copied rows. On failure the target keeps
// nothing of the copy.
#pragma once

#include <cstdint>
#include <string>

#include "db/database.h"

namespace scored {

struct CopyCounts {
    int64_t scores = 0;
    int64_t hiddenUsers = 0;
    int64_t logEntries = 0;
    int64_t deletedEntries = 0;  // each with the score at or below which it stays off
    int64_t replays = 0;
    int64_t provedBests = 0;
    int64_t checkpoints = 0;  // of verified games, with the player each is credited to
};

bool CopyBoard(db::Database& from, db::Database& to, CopyCounts& counts, std::string& error);

// "12 scores, 1 hidden player, 3 moderation log entries, 1 deleted entry, 4 replays,
// 2 proved bests, 6 credited checkpoints"
std::string DescribeCopy(const CopyCounts& counts);

}  // namespace scored
