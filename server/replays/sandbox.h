// sandbox.h: runs an untrusted computation in a child process that owns
// nothing.
//
// The score server re-runs uploaded games in a separate program; whatever a
// game makes that program do (loop, allocate, crash, or run code of its own
// choosing) must not reach the server, its database or another run.
// RunSandboxed starts the program, whether the server runs as root or not,
// with:
//   - its input in an anonymous sealed file on standard input, a pipe on
//     standard output and one on standard error, and no other descriptor;
//   - an empty environment, limits on CPU time, address space, file size
//     (0: it can write no file), open descriptors and core dumps;
//   - a deleted, empty working folder;
//   - files: with Landlock, it may read only the folder it is given (the
//     game's data), the system's libraries and its own program, and write
//     nothing; it cannot signal anything outside itself either;
//   - a system-call filter that refuses sockets, new processes (threads are
//     allowed), tracing, other processes' memory, signals to any process
//     but itself, and new namespaces;
//   - when started by root, more: private mount, PID, network, IPC and host
//     name namespaces, a root folder holding only the system's libraries and
//     the given folder (read-only, at its own path, so a folder the run's
//     user could not reach, e.g. under /root, still works), no /proc, and a
//     user id of its own for the run (kSandboxUidBase plus the calling
//     thread's id: two runs alive at once never share one); where root
//     may not make namespaces (some containers) it keeps the rest;
//   - the program opened by the caller and started from that descriptor;
//   - death with the server (the parent-death signal, checked against a
//     parent that died before it was set), and a wall-clock limit.
// The parent reads at most maxOutputBytes of each stream and keeps serving
// whatever happens; every way the child can end is told apart in the result.
//
//   SandboxLimits limits;            // defaults suit one replay
//   SandboxResult r = RunSandboxed({"/usr/lib/quorvane/quorvane-replay", "verify", "-",
//                                   "--data", data}, replayBytes, limits, {.readable = data});
//   if (r.outcome == SandboxOutcome::kExited && r.exitCode == 0) ...
//
// Safe to call from several threads at once: the children do nothing
// between fork and exec but system calls (and, single-threaded, forks) on
// memory prepared before the fork. A run dies with the thread that started
// it (the parent-death signal follows threads), so call it from a thread
// that lives until it returns, as every caller does by waiting.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scored {

// The user ids a root server gives its runs: one per thread id (below 2^22,
// the kernel's largest pid_max), in a range no system or container
// allocator hands out.
constexpr uid_t kSandboxUidBase = 0x78000000;
constexpr uid_t kSandboxUidCount = 1u << 22;

struct SandboxLimits {
    unsigned cpuSeconds = 10;               // CPU time, then SIGXCPU/SIGKILL
    size_t addressSpaceBytes = 512u << 20;  // virtual memory of the child
    unsigned wallMilliseconds = 20000;      // elapsed time, then SIGKILL
    size_t maxOutputBytes = 64 * 1024;      // kept of each of stdout and stderr
    bool ownUser = true;                    // when root: a user id of its own
};

// What the child may see of the file system besides the system's libraries.
struct SandboxFiles {
    std::string readable;  // a folder it may read (absolute); empty: none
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
    std::string output;     // standard output, at most maxOutputBytes
    std::string errors;     // standard error, at most maxOutputBytes
    std::string error;      // why it could not be started
    double cpuSeconds = 0;  // CPU the run used (its processes' user and system time)
};

// Runs argv[0] (an absolute path, opened before any privilege is dropped)
// with argv as its arguments and input on its standard input, within limits,
// and waits for it to end.
SandboxResult RunSandboxed(const std::vector<std::string>& argv, std::string_view input,
                           const SandboxLimits& limits, const SandboxFiles& files = {});

// A warm service: a long-lived program (quorvane-replay warm) started
// confined exactly as a run is, except that it has no CPU limit of its own
// and may fork processes (never namespaces); it speaks the warm verifier's
// protocol on its standard input and its own output goes nowhere. Each Run
// hands it the input as a sealed file and two pipes; it forks a child that
// confines itself before reading the input (the run's CPU limit, a Landlock
// domain of its own, the run's system-call filter with its own PID) and
// reports how the child ended. The service never reads an input.
// Outcomes are those of RunSandboxed under the same limits; a run that
// times out or writes too much takes the service down with it (Start again).
// One thread uses a service; it dies with the thread that started it.
//
//   SandboxService warm;
//   if (!warm.Start({program, "warm", "--data", data}, limits, {data}, error)) ...
//   SandboxResult r = warm.Run(replayBytes);
class SandboxService {
  public:
    SandboxService() = default;
    SandboxService(const SandboxService&) = delete;
    SandboxService& operator=(const SandboxService&) = delete;
    ~SandboxService() { Stop(); }

    // Starts it and waits (a bounded while, whatever the run's wall-clock
    // limit) until it is ready.
    bool Start(const std::vector<std::string>& argv, const SandboxLimits& limits,
               const SandboxFiles& files, std::string& error);
    bool running() const { return pid_ > 0; }
    // One run; kSpawnFailed when the service is not running, died, or its
    // child could not confine itself.
    SandboxResult Run(std::string_view input);
    // Ends it: by closing its channel, killed if it does not end at once.
    void Stop();
    // Whether this kernel can keep a service's children from signalling it
    // (Landlock's signal scope): without it there is no warm service.
    static bool Available();

  private:
    void Kill();  // at once, with a run in hand

    pid_t pid_ = -1;
    int channel_ = -1;
    SandboxLimits limits_;
};

// What confines a run started by this process, for the server's log:
// "namespaces, own user, landlock 7, seccomp, warm (...)", or less.
std::string DescribeConfinement();

// A short text for logs: "exit 0", "signal 9 (cpu time)", "timed out", ...
std::string DescribeOutcome(const SandboxResult& result);

}  // namespace scored
