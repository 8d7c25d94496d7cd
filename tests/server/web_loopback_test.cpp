// web_loopback_test.cpp: the page, the metrics and moderation as the real
// quorvane-scored serves them, over real sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "server/board_reader.h"
#include "server/game_payload.h"
#include "server/loopback.h"
#include "server/pg_fixture.h"

namespace {

using scoredtest::GameSubmission;
using scoredtest::Get;
using scoredtest::HttpReply;
using scoredtest::ServerProcess;
using scoredtest::SubmissionTarget;

constexpr const char* kServer = QUORVANE_SCORED;

// Builds a 17-character id from the fixed seven-character prefix and n zero-padded to ten digits,
// which with the terminating NUL fills the 18-byte buffer exactly; n=666 ends in 0000000666, and
// distinct n give distinct ids.
std::string UserId(int n) {
    char id[18];
    std::snprintf(id, sizeof id, "2025121%010d", n);
    return id;
}

// Each of the three types gets one pair, the score and a tenth of it, so Player(1, name, 120)
// carries {120, 12} for the first type and {0, 0} for the other two.
GameSubmission Player(int n, const std::string& name, int slow, int normal = 0, int fast = 0) {
    return {UserId(n), name, {{{slow, slow / 10}, {normal, normal / 10}, {fast, fast / 10}}}};
}

bool HasLine(const std::string& text, const std::string& line) {
    // Prepending a newline lets the first line match, and requiring a newline after the line keeps
    // a counter ending in 2 from matching one ending in 20.
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// Runs `quorvane-scored admin WORDS...` and returns its exit status.
int Admin(const std::vector<std::string>& words) {
    std::vector<std::string> args = {kServer, "admin"};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    // A spawn failure and a process ended by a signal both come back as -1, apart from any exit
    // status the tool gives.
    if (posix_spawn(&pid, kServer, nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The names on one type's board of a game reply (1..3), best first.
std::vector<std::string> ReplyNames(const HttpReply& reply, int type) {
    const auto board = scoredtest::ReadOnlineBoard(reply.body);
    std::vector<std::string> names;
    // Each type owns a block of 20 name slots starting at 20 * type; only the first five are read
    // and empty ones skipped, so type 1 reads slots 20 to 24.
    for (int k = 0; k < 5; ++k) {
        if (!board.names[20 * type + k].empty()) names.push_back(board.names[20 * type + k]);
    }
    return names;
}

// Health checkers ask with HEAD: the page and the metrics answer as to GET,
// with their headers and without a body.
TEST(WebLoopback, HeadIsAnsweredLikeGetWithoutABody) {
    scoredtest::TempFolder folder;
    ServerProcess server;
    ASSERT_TRUE(server.Start(kServer, folder.path() + "/scores.db", {"--rate-limit", "0"}));
    for (const char* target : {"/", "/metrics", "/?type=1"}) {
        const HttpReply get = Get(server.port(), target);
        // The HEAD request is written out raw so its reply can be compared with the GET reply for
        // the same target.
        const HttpReply head = scoredtest::Exchange(
            server.port(), "HEAD " + std::string(target) + " HTTP/1.0\r\nHost: localhost\r\n\r\n");
        EXPECT_EQ(head.status, get.status) << target;
        EXPECT_EQ(head.status, 200) << target;
        EXPECT_TRUE(head.body.empty()) << target << ": " << head.body;
        EXPECT_FALSE(get.body.empty()) << target;
    }
    EXPECT_EQ(server.Stop(), 0);
}

TEST(WebLoopback, MetricsCountAKnownSequenceOfRequests) {
    scoredtest::TempFolder folder;
    ServerProcess server;
    ASSERT_TRUE(server.Start(kServer, folder.path() + "/scores.db", {"--rate-limit", "0"}));
    const uint16_t port = server.port();
    // Two accepted submissions, one refused for game number 513 and one refused for having no
    // score give the counts of 2 for both 200 and 400 under /Scores.php below.
    EXPECT_EQ(Get(port, SubmissionTarget(Player(1, "Ada          ", 120))).status, 200);
    EXPECT_EQ(Get(port, SubmissionTarget(Player(2, "Bo           ", 0, 70))).status, 200);
    GameSubmission wrongGame = Player(3, "Cy           ", 10);
    wrongGame.gameNumber = 513;
    EXPECT_EQ(Get(port, SubmissionTarget(wrongGame)).status, 400);
    EXPECT_EQ(Get(port, "/Scores.php?Game=0512").status, 400);
    EXPECT_EQ(Get(port, "/").status, 200);
    // The page with and without a type query both count under path "/", so the query is not part
    // of the label.
    EXPECT_EQ(Get(port, "/?type=2").status, 200);
    // An unknown path is counted under the label other, not under its own name.
    EXPECT_EQ(Get(port, "/nowhere").status, 404);
    // Each request is counted once it is finished: wait for its log line.
    ASSERT_TRUE(server.WaitForLog(" GET /nowhere 404 ")) << server.Log();

    const HttpReply metrics = Get(port, "/metrics");
    ASSERT_EQ(metrics.status, 200);
    // The /metrics request is still open while its body is built, so it is the one open connection
    // counted.
    for (const char* line : {
             "quorvane_http_requests_total{path=\"/\",status=\"200\"} 2",
             "quorvane_http_requests_total{path=\"/Scores.php\",status=\"200\"} 2",
             "quorvane_http_requests_total{path=\"/Scores.php\",status=\"400\"} 2",
             "quorvane_http_requests_total{path=\"other\",status=\"404\"} 1",
             "quorvane_submissions_accepted_total 2",
             "quorvane_submissions_refused_total{reason=\"wrong game\"} 1",
             "quorvane_submissions_refused_total{reason=\"no score\"} 1",
             "quorvane_open_connections 1",       // this request's own
             "quorvane_commit_batch_size_sum 2",  // every stored submission committed once
         }) {
        EXPECT_TRUE(HasLine(metrics.body, line)) << line << "\n---\n" << metrics.body;
    }
    EXPECT_EQ(metrics.body.find("path=\"/metrics\""), std::string::npos);  // not yet finished
}

// The first IPv4 address of this machine that is not loopback, if any.
std::string OwnAddress() {
    ifaddrs* list = nullptr;
    // If getifaddrs fails, the empty result makes the caller skip the test.
    if (getifaddrs(&list) != 0) return "";
    std::string found;
    // The loop stops at the first match because found is then no longer empty; entries without an
    // address, non-IPv4 ones and loopback interfaces are passed over.
    for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK)) {
            continue;
        }
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text,
                  sizeof text);
        found = text;
    }
    freeifaddrs(list);
    return found;
}

HttpReply GetFrom(const std::string& address, uint16_t port, const std::string& target) {
    // Connecting to the given address means that, for the machine's own address, the server sees
    // the connection as coming from that address.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return {};
    }
    // An HTTP/1.0 request with no Host header; the reply is read until the server closes the
    // connection.
    const std::string request = "GET " + target + " HTTP/1.0\r\n\r\n";
    // MSG_NOSIGNAL turns a send on an already closed connection into an error instead of a SIGPIPE
    // that would end the test process.
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string raw;
    scoredtest::ReadToClose(fd, raw);
    close(fd);
    return scoredtest::ParseReply(raw);
}

TEST(WebLoopback, MetricsAreRefusedToAddressesNotAllowed) {
    const std::string own = OwnAddress();
    if (own.empty()) GTEST_SKIP() << "no address but loopback on this machine";
    scoredtest::TempFolder folder;
    const std::string database = folder.path() + "/scores.db";
    {
        // A connection to the machine's own address comes from that address.
        ServerProcess server;
        ASSERT_TRUE(server.Start(kServer, database, {"--address", "0.0.0.0"}));
        const HttpReply refused = GetFrom(own, server.port(), "/metrics");
        EXPECT_EQ(refused.status, 403) << own;
        EXPECT_EQ(refused.body.find("quorvane_"), std::string::npos);
        EXPECT_EQ(GetFrom(own, server.port(), "/").status, 200);  // the page is for everyone
        EXPECT_EQ(GetFrom("127.0.0.1", server.port(), "/metrics").status, 200);
    }
    // The block above ends the first server's scope before this second one is created on the same
    // database file.
    ServerProcess allowing;
    // Allowing exactly the own address with a /32 prefix lets the same request through.
    ASSERT_TRUE(allowing.Start(kServer, database,
                               {"--address", "0.0.0.0", "--metrics-allow", own + "/32"}));
    EXPECT_EQ(GetFrom(own, allowing.port(), "/metrics").status, 200);
}

// Moderation on the database every instance reads: a hidden player is off
// the next reply and the page of another instance, shown again, and one of
// its entries deleted; on SQLite and on a real PostgreSQL.
class ModerationAcrossInstances : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        // false runs on a SQLite file in the temporary folder; true needs a local PostgreSQL,
        // skipping when none is available, and uses a freshly created database.
        if (!GetParam()) {
            database_ = folder_.path() + "/scores.db";
            return;
        }
        if (!scoredtest::LocalPostgres::Available())
            GTEST_SKIP() << "PostgreSQL 15 is not installed";
        ASSERT_TRUE(pg_.Start());
        database_ = pg_.CreateDatabase("moderated");
        ASSERT_FALSE(database_.empty());
    }

    scoredtest::TempFolder folder_;
    scoredtest::LocalPostgres pg_;
    std::string database_;
};

TEST_P(ModerationAcrossInstances, AHiddenPlayerLeavesTheRepliesAndThePageOfEveryInstance) {
    ServerProcess first, second;
    // Two instances share one database, so each change made through the admin command must show up
    // in both.
    ASSERT_TRUE(first.Start(kServer, database_, {"--rate-limit", "0"}));
    ASSERT_TRUE(second.Start(kServer, database_, {"--rate-limit", "0"}));
    Get(first.port(), SubmissionTarget(Player(1, "Ada          ", 300)));
    // Player 666 has 99990 on the first type and 50 on the second, so before hiding he leads the
    // first board and is the only name on the second.
    Get(first.port(), SubmissionTarget(Player(666, "Cheater      ", 99990, 50)));
    HttpReply reply = Get(first.port(), SubmissionTarget(Player(2, "Bo           ", 200)));
    ASSERT_EQ(ReplyNames(reply, 1),
              (std::vector<std::string>{"Cheater      ", "Ada          ", "Bo           "}));

    ASSERT_EQ(Admin({"--db", database_, "hide", UserId(666)}), 0);
    // A second hide of the same player is expected to exit with 3, the same status as an unknown
    // player gets below.
    EXPECT_EQ(Admin({"--db", database_, "hide", UserId(666)}), 3);  // already hidden
    // The next reply of the other instance already leaves the cheater out.
    reply = Get(second.port(), SubmissionTarget(Player(3, "Cy           ", 100)));
    EXPECT_EQ(ReplyNames(reply, 1),
              (std::vector<std::string>{"Ada          ", "Bo           ", "Cy           "}));
    EXPECT_EQ(ReplyNames(reply, 2), (std::vector<std::string>{}));
    const HttpReply page = Get(second.port(), "/");
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.body.find("Cheater"), std::string::npos);
    EXPECT_NE(page.body.find(">Ada<"), std::string::npos);

    ASSERT_EQ(Admin({"--db", database_, "show", UserId(666)}), 0);
    reply = Get(first.port(), SubmissionTarget(Player(4, "Di           ", 10)));
    EXPECT_EQ(ReplyNames(reply, 1).front(), "Cheater      ");
    // The trailing 1 removes only the first type's entry: afterwards Ada leads that board while
    // the second board still lists the cheater.
    ASSERT_EQ(Admin({"--db", database_, "delete", UserId(666), "1"}), 0);
    reply = Get(second.port(), SubmissionTarget(Player(4, "Di           ", 10)));
    EXPECT_EQ(ReplyNames(reply, 1).front(), "Ada          ");
    EXPECT_EQ(ReplyNames(reply, 2), (std::vector<std::string>{"Cheater      "}));
    // The short id 123 is expected to give status 2, apart from the 3 for a well-formed id that
    // changes nothing.
    EXPECT_EQ(Admin({"--db", database_, "hide", "123"}), 2);
    EXPECT_EQ(Admin({"--db", database_, "hide", UserId(777)}), 3);  // no such player

    // The deletion sticks: the player's next ordinary submission of the same
    // best does not bring the entry back. Undone, it is back.
    reply = Get(first.port(), SubmissionTarget(Player(666, "Cheater      ", 99990, 50)));
    EXPECT_EQ(ReplyNames(reply, 1).front(), "Ada          ");
    std::string log;
    ASSERT_TRUE(
        scoredtest::RunCommand(std::string(kServer) + " admin --db '" + database_ + "' log", log));
    const size_t row = log.find('\n') + 1;  // newest first, under the heading
    ASSERT_NE(log.find("delete", row), std::string::npos) << log;
    // The id is the text of the newest row up to its first space, and it is what undo takes.
    const std::string id = log.substr(row, log.find(' ', row) - row);
    ASSERT_EQ(Admin({"--db", database_, "undo", id}), 0) << log;
    reply = Get(second.port(), SubmissionTarget(Player(4, "Di           ", 10)));
    EXPECT_EQ(ReplyNames(reply, 1).front(), "Cheater      ");
}

INSTANTIATE_TEST_SUITE_P(Databases, ModerationAcrossInstances, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "PostgreSQL" : "SQLite";
                         });

}  // namespace
