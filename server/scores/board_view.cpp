// scores/board_view.cpp: the page's boards, replay downloads and moderation,
// with their statements in both dialects.
#include "scores/board_view.h"

namespace scored {

namespace {

// ---- statements ----

// One game type's page board from one of the two sources, each entry with
// the verified replay that proves its score, if one does.
#define QV_PAGE_BOARD(source, p1, p2)                                                    \
    "SELECT s.name, s.score, s.count, s.reached_at, p.replay_id FROM " source            \
    " s LEFT JOIN proved_bests p ON p.user_id = s.user_id AND p.game_type = s.game_type" \
    "  AND p.score >= s.score"                                                           \
    " WHERE s.game_type = " p1 " ORDER BY s.score DESC, s.reached_order ASC LIMIT " p2
constexpr db::Statement kPageVerified{"page_verified", QV_PAGE_BOARD("ranked_scores", "?1", "?2"),
                                      QV_PAGE_BOARD("ranked_scores", "$1", "$2")};
constexpr db::Statement kPageAll{"page_all", QV_PAGE_BOARD("shown_scores", "?1", "?2"),
                                 QV_PAGE_BOARD("shown_scores", "$1", "$2")};
#undef QV_PAGE_BOARD

// A verified replay whose player is not hidden.
constexpr db::Statement kShownReplay{"shown_replay",
                                     "SELECT bytes FROM replays WHERE id = ?1 AND state = 2"
                                     " AND user_id NOT IN (SELECT user_id FROM hidden_users)",
                                     "SELECT bytes FROM replays WHERE id = $1 AND state = 2"
                                     " AND user_id NOT IN (SELECT user_id FROM hidden_users)"};
constexpr db::Statement kUserRows{
    "user_rows",
    "SELECT game_type, name, score, count, reached_at FROM scores WHERE user_id = ?1"
    " ORDER BY game_type",
    "SELECT game_type, name, score, count, reached_at FROM scores WHERE user_id = $1"
    " ORDER BY game_type"};
constexpr db::Statement kIsHidden{"is_hidden", "SELECT 1 FROM hidden_users WHERE user_id = ?1",
                                  "SELECT 1 FROM hidden_users WHERE user_id = $1"};
constexpr db::Statement kHide{
    "hide",
    "INSERT INTO hidden_users (user_id, hidden_at, hidden_by) VALUES (?1, ?2, ?3)"
    " ON CONFLICT (user_id) DO NOTHING",
    "INSERT INTO hidden_users (user_id, hidden_at, hidden_by) VALUES ($1, $2, $3)"
    " ON CONFLICT (user_id) DO NOTHING"};
constexpr db::Statement kShow{"show", "DELETE FROM hidden_users WHERE user_id = ?1",
                              "DELETE FROM hidden_users WHERE user_id = $1"};
constexpr db::Statement kDeleteRow{"delete_row",
                                   "DELETE FROM scores WHERE user_id = ?1 AND game_type = ?2",
                                   "DELETE FROM scores WHERE user_id = $1 AND game_type = $2"};
constexpr db::Statement kLog{
    "log",
    "INSERT INTO moderation_log (done_at, action, user_id, game_type, done_by)"
    " VALUES (?1, ?2, ?3, ?4, ?5)",
    "INSERT INTO moderation_log (done_at, action, user_id, game_type, done_by)"
    " VALUES ($1, $2, $3, $4, $5)"};

bool Failed(const db::Status& status, std::string& error) {
    error = status.message;
    return false;
}

}  // namespace

BoardView::BoardView(db::Database& database, BoardSource source)
    : conn_(database.Connect()),
      pageRead_(source == BoardSource::kVerified ? &kPageVerified : &kPageAll) {}

bool BoardView::ReadPage(PageBoards& boards, std::string& error) {
    std::vector<db::Call> reads;
    for (int type = 1; type <= kGameTypes; ++type) {
        reads.push_back({pageRead_, {type, kPageBoardSize}});
    }
    std::vector<db::Result> results;
    std::lock_guard<std::mutex> lock(mutex_);
    const db::Status status = conn_->RunAll(reads, &results);
    if (!status.ok()) return Failed(status, error);
    for (int type = 1; type <= kGameTypes; ++type) {
        std::vector<PageEntry>& board = boards[type - 1];
        board.clear();
        for (const db::Row& row : results[type - 1].rows) {
            PageEntry entry;
            entry.name = row.Text(0);
            entry.score = static_cast<int32_t>(row.Int(1));
            entry.count = static_cast<int32_t>(row.Int(2));
            entry.reachedAt = row.Int(3);
            if (!row.IsNull(4)) {
                entry.verified = true;
                entry.replayLink =
                    std::string(kReplayPrefix) + row.Text(4) + std::string(kReplaySuffix);
            }
            board.push_back(std::move(entry));
        }
    }
    return true;
}

bool BoardView::ReadReplay(int64_t id, std::string& bytes, bool& found, std::string& error) {
    db::Result result;
    std::lock_guard<std::mutex> lock(mutex_);
    const db::Status status = conn_->Run(kShownReplay, {id}, &result);
    if (!status.ok()) return Failed(status, error);
    found = !result.rows.empty();
    if (found) bytes = result.rows[0].Text(0);
    return true;
}

bool BoardView::UserEntries(const std::string& userId, std::vector<UserEntry>& entries,
                            bool& hidden, std::string& error) {
    std::vector<db::Result> results;
    std::lock_guard<std::mutex> lock(mutex_);
    const db::Status status =
        conn_->RunAll({{&kUserRows, {userId}}, {&kIsHidden, {userId}}}, &results);
    if (!status.ok()) return Failed(status, error);
    for (const db::Row& row : results[0].rows) {
        entries.push_back({static_cast<int>(row.Int(0)), row.Text(1),
                           static_cast<int32_t>(row.Int(2)), static_cast<int32_t>(row.Int(3)),
                           row.Int(4)});
    }
    hidden = !results[1].rows.empty();
    return true;
}

bool BoardView::SetHidden(const std::string& userId, bool hide, const std::string& by, int64_t now,
                          bool& changed, std::string& error) {
    const db::Call change = hide ? db::Call{&kHide, {userId, now, by}} : db::Call{&kShow, {userId}};
    return Logged(change, hide ? "hide" : "show", userId, 0, by, now, changed, error);
}

bool BoardView::DeleteEntry(const std::string& userId, int gameType, const std::string& by,
                            int64_t now, bool& existed, std::string& error) {
    return Logged({&kDeleteRow, {userId, gameType}}, "delete", userId, gameType, by, now, existed,
                  error);
}

// Runs `change` and logs it in one transaction; `changed` tells whether it
// touched a row (nothing is logged when it did not).
bool BoardView::Logged(const db::Call& change, const char* action, const std::string& userId,
                       int gameType, const std::string& by, int64_t now, bool& changed,
                       std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    db::Result result;
    db::Status status = conn_->Run(db::kBegin, {});
    if (status.ok()) status = conn_->Run(*change.statement, change.values, &result);
    changed = status.ok() && result.changed > 0;
    if (status.ok() && changed) {
        const db::Value type = gameType != 0 ? db::Value(gameType) : db::Value();
        status = conn_->Run(kLog, {now, action, userId, type, by});
    }
    if (status.ok()) status = conn_->Run(db::kCommit, {});
    if (status.ok()) return true;
    conn_->Abandon();
    return Failed(status, error);
}

}  // namespace scored
