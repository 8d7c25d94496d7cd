// The runtime error report and exit statuses, seen from outside the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"

namespace {

// status holds the probe's exit code, or minus the signal number when a signal ended it.
struct Outcome {
    int status = -1000;
    std::string out, err;
};

// Reads until end of file or a read error, then closes the descriptor.
std::string Drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

// Runs the probe with `mode`, feeding `input` on standard input.
Outcome RunProbe(const char* mode, const std::string& input, bool withDisplay = true) {
    // One pipe each for the probe's standard input, output and error.
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // In the child, the pipe ends go onto descriptors 0, 1 and 2; all six originals are then
        // closed, because a copy of in[1] kept open here would stop the probe from ever reading
        // end of input.
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (!withDisplay) {
            // Without either display variable, GLFW finds no display to connect to.
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
        }
        // The probe path is passed as argv[0] and the mode as argv[1]; _exit(99) runs only if
        // execl fails, and it skips the exit handlers this forked copy of the test process
        // inherited.
        execl(ERROR_PROBE, ERROR_PROBE, mode, static_cast<char*>(nullptr));
        _exit(99);
    }
    // The parent closes the child's ends; while the parent still held out[1] or err[1], Drain
    // would never reach end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (!input.empty()) {
        // A probe that never reads its input may be gone already: the write
        // then fails with EPIPE instead of the signal ending this process.
        signal(SIGPIPE, SIG_IGN);
        const ssize_t written = write(in[1], input.data(), input.size());
        EXPECT_TRUE(written == static_cast<ssize_t>(input.size()) ||
                    (written < 0 && errno == EPIPE))
            << "wrote " << written << " of " << input.size();
    }
    // Closing the write end is what gives the probe end of input after the answers.
    close(in[1]);
    Outcome outcome;
    outcome.out = Drain(out[0]);
    outcome.err = Drain(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // For example, exit(-1) gives 255, and a probe killed by SIGSEGV gives -11.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return outcome;
}

// Only the low eight bits of an exit status reach the parent, so exit(-1) shows up as 255.
constexpr int kStatusMinusOne = 255;
const std::string kReport = "Tarvik Runtime Error : Image frame outside surface\n\n";

TEST(RuntimeError, WithoutADebuggerTheReportEndsWithStatusMinusOne) {
    const Outcome o = RunProbe("error", "");
    EXPECT_EQ(o.status, kStatusMinusOne);
    EXPECT_EQ(o.out, kReport);
    EXPECT_EQ(o.err, "{{~~~~}}\n\n");  // an unset position shows as empty text
}

TEST(RuntimeError, DebuggerAnswersDecideTheOutcome) {
    struct Case {
        const char* input;
        int status;
        std::string out;
    };
    // The report is printed once at the start; each later r, s, e or l answer prints it again,
    // while ? does not; q followed by a newline exits with 0.
    const Case cases[] = {
        {"q\n", 0, kReport},
        {"?\nq\n", 0, kReport},
        {"r\nq\n", 0, kReport + kReport},
        {"s\ne\nl\nq\n", 0, kReport + kReport + kReport + kReport},
        {"q", kStatusMinusOne, kReport},  // no newline: as end of input
        {"x\n", kStatusMinusOne, kReport + "????? x ?????"},
    };
    for (const Case& c : cases) {
        const Outcome o = RunProbe("error", c.input);
        EXPECT_EQ(o.status, c.status) << c.input;
        EXPECT_EQ(o.out, c.out) << c.input;
    }
}

// The probe leaves text with no newline on standard output; it must still arrive when the empty
// message ends the process.
TEST(RuntimeError, EmptyMessageExitsAtOnceWithStatusZeroAndFlushedOutput) {
    const Outcome o = RunProbe("empty", "");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "unflushed text");
}

TEST(RuntimeError, SignalsAndEscapedExceptionsAreReported) {
    const Outcome crash = RunProbe("signal", "");
    EXPECT_EQ(crash.status, kStatusMinusOne);
    EXPECT_EQ(crash.out, "Tarvik Runtime Error : Memory access violation\n\n");

    // The q answer is never read here, and status 255 shows that the debugger prompt was not used.
    const Outcome thrown = RunProbe("throw", "q\n");
    EXPECT_EQ(thrown.status, kStatusMinusOne);  // Die does not ask a debugger
    EXPECT_EQ(thrown.out, "Tarvik Runtime Error : Uncaught Tarvik Exception\n");
}

TEST(RuntimeError, NoDisplayMeansGlfwCannotStart) {
    // With no display variables, the probe's main mode has to report the GLFW start-up failure on
    // standard output and exit with status -1.
    const Outcome o = RunProbe("main", "", /*withDisplay=*/false);
    EXPECT_EQ(o.status, kStatusMinusOne);
    EXPECT_NE(o.out.find("glfwInit failed\n"), std::string::npos) << o.out;
}

// Processes whose parent is this one, zombies included.
int ChildCount() {
    // Scans every /proc entry; entries that are not processes have no readable stat file and are
    // skipped by the failed getline.
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text)) continue;
        const size_t name = text.rfind(')');  // the command name may hold anything
        if (name == std::string::npos) continue;
        // The fields after the closing parenthesis start with the process state and then the
        // parent pid.
        std::istringstream rest(text.substr(name + 1));
        char state = 0;
        int parent = 0;
        // Zombies still have a stat entry, so a child that has exited but was not reaped is
        // counted too.
        if (rest >> state >> parent && parent == getpid()) ++count;
    }
    return count;
}

// Polls every few milliseconds until `done` holds or five seconds passed.
template <typename Done>
bool Eventually(Done done) {
    // 500 polls of 10 ms make the five seconds; done is checked once more, so a condition that
    // turns true on the last wait still counts.
    for (int i = 0; i < 500 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

TEST(OpenUrl, HandsTheUrlToTheOpenerAndLeavesNoChildBehind) {
    // mkdtemp replaces the XXXXXX in place, so the array must be writable.
    char pattern[] = "/tmp/quorvane-open-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string seen = folder + "/seen";
    // An opener of our own, found first on the PATH: it writes down its arguments.
    {
        std::ofstream opener(folder + "/xdg-open");
        // The script writes its argument count and first argument to a .part file and then renames
        // it, so the test, which waits only for the final name to exist, never reads a
        // half-written file.
        opener << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << seen << ".part'\nmv '" << seen
               << ".part' '" << seen << "'\n";
    }
    ASSERT_EQ(chmod((folder + "/xdg-open").c_str(), 0755), 0);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    // Putting the folder first on the PATH makes this script the xdg-open that is found.
    setenv("PATH", (folder + ":" + path).c_str(), 1);
    // There must be no children beforehand, so the later count only measures what OpenUrl leaves
    // behind.
    ASSERT_EQ(ChildCount(), 0);

    BBGlfwGame host;
    // The space, the non-ASCII letter and $(id) would be split or expanded by a shell; the
    // expected text is one argument holding é as UTF-8 bytes.
    host.OpenUrl(u"https://example.org/a b?q=caf\u00e9&x=$(id)");
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(seen); }));
    std::ifstream in(seen);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "1|https://example.org/a b?q=caf\xC3\xA9&x=$(id)");  // one argument, no shell
    // Until the opener's exit is reaped it stays a zombie and counts as a child.
    EXPECT_TRUE(Eventually([] { return ChildCount() == 0; })) << ChildCount() << " left";

    // Puts back the PATH that was saved before it was changed.
    setenv("PATH", path.c_str(), 1);
    std::filesystem::remove_all(folder);
}

}  // namespace
