// admin.h: moderation from the command line, `quorvane-scored admin ...`.
//
//   quorvane-scored admin [--db DATABASE] list USERID      the user's entries, hidden or not
//   quorvane-scored admin [--db DATABASE] hide USERID      off every board (replies and page)
//   quorvane-scored admin [--db DATABASE] show USERID      back on the boards
//   quorvane-scored admin [--db DATABASE] delete USERID TYPE   remove one entry for good
//   quorvane-scored admin [--db DATABASE] log                  the latest changes, numbered
//   quorvane-scored admin [--db DATABASE] undo LOG             reverse one change
//   quorvane-scored admin [--db DATABASE] prune [KEEP]         drop stored replays' bytes but
//                                          each proof and the last KEEP per player
//
// The commands work on the database itself (SQLite file or PostgreSQL), so
// every running server shows the change in its next reply; each change is
// written to the database's moderation log in the same transaction and
// reported on standard output. Hiding keeps the scores: showing the user again
// restores them, and the user's later submissions are kept as usual (hidden).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "scores/board_view.h"

namespace scored {

// The database of the packaged service (its state folder and its --db), which
// an operator moderates unless --db names another.
constexpr const char* kServiceDatabase = "/var/lib/quorvane-scored/scores.db";

struct AdminCommand {
    enum class Action {
        kHelp,
        kList,
        kHide,
        kShow,
        kDelete,
        kUndo,
        kLog,
        kPrune
    } action = Action::kList;
    std::string database;  // empty: the server's default
    std::string userId;
    int gameType = 0;   // delete only
    int64_t logId = 0;  // undo only
    int keep = -1;      // prune only: replays kept per player; -1 the server's default
};

// Reads the command line from "admin" on (argv[0] is "admin"; options in any
// order, "--db X" or "--db=X"); nothing, with a message, for anything else.
// getopt_long may reorder argv.
std::optional<AdminCommand> ParseAdminCommand(int argc, char** argv, std::string& error);

// Runs a parsed command but prune (which the caller runs on the replay
// queue); messages go to `out` and `err`. Returns the exit
// status: 0 done, 1 the database failed, 3 nothing to do (no such entry, or
// already hidden or shown).
int RunAdminCommand(const AdminCommand& command, BoardView& moderation, const std::string& by,
                    int64_t now, FILE* out, FILE* err);

extern const char* const kAdminUsage;

}  // namespace scored
