// sandbox.h: runs an untrusted computation in a child process with limits.
//
// The score server re-runs uploaded games in a separate program; whatever a
// game makes that program do (loop, allocate, crash) must not reach the
// server. RunSandboxed starts the program with:
//   - its input in an anonymous sealed file on standard input, a pipe on
//     standard output and one on standard error, and no other descriptor;
//   - an empty environment, limits on CPU time, address space, file size
//     (0: it can write no file), open descriptors and core dumps;
//   - no network: a fresh network namespace where the system allows one, and
//     a system-call filter that refuses socket creation in every case; the
//     filter also refuses new processes (threads are allowed) and tracing;
//   - when started by root, the user and group "nobody";
//   - a wall-clock limit, after which it is killed.
// The parent reads at most maxOutputBytes of each stream and keeps serving
// whatever happens; every way the child can end is told apart in the result.
//
//   SandboxLimits limits;            // defaults suit one replay
//   SandboxResult r = RunSandboxed({"/usr/lib/quorvane/quorvane-replay", "verify", "-"},
//                                  replayBytes, limits);
//   if (r.outcome == SandboxOutcome::kExited && r.exitCode == 0) ...
//
// Safe to call from several threads at once: the child does nothing between
// fork and exec but system calls on memory prepared before the fork.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace scored {

struct SandboxLimits {
    unsigned cpuSeconds = 10;               // CPU time, then SIGXCPU/SIGKILL
    size_t addressSpaceBytes = 512u << 20;  // virtual memory of the child
    unsigned wallMilliseconds = 20000;      // elapsed time, then SIGKILL
    size_t maxOutputBytes = 64 * 1024;      // kept of each of stdout and stderr
    bool dropToNobody = true;               // when root: run as nobody
};

enum class SandboxOutcome {
    kExited,          // ended by itself; exitCode holds its status
    kSignalled,       // killed by a signal (a crash, or the CPU limit); signal holds it
    kTimedOut,        // ran past the wall-clock limit and was killed
    kOutputTooLarge,  // wrote more than maxOutputBytes to a stream and was killed
    kSpawnFailed,     // could not be started; error says why
};

struct SandboxResult {
    SandboxOutcome outcome = SandboxOutcome::kSpawnFailed;
    int exitCode = -1;
    int signal = 0;
    std::string output;  // standard output, at most maxOutputBytes
    std::string errors;  // standard error, at most maxOutputBytes
    std::string error;   // why it could not be started
};

// Runs argv[0] (an absolute path) with argv as its arguments and input on its
// standard input, within limits, and waits for it to end.
SandboxResult RunSandboxed(const std::vector<std::string>& argv, std::string_view input,
                           const SandboxLimits& limits);

// A short text for logs: "exit 0", "signal 9 (cpu time)", "timed out", ...
std::string DescribeOutcome(const SandboxResult& result);

}  // namespace scored
