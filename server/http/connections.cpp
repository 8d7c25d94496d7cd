// connections.cpp: per-address connection counts and the request deadline.
//
// Owns the table of counts per address and the set of open connections,
// behind one mutex. A late connection is shut down with shutdown(2) under
// that mutex: libmicrohttpd reports a connection closed before it closes the
// descriptor, so a descriptor in the set is never one already reused.
#include "http/connections.h"

#include <sys/socket.h>  // shutdown

#include <utility>

namespace scored {

ConnectionGuard::ConnectionGuard(Limits limits, std::function<bool(const sockaddr*)> exempt)
    : limits_(limits), exempt_(std::move(exempt)) {}

bool ConnectionGuard::MayAccept(const sockaddr* peer) {
    if (exempt_ && exempt_(peer)) return true;
    AddressKey key;
    if (!MakeAddressKey(peer, key)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = counts_.find(key);
    return it == counts_.end() || (it->second.open < limits_.perAddress &&
                                   it->second.incomplete < limits_.incompletePerAddress);
}

ConnectionGuard::Connection* ConnectionGuard::Opened(const sockaddr* peer, int fd,
                                                     Clock::time_point now) {
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->deadline = now + limits_.requestDeadline;
    const bool exempt = exempt_ && exempt_(peer);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!exempt) {
        if (!MakeAddressKey(peer, connection->key)) return nullptr;
        // Checked again: several threads accept, so MayAccept can race.
        Counts& counts = counts_[connection->key];
        if (counts.open >= limits_.perAddress ||
            counts.incomplete >= limits_.incompletePerAddress) {
            if (counts.open == 0) counts_.erase(connection->key);
            return nullptr;
        }
        ++counts.open;
        ++counts.incomplete;
        connection->counted = true;
    }
    open_.insert(connection.get());
    return connection.release();
}

void ConnectionGuard::Arrived(Connection* connection) {
    if (connection == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (connection->arrived) return;
    connection->arrived = true;
    if (connection->counted) --counts_[connection->key].incomplete;
}

bool ConnectionGuard::Admit(Connection* connection, const sockaddr* client) {
    if (connection == nullptr || connection->counted) return true;
    AddressKey key;
    if (!MakeAddressKey(client, key)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (connection->admitted) return true;
    Counts& counts = counts_[key];
    if (counts.open >= limits_.perAddress) {
        if (counts.open == 0) counts_.erase(key);
        return false;
    }
    ++counts.open;
    connection->admitted = true;
    connection->client = key;
    return true;
}

void ConnectionGuard::Release(const AddressKey& key, bool incomplete) {
    const auto it = counts_.find(key);
    if (it == counts_.end()) return;
    --it->second.open;
    if (incomplete) --it->second.incomplete;
    if (it->second.open == 0) counts_.erase(it);
}

void ConnectionGuard::Closed(Connection* connection) {
    if (connection == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_.erase(connection);
        if (connection->counted) Release(connection->key, !connection->arrived);
        if (connection->admitted) Release(connection->client, false);
    }
    delete connection;
}

size_t ConnectionGuard::Sweep(Clock::time_point now) {
    size_t shut = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    for (Connection* connection : open_) {
        if (connection->arrived || connection->fd < 0 || now < connection->deadline) continue;
        shutdown(connection->fd, SHUT_RDWR);
        connection->fd = -1;  // once is enough; libmicrohttpd closes it soon
        ++shut;
    }
    return shut;
}

}  // namespace scored
