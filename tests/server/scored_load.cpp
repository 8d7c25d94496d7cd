// scored_load.cpp: a load generator for quorvane-scored on loopback, and the
// same load against nginx serving a static reply, the ceiling of
// connection-per-request HTTP on the machine.
//
// Starts the target, then keeps N connections in flight (default 50) for a
// bounded time (default 5 s, at most 60) with the chosen workload (see
// load_generator.h), prints the answers by status, requests and submissions
// per second and latency percentiles (connect to close), and stops it.
// Fails when any answer was not the one expected. Targets:
//   sqlite     one instance on a fresh SQLite file (the default)
//   postgres   one instance on a fresh database of a private PostgreSQL
//   postgres2  two instances on that database, connections spread over both
//   nginx      nginx (Debian's nginx-light) with a private configuration in a
//              temporary folder, answering every request with a file as large
//              as a full board reply taken from a real server
//   verified   one instance on SQLite in the default mode operators run
//              (replays verified, only proved bests ranked), on a fresh file
//   verified-none, verified-half, verified-all
//              the same with [players] stored players (default 1000000) whose
//              bests top the Slow board, of whom none, half or all proved them
//   sqlite-stored
//              --rank-unverified beside them: one instance on SQLite with the
//              same stored players
// The other targets rank every valid submission (--rank-unverified). Servers
// run without a rate limit. With [seeds], a folder, the stored players are
// written once per kind and number there and copied for every later run.
//
//   scored_load [connections] [seconds] [valid|refused|mixed] [target] [players] [seeds]
#include <dirent.h>  // the target's processes in /proc, for its CPU time
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "server/load_generator.h"
#include "server/pg_fixture.h"

namespace {

constexpr int kDefaultConnections = 50;
constexpr int kMaxConnections = 500;
constexpr int kDefaultSeconds = 5;
constexpr int kMaxSeconds = 60;  // the run always ends by itself
constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr auto kFillBoards = std::chrono::milliseconds(1000);
constexpr long kDefaultPlayers = 1000000;
constexpr long kMaxPlayers = 10000000;

scoredtest::Workload ParseWorkload(const std::string& name) {
    if (name == "refused") return scoredtest::Workload::kRefused;
    if (name == "mixed") return scoredtest::Workload::kMixed;
    return scoredtest::Workload::kValid;
}

// A free loopback port, found by binding port 0.
uint16_t FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// `players` stored bests on the Slow board, above any the load submits;
// every `provedEvery`-th has a proof (0: none). Written through the
// server's own floor, so the schema is the server's.
bool SeedPlayers(const std::string& database, long players, long provedEvery) {
    std::string error;
    const auto db = scored::db::Database::Open(database, {}, error);
    if (!db) {
        std::fprintf(stderr, "scored_load: %s\n", error.c_str());
        return false;
    }
    const auto conn = db->Connect();
    const std::string rows =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(players) + ") ";
    std::string sql = "BEGIN;" + rows +
                      "INSERT INTO scores (user_id, game_type, name, score, count, reached_at,"
                      " reached_order, last_seen) SELECT printf('3%016d', i), 1, 'stored       ',"
                      " 1000000 + i, 100000 + i / 10, 0, i, 0 FROM n;";
    if (provedEvery > 0)
        sql +=
            "INSERT INTO proved_bests (user_id, game_type, score, name, replay_id, proved_ms)"
            " SELECT user_id, game_type, score, name, reached_order, 0 FROM scores"
            " WHERE user_id LIKE '3%' AND reached_order % " +
            std::to_string(provedEvery) + " = 0;";
    sql += "COMMIT;";
    const scored::db::Status status = conn->Script(sql.c_str());
    if (!status.ok()) std::fprintf(stderr, "scored_load: seeding: %s\n", status.message.c_str());
    return status.ok();
}

// The stored players in `database`: seeded there, or copied from `seeds`
// where an earlier run left them (seeded there first when it has none).
bool StoredPlayers(const std::string& database, long players, long provedEvery,
                   const std::string& seeds) {
    if (seeds.empty()) return SeedPlayers(database, players, provedEvery);
    const std::string kept = seeds + "/players-" + std::to_string(players) + "-proved-every-" +
                             std::to_string(provedEvery) + ".db";
    std::error_code error;
    if (!std::filesystem::exists(kept)) {
        const std::string writing = kept + ".new";
        std::filesystem::remove(writing, error);
        // Closed before the copy: the last connection folds its log into the file.
        if (!SeedPlayers(writing, players, provedEvery)) return false;
        std::filesystem::rename(writing, kept, error);
        if (error) {
            std::fprintf(stderr, "scored_load: %s: %s\n", kept.c_str(), error.message().c_str());
            return false;
        }
    }
    std::filesystem::copy_file(kept, database, error);
    if (error) std::fprintf(stderr, "scored_load: %s: %s\n", kept.c_str(), error.message().c_str());
    return !error;
}

// A board reply as a busy server sends it: the boards filled by a second of load.
std::string FullBoardReply(const std::string& folder) {
    scoredtest::ServerProcess server;
    if (!server.Start(QUORVANE_SCORED, folder + "/fill.db", {"--rate-limit", "0"})) return "";
    scoredtest::LoadGenerator fill(server.port(), {.connections = 10});
    fill.Run(kFillBoards);
    const scoredtest::HttpReply reply = scoredtest::Get(
        server.port(),
        scoredtest::SubmissionTarget({scoredtest::UserIdFor(1), "load 1       ", {{{10, 1}}}}));
    server.Stop();
    return reply.status == 200 ? reply.body : "";
}

// nginx's configuration: not a daemon, every path inside @DIR@, answering
// any request with the board file.
constexpr const char* kNginxConf = R"(daemon off;
worker_processes auto;
pid @DIR@/nginx.pid;
error_log @DIR@/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path @DIR@/body;
  proxy_temp_path @DIR@/proxy;
  fastcgi_temp_path @DIR@/fastcgi;
  uwsgi_temp_path @DIR@/uwsgi;
  scgi_temp_path @DIR@/scgi;
  default_type text/plain;
  server {
    listen 127.0.0.1:@PORT@;
    root @DIR@;
    location / { try_files /board.txt =404; }
  }
}
)";

std::string Substitute(std::string text, const std::string& folder, uint16_t port) {
    for (const auto& [mark, value] :
         {std::pair<std::string, std::string>{"@DIR@", folder}, {"@PORT@", std::to_string(port)}}) {
        for (size_t at = text.find(mark); at != std::string::npos;
             at = text.find(mark, at + value.size()))
            text.replace(at, mark.size(), value);
    }
    return text;
}

// nginx as an ordinary process with everything in `folder`.
class Nginx {
  public:
    bool Start(const std::string& folder, const std::string& body) {
        chmod(folder.c_str(), 0755);  // its workers run as an unprivileged user
        std::ofstream(folder + "/board.txt") << body;
        port_ = FreePort();
        const std::string conf = folder + "/nginx.conf";
        std::ofstream(conf) << Substitute(kNginxConf, folder, port_);
        std::vector<std::string> args = {kNginx, "-e", folder + "/error.log", "-p", folder + "/",
                                         "-c",   conf};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, kNginx, nullptr, nullptr, argv.data(), environ) != 0) return false;
        for (int i = 0; i < 100; ++i) {
            const int fd = scoredtest::ConnectLoopback(port_);
            if (fd >= 0) {
                close(fd);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // SIGTERM: the master stops its workers, then itself.
    ~Nginx() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

// CPU seconds (user and system) a process and its children have used: the
// server with its verifiers, nginx's master with its workers. Children that
// already ended count through the parent's own figures for them.
double ProcessTreeCpu(pid_t root) {
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    double seconds = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    while (const dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(file)), {});
        const size_t name = stat.rfind(')');  // the command name may hold spaces
        if (name == std::string::npos) continue;
        std::istringstream fields(stat.substr(name + 2));
        std::string state;
        long parent = 0, skip = 0, user = 0, system = 0, childUser = 0, childSystem = 0;
        fields >> state >> parent;
        for (int i = 0; i < 9; ++i) fields >> skip;  // pgrp .. cmajflt
        fields >> user >> system >> childUser >> childSystem;
        if (pid == root) seconds += (user + system + childUser + childSystem) / tick;
        if (parent == root) seconds += (user + system) / tick;
    }
    closedir(proc);
    return seconds;
}

// CPU seconds this process (the generator) has used so far.
double OwnCpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A figure of the server's metrics text (0 when absent).
double MetricValue(const std::string& metrics, const std::string& name) {
    const std::string key = "\n" + name + " ";
    const size_t at = metrics.find(key);
    return at == std::string::npos ? 0.0 : std::atof(metrics.c_str() + at + key.size());
}

// What the store's writer did during the run, from the server's own
// metrics: how many commits, how many submissions each, how long each took.
void ReportCommits(uint16_t port) {
    const std::string metrics = scoredtest::Get(port, "/metrics").body;
    const double commits = MetricValue(metrics, "quorvane_commit_duration_seconds_count");
    if (commits <= 0) return;
    std::printf("commits %.0f: %.1f submissions and %.2f ms each\n", commits,
                MetricValue(metrics, "quorvane_commit_batch_size_sum") / commits,
                1000.0 * MetricValue(metrics, "quorvane_commit_duration_seconds_sum") / commits);
}

}  // namespace

int main(int argc, char** argv) {
    scoredtest::LoadOptions options;
    options.connections =
        std::clamp(argc > 1 ? std::atoi(argv[1]) : kDefaultConnections, 1, kMaxConnections);
    const int seconds = std::clamp(argc > 2 ? std::atoi(argv[2]) : kDefaultSeconds, 1, kMaxSeconds);
    options.workload = ParseWorkload(argc > 3 ? argv[3] : "valid");
    const std::string target = argc > 4 ? argv[4] : "sqlite";
    const long players =
        std::clamp(argc > 5 ? std::atol(argv[5]) : kDefaultPlayers, 1L, kMaxPlayers);
    const std::string seeds = argc > 6 ? argv[6] : "";
    const std::vector<std::string> unlimited = {"--rate-limit", "0"};

    scoredtest::TempFolder folder;
    scoredtest::LocalPostgres postgres;
    std::vector<std::unique_ptr<scoredtest::ServerProcess>> servers;
    Nginx nginx;
    uint16_t port = 0;
    if (target == "nginx") {
        const std::string body = FullBoardReply(folder.path());
        if (body.empty() || !nginx.Start(folder.path(), body)) {
            std::fprintf(stderr, "scored_load: nginx did not start\n");
            return 1;
        }
        std::printf("target nginx, a static reply of %zu bytes\n", body.size());
        port = nginx.port();
    } else {
        std::string database = folder.path() + "/scores.db";
        const int instances = target == "postgres2" ? 2 : 1;
        const bool verified = target.rfind("verified", 0) == 0;
        const bool stored = (verified && target != "verified") || target == "sqlite-stored";
        if (stored) {
            const long every = target == "verified-all" ? 1 : target == "verified-half" ? 2 : 0;
            if (target != "verified-none" && target != "sqlite-stored" && every == 0) {
                std::fprintf(stderr, "scored_load: unknown target %s\n", target.c_str());
                return 2;
            }
            if (!StoredPlayers(database, players, every, seeds)) return 1;
        } else if (target == "postgres" || target == "postgres2") {
            if (!postgres.Start() || (database = postgres.CreateDatabase("load")).empty()) {
                std::fprintf(stderr, "scored_load: PostgreSQL did not start\n");
                return 1;
            }
        } else if (target != "sqlite" && target != "sqlite-stored" && !verified) {
            std::fprintf(stderr, "scored_load: unknown target %s\n", target.c_str());
            return 2;
        }
        for (int i = 0; i < instances; ++i) {
            servers.push_back(std::make_unique<scoredtest::ServerProcess>());
            servers.back()->verifyReplays = verified;
            if (!servers.back()->Start(QUORVANE_SCORED, database, unlimited)) {
                std::fprintf(stderr, "scored_load: the server did not start\n");
                return 1;
            }
            if (i > 0) options.morePorts.push_back(servers.back()->port());
        }
        std::printf("target %s, %d instance%s", target.c_str(), instances,
                    instances > 1 ? "s" : "");
        if (stored) std::printf(", %ld stored players", players);
        std::printf("\n");
        port = servers.front()->port();
    }
    std::vector<pid_t> targets;
    if (target == "nginx") targets.push_back(nginx.pid());
    for (auto& server : servers) targets.push_back(server->pid());
    const auto targetCpu = [&] {
        double sum = 0;
        for (const pid_t pid : targets) sum += ProcessTreeCpu(pid);
        return sum;
    };
    scoredtest::LoadGenerator generator(port, options);
    const double targetBefore = targetCpu();
    const double generatorBefore = OwnCpu();
    generator.Run(std::chrono::seconds(seconds));
    const double generatorCpu = OwnCpu() - generatorBefore;
    const double targetUsed = targetCpu() - targetBefore;
    generator.Report();
    // CPU per answer is steadier than the rate on a machine others share.
    if (generator.expected() > 0) {
        std::printf("cpu us per answer: target %.1f  generator %.1f\n",
                    1e6 * targetUsed / generator.expected(),
                    1e6 * generatorCpu / generator.expected());
    }
    for (auto& server : servers) ReportCommits(server->port());
    int status = 0;
    for (auto& server : servers) status |= server->Stop();
    return status == 0 && generator.failed() == 0 ? 0 : 1;
}
