// hostile_test.cpp: the built quorvane-scored as its own process under the
// loads an attacker can make: connections that never finish their request,
// from a few addresses. Every attacker here is bounded in connections and
// time and stops with its test.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "server/loopback.h"
#include "server/slow_clients.h"

namespace {

using namespace std::chrono_literals;
using scoredtest::ConnectFrom;
using scoredtest::ExchangeFrom;
using scoredtest::Get;
using scoredtest::HttpReply;
using scoredtest::ServerProcess;
using scoredtest::SlowClients;
using Clock = std::chrono::steady_clock;

constexpr const char* kServer = QUORVANE_SCORED;

// A GET as a reverse proxy forwards it.
std::string Forwarded(const std::string& target, const std::string& forwardedFor) {
    return "GET " + target + " HTTP/1.0\r\nHost: localhost\r\nX-Forwarded-For: " + forwardedFor +
           "\r\n\r\n";
}

bool ClosedByPeer(int fd, std::chrono::milliseconds wait) {
    std::string ignored;
    return scoredtest::ReadToClose(fd, ignored, wait);
}

class HostileTest : public testing::Test {
  protected:
    bool Start(const std::vector<std::string>& extra = {}) {
        return server_.Start(kServer, folder_.path() + "/scores.db", extra);
    }

    scoredtest::TempFolder folder_;
    ServerProcess server_;
};

TEST_F(HostileTest, PlayersAreServedWhileFiveHundredTwelveSlowConnectionsAreHeld) {
    ASSERT_TRUE(Start());  // the default flags an operator runs
    SlowClients attack(server_.port(), 512, 8);
    std::this_thread::sleep_for(1500ms);  // the attack in place
    for (int round = 0; round < 8; ++round) {
        const auto start = Clock::now();
        const HttpReply reply = Get(server_.port(), "/");
        EXPECT_EQ(reply.status, 200) << "round " << round;
        EXPECT_LT(Clock::now() - start, 3s) << "round " << round;
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_GT(attack.Closed(), 0) << "the attack never reached the server";
}

TEST_F(HostileTest, ARequestTrickledByteByByteIsCutAtItsDeadline) {
    // The idle timeout alone would never fire: a byte comes every 0.3 s.
    ASSERT_TRUE(Start({"--request-seconds", "2", "--timeout", "10"}));
    const auto start = Clock::now();
    SlowClients attack(server_.port(), 4, 1, 300ms);
    while (attack.Closed() < 4 && Clock::now() - start < 8s) std::this_thread::sleep_for(100ms);
    EXPECT_GE(attack.Closed(), 4);
    EXPECT_GE(attack.LongestClosedLife(), 1500ms);
    EXPECT_LE(attack.LongestClosedLife(), 4s) << "the deadline restarted with the bytes";
}

TEST_F(HostileTest, AnAddressHoldsOnlyAFewRequestsStillArriving) {
    ASSERT_TRUE(Start());
    std::vector<int> slow;
    for (int n = 0; n < 12; ++n) {
        const int fd = ConnectFrom(5, server_.port(), "GET /Scores.php?Game=05");
        ASSERT_GE(fd, 0);
        slow.push_back(fd);
    }
    int closed = 0;
    for (const int fd : slow) closed += ClosedByPeer(fd, 300ms) ? 1 : 0;
    EXPECT_EQ(closed, 12 - 8) << "a request still arriving takes one of 8 places per address";
    // Another address is served meanwhile, and this one once it lets go.
    EXPECT_EQ(Get(server_.port(), "/").status, 200);
    for (const int fd : slow) close(fd);
    int status = 0;
    for (const auto end = Clock::now() + 3s; status != 200 && Clock::now() < end;) {
        std::this_thread::sleep_for(100ms);
        const int whole = ConnectFrom(5, server_.port(), "GET / HTTP/1.0\r\n\r\n");
        ASSERT_GE(whole, 0);
        std::string raw;
        scoredtest::ReadToClose(whole, raw, 3s);
        close(whole);
        status = scoredtest::ParseReply(raw).status;
    }
    EXPECT_EQ(status, 200);
}

// 127.0.0.1 plays the proxy; 127.0.0.2 a client that writes the header itself.
TEST_F(HostileTest, BehindATrustedProxyEachClientHasItsOwnBudgetLogLineAndMetricsRule) {
    ASSERT_TRUE(Start(
        {"--trusted-proxy", "127.0.0.1", "--rate-limit", "3", "--metrics-allow", "192.0.2.0/24"}));
    const uint16_t port = server_.port();
    for (int n = 1; n <= 40; ++n) {  // many players, one proxy: one request budget each
        const std::string client = "203.0.113." + std::to_string(n);
        for (int twice = 0; twice < 2; ++twice)
            EXPECT_EQ(ExchangeFrom(1, port, Forwarded("/", client)).status, 200) << client;
    }
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(ExchangeFrom(1, port, Forwarded("/", "198.51.100.9")).status, 200);
    EXPECT_EQ(ExchangeFrom(1, port, Forwarded("/", "198.51.100.9")).status, 429);
    // The budget is the client's, whatever it wrote to the left of it.
    EXPECT_EQ(ExchangeFrom(1, port, Forwarded("/", "198.51.100.10, 198.51.100.9")).status, 429);
    // A header from a peer that is not a proxy of ours is not believed.
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(ExchangeFrom(2, port, Forwarded("/", "192.0.2." + std::to_string(n))).status,
                  200);
    EXPECT_EQ(ExchangeFrom(2, port, Forwarded("/", "192.0.2.99")).status, 429);
    EXPECT_EQ(ExchangeFrom(1, port, Forwarded("/", "not an address")).status, 400);

    // /metrics: the proxy's loopback address no longer opens it.
    EXPECT_EQ(ExchangeFrom(1, port, Forwarded("/metrics", "203.0.113.50")).status, 403);
    EXPECT_EQ(ExchangeFrom(1, port, Forwarded("/metrics", "192.0.2.5, 203.0.113.51")).status, 403);
    EXPECT_EQ(ExchangeFrom(1, port, Forwarded("/metrics", "192.0.2.5")).status, 200);

    EXPECT_TRUE(server_.WaitForLog(" 203.0.113.40 GET / 200"));
}

TEST_F(HostileTest, BehindATrustedProxyTheConnectionCapIsEachClients) {
    // Uploads (a request whose body can be held open) need a server that
    // verifies, and so the verifier beside it, which sanitizer builds lack.
    const std::string server(QUORVANE_SCORED);
    if (!std::filesystem::exists(server.substr(0, server.rfind('/')) + "/quorvane-replay"))
        GTEST_SKIP() << "no verifier built beside the server";
    server_.verifyReplays = true;
    ASSERT_TRUE(Start(
        {"--trusted-proxy", "127.0.0.1", "--rate-limit", "0", "--connections-per-address", "2"}));
    const uint16_t port = server_.port();
    const std::string upload =
        "POST /Replay.php?Game=0512&User=20251211000000001 HTTP/1.0\r\nHost: localhost\r\n"
        "X-Forwarded-For: 203.0.113.7\r\nContent-Length: 1000\r\n\r\nfirst bytes";
    std::vector<int> held;
    for (int n = 0; n < 2; ++n) {
        held.push_back(ConnectFrom(1, port, upload));
        ASSERT_GE(held.back(), 0);
    }
    std::this_thread::sleep_for(300ms);  // both heads read
    const HttpReply third = ExchangeFrom(1, port, upload);
    EXPECT_EQ(third.status, 429) << third.body;
    // Other players behind the same proxy (more connections from it than the
    // cap) are served.
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(ExchangeFrom(1, port, Forwarded("/", "198.51.100." + std::to_string(n))).status,
                  200);
    for (const int fd : held) close(fd);
}

}  // namespace
