// scores/board_view.cpp: the page's boards, replay downloads and moderation,
// with their statements in both dialects.
#include "scores/board_view.h"

#include <algorithm>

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
// Builds one game type's page board from ranked_scores. The LEFT JOIN keeps every shown entry, and
// replay_id comes out non-null only when the player's proved best is at least the shown score. For
// example, a shown 120 with a proved 110 gives a null, so the entry is listed as unverified.
constexpr db::Statement kPageVerified{"page_verified", QV_PAGE_BOARD("ranked_scores", "?1", "?2"),
                                      QV_PAGE_BOARD("ranked_scores", "$1", "$2")};
// Uses the same query over shown_scores. Because of the join, entries on this board can still
// carry a replay link when a proved best covers their score.
constexpr db::Statement kPageAll{"page_all", QV_PAGE_BOARD("shown_scores", "?1", "?2"),
                                 QV_PAGE_BOARD("shown_scores", "$1", "$2")};
#undef QV_PAGE_BOARD

// A verified replay whose player is not hidden.
constexpr db::Statement kShownReplay{"shown_replay",
                                     "SELECT bytes FROM replays WHERE id = ?1 AND state = 2"
                                     " AND user_id NOT IN (SELECT user_id FROM hidden_users)",
                                     "SELECT bytes FROM replays WHERE id = $1 AND state = 2"
                                     " AND user_id NOT IN (SELECT user_id FROM hidden_users)"};
// Reads the scores table directly rather than a view, so it also returns the rows of a hidden
// player, ordered by game type.
constexpr db::Statement kUserRows{
    "user_rows",
    "SELECT game_type, name, score, count, reached_at FROM scores WHERE user_id = ?1"
    " ORDER BY game_type",
    "SELECT game_type, name, score, count, reached_at FROM scores WHERE user_id = $1"
    " ORDER BY game_type"};
// Any returned row means the user is hidden; UserEntries only tests whether the result is empty.
constexpr db::Statement kIsHidden{"is_hidden", "SELECT 1 FROM hidden_users WHERE user_id = ?1",
                                  "SELECT 1 FROM hidden_users WHERE user_id = $1"};
// Yields 1 when the user has a score row or a proved best. On PostgreSQL the boolean is cast to
// int so that Int(0) reads the same in both dialects; SetHidden refuses to hide a user for whom
// this is 0.
constexpr db::Statement kHasEntry{
    "has_entry",
    "SELECT EXISTS (SELECT 1 FROM scores WHERE user_id = ?1)"
    " OR EXISTS (SELECT 1 FROM proved_bests WHERE user_id = ?1)",
    "SELECT (EXISTS (SELECT 1 FROM scores WHERE user_id = $1)"
    " OR EXISTS (SELECT 1 FROM proved_bests WHERE user_id = $1))::int"};
// An existing hidden row is left untouched, so the first hide's time and moderator stay and the
// statement changes no rows; SetHidden reports that as kAlreadySo.
constexpr db::Statement kHide{
    "hide",
    "INSERT INTO hidden_users (user_id, hidden_at, hidden_by) VALUES (?1, ?2, ?3)"
    " ON CONFLICT (user_id) DO NOTHING",
    "INSERT INTO hidden_users (user_id, hidden_at, hidden_by) VALUES ($1, $2, $3)"
    " ON CONFLICT (user_id) DO NOTHING"};
// Showing a user who is not hidden deletes nothing, which SetHidden also reports as kAlreadySo.
constexpr db::Statement kShow{"show", "DELETE FROM hidden_users WHERE user_id = ?1",
                              "DELETE FROM hidden_users WHERE user_id = $1"};

// What a delete removes, read first for the log.
constexpr db::Statement kStoredRow{
    "stored_row",
    "SELECT name, score, count, reached_at, reached_order, last_seen FROM scores"
    " WHERE user_id = ?1 AND game_type = ?2",
    "SELECT name, score, count, reached_at, reached_order, last_seen FROM scores"
    " WHERE user_id = $1 AND game_type = $2"};
// Its column order (score, name, replay_id, proved_ms) matches log slots 11 to 14 as DeleteEntry
// fills them.
constexpr db::Statement kProvedRow{"proved_row",
                                   "SELECT score, name, replay_id, proved_ms FROM proved_bests"
                                   " WHERE user_id = ?1 AND game_type = ?2",
                                   "SELECT score, name, replay_id, proved_ms FROM proved_bests"
                                   " WHERE user_id = $1 AND game_type = $2"};
// Removes only the one game type's row; the user's other game types keep theirs.
constexpr db::Statement kDeleteRow{"delete_row",
                                   "DELETE FROM scores WHERE user_id = ?1 AND game_type = ?2",
                                   "DELETE FROM scores WHERE user_id = $1 AND game_type = $2"};
constexpr db::Statement kDeleteProved{
    "delete_proved", "DELETE FROM proved_bests WHERE user_id = ?1 AND game_type = ?2",
    "DELETE FROM proved_bests WHERE user_id = $1 AND game_type = $2"};
// The floor only rises: SQLite's two-argument MAX and PostgreSQL's GREATEST both keep the larger
// value. An existing floor of 300 and a new delete at 200 leave 300.
constexpr db::Statement kSetFloor{
    "set_floor",
    "INSERT INTO deleted_entries (user_id, game_type, score_floor) VALUES (?1, ?2, ?3)"
    " ON CONFLICT (user_id, game_type) DO UPDATE SET"
    "  score_floor = MAX(score_floor, excluded.score_floor)",
    "INSERT INTO deleted_entries AS d (user_id, game_type, score_floor) VALUES ($1, $2, $3)"
    " ON CONFLICT (user_id, game_type) DO UPDATE SET"
    "  score_floor = GREATEST(d.score_floor, excluded.score_floor)"};
// Undoing a delete removes the floor row entirely rather than lowering it back to an earlier
// value.
constexpr db::Statement kClearFloor{
    "clear_floor", "DELETE FROM deleted_entries WHERE user_id = ?1 AND game_type = ?2",
    "DELETE FROM deleted_entries WHERE user_id = $1 AND game_type = $2"};

// Putting back what a delete removed; a row the player has since made is kept.
constexpr db::Statement kRestoreRow{
    "restore_row",
    "INSERT INTO scores (user_id, game_type, name, score, count, reached_at, reached_order,"
    " last_seen) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT DO NOTHING",
    "INSERT INTO scores (user_id, game_type, name, score, count, reached_at, reached_order,"
    " last_seen) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT DO NOTHING"};
// A proved best the player has made since the delete is replaced only when the restored score is
// higher.
constexpr db::Statement kRestoreProved{
    "restore_proved",
    "INSERT INTO proved_bests (user_id, game_type, score, name, replay_id, proved_ms)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (user_id, game_type) DO UPDATE SET"
    "  score = excluded.score, name = excluded.name, replay_id = excluded.replay_id,"
    "  proved_ms = excluded.proved_ms WHERE excluded.score > proved_bests.score",
    "INSERT INTO proved_bests AS p (user_id, game_type, score, name, replay_id, proved_ms)"
    " VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (user_id, game_type) DO UPDATE SET"
    "  score = excluded.score, name = excluded.name, replay_id = excluded.replay_id,"
    "  proved_ms = excluded.proved_ms WHERE excluded.score > p.score"};

// Takes 15 values: slots 0 to 4 are who, what and when; 5 to 10 are the removed score row; 11 to
// 14 are the removed proved best. PlainLog leaves slots 5 to 14 null.
constexpr db::Statement kLog{
    "log",
    "INSERT INTO moderation_log (done_at, action, user_id, game_type, done_by, name, score,"
    " count, reached_at, reached_order, last_seen, proved_score, proved_name, replay_id,"
    " proved_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
    "INSERT INTO moderation_log (done_at, action, user_id, game_type, done_by, name, score,"
    " count, reached_at, reached_order, last_seen, proved_score, proved_name, replay_id,"
    " proved_ms) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15)"};

// Columns of a log entry, in the order LogRow reads them.
#define QV_LOG_COLUMNS                                                               \
    " done_at, action, user_id, game_type, done_by, name, score, count, reached_at," \
    " reached_order, last_seen, proved_score, proved_name, replay_id, proved_ms, undone"
// Column 0 is the entry id (rowid on SQLite, id on PostgreSQL), so every log column sits one index
// later than in the list above: action 2, user_id 3, game_type 4, name 6, score 7 through
// last_seen 11, proved_score 12 through proved_ms 15, undone 16.
constexpr db::Statement kLogEntry{
    "log_entry", "SELECT rowid," QV_LOG_COLUMNS " FROM moderation_log WHERE rowid = ?1",
    "SELECT id," QV_LOG_COLUMNS " FROM moderation_log WHERE id = $1"};
// Returns the newest entries first, at most the given limit.
constexpr db::Statement kLatestLog{
    "latest_log",
    "SELECT rowid," QV_LOG_COLUMNS " FROM moderation_log ORDER BY rowid DESC LIMIT ?1",
    "SELECT id," QV_LOG_COLUMNS " FROM moderation_log ORDER BY id DESC LIMIT $1"};
#undef QV_LOG_COLUMNS
// Sets the flag that Undo checks at column 16, so an entry can be undone once.
constexpr db::Statement kMarkUndone{"mark_undone",
                                    "UPDATE moderation_log SET undone = 1 WHERE rowid = ?1",
                                    "UPDATE moderation_log SET undone = 1 WHERE id = $1"};

// A null for a column the row does not have.
db::Value IntOrNull(const db::Row& row, size_t column) {
    // Carries a null through as a null value rather than reading it as a number, so a log row
    // copies exactly what the removed row held.
    return row.IsNull(column) ? db::Value() : db::Value(row.Int(column));
}
// Does the same as IntOrNull for text columns.
db::Value TextOrNull(const db::Row& row, size_t column) {
    return row.IsNull(column) ? db::Value() : db::Value(row.Text(column));
}

// Copies the message and returns false, so a bool caller can write return Failed(...).
// InTransaction uses the comma operator to return kFailed instead.
bool Failed(const db::Status& status, std::string& error) {
    error = status.message;
    return false;
}

}  // namespace

// Gets a connection of its own; the chosen source fixes which page query ReadPage runs.
BoardView::BoardView(db::Database& database, BoardSource source)
    : conn_(database.Connect()),
      pageRead_(source == BoardSource::kVerified ? &kPageVerified : &kPageAll) {}

// Sends one read per game type in a single RunAll, so results[type - 1] holds the rows of that
// type.
bool BoardView::ReadPage(PageBoards& boards, std::string& error) {
    std::vector<db::Call> reads;
    for (int type = 1; type <= kGameTypes; ++type) {
        reads.push_back({pageRead_, {type, kPageBoardSize}});
    }
    std::vector<db::Result> results;
    // mutex_ guards the connection, so page reads and moderation transactions never interleave
    // statements on it.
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
            // A null replay id leaves the entry unverified with an empty link; otherwise the link
            // is the prefix, the id's text and the suffix.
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

// Returns true whenever the query ran, even if no replay matched; found tells the two apart, and
// bytes is left untouched when nothing is found. Only replays in state 2 whose player is not
// hidden are returned.
bool BoardView::ReadReplay(int64_t id, std::string& bytes, bool& found, std::string& error) {
    db::Result result;
    std::lock_guard<std::mutex> lock(mutex_);
    const db::Status status = conn_->Run(kShownReplay, {id}, &result);
    if (!status.ok()) return Failed(status, error);
    found = !result.rows.empty();
    if (found) bytes = result.rows[0].Text(0);
    return true;
}

// Appends to entries without clearing them first, and takes hidden from the second result of the
// same round trip.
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

// Begins a transaction, runs the work and commits only on kDone. When the work fails, Step has
// already written the error and the begin status is still ok, so the work's kFailed is returned as
// it is.
ModerationResult BoardView::InTransaction(
    const std::function<ModerationResult(db::Connection&)>& work, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    db::Status status = conn_->Run(db::kBegin, {});
    if (!status.ok()) return Failed(status, error), ModerationResult::kFailed;
    const ModerationResult result = work(*conn_);
    // status now holds the commit's outcome, which the next lines test.
    if (result == ModerationResult::kDone) status = conn_->Run(db::kCommit, {});
    if (result == ModerationResult::kDone && status.ok()) return result;
    // Every path that did not commit reaches this call: the work returned kNoEntry, kAlreadySo or
    // kFailed, or the commit itself failed.
    conn_->Abandon();
    // Only a failed commit gets here with a bad status, and its message replaces the error.
    if (!status.ok()) return Failed(status, error), ModerationResult::kFailed;
    return result;
}

namespace {

// Runs one statement inside a transaction's work; false with the error.
bool Step(db::Connection& conn, const db::Statement& statement, const db::Values& values,
          std::string& error, db::Result* result = nullptr) {
    // The result is optional; SetHidden passes one to read the changed-row count.
    const db::Status status = conn.Run(statement, values, result);
    if (!status.ok()) error = status.message;
    return status.ok();
}

// A log row of a change that removed nothing.
db::Values PlainLog(int64_t now, const char* action, const std::string& userId, int gameType,
                    const std::string& by) {
    // A gameType of 0 means the change concerns no game type, so it is stored as a null.
    db::Values values = {now, action, userId, gameType != 0 ? db::Value(gameType) : db::Value(),
                         by};
    // Grows the five leading values to the 15 that kLog takes.
    values.resize(15);  // nulls: nothing removed
    return values;
}

}  // namespace

// Only hiding checks that the user has an entry. A log row is written only when a row actually
// changed, so hiding an already hidden user ends with kAlreadySo, an abandoned transaction and no
// log entry.
ModerationResult BoardView::SetHidden(const std::string& userId, bool hide, const std::string& by,
                                      int64_t now, std::string& error) {
    return InTransaction(
        [&](db::Connection& conn) {
            db::Result known, changed;
            if (hide && !Step(conn, kHasEntry, {userId}, error, &known)) {
                return ModerationResult::kFailed;
            }
            if (hide && known.rows.at(0).Int(0) == 0) return ModerationResult::kNoEntry;
            const bool ok = hide ? Step(conn, kHide, {userId, now, by}, error, &changed)
                                 : Step(conn, kShow, {userId}, error, &changed);
            if (!ok) return ModerationResult::kFailed;
            if (changed.changed == 0) return ModerationResult::kAlreadySo;
            return Step(conn, kLog, PlainLog(now, hide ? "hide" : "show", userId, 0, by), error)
                       ? ModerationResult::kDone
                       : ModerationResult::kFailed;
        },
        error);
}

// Reads both rows before deleting them so the log holds everything Undo needs to put back. The
// floor is the larger of the two scores: a stored 150 and a proved 180 give a floor of 180. When
// neither row exists, nothing changes (kNoEntry).
ModerationResult BoardView::DeleteEntry(const std::string& userId, int gameType,
                                        const std::string& by, int64_t now, std::string& error) {
    return InTransaction(
        [&](db::Connection& conn) {
            db::Result stored, proved;
            if (!Step(conn, kStoredRow, {userId, gameType}, error, &stored) ||
                !Step(conn, kProvedRow, {userId, gameType}, error, &proved)) {
                return ModerationResult::kFailed;
            }
            if (stored.rows.empty() && proved.rows.empty()) return ModerationResult::kNoEntry;
            db::Values log = PlainLog(now, "delete", userId, gameType, by);
            int64_t floor = 0;
            if (!stored.rows.empty()) {
                const db::Row& r = stored.rows[0];
                // Maps name, score, count, reached_at, reached_order and last_seen to log slots 5
                // to 10; only the name is text.
                for (size_t i = 0; i < 6; ++i)
                    log[5 + i] = i == 0 ? TextOrNull(r, i) : IntOrNull(r, i);
                floor = r.Int(1);
            }
            if (!proved.rows.empty()) {
                const db::Row& p = proved.rows[0];
                log[11] = IntOrNull(p, 0);
                log[12] = TextOrNull(p, 1);
                log[13] = IntOrNull(p, 2);
                log[14] = IntOrNull(p, 3);
                floor = std::max(floor, p.Int(0));
            }
            // Runs the steps in order and stops at the first failure, which abandons the whole
            // transaction, including any delete already run.
            const bool ok = Step(conn, kDeleteRow, {userId, gameType}, error) &&
                            Step(conn, kDeleteProved, {userId, gameType}, error) &&
                            Step(conn, kSetFloor, {userId, gameType, floor}, error) &&
                            Step(conn, kLog, log, error);
            return ok ? ModerationResult::kDone : ModerationResult::kFailed;
        },
        error);
}

// Reverses one log entry inside a transaction. A hide is undone by showing and a show by hiding,
// and a delete by clearing its floor and restoring whichever rows the entry recorded. Any other
// action, such as an undo entry, gives kCannotUndo.
ModerationResult BoardView::Undo(int64_t logId, const std::string& by, int64_t now,
                                 std::string& error) {
    return InTransaction(
        [&](db::Connection& conn) {
            db::Result found;
            if (!Step(conn, kLogEntry, {logId}, error, &found)) return ModerationResult::kFailed;
            if (found.rows.empty()) return ModerationResult::kNoLogEntry;
            const db::Row& e = found.rows[0];
            if (e.Int(16) != 0) return ModerationResult::kAlreadyUndone;
            const std::string action = e.Text(2);
            const std::string userId = e.Text(3);
            const int gameType = static_cast<int>(e.Int(4));
            bool ok = true;
            if (action == "hide") {
                ok = Step(conn, kShow, {userId}, error);
            } else if (action == "show") {
                // The renewed hide records now and the moderator doing the undo, not the original
                // hide's time and moderator.
                ok = Step(conn, kHide, {userId, now, by}, error);
            } else if (action == "delete") {
                ok = Step(conn, kClearFloor, {userId, gameType}, error);
                // A null score in column 7 means the delete found no score row, so there is
                // nothing to restore. The original reached_order is reused so the entry regains
                // its place among equal scores, and ON CONFLICT DO NOTHING keeps any row the
                // player has made since.
                if (ok && !e.IsNull(7)) {
                    ok = Step(conn, kRestoreRow,
                              {userId, gameType, e.Text(6), e.Int(7), e.Int(8), e.Int(9), e.Int(10),
                               e.Int(11)},
                              error);
                }
                // Column 12 is the proved score; columns 13 to 15 supply the name, replay id and
                // proving time.
                if (ok && !e.IsNull(12)) {
                    ok = Step(conn, kRestoreProved,
                              {userId, gameType, e.Int(12), e.Text(13), e.Int(14), e.Int(15)},
                              error);
                }
            } else {
                return ModerationResult::kCannotUndo;
            }
            // Marking the entry and logging the undo happen in the same transaction as the
            // restore, so none of them is kept without the others.
            ok = ok && Step(conn, kMarkUndone, {logId}, error) &&
                 Step(conn, kLog, PlainLog(now, "undo", userId, gameType, by), error);
            return ok ? ModerationResult::kDone : ModerationResult::kFailed;
        },
        error);
}

// Appends the newest entries to entries without clearing them; only some log columns are read into
// each entry.
bool BoardView::ReadLog(int limit, std::vector<LogEntry>& entries, std::string& error) {
    db::Result result;
    std::lock_guard<std::mutex> lock(mutex_);
    const db::Status status = conn_->Run(kLatestLog, {limit}, &result);
    if (!status.ok()) return Failed(status, error);
    for (const db::Row& e : result.rows) {
        LogEntry entry;
        entry.id = e.Int(0);
        entry.doneAt = e.Int(1);
        entry.action = e.Text(2);
        entry.userId = e.Text(3);
        entry.gameType = static_cast<int>(e.Int(4));
        entry.by = e.Text(5);
        // The removed score comes from column 7, the proved score from 12 and the replay id from
        // 14, matching the layout kLogEntry shares.
        entry.score = static_cast<int32_t>(e.Int(7));
        entry.provedScore = static_cast<int32_t>(e.Int(12));
        entry.replayId = e.Int(14);
        entry.undone = e.Int(16) != 0;
        entries.push_back(std::move(entry));
    }
    return true;
}

}  // namespace scored
