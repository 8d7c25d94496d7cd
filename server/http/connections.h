// connections.h: who holds the server's connections, and how long a request
// may take to arrive.
//
// libmicrohttpd closes a connection only when it has been idle for the
// timeout, and every byte restarts that wait, so a client trickling one byte
// every few seconds could hold a connection for ever; it also cannot tell a
// request still arriving from one being answered. The guard counts, per
// client address (the rate limiter's key), the connections open and those
// whose request has not fully arrived, refuses at accept a connection over
// either cap, and shuts down any connection whose request has not fully
// arrived by an absolute deadline counted from its accept.
//
//   ConnectionGuard guard(limits);
//   MHD accept policy:        guard.MayAccept(peer)
//   MHD connection started:   record = guard.Opened(peer, fd, now)  (null: shut at once)
//   request head (and body) read:  guard.Arrived(record)
//   MHD connection closed:    guard.Closed(record)
//   every second or so:       guard.Sweep(now)
//
// Peers that `exempt` names (trusted proxies) carry many clients on their
// connections: they are bounded only by the total, and their clients are
// counted once their requests name them (Admit / Leave). Safe from several
// threads; its tables are bounded by the server's connection limit.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "http/ratelimit.h"

namespace scored {

constexpr unsigned kDefaultConnectionsPerAddress = 64;  // one address cannot take them all
constexpr unsigned kDefaultIncompletePerAddress = 8;    // requests still arriving, per address
constexpr unsigned kDefaultRequestSeconds = 10;         // from accept to the whole request read

class ConnectionGuard {
  public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        unsigned perAddress = kDefaultConnectionsPerAddress;
        unsigned incompletePerAddress = kDefaultIncompletePerAddress;
        Clock::duration requestDeadline = std::chrono::seconds(kDefaultRequestSeconds);
    };
    // One open connection.
    struct Connection {
        AddressKey key{};
        bool counted = false;  // against its peer's address (not a trusted proxy's)
        int fd = -1;
        Clock::time_point deadline;
        bool arrived = false;
        bool admitted = false;  // counted under the client a proxy named
        AddressKey client{};
    };

    explicit ConnectionGuard(Limits limits, std::function<bool(const sockaddr*)> exempt = nullptr);

    // At accept, before anything is read: false turns the peer away.
    bool MayAccept(const sockaddr* peer);
    // A connection started on socket `fd`; null when it is over a cap (the
    // caller shuts it at once).
    Connection* Opened(const sockaddr* peer, int fd, Clock::time_point now);
    // Its whole request has been read: the deadline no longer applies.
    void Arrived(Connection* connection);
    // The client a trusted proxy named for this connection's request; false
    // when that client already holds its share of connections.
    bool Admit(Connection* connection, const sockaddr* client);
    void Closed(Connection* connection);
    // Shuts down (without closing: libmicrohttpd owns the descriptor) every
    // connection whose request is late; how many it shut.
    size_t Sweep(Clock::time_point now);

  private:
    struct Counts {
        unsigned open = 0;
        unsigned incomplete = 0;
    };
    void Release(const AddressKey& key, bool incomplete);

    const Limits limits_;
    const std::function<bool(const sockaddr*)> exempt_;
    std::mutex mutex_;
    std::map<AddressKey, Counts> counts_;
    std::set<Connection*> open_;
};

}  // namespace scored
