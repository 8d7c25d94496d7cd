// connections_test.cpp: the connection guard's caps per address and its
// absolute deadline, on real sockets (socketpair) so a shut connection is
// seen from the client's side.
#include "http/connections.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using scored::ConnectionGuard;
using namespace std::chrono_literals;

// Tests the connection guard's caps per address and its request deadline. Peer builds an IPv4
// address from text, and As gives it the sockaddr form the guard takes. Pair supplies real
// sockets, so a connection the guard shuts is seen from the client's end. Each test opens
// connections with Opened, marks finished requests with Arrived, and hands every connection back
// with Closed.
sockaddr_in Peer(const char* text) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, text, &address.sin_addr);
    return address;
}

const sockaddr* As(const sockaddr_in& address) {
    return reinterpret_cast<const sockaddr*>(&address);
}

// A connected pair: [0] the server's end the guard holds, [1] the client's.
struct Pair {
    int fd[2] = {-1, -1};
    Pair() { socketpair(AF_UNIX, SOCK_STREAM, 0, fd); }
    ~Pair() {
        close(fd[0]);
        close(fd[1]);
    }
    // A zero timeout keeps poll from blocking: an idle open socket gives 0, and a readable one
    // counts as shut only when recv returns 0, not a byte.
    bool ClientSeesEnd() const {
        pollfd p{fd[1], POLLIN, 0};
        char byte;
        return poll(&p, 1, 0) == 1 && recv(fd[1], &byte, 1, MSG_DONTWAIT) == 0;
    }
};

TEST(ConnectionGuard, AnAddressHoldsFewRequestsStillArrivingAndMoreThatArrived) {
    // With these caps an address may hold two connections still arriving, and four open in all
    // once the earlier ones have arrived.
    ConnectionGuard guard({.perAddress = 4, .incompletePerAddress = 2, .requestDeadline = 10s});
    const auto a = Peer("198.51.100.1");
    const auto b = Peer("198.51.100.2");
    const auto now = ConnectionGuard::Clock::now();
    std::vector<ConnectionGuard::Connection*> held;
    // An fd of -1 gives no socket; these checks only exercise counting.
    for (int n = 0; n < 2; ++n) held.push_back(guard.Opened(As(a), -1, now));
    EXPECT_FALSE(guard.MayAccept(As(a))) << "a third request still arriving";
    // Opened applies the same cap as MayAccept, returning null instead of counting a third.
    EXPECT_EQ(guard.Opened(As(a), -1, now), nullptr);
    EXPECT_TRUE(guard.MayAccept(As(b))) << "another address is not affected";
    for (auto* c : held) guard.Arrived(c);
    for (int n = 0; n < 2; ++n) {
        ASSERT_TRUE(guard.MayAccept(As(a)));
        held.push_back(guard.Opened(As(a), -1, now));
        guard.Arrived(held.back());
    }
    EXPECT_FALSE(guard.MayAccept(As(a))) << "four open in all";
    // Closing one of the four drops the address to three, under perAddress.
    guard.Closed(held.back());
    held.pop_back();
    EXPECT_TRUE(guard.MayAccept(As(a)));
    for (auto* c : held) guard.Closed(c);
}

TEST(ConnectionGuard, ALateRequestIsShutAndAnArrivedOneIsNot) {
    ConnectionGuard guard({.perAddress = 8, .incompletePerAddress = 8, .requestDeadline = 2s});
    const auto a = Peer("198.51.100.1");
    const auto start = ConnectionGuard::Clock::now();
    Pair late, arrived;
    auto* slow = guard.Opened(As(a), late.fd[0], start);
    auto* done = guard.Opened(As(a), arrived.fd[0], start);
    guard.Arrived(done);
    // With a 2s deadline nothing is due at 1s, and the unfinished connection is shut at exactly
    // 2s; Sweep returns how many it shut.
    EXPECT_EQ(guard.Sweep(start + 1s), 0u) << "before its deadline";
    EXPECT_FALSE(late.ClientSeesEnd());
    EXPECT_EQ(guard.Sweep(start + 2s), 1u);
    EXPECT_TRUE(late.ClientSeesEnd());
    EXPECT_FALSE(arrived.ClientSeesEnd());
    // A connection already shut is not counted again, yet it still needs Closed.
    EXPECT_EQ(guard.Sweep(start + 3s), 0u) << "shut once";
    guard.Closed(slow);
    guard.Closed(done);
}

TEST(ConnectionGuard, BehindATrustedProxyEachClientHasItsOwnCap) {
    const auto proxy = Peer("127.0.0.1");
    ConnectionGuard guard({.perAddress = 2, .incompletePerAddress = 1, .requestDeadline = 10s},
                          [&](const sockaddr* peer) {
                              return reinterpret_cast<const sockaddr_in*>(peer)->sin_addr.s_addr ==
                                     proxy.sin_addr.s_addr;
                          });
    const auto now = ConnectionGuard::Clock::now();
    std::vector<ConnectionGuard::Connection*> open;
    // Six connections from the proxy pass even though perAddress is 2, because the lambda marks
    // the loopback address as the proxy.
    for (int n = 0; n < 6; ++n) {  // the proxy itself is bounded only by the total
        ASSERT_TRUE(guard.MayAccept(As(proxy)));
        open.push_back(guard.Opened(As(proxy), -1, now));
        ASSERT_NE(open.back(), nullptr);
    }
    const auto client = Peer("203.0.113.7");
    // Admit counts a proxied connection against the client's address: a third for one client is
    // refused at perAddress 2, while another client starts its own count.
    EXPECT_TRUE(guard.Admit(open[0], As(client)));
    EXPECT_TRUE(guard.Admit(open[1], As(client)));
    EXPECT_FALSE(guard.Admit(open[2], As(client)));
    EXPECT_TRUE(guard.Admit(open[3], As(Peer("203.0.113.8"))));
    guard.Closed(open[0]);
    // After open[0] closes, the client holds one connection, so open[4] fits.
    EXPECT_TRUE(guard.Admit(open[4], As(client))) << "a closed connection frees its place";
    for (size_t n = 1; n < open.size(); ++n) guard.Closed(open[n]);
}

}  // namespace
