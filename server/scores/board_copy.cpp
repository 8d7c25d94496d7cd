// scores/board_copy.cpp: the tables of a board and how each one is copied.
//
// Rows are read from the source a page at a time (replays are up to
// kMaxReplayBytes each, so a page of them is small) and written to the target
// in pipelines of at most kWriteChunk statements, all inside one transaction.
#include "scores/board_copy.h"

#include <memory>
#include <vector>

#include "scores/submission.h"

namespace scored {

namespace {

// ---- constants ----

constexpr int kReadPage = 500;       // rows read at a time (replays: kReplayPage)
constexpr int kReplayPage = 16;      // replays read at a time, at most 16 MiB
constexpr size_t kWriteChunk = 500;  // statements per round trip to the target

// ---- the tables ----

// How each column travels: an integer, text, a name (cleaned as the store
// cleans names), bytes, or an integer that may be null.
enum class Column { kInt, kText, kName, kBytes, kIntOrNull, kTextOrNull };

struct Table {
    const char* what;
    // Paged tables: the rows after the key ?1 (the previous page's last), in
    // key order, ?2 at a time; the others (small rows) all at once.
    db::Statement read;
    db::Statement write;
    std::vector<Column> columns;
    size_t keyColumn;  // the integer column the pages follow
    int page;
    int64_t CopyCounts::*count;
};

const Table kTables[] = {
    {"scores",
     {"copy_read_scores",
      "SELECT user_id, game_type, name, score, count, reached_at, reached_order, last_seen"
      " FROM scores WHERE reached_order > ?1 ORDER BY reached_order LIMIT ?2",
      "SELECT user_id, game_type, name, score, count, reached_at, reached_order, last_seen"
      " FROM scores WHERE reached_order > $1 ORDER BY reached_order LIMIT $2"},
     {"copy_write_scores",
      "INSERT INTO scores (user_id, game_type, name, score, count, reached_at, reached_order,"
      " last_seen) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      "INSERT INTO scores (user_id, game_type, name, score, count, reached_at, reached_order,"
      " last_seen) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)"},
     {Column::kText, Column::kInt, Column::kName, Column::kInt, Column::kInt, Column::kInt,
      Column::kInt, Column::kInt},
     6,
     kReadPage,
     &CopyCounts::scores},
    {"hidden players",
     {"copy_read_hidden", "SELECT user_id, hidden_at, hidden_by FROM hidden_users",
      "SELECT user_id, hidden_at, hidden_by FROM hidden_users"},
     {"copy_write_hidden",
      "INSERT INTO hidden_users (user_id, hidden_at, hidden_by) VALUES (?1, ?2, ?3)",
      "INSERT INTO hidden_users (user_id, hidden_at, hidden_by) VALUES ($1, $2, $3)"},
     {Column::kText, Column::kInt, Column::kText},
     1,
     0,
     &CopyCounts::hiddenUsers},
    // The whole log, in its order (so each entry keeps its number), with
    // what each change removed and whether it was undone: `admin undo`
    // works on the moved board as on the old one.
    {"moderation log entries",
     {"copy_read_log",
      "SELECT done_at, action, user_id, game_type, done_by, name, score, count, reached_at,"
      " reached_order, last_seen, proved_score, proved_name, replay_id, proved_ms, undone"
      " FROM moderation_log ORDER BY rowid",
      "SELECT done_at, action, user_id, game_type, done_by, name, score, count, reached_at,"
      " reached_order, last_seen, proved_score, proved_name, replay_id, proved_ms, undone"
      " FROM moderation_log ORDER BY id"},
     {"copy_write_log",
      "INSERT INTO moderation_log (done_at, action, user_id, game_type, done_by, name, score,"
      " count, reached_at, reached_order, last_seen, proved_score, proved_name, replay_id,"
      " proved_ms, undone) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13,"
      " ?14, ?15, ?16)",
      "INSERT INTO moderation_log (done_at, action, user_id, game_type, done_by, name, score,"
      " count, reached_at, reached_order, last_seen, proved_score, proved_name, replay_id,"
      " proved_ms, undone) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13,"
      " $14, $15, $16)"},
     {Column::kInt, Column::kText, Column::kText, Column::kIntOrNull, Column::kText,
      Column::kTextOrNull, Column::kIntOrNull, Column::kIntOrNull, Column::kIntOrNull,
      Column::kIntOrNull, Column::kIntOrNull, Column::kIntOrNull, Column::kTextOrNull,
      Column::kIntOrNull, Column::kIntOrNull, Column::kInt},
     0,
     0,
     &CopyCounts::logEntries},
    // Deleted entries stay deleted on the moved board.
    {"deleted entries",
     {"copy_read_deleted", "SELECT user_id, game_type, score_floor FROM deleted_entries",
      "SELECT user_id, game_type, score_floor FROM deleted_entries"},
     {"copy_write_deleted",
      "INSERT INTO deleted_entries (user_id, game_type, score_floor) VALUES (?1, ?2, ?3)",
      "INSERT INTO deleted_entries (user_id, game_type, score_floor) VALUES ($1, $2, $3)"},
     {Column::kText, Column::kInt, Column::kInt},
     0,
     0,
     &CopyCounts::deletedEntries},
    {"replays",
     {"copy_read_replays",
      "SELECT id, claimed_user_id, bytes, received_ms, state, attempts, lease_until_ms,"
      " finished_ms, reason, user_id, name, game_type, score, address, turn, timeouts, size,"
      " sha256 FROM replays WHERE id > ?1 ORDER BY id LIMIT ?2",
      "SELECT id, claimed_user_id, bytes, received_ms, state, attempts, lease_until_ms,"
      " finished_ms, reason, user_id, name, game_type, score, address, turn, timeouts, size,"
      " sha256 FROM replays WHERE id > $1 ORDER BY id LIMIT $2"},
     {"copy_write_replays",
      "INSERT INTO replays (id, claimed_user_id, bytes, received_ms, state, attempts,"
      " lease_until_ms, finished_ms, reason, user_id, name, game_type, score, address, turn,"
      " timeouts, size, sha256)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)",
      "INSERT INTO replays (id, claimed_user_id, bytes, received_ms, state, attempts,"
      " lease_until_ms, finished_ms, reason, user_id, name, game_type, score, address, turn,"
      " timeouts, size, sha256)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18)"},
     {Column::kInt, Column::kText, Column::kBytes, Column::kInt, Column::kInt, Column::kInt,
      Column::kInt, Column::kInt, Column::kText, Column::kText, Column::kText, Column::kInt,
      Column::kInt, Column::kText, Column::kInt, Column::kInt, Column::kInt, Column::kText},
     0,
     kReplayPage,
     &CopyCounts::replays},
    {"proved bests",
     {"copy_read_proved",
      "SELECT user_id, game_type, score, name, replay_id, proved_ms FROM proved_bests",
      "SELECT user_id, game_type, score, name, replay_id, proved_ms FROM proved_bests"},
     {"copy_write_proved",
      "INSERT INTO proved_bests (user_id, game_type, score, name, replay_id, proved_ms)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      "INSERT INTO proved_bests (user_id, game_type, score, name, replay_id, proved_ms)"
      " VALUES ($1, $2, $3, $4, $5, $6)"},
     {Column::kText, Column::kInt, Column::kInt, Column::kText, Column::kInt, Column::kInt},
     0,
     0,
     &CopyCounts::provedBests},
    // Whose each verified game is: without them a moved board would credit
    // a copy of a game verified before the move.
    {"credited checkpoints",
     {"copy_read_checkpoints", "SELECT seed, hash, user_id, replay_id FROM credited_checkpoints",
      "SELECT seed, hash, user_id, replay_id FROM credited_checkpoints"},
     {"copy_write_checkpoints",
      "INSERT INTO credited_checkpoints (seed, hash, user_id, replay_id) VALUES (?1, ?2, ?3, ?4)",
      "INSERT INTO credited_checkpoints (seed, hash, user_id, replay_id) VALUES ($1, $2, $3, $4)"},
     {Column::kInt, Column::kText, Column::kText, Column::kInt},
     0,
     0,
     &CopyCounts::checkpoints},
};

// The target must be a fresh board.
constexpr db::Statement kTargetEmpty{
    "copy_target_empty",
    "SELECT (SELECT COUNT(*) FROM (SELECT 1 FROM scores LIMIT 1))"
    " + (SELECT COUNT(*) FROM (SELECT 1 FROM replays LIMIT 1))",
    "SELECT (SELECT COUNT(*) FROM (SELECT 1 FROM scores LIMIT 1) AS s)"
    " + (SELECT COUNT(*) FROM (SELECT 1 FROM replays LIMIT 1) AS r)"};

// The target's numbering continues after the copied rows (SQLite's follows
// the rows by itself).
constexpr db::Statement kMoveNumbering{
    "copy_move_numbering", "SELECT 1",
    "SELECT setval('scores_reached_order',"
    "              (SELECT COALESCE(MAX(reached_order), 0) + 1 FROM scores), false),"
    "       setval(pg_get_serial_sequence('replays', 'id'),"
    "              (SELECT COALESCE(MAX(id), 0) + 1 FROM replays), false)"};

db::Value ValueOf(const db::Row& row, size_t i, Column column) {
    switch (column) {
        case Column::kInt:
            return db::Value(row.Int(i));
        case Column::kText:
            return db::Value(row.Text(i));
        case Column::kName:
            return db::Value(CleanName(row.Text(i)));
        case Column::kBytes:
            return db::Value::Blob(row.Text(i));
        case Column::kIntOrNull:
            return row.IsNull(i) ? db::Value() : db::Value(row.Int(i));
        case Column::kTextOrNull:
            return row.IsNull(i) ? db::Value() : db::Value(row.Text(i));
    }
    return {};
}

// One table, page by page (a table without pages is read at once).
db::Status CopyTable(const Table& table, db::Connection& source, db::Connection& target,
                     int64_t& count) {
    const bool paged = table.page > 0;
    int64_t after = -1;
    std::vector<db::Call> writes;
    while (true) {
        db::Result page;
        db::Status status =
            source.Run(table.read, paged ? db::Values{after, table.page} : db::Values{}, &page);
        if (!status.ok()) return status;
        for (const db::Row& row : page.rows) {
            db::Values values;
            for (size_t i = 0; i < table.columns.size(); ++i) {
                values.push_back(ValueOf(row, i, table.columns[i]));
            }
            writes.push_back({&table.write, std::move(values)});
            if (writes.size() >= kWriteChunk) {
                status = target.RunAll(writes, nullptr);
                if (!status.ok()) return status;
                writes.clear();
            }
        }
        count += static_cast<int64_t>(page.rows.size());
        if (!paged || page.rows.size() < static_cast<size_t>(table.page)) break;
        after = page.rows.back().Int(table.keyColumn);
    }
    return writes.empty() ? db::Status::Ok() : target.RunAll(writes, nullptr);
}

std::string Counted(int64_t n, const char* what) {
    return std::to_string(n) + " " + what;
}

}  // namespace

bool CopyBoard(db::Database& from, db::Database& to, CopyCounts& counts, std::string& error) {
    const std::unique_ptr<db::Connection> source = from.Connect();
    const std::unique_ptr<db::Connection> target = to.Connect();
    db::Result filled;
    db::Status status = target->Run(db::kBegin, {});
    if (status.ok()) status = target->Run(kTargetEmpty, {}, &filled);
    if (status.ok() && filled.rows.at(0).Int(0) != 0) {
        target->Abandon();
        error = "the database already holds scores or replays; copy only into an empty board";
        return false;
    }
    for (const Table& table : kTables) {
        if (status.ok()) status = CopyTable(table, *source, *target, counts.*table.count);
        if (!status.ok()) status.message = std::string(table.what) + ": " + status.message;
    }
    if (status.ok()) status = target->Run(kMoveNumbering, {});
    if (status.ok()) status = target->Run(db::kCommit, {});
    if (status.ok()) return true;
    target->Abandon();
    counts = {};
    error = status.message;
    return false;
}

std::string DescribeCopy(const CopyCounts& counts) {
    return Counted(counts.scores, "scores") + ", " +
           Counted(counts.hiddenUsers,
                   counts.hiddenUsers == 1 ? "hidden player" : "hidden players") +
           ", " + Counted(counts.logEntries, "moderation log entries") + ", " +
           Counted(counts.deletedEntries,
                   counts.deletedEntries == 1 ? "deleted entry" : "deleted entries") +
           ", " + Counted(counts.replays, "replays") + ", " +
           Counted(counts.provedBests, "proved bests") + ", " +
           Counted(counts.checkpoints, "credited checkpoints");
}

}  // namespace scored
