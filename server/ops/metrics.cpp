// metrics.cpp: the counters, the histograms, their text form and the
// address check for GET /metrics.
//
// One mutex guards everything; each update is a few map or array steps, far
// below the cost of the request or the commit that causes it.
#include "ops/metrics.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

namespace scored {

namespace {

// Shared by unknown routes and by verdicts beyond the cap, so both collapse into one bounded
// series.
constexpr std::string_view kOtherLabel = "other";
constexpr std::string_view kWebPrefix = "/web/";
constexpr std::string_view kReplaysPrefix = "/replays/";
// These are the first 12 bytes of an IPv4-mapped IPv6 address (::ffff:a.b.c.d). InNetworks skips
// them and compares the remaining four bytes as IPv4.
constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Picks the first bucket whose upper bound is at least `value`. A value above every bound lands in
// counts[N], the +Inf slot. For example, a batch of 7 passes bounds 1, 2 and 5 and stops at 10,
// which is index 3.
template <size_t N>
void Observe(auto& histogram, const std::array<double, N>& bounds, double value) {
    size_t bucket = 0;
    while (bucket < N && value > bounds[bucket]) ++bucket;
    ++histogram.counts[bucket];
    histogram.sum += value;
    ++histogram.total;
}

// %.9g prints at most nine significant digits in the shortest form. So 0.0005 prints as "0.0005"
// and 1 as "1", and the le labels read like the bounds.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

void AppendHeader(std::string& out, std::string_view name, std::string_view type,
                  std::string_view help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// Prometheus buckets are cumulative, so each le line carries the running total and the +Inf line
// equals `total`. For example, counts {2, 0, 3, ...} print le="1" 2, le="2" 2, le="5" 5.
template <size_t N>
void AppendHistogram(std::string& out, std::string_view name, std::string_view help,
                     const auto& histogram, const std::array<double, N>& bounds) {
    AppendHeader(out, name, "histogram", help);
    uint64_t cumulative = 0;
    for (size_t i = 0; i <= N; ++i) {
        cumulative += histogram.counts[i];
        out += name;
        out += "_bucket{le=\"";
        out += i < N ? Number(bounds[i]) : "+Inf";
        out += "\"} " + std::to_string(cumulative) + "\n";
    }
    out += std::string(name) + "_sum " + Number(histogram.sum) + "\n";
    out += std::string(name) + "_count " + std::to_string(histogram.total) + "\n";
}

// Compares whole bytes with memcmp, then only the leading `rest` bits of the next byte. A /12
// compares one byte, then the second under mask 0xF0. A /0 compares nothing and matches any
// address.
bool PrefixMatches(const uint8_t* address, const Network& network) {
    const int whole = network.prefix / 8;
    if (std::memcmp(address, network.bytes.data(), whole) != 0) return false;
    const int rest = network.prefix % 8;
    if (rest == 0) return true;
    const uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
    return (address[whole] & mask) == (network.bytes[whole] & mask);
}

}  // namespace

// ---- the registry ----

void Metrics::CountRequest(std::string_view path, unsigned status) {
    std::lock_guard lock(mutex_);
    // Keyed by route and status. Callers pass PathLabel's result, which keeps the set of paths
    // fixed.
    ++requests_[{std::string(path), status}];
}

namespace {

// One more for `label` in a map of at most kMaxVerdictLabels labels;
// labels beyond that count as "other".
void CountCapped(std::map<std::string, uint64_t>& counts, std::string_view label) {
    // A label already present keeps counting even when the map is full, and a new label then
    // counts as "other". Because "other" can itself be added at the cap, the map holds at most
    // kMaxVerdictLabels + 1 keys.
    auto known = counts.find(std::string(label));
    if (known == counts.end() && counts.size() >= kMaxVerdictLabels) {
        known = counts.try_emplace(std::string(kOtherLabel), 0).first;
    } else if (known == counts.end()) {
        known = counts.try_emplace(std::string(label), 0).first;
    }
    ++known->second;
}

}  // namespace

void Metrics::CountSubmission(bool accepted, Refusal reason) {
    std::lock_guard lock(mutex_);
    if (accepted) {
        ++accepted_;
    } else if (reason != Refusal::kNone && reason < Refusal::kCount) {
        ++refused_[static_cast<size_t>(reason)];
    }
}

void Metrics::SetVerificationQueue(int64_t waiting) {
    std::lock_guard lock(mutex_);
    // Any verification call sets this flag. Render leaves out the verification block until one of
    // them has been made.
    verifying_ = true;
    verificationQueue_ = waiting;
}

void Metrics::SetReplayStorage(int64_t bytes) {
    std::lock_guard lock(mutex_);
    verifying_ = true;
    replayStorage_ = bytes;
}

void Metrics::CountVerdict(std::string_view verdict) {
    std::lock_guard lock(mutex_);
    verifying_ = true;
    CountCapped(verdicts_, verdict);
}

void Metrics::ObserveCommit(size_t batchSize, double seconds) {
    std::lock_guard lock(mutex_);
    // Both histograms are updated under one lock, so their _count values always agree.
    Observe(batches_, kBatchSizeBuckets, static_cast<double>(batchSize));
    Observe(commits_, kCommitSecondsBuckets, seconds);
}

void Metrics::ConnectionOpened() {
    std::lock_guard lock(mutex_);
    ++openConnections_;
}

void Metrics::ConnectionClosed() {
    std::lock_guard lock(mutex_);
    --openConnections_;
}

std::string Metrics::Render() const {
    // The lock is held while the whole text is built, so it is one consistent snapshot. std::map
    // iterates in key order, so requests appear sorted by path, then by status.
    std::lock_guard lock(mutex_);
    std::string out;
    AppendHeader(out, "quorvane_http_requests_total", "counter",
                 "Requests answered, by route and status code.");
    for (const auto& [key, count] : requests_) {
        out += "quorvane_http_requests_total{path=\"" + EscapeLabelValue(key.first) +
               "\",status=\"" + std::to_string(key.second) + "\"} " + std::to_string(count) + "\n";
    }
    AppendHeader(out, "quorvane_submissions_accepted_total", "counter",
                 "Score submissions stored.");
    out += "quorvane_submissions_accepted_total " + std::to_string(accepted_) + "\n";
    AppendHeader(out, "quorvane_submissions_refused_total", "counter",
                 "Score submissions refused, by reason.");
    for (size_t reason = 0; reason < refused_.size(); ++reason) {
        // A reason appears only after its first refusal.
        if (refused_[reason] == 0) continue;
        out += "quorvane_submissions_refused_total{reason=\"" +
               EscapeLabelValue(RefusalText(static_cast<Refusal>(reason))) + "\"} " +
               std::to_string(refused_[reason]) + "\n";
    }
    AppendHistogram(out, "quorvane_commit_batch_size", "Submissions written per transaction.",
                    batches_, kBatchSizeBuckets);
    AppendHistogram(out, "quorvane_commit_duration_seconds", "Time each transaction took.",
                    commits_, kCommitSecondsBuckets);
    AppendHeader(out, "quorvane_open_connections", "gauge", "Client connections open now.");
    out += "quorvane_open_connections " + std::to_string(openConnections_) + "\n";
    if (!verifying_) return out;
    AppendHeader(out, "quorvane_verification_queue_length", "gauge",
                 "Uploaded replays waiting for the verifier.");
    out += "quorvane_verification_queue_length " + std::to_string(verificationQueue_) + "\n";
    AppendHeader(out, "quorvane_replay_storage_bytes", "gauge",
                 "Bytes of uploaded replays stored in the database.");
    out += "quorvane_replay_storage_bytes " + std::to_string(replayStorage_) + "\n";
    AppendHeader(out, "quorvane_verification_verdicts_total", "counter",
                 "Replays the verifier judged, by verdict.");
    for (const auto& [verdict, count] : verdicts_) {
        out += "quorvane_verification_verdicts_total{verdict=\"" + EscapeLabelValue(verdict) +
               "\"} " + std::to_string(count) + "\n";
    }
    return out;
}

// ---- labels ----

std::string_view PathLabel(std::string_view target) {
    // The query string is dropped first, so "/Scores.php?x=1" counts as "/Scores.php". An exact
    // match returns a view into `target`, which must stay alive as long as the result is used.
    const std::string_view path = target.substr(0, target.find('?'));
    if (path == "/" || path == "/Scores.php" || path == "/Replay.php" || path == kMetricsPath)
        return path;
    // Only "/web/" with its slash counts as "/web". A bare "/web" falls through to "other".
    if (path.substr(0, kWebPrefix.size()) == kWebPrefix) return "/web";
    if (path.substr(0, kReplaysPrefix.size()) == kReplaysPrefix) return "/replays";
    return kOtherLabel;
}

// Escapes the three characters the text format requires inside quoted label values; everything
// else is copied as is.
std::string EscapeLabelValue(std::string_view value) {
    std::string out;
    for (const char c : value) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// ---- who may read them ----

std::optional<Network> ParseNetwork(std::string_view text) {
    const size_t slash = text.find('/');
    const std::string address(text.substr(0, slash));
    Network network;
    if (inet_pton(AF_INET, address.c_str(), network.bytes.data()) == 1) {
        network.family = AF_INET;
    } else if (inet_pton(AF_INET6, address.c_str(), network.bytes.data()) == 1) {
        network.family = AF_INET6;
    } else {
        return std::nullopt;
    }
    const int bits = network.family == AF_INET ? 32 : 128;
    network.prefix = bits;
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        if (digits.empty() || digits.size() > 3) return std::nullopt;
        int prefix = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            prefix = prefix * 10 + (c - '0');
        }
        if (prefix > bits) return std::nullopt;
        network.prefix = prefix;
    }
    return network;
}

MetricsAccess::MetricsAccess() {
    // Both literals always parse, so the dereferences are valid. Allow only appends, so loopback
    // stays allowed.
    networks_.push_back(*ParseNetwork("127.0.0.0/8"));
    networks_.push_back(*ParseNetwork("::1/128"));
}

bool InNetworks(const std::vector<Network>& networks, const sockaddr* address) {
    if (address == nullptr) return false;
    int family;
    const uint8_t* bytes;
    if (address->sa_family == AF_INET) {
        family = AF_INET;
        bytes = reinterpret_cast<const uint8_t*>(
            &reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    } else if (address->sa_family == AF_INET6) {
        family = AF_INET6;
        bytes = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr;
        if (std::memcmp(bytes, kMappedPrefix, sizeof kMappedPrefix) == 0) {
            family = AF_INET;
            bytes += sizeof kMappedPrefix;
        }
    } else {
        // Any other family, such as a Unix socket, is never allowed.
        return false;
    }
    for (const Network& network : networks) {
        if (network.family == family && PrefixMatches(bytes, network)) return true;
    }
    return false;
}

}  // namespace scored
