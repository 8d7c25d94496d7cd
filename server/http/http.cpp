// http.cpp: the libmicrohttpd daemon, its callbacks and the request log.
//
// Owns the daemon. Each request gets a Request record when libmicrohttpd
// first sees its target (the URI log callback, which sees the raw target
// before any unescaping); the access handler answers it at once, or, for a
// submission to store, suspends its connection until the store's writer
// calls back with the commit's outcome and resumes it; libmicrohttpd then
// calls the handler again, which sends the answer. The completion callback
// writes the log line and frees the record. A connection is suspended and
// resumed under heldMutex_, so a commit that finishes at once cannot resume
// it before it is suspended. As a safety net against a lost wake-up inside
// libmicrohttpd, a watchdog thread resumes again every decided connection
// whose handler has not run within kResumeRetry, so no player's connection
// can be held for ever; the same thread shuts down connections whose request
// has not arrived by the guard's deadline. Depends on libmicrohttpd, the store, the
// submission decoder and the rate limiter.
#include "http/http.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <strings.h>     // strcasecmp: header names are case-insensitive
#include <sys/socket.h>  // shutdown of a connection over a cap
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "ops/log.h"
#include "ops/metrics.h"
#include "replays/replay_queue.h"
#include "replays/replay_upload.h"
#include "scores/reply.h"
#include "web/web_routes.h"

namespace scored {

namespace {

// ---- constants ----

constexpr unsigned kMaxPoolThreads = 4;         // request threads on a large machine
constexpr size_t kConnectionMemory = 8 * 1024;  // request line, headers and reply buffer
constexpr size_t kMaxLoggedPath = 64;           // characters of the path in a log line
using wire::kScorePath;
constexpr auto kResumeRetry = std::chrono::seconds(1);
constexpr auto kStopWait = std::chrono::seconds(30);  // for held submissions at a stop

using Clock = std::chrono::steady_clock;

// ---- internal helpers ----

std::string AddressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (address == nullptr) return text;
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    } else if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    }
    return text;
}

// Request threads: a core each, but for the core the store's writer keeps
// busy under load. A request costs a few microseconds of CPU (most of it in
// the kernel), so a thread less on a small machine loses nothing and saves
// the switches and the contention between threads for it.
unsigned PoolThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, kMaxPoolThreads);
}

const sockaddr* ClientAddress(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return info ? info->client_addr : nullptr;
}

// Printable text for the log: at most `limit` characters, others as "?".
std::string LogSafe(std::string_view text, size_t limit) {
    if (text.empty()) return "-";
    std::string out(text.substr(0, limit));
    for (char& c : out) {
        if (c < 33 || c > 126) c = '?';
    }
    if (text.size() > limit) out += "...";
    return out;
}

const char* TerminationWord(MHD_RequestTerminationCode code) {
    switch (code) {
        case MHD_REQUEST_TERMINATED_COMPLETED_OK:
            return "sent";
        case MHD_REQUEST_TERMINATED_TIMEOUT_REACHED:
            return "timeout";
        case MHD_REQUEST_TERMINATED_DAEMON_SHUTDOWN:
            return "shutdown";
        case MHD_REQUEST_TERMINATED_CLIENT_ABORT:
            return "client-closed";
        default:
            return "error";
    }
}

MHD_Result OnAccept(void* cls, const sockaddr* peer, socklen_t) {
    auto* server = static_cast<ScoreServer*>(cls);
    if (server->refusingConnections()) return MHD_NO;
    return server->guard().MayAccept(peer) ? MHD_YES : MHD_NO;
}

void OnConnection(void* cls, MHD_Connection* connection, void** socketContext,
                  MHD_ConnectionNotificationCode code) {
    auto* server = static_cast<ScoreServer*>(cls);
    Metrics* metrics = server->metrics();
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        if (metrics) metrics->ConnectionOpened();
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const int fd = info ? info->connect_fd : -1;
        auto* record = server->guard().Opened(ClientAddress(connection), fd, Clock::now());
        *socketContext = record;
        if (record == nullptr && fd >= 0) shutdown(fd, SHUT_RDWR);  // over a cap: closed unread
    } else {
        if (metrics) metrics->ConnectionClosed();
        server->guard().Closed(static_cast<ConnectionGuard::Connection*>(*socketContext));
        *socketContext = nullptr;
    }
}

// The guard's record of a connection, set when libmicrohttpd started it.
ConnectionGuard::Connection* GuardRecord(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<ConnectionGuard::Connection*>(info->socket_context) : nullptr;
}

// The verification share a client counts under: its rate-limit key as hex
// (an IPv4 address, or an IPv6 /64).
std::string ShareKey(const sockaddr* client) {
    AddressKey key;
    if (!MakeAddressKey(client, key)) return "?";
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : key) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

TrustedProxies MakeProxies(const std::vector<Network>& networks) {
    TrustedProxies proxies;
    for (const Network& network : networks) proxies.Add(network);
    return proxies;
}

// Every X-Forwarded-For field of the head, joined in order; nullopt if none.
std::optional<std::string> ForwardedFor(MHD_Connection* connection) {
    std::optional<std::string> joined;
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void* cls, MHD_ValueKind, const char* key, const char* value) {
            auto& list = *static_cast<std::optional<std::string>*>(cls);
            if (key != nullptr && strcasecmp(key, "X-Forwarded-For") == 0) {
                list = list ? *list + "," + (value ? value : "") : std::string(value ? value : "");
            }
            return MHD_YES;
        },
        &joined);
    return joined;
}

void LogToStderr(void*, const char* format, va_list args) {
    std::fputs("quorvane-scored: ", stderr);
    std::vfprintf(stderr, format, args);
}

}  // namespace

// ---- the per-request record ----

struct ScoreServer::Request {
    Clock::time_point start = Clock::now();
    MHD_Connection* connection = nullptr;
    std::string client;              // as text, for the log
    sockaddr_storage clientAddress;  // set when the head is read
    bool resolved = false;
    const sockaddr* Client() const { return reinterpret_cast<const sockaddr*>(&clientAddress); }
    std::string method;
    std::string target;  // the raw path and query, cut at kMaxTargetLength + 1
    bool answered = false;
    bool receiving = false;  // a replay upload whose body is being read
    std::string body;        // that body so far
    unsigned status = 0;
    std::string outcome;
    // A submission held for its commit; `committed` set when it is decided.
    bool held = false;
    Clock::time_point decidedAt;
    bool abandoned = false;  // its connection ended before the commit
    bool committed = false;
    bool stored = false;
    std::string userId;
    int64_t now = 0;
    std::shared_ptr<const std::string> reply;  // the boards after its commit, formatted
};

namespace {

ScoreServer::Request* NewRequest(const char* uri, MHD_Connection* connection) {
    auto* request = new ScoreServer::Request;
    request->connection = connection;
    request->client = AddressText(ClientAddress(connection));
    if (uri != nullptr) request->target.assign(uri, strnlen(uri, kMaxTargetLength + 1));
    return request;
}

void* OnTarget(void*, const char* uri, MHD_Connection* connection) {
    return NewRequest(uri, connection);
}

bool HasBody(MHD_Connection* connection, size_t uploadSize) {
    if (uploadSize != 0) return true;
    if (MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Transfer-Encoding")) return true;
    const char* length =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    return length != nullptr && std::strcmp(length, "0") != 0;
}

MHD_Result Reply(MHD_Connection* connection, const ScoreServer::Answer& answer) {
    MHD_Response* response = MHD_create_response_from_buffer(
        answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    if (answer.headers.empty()) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                                "text/plain; charset=us-ascii");
        MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    }
    for (const auto& [name, value] : answer.headers) {
        MHD_add_response_header(response, name.c_str(), value.c_str());
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result result = MHD_queue_response(connection, answer.status, response);
    MHD_destroy_response(response);
    return result;
}

MHD_Result Finish(ScoreServer& server, MHD_Connection* connection, ScoreServer::Request& request,
                  ScoreServer::Answer answer) {
    server.guard().Arrived(GuardRecord(connection));  // answered: no deadline now
    request.answered = true;
    request.status = answer.status;
    request.outcome = std::move(answer.outcome);
    request.body = std::string();  // the upload's memory goes at once
    return Reply(connection, answer);
}

// Sets the request's client: its peer, or the client a trusted proxy names,
// who must then be within the connection cap per address. A refusal when
// there is no such client, or it holds too many connections.
std::optional<ScoreServer::Answer> ResolveClient(ScoreServer& server, ScoreServer::Request& request,
                                                 MHD_Connection* connection) {
    const std::optional<std::string> forwarded =
        server.proxies().Any() ? ForwardedFor(connection) : std::nullopt;
    const auto result =
        server.proxies().Resolve(ClientAddress(connection), forwarded, request.clientAddress);
    if (result == TrustedProxies::Result::kBad)
        return ScoreServer::Answer{MHD_HTTP_BAD_REQUEST, FormatRefusal("no client address"),
                                   "refused: bad X-Forwarded-For"};
    if (result == TrustedProxies::Result::kDirect) return std::nullopt;
    request.client = AddressText(request.Client());
    if (!server.guard().Admit(GuardRecord(connection), request.Client()))
        return ScoreServer::Answer{MHD_HTTP_TOO_MANY_REQUESTS,
                                   FormatRefusal("too many connections"),
                                   "refused: connections per address"};
    return std::nullopt;
}

bool IsReplayUpload(const ScoreServer& server, const ScoreServer::Request& request) {
    return server.TakesReplays() && request.method == MHD_HTTP_METHOD_POST &&
           std::string_view(request.target).substr(0, request.target.find('?')) == kReplayPath;
}

// Reads a replay upload's body across the calls libmicrohttpd makes for it;
// the answer once there is one (at the end of the body, or a refusal).
std::optional<ScoreServer::Answer> ReceiveReplay(ScoreServer& server, ScoreServer::Request& request,
                                                 MHD_Connection* connection, const char* data,
                                                 size_t* size) {
    if (!request.receiving) {  // the head only: check it before any byte of the body
        request.receiving = true;
        if (!server.limiter().Allow(request.Client(), Clock::now()))
            return ScoreServer::Answer{MHD_HTTP_TOO_MANY_REQUESTS,
                                       FormatRefusal("too many requests"), "rate-limited"};
        if (request.target.size() > kMaxTargetLength)
            return ScoreServer::Answer{MHD_HTTP_URI_TOO_LONG, FormatRefusal("request too long"),
                                       "refused: too long"};
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                         MHD_HTTP_HEADER_CONTENT_LENGTH);
        // Framed both by chunks and by a length, a body can be read two ways
        // by two parsers on its path (request smuggling): an error, never a
        // guess. The answer closes the connection, as every answer does.
        if (length != nullptr && MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                             MHD_HTTP_HEADER_TRANSFER_ENCODING))
            return ScoreServer::Answer{MHD_HTTP_BAD_REQUEST, FormatRefusal("ambiguous length"),
                                       "refused: chunked with a length"};
        if (length == nullptr)
            return ScoreServer::Answer{MHD_HTTP_LENGTH_REQUIRED, FormatRefusal("no length"),
                                       "refused: replay without length"};
        char* end = nullptr;
        const unsigned long long bytes = std::strtoull(length, &end, 10);
        if (*end != '\0' || bytes > kMaxReplayBytes)
            return ScoreServer::Answer{MHD_HTTP_CONTENT_TOO_LARGE,
                                       FormatRefusal("replay too large"),
                                       "refused: replay too large"};
        request.body.reserve(bytes);
        return std::nullopt;
    }
    if (*size != 0) {
        const size_t taken = *size;
        *size = 0;
        if (request.body.size() + taken > kMaxReplayBytes)
            return ScoreServer::Answer{MHD_HTTP_CONTENT_TOO_LARGE,
                                       FormatRefusal("replay too large"),
                                       "refused: replay too large"};
        request.body.append(data, taken);
        return std::nullopt;
    }
    const size_t mark = request.target.find('?');
    return server.HandleReplay(mark == std::string::npos ? "" : request.target.substr(mark + 1),
                               request.body, request.Client());
}

MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char*, const char* method,
                     const char*, const char* uploadData, size_t* uploadSize, void** context) {
    auto* server = static_cast<ScoreServer*>(cls);
    auto* request = static_cast<ScoreServer::Request*>(*context);
    if (request == nullptr) {
        // Only when the target callback did not run; the target is then unknown.
        request = NewRequest(nullptr, connection);
        *context = request;
    }
    if (request->answered) {
        *uploadSize = 0;  // a body after the answer is discarded unread
        return MHD_YES;
    }
    request->method = method ? method : "";
    if (!request->resolved) {  // the head is read: who sent it
        request->resolved = true;
        if (auto refusal = ResolveClient(*server, *request, connection))
            return Finish(*server, connection, *request, *refusal);
    }
    if (IsReplayUpload(*server, *request)) {
        const auto answer = ReceiveReplay(*server, *request, connection, uploadData, uploadSize);
        if (!answer) return MHD_YES;  // more of the body to come
        return Finish(*server, connection, *request, *answer);
    }
    ScoreServer::Answer answer;
    if (request->held) {
        answer = server->HeldAnswer(*request);  // resumed: the commit is decided
    } else {
        request->method = method ? method : "";
        ScoreServer::Decision decision;
        if (!server->limiter().Allow(request->Client(), Clock::now())) {
            decision.answer = {MHD_HTTP_TOO_MANY_REQUESTS, FormatRefusal("too many requests"),
                               "rate-limited"};
        } else {
            decision = server->Decide(*request, request->Client(), method,
                                      HasBody(connection, *uploadSize));
        }
        *uploadSize = 0;
        if (decision.submission && server->HoldForCommit(*request, *decision.submission)) {
            server->guard().Arrived(GuardRecord(connection));  // waits for its commit, not late
            return MHD_YES;                                    // answered once resumed
        }
        answer = std::move(decision.answer);
    }
    *uploadSize = 0;
    return Finish(*server, connection, *request, answer);
}

void OnCompleted(void* cls, MHD_Connection*, void** context, MHD_RequestTerminationCode code) {
    auto* request = static_cast<ScoreServer::Request*>(*context);
    *context = nullptr;
    if (request == nullptr) return;
    if (Metrics* metrics = static_cast<ScoreServer*>(cls)->metrics();
        metrics && request->answered) {
        metrics->CountRequest(PathLabel(request->target), request->status);
    }
    if (request->held && !static_cast<ScoreServer*>(cls)->Forget(*request)) return;
    const double ms =
        std::chrono::duration<double, std::milli>(Clock::now() - request->start).count();
    const std::string_view target = request->target;
    char line[512];
    std::snprintf(line, sizeof line, "%s %s %s %s %u %s %.2fms %s\n", UtcTimestamp().c_str(),
                  request->client.c_str(), LogSafe(request->method, 16).c_str(),
                  LogSafe(target.substr(0, target.find('?')), kMaxLoggedPath).c_str(),
                  request->status, TerminationWord(code), ms,
                  request->answered ? request->outcome.c_str() : "unanswered");
    std::fputs(line, stdout);
    delete request;
}

}  // namespace

// ---- public operations ----

ScoreServer::ScoreServer(BoardStore& store, const ScrambleTable& table,
                         const ServerOptions& options)
    : store_(store),
      table_(table),
      options_(options),
      limiter_(options.ratePerMinute),
      proxies_(MakeProxies(options.trustedProxies)),
      guard_(options.connections, [this](const sockaddr* peer) { return proxies_.Trusts(peer); }) {}

ScoreServer::~ScoreServer() {
    Stop();
}

bool ScoreServer::Start(std::string& error) {
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const sockaddr* address = nullptr;
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG |
                     MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC;  // ITC: resumes wake the pool
    if (inet_pton(AF_INET, options_.address.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(options_.port);
        address = reinterpret_cast<const sockaddr*>(&v4);
    } else if (inet_pton(AF_INET6, options_.address.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(options_.port);
        address = reinterpret_cast<const sockaddr*>(&v6);
        flags |= MHD_USE_IPv6;
    } else {
        error = "not an IP address: " + options_.address;
        return false;
    }
    // A pool only with more than one thread: one is the polling thread itself
    // (and libmicrohttpd warns of a pool of one).
    const unsigned threads = PoolThreads();
    MHD_OptionItem pool[] = {{MHD_OPTION_THREAD_POOL_SIZE, threads, nullptr},
                             {MHD_OPTION_END, 0, nullptr}};
    if (threads == 1) pool[0] = pool[1];
    daemon_ = MHD_start_daemon(
        flags, options_.port, &OnAccept, this, &OnRequest, this, MHD_OPTION_EXTERNAL_LOGGER,
        &LogToStderr, nullptr, MHD_OPTION_SOCK_ADDR, address, MHD_OPTION_ARRAY, pool,
        MHD_OPTION_CONNECTION_LIMIT, kMaxConnections, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        kConnectionMemory, MHD_OPTION_CONNECTION_TIMEOUT, options_.timeoutSeconds,
        MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_URI_LOG_CALLBACK, &OnTarget, nullptr,
        MHD_OPTION_NOTIFY_COMPLETED, &OnCompleted, this, MHD_OPTION_NOTIFY_CONNECTION,
        &OnConnection, this, MHD_OPTION_END);
    if (daemon_ == nullptr) {
        error = "cannot listen on " + options_.address + " port " + std::to_string(options_.port);
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info ? info->port : options_.port;
    watchdog_ = std::thread(&ScoreServer::ResumeWatchdog, this);
    return true;
}

void ScoreServer::Stop() {
    if (daemon_ == nullptr) return;
    // New connections are closed as they are accepted; the listening socket
    // stays with the daemon, which closes it when it stops. (Quiescing
    // instead races the thread pool's own removal of that socket from its
    // epoll sets, which libmicrohttpd answers with an abort.)
    refusing_.store(true);
    {
        // Held connections are resumed by the store's writer; stopping the
        // daemon before that would free them under its callbacks.
        std::unique_lock<std::mutex> lock(heldMutex_);
        stopping_ = true;
        allAnswered_.wait_for(lock, kStopWait, [&] { return held_ == 0; });
        closed_ = true;  // libmicrohttpd must not stop with a connection suspended
    }
    watchdogWake_.notify_all();
    watchdog_.join();
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    refusing_.store(false);
    std::lock_guard<std::mutex> lock(heldMutex_);
    stopping_ = false;
    closed_ = false;
}

void ScoreServer::ResumeWatchdog() {
    std::unique_lock<std::mutex> lock(heldMutex_);
    while (!stopping_ || held_ > 0) {
        watchdogWake_.wait_for(lock, kResumeRetry);
        if (stopping_ && held_ == 0) break;
        lock.unlock();
        guard_.Sweep(Clock::now());
        lock.lock();
        const Clock::time_point late = Clock::now() - kResumeRetry;
        for (Request* request : decided_) {
            if (request->decidedAt < late) MHD_resume_connection(request->connection);
        }
    }
}

bool ScoreServer::Forget(Request& request) {
    std::lock_guard<std::mutex> lock(heldMutex_);
    const bool waiting = !request.committed;
    if (decided_.erase(&request) > 0 || waiting) {
        if (--held_ == 0) allAnswered_.notify_all();
    }
    // Still waiting for its commit: the store's callback frees it.
    request.abandoned = waiting;
    return !waiting;
}

ScoreServer::Decision ScoreServer::Decide(Request& request, const sockaddr* client,
                                          const char* method, bool hasBody) {
    // HEAD reads like GET (libmicrohttpd sends the head alone); it changes
    // nothing, so it never reaches the score resource.
    const bool head = method != nullptr && std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
    if (method == nullptr || (!head && std::strcmp(method, MHD_HTTP_METHOD_GET) != 0)) {
        return {{MHD_HTTP_METHOD_NOT_ALLOWED, FormatRefusal("only GET"), "refused: method"}, {}};
    }
    if (hasBody) return {{MHD_HTTP_BAD_REQUEST, FormatRefusal("a body"), "refused: body"}, {}};
    if (request.target.size() > kMaxTargetLength) {
        return {{MHD_HTTP_URI_TOO_LONG, FormatRefusal("request too long"), "refused: too long"},
                {}};
    }
    if (web_ != nullptr) {
        const char* encodings =
            MHD_lookup_connection_value(request.connection, MHD_HEADER_KIND, "Accept-Encoding");
        if (auto web = web_->Route(request.target, client, NowMilliseconds(),
                                   encodings ? encodings : "")) {
            return {{web->status, std::move(web->body), std::move(web->outcome),
                     std::move(web->headers)},
                    {}};
        }
    }
    const size_t mark = request.target.find('?');
    if (std::string_view(request.target).substr(0, mark) != kScorePath) {
        return {{MHD_HTTP_NOT_FOUND, FormatRefusal("not found"), "not-found"}, {}};
    }
    if (head) {
        return {{MHD_HTTP_METHOD_NOT_ALLOWED, FormatRefusal("only GET"), "refused: method"}, {}};
    }
    return DecideQuery(mark == std::string::npos ? "" : request.target.substr(mark + 1));
}

ScoreServer::Decision ScoreServer::DecideQuery(const std::string& query) {
    Verdict verdict = DecodeSubmission(query, table_);
    if (!verdict.ok()) {
        if (metrics_) metrics_->CountSubmission(false, verdict.refusal);
        const std::string reason(RefusalText(verdict.refusal));
        return {{MHD_HTTP_BAD_REQUEST, FormatRefusal(reason), "refused: " + reason}, {}};
    }
    // The answer if the store cannot even queue it.
    return {{MHD_HTTP_SERVICE_UNAVAILABLE, FormatRefusal("busy, try again later"),
             "refused: store busy"},
            std::move(verdict.submission)};
}

ScoreServer::Answer ScoreServer::HandleReplay(const std::string& query, std::string_view body,
                                              const sockaddr* client) {
    const ReplayUpload upload = ReadReplayUpload(query);
    if (!upload.ok())
        return {MHD_HTTP_BAD_REQUEST, FormatRefusal(upload.refusal), "refused: " + upload.refusal};
    if (body.empty())
        return {MHD_HTTP_BAD_REQUEST, FormatRefusal("no replay"), "refused: no replay"};
    const std::string refusal = ReplayBodyRefusal(body);
    if (!refusal.empty())
        return {MHD_HTTP_BAD_REQUEST, FormatRefusal(refusal), "refused: " + refusal};
    int64_t id = 0;
    std::string error;
    if (storedReplays_ != nullptr &&
        storedReplays_->load() + static_cast<int64_t>(body.size()) > replayStorageLimit_) {
        Log(Level::kWarning, "replay storage full (%lld bytes): upload refused",
            static_cast<long long>(storedReplays_->load()));
        return {MHD_HTTP_SERVICE_UNAVAILABLE, FormatRefusal("replay storage full"),
                "refused: replay storage full"};
    }
    const EnqueueResult queued =
        replays_->EnqueueShared(upload.userId, ShareKey(client), body, NowMs(), id, error);
    if (queued == EnqueueResult::kShareFull)
        return {MHD_HTTP_TOO_MANY_REQUESTS, FormatRefusal("too many replays waiting"),
                "refused: replays waiting"};
    if (queued == EnqueueResult::kAlreadyQueued)
        return {MHD_HTTP_OK, "Replay queued\n",
                "replay " + std::to_string(id) + " of " + upload.userId + " uploaded again"};
    if (queued != EnqueueResult::kQueued) {
        Log(Level::kWarning, "cannot queue a replay: %s", error.c_str());
        return {MHD_HTTP_SERVICE_UNAVAILABLE, FormatRefusal("busy, try again later"),
                "refused: replay queue"};
    }
    if (storedReplays_ != nullptr) *storedReplays_ += static_cast<int64_t>(body.size());
    if (replayQueued_) replayQueued_();
    return {MHD_HTTP_OK, "Replay queued\n",
            "queued replay " + std::to_string(id) + " of " + upload.userId};
}

bool ScoreServer::HoldForCommit(Request& request, const Submission& submission) {
    // Also while Stop waits for the held ones; refused once it has stopped waiting.
    std::lock_guard<std::mutex> lock(heldMutex_);
    if (closed_) return false;
    request.held = true;
    request.userId = submission.userId;
    request.now = time(nullptr);
    Request* held = &request;
    if (!store_.Submit(submission, request.now, [this, held](bool stored, const Boards& boards) {
            Answered(*held, stored, boards);
        })) {
        request.held = false;
        if (metrics_) metrics_->CountSubmission(false, Refusal::kStoreBusy);
        return false;
    }
    MHD_suspend_connection(request.connection);
    ++held_;
    return true;
}

ScoreServer::Answer ScoreServer::HeldAnswer(Request& request) {
    bool stored;
    std::shared_ptr<const std::string> reply;
    {
        std::lock_guard<std::mutex> lock(heldMutex_);
        stored = request.committed && request.stored;
        reply = std::move(request.reply);
        if (decided_.erase(&request) > 0 && --held_ == 0) allAnswered_.notify_all();
    }
    if (metrics_) metrics_->CountSubmission(stored, stored ? Refusal::kNone : Refusal::kNotStored);
    if (!stored) {
        return {MHD_HTTP_SERVICE_UNAVAILABLE, FormatRefusal("not stored, try again later"),
                "refused: not stored"};
    }
    return {MHD_HTTP_OK, *reply, "stored " + request.userId};
}

// On the store's writer thread. The record stays alive until the handler has
// taken its answer out of decided_ (or libmicrohttpd gave up the connection),
// both under heldMutex_. The reply is formatted before the lock (once for
// the batch), so handlers wait for this callback as little as possible.
void ScoreServer::Answered(Request& request, bool stored, const Boards& boards) {
    std::shared_ptr<const std::string> reply = stored ? replies_.For(boards, request.now) : nullptr;
    std::lock_guard<std::mutex> lock(heldMutex_);
    if (request.abandoned) {
        delete &request;
        return;
    }
    request.committed = true;
    request.stored = stored;
    request.reply = std::move(reply);
    request.decidedAt = Clock::now();
    decided_.insert(&request);
    MHD_resume_connection(request.connection);
}

}  // namespace scored
