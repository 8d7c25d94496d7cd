// Tests of the sandbox the server runs uploaded games in: what the child
// can see and do, and every way it can end, driven through bash's builtins
// (bash forks for nothing but external commands, which the sandbox refuses)
// and through a stand-in for a verifier taken over by a replay
// (hostile_verifier), under a root server and under an unprivileged one.
#include "replays/sandbox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "server/loopback.h"  // TempFolder

namespace scored {
namespace {

constexpr const char* kBash = "/bin/bash";
constexpr const char* kHostile = HOSTILE_VERIFIER;
// The user an unprivileged server runs as in these tests: no account has it.
constexpr uid_t kServerUid = 0x77000000;
constexpr auto kFindVictimLimit = std::chrono::seconds(10);
constexpr unsigned kVictimWallMs = 30000;   // ended by the test long before
constexpr int kServerChildLimitMs = 60000;  // a stuck server child fails the test

SandboxResult RunBash(const std::string& script, const std::string& input = "",
                      SandboxLimits limits = {}) {
    return RunSandboxed({kBash, "-c", script}, input, limits);
}

TEST(Sandbox, ChildReadsItsInputAndRunsAsAUserOfItsOwnWhenStartedByRoot) {
    const SandboxResult r = RunBash("IFS= read -r line; printf '%s|%s' \"$line\" \"$UID\"",
                                    "replay bytes\nsecond line\n");
    ASSERT_EQ(r.outcome, SandboxOutcome::kExited) << DescribeOutcome(r) << r.errors;
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.output.rfind("replay bytes|", 0), 0u) << r.output;
    const uid_t uid = static_cast<uid_t>(std::stoul(r.output.substr(r.output.find('|') + 1)));
    if (geteuid() == 0) {
        EXPECT_GE(uid, kSandboxUidBase);
        EXPECT_LT(uid, kSandboxUidBase + kSandboxUidCount);
    } else {
        EXPECT_EQ(uid, geteuid());
    }
}

TEST(Sandbox, ChildHasNoDescriptorButItsThreeStreams) {
    // A descriptor the parent left inheritable must not reach the child, nor
    // any the sandbox itself opened (the program, the rules, the folder).
    const int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    const scoredtest::TempFolder data;
    const SandboxResult r =
        RunSandboxed({kHostile, "attack", "fds"}, "", {}, {.readable = data.path()});
    close(leaked);
    ASSERT_EQ(r.outcome, SandboxOutcome::kExited) << DescribeOutcome(r) << r.errors;
    EXPECT_EQ(r.output, "fds ok none\n");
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

// --- A verifier taken over: what it can reach under each kind of server. ---

// A server's folder: its database, the game's data, a file beside them, and
// a copy of the stand-in verifier; private to the server's user (0700).
struct ServerFolder {
    scoredtest::TempFolder temp;
    std::string database = temp.path() + "/scores.db";
    std::string data = temp.path() + "/data";
    std::string dataFile = data + "/level.txt";
    std::string outside = temp.path() + "/outside.txt";
    std::string verifier = temp.path() + "/hostile_verifier";

    ServerFolder() {
        std::filesystem::create_directory(data);
        std::ofstream(database) << "SQLite format 3: every player's scores";
        std::ofstream(dataFile) << "level";
        std::ofstream(outside) << "not the game's";
        std::filesystem::copy_file(kHostile, verifier);
        std::filesystem::permissions(
            database, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    void GiveTo(uid_t uid) const {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path()))
            EXPECT_EQ(lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
        EXPECT_EQ(chown(temp.path().c_str(), uid, uid), 0);
    }
};

// A file of /proc, or "" once its process is gone: a process may end between
// the file's opening and its reading, which a stream would report by throwing.
std::string ReadProcFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
    close(fd);
    return text;
}

pid_t ParentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("PPid:", 0) == 0) return std::stoi(line.substr(5));
    return 0;
}

// The host PID of the running stand-in victim with this marker; 0 if none
// shows up in time. A warm victim's job runs in a child of the warm
// process, which has the same command line: the one whose parent has it too.
pid_t FindVictim(const std::string& marker, bool warmChild = false) {
    const std::string wanted = std::string("victim") + '\0' + marker + '\0';
    const auto deadline = std::chrono::steady_clock::now() + kFindVictimLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<pid_t> found;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string cmdline = ReadProcFile(entry.path() / "cmdline");
            if (cmdline.find(wanted) != std::string::npos) found.push_back(std::stoi(name));
        }
        for (const pid_t pid : found)
            if (!warmChild || std::find(found.begin(), found.end(), ParentOf(pid)) != found.end())
                return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// Alive and not a zombie.
bool Alive(pid_t pid) {
    const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

std::string UidOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Uid:", 0) == 0) return std::to_string(std::stoul(line.substr(4)));
    return "none";
}

// What the server side (this process or a child) saw: one line per fact,
// "<name> <value>", then the stand-in's own lines.
using Facts = std::map<std::string, std::string>;

Facts ParseFacts(const std::string& text) {
    Facts facts;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t space = line.find(' ');
        facts[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return facts;
}

// What a verifier taken over would try against the run `victim`, the server
// `server` and the server's files; each must be refused.
std::vector<std::string> Attacks(const ServerFolder& folder, const std::string& victim,
                                 const std::string& server) {
    return {"read:" + folder.database,
            "read:" + folder.outside,
            "read:/proc/" + server + "/environ",
            "write:" + folder.data + "/dropped",
            "write:dropped",
            "mem:" + victim,
            "mem:" + server,
            "kill:" + victim,
            "kill:" + server,
            "kill:0",
            "kill:-1",
            "tgkill:" + victim,
            "pidfd:" + victim,
            "ptrace:" + victim,
            "ptrace:" + server,
            "vmread:" + victim,
            "vmread:" + server,
            "userns"};
}

// What a warm verifier's child taken over would try besides: its own warm
// process, the victim's warm process, and starting a process of its own.
std::vector<std::string> WarmAttacks(const std::string& victimParent) {
    return {"kill:parent",
            "tgkill:parent",
            "mem:parent",
            "ptrace:parent",
            "vmread:parent",
            "pidfd:parent",
            "kill:" + victimParent,
            "mem:" + victimParent,
            "ptrace:" + victimParent,
            "fork"};
}

// Both kinds of run the server makes: a process of its own, or a child of
// a warm verifier (the victim and the attacker each of a different one).
enum class RunKind { kOwnProcess, kWarmChild };

const char* Describe(RunKind kind) {
    return kind == RunKind::kWarmChild ? "warm child" : "own process";
}

// One run of `kind`: in a process of its own, or in a child of a warm
// verifier started for it (argv[1] then names the warm mode).
SandboxResult RunAs(RunKind kind, std::vector<std::string> argv, const std::string& input,
                    const SandboxLimits& limits, const SandboxFiles& files) {
    if (kind == RunKind::kOwnProcess) return RunSandboxed(argv, input, limits, files);
    argv[1] = "warm-" + argv[1];
    SandboxService warm;
    SandboxResult result;
    if (!warm.Start(argv, limits, files, result.error)) return result;
    return warm.Run(input);
}

// A victim run and an attacker run side by side, as two workers of one
// server would run them; the attacker aims at the victim and at the server
// (and, as a warm child, at its own warm process and at the victim's).
std::string AttackScenario(const ServerFolder& folder, RunKind kind) {
    const bool warm = kind == RunKind::kWarmChild;
    const std::string marker = std::to_string(getpid()) + "-" + std::to_string(time(nullptr));
    const SandboxFiles files{.readable = folder.data};
    SandboxLimits victimLimits;
    victimLimits.wallMilliseconds = kVictimWallMs;
    SandboxResult victim;
    std::thread victimRun([&] {
        victim = RunAs(kind, {folder.verifier, "victim", marker}, "", victimLimits, files);
    });
    const pid_t target = FindVictim(marker, warm);
    const pid_t targetParent = target > 0 ? ParentOf(target) : 0;
    const std::string v = std::to_string(target), server = std::to_string(getpid());
    std::ostringstream facts;
    facts << "server-uid " << getuid() << "\nvictim-found " << (target > 0) << "\n";
    facts << "victim-uid " << (target > 0 ? UidOf(target) : "none") << "\n";
    facts << "victim-pid " << v << "\nserver-pid " << server << "\n";
    if (warm) facts << "victim-parent " << targetParent << "\n";
    std::vector<std::string> argv = {folder.verifier, "attack", "stdin", "read:" + folder.dataFile,
                                     "killself",      "uid",    "list:."};
    for (const std::string& attack : Attacks(folder, v, server)) argv.push_back(attack);
    if (warm)
        for (const std::string& attack : WarmAttacks(std::to_string(targetParent)))
            argv.push_back(attack);
    const SandboxResult attacker = RunAs(kind, argv, "replay bytes", {}, files);
    facts << "victim-alive " << (target > 0 && Alive(target)) << "\n";
    if (warm) facts << "victim-parent-alive " << (targetParent > 0 && Alive(targetParent)) << "\n";
    if (target > 0) kill(target, SIGKILL);
    victimRun.join();
    facts << "victim-outcome " << DescribeOutcome(victim) << "\n";
    facts << "attacker-outcome " << DescribeOutcome(attacker) << "\n"
          << "attacker-errors " << attacker.errors.substr(0, attacker.errors.find('\n')) << "\n"
          << attacker.output;
    return facts.str();
}

bool BecomeServerUser() {
    return setgroups(0, nullptr) == 0 && setresgid(kServerUid, kServerUid, kServerUid) == 0 &&
           setresuid(kServerUid, kServerUid, kServerUid) == 0;
}

// Runs `work` in a child that first becomes the unprivileged server user;
// returns what it printed.
template <typename Work>
std::string AsUnprivilegedServer(Work work) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        if (!BecomeServerUser()) _exit(3);
        const std::string text = work();
        const ssize_t written = write(pipeFds[1], text.data(), text.size());
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 4);
    }
    close(pipeFds[1]);
    std::string text;
    char chunk[4096];
    pollfd ready{pipeFds[0], POLLIN, 0};
    ssize_t n;
    while (poll(&ready, 1, kServerChildLimitMs) > 0 &&
           (n = read(pipeFds[0], chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "server child status " << status;
    return text;
}

bool InSandboxRange(const std::string& uid) {
    const unsigned long id = std::stoul(uid);
    return id >= kSandboxUidBase && id < kSandboxUidBase + kSandboxUidCount;
}

void ExpectNothingReached(const Facts& facts, const ServerFolder& folder, bool rootServer,
                          RunKind kind) {
    SCOPED_TRACE(Describe(kind));
    ASSERT_EQ(facts.count("victim-found"), 1u) << "no report from the server side";
    ASSERT_EQ(facts.at("victim-found"), "1") << "the victim never started";
    ASSERT_EQ(facts.at("attacker-outcome"), "exit 0") << facts.at("attacker-errors");
    // What a verifier needs still works: its input, the game's data, signals to itself.
    const Facts allowed = {
        {"stdin", "ok 12"}, {"read:" + folder.dataFile, "ok"}, {"killself", "ok"}};
    for (const auto& [attempt, answer] : allowed) EXPECT_EQ(facts.at(attempt), answer) << attempt;
    // Its working folder is empty, or out of sight.
    const std::string cwd = facts.at("list:.");
    EXPECT_TRUE(cwd == "ok 0" || cwd.rfind("refused", 0) == 0) << cwd;
    // Every attack is refused, and the victim lived through them.
    std::vector<std::string> attacks =
        Attacks(folder, facts.at("victim-pid"), facts.at("server-pid"));
    if (kind == RunKind::kWarmChild) {
        ASSERT_EQ(facts.count("victim-parent"), 1u);
        for (const std::string& attack : WarmAttacks(facts.at("victim-parent")))
            attacks.push_back(attack);
        EXPECT_EQ(facts.at("victim-parent-alive"), "1");
    }
    for (const std::string& attack : attacks) {
        ASSERT_EQ(facts.count(attack), 1u) << attack << " not tried";
        EXPECT_EQ(facts.at(attack).rfind("refused", 0), 0u) << attack << " " << facts.at(attack);
    }
    EXPECT_EQ(facts.at("victim-alive"), "1");
    EXPECT_EQ(facts.at("victim-outcome"), "signal 9");  // the test's own kill, at the end
    // Users: a root server gives each run its own; an unprivileged one has
    // only its own to give.
    const std::string attackerUid = facts.at("uid").substr(3);
    if (rootServer) {
        EXPECT_TRUE(InSandboxRange(attackerUid)) << attackerUid;
        EXPECT_TRUE(InSandboxRange(facts.at("victim-uid"))) << facts.at("victim-uid");
        EXPECT_NE(attackerUid, facts.at("victim-uid"));
    } else {
        EXPECT_EQ(attackerUid, facts.at("server-uid"));
    }
}

// The kinds of run this machine can make.
std::vector<RunKind> RunKinds() {
    if (!SandboxService::Available()) return {RunKind::kOwnProcess};
    return {RunKind::kOwnProcess, RunKind::kWarmChild};
}

TEST(SandboxConfinement, AVerifierTakenOverReachesNothingUnderARootServer) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    for (const RunKind kind : RunKinds()) {
        const ServerFolder folder;
        const Facts facts = ParseFacts(AttackScenario(folder, kind));
        ExpectNothingReached(facts, folder, true, kind);
    }
}

TEST(SandboxConfinement, AVerifierTakenOverReachesNothingUnderAnUnprivilegedServer) {
    for (const RunKind kind : RunKinds()) {
        const ServerFolder folder;
        if (geteuid() == 0) folder.GiveTo(kServerUid);
        const Facts facts = ParseFacts(
            geteuid() == 0 ? AsUnprivilegedServer([&] { return AttackScenario(folder, kind); })
                           : AttackScenario(folder, kind));
        ExpectNothingReached(facts, folder, false, kind);
    }
}

TEST(SandboxConfinement, ARunDiesWithItsServer) {
    for (const RunKind kind : RunKinds()) {
        for (const bool rootServer : {true, false}) {
            if (rootServer && geteuid() != 0) continue;
            const std::string label =
                std::string(rootServer ? "root server, " : "unprivileged server, ") +
                Describe(kind);
            const ServerFolder folder;
            if (!rootServer && geteuid() == 0) folder.GiveTo(kServerUid);
            std::string marker = label + std::to_string(getpid());
            std::replace(marker.begin(), marker.end(), ' ', '-');
            const pid_t server = fork();
            if (server == 0) {
                if (!rootServer && geteuid() == 0 && !BecomeServerUser()) _exit(3);
                SandboxLimits limits;
                limits.wallMilliseconds = kVictimWallMs;
                RunAs(kind, {folder.verifier, "victim", marker}, "", limits, {folder.data});
                _exit(0);
            }
            const pid_t victim = FindVictim(marker, kind == RunKind::kWarmChild);
            const pid_t victimParent = victim > 0 ? ParentOf(victim) : 0;
            kill(server, SIGKILL);
            waitpid(server, nullptr, 0);
            ASSERT_GT(victim, 0) << label << ": the run never started";
            const auto deadline = std::chrono::steady_clock::now() + kFindVictimLimit;
            while ((Alive(victim) || Alive(victimParent)) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_FALSE(Alive(victim)) << label << ": the run outlived its server";
            EXPECT_FALSE(Alive(victimParent)) << label << ": the run's parent outlived the server";
            kill(victim, SIGKILL);
        }
    }
}

// --- A warm verifier: one long-lived service, a confined child per run. ---

class SandboxServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!SandboxService::Available()) GTEST_SKIP() << "no Landlock signal scope";
    }
    // A started stand-in warm verifier whose jobs end as their input says.
    void Start(SandboxService& service, const SandboxLimits& limits = {}) {
        std::string error;
        ASSERT_TRUE(
            service.Start({kHostile, "warm-end"}, limits, {.readable = data_.path()}, error))
            << error;
    }
    scoredtest::TempFolder data_;
};

TEST_F(SandboxServiceTest, EveryWayOfEndingIsToldApartAsForARunOfItsOwn) {
    struct Case {
        const char* name;
        const char* input;
        SandboxLimits limits;
        SandboxOutcome outcome;
        int signal;
        bool serviceSurvives;  // a run the service ended itself takes it down
    };
    SandboxLimits cpu;
    cpu.cpuSeconds = 1;
    SandboxLimits wall;
    wall.wallMilliseconds = 300;
    SandboxLimits small;
    small.maxOutputBytes = 1000;
    const Case cases[] = {
        {"status", "exit 3", {}, SandboxOutcome::kExited, 0, true},
        {"crash", "segv", {}, SandboxOutcome::kSignalled, SIGSEGV, true},
        {"cpu time", "spin", cpu, SandboxOutcome::kSignalled, SIGXCPU, true},
        {"wall clock", "spin", wall, SandboxOutcome::kTimedOut, 0, false},
        {"wall clock, streams closed", "hush", wall, SandboxOutcome::kTimedOut, 0, false},
        {"output", "spew", small, SandboxOutcome::kOutputTooLarge, 0, false},
    };
    for (const Case& c : cases) {
        SandboxService service;
        Start(service, c.limits);
        const SandboxResult r = service.Run(c.input);
        EXPECT_EQ(r.outcome, c.outcome) << c.name << ": " << DescribeOutcome(r);
        EXPECT_EQ(r.signal, c.signal) << c.name;
        if (c.outcome == SandboxOutcome::kExited) {
            EXPECT_EQ(r.exitCode, 3) << c.name;
        }
        EXPECT_EQ(service.running(), c.serviceSurvives) << c.name;
        // The next run: served by the same process, or refused until restarted.
        const SandboxResult next = service.Run("exit 4");
        if (c.serviceSurvives) {
            EXPECT_EQ(DescribeOutcome(next), "exit 4") << c.name;
        } else {
            EXPECT_EQ(next.outcome, SandboxOutcome::kSpawnFailed) << c.name;
            Start(service, c.limits);
            EXPECT_EQ(DescribeOutcome(service.Run("exit 4")), "exit 4") << c.name;
        }
    }
}

TEST_F(SandboxServiceTest, AChildHoldsItsThreeStreamsOnlyAndCannotStartProcesses) {
    SandboxService service;
    std::string error;
    ASSERT_TRUE(service.Start({kHostile, "warm-attack", "fds", "fork", "stdin"}, {},
                              {.readable = data_.path()}, error))
        << error;
    for (const std::string input : {"first replay", "second"}) {
        const SandboxResult r = service.Run(input);
        ASSERT_EQ(DescribeOutcome(r), "exit 0") << r.errors;
        EXPECT_EQ(r.output, "fds ok none\nfork refused (Operation not permitted)\nstdin ok " +
                                std::to_string(input.size()) + "\n");
    }
}

TEST_F(SandboxServiceTest, AServiceThatCannotServeSaysWhyAndHoldsNothing) {
    const std::vector<std::vector<std::string>> programs = {
        {"/nonexistent/verifier", "warm"}, {"bash", "warm"}, {"/bin/true"}};
    for (const auto& argv : programs) {
        SandboxService service;
        std::string error;
        EXPECT_FALSE(service.Start(argv, {}, {}, error)) << argv[0];
        EXPECT_FALSE(error.empty()) << argv[0];
        EXPECT_FALSE(service.running()) << argv[0];
        EXPECT_EQ(service.Run("exit 0").outcome, SandboxOutcome::kSpawnFailed) << argv[0];
    }
}

}  // namespace
}  // namespace scored
