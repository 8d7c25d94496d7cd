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
    // Hides or shows the user; `changed` is false when it already was so.
    bool SetHidden(const std::string& userId, bool hidden, const std::string& by, int64_t now,
                   bool& changed, std::string& error);
    // Deletes the user's row of one game type; `existed` is false when there was none.
    bool DeleteEntry(const std::string& userId, int gameType, const std::string& by, int64_t now,
                     bool& existed, std::string& error);

  private:
    bool Logged(const db::Call& change, const char* action, const std::string& userId, int gameType,
                const std::string& by, int64_t now, bool& changed, std::string& error);

    std::mutex mutex_;
    std::unique_ptr<db::Connection> conn_;
    const db::Statement* pageRead_;
};

}  // namespace scored
