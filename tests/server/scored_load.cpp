// scored_load.cpp: a load generator for quorvane-scored on loopback.
//
// Starts the built server on an ephemeral port of 127.0.0.1 with a fresh
// database and no rate limit, then keeps N connections in flight (default
// 50) for a bounded time (default 5 s, at most 60) with the chosen workload
// (see load_generator.h). Prints the answers by status, requests and
// submissions per second and latency percentiles (connect to close), then
// stops the server. Fails when any answer was not the one expected.
//
//   scored_load [connections] [seconds] [valid|refused|mixed]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "server/load_generator.h"

namespace {

constexpr int kDefaultConnections = 50;
constexpr int kMaxConnections = 500;
constexpr int kDefaultSeconds = 5;
constexpr int kMaxSeconds = 60;  // the run always ends by itself

scoredtest::Workload ParseWorkload(const std::string& name) {
    if (name == "refused") return scoredtest::Workload::kRefused;
    if (name == "mixed") return scoredtest::Workload::kMixed;
    return scoredtest::Workload::kValid;
}

}  // namespace

int main(int argc, char** argv) {
    scoredtest::LoadOptions options;
    options.connections =
        std::clamp(argc > 1 ? std::atoi(argv[1]) : kDefaultConnections, 1, kMaxConnections);
    const int seconds = std::clamp(argc > 2 ? std::atoi(argv[2]) : kDefaultSeconds, 1, kMaxSeconds);
    options.workload = ParseWorkload(argc > 3 ? argv[3] : "valid");

    scoredtest::TempFolder folder;
    scoredtest::ServerProcess server;
    if (!server.Start(QUORVANE_SCORED, folder.path() + "/scores.db", {"--rate-limit", "0"})) {
        std::fprintf(stderr, "scored_load: the server did not start\n");
        return 1;
    }
    scoredtest::LoadGenerator generator(server.port(), options);
    generator.Run(std::chrono::seconds(seconds));
    generator.Report();
    const int status = server.Stop();
    return status == 0 && generator.failed() == 0 ? 0 : 1;
}
