// load_generator.h: keeps N connections to quorvane-scored in flight on loopback.
//
// Each connection slot sends one whole request at a time (connect, the game's
// HTTP/1.0 head, the reply until the server closes) and opens the next as
// soon as one ends, for a bounded time. One thread with epoll, so the
// generator itself takes as little of the machine as possible. Slots send
// from their own loopback addresses (127.0.1.x), like that many players,
// unless the run is a flood from one address.
//
// Workloads: valid submissions (users and scores vary, so the store really
// writes); submissions the server refuses after decoding (the HTTP side
// alone); or a mix of both with requests for other paths. Every answer is
// checked against what its request should get; the run keeps the latency of
// each expected answer and which submissions were accepted with a board.
//
//   LoadGenerator generator(port, {.connections = 50, .workload = Workload::kMixed});
//   generator.Run(std::chrono::seconds(10));
//   generator.Report();
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "server/game_payload.h"
#include "server/loopback.h"

namespace scoredtest {

constexpr int kDistinctUsers = 4000;           // requests cycle through this many players
constexpr uint32_t kFirstSource = 0x7F000101;  // 127.0.1.1, the first slot's address
constexpr int kMixedPeriod = 10;               // mixed: of every 10 requests ...
constexpr int kMixedRefused = 2;               // ... 2 are refused submissions
constexpr int kMixedNotFound = 1;              // ... 1 asks for another path

enum class Workload { kValid, kRefused, kMixed };

struct LoadOptions {
    int connections = 50;
    Workload workload = Workload::kValid;
    bool oneAddress = false;  // every slot from 127.0.1.1 (a flood)
    // Further instances: slot i talks to the (i mod n)-th of all the ports,
    // as a balancer spreading connections would.
    std::vector<uint16_t> morePorts = {};
};

// One request the generator sends, and what its answer must be.
struct LoadRequest {
    std::string bytes;
    int status = 200;             // 200 comes with a board
    GameSubmission submission{};  // for status 200
};

inline std::string UserIdFor(int n) {
    char id[32];  // 17 digits for every n up to 10^10
    std::snprintf(id, sizeof id, "2025121%010d", n);
    return id;
}

inline std::vector<LoadRequest> MakeLoadRequests(Workload workload) {
    std::vector<LoadRequest> requests;
    for (int n = 0; n < kDistinctUsers; ++n) {
        const int kind = n % kMixedPeriod;
        const bool refused = workload == Workload::kRefused ||
                             (workload == Workload::kMixed && kind < kMixedRefused);
        const bool notFound = workload == Workload::kMixed && kind >= kMixedRefused &&
                              kind < kMixedRefused + kMixedNotFound;
        std::string name = "load " + std::to_string(n);
        name.resize(13, ' ');
        const int count = (n * 37) % 500 + (refused ? 1 : 0);
        // A refused submission claims one point less than its count earns.
        GameSubmission s{
            UserIdFor(n),
            name,
            {{{10 * count - (refused ? 1 : 0), count}, {0, 0}, {10 * (n % 7), n % 7}}}};
        LoadRequest request;
        request.submission = s;
        std::string target = SubmissionTarget(s);
        if (notFound) {
            target = "/Other.php?" + SubmissionQuery(s);
            request.status = 404;
        } else if (refused) {
            request.status = 400;
        }
        request.bytes = "GET " + target + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
        requests.push_back(std::move(request));
    }
    return requests;
}

class LoadGenerator {
  public:
    using Clock = std::chrono::steady_clock;

    LoadGenerator(uint16_t port, const LoadOptions& options)
        : port_(port),
          options_(options),
          slots_(static_cast<size_t>(options.connections)),
          requests_(MakeLoadRequests(options.workload)) {
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
    }
    ~LoadGenerator() { close(epoll_); }
    LoadGenerator(const LoadGenerator&) = delete;
    LoadGenerator& operator=(const LoadGenerator&) = delete;

    void Run(std::chrono::milliseconds duration) {
        const auto end = Clock::now() + duration;
        started_ = Clock::now();
        for (size_t i = 0; i < slots_.size(); ++i) Open(i);
        epoll_event events[64];
        size_t open = slots_.size();
        while (open > 0) {
            const int n = epoll_wait(epoll_, events, 64, 1000);
            const bool stopping = Clock::now() >= end;
            for (int e = 0; e < n; ++e) {
                const size_t i = events[e].data.u64;
                if (slots_[i].fd < 0) continue;  // already finished
                if (!Step(i, events[e].events)) continue;
                Finish(i);
                if (stopping) {
                    --open;
                } else {
                    Open(i);
                }
            }
        }
        elapsed_ = Clock::now() - started_;
    }

    double Seconds() const { return std::chrono::duration<double>(elapsed_).count(); }

    // The latency (connect to close, ms) below which a share p of the expected answers came.
    double Percentile(double p) {
        if (latencies_.empty()) return 0.0;
        std::sort(latencies_.begin(), latencies_.end());
        const size_t at =
            std::min(latencies_.size() - 1, static_cast<size_t>(p * latencies_.size()));
        return latencies_[at];
    }

    void Report() {
        std::printf("connections %zu, %.1f s: %zu as expected, %zu failed\n", slots_.size(),
                    Seconds(), expected_, failed_);
        for (const auto& [status, count] : statuses_)
            std::printf("status %d: %zu\n", status, count);
        std::printf("%s/s %.0f\n",
                    options_.workload == Workload::kRefused ? "refusals" : "requests",
                    expected_ / Seconds());
        if (options_.workload != Workload::kRefused)
            std::printf("submissions/s %.0f\n", accepted_.size() / Seconds());
        std::printf("latency ms: p50 %.2f  p90 %.2f  p99 %.2f  max %.2f\n", Percentile(0.50),
                    Percentile(0.90), Percentile(0.99), Percentile(1.0));
    }

    size_t expected() const { return expected_; }
    size_t failed() const { return failed_; }
    // Answers by status code (0: no status line).
    const std::map<int, size_t>& statuses() const { return statuses_; }
    // Every submission answered with a board, in the order the answers came.
    const std::vector<const GameSubmission*>& accepted() const { return accepted_; }

  private:
    struct Slot {
        int fd = -1;
        const LoadRequest* request = nullptr;
        size_t sent = 0;
        std::string reply;
        Clock::time_point start;
    };

    void Open(size_t i) {
        Slot& slot = slots_[i];
        slot.request = &requests_[next_++ % requests_.size()];
        slot.sent = 0;
        slot.reply.clear();
        slot.start = Clock::now();
        // Close-on-exec: a process the test starts meanwhile must not keep it open.
        slot.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(slot.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        source.sin_addr.s_addr =
            htonl(kFirstSource + (options_.oneAddress ? 0 : static_cast<uint32_t>(i)));
        bind(slot.fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        const size_t instance = i % (options_.morePorts.size() + 1);
        address.sin_port = htons(instance == 0 ? port_ : options_.morePorts[instance - 1]);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(slot.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        epoll_event event{};
        event.events = EPOLLOUT | EPOLLIN;
        event.data.u64 = i;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, slot.fd, &event);
    }

    // Advances a connection; true when it has ended.
    bool Step(size_t i, uint32_t events) {
        Slot& slot = slots_[i];
        const std::string& bytes = slot.request->bytes;
        if (events & EPOLLERR) return true;
        if ((events & EPOLLOUT) && slot.sent < bytes.size()) {
            const ssize_t n =
                send(slot.fd, bytes.data() + slot.sent, bytes.size() - slot.sent, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN) return true;
            if (n > 0) slot.sent += static_cast<size_t>(n);
            if (slot.sent == bytes.size()) {
                epoll_event event{};
                event.events = EPOLLIN;
                event.data.u64 = i;
                epoll_ctl(epoll_, EPOLL_CTL_MOD, slot.fd, &event);
            }
        }
        if (events & (EPOLLIN | EPOLLHUP)) {
            char buffer[4096];
            while (true) {
                const ssize_t n = recv(slot.fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    slot.reply.append(buffer, static_cast<size_t>(n));
                    continue;
                }
                if (n == 0) return true;
                return errno != EAGAIN;
            }
        }
        return false;
    }

    void Finish(size_t i) {
        Slot& slot = slots_[i];
        close(slot.fd);
        slot.fd = -1;
        const HttpReply reply = ParseReply(slot.reply);
        ++statuses_[reply.status];
        const bool board = reply.body.rfind("OnlineScores", 0) == 0;
        if (reply.status == 200 && board) accepted_.push_back(&slot.request->submission);
        if (reply.status == slot.request->status && board == (reply.status == 200)) {
            ++expected_;
            latencies_.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - slot.start).count());
        } else {
            ++failed_;
        }
    }

    const uint16_t port_;
    const LoadOptions options_;
    std::vector<Slot> slots_;
    const std::vector<LoadRequest> requests_;
    size_t next_ = 0;
    int epoll_ = -1;
    std::vector<double> latencies_;
    std::vector<const GameSubmission*> accepted_;
    std::map<int, size_t> statuses_;
    size_t expected_ = 0;
    size_t failed_ = 0;
    Clock::time_point started_;
    Clock::duration elapsed_{};
};

}  // namespace scoredtest
