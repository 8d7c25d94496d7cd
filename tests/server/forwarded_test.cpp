// forwarded_test.cpp: which client a request is counted as, behind trusted
// proxies or not. The writer of X-Forwarded-For is hostile unless a proxy
// of ours wrote it: only entries to the right of the client may be believed.
#include "http/forwarded.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <optional>
#include <string>

namespace {

using scored::TrustedProxies;
using Result = TrustedProxies::Result;

sockaddr_storage Address(const char* text) {
    sockaddr_storage address{};
    EXPECT_TRUE(scored::ParseForwardedAddress(text, address)) << text;
    return address;
}

std::string Text(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (address.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, text,
                  sizeof text);
    if (address.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, text,
                  sizeof text);
    return text;
}

TEST(TrustedProxies, TheClientIsTheLastEntryNoProxyOfOursWrote) {
    TrustedProxies proxies;
    proxies.Add(*scored::ParseNetwork("127.0.0.1"));
    proxies.Add(*scored::ParseNetwork("10.0.0.0/8"));
    struct Case {
        const char* label;
        const char* peer;
        std::optional<std::string> header;
        Result result;
        const char* client;
    };
    const Case cases[] = {
        {"a direct client's header is not believed", "198.51.100.1", "203.0.113.7", Result::kDirect,
         "198.51.100.1"},
        {"one proxy", "127.0.0.1", "203.0.113.7", Result::kForwarded, "203.0.113.7"},
        {"entries the client forged on the left", "127.0.0.1", "6.6.6.6, 127.0.0.1, 203.0.113.7",
         Result::kForwarded, "203.0.113.7"},
        {"a chain of our proxies", "127.0.0.1", "6.6.6.6,203.0.113.7,10.1.1.1 ,\t10.2.2.2",
         Result::kForwarded, "203.0.113.7"},
        {"garbage left of the client is never read", "127.0.0.1", "not an address, 203.0.113.7",
         Result::kForwarded, "203.0.113.7"},
        {"every entry one of ours", "127.0.0.1", "10.0.0.1, 10.0.0.2", Result::kForwarded,
         "10.0.0.1"},
        {"IPv6", "127.0.0.1", "2001:db8::1", Result::kForwarded, "2001:db8::1"},
        {"the proxy's own request", "127.0.0.1", std::nullopt, Result::kDirect, "127.0.0.1"},
        {"an empty header", "127.0.0.1", "", Result::kBad, nullptr},
        {"an empty last entry", "127.0.0.1", "203.0.113.7,", Result::kBad, nullptr},
        {"a port", "127.0.0.1", "203.0.113.7:4000", Result::kBad, nullptr},
        {"a name", "127.0.0.1", "unknown", Result::kBad, nullptr},
        {"garbage after our proxy", "127.0.0.1", "203.0.113.7, x, 10.0.0.1", Result::kBad, nullptr},
        {"too long for an address", "127.0.0.1", std::string(80, '1'), Result::kBad, nullptr},
    };
    for (const Case& c : cases) {
        const sockaddr_storage peer = Address(c.peer);
        sockaddr_storage client{};
        const std::optional<std::string_view> header =
            c.header ? std::optional<std::string_view>(*c.header) : std::nullopt;
        EXPECT_EQ(proxies.Resolve(reinterpret_cast<const sockaddr*>(&peer), header, client),
                  c.result)
            << c.label;
        // A refused list leaves the peer as the client: nothing of it is believed.
        EXPECT_EQ(Text(client), c.client ? c.client : c.peer) << c.label;
    }
}

TEST(TrustedProxies, WithoutProxiesEveryPeerIsItsOwnClient) {
    const TrustedProxies none;
    const sockaddr_storage peer = Address("127.0.0.1");
    sockaddr_storage client{};
    EXPECT_EQ(none.Resolve(reinterpret_cast<const sockaddr*>(&peer), "203.0.113.7", client),
              Result::kDirect);
    EXPECT_EQ(Text(client), "127.0.0.1");
}

}  // namespace
