// db/migrations.h: the score database's schema as numbered steps.
//
// Step N turns a database of version N-1 into version N. SQLite keeps the
// version in `PRAGMA user_version`, PostgreSQL in the one row of
// `schema_version`. Migrate runs the missing steps once, under one lock
// (SQLite's write lock, one PostgreSQL advisory lock), each step and its new
// version number in a transaction of its own, so instances that start
// together apply each step exactly once and a step that fails leaves the
// database at the version before it. Step 1 is the schema the server had
// before it was versioned; its statements leave such a database as it is.
#pragma once

#include <vector>

#include "db/database.h"

namespace scored::db {

struct Migration {
    int version;
    const char* what;  // one line for the log
    const char* sqlite;
    const char* postgres;  // one or more statements each
};

// Every step, in order; the last one's number is the version this program writes.
const std::vector<Migration>& Migrations();
int LatestSchemaVersion();

// Brings the database behind `conn` up to date; its version afterwards in
// `version`. Fails for a database newer than this program.
Status Migrate(Connection& conn, int& version);

}  // namespace scored::db
