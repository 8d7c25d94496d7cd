// http.h: the HTTP side of the score server, on GNU libmicrohttpd.
//
// Serves GET /Scores.php?Game=NNNN&Score=PAYLOAD: an accepted submission is
// answered with the boards only once the transaction holding it has
// committed; its connection is suspended meanwhile and resumed by the
// store's writer. With a replay queue it also takes
// POST /Replay.php?Game=NNNN&User=ID, a replay of at most kMaxReplayBytes as
// the body with its Content-Length, answered once the replay is committed to
// the queue. A failed commit, and anything else, gets a short plain-text
// refusal and a status code (400, 404, 405, 411, 413, 414, 429, 503) and
// stores nothing. HEAD is answered like GET for the page, its files and the
// metrics (health checkers use it) and refused for the score resource,
// which it must not change. Every response closes its connection, as the
// game's HTTP/1.0 client expects.
//
//   ScoreServer server(store, table, options);
//   if (!server.Start(error)) ...
//   server.Port();   // the bound port (useful with port 0)
//   ... server.Stop();
//
// Defences: libmicrohttpd's limits on connections in all, per-connection
// memory (which bounds the request line and headers) and idle time; the
// connection guard's caps per address (on connections, and lower on requests
// still arriving) and its absolute deadline from accept to the whole request
// read, which no trickle of bytes restarts; a length limit on the request
// target; a per-address request budget
// keyed on the client's address (uploads count like submissions); the
// client is the socket's peer, or behind a trusted proxy the one its
// X-Forwarded-For names (forwarded.h), for the budget, the caps, the log and
// the metrics rule alike; requests
// with a body are refused unread, but for a replay upload, whose body is
// read into memory only up to its bound.
// Requests run on a small pool of threads; the store commits on a thread of
// its own. The per-address budget lives in this process: with several
// instances behind a balancer, an address gets each instance's budget.
// One line per finished request goes to standard output.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "http/connections.h"
#include "http/forwarded.h"
#include "http/ratelimit.h"
#include "scores/board_store.h"
#include "scores/reply.h"
#include "wire/scramble.h"

struct MHD_Daemon;
struct sockaddr;

namespace scored {

class Metrics;
class ReplayQueue;
class WebRoutes;

constexpr uint16_t kDefaultPort = 8512;
constexpr const char* kDefaultAddress = "127.0.0.1";
constexpr unsigned kDefaultTimeoutSeconds = 10;     // an idle connection is closed after this
constexpr int kDefaultRatePerMinute = 60;           // requests per address and minute
constexpr size_t kMaxTargetLength = 1024;           // path and query; a real request needs < 600
constexpr unsigned kMaxConnections = 512;           // in all, well below the descriptor limit
constexpr int64_t kDefaultReplayStorageMiB = 4096;  // uploads refused beyond this much stored

struct ServerOptions {
    std::string address = kDefaultAddress;  // IPv4 or IPv6 text form
    uint16_t port = kDefaultPort;           // 0 picks a free port
    unsigned timeoutSeconds = kDefaultTimeoutSeconds;
    int ratePerMinute = kDefaultRatePerMinute;  // 0: no limit
    ConnectionGuard::Limits connections;        // per address, and the request deadline
    std::vector<Network> trustedProxies;        // peers whose X-Forwarded-For names the client
};

class ScoreServer {
  public:
    ScoreServer(BoardStore& store, const ScrambleTable& table, const ServerOptions& options);
    ScoreServer(const ScoreServer&) = delete;
    ScoreServer& operator=(const ScoreServer&) = delete;
    ~ScoreServer();

    // The page, its files and the metrics (web_routes.h), and where requests,
    // submissions and connections are counted; both optional, set before Start.
    void SetWebRoutes(WebRoutes* routes) { web_ = routes; }
    void SetMetrics(Metrics* metrics) { metrics_ = metrics; }
    Metrics* metrics() { return metrics_; }
    // Takes replay uploads (POST /Replay.php) into `queue`, calling `queued`
    // after each one is committed; without it they are not found. Set before Start.
    void SetReplays(ReplayQueue* queue, std::function<void()> queued) {
        replays_ = queue;
        replayQueued_ = std::move(queued);
    }
    bool TakesReplays() const { return replays_ != nullptr; }
    // Bytes of replays the database stores, kept current by the caller (a
    // sum after each verdict; each upload taken adds its size here), and the
    // most it may hold: an upload that would pass it is refused with 503
    // before the disk fills. Set before Start.
    void SetReplayStorage(std::atomic<int64_t>* stored, int64_t limit) {
        storedReplays_ = stored;
        replayStorageLimit_ = limit;
    }

    // Binds and starts serving on libmicrohttpd's threads; false with a message.
    bool Start(std::string& error);
    // Stops accepting, waits until every submission held for its commit is
    // answered, closes the other connections and joins the threads.
    void Stop();
    uint16_t Port() const { return port_; }

    // The reply to a request: the status code and the text.
    struct Answer {
        unsigned status;
        std::string body;
        std::string outcome;  // for the log line
        // Headers of a web answer; empty for the score resource's plain text.
        std::vector<std::pair<std::string, std::string>> headers = {};
    };
    // A whole replay upload from `client`: the query of its target and its body.
    Answer HandleReplay(const std::string& query, std::string_view body, const sockaddr* client);

    // Callbacks for libmicrohttpd (public only so the C callbacks can reach them).
    struct Request;
    // A request checked: either its answer, or a submission to store first.
    struct Decision {
        Answer answer;
        std::optional<Submission> submission;
    };
    Decision Decide(Request& request, const sockaddr* client, const char* method, bool hasBody);
    Decision DecideQuery(const std::string& query);
    // Queues the submission and suspends the connection until its commit;
    // false when the store cannot take it.
    bool HoldForCommit(Request& request, const Submission& submission);
    // The answer of a held submission once its connection is resumed.
    Answer HeldAnswer(Request& request);
    // A held request that libmicrohttpd ended without its answer; false when
    // the record must outlive the call (its commit is still to come).
    bool Forget(Request& request);
    RateLimiter& limiter() { return limiter_; }
    ConnectionGuard& guard() { return guard_; }
    // True while Stop() closes new connections as they are accepted.
    bool refusingConnections() const { return refusing_.load(); }
    const TrustedProxies& proxies() const { return proxies_; }

  private:
    void Answered(Request& request, bool stored, const Boards& boards);
    void ResumeWatchdog();

    BoardStore& store_;
    const ScrambleTable table_;
    const ServerOptions options_;
    RateLimiter limiter_;
    TrustedProxies proxies_;
    ConnectionGuard guard_;
    WebRoutes* web_ = nullptr;
    Metrics* metrics_ = nullptr;
    ReplayQueue* replays_ = nullptr;
    std::function<void()> replayQueued_;
    std::atomic<int64_t>* storedReplays_ = nullptr;
    int64_t replayStorageLimit_ = 0;
    MHD_Daemon* daemon_ = nullptr;
    uint16_t port_ = 0;
    SharedReply replies_;  // one text per commit's boards

    // Connections suspended until their commit: held_ counts them until their
    // handler runs again; decided_ holds those whose commit is decided.
    std::mutex heldMutex_;
    std::condition_variable allAnswered_;
    std::condition_variable watchdogWake_;
    size_t held_ = 0;
    std::set<Request*> decided_;
    bool stopping_ = false;
    bool closed_ = false;                // no more holds: the daemon is being stopped
    std::atomic<bool> refusing_{false};  // new connections closed at accept
    std::thread watchdog_;
};

}  // namespace scored
