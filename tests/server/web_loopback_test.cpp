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

namespace {

using scoredtest::GameSubmission;
using scoredtest::Get;
using scoredtest::HttpReply;
using scoredtest::ServerProcess;
using scoredtest::SubmissionTarget;

constexpr const char* kServer = QUORVANE_SCORED;

std::string UserId(int n) {
    char id[18];
    std::snprintf(id, sizeof id, "2025121%010d", n);
    return id;
}

GameSubmission Player(int n, const std::string& name, int slow, int normal = 0, int fast = 0) {
    return {UserId(n), name, {{{slow, slow / 10}, {normal, normal / 10}, {fast, fast / 10}}}};
}

bool HasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(WebLoopback, MetricsCountAKnownSequenceOfRequests) {
    scoredtest::TempFolder folder;
    ServerProcess server;
    ASSERT_TRUE(server.Start(kServer, folder.path() + "/scores.db", {"--rate-limit", "0"}));
    const uint16_t port = server.port();
    EXPECT_EQ(Get(port, SubmissionTarget(Player(1, "Ada          ", 120))).status, 200);
    EXPECT_EQ(Get(port, SubmissionTarget(Player(2, "Bo           ", 0, 70))).status, 200);
    GameSubmission wrongGame = Player(3, "Cy           ", 10);
    wrongGame.gameNumber = 513;
    EXPECT_EQ(Get(port, SubmissionTarget(wrongGame)).status, 400);
    EXPECT_EQ(Get(port, "/Scores.php?Game=0512").status, 400);
    EXPECT_EQ(Get(port, "/").status, 200);
    EXPECT_EQ(Get(port, "/?type=2").status, 200);
    EXPECT_EQ(Get(port, "/nowhere").status, 404);
    // Each request is counted once it is finished: wait for its log line.
    ASSERT_TRUE(server.WaitForLog(" GET /nowhere 404 ")) << server.Log();

    const HttpReply metrics = Get(port, "/metrics");
    ASSERT_EQ(metrics.status, 200);
    for (const char* line : {
             "quorvane_http_requests_total{path=\"/\",status=\"200\"} 2",
             "quorvane_http_requests_total{path=\"/Scores.php\",status=\"200\"} 2",
             "quorvane_http_requests_total{path=\"/Scores.php\",status=\"400\"} 2",
             "quorvane_http_requests_total{path=\"other\",status=\"404\"} 1",
             "quorvane_submissions_accepted_total 2",
             "quorvane_submissions_refused_total{reason=\"wrong game\"} 1",
             "quorvane_submissions_refused_total{reason=\"no score\"} 1",
             "quorvane_open_connections 1",  // this request's own
         }) {
        EXPECT_TRUE(HasLine(metrics.body, line)) << line << "\n---\n" << metrics.body;
    }
    EXPECT_EQ(metrics.body.find("path=\"/metrics\""), std::string::npos);  // not yet finished
}

// The first IPv4 address of this machine that is not loopback, if any.
std::string OwnAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return "";
    std::string found;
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
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return {};
    }
    const std::string request = "GET " + target + " HTTP/1.0\r\n\r\n";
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
    ServerProcess allowing;
    ASSERT_TRUE(allowing.Start(kServer, database,
                               {"--address", "0.0.0.0", "--metrics-allow", own + "/32"}));
    EXPECT_EQ(GetFrom(own, allowing.port(), "/metrics").status, 200);
}

}  // namespace
