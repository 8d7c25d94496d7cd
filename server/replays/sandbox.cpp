// sandbox.cpp: a child process with limits, no network and nothing open but
// its input, for running untrusted computations (see sandbox.h).
//
// Everything the child needs (argument arrays, the system-call filter, the
// ids to switch to) is built before the fork; between fork and exec the child
// makes only system calls, so this is safe in a threaded server.
#include "replays/sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>    // AUDIT_ARCH_* for the filter's architecture check
#include <linux/filter.h>   // sock_filter, BPF_* macros
#include <linux/seccomp.h>  // SECCOMP_RET_*, seccomp_data
#include <poll.h>
#include <pwd.h>
#include <sched.h>  // unshare, CLONE_NEWNET, CLONE_THREAD
#include <signal.h>
#include <sys/mman.h>  // memfd_create
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>

namespace scored {
namespace {

constexpr rlim_t kMaxDescriptors = 16;    // the loader opens libraries one at a time
constexpr uid_t kFallbackNobody = 65534;  // when the system has no "nobody" entry
constexpr int kExitSetupFailed = 126;     // the child could not confine itself
constexpr int kExitExecFailed = 127;      // the program could not be started
constexpr size_t kReadChunk = 4096;

#if defined(__x86_64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_X86_64;
constexpr uint32_t kX32SyscallBit = 0x40000000;  // the x32 ABI's numbers, refused outright
#elif defined(__aarch64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
#error "the sandbox's system-call filter knows x86-64 and AArch64"
#endif

// System calls that fail with EPERM inside the sandbox.
constexpr long kRefusedCalls[] = {
    SYS_socket, SYS_socketpair, SYS_ptrace,
#ifdef SYS_fork
    SYS_fork,
#endif
#ifdef SYS_vfork
    SYS_vfork,
#endif
};

void Emit(std::vector<sock_filter>& program, sock_filter instruction) {
    program.push_back(instruction);
}

// The filter: a foreign architecture kills the child; sockets, new processes
// and tracing fail; clone works only for threads; clone3 reports ENOSYS so the
// C library starts threads with clone, whose flags the filter can read.
std::vector<sock_filter> BuildFilter() {
    std::vector<sock_filter> p;
    Emit(p, BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    Emit(p, BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0));
    Emit(p, BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    Emit(p, BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
#if defined(__x86_64__)
    Emit(p, BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kX32SyscallBit, 0, 1));
    Emit(p, BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
#endif
    for (long call : kRefusedCalls) {
        Emit(p, BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call), 0, 1));
        Emit(p, BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    }
    Emit(p, BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1));
    Emit(p, BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
    // Last, so that "not clone" can skip straight to the final allow.
    Emit(p, BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3));
    Emit(p, BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
    Emit(p, BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 1, 0));
    Emit(p, BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    Emit(p, BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return p;
}

struct Identity {
    uid_t uid;
    gid_t gid;
};

Identity NobodyIdentity() {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    if (getpwnam_r("nobody", &entry, buffer, sizeof buffer, &found) == 0 && found)
        return {found->pw_uid, found->pw_gid};
    return {kFallbackNobody, kFallbackNobody};
}

// An anonymous file holding the input, sealed so the child cannot change it.
int SealedInput(std::string_view input, std::string& error) {
    const int fd = memfd_create("sandbox-input", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        error = std::string("memfd_create: ") + std::strerror(errno);
        return -1;
    }
    size_t done = 0;
    while (done < input.size()) {
        const ssize_t n = write(fd, input.data() + done, input.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::string("writing the input: ") + std::strerror(errno);
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
    lseek(fd, 0, SEEK_SET);
    return fd;
}

void SetLimit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit limit{soft, hard};
    setrlimit(resource, &limit);
}

struct ChildPlan {
    std::vector<char*> argv;
    char* envp[1] = {nullptr};
    std::vector<sock_filter> filter;
    Identity nobody;
    bool switchUser;
    SandboxLimits limits;
    int input, output, errors;
};

// In the child: confine, then exec. Only system calls from here on.
[[noreturn]] void RunChild(ChildPlan& plan) {
    if (dup2(plan.input, STDIN_FILENO) < 0 || dup2(plan.output, STDOUT_FILENO) < 0 ||
        dup2(plan.errors, STDERR_FILENO) < 0)
        _exit(kExitSetupFailed);
    if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
        for (int fd = 3; fd < 4096; ++fd) close(fd);
    SetLimit(RLIMIT_CPU, plan.limits.cpuSeconds, plan.limits.cpuSeconds + 1);
    SetLimit(RLIMIT_AS, plan.limits.addressSpaceBytes, plan.limits.addressSpaceBytes);
    SetLimit(RLIMIT_FSIZE, 0, 0);
    SetLimit(RLIMIT_NOFILE, kMaxDescriptors, kMaxDescriptors);
    SetLimit(RLIMIT_CORE, 0, 0);
    unshare(CLONE_NEWNET);  // refused without privilege; the filter still bars sockets
    if (plan.switchUser) {
        if (setgroups(0, nullptr) != 0 || setgid(plan.nobody.gid) != 0 ||
            setuid(plan.nobody.uid) != 0)
            _exit(kExitSetupFailed);
    }
    sock_fprog program{static_cast<unsigned short>(plan.filter.size()), plan.filter.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        _exit(kExitSetupFailed);
    execve(plan.argv[0], plan.argv.data(), plan.envp);
    _exit(kExitExecFailed);
}

// Reads both pipes until they close, the wall clock runs out or a stream
// grows too large. Returns the outcome so far (kExited when the streams closed).
SandboxOutcome Collect(int output, int errors, const SandboxLimits& limits, SandboxResult& result) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limits.wallMilliseconds);
    pollfd fds[2] = {{output, POLLIN, 0}, {errors, POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.errors};
    char chunk[kReadChunk];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return SandboxOutcome::kTimedOut;
        const int ready = poll(fds, 2, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) return SandboxOutcome::kTimedOut;
        for (int i = 0; i < 2 && ready > 0; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fds[i].fd = -1;
                continue;
            }
            if (sinks[i]->size() + static_cast<size_t>(n) > limits.maxOutputBytes)
                return SandboxOutcome::kOutputTooLarge;
            sinks[i]->append(chunk, static_cast<size_t>(n));
        }
    }
    return SandboxOutcome::kExited;
}

void CloseAll(std::initializer_list<int> fds) {
    for (int fd : fds)
        if (fd >= 0) close(fd);
}

}  // namespace

SandboxResult RunSandboxed(const std::vector<std::string>& argv, std::string_view input,
                           const SandboxLimits& limits) {
    SandboxResult result;
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
        result.error = "the program must be given by its absolute path";
        return result;
    }
    const int inputFd = SealedInput(input, result.error);
    if (inputFd < 0) return result;
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        result.error = std::string("pipe: ") + std::strerror(errno);
        CloseAll({inputFd});
        return result;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        result.error = std::string("pipe: ") + std::strerror(errno);
        CloseAll({inputFd, out[0], out[1]});
        return result;
    }
    std::vector<std::string> args = argv;
    ChildPlan plan;
    for (std::string& a : args) plan.argv.push_back(a.data());
    plan.argv.push_back(nullptr);
    plan.filter = BuildFilter();
    plan.nobody = NobodyIdentity();
    plan.switchUser = limits.dropToNobody && geteuid() == 0;
    plan.limits = limits;
    plan.input = inputFd;
    plan.output = out[1];
    plan.errors = err[1];

    const pid_t pid = fork();
    if (pid == 0) RunChild(plan);
    CloseAll({inputFd, out[1], err[1]});
    if (pid < 0) {
        result.error = std::string("fork: ") + std::strerror(errno);
        CloseAll({out[0], err[0]});
        return result;
    }
    const SandboxOutcome collected = Collect(out[0], err[0], limits, result);
    if (collected != SandboxOutcome::kExited) kill(pid, SIGKILL);
    CloseAll({out[0], err[0]});
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.outcome = collected;
    if (collected != SandboxOutcome::kExited) return result;
    if (WIFSIGNALED(status)) {
        result.outcome = SandboxOutcome::kSignalled;
        result.signal = WTERMSIG(status);
    } else {
        result.exitCode = WEXITSTATUS(status);
        if (result.exitCode == kExitSetupFailed || result.exitCode == kExitExecFailed) {
            // Told apart from the program's own status by the empty streams.
            if (result.output.empty() && result.errors.empty()) {
                result.outcome = SandboxOutcome::kSpawnFailed;
                result.error = result.exitCode == kExitExecFailed
                                   ? "the program could not be executed"
                                   : "the child could not confine itself";
            }
        }
    }
    return result;
}

std::string DescribeOutcome(const SandboxResult& result) {
    switch (result.outcome) {
        case SandboxOutcome::kExited:
            return "exit " + std::to_string(result.exitCode);
        case SandboxOutcome::kSignalled:
            return "signal " + std::to_string(result.signal) +
                   (result.signal == SIGXCPU ? " (cpu time)" : "");
        case SandboxOutcome::kTimedOut:
            return "timed out";
        case SandboxOutcome::kOutputTooLarge:
            return "output too large";
        case SandboxOutcome::kSpawnFailed:
            return "not started: " + result.error;
    }
    return "unknown";
}

}  // namespace scored
