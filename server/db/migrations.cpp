// db/migrations.cpp: the schema steps in both dialects and the one runner.
//
// The runner is written once: what differs between the dialects (where the
// version lives, which lock serialises the steps) is a statement pair below.
#include "db/migrations.h"

#include <string>

namespace scored::db {

namespace {

// ---- the steps ----

// 1: the scores, moderation (hidden users and their log, the shown_scores
// view without them), the replay queue, the proved bests and ranked_scores
// (shown bests that a verified replay reached). What both dialects write
// alike is written once; INT64 and the rest differ.
#define QV_V1_SCORES(INT64, TAIL)              \
    "CREATE TABLE IF NOT EXISTS scores ("      \
    "  user_id TEXT NOT NULL,"                 \
    "  game_type INTEGER NOT NULL,"            \
    "  name TEXT NOT NULL,"                    \
    "  score INTEGER NOT NULL,"                \
    "  count INTEGER NOT NULL,"                \
    "  reached_at " INT64                      \
    " NOT NULL,"                               \
    "  reached_order " INT64                   \
    " NOT NULL,"                               \
    "  last_seen " INT64                       \
    " NOT NULL,"                               \
    "  PRIMARY KEY (user_id, game_type))" TAIL \
    ";"                                        \
    "CREATE INDEX IF NOT EXISTS scores_board ON scores (game_type, score DESC, reached_order);"
#define QV_V1_MODERATION(VIEW)                    \
    "CREATE TABLE IF NOT EXISTS hidden_users ("   \
    "  user_id TEXT PRIMARY KEY,"                 \
    "  hidden_at BIGINT NOT NULL,"                \
    "  hidden_by TEXT NOT NULL);"                 \
    "CREATE TABLE IF NOT EXISTS moderation_log (" \
    "  done_at BIGINT NOT NULL,"                  \
    "  action TEXT NOT NULL,"                     \
    "  user_id TEXT NOT NULL,"                    \
    "  game_type INTEGER,"                        \
    "  done_by TEXT NOT NULL);" VIEW              \
    " shown_scores AS SELECT * FROM scores"       \
    "  WHERE user_id NOT IN (SELECT user_id FROM hidden_users);"
#define QV_V1_REPLAYS(ID, BYTES, INT64, VIEW)                                     \
    "CREATE TABLE IF NOT EXISTS replays ("                                        \
    "  id " ID                                                                    \
    ","                                                                           \
    "  claimed_user_id TEXT NOT NULL,"                                            \
    "  bytes " BYTES                                                              \
    " NOT NULL,"                                                                  \
    "  received_ms " INT64                                                        \
    " NOT NULL,"                                                                  \
    "  state INTEGER NOT NULL DEFAULT 0,"                                         \
    "  attempts INTEGER NOT NULL DEFAULT 0,"                                      \
    "  lease_until_ms " INT64                                                     \
    " NOT NULL DEFAULT 0,"                                                        \
    "  finished_ms " INT64                                                        \
    " NOT NULL DEFAULT 0,"                                                        \
    "  reason TEXT NOT NULL DEFAULT '',"                                          \
    "  user_id TEXT NOT NULL DEFAULT '',"                                         \
    "  name TEXT NOT NULL DEFAULT '',"                                            \
    "  game_type INTEGER NOT NULL DEFAULT 0,"                                     \
    "  score INTEGER NOT NULL DEFAULT 0);"                                        \
    "CREATE INDEX IF NOT EXISTS replays_waiting ON replays (id) WHERE state < 2;" \
    "CREATE TABLE IF NOT EXISTS proved_bests ("                                   \
    "  user_id TEXT NOT NULL,"                                                    \
    "  game_type INTEGER NOT NULL,"                                               \
    "  score INTEGER NOT NULL,"                                                   \
    "  name TEXT NOT NULL,"                                                       \
    "  replay_id " INT64                                                          \
    " NOT NULL,"                                                                  \
    "  proved_ms " INT64                                                          \
    " NOT NULL,"                                                                  \
    "  PRIMARY KEY (user_id, game_type));" VIEW                                   \
    " ranked_scores AS SELECT * FROM shown_scores s"                              \
    "  WHERE EXISTS (SELECT 1 FROM proved_bests p WHERE p.user_id = s.user_id"    \
    "                AND p.game_type = s.game_type AND p.score >= s.score);"

constexpr const char* kSqliteV1 = QV_V1_SCORES("INTEGER", " WITHOUT ROWID")
    QV_V1_MODERATION("CREATE VIEW IF NOT EXISTS") QV_V1_REPLAYS(
        "INTEGER PRIMARY KEY AUTOINCREMENT", "BLOB", "INTEGER", "CREATE VIEW IF NOT EXISTS");

constexpr const char* kPostgresV1 =
    QV_V1_SCORES("BIGINT", "") "CREATE SEQUENCE IF NOT EXISTS scores_reached_order;"
        QV_V1_MODERATION("CREATE OR REPLACE VIEW")
            QV_V1_REPLAYS("BIGSERIAL PRIMARY KEY", "BYTEA", "BIGINT", "CREATE OR REPLACE VIEW");

#undef QV_V1_SCORES
#undef QV_V1_MODERATION
#undef QV_V1_REPLAYS

// 2: the boards are what verified replays prove, and moderation sticks.
// ranked_scores becomes the proved bests themselves (score, the name the
// game was played under, its emails and its date), along an index of its
// own; a submission no longer touches it. A deleted entry leaves a floor:
// neither the boards nor a new proof bring back a score at or below it. The
// moderation log gets a number per entry, what a change removed, and whether
// it was undone.
#define QV_V2_BOARDS(VIEW)                                                                        \
    "CREATE TABLE IF NOT EXISTS deleted_entries ("                                                \
    "  user_id TEXT NOT NULL,"                                                                    \
    "  game_type INTEGER NOT NULL,"                                                               \
    "  score_floor INTEGER NOT NULL,"                                                             \
    "  PRIMARY KEY (user_id, game_type));"                                                        \
    "CREATE INDEX IF NOT EXISTS proved_board ON proved_bests (game_type, score DESC, replay_id);" \
    "DROP VIEW ranked_scores; DROP VIEW shown_scores;" VIEW                                       \
    " shown_scores AS SELECT * FROM scores s"                                                     \
    "  WHERE user_id NOT IN (SELECT user_id FROM hidden_users)"                                   \
    "  AND NOT EXISTS (SELECT 1 FROM deleted_entries d WHERE d.user_id = s.user_id"               \
    "                  AND d.game_type = s.game_type AND d.score_floor >= s.score);" VIEW         \
    " ranked_scores AS SELECT p.user_id, p.game_type, p.name, p.score,"                           \
    "  p.score / 10 AS count, p.proved_ms / 1000 AS reached_at, p.replay_id AS reached_order"     \
    "  FROM proved_bests p WHERE p.user_id NOT IN (SELECT user_id FROM hidden_users);"            \
    "ALTER TABLE moderation_log ADD COLUMN name TEXT;"                                            \
    "ALTER TABLE moderation_log ADD COLUMN score INTEGER;"                                        \
    "ALTER TABLE moderation_log ADD COLUMN count INTEGER;"                                        \
    "ALTER TABLE moderation_log ADD COLUMN reached_at BIGINT;"                                    \
    "ALTER TABLE moderation_log ADD COLUMN reached_order BIGINT;"                                 \
    "ALTER TABLE moderation_log ADD COLUMN last_seen BIGINT;"                                     \
    "ALTER TABLE moderation_log ADD COLUMN proved_score INTEGER;"                                 \
    "ALTER TABLE moderation_log ADD COLUMN proved_name TEXT;"                                     \
    "ALTER TABLE moderation_log ADD COLUMN replay_id BIGINT;"                                     \
    "ALTER TABLE moderation_log ADD COLUMN proved_ms BIGINT;"                                     \
    "ALTER TABLE moderation_log ADD COLUMN undone INTEGER NOT NULL DEFAULT 0;"

// SQLite numbers the log by its rowid; PostgreSQL gets a column for it.
constexpr const char* kSqliteV2 = QV_V2_BOARDS("CREATE VIEW");
constexpr const char* kPostgresV2 =
    QV_V2_BOARDS("CREATE VIEW") "ALTER TABLE moderation_log ADD COLUMN id BIGSERIAL;";

#undef QV_V2_BOARDS

// 3: fair verification. Each waiting replay keeps the share it counts under
// (its uploader's address), its turn in the round-robin over addresses and
// players, and whether its verification already timed out once. The claim
// walks the waiting jobs by turn; an upload finds its address's and its
// player's last turn through the other two indexes. A replay also keeps its
// size and SHA-256, which stay when a refused one's bytes are dropped.
#define QV_V3_STEPS(LENGTH)                                                                   \
    "ALTER TABLE replays ADD COLUMN address TEXT NOT NULL DEFAULT '';"                        \
    "ALTER TABLE replays ADD COLUMN turn BIGINT NOT NULL DEFAULT 0;"                          \
    "ALTER TABLE replays ADD COLUMN timeouts INTEGER NOT NULL DEFAULT 0;"                     \
    "CREATE INDEX IF NOT EXISTS replays_by_turn ON replays (timeouts, turn, id)"              \
    " WHERE state < 2;"                                                                       \
    "CREATE INDEX IF NOT EXISTS replays_waiting_by_address ON replays (address, turn)"        \
    " WHERE state < 2;"                                                                       \
    "CREATE INDEX IF NOT EXISTS replays_waiting_by_player ON replays (claimed_user_id, turn)" \
    " WHERE state < 2;"                                                                       \
    "ALTER TABLE replays ADD COLUMN size BIGINT NOT NULL DEFAULT 0;"                          \
    "ALTER TABLE replays ADD COLUMN sha256 TEXT NOT NULL DEFAULT '';"                         \
    "UPDATE replays SET size = " LENGTH "(bytes);"
constexpr const char* kSqliteV3 = QV_V3_STEPS("length");
constexpr const char* kPostgresV3 = QV_V3_STEPS("octet_length");
#undef QV_V3_STEPS

// 4: one game is credited once. Every verified game's checkpoints (its seed
// and its identity-free trajectory hashes) with the player it is credited
// to; the unique key makes recording them and finding another player's one
// step. A re-upload is found by its claimed player and SHA-256.
constexpr const char* kV4Checkpoints =
    "CREATE TABLE IF NOT EXISTS credited_checkpoints ("
    "  seed BIGINT NOT NULL,"
    "  hash TEXT NOT NULL,"
    "  user_id TEXT NOT NULL,"
    "  replay_id BIGINT NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS credited_checkpoints_key"
    " ON credited_checkpoints (seed, hash);"
    "CREATE INDEX IF NOT EXISTS replays_by_upload ON replays (claimed_user_id, sha256);";

const std::vector<Migration> kMigrations = {
    {1, "scores, moderation, replay queue and proved bests", kSqliteV1, kPostgresV1},
    {2, "boards of proved bests, lasting deletions, an undoable log", kSqliteV2, kPostgresV2},
    {3, "fair shares of verification, refused replays kept without their bytes", kSqliteV3,
     kPostgresV3},
    {4, "each verified game's checkpoints, credited to one player", kV4Checkpoints, kV4Checkpoints},
};

// ---- what differs between the dialects ----

// One PostgreSQL advisory lock serialises every schema change.
const Statement kLock{"schema_lock", "SELECT 1", "SELECT pg_advisory_lock(851223)"};
const Statement kUnlock{"schema_unlock", "SELECT 1", "SELECT pg_advisory_unlock(851223)"};

// PostgreSQL's version table, created once under the lock (looked for first,
// so a database already set up prints no notice).
constexpr const char* kPostgresVersionTable =
    "DO $$ BEGIN"
    "  IF to_regclass('schema_version') IS NULL THEN"
    "    CREATE TABLE schema_version (version INTEGER NOT NULL);"
    "    INSERT INTO schema_version VALUES (0);"
    "  END IF;"
    " END $$";

const Statement kReadVersion{"schema_read", "PRAGMA user_version",
                             "SELECT version FROM schema_version"};

// The new version as fixed text: a number of this program's own.
std::string WriteVersion(Dialect dialect, int version) {
    return (dialect == Dialect::kSqlite ? "PRAGMA user_version = "
                                        : "UPDATE schema_version SET version = ") +
           std::to_string(version);
}

Status ReadVersion(Connection& conn, int& version) {
    Result result;
    Status status = conn.Run(kReadVersion, {}, &result);
    if (status.ok() && result.rows.size() != 1) {
        status = {Failure::kFailed, "the schema version is unreadable"};
    }
    if (status.ok()) version = static_cast<int>(result.rows[0].Int(0));
    return status;
}

// One step in its own transaction; skipped when another instance applied it
// meanwhile (SQLite's lock is the transaction's).
Status ApplyStep(Connection& conn, const Migration& step, int& version) {
    Status status = conn.Run(kBegin, {});
    if (status.ok()) status = ReadVersion(conn, version);
    if (status.ok() && version < step.version) {
        status = conn.Script(conn.dialect() == Dialect::kSqlite ? step.sqlite : step.postgres);
        if (status.ok()) status = conn.Script(WriteVersion(conn.dialect(), step.version).c_str());
        if (status.ok()) version = step.version;
    }
    if (status.ok()) status = conn.Run(kCommit, {});
    if (!status.ok()) {
        conn.Abandon();
        status.message = "schema version " + std::to_string(step.version) + " (" + step.what +
                         "): " + status.message;
    }
    return status;
}

}  // namespace

const std::vector<Migration>& Migrations() {
    return kMigrations;
}

int LatestSchemaVersion() {
    return kMigrations.back().version;
}

Status Migrate(Connection& conn, int& version) {
    Status status = conn.Run(kLock, {});
    if (status.ok() && conn.dialect() == Dialect::kPostgres) {
        status = conn.Script(kPostgresVersionTable);
    }
    if (status.ok()) status = ReadVersion(conn, version);
    if (status.ok() && version > LatestSchemaVersion()) {
        status = {Failure::kFailed, "the database has schema version " + std::to_string(version) +
                                        ", newer than this server's " +
                                        std::to_string(LatestSchemaVersion())};
    }
    for (const Migration& step : kMigrations) {
        if (!status.ok()) break;
        if (step.version > version) status = ApplyStep(conn, step, version);
    }
    if (conn.Connected()) conn.Run(kUnlock, {});  // also released when a lost session ends
    return status;
}

}  // namespace scored::db
