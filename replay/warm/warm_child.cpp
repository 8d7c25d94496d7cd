// warm_child.cpp: the warm verifier's serving loop and the confinement each
// of its children applies before it reads its replay (see warm_child.h).
//
// Owns the game side of the channel. The warm process itself runs confined
// by the server's sandbox (limits, user, namespaces, Landlock, a filter that
// lets it fork); everything here after fork is system calls on memory made
// before it.
#include "warm_child.h"

#include <fcntl.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "warm_protocol.h"

namespace {

constexpr int kChannelFd = STDIN_FILENO;
constexpr int kExitNotConfined = 126;
constexpr int kHighestFd = 1024;  // the sandbox allows far fewer
constexpr int kChannelEnded = -2;
constexpr int kBrokenMessage = -1;

// Receives one packet of exactly sizeof(T) bytes and up to `maxFds`
// descriptors. Returns kChannelEnded, kBrokenMessage, or the number of
// descriptors received (stored in fds).
template <typename T>
int Receive(T& message, int (&fds)[kWarmJobDescriptors], int maxFds) {
    char control[CMSG_SPACE(sizeof(int) * kWarmJobDescriptors)] = {};
    iovec data{&message, sizeof message};
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t n;
    while ((n = recvmsg(kChannelFd, &header, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    int count = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const int carried = static_cast<int>((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
        for (int i = 0; i < carried; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            if (count < maxFds)
                fds[count++] = fd;
            else
                close(fd);
        }
    }
    const bool whole = n == static_cast<ssize_t>(sizeof message) &&
                       (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 &&
                       message.magic == kWarmMagic;
    if (!whole) {
        for (int i = 0; i < count; ++i) close(fds[i]);
        return n == 0 ? kChannelEnded : kBrokenMessage;
    }
    return count;
}

bool Send(const WarmReply& reply) {
    ssize_t n;
    while ((n = send(kChannelFd, &reply, sizeof reply, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(sizeof reply);
}

WarmReply Reply(WarmReplyKind kind, const std::string& text = "") {
    WarmReply reply;
    reply.kind = kind;
    std::snprintf(reply.report, sizeof reply.report, "%s", text.c_str());
    return reply;
}

// --- In a child: system calls only. ---

[[noreturn]] void NotConfined(int report, const char* step) {
    const int code = errno;
    if (write(report, &code, sizeof code) == sizeof code) {
        const ssize_t ignored = write(report, step, std::strlen(step));
        (void)ignored;
    }
    _exit(kExitNotConfined);
}

[[noreturn]] void RunChild(WarmSetup& setup, int ruleset, const int (&streams)[3], int report,
                           pid_t warm, const std::function<int()>& job) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0)
        NotConfined(report, "ask for the parent-death signal");
    if (getppid() != warm) _exit(kExitNotConfined);
    for (int i = 0; i < kWarmJobDescriptors; ++i)
        if (dup2(streams[i], i) != i) NotConfined(report, "take the job's streams");
    for (int fd = kWarmJobDescriptors; fd < kHighestFd; ++fd)
        if (fd != report && fd != ruleset) close(fd);
    const rlimit cpu{setup.cpuSeconds, setup.cpuSeconds + 1};
    if (setrlimit(RLIMIT_CPU, &cpu) != 0) NotConfined(report, "limit its CPU time");
    if (ruleset >= 0) {
        if (syscall(SYS_landlock_restrict_self, ruleset, 0) != 0)
            NotConfined(report, "enter a Landlock domain of its own");
        close(ruleset);
    }
    const uint32_t self = static_cast<uint32_t>(getpid());
    for (uint32_t i = 0; i < setup.selfSlotCount; ++i) setup.filter[setup.selfSlots[i]].k = self;
    sock_fprog program{static_cast<unsigned short>(setup.filterLength), setup.filter};
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        NotConfined(report, "install the filter");
    close(report);  // confined: nothing more to report
    const int status = job();
    std::fflush(nullptr);
    _exit(status);
}

// --- In the warm process. ---

int64_t Micros(const timeval& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_usec;
}

// What the child's report pipe said, as a reply.
WarmReply Ended(int status, int report) {
    WarmReply reply = Reply(kWarmEnded);
    reply.status = status;
    char said[sizeof(int) + kWarmReportBytes] = {};
    const ssize_t n = read(report, said, sizeof said - 1);
    if (n >= static_cast<ssize_t>(sizeof(int))) {
        std::memcpy(&reply.reportErrno, said, sizeof(int));
        if (reply.reportErrno == 0) reply.reportErrno = EPERM;
        std::snprintf(reply.report, sizeof reply.report, "%s", said + sizeof(int));
    }
    return reply;
}

// One job: a child that confines itself and runs it; its end, reported.
bool Serve(WarmSetup& setup, int ruleset, const int (&streams)[3],
           const std::function<int()>& job) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return Send(Reply(kWarmBroken, "cannot make a pipe"));
    std::fflush(nullptr);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);  // this process's share: the fork
    const pid_t warm = getpid();
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        RunChild(setup, ruleset, streams, report[1], warm, job);
    }
    close(report[1]);
    for (int fd : streams) close(fd);
    if (child < 0) {
        close(report[0]);
        WarmReply reply = Reply(kWarmEnded);
        reply.reportErrno = errno;
        std::snprintf(reply.report, sizeof reply.report, "start the child");
        return Send(reply);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    WarmReply reply = Ended(status, report[0]);
    getrusage(RUSAGE_SELF, &after);
    reply.cpuMicros = Micros(usage.ru_utime) + Micros(usage.ru_stime) + Micros(after.ru_utime) +
                      Micros(after.ru_stime) - Micros(before.ru_utime) - Micros(before.ru_stime);
    close(report[0]);
    return Send(reply);
}

}  // namespace

int bbWarmServe(const std::string& loadError, const std::function<int()>& job) {
    static WarmSetup setup;  // large: kept off the stack
    int fds[kWarmJobDescriptors] = {-1, -1, -1};
    const int received = Receive(setup, fds, 1);
    if (received < 0 || !WarmSetupValid(setup)) {
        Send(Reply(kWarmBroken, "no valid setup from the server"));
        return 2;
    }
    const int ruleset = setup.hasRuleset && received == 1 ? fds[0] : -1;
    if (setup.hasRuleset && ruleset < 0) {
        Send(Reply(kWarmBroken, "the server's rules did not arrive"));
        return 2;
    }
    if (!loadError.empty()) {
        Send(Reply(kWarmBroken, loadError));
        return 2;
    }
    // Nothing of this process may be read or traced by its children.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    if (!Send(Reply(kWarmReady))) return 2;
    for (;;) {
        WarmJob message;
        int streams[kWarmJobDescriptors] = {-1, -1, -1};
        const int count = Receive(message, streams, kWarmJobDescriptors);
        if (count == kChannelEnded) return 0;
        if (count != kWarmJobDescriptors) {
            for (int fd : streams)
                if (fd >= 0) close(fd);
            Send(Reply(kWarmBroken, "a job without its three streams"));
            return 2;
        }
        if (!Serve(setup, ruleset, streams, job)) return 2;
    }
}
