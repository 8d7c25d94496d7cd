// board_view.h: the score database as the web page and the operator see it.
//
// A connection of its own to the database the store writes (SQLite file or
// PostgreSQL), for what the game's submissions never need: the long boards
// of the web page (top kPageBoardSize, hidden users left out) and the
// moderation commands (admin.h). Changes go straight to the database, so
// every running server sees them in its next read.
//
//   std::unique_ptr<BoardView> view = OpenBoardView("scores.db", error);
//   PageBoards boards;  view->ReadPage(boards, error);
//   bool changed;       view->SetHidden(userId, true, "alice", time(nullptr), changed, error);
//
// Hidden users live in their own table, so hiding keeps a user's scores and
// showing them again restores the entries; every board query leaves out the
// users listed there (kNotHiddenClause). Each change also appends a row to
// the moderation log in the same transaction.
#pragma once

#include <memory>
#include <string>

#include "server/admin.h"
#include "server/web_page.h"

namespace scored {

// Tables moderation adds to a score database; valid SQL for SQLite and
// PostgreSQL, run by every store and view at open.
constexpr const char* kModerationSchema[] = {
    "CREATE TABLE IF NOT EXISTS hidden_users ("
    "  user_id TEXT PRIMARY KEY,"
    "  hidden_at BIGINT NOT NULL,"
    "  hidden_by TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS moderation_log ("
    "  done_at BIGINT NOT NULL,"
    "  action TEXT NOT NULL,"
    "  user_id TEXT NOT NULL,"
    "  game_type INTEGER,"
    "  done_by TEXT NOT NULL)",
};

// Appended to a board query's WHERE: the user is not hidden.
constexpr const char* kNotHiddenClause = " AND user_id NOT IN (SELECT user_id FROM hidden_users)";

class BoardView : public Moderation {
  public:
    // The boards of the web page, best first, at most kPageBoardSize each.
    virtual bool ReadPage(PageBoards& boards, std::string& error) = 0;
};

// Opens the database named as --db names it; null with a message when it
// cannot. `create` false: the database must already exist (admin commands).
std::unique_ptr<BoardView> OpenBoardView(const std::string& database, bool create,
                                         std::string& error);

}  // namespace scored
