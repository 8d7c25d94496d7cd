// admin.h: moderation from the command line, `quorvane-scored admin ...`.
//
//   quorvane-scored admin [--db DATABASE] list USERID      the user's entries, hidden or not
//   quorvane-scored admin [--db DATABASE] hide USERID      off every board (replies and page)
//   quorvane-scored admin [--db DATABASE] show USERID      back on the boards
//   quorvane-scored admin [--db DATABASE] delete USERID TYPE   remove one entry (TYPE 1..3)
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

namespace scored {

// One stored best of a user, as `list` shows it.
struct UserEntry {
    int gameType = 0;  // 1..3
    std::string name;
    int32_t score = 0;
    int32_t count = 0;
    int64_t reachedAt = 0;  // seconds since 1970
};

// What a database offers moderation. Every change also appends to the
// moderation log (when, what, which user, which type, who) atomically.
class Moderation {
  public:
    virtual ~Moderation() = default;
    // The user's rows, best per game type, and whether the user is hidden.
    virtual bool UserEntries(const std::string& userId, std::vector<UserEntry>& entries,
                             bool& hidden, std::string& error) = 0;
    // Hides or shows the user; `changed` is false when it already was so.
    virtual bool SetHidden(const std::string& userId, bool hidden, const std::string& by,
                           int64_t now, bool& changed, std::string& error) = 0;
    // Deletes the user's row of one game type; `existed` is false when there was none.
    virtual bool DeleteEntry(const std::string& userId, int gameType, const std::string& by,
                             int64_t now, bool& existed, std::string& error) = 0;
};

struct AdminCommand {
    enum class Action { kList, kHide, kShow, kDelete } action = Action::kList;
    std::string database;  // empty: the server's default
    std::string userId;
    int gameType = 0;      // delete only
};

// Reads the words after "admin"; nothing, with a message, for anything else.
std::optional<AdminCommand> ParseAdminCommand(const std::vector<std::string>& words,
                                              std::string& error);

// Runs a parsed command; messages go to `out` and `err`. Returns the exit
// status: 0 done, 1 the database failed, 3 nothing to do (no such entry, or
// already hidden or shown).
int RunAdminCommand(const AdminCommand& command, Moderation& moderation, const std::string& by,
                    int64_t now, FILE* out, FILE* err);

extern const char* const kAdminUsage;

}  // namespace scored
