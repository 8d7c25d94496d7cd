// scores/board_view.h: the score database as the web page and the operator see it.
//
// A connection of its own to the database the store writes, for what the
// game's submissions never need: the long boards of the web page (top
// kPageBoardSize), the downloads of verified replays, and moderation
// (`quorvane-scored admin`). Changes go straight to the database, so every
// running server sees them in its next read.
//
//   BoardView view(database, BoardSource::kVerified);
//   PageBoards boards;  view.ReadPage(boards, error);
//   bool changed;       view.SetHidden(userId, true, "alice", time(nullptr), changed, error);
//
// Hidden users are listed in a table of their own, so hiding keeps their
// scores and showing them again restores every entry; nothing hidden is ever
// on a board or downloadable. Each change appends a row to the moderation log
// in the same transaction. Safe to use from several threads (one at a time).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "db/database.h"
#include "scores/boards.h"

namespace scored {

// One stored best of a user, as `admin list` shows it.
struct UserEntry {
    int gameType = 0;  // 1..3
    std::string name;
    int32_t score = 0;
    int32_t count = 0;
    int64_t reachedAt = 0;  // seconds since 1970
};

// One entry of the moderation log, as `admin log` shows it.
struct LogEntry {
    int64_t id = 0;  // what `admin undo` takes
    int64_t doneAt = 0;
    std::string action;  // hide, show, delete, undo
    std::string userId;
    int gameType = 0;  // 0: every type
    std::string by;
    int32_t score = 0;  // what a delete removed: the stored best and the proved one
    int32_t provedScore = 0;
    int64_t replayId = 0;
    bool undone = false;
};

// How a moderation command ended.
enum class ModerationResult {
    kDone,
    kNoEntry,     // the user has no entry (of that type)
    kAlreadySo,   // already hidden or shown
    kNoLogEntry,  // undo: no such log entry
    kAlreadyUndone,
    kCannotUndo,  // undo of an undo
    kFailed,      // the database failed; see the error
};

class BoardView {
  public:
    // Boards come from `source`, chosen once for the server's life.
    BoardView(db::Database& database, BoardSource source);

    // The boards of the web page, best first, at most kPageBoardSize each.
    // Where a verified replay proves an entry's score, the entry is marked
    // verified and links its replay.
    bool ReadPage(PageBoards& boards, std::string& error);
    // The bytes of replay `id` if it was verified and its player is not
    // hidden; `found` false otherwise.
    bool ReadReplay(int64_t id, std::string& bytes, bool& found, std::string& error);

    // The user's rows, best per game type, and whether the user is hidden.
    bool UserEntries(const std::string& userId, std::vector<UserEntry>& entries, bool& hidden,
                     std::string& error);
    // Hides or shows the user. A user with no entry cannot be hidden.
    ModerationResult SetHidden(const std::string& userId, bool hidden, const std::string& by,
                               int64_t now, std::string& error);
    // Deletes the user's entry of one game type, stored and proved, for
    // good: the boards never again show a score of that type at or below the
    // deleted one (a better verified game comes back). The log keeps what
    // was removed.
    ModerationResult DeleteEntry(const std::string& userId, int gameType, const std::string& by,
                                 int64_t now, std::string& error);
    // Reverses the change logged as `logId` (restoring what a delete
    // removed) and logs the undo.
    ModerationResult Undo(int64_t logId, const std::string& by, int64_t now, std::string& error);
    // The latest `limit` log entries, newest first.
    bool ReadLog(int limit, std::vector<LogEntry>& entries, std::string& error);

  private:
    ModerationResult InTransaction(const std::function<ModerationResult(db::Connection&)>& work,
                                   std::string& error);

    std::mutex mutex_;
    std::unique_ptr<db::Connection> conn_;
    const db::Statement* pageRead_;
};

}  // namespace scored
