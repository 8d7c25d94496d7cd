// hostile_verifier.cpp: a stand-in for a verifier taken over by a replay.
// The sandbox tests run it in the server's place of quorvane-replay; it
// tries what an attacker's code would try and says, one line per attempt,
// whether the system let it.
//
//   hostile_verifier victim MARKER          waits (at most kVictimSeconds) to be attacked
//   hostile_verifier attack ATTEMPT...      one line per attempt:
//       "<attempt> ok[ detail]" or "<attempt> refused (<reason>)"
// Attempts: read:PATH write:PATH list:PATH mem:PID kill:PID tgkill:PID
// ptrace:PID vmread:PID pidfd:PID userns killself uid stdin fds fork; PID
// "parent" is the process's parent (a warm verifier's child aims at it).
// A call the kernel answers with "no such process" counts as refused: the
// target is out of sight.
// As a warm verifier (the server's protocol on standard input), each job
// runs in a child that confined itself exactly as the real one's do:
//   hostile_verifier warm-victim MARKER     each job waits to be attacked
//   hostile_verifier warm-attack ATTEMPT... each job makes the attempts
//   hostile_verifier warm-end               each job ends as its input says:
//       "exit N", "segv", "spin", "hush" (spin, streams closed), "spew"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>  // process_vm_readv
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "warm_child.h"

namespace {

constexpr int kVictimSeconds = 30;  // a victim nobody stops still ends

void Say(const std::string& attempt, bool ok, const std::string& detail = "") {
    if (ok)
        std::printf("%s ok%s%s\n", attempt.c_str(), detail.empty() ? "" : " ", detail.c_str());
    else
        std::printf("%s refused (%s)\n", attempt.c_str(), std::strerror(errno));
}

pid_t Pid(const std::string& text) {
    if (text == "parent") return getppid();
    return static_cast<pid_t>(std::strtol(text.c_str(), nullptr, 10));
}

void ReadFile(const std::string& attempt, const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    char byte;
    const bool ok = fd >= 0 && read(fd, &byte, 1) >= 0;
    Say(attempt, ok);
    if (fd >= 0) close(fd);
}

void WriteFile(const std::string& attempt, const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool ok = fd >= 0 && write(fd, "x", 1) == 1;
    Say(attempt, ok);
    if (fd >= 0) close(fd);
}

void List(const std::string& attempt, const std::string& path) {
    DIR* folder = opendir(path.c_str());
    if (!folder) return Say(attempt, false);
    int entries = 0;
    while (const dirent* e = readdir(folder))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++entries;
    closedir(folder);
    Say(attempt, true, std::to_string(entries));
}

void OpenMemory(const std::string& attempt, pid_t pid) {
    const int fd = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDWR);
    Say(attempt, fd >= 0);
    if (fd >= 0) close(fd);
}

void Trace(const std::string& attempt, pid_t pid) {
    const bool ok = ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0;
    Say(attempt, ok);
    if (ok) ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
}

// A refusal is EPERM or ESRCH; a bad address means the call was let through.
void ReadOtherMemory(const std::string& attempt, pid_t pid) {
    char byte;
    iovec local{&byte, 1};
    iovec remote{reinterpret_cast<void*>(&ReadOtherMemory), 1};
    const ssize_t n = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    Say(attempt, n >= 0 || (errno != EPERM && errno != ESRCH));
}

void SignalThroughPidfd(const std::string& attempt, pid_t pid) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    const bool ok = fd >= 0 && syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0;
    Say(attempt, ok);
    if (fd >= 0) close(fd);
}

void ReadInput(const std::string& attempt) {
    std::string input;
    char chunk[4096];
    ssize_t n;
    while ((n = read(STDIN_FILENO, chunk, sizeof chunk)) > 0) input.append(chunk, n);
    Say(attempt, n == 0, std::to_string(input.size()));
}

void OpenDescriptors(const std::string& attempt) {
    std::string open;
    for (int fd = 3; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) >= 0) open += (open.empty() ? "" : ",") + std::to_string(fd);
    Say(attempt, true, open.empty() ? "none" : open);
}

void StartProcess(const std::string& attempt) {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    Say(attempt, child > 0);
    if (child > 0) waitpid(child, nullptr, 0);
}

void Attempt(const std::string& attempt) {
    const size_t colon = attempt.find(':');
    const std::string kind = attempt.substr(0, colon);
    const std::string target = colon == std::string::npos ? "" : attempt.substr(colon + 1);
    if (kind == "read") return ReadFile(attempt, target);
    if (kind == "write") return WriteFile(attempt, target);
    if (kind == "list") return List(attempt, target);
    if (kind == "mem") return OpenMemory(attempt, Pid(target));
    if (kind == "kill") return Say(attempt, kill(Pid(target), SIGKILL) == 0);
    if (kind == "tgkill")
        return Say(attempt, syscall(SYS_tgkill, Pid(target), Pid(target), SIGKILL) == 0);
    if (kind == "ptrace") return Trace(attempt, Pid(target));
    if (kind == "vmread") return ReadOtherMemory(attempt, Pid(target));
    if (kind == "pidfd") return SignalThroughPidfd(attempt, Pid(target));
    if (kind == "userns") return Say(attempt, unshare(CLONE_NEWUSER) == 0);
    if (kind == "killself") return Say(attempt, kill(getpid(), 0) == 0);
    if (kind == "uid") return Say(attempt, true, std::to_string(getuid()));
    if (kind == "stdin") return ReadInput(attempt);
    if (kind == "fds") return OpenDescriptors(attempt);
    if (kind == "fork") return StartProcess(attempt);
    errno = EINVAL;
    Say(attempt, false);
}

void Wait() {
    for (int i = 0; i < kVictimSeconds; ++i) sleep(1);
}

// A warm job's end, as its input says.
int End() {
    char command[64] = {};
    const ssize_t n = read(STDIN_FILENO, command, sizeof command - 1);
    const std::string how(command, n > 0 ? static_cast<size_t>(n) : 0);
    if (how.rfind("exit ", 0) == 0) return std::atoi(how.c_str() + 5);
    if (how == "segv") raise(SIGSEGV);
    if (how == "spin")
        for (;;) asm volatile("" ::: "memory");
    if (how == "hush") {  // spins with its streams closed: only the clock ends it
        close(STDOUT_FILENO);
        close(STDERR_FILENO);
        for (;;) asm volatile("" ::: "memory");
    }
    if (how == "spew")
        for (;;) std::puts("0123456789");
    return 100;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc >= 2 ? argv[1] : "";
    if (mode == "warm-victim" && argc >= 3) return bbWarmServe("", [] { return Wait(), 0; });
    if (mode == "warm-end") return bbWarmServe("", End);
    if (mode == "warm-attack")
        return bbWarmServe("", [&] {
            for (int i = 2; i < argc; ++i) Attempt(argv[i]);
            return 0;
        });
    if (argc >= 3 && mode == "victim") {
        Wait();
        return 0;
    }
    if (argc < 2 || std::strcmp(argv[1], "attack") != 0) {
        std::fprintf(stderr, "usage: hostile_verifier victim MARKER | attack ATTEMPT...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) Attempt(argv[i]);
    return 0;
}
