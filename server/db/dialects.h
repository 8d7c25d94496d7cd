// db/dialects.h: the two dialects' databases, for database.cpp to choose from.
#pragma once

#include <memory>
#include <string>

#include "db/database.h"

namespace scored::db {

// Not opened yet: Database::Open calls Ready on what these return.
std::unique_ptr<Database> NewSqlite(const std::string& path, const Options& options);
std::unique_ptr<Database> NewPostgres(const std::string& uri, const Options& options);

}  // namespace scored::db
