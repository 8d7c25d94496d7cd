// admin.cpp: reading and running the moderation commands.
#include "ops/admin.h"

#include <getopt.h>

#include "scores/boards.h"
#include "scores/reply.h"
#include "scores/submission.h"

namespace scored {

// Written unchanged to `out` when the parsed action is kHelp.
const char* const kAdminUsage =
    "Usage: quorvane-scored admin [--db DATABASE] COMMAND\n"
    "Moderates the online boards in the database every server instance reads.\n"
    "\n"
    "  list USERID          the user's entries and whether the user is hidden\n"
    "  hide USERID          hide the user on every board (the game's and the web page)\n"
    "  show USERID          show the user again\n"
    "  delete USERID TYPE   delete the user's entry on one board (1 Slow, 2 Normal, 3 Fast)\n"
    "                       for good: neither a submission nor the same games bring it\n"
    "                       back, only a better verified game\n"
    "  log                  the latest changes, numbered\n"
    "  undo LOG             reverse the change numbered LOG, restoring what it removed\n"
    "  prune [KEEP]         drop the bytes of stored replays but each proved best's proof\n"
    "                       and the last KEEP verified of each player (default 5)\n"
    "\n"
    "  --db DATABASE        SQLite file or postgresql:// URI (default: the service's,\n"
    "                       /var/lib/quorvane-scored/scores.db)\n"
    "\n"
    "Changes are logged in the database and on standard output. Exit status: 0 done,\n"
    "1 the database failed, 2 a bad command, 3 nothing to do (no such entry, already so).\n";

namespace {

constexpr int kLogLines = 50;  // entries `admin log` shows

// Accepts only text of exactly kUserIdLength characters, all ASCII digits. An empty string fails
// the length test, and signs or spaces fail the digit test.
bool IsUserId(const std::string& text) {
    if (text.size() != size_t(kUserIdLength)) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// A name as a terminal shows it harmlessly: printable ASCII, others as "?".
std::string Printable(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        // This catches every byte outside 32..126 whether char is signed or not. Signed bytes
        // above 127 are negative and fail c < 32, and unsigned ones fail c > 126. For example, a
        // tab and each byte of an accented letter become '?'.
        if (c < 32 || c > 126) c = '?';
    }
    return out;
}

// Prints a summary line first. The column header and the rows follow only when there are entries.
// Names go through Printable because they are read from the database.
void PrintEntries(const std::string& userId, const std::vector<UserEntry>& entries, bool hidden,
                  FILE* out) {
    std::fprintf(out, "user %s: %s, %zu %s\n", userId.c_str(), hidden ? "hidden" : "shown",
                 entries.size(), entries.size() == 1 ? "entry" : "entries");
    if (entries.empty()) return;
    // The header widths match the row format below. printf pads but never truncates, so a name
    // longer than 13 characters pushes the later columns of its row to the right.
    std::fprintf(out, "%-4s %-6s %-13s %8s %7s %s\n", "type", "board", "name", "score", "emails",
                 "reached");
    for (const UserEntry& e : entries) {
        std::fprintf(out, "%-4d %-6s %-13s %8d %7d %s\n", e.gameType,
                     std::string(GameTypeName(e.gameType)).c_str(), Printable(e.name).c_str(),
                     e.score, e.count, FormatDate(e.reachedAt).c_str());
    }
}

// Prints the entries in the order they are given. A zero game type or replay id prints as "-"
// rather than 0, and an undone change is marked at the end of its row.
void PrintLog(const std::vector<LogEntry>& entries, FILE* out) {
    std::fprintf(out, "%-6s %-16s %-6s %-17s %-4s %8s %8s %7s %s\n", "log", "when", "action",
                 "user", "type", "score", "proved", "replay", "by");
    for (const LogEntry& e : entries) {
        const std::string type = e.gameType != 0 ? std::to_string(e.gameType) : "-";
        const std::string replay = e.replayId != 0 ? std::to_string(e.replayId) : "-";
        // The id is cast to long long so that %lld matches whatever integer type LogEntry uses.
        // The user id and the author go through Printable, like names do.
        std::fprintf(out, "%-6lld %-16s %-6s %-17s %-4s %8d %8d %7s %s%s\n",
                     static_cast<long long>(e.id), FormatDate(e.doneAt).c_str(), e.action.c_str(),
                     Printable(e.userId).c_str(), type.c_str(), e.score, e.provedScore,
                     replay.c_str(), Printable(e.by).c_str(), e.undone ? " (undone)" : "");
    }
}

}  // namespace

// Parses the options with getopt_long, then reads the words left after them: the verb, then its
// arguments. Each failure sets `error` and returns nullopt, with the comma operator doing both in
// one statement.
std::optional<AdminCommand> ParseAdminCommand(int argc, char** argv, std::string& error) {
    enum { kDb = 1000, kHelp };
    static const option kOptions[] = {{"db", required_argument, nullptr, kDb},
                                      {"help", no_argument, nullptr, kHelp},
                                      {nullptr, 0, nullptr, 0}};
    AdminCommand command;
    // In glibc, setting optind to 0 also resets getopt's internal state, so a second scan starts
    // cleanly. argv[0], the word admin, is skipped like a program name.
    optind = 0;  // a fresh scan
    opterr = 0;  // the messages are ours
    int option;
    // The leading ':' makes a missing --db value return ':' instead of '?', so the two cases get
    // different messages. Both -h and --help reach the final else branch.
    while ((option = getopt_long(argc, argv, ":h", kOptions, nullptr)) != -1) {
        // The argument getopt last consumed, named in the messages below.
        const std::string word = optind > 0 ? argv[optind - 1] : "";
        if (option == '?') return error = "unknown option " + word, std::nullopt;
        if (option == ':') return error = word + " needs a value", std::nullopt;
        if (option == kDb) {
            // "--db=" with nothing after it is refused. An empty database field would otherwise
            // silently mean the server's default.
            if (*optarg == '\0') return error = "--db needs a database", std::nullopt;
            command.database = optarg;
        } else {
            command.action = AdminCommand::Action::kHelp;
        }
    }
    // Help wins over everything else: the words after it are never checked, so `admin --help
    // bogus` still succeeds.
    if (command.action == AdminCommand::Action::kHelp) return command;
    // These are the words left after the options. getopt_long moves options ahead of the other
    // words, so `admin list X --db F` also yields {list, X}.
    const std::vector<std::string> rest(argv + optind, argv + argc);
    if (rest.empty()) return error = "no command", std::nullopt;
    const std::string& verb = rest[0];
    if (verb == "log") {
        if (rest.size() != 1) return error = "log takes nothing more", std::nullopt;
        command.action = AdminCommand::Action::kLog;
        return command;
    }
    if (verb == "undo") {
        // Allowing at most 18 digits keeps std::stoll in range. The largest such number,
        // 999999999999999999, is below the int64 maximum of about 9.2e18. Signs and spaces fail
        // the digit check.
        const bool number = rest.size() == 2 && !rest[1].empty() && rest[1].size() <= 18 &&
                            rest[1].find_first_not_of("0123456789") == std::string::npos;
        if (!number) return error = "undo needs a log number (see admin log)", std::nullopt;
        command.action = AdminCommand::Action::kUndo;
        command.logId = std::stoll(rest[1]);
        return command;
    }
    if (verb == "prune") {
        command.action = AdminCommand::Action::kPrune;
        if (rest.size() > 2) return error = "prune takes at most a count", std::nullopt;
        if (rest.size() == 2) {
            const std::string& keep = rest[1];
            // Up to six digits, so the count is at most 999999 and fits an int. An explicit 0 is
            // accepted. When no count is given, keep stays -1.
            if (keep.empty() || keep.size() > 6 ||
                keep.find_first_not_of("0123456789") != std::string::npos)
                return error = "not a count: " + keep, std::nullopt;
            command.keep = std::stoi(keep);
        }
        return command;
    }
    // Counts the words including the verb: delete USERID TYPE is three, the other verbs two. An
    // unknown verb is refused below before this count is used.
    const size_t wanted = verb == "delete" ? 3 : 2;
    if (verb == "list") {
        command.action = AdminCommand::Action::kList;
    } else if (verb == "hide") {
        command.action = AdminCommand::Action::kHide;
    } else if (verb == "show") {
        command.action = AdminCommand::Action::kShow;
    } else if (verb == "delete") {
        command.action = AdminCommand::Action::kDelete;
    } else {
        return error = "unknown command " + verb, std::nullopt;
    }
    if (rest.size() != wanted) {
        return error = verb + (wanted == 3 ? " needs a user id and a type" : " needs a user id"),
               std::nullopt;
    }
    if (!IsUserId(rest[1])) {
        return error = "not a user id (17 digits): " + rest[1], std::nullopt;
    }
    command.userId = rest[1];
    if (wanted == 3) {
        // Accepts one character from '1' to '0' + kGameTypes. With kGameTypes 3, as the message
        // states, "3" passes while "0", "4" and "12" fail. The digit minus '0' is the type.
        if (rest[2].size() != 1 || rest[2][0] < '1' || rest[2][0] > '0' + kGameTypes) {
            return error = "not a game type (1..3): " + rest[2], std::nullopt;
        }
        command.gameType = rest[2][0] - '0';
    }
    return command;
}

// Each database failure breaks out of the switch to the shared message at the end, which returns
// 1. Every other outcome prints its own message and returns from inside its case.
int RunAdminCommand(const AdminCommand& command, BoardView& moderation, const std::string& by,
                    int64_t now, FILE* out, FILE* err) {
    std::string error;
    // Points into `command`, which outlives this call. It is empty for the actions that name no
    // user.
    const char* id = command.userId.c_str();
    switch (command.action) {
        case AdminCommand::Action::kHelp:
            std::fputs(kAdminUsage, out);
            return 0;
        case AdminCommand::Action::kList: {
            std::vector<UserEntry> entries;
            bool hidden = false;
            // A user with no entries still prints the hidden state and returns 0. Only a failed
            // read breaks out.
            if (!moderation.UserEntries(command.userId, entries, hidden, error)) break;
            PrintEntries(command.userId, entries, hidden, out);
            return 0;
        }
        case AdminCommand::Action::kHide:
        case AdminCommand::Action::kShow: {
            const bool hide = command.action == AdminCommand::Action::kHide;
            const ModerationResult result =
                moderation.SetHidden(command.userId, hide, by, now, error);
            if (result == ModerationResult::kFailed) break;
            if (result == ModerationResult::kNoEntry) {
                std::fprintf(err, "quorvane-scored admin: user %s has no entry\n", id);
                return 3;
            }
            // Written to `out` because it is not an error, but the status is 3 so a script can
            // tell that nothing changed.
            if (result == ModerationResult::kAlreadySo) {
                std::fprintf(out, "user %s was already %s\n", id, hide ? "hidden" : "shown");
                return 3;
            }
            std::fprintf(out, "user %s is now %s on every board (by %s)\n", id,
                         hide ? "hidden" : "shown", by.c_str());
            return 0;
        }
        case AdminCommand::Action::kPrune:
            // Prune is not run here. Reaching this case prints the message through the shared
            // failure path and returns 1.
            error = "prune runs on the replay queue";
            break;
        case AdminCommand::Action::kDelete: {
            const ModerationResult result =
                moderation.DeleteEntry(command.userId, command.gameType, by, now, error);
            if (result == ModerationResult::kFailed) break;
            const std::string board(GameTypeName(command.gameType));
            if (result == ModerationResult::kNoEntry) {
                std::fprintf(err, "quorvane-scored admin: user %s has no entry on the %s board\n",
                             id, board.c_str());
                return 3;
            }
            // Every result other than kFailed and kNoEntry is reported as a deletion.
            std::fprintf(out, "deleted the entry of user %s on the %s board (by %s)\n", id,
                         board.c_str(), by.c_str());
            return 0;
        }
        case AdminCommand::Action::kUndo: {
            const ModerationResult result = moderation.Undo(command.logId, by, now, error);
            if (result == ModerationResult::kFailed) break;
            // Maps the three refusals Undo can return to messages. nullptr means none of them
            // applies, and that result is reported as done.
            const char* why = result == ModerationResult::kNoLogEntry      ? "no such log entry"
                              : result == ModerationResult::kAlreadyUndone ? "already undone"
                              : result == ModerationResult::kCannotUndo    ? "an undo is not undone"
                                                                           : nullptr;
            if (why != nullptr) {
                std::fprintf(err, "quorvane-scored admin: log entry %lld: %s\n",
                             static_cast<long long>(command.logId), why);
                return 3;
            }
            std::fprintf(out, "undid log entry %lld (by %s)\n",
                         static_cast<long long>(command.logId), by.c_str());
            return 0;
        }
        case AdminCommand::Action::kLog: {
            std::vector<LogEntry> entries;
            // ReadLog is asked for at most kLogLines entries.
            if (!moderation.ReadLog(kLogLines, entries, error)) break;
            PrintLog(entries, out);
            return 0;
        }
    }
    // Reached only through a break. The text comes from the failing BoardView call or from the
    // prune case.
    std::fprintf(err, "quorvane-scored admin: %s\n", error.c_str());
    return 1;
}

}  // namespace scored
