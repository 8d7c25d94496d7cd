// verifier_worker.h: one `quorvane-scored --verifier-only` process for a
// test, its log in a file, and the replays it judged read back from that log.
//
//   scoredtest::Worker worker(uri, folder + "/worker.log", verifySeconds);
//   ... worker.Judged() ...   // ids, in the order the log names them
//   worker.Stop(SIGTERM);
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace scoredtest {

constexpr const char* kWorkerServer = QUORVANE_SCORED;

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One `quorvane-scored --verifier-only` process, its log in a file.
class Worker {
  public:
    Worker(const std::string& uri, const std::string& log, int verifySeconds) : log_(log) {
        std::vector<std::string> args = {kWorkerServer,
                                         "--verifier-only",
                                         "--db",
                                         uri,
                                         "--verifiers",
                                         "1",
                                         "--verify-seconds",
                                         std::to_string(verifySeconds)};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawn(&pid_, kWorkerServer, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Worker() { Stop(SIGKILL); }
    bool running() const { return pid_ > 0; }
    void Stop(int signal) {
        if (pid_ <= 0) return;
        kill(pid_, signal);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // The ids of the replays this worker judged, from its log.
    std::vector<int64_t> Judged() const {
        std::vector<int64_t> ids;
        const std::string text = ReadFile(log_);
        const std::regex line(R"(replay (\d+) of user \S+ (verified|refused))");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line);
             it != std::sregex_iterator(); ++it)
            ids.push_back(std::stoll((*it)[1]));
        return ids;
    }

  private:
    std::string log_;
    pid_t pid_ = -1;
};

}  // namespace scoredtest
