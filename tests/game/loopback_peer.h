// loopback_peer.h: a small HTTP peer on loopback for the game's online tests.
//
// Accepts connections one after another, keeps each request whole (its head
// and, by Content-Length, its body) and answers each with a fixed text (a
// replay upload with the server's "Replay queued") once the test lets it: a
// held peer keeps the client waiting until Release.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/text.h"
#include "net/net_support.h"

class LoopbackPeer {
  public:
    explicit LoopbackPeer(std::string reply = "OnlineScores", bool held = false)
        : reply_(std::move(reply)), released_(!held) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&where), sizeof where);
        ::listen(listen_, 16);
        socklen_t length = sizeof where;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&where), &length);
        port_ = ntohs(where.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackPeer() {
        Release();
        ::shutdown(listen_, SHUT_RDWR);  // wakes the accept
        thread_.join();
        ::close(listen_);
    }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    String Host() const { return bbStringFromUtf8("127.0.0.1:" + std::to_string(port_)); }

    void Hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = false;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    // Each request's head, up to and including its blank line.
    std::vector<std::string> Heads() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> heads;
        for (const std::string& r : requests_) heads.push_back(r.substr(0, r.find("\r\n\r\n") + 4));
        return heads;
    }
    // Each whole request: head and body.
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

  private:
    void Serve() {
        while (true) {
            const int connection = ::accept(listen_, nullptr, nullptr);
            if (connection < 0) return;
            std::string request = nettest::ReadHead(connection);
            request += ReadBody(connection, BodyLength(request));
            {
                std::unique_lock<std::mutex> lock(mutex_);
                requests_.push_back(request);
                changed_.wait(lock, [this] { return released_; });
            }
            // A replay upload is answered as the score server answers one.
            const bool upload = request.rfind("POST /Replay.php?", 0) == 0;
            nettest::SendText(connection, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" +
                                              (upload ? std::string(kQueued) : reply_));
            ::close(connection);
        }
    }
    static size_t BodyLength(const std::string& head) {
        const size_t at = head.find("Content-Length: ");
        return at == std::string::npos ? 0 : std::stoul(head.substr(at + 16));
    }
    static std::string ReadBody(int fd, size_t length) {
        std::string body(length, '\0');
        size_t got = 0;
        while (got < length) {
            const ssize_t n = ::recv(fd, body.data() + got, length - got, 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        body.resize(got);
        return body;
    }

    static constexpr char kQueued[] = "Replay queued\n";
    std::string reply_;
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> requests_;
    bool released_;
};
