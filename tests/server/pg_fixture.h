// pg_fixture.h: a real PostgreSQL 15 for a test, in a temporary folder.
//
// Runs tests/server/pg-local (initdb, then pg_ctl with a Unix socket in the
// folder; as root both run as the `postgres` system user), so tests and the
// tools start PostgreSQL the same way. Stopped (immediately) and removed at
// destruction. Tests that need PostgreSQL skip with a message when Debian's
// postgresql package is not installed.
//
//   scoredtest::LocalPostgres pg;
//   if (!pg.Start()) ...;
//   std::string uri = pg.CreateDatabase("scores");   // postgresql://...
//   pg.Stop("immediate"); pg.Start();                 // a crash and a restart
//   pg.Freeze(true); ...; pg.Freeze(false);           // a database that stops answering
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "server/loopback.h"

namespace scoredtest {

constexpr const char* kPgLocal = QUORVANE_PG_LOCAL;
constexpr const char* kPgInitdb = "/usr/lib/postgresql/15/bin/initdb";

class LocalPostgres {
  public:
    // The cluster's folder lives inside the test's; the `postgres` user must
    // be able to pass through it.
    LocalPostgres() { chmod(folder_.path().c_str(), 0711); }
    LocalPostgres(const LocalPostgres&) = delete;
    LocalPostgres& operator=(const LocalPostgres&) = delete;
    ~LocalPostgres() {
        if (running_) Stop("immediate");
    }

    static bool Available() { return access(kPgInitdb, X_OK) == 0; }

    // Creates the cluster on first use and starts it; true once it accepts connections.
    bool Start() {
        std::string uri;
        running_ = RunCommand(std::string(kPgLocal) + " start " + folder_.path() + "/pg", uri);
        return running_;
    }

    // "fast" finishes cleanly; "immediate" is a crash stop.
    bool Stop(const char* mode = "fast") {
        std::string out;
        const bool ok =
            RunCommand(std::string(kPgLocal) + " stop " + folder_.path() + "/pg " + mode, out);
        running_ = running_ && !ok;
        return ok;
    }

    // Stops (SIGSTOP) or resumes (SIGCONT) the server and every backend: a
    // database that holds its connections open and answers nothing.
    bool Freeze(bool frozen) {
        std::ifstream pidFile(folder_.path() + "/pg/data/postmaster.pid");
        pid_t postmaster = 0;
        if (!(pidFile >> postmaster) || postmaster <= 0) return false;
        std::vector<pid_t> pids = {postmaster};
        std::ifstream children("/proc/" + std::to_string(postmaster) + "/task/" +
                               std::to_string(postmaster) + "/children");
        for (pid_t child; children >> child;) pids.push_back(child);
        bool ok = true;
        for (const pid_t pid : pids) ok = kill(pid, frozen ? SIGSTOP : SIGCONT) == 0 && ok;
        return ok;
    }

    // A new database; its URI, empty on failure.
    std::string CreateDatabase(const std::string& name) {
        std::string uri;
        if (!RunCommand(std::string(kPgLocal) + " createdb " + folder_.path() + "/pg " + name, uri))
            return "";
        return uri;
    }

    // A folder for the test's other files, removed with the cluster.
    const std::string& folder() const { return folder_.path(); }

  private:
    TempFolder folder_;
    bool running_ = false;
};

}  // namespace scoredtest
