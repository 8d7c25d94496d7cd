// forwarded.h: the client behind a trusted reverse proxy.
//
// A connection's socket address is its client, unless the peer is one of the
// operator's trusted proxies (--trusted-proxy CIDR). Then the client is the
// last entry of X-Forwarded-For that is not itself a trusted proxy: each
// proxy appends the address it was reached from, so entries to the right of
// that one were written by proxies we trust, and anything to its left may be
// the client's own invention. That address then stands for the client in
// the rate limit, the connection caps, the log and the metrics rule.
//
//   TrustedProxies proxies;  proxies.Add(*ParseNetwork("10.0.0.0/8"));
//   sockaddr_storage client;
//   switch (proxies.Resolve(peer, forwardedFor, client)) { ... }
//
// A request from a trusted proxy without the header is the proxy's own (a
// health check). A header that names no client (empty, or an entry that is
// not an IP address where the client must be) is refused: no proxy of ours
// wrote it. Several X-Forwarded-For fields are one list joined by commas,
// in order.
#pragma once

#include <sys/socket.h>

#include <optional>
#include <string_view>
#include <vector>

#include "ops/metrics.h"

namespace scored {

class TrustedProxies {
  public:
    enum class Result {
        kDirect,     // not through a proxy of ours: the client is the peer
        kForwarded,  // the client was named by the proxies
        kBad,        // from a trusted proxy, but no client can be read
    };

    void Add(const Network& network) { networks_.push_back(network); }
    bool Any() const { return !networks_.empty(); }
    bool Trusts(const sockaddr* peer) const { return InNetworks(networks_, peer); }
    // The client of a request from `peer` carrying `forwardedFor` (nullopt:
    // no such header), into `client` (the peer itself unless kForwarded).
    Result Resolve(const sockaddr* peer, std::optional<std::string_view> forwardedFor,
                   sockaddr_storage& client) const;

  private:
    std::vector<Network> networks_;
};

// One entry of X-Forwarded-For as an address (surrounding spaces and tabs
// allowed; IPv4 or IPv6 text, no port); false for anything else.
bool ParseForwardedAddress(std::string_view entry, sockaddr_storage& address);

}  // namespace scored
