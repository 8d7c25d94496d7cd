// moderation_schema.h: what moderation adds to a score database.
//
// Hidden users are listed in a table of their own, so hiding keeps their
// scores and showing them again restores every entry; the view shown_scores
// is the scores table without them, and every board a player or a browser
// sees is read from it. Changes are logged in moderation_log. Each store
// and each board view runs its dialect's statements when it opens; they
// change nothing that exists already.
#pragma once

namespace scored {

// SQLite: one text of several statements (sqlite3_exec).
constexpr const char* kSqliteModerationSchema =
    "CREATE TABLE IF NOT EXISTS hidden_users ("
    "  user_id TEXT PRIMARY KEY,"
    "  hidden_at BIGINT NOT NULL,"
    "  hidden_by TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS moderation_log ("
    "  done_at BIGINT NOT NULL,"
    "  action TEXT NOT NULL,"
    "  user_id TEXT NOT NULL,"
    "  game_type INTEGER,"
    "  done_by TEXT NOT NULL);"
    "CREATE VIEW IF NOT EXISTS shown_scores AS SELECT * FROM scores"
    "  WHERE user_id NOT IN (SELECT user_id FROM hidden_users);";

// PostgreSQL: one statement each.
constexpr const char* kPostgresModerationSchema[] = {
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
    "CREATE OR REPLACE VIEW shown_scores AS SELECT * FROM scores"
    "  WHERE user_id NOT IN (SELECT user_id FROM hidden_users)",
};

}  // namespace scored
