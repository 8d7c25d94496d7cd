// pg_cluster.h: a PostgreSQL primary and its streaming standby for a test,
// two real clusters of pg_fixture.h in temporary folders.
//
// The standby is a copy of the primary (pg_basebackup -R) that follows its
// write-ahead log. Synchronous: the primary names the standby in
// synchronous_standby_names (synchronous_commit = on), so a commit is
// answered only once the standby has it; asynchronous: commits are answered
// at once and the standby trails behind. Uri() names both with
// target_session_attrs=read-write, so a client reaches whichever is the
// primary.
//
//   scoredtest::ReplicatedPostgres cluster;
//   if (!cluster.Start(Replication::kSynchronous)) ...;
//   std::string uri = cluster.Uri();          // the "scores" database on either
//   cluster.HoldBackStandby();                // the standby receives nothing more
//   cluster.KillPrimary();                    // SIGKILL, shared memory removed
//   cluster.Promote();                        // the standby takes writes
#pragma once

#include <string>

#include "server/pg_fixture.h"

namespace scoredtest {

enum class Replication { kSynchronous, kAsynchronous };

constexpr const char* kStandbyName = "quorvane_standby";
constexpr int kStreamingWaitTries = 100;  // of 50 ms: the standby reports as streaming

class ReplicatedPostgres {
  public:
    // Both clusters running, the database "scores" on them, the standby
    // streaming (and synchronous when asked).
    bool Start(Replication replication) {
        if (!primary_.Start() || primary_.CreateDatabase("scores").empty()) return false;
        if (!standby_.StartStandbyOf(primary_, kStandbyName)) return false;
        std::string out;
        if (replication == Replication::kSynchronous &&
            !(primary_.Sql("ALTER SYSTEM SET synchronous_commit = on", out) &&
              primary_.Sql(std::string("ALTER SYSTEM SET synchronous_standby_names = '") +
                               kStandbyName + "'",
                           out) &&
              primary_.Sql("SELECT pg_reload_conf()", out)))
            return false;
        const std::string wanted = replication == Replication::kSynchronous ? "sync" : "async";
        for (int i = 0; i < kStreamingWaitTries; ++i) {
            if (primary_.Sql("SELECT sync_state FROM pg_stat_replication", out) && out == wanted)
                return true;
            usleep(50000);
        }
        return false;
    }

    // The "scores" database on whichever of the two takes writes.
    std::string Uri() const {
        return "postgresql://postgres@/scores?host=" + primary_.dir() + "," + standby_.dir() +
               "&port=5432,5432&target_session_attrs=read-write";
    }

    // The "scores" database on the standby alone (after promotion: the survivor).
    std::string StandbyUri() const {
        return "postgresql://postgres@/scores?host=" + standby_.dir() + "&port=5432";
    }

    bool KillPrimary() { return primary_.Kill(); }
    bool Promote() { return standby_.Promote(); }

    // Stops the primary's WAL sender (SIGSTOP): from now on the standby
    // receives nothing, as behind a broken link. The primary's death ends it.
    bool HoldBackStandby() {
        std::string pid;
        if (!primary_.Sql("SELECT pid FROM pg_stat_replication", pid) || pid.empty()) return false;
        return kill(std::atoi(pid.c_str()), SIGSTOP) == 0;
    }

    LocalPostgres& primary() { return primary_; }
    LocalPostgres& standby() { return standby_; }

  private:
    LocalPostgres primary_;
    LocalPostgres standby_;
};

}  // namespace scoredtest
