// replay_schema.h: what replay verification adds to a score database.
//
// The replay queue and the proved bests (replay_queue.h) are tables of their
// own. The view ranked_scores is shown_scores (moderation_schema.h) without
// the bests no replay has proved: a player's best of a game type is listed
// only when a verified replay reached a score at least that high. Servers
// that verify replays read every board from it; a server started with
// --rank-unverified reads shown_scores. The replay queue creates the tables;
// the stores and board views, which also hold the scores table, create the
// view (and the proved bests, whichever opens first). Nothing that exists
// already is changed.
#pragma once

namespace scored {

// Where boards are read from.
constexpr const char* kRankedBoardSource = "ranked_scores";  // verified bests only
constexpr const char* kAllBoardSource = "shown_scores";      // every valid best

// ---- SQLite: texts of several statements (sqlite3_exec) ----

#define QV_SQLITE_PROVED_BESTS                  \
    "CREATE TABLE IF NOT EXISTS proved_bests (" \
    "  user_id TEXT NOT NULL,"                  \
    "  game_type INTEGER NOT NULL,"             \
    "  score INTEGER NOT NULL,"                 \
    "  name TEXT NOT NULL,"                     \
    "  replay_id INTEGER NOT NULL,"             \
    "  proved_ms INTEGER NOT NULL,"             \
    "  PRIMARY KEY (user_id, game_type));"

constexpr const char* kSqliteReplayTables =
    "CREATE TABLE IF NOT EXISTS replays ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  claimed_user_id TEXT NOT NULL,"
    "  bytes BLOB NOT NULL,"
    "  received_ms INTEGER NOT NULL,"
    "  state INTEGER NOT NULL DEFAULT 0,"
    "  attempts INTEGER NOT NULL DEFAULT 0,"
    "  lease_until_ms INTEGER NOT NULL DEFAULT 0,"
    "  finished_ms INTEGER NOT NULL DEFAULT 0,"
    "  reason TEXT NOT NULL DEFAULT '',"
    "  user_id TEXT NOT NULL DEFAULT '',"
    "  name TEXT NOT NULL DEFAULT '',"
    "  game_type INTEGER NOT NULL DEFAULT 0,"
    "  score INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS replays_waiting ON replays (id) WHERE state < "
    "2;" QV_SQLITE_PROVED_BESTS;

// After the moderation schema.
constexpr const char* kSqliteRankedView = QV_SQLITE_PROVED_BESTS
    "CREATE VIEW IF NOT EXISTS ranked_scores AS SELECT * FROM shown_scores s"
    "  WHERE EXISTS (SELECT 1 FROM proved_bests p WHERE p.user_id = s.user_id"
    "                AND p.game_type = s.game_type AND p.score >= s.score);";

#undef QV_SQLITE_PROVED_BESTS

// ---- PostgreSQL: one statement each ----

constexpr const char* kPostgresProvedBests =
    "CREATE TABLE IF NOT EXISTS proved_bests ("
    "  user_id TEXT NOT NULL,"
    "  game_type INTEGER NOT NULL,"
    "  score INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  replay_id BIGINT NOT NULL,"
    "  proved_ms BIGINT NOT NULL,"
    "  PRIMARY KEY (user_id, game_type))";

constexpr const char* kPostgresReplayTables[] = {
    "CREATE TABLE IF NOT EXISTS replays ("
    "  id BIGSERIAL PRIMARY KEY,"
    "  claimed_user_id TEXT NOT NULL,"
    "  bytes BYTEA NOT NULL,"
    "  received_ms BIGINT NOT NULL,"
    "  state INTEGER NOT NULL DEFAULT 0,"
    "  attempts INTEGER NOT NULL DEFAULT 0,"
    "  lease_until_ms BIGINT NOT NULL DEFAULT 0,"
    "  finished_ms BIGINT NOT NULL DEFAULT 0,"
    "  reason TEXT NOT NULL DEFAULT '',"
    "  user_id TEXT NOT NULL DEFAULT '',"
    "  name TEXT NOT NULL DEFAULT '',"
    "  game_type INTEGER NOT NULL DEFAULT 0,"
    "  score INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS replays_waiting ON replays (id) WHERE state < 2",
    kPostgresProvedBests,
};

// After the moderation schema.
constexpr const char* kPostgresRankedView[] = {
    kPostgresProvedBests,
    "CREATE OR REPLACE VIEW ranked_scores AS SELECT * FROM shown_scores s"
    "  WHERE EXISTS (SELECT 1 FROM proved_bests p WHERE p.user_id = s.user_id"
    "                AND p.game_type = s.game_type AND p.score >= s.score)",
};

}  // namespace scored
