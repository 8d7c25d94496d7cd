// db/database.cpp: choosing the dialect for `--db`, the typed rows, and the
// target's name for the log.
#include "db/database.h"

#include <cstdlib>

#include "db/dialects.h"

namespace scored::db {

// Defines the transaction statements every dialect shares, reads typed values out of result rows,
// and opens `--db`: a PostgreSQL URI prefix picks that backend, anything else SQLite, with any URI
// password masked for log lines.
const Statement kBegin{"begin", "BEGIN IMMEDIATE", "BEGIN"};
const Statement kCommit{"commit", "COMMIT", "COMMIT"};
const Statement kRollback{"rollback", "ROLLBACK", "ROLLBACK"};

// A null column reads as 0; text goes through strtoll in base 10, so a non-numeric field also
// gives 0.
int64_t Row::Int(size_t column) const {
    const std::optional<std::string>& field = fields_.at(column);
    return field ? std::strtoll(field->c_str(), nullptr, 10) : 0;
}

// Null returns a static empty string, so the reference stays valid after the row is gone.
const std::string& Row::Text(size_t column) const {
    static const std::string kEmpty;
    const std::optional<std::string>& field = fields_.at(column);
    return field ? *field : kEmpty;
}

bool IsPostgresUri(std::string_view target) {
    return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::string RedactedName(const std::string& target) {
    if (!IsPostgresUri(target)) return target;
    std::string name = target;
    // user:password@host
    const size_t scheme = name.find("://") + 3;
    const size_t at = name.find('@', scheme);
    const size_t end = name.find_first_of("/?", scheme);
    if (at != std::string::npos && (end == std::string::npos || at < end)) {
        const size_t colon = name.find(':', scheme);
        if (colon != std::string::npos && colon < at)
            name.replace(colon + 1, at - colon - 1, "...");
    }
    // ?password=... among the parameters
    for (size_t key = name.find("password=", scheme); key != std::string::npos;
         key = name.find("password=", key + 1)) {
        // Only a key that starts a parameter is masked, so "oldpassword=" stays.
        if (name[key - 1] != '?' && name[key - 1] != '&') continue;
        const size_t value = key + 9;
        const size_t stop = name.find('&', value);
        name.replace(value, (stop == std::string::npos ? name.size() : stop) - value, "...");
    }
    return name;
}

std::unique_ptr<Database> Database::Open(const std::string& target, const Options& options,
                                         std::string& error) {
    if (target.empty()) {
        error = "no database named";
        return nullptr;
    }
    std::unique_ptr<Database> database =
        IsPostgresUri(target) ? NewPostgres(target, options) : NewSqlite(target, options);
    // Ready brings the schema up to date; on failure the database is dropped and `error` says why.
    if (!database->Ready(error)) return nullptr;
    return database;
}

}  // namespace scored::db
