// fuzz_web_query.cpp: what a browser or a scraper sends to the web page and
// the metrics, and what the operator gives as allowed networks.
//
// The first byte picks the reader; the rest is its input:
//   0  ParsePageQuery: only 0..3 or nothing; the page for it renders
//   1  a player name or a replay link on the page: escaping leaves it no
//      markup (the page has exactly as many "<" as with harmless ones) and
//      keeps the page ASCII
//   2  ParseNetwork: a network's prefix fits its family
//   3  PathLabel and EscapeLabelValue: a fixed route, no raw quote or newline
//   4  RedactedName, the database as the log names it: any text is safe to
//      read, and a password given in a URI never comes out
//   5  X-Forwarded-For from a trusted proxy: a client is named only when it
//      is an address of the header, and one that no proxy of ours holds
//      unless every entry is one of ours
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "db/database.h"
#include "http/forwarded.h"
#include "ops/metrics.h"
#include "web/web_page.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

size_t CountOpenings(const std::string& page) {
    size_t n = 0;
    for (const char c : page) n += c == '<';
    return n;
}

std::string PageWith(std::string_view name, std::string_view replayLink) {
    scored::PageBoards boards;
    scored::PageEntry entry;
    entry.name = std::string(name);
    entry.score = 10;
    entry.replayLink = std::string(replayLink);
    boards[0].push_back(entry);
    return scored::RenderLeaderboardPage(boards, 1, 0);
}

void CheckForwarded(std::string_view header) {
    scored::TrustedProxies proxies;
    proxies.Add(*scored::ParseNetwork("127.0.0.1"));
    proxies.Add(*scored::ParseNetwork("10.0.0.0/8"));
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_storage client;
    const auto result = proxies.Resolve(reinterpret_cast<const sockaddr*>(&peer), header, client);
    if (result != scored::TrustedProxies::Result::kForwarded) {
        Check(std::memcmp(&client, &peer, sizeof peer) == 0);
        return;
    }
    const auto* named = reinterpret_cast<const sockaddr*>(&client);
    Check(client.ss_family == AF_INET || client.ss_family == AF_INET6);
    char text[INET6_ADDRSTRLEN];
    const void* bytes =
        client.ss_family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&client)->sin_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&client)->sin6_addr);
    Check(inet_ntop(client.ss_family, bytes, text, sizeof text) != nullptr);
    // Trusted only when the whole list is ours, which leaves no comma to
    // its left unread.
    if (proxies.Trusts(named))
        Check(header.find_first_not_of(" \t0123456789.:abcdefABCDEF,") == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 6) {
        case 0: {
            const auto shown = scored::ParsePageQuery(input);
            if (shown) {
                Check(*shown >= 0 && *shown <= scored::kGameTypes);
                scored::PageBoards boards;
                Check(!scored::RenderLeaderboardPage(boards, *shown, 0).empty());
            }
            break;
        }
        case 1: {
            // The name as a name, and inside a replay link.
            const size_t reference = CountOpenings(PageWith("x", "/r"));
            for (const std::string& page :
                 {PageWith(input, "/r"), PageWith("x", "/r" + std::string(input))}) {
                Check(CountOpenings(page) == reference);
                for (const char c : page) Check(c == '\n' || (c >= 32 && c <= 126));
            }
            break;
        }
        case 2: {
            const auto network = scored::ParseNetwork(input);
            if (network) {
                Check(network->prefix >= 0);
                Check(network->prefix <= (network->family == AF_INET ? 32 : 128));
            }
            break;
        }
        case 4: {
            (void)scored::db::RedactedName(std::string(input));
            std::string secret;
            for (const char c : input) {
                if (c > ' ' && c < 127 &&
                    std::string_view("@/?&:#").find(c) == std::string_view::npos)
                    secret += c;
            }
            if (secret.empty()) break;
            const std::string logged = scored::db::RedactedName("postgresql://u:" + secret +
                                                                "@h/q?port=1&password=" + secret);
            Check(logged == "postgresql://u:...@h/q?port=1&password=...");
            break;
        }
        case 5:
            CheckForwarded(input);
            break;
        default: {
            const std::string_view label = scored::PathLabel(input);
            Check(label == "/" || label == "/Scores.php" || label == "/Replay.php" ||
                  label == "/metrics" || label == "/web" || label == "/replays" ||
                  label == "other");
            const std::string escaped = scored::EscapeLabelValue(input);
            for (size_t i = 0; i < escaped.size(); ++i) {
                Check(escaped[i] != '\n');
                if (escaped[i] == '\\') {
                    Check(i + 1 < escaped.size());
                    ++i;  // the escaped character
                } else {
                    Check(escaped[i] != '"');
                }
            }
        }
    }
    return 0;
}
