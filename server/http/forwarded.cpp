// forwarded.cpp: reading X-Forwarded-For from the right.
//
// Walks the list from its end without copying it; the header's length is
// already bounded by libmicrohttpd's per-connection memory.
#include "http/forwarded.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

namespace scored {

namespace {

constexpr size_t kMaxAddressText = INET6_ADDRSTRLEN;  // longest address text, with its NUL

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

void CopyPeer(const sockaddr* peer, sockaddr_storage& client) {
    std::memset(&client, 0, sizeof client);
    if (peer == nullptr) return;
    const size_t size = peer->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    std::memcpy(&client, peer, size);
}

}  // namespace

bool ParseForwardedAddress(std::string_view entry, sockaddr_storage& address) {
    entry = Trim(entry);
    if (entry.empty() || entry.size() >= kMaxAddressText) return false;
    char text[kMaxAddressText];
    std::memcpy(text, entry.data(), entry.size());
    text[entry.size()] = '\0';
    std::memset(&address, 0, sizeof address);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    if (inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET6, text, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        return true;
    }
    return false;
}

TrustedProxies::Result TrustedProxies::Resolve(const sockaddr* peer,
                                               std::optional<std::string_view> forwardedFor,
                                               sockaddr_storage& client) const {
    CopyPeer(peer, client);
    // No header at all: the proxy's own request (a health check), not a client's.
    if (!Trusts(peer) || !forwardedFor) return Result::kDirect;
    std::string_view rest = *forwardedFor;
    sockaddr_storage entry;
    while (true) {
        const size_t comma = rest.rfind(',');
        const std::string_view text =
            comma == std::string_view::npos ? rest : rest.substr(comma + 1);
        if (!ParseForwardedAddress(text, entry)) {
            CopyPeer(peer, client);  // nothing of a malformed list is believed
            return Result::kBad;
        }
        client = entry;
        // The first entry from the right that we do not trust is the client;
        // if every entry is a proxy of ours, the leftmost one is.
        if (!Trusts(reinterpret_cast<const sockaddr*>(&entry))) break;
        if (comma == std::string_view::npos) break;
        rest = rest.substr(0, comma);
    }
    return Result::kForwarded;
}

}  // namespace scored
