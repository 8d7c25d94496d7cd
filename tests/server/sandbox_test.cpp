// Tests of the sandbox the server runs uploaded games in: what the child
// can see and do, and every way it can end, driven through bash's builtins
// (bash forks for nothing but external commands, which the sandbox refuses).
#include "replays/sandbox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace scored {
namespace {

constexpr const char* kBash = "/bin/bash";

SandboxResult RunBash(const std::string& script, const std::string& input = "",
                      SandboxLimits limits = {}) {
    return RunSandboxed({kBash, "-c", script}, input, limits);
}

TEST(Sandbox, ChildReadsItsInputAndRunsAsNobodyWhenStartedByRoot) {
    const SandboxResult r = RunBash("IFS= read -r line; printf '%s|%s' \"$line\" \"$UID\"",
                                    "replay bytes\nsecond line\n");
    ASSERT_EQ(r.outcome, SandboxOutcome::kExited) << DescribeOutcome(r) << r.errors;
    EXPECT_EQ(r.exitCode, 0);
    const std::string uid = geteuid() == 0 ? "65534" : std::to_string(geteuid());
    EXPECT_EQ(r.output, "replay bytes|" + uid);
}

TEST(Sandbox, ChildHasNoDescriptorButItsThreeStreams) {
    // A descriptor the parent left inheritable must not reach the child.
    const int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    const SandboxResult r =
        RunBash("for f in {3..64}; do [ -e /proc/self/fd/$f ] && echo open $f; done; echo checked");
    close(leaked);
    ASSERT_EQ(r.outcome, SandboxOutcome::kExited) << DescribeOutcome(r) << r.errors;
    EXPECT_EQ(r.output, "checked\n");
}

TEST(Sandbox, ChildCannotOpenSocketsEvenToAListeningPort) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));

    const SandboxResult r =
        RunBash("exec 3<>/dev/tcp/127.0.0.1/" + port + " && echo connected || echo refused");
    close(listener);
    ASSERT_EQ(r.outcome, SandboxOutcome::kExited) << DescribeOutcome(r);
    EXPECT_EQ(r.output, "refused\n");
    EXPECT_NE(r.errors.find("Operation not permitted"), std::string::npos) << r.errors;
}

TEST(Sandbox, ChildCannotStartProcesses) {
    // bash gives up at the failed fork, before the echo.
    const SandboxResult r = RunBash("/bin/true; echo still here");
    ASSERT_EQ(r.outcome, SandboxOutcome::kExited) << DescribeOutcome(r);
    EXPECT_EQ(r.output, "");
    EXPECT_NE(r.errors.find("fork: Operation not permitted"), std::string::npos) << r.errors;
}

TEST(Sandbox, EveryWayOfEndingIsToldApart) {
    struct Case {
        const char* name;
        std::string script;
        SandboxLimits limits;
        SandboxOutcome outcome;
        int signal;
    };
    SandboxLimits cpu;
    cpu.cpuSeconds = 1;
    SandboxLimits wall;
    wall.wallMilliseconds = 300;
    SandboxLimits small;
    small.maxOutputBytes = 1000;
    const Case cases[] = {
        {"status", "exit 3", {}, SandboxOutcome::kExited, 0},
        {"crash", "kill -SEGV $$", {}, SandboxOutcome::kSignalled, SIGSEGV},
        {"cpu time", "while :; do :; done", cpu, SandboxOutcome::kSignalled, SIGXCPU},
        {"wall clock", "while :; do :; done", wall, SandboxOutcome::kTimedOut, 0},
        {"output", "while :; do echo 0123456789; done", small, SandboxOutcome::kOutputTooLarge, 0},
    };
    for (const Case& c : cases) {
        const SandboxResult r = RunBash(c.script, "", c.limits);
        EXPECT_EQ(r.outcome, c.outcome) << c.name << ": " << DescribeOutcome(r);
        EXPECT_EQ(r.signal, c.signal) << c.name;
        if (c.outcome == SandboxOutcome::kExited) {
            EXPECT_EQ(r.exitCode, 3) << c.name;
        }
    }
}

TEST(Sandbox, MemoryBeyondTheLimitIsRefusedToTheChild) {
    SandboxLimits limits;
    limits.addressSpaceBytes = 64u << 20;
    const SandboxResult r = RunBash("printf -v x '%*s' 200000000 ''; echo allocated", "", limits);
    EXPECT_EQ(r.output.find("allocated"), std::string::npos) << DescribeOutcome(r);
    EXPECT_FALSE(r.outcome == SandboxOutcome::kExited && r.exitCode == 0);
}

TEST(Sandbox, ProgramsThatCannotStartAreReportedNotRun) {
    const std::vector<std::vector<std::string>> programs = {
        {"/nonexistent/verifier"}, {"bash", "-c", "true"}, {}};
    for (const auto& argv : programs) {
        const SandboxResult r = RunSandboxed(argv, "", {});
        EXPECT_EQ(r.outcome, SandboxOutcome::kSpawnFailed) << (argv.empty() ? "" : argv[0]);
        EXPECT_FALSE(r.error.empty());
    }
}

}  // namespace
}  // namespace scored
