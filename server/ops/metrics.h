// metrics.h: what the score server counts, in Prometheus' text format.
//
// One Metrics object lives as long as the server; the request path, the
// store's commit path and the connection callbacks feed it from any thread,
// and GET /metrics answers with Render(). Every label value comes from a
// fixed set or is capped in number, so no client can grow the registry:
//
//   metrics.CountRequest("/Scores.php", 200);
//   metrics.CountSubmission(true, "");  or  metrics.CountSubmission(false, "wrong game");
//   metrics.ObserveCommit(batchSize, seconds);
//   metrics.ConnectionOpened();  ...  metrics.ConnectionClosed();
//   metrics.SetVerificationQueue(12);  metrics.CountVerdict("verified");
//   metrics.SetReplayStorage(bytes);
//   std::string text = metrics.Render();
//
// The verification metrics appear once replay verification reports anything.
//
// The metrics are answered only to the networks the operator allows
// (MetricsAccess: loopback unless told otherwise).
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scores/submission.h"

namespace scored {

constexpr std::string_view kMetricsPath = "/metrics";
constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";
constexpr size_t kMaxVerdictLabels = 32;  // distinct verdict labels; later ones count as "other"

// Upper bounds of the histogram buckets (the +Inf bucket is implied).
constexpr std::array<double, 11> kBatchSizeBuckets = {1,   2,   5,   10,   20,  50,
                                                      100, 200, 500, 1000, 5000};
constexpr std::array<double, 13> kCommitSecondsBuckets = {
    0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 10};

class Metrics {
  public:
    // A finished request; `path` is its route as PathLabel names it.
    void CountRequest(std::string_view path, unsigned status);
    // A submission: stored, or refused for `reason`.
    void CountSubmission(bool accepted, Refusal reason = Refusal::kNone);
    // One transaction of `batchSize` submissions that took `seconds`.
    void ObserveCommit(size_t batchSize, double seconds);
    void ConnectionOpened();
    void ConnectionClosed();
    // Replays waiting for the verifier, and each verdict it reached
    // ("verified", "refused", ...; at most kMaxVerdictLabels labels).
    void SetVerificationQueue(int64_t waiting);
    // Bytes of replays the database stores.
    void SetReplayStorage(int64_t bytes);
    void CountVerdict(std::string_view verdict);
    // Every metric with its HELP and TYPE lines, in a stable order.
    std::string Render() const;

  private:
    template <size_t N>
    struct Histogram {
        std::array<uint64_t, N + 1> counts{};  // per bucket, the last is +Inf
        double sum = 0;
        uint64_t total = 0;
    };

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, unsigned>, uint64_t> requests_;
    uint64_t accepted_ = 0;
    std::array<uint64_t, static_cast<size_t>(Refusal::kCount)> refused_{};  // by reason
    Histogram<kBatchSizeBuckets.size()> batches_;
    Histogram<kCommitSecondsBuckets.size()> commits_;
    int64_t openConnections_ = 0;
    bool verifying_ = false;  // verification has reported something
    int64_t verificationQueue_ = 0;
    int64_t replayStorage_ = 0;
    std::map<std::string, uint64_t> verdicts_;
};

// The route a request target counts under: "/", "/Scores.php",
// "/Replay.php", "/metrics", "/web" for the page's files, "/replays" for
// replay downloads, "other" for everything else.
std::string_view PathLabel(std::string_view target);

// Text safe inside a quoted label value: backslash, quote and newline escaped.
std::string EscapeLabelValue(std::string_view value);

// A network in CIDR form, "127.0.0.0/8" or "::1/128" (a bare address is one host).
struct Network {
    int family = AF_INET;             // AF_INET or AF_INET6
    std::array<uint8_t, 16> bytes{};  // the address, 4 or 16 bytes used
    int prefix = 0;                   // leading bits that must match
};

// Reads one network; nothing for anything else (bad address, prefix too long).
std::optional<Network> ParseNetwork(std::string_view text);

// Whether `address` lies in one of `networks`; an IPv4 address seen through
// an IPv6 socket (::ffff:a.b.c.d) is checked as IPv4.
bool InNetworks(const std::vector<Network>& networks, const sockaddr* address);

// The addresses GET /metrics is answered to. IPv4 clients seen through an
// IPv6 socket (::ffff:a.b.c.d) are checked as IPv4.
class MetricsAccess {
  public:
    MetricsAccess();  // loopback only: 127.0.0.0/8 and ::1
    void Allow(const Network& network) { networks_.push_back(network); }
    bool Allowed(const sockaddr* address) const { return InNetworks(networks_, address); }

  private:
    std::vector<Network> networks_;
};

}  // namespace scored
