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
// Boards are read from ranked_scores or shown_scores (replay_schema.h,
// moderation_schema.h), which leave the hidden users out. Each change also appends a row to the moderation log in
// the same transaction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ops/admin.h"
#include "scores/moderation_schema.h"
#include "replays/replay_schema.h"
#include "web/web_page.h"

namespace scored {

class BoardView : public Moderation {
  public:
    // The boards of the web page, best first, at most kPageBoardSize each.
    // Where a verified replay proves an entry's score (the replay queue's
    // proved_bests), the entry is marked verified and links its replay.
    virtual bool ReadPage(PageBoards& boards, std::string& error) = 0;
    // The bytes of replay `id` if it was verified and its player is not
    // hidden; `found` false otherwise.
    virtual bool ReadReplay(int64_t id, std::string& bytes, bool& found, std::string& error) = 0;
};

// Opens the database named as --db names it (a libpq URI opens PostgreSQL);
// null with a message when it cannot. `create` false: an SQLite database
// must already exist (admin commands). The page's boards come from `source`:
// kRankedBoardSource (verified bests only) or kAllBoardSource (replay_schema.h).
std::unique_ptr<BoardView> OpenBoardView(const std::string& database, bool create,
                                         std::string& error,
                                         const char* source = kAllBoardSource);
std::unique_ptr<BoardView> OpenPostgresBoardView(const std::string& uri, std::string& error,
                                                 const char* source = kAllBoardSource);

}  // namespace scored
