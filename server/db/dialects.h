// db/dialects.h: the two dialects' databases, for database.cpp to choose from.
#pragma once

#include <memory>
#include <string>

#include "db/database.h"

namespace scored::db {

std::unique_ptr<Database> OpenSqlite(const std::string& path, const Options& options,
                                     std::string& error);
std::unique_ptr<Database> OpenPostgres(const std::string& uri, const Options& options,
                                       std::string& error);

}  // namespace scored::db
