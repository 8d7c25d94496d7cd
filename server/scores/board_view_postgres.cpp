// board_view_postgres.cpp: the page's boards and moderation on PostgreSQL.
//
// A connection of its own (libpq), re-established once when a statement
// finds it broken, so a restarted database costs one failed page at most.
// Every statement sends its values as parameters, never as SQL text; the
// changes run in one transaction with their log row.
#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "scores/board_view.h"

namespace scored {

namespace {

// Every session this view opens sets PostgreSQL's statement_timeout to this many milliseconds
// through the connection options, so a statement that runs longer than 5000 ms fails instead of
// holding the view's connection.
constexpr int kStatementTimeoutMs = 5000;

// The page's boards from one of the two board sources (fixed texts), each
// entry with the verified replay that proves its score, if one does.
std::string PageBoardsFrom(const std::string& source) {
    // The same SELECT is built once per game type and joined with UNION ALL. Each one is in
    // parentheses so that its own ORDER BY and LIMIT apply to that type alone. All of them share
    // the one parameter $1, the page limit. For two types the text reads "(… WHERE s.game_type = 1
    // … LIMIT $1) UNION ALL (… WHERE s.game_type = 2 … LIMIT $1)".
    std::string sql;
    for (int type = 1; type <= kGameTypes; ++type) {
        if (type > 1) sql += " UNION ALL ";
        sql += "(SELECT s.game_type, s.name, s.score, s.count, s.reached_at, p.replay_id FROM " +
               source +
               " s LEFT JOIN proved_bests p ON p.user_id = s.user_id"
               " AND p.game_type = s.game_type AND p.score >= s.score"
               " WHERE s.game_type = " + std::to_string(type) +
               "  ORDER BY s.score DESC, s.reached_order LIMIT $1)";
    }
    return sql;
}
constexpr const char* kHasReplays = "SELECT to_regclass('replays') IS NOT NULL";
// A verified replay whose player is not hidden.
constexpr const char* kShownReplay =
    "SELECT bytes FROM replays WHERE id = $1 AND state = 2"
    " AND user_id NOT IN (SELECT user_id FROM hidden_users)";
constexpr const char* kUserRows =
    "SELECT game_type, name, score, count, reached_at FROM scores WHERE user_id = $1"
    " ORDER BY game_type";
constexpr const char* kIsHidden = "SELECT 1 FROM hidden_users WHERE user_id = $1";
constexpr const char* kHide =
    "INSERT INTO hidden_users (user_id, hidden_at, hidden_by) VALUES ($1, $2, $3)"
    " ON CONFLICT (user_id) DO NOTHING";
constexpr const char* kShow = "DELETE FROM hidden_users WHERE user_id = $1";
constexpr const char* kDeleteRow = "DELETE FROM scores WHERE user_id = $1 AND game_type = $2";
constexpr const char* kLog =
    "INSERT INTO moderation_log (done_at, action, user_id, game_type, done_by)"
    " VALUES ($1, $2, $3, $4, $5)";

// One result, cleared on every path.
class Result {
  public:
    // The object takes ownership of the PGresult and clears it exactly once, when the object is
    // destroyed.
    explicit Result(PGresult* result) : result_(result) {}
    ~Result() { PQclear(result_); }
    Result(Result&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
    // Swapping hands the old result to `other`, which clears it when it dies. In Run, `result =
    // execute()` therefore frees the failed first result when the temporary goes out of scope.
    Result& operator=(Result&& other) noexcept {
        std::swap(result_, other.result_);
        return *this;
    }
    bool ok() const {
        const ExecStatusType status = PQresultStatus(result_);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }
    int rows() const { return PQntuples(result_); }
    // Text and Number read libpq's text form of a value. Number parses base 10, so a value that is
    // not numeric reads as 0.
    std::string Text(int row, int column) const { return PQgetvalue(result_, row, column); }
    int64_t Number(int row, int column) const {
        return std::strtoll(PQgetvalue(result_, row, column), nullptr, 10);
    }
    bool IsNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }
    int Length(int row, int column) const { return PQgetlength(result_, row, column); }
    PGresult* get() const { return result_; }
    // PQcmdTuples gives the row count of an INSERT or DELETE as text, for example "1" for one
    // deleted row or "0" when ON CONFLICT DO NOTHING skipped the insert. It is empty for other
    // commands, which strtoll reads as 0.
    int64_t Changed() const { return std::strtoll(PQcmdTuples(result_), nullptr, 10); }

  private:
    PGresult* result_;
};

// Installed as the notice processor, so notices the server sends on this connection are dropped
// rather than printed.
void IgnoreNotice(void*, const char*) {}

class PostgresBoardView : public BoardView {
  public:
    ~PostgresBoardView() override { PQfinish(conn_); }

    // Open builds the page query, connects, and then runs every statement of
    // kPostgresModerationSchema followed by kPostgresRankedView, in order. The first statement
    // that fails ends Open with the connection's message.
    bool Open(const std::string& uri, const char* source, std::string& error) {
        uri_ = uri;
        pageBoards_ = PageBoardsFrom(source);
        if (!Connect(error)) return false;
        for (const char* sql : kPostgresModerationSchema) {
            if (!Run(sql, {}).ok()) return Fail(error);
        }
        for (const char* sql : kPostgresRankedView) {
            if (!Run(sql, {}).ok()) return Fail(error);
        }
        return true;
    }

    // One round trip fetches every board. A row whose game type falls outside 1..kGameTypes is
    // skipped, which keeps boards[type - 1] in range. A non-NULL replay_id means the LEFT JOIN
    // found a proving replay, and its id text goes into the link.
    bool ReadPage(PageBoards& boards, std::string& error) override {
        const std::string limit = std::to_string(kPageBoardSize);
        Result read = Run(pageBoards_.c_str(), {limit});
        if (!read.ok()) return Fail(error);
        for (auto& board : boards) board.clear();
        for (int row = 0; row < read.rows(); ++row) {
            const int64_t type = read.Number(row, 0);
            if (type < 1 || type > kGameTypes) continue;
            PageEntry entry;
            entry.name = read.Text(row, 1);
            entry.score = static_cast<int32_t>(read.Number(row, 2));
            entry.count = static_cast<int32_t>(read.Number(row, 3));
            entry.reachedAt = read.Number(row, 4);
            if (!read.IsNull(row, 5)) {
                entry.verified = true;
                entry.replayLink = std::string(kReplayPrefix) + read.Text(row, 5) +
                                   std::string(kReplaySuffix);
            }
            boards[type - 1].push_back(std::move(entry));
        }
        return true;
    }

    bool ReadReplay(int64_t id, std::string& bytes, bool& found, std::string& error) override {
        found = false;
        // to_regclass gives NULL when no relation named replays exists. libpq prints a true
        // boolean as "t", so anything else means this database has no replay queue: the call still
        // succeeds, with `found` left false.
        Result replays = Run(kHasReplays, {});
        if (!replays.ok()) return Fail(error);
        if (replays.rows() != 1 || replays.Text(0, 0) != "t") return true;  // no replay queue
        // The bytes come back in binary form, the id goes as text.
        const std::string text = std::to_string(id);
        const char* params[] = {text.c_str()};
        // The last argument of PQexecParams asks for binary results, so the bytea column arrives
        // as raw bytes. Its length comes from PQgetlength, because the bytes may contain zeros.
        Result read(PQexecParams(conn_, kShownReplay, 1, nullptr, params, nullptr, nullptr, 1));
        if (!read.ok()) return Fail(error);
        if (read.rows() == 1) {
            bytes.assign(PQgetvalue(read.get(), 0, 0), static_cast<size_t>(read.Length(0, 0)));
            found = true;
        }
        return true;
    }

    bool UserEntries(const std::string& userId, std::vector<UserEntry>& entries, bool& hidden,
                     std::string& error) override {
        // Entries are appended to `entries`, not cleared first. `hidden` is true when hidden_users
        // holds at least one row for the user.
        Result rows = Run(kUserRows, {userId});
        if (!rows.ok()) return Fail(error);
        for (int row = 0; row < rows.rows(); ++row) {
            entries.push_back({static_cast<int>(rows.Number(row, 0)), rows.Text(row, 1),
                               static_cast<int32_t>(rows.Number(row, 2)),
                               static_cast<int32_t>(rows.Number(row, 3)), rows.Number(row, 4)});
        }
        Result isHidden = Run(kIsHidden, {userId});
        if (!isHidden.ok()) return Fail(error);
        hidden = isHidden.rows() > 0;
        return true;
    }

    bool SetHidden(const std::string& userId, bool hide, const std::string& by, int64_t now,
                   bool& changed, std::string& error) override {
        // Hiding inserts three values (user, time, by), while showing deletes by user alone. The
        // empty type string reaches Run, and Run sends it as NULL, so the log row's game_type
        // stays NULL.
        const std::vector<std::string> values =
            hide ? std::vector<std::string>{userId, std::to_string(now), by}
                 : std::vector<std::string>{userId};
        return Logged(hide ? "hide" : "show", userId, "", by, now, hide ? kHide : kShow, values,
                      changed, error);
    }

    bool DeleteEntry(const std::string& userId, int gameType, const std::string& by, int64_t now,
                     bool& existed, std::string& error) override {
        const std::string type = std::to_string(gameType);
        return Logged("delete", userId, type, by, now, kDeleteRow, {userId, type}, existed, error);
    }

  private:
    bool Connect(std::string& error) {
        // The connection options are fixed here. connect_timeout is 3 seconds, and with
        // expand_dbname set to 1 the uri in dbname supplies its own connection settings.
        const std::string options = "-c statement_timeout=" + std::to_string(kStatementTimeoutMs);
        const char* keys[] = {"connect_timeout", "application_name", "options", "dbname",
                              nullptr};
        const char* values[] = {"3", "quorvane-scored-view", options.c_str(), uri_.c_str(),
                                nullptr};
        conn_ = PQconnectdbParams(keys, values, 1);
        // PQconnectdbParams returns null only when it cannot allocate. Fail then reports "out of
        // memory" instead of asking a null connection for its message.
        if (PQstatus(conn_) != CONNECTION_OK) return Fail(error);
        PQsetNoticeProcessor(conn_, &IgnoreNotice, nullptr);
        return true;
    }

    // One statement with text parameters (an empty one is NULL). Outside a
    // transaction (`retry`), a broken connection is re-established once.
    Result Run(const char* sql, const std::vector<std::string>& values, bool retry = true) {
        std::vector<const char*> params;
        for (const std::string& value : values) {
            // An empty string is sent as SQL NULL, not as an empty text. A caller cannot pass an
            // empty value through Run.
            params.push_back(value.empty() ? nullptr : value.c_str());
        }
        const auto execute = [&] {
            return Result(PQexecParams(conn_, sql, static_cast<int>(params.size()), nullptr,
                                       params.data(), nullptr, nullptr, 0));
        };
        Result result = execute();
        // The connection is reset and the statement re-run only when the connection itself is
        // broken, not when the statement merely failed. Callers inside a transaction pass retry
        // false, because a reset would drop the open BEGIN and the retried statement would then
        // run on its own.
        if (!result.ok() && retry && PQstatus(conn_) != CONNECTION_OK) {
            PQreset(conn_);
            if (PQstatus(conn_) == CONNECTION_OK) result = execute();
        }
        return result;
    }

    bool Fail(std::string& error) {
        // libpq messages end in a newline. The loop trims it and any trailing spaces, so "server
        // closed the connection\n" becomes "server closed the connection".
        error = conn_ ? PQerrorMessage(conn_) : "out of memory";
        while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
        return false;
    }

    bool Logged(const char* action, const std::string& userId, const std::string& type,
                const std::string& by, int64_t now, const char* sql,
                const std::vector<std::string>& values, bool& changed, std::string& error) {
        // BEGIN may still reset a broken connection, since no transaction is open yet. From the
        // change onward nothing retries.
        if (!Run("BEGIN", {}).ok()) return Fail(error);
        Result change = Run(sql, values, false);
        bool ok = change.ok();
        // A change that touches no row (hiding a user who is already hidden, or deleting a missing
        // entry) reports `changed` false, writes no log row and still commits.
        changed = ok && change.Changed() > 0;
        if (ok && changed) {
            ok = Run(kLog, {std::to_string(now), action, userId, type, by}, false).ok();
        }
        if (ok && Run("COMMIT", {}, false).ok()) return true;
        // The message is taken before ROLLBACK, so it describes the statement that failed and not
        // the rollback.
        Fail(error);
        Run("ROLLBACK", {}, false);
        return false;
    }

    std::string uri_;
    std::string pageBoards_;
    PGconn* conn_ = nullptr;
};

}  // namespace

std::unique_ptr<BoardView> OpenPostgresBoardView(const std::string& uri, std::string& error,
                                                 const char* source) {
    // Returns null on any failure of Open, with `error` set.
    auto view = std::make_unique<PostgresBoardView>();
    if (!view->Open(uri, source, error)) return nullptr;
    return view;
}

}  // namespace scored
