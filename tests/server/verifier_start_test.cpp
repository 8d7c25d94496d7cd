// verifier_start_test.cpp: the server proves at start that it can verify
// replays, from any folder it can use. A build tree inside a folder only
// root may enter (like /root) verifies uploads under a root server; a
// verifier that cannot work stops the server at start, with the reason and
// what to do, before it listens.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "game/replay_file.h"
#include "replays/replay_queue.h"
#include "server/golden_uploads.h"
#include "server/loopback.h"

namespace {

using scoredtest::UploadRequest;

constexpr const char* kServer = QUORVANE_SCORED;
constexpr const char* kVerifier = QUORVANE_REPLAY;
constexpr const char* kDataFolder = QV_DATA_FOLDER;
constexpr auto kJudgedLimit = std::chrono::seconds(60);  // far beyond one verification
constexpr int kRefusalLimitMs = 60000;                   // the start-up check included

namespace fs = std::filesystem;

// A copy of the build's server, verifier and data, as a build tree inside
// a folder only its owner may enter (mode 0700, like /root).
struct PrivateBuildTree {
    scoredtest::TempFolder home;
    std::string build = home.path() + "/quorvane/build";
    std::string server = build + "/quorvane-scored";
    std::string data = build + "/data";
    std::string database = home.path() + "/scores.db";

    PrivateBuildTree() {
        fs::create_directories(build);
        fs::copy_file(kServer, server);
        fs::copy_file(kVerifier, build + "/quorvane-replay");
        fs::copy(kDataFolder, data, fs::copy_options::recursive);
        fs::permissions(home.path(), fs::perms::owner_all);
    }
};

TEST(VerifierStart, ABuildTreeInAFolderOnlyRootEntersVerifiesUploads) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    PrivateBuildTree tree;
    scoredtest::ServerProcess server;
    server.verifyReplays = true;
    ASSERT_TRUE(server.Start(tree.server, tree.database, {"--rate-limit", "0", "--verifiers", "1"}))
        << server.Log();
    const std::string golden = ReadGolden("fast.qvr");
    ASSERT_EQ(scoredtest::Exchange(server.port(), UploadRequest(GoldenUser(golden), golden)).status,
              200);

    std::string error;
    const auto database = scored::db::Database::Open(tree.database, {}, error);
    ASSERT_NE(database, nullptr) << error;
    const auto queue = std::make_unique<scored::ReplayQueue>(*database);
    scored::ReplayRecord record;
    const auto deadline = std::chrono::steady_clock::now() + kJudgedLimit;
    const auto judged = [&] {
        return queue->Read(1, record, error) && (record.state == scored::ReplayState::kVerified ||
                                                 record.state == scored::ReplayState::kRefused);
    };
    while (std::chrono::steady_clock::now() < deadline && !judged())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(record.state, scored::ReplayState::kVerified) << record.reason;
}

struct Ended {
    bool exited = false;  // by itself, before it listened
    int status = -1;
    std::string output;  // standard output and error
};

// Runs the server until it ends, or until it listens (then stops it).
Ended RunUntilItEndsOrListens(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    Ended ended;
    if (pipe2(out, O_CLOEXEC) != 0) return ended;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return ended;
    }
    char chunk[4096];
    pollfd ready{out[0], POLLIN, 0};
    ssize_t n;
    while (ended.output.find(" port ") == std::string::npos &&
           poll(&ready, 1, kRefusalLimitMs) > 0 && (n = read(out[0], chunk, sizeof chunk)) > 0)
        ended.output.append(chunk, static_cast<size_t>(n));
    close(out[0]);
    const bool listening = ended.output.find(" port ") != std::string::npos;
    if (listening) kill(pid, SIGKILL);
    waitpid(pid, &ended.status, 0);
    ended.exited = !listening && WIFEXITED(ended.status);
    return ended;
}

TEST(VerifierStart, AVerifierThatCannotWorkStopsTheServerWithTheReasonAndWhatToDo) {
    PrivateBuildTree tree;
    const struct {
        const char* label;
        std::vector<std::string> flags;
        const char* reason;
    } cases[] = {
        {"no verifier there", {"--verifier", tree.build + "/no-such-verifier"}, "no verifier at"},
        {"not a verifier",
         {"--verifier", "/bin/true", "--game-data", tree.data},
         "unreadable verifier answer"},
        {"no data folder", {"--game-data", tree.build + "/no-data"}, "cannot open the folder"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {tree.server, "--port", "0", "--db", tree.database};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const Ended ended = RunUntilItEndsOrListens(args);
        EXPECT_TRUE(ended.exited) << c.label << ": started anyway\n" << ended.output;
        EXPECT_EQ(WEXITSTATUS(ended.status), 1) << c.label;
        EXPECT_NE(ended.output.find(c.reason), std::string::npos) << c.label << "\n"
                                                                  << ended.output;
        EXPECT_NE(ended.output.find("--rank-unverified"), std::string::npos)
            << c.label << ": no way out offered\n"
            << ended.output;
    }
}

}  // namespace
