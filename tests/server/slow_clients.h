// slow_clients.h: a bounded slowloris, for tests of the server under it.
//
// SlowClients keeps up to `connections` connections open to a loopback port,
// spread over the addresses 127.0.0.2 ... 127.0.0.(1 + addresses) (all of
// 127/8 is loopback on Linux), each sending the start of a request and then
// one byte per tick, never finishing it. A connection the server closes is
// reopened at the next tick, as an attacker would. It records how long each
// connection lived before the server closed it. Everything stops at
// destruction; nothing outlives the test.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace scoredtest {

class SlowClients {
  public:
    using Clock = std::chrono::steady_clock;

    SlowClients(uint16_t port, int connections, int addresses,
                std::chrono::milliseconds tick = std::chrono::milliseconds(500))
        : port_(port), tick_(tick), slots_(static_cast<size_t>(connections)) {
        for (size_t i = 0; i < slots_.size(); ++i) slots_[i].address = 2 + int(i) % addresses;
        thread_ = std::thread([this] { Run(); });
    }
    SlowClients(const SlowClients&) = delete;
    SlowClients& operator=(const SlowClients&) = delete;
    ~SlowClients() {
        stop_ = true;
        thread_.join();
        for (Slot& slot : slots_)
            if (slot.fd >= 0) close(slot.fd);
    }

    // The longest a connection lived before the server closed it.
    Clock::duration LongestClosedLife() {
        std::lock_guard<std::mutex> lock(mutex_);
        return longest_;
    }
    // Connections the server has closed so far.
    int Closed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return closed_;
    }

  private:
    struct Slot {
        int address = 2;
        int fd = -1;
        Clock::time_point opened;
    };

    void Open(Slot& slot) {
        slot.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7f000000u | static_cast<uint32_t>(slot.address));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port_);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(slot.fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            (connect(slot.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 &&
             errno != EINPROGRESS)) {
            close(slot.fd);
            slot.fd = -1;
            return;
        }
        slot.opened = Clock::now();
        static constexpr char kStart[] = "GET /Scores.php?Game=0512&Score=";
        send(slot.fd, kStart, sizeof kStart - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    // True when the server has closed the connection.
    static bool ServerClosed(int fd) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return false;
        char byte;
        return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0 || (p.revents & (POLLHUP | POLLERR));
    }

    void Tick() {
        const auto now = Clock::now();
        for (Slot& slot : slots_) {
            if (slot.fd < 0) {
                Open(slot);
                continue;
            }
            if (ServerClosed(slot.fd)) {
                std::lock_guard<std::mutex> lock(mutex_);
                longest_ = std::max(longest_, now - slot.opened);
                ++closed_;
                close(slot.fd);
                slot.fd = -1;
                continue;
            }
            send(slot.fd, "A", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }

    void Run() {
        while (!stop_) {
            Tick();
            std::this_thread::sleep_for(tick_);
        }
    }

    const uint16_t port_;
    const std::chrono::milliseconds tick_;
    std::vector<Slot> slots_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    Clock::duration longest_{};
    int closed_ = 0;
};

}  // namespace scoredtest
