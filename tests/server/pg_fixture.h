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
//   standby.StartStandbyOf(pg, "name"); standby.Promote();  // pg_cluster.h
//   pg.Kill();                                        // the machine is gone
#pragma once

#include <sys/shm.h>  // the segment a killed server leaves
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
        running_ = RunCommand(std::string(kPgLocal) + " start " + dir(), uri);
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
    bool Freeze(bool frozen) { return SignalAll(frozen ? SIGSTOP : SIGCONT); }

    // SIGKILLs the server and every backend at once, as when its machine is
    // lost, and removes the shared memory it leaves behind. Not restarted.
    bool Kill() {
        std::ifstream pidFile(dir() + "/data/postmaster.pid");
        std::string line;
        std::vector<std::string> lines;
        while (std::getline(pidFile, line)) lines.push_back(line);
        const bool killed = SignalAll(SIGKILL);
        running_ = running_ && !killed;
        // The 7th line: the key and id of the System V segment.
        if (killed && lines.size() >= 7) {
            const int id = std::atoi(lines[6].c_str() + lines[6].find_last_of(' ') + 1);
            for (int tries = 0; tries < 50 && kill(std::atoi(lines[0].c_str()), 0) == 0; ++tries)
                usleep(20000);
            shmctl(id, IPC_RMID, nullptr);
        }
        return killed;
    }

    // Makes this cluster a streaming standby of `primary`, known to it as
    // `name`, and starts it.
    bool StartStandbyOf(const LocalPostgres& primary, const std::string& name) {
        std::string uri;
        running_ = RunCommand(
            std::string(kPgLocal) + " standby " + dir() + " " + primary.dir() + " " + name, uri);
        return running_;
    }

    // A standby becomes a primary; true once it takes writes.
    bool Promote() {
        std::string out;
        return RunCommand(std::string(kPgLocal) + " promote " + dir(), out);
    }

    // Runs one statement as the superuser; its rows, one per line.
    bool Sql(const std::string& statement, std::string& rows) {
        return RunCommand(std::string(kPgLocal) + " sql " + dir() + " \"" + statement + "\"", rows);
    }

    // The cluster's own folder (its socket, data and log).
    std::string dir() const { return folder_.path() + "/pg"; }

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
    bool SignalAll(int signal) {
        std::ifstream pidFile(dir() + "/data/postmaster.pid");
        pid_t postmaster = 0;
        if (!(pidFile >> postmaster) || postmaster <= 0) return false;
        std::vector<pid_t> pids = {postmaster};
        std::ifstream children("/proc/" + std::to_string(postmaster) + "/task/" +
                               std::to_string(postmaster) + "/children");
        for (pid_t child; children >> child;) pids.push_back(child);
        bool ok = true;
        for (const pid_t pid : pids) ok = kill(pid, signal) == 0 && ok;
        return ok;
    }

    TempFolder folder_;
    bool running_ = false;
};

}  // namespace scoredtest
