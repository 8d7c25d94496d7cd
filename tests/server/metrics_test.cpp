// metrics_test.cpp: the metrics' text form after known events, the bounds on
// their labels, and who may read them.
#include "ops/metrics.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using scored::Metrics;

// Prepending a newline lets the first line match too. Requiring a newline after the line means a
// value must match whole, so "... 2" does not match "... 20", and the last line needs its trailing
// newline.
bool HasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// Walks the text line by line and counts the lines that begin with start; a final line without a
// newline is still examined once.
size_t CountLinesStarting(const std::string& text, const std::string& start) {
    size_t n = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        if (text.compare(at, start.size(), start) == 0) ++n;
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return n;
}

TEST(Metrics, CountsAKnownSequenceOfEvents) {
    Metrics metrics;
    metrics.CountRequest("/Scores.php", 200);
    metrics.CountRequest("/Scores.php", 200);
    metrics.CountRequest("/Scores.php", 400);
    metrics.CountRequest("/", 200);
    metrics.CountSubmission(true);
    metrics.CountSubmission(true);
    metrics.CountSubmission(false, scored::Refusal::kWrongGame);
    metrics.CountSubmission(false, scored::Refusal::kNoName);
    metrics.CountSubmission(false, scored::Refusal::kWrongGame);
    // Histogram buckets are cumulative. Batch sizes 1, 7 and 7000 put 1 in le="1" and le="5", 2 in
    // le="10" and le="5000", and all 3 in +Inf, with sum 7008. Durations 0.0004, 0.003 and 20
    // seconds put 1 in le="0.0005" and le="0.0025", and 2 in le="0.005" and le="10".
    metrics.ObserveCommit(1, 0.0004);
    metrics.ObserveCommit(7, 0.003);
    metrics.ObserveCommit(7000, 20.0);
    metrics.ConnectionOpened();
    metrics.ConnectionOpened();
    metrics.ConnectionOpened();
    // Three opens and one close leave the open-connections gauge at 2.
    metrics.ConnectionClosed();
    const std::string text = metrics.Render();

    for (const char* line : {
             "# TYPE quorvane_http_requests_total counter",
             "quorvane_http_requests_total{path=\"/Scores.php\",status=\"200\"} 2",
             "quorvane_http_requests_total{path=\"/Scores.php\",status=\"400\"} 1",
             "quorvane_http_requests_total{path=\"/\",status=\"200\"} 1",
             "quorvane_submissions_accepted_total 2",
             "quorvane_submissions_refused_total{reason=\"wrong game\"} 2",
             "quorvane_submissions_refused_total{reason=\"no name\"} 1",
             "# TYPE quorvane_commit_batch_size histogram",
             "quorvane_commit_batch_size_bucket{le=\"1\"} 1",
             "quorvane_commit_batch_size_bucket{le=\"5\"} 1",
             "quorvane_commit_batch_size_bucket{le=\"10\"} 2",
             "quorvane_commit_batch_size_bucket{le=\"5000\"} 2",
             "quorvane_commit_batch_size_bucket{le=\"+Inf\"} 3",
             "quorvane_commit_batch_size_sum 7008",
             "quorvane_commit_batch_size_count 3",
             "quorvane_commit_duration_seconds_bucket{le=\"0.0005\"} 1",
             "quorvane_commit_duration_seconds_bucket{le=\"0.0025\"} 1",
             "quorvane_commit_duration_seconds_bucket{le=\"0.005\"} 2",
             "quorvane_commit_duration_seconds_bucket{le=\"10\"} 2",
             "quorvane_commit_duration_seconds_bucket{le=\"+Inf\"} 3",
             "quorvane_commit_duration_seconds_count 3",
             "# TYPE quorvane_open_connections gauge",
             "quorvane_open_connections 2",
         }) {
        EXPECT_TRUE(HasLine(text, line)) << line << "\n---\n" << text;
    }
    EXPECT_EQ(CountLinesStarting(text, "quorvane_http_requests_total{"), 3u);
    // Every sample line is "name[{labels}] value"; every metric has HELP and TYPE.
    EXPECT_EQ(CountLinesStarting(text, "# HELP "), 6u);
    EXPECT_EQ(CountLinesStarting(text, "# TYPE "), 6u);
    EXPECT_EQ(text.back(), '\n');
}

TEST(Metrics, EveryRefusalReasonHasALabelOfItsOwnAndLabelsAreEscaped) {
    Metrics metrics;
    const size_t reasons = static_cast<size_t>(scored::Refusal::kCount);
    // The loop starts at 1, so reason 0 is never counted, and kNotStored is counted a second time.
    // There must therefore be exactly kCount - 1 refused lines, each with a non-empty label, and
    // kNotStored's line must read 2.
    for (size_t i = 1; i < reasons; ++i) {
        metrics.CountSubmission(false, static_cast<scored::Refusal>(i));
    }
    metrics.CountSubmission(false, scored::Refusal::kNotStored);
    const std::string text = metrics.Render();
    EXPECT_EQ(CountLinesStarting(text, "quorvane_submissions_refused_total{"), reasons - 1);
    for (size_t i = 1; i < reasons; ++i) {
        const std::string label(scored::RefusalText(static_cast<scored::Refusal>(i)));
        EXPECT_FALSE(label.empty()) << i;
        const std::string count = i == static_cast<size_t>(scored::Refusal::kNotStored) ? "2" : "1";
        EXPECT_TRUE(
            HasLine(text, "quorvane_submissions_refused_total{reason=\"" + label + "\"} " + count))
            << label << "\n"
            << text;
    }

    EXPECT_EQ(scored::EscapeLabelValue("a\"b\\c\nd"), "a\\\"b\\\\c\\nd");
}

TEST(Metrics, VerificationAppearsOnceItReports) {
    Metrics metrics;
    // Before any report, the text must not mention verification at all.
    EXPECT_EQ(metrics.Render().find("verification"), std::string::npos);
    metrics.SetVerificationQueue(7);
    metrics.CountVerdict("verified");
    metrics.CountVerdict("refused");
    metrics.CountVerdict("verified");
    // The queue gauge shows the last value set, 3, not the earlier 7.
    metrics.SetVerificationQueue(3);
    metrics.SetReplayStorage(123456);
    const std::string text = metrics.Render();
    EXPECT_TRUE(HasLine(text, "# TYPE quorvane_replay_storage_bytes gauge")) << text;
    EXPECT_TRUE(HasLine(text, "quorvane_replay_storage_bytes 123456"));
    EXPECT_TRUE(HasLine(text, "# TYPE quorvane_verification_queue_length gauge")) << text;
    EXPECT_TRUE(HasLine(text, "quorvane_verification_queue_length 3"));
    EXPECT_TRUE(HasLine(text, "quorvane_verification_verdicts_total{verdict=\"verified\"} 2"));
    EXPECT_TRUE(HasLine(text, "quorvane_verification_verdicts_total{verdict=\"refused\"} 1"));
    // Counting kMaxVerdictLabels + 5 more distinct verdicts must leave the verdict lines at
    // kMaxVerdictLabels + 1, so labels taken from verdict strings cannot grow without bound.
    for (size_t i = 0; i < scored::kMaxVerdictLabels + 5; ++i) {
        metrics.CountVerdict("v" + std::to_string(i));
    }
    EXPECT_EQ(CountLinesStarting(metrics.Render(), "quorvane_verification_verdicts_total{"),
              scored::kMaxVerdictLabels + 1);
}

// Every target maps to one label from a fixed set, and a query is dropped. "/web" counts only for
// targets under "/web/". Anything else, including "/Scores.phpx", an empty target and escaped
// text, falls to "other", which keeps the number of request series bounded.
TEST(Metrics, RequestsCountUnderAFixedSetOfRoutes) {
    const struct {
        const char* target;
        const char* label;
    } cases[] = {
        {"/", "/"},
        {"/?type=2", "/"},
        {"/Scores.php?Game=0512&Score=x", "/Scores.php"},
        {"/metrics", "/metrics"},
        {"/web/quorvane.css", "/web"},
        {"/replays/12.qvr", "/replays"},
        {"/Replay.php?Game=0512", "/Replay.php"},
        {"/web", "other"},
        {"/favicon.ico", "other"},
        {"/Scores.phpx", "other"},
        {"", "other"},
        {"/%3Cscript%3E", "other"},
    };
    for (const auto& c : cases) EXPECT_EQ(scored::PathLabel(c.target), c.label) << c.target;
}

// Four threads each run 1000 rounds, giving 4000 requests and commits. Half the submissions are
// accepted (even i) and half refused, and every connection opened is closed again. Any lost update
// shows as a count below these totals.
TEST(Metrics, UpdatesFromManyThreadsAllCount) {
    Metrics metrics;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&metrics] {
            for (int i = 0; i < 1000; ++i) {
                metrics.ConnectionOpened();
                metrics.CountRequest("/", 200);
                metrics.CountSubmission(i % 2 == 0, scored::Refusal::kNoName);
                metrics.ObserveCommit(1, 0.001);
                metrics.ConnectionClosed();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const std::string text = metrics.Render();
    EXPECT_TRUE(HasLine(text, "quorvane_http_requests_total{path=\"/\",status=\"200\"} 4000"));
    EXPECT_TRUE(HasLine(text, "quorvane_submissions_accepted_total 2000"));
    EXPECT_TRUE(HasLine(text, "quorvane_submissions_refused_total{reason=\"no name\"} 2000"));
    EXPECT_TRUE(HasLine(text, "quorvane_commit_batch_size_count 4000"));
    EXPECT_TRUE(HasLine(text, "quorvane_open_connections 0"));
}

// v4 and v6 point into the same storage. The text is tried as IPv4 first, then IPv6, and
// unparseable text records a test failure and returns zeroed storage.
sockaddr_storage Address(const char* text) {
    sockaddr_storage storage{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
    } else if (inet_pton(AF_INET6, text, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
    } else {
        ADD_FAILURE() << "bad test address " << text;
    }
    return storage;
}

bool Allowed(const scored::MetricsAccess& access, const char* text) {
    const sockaddr_storage address = Address(text);
    return access.Allowed(reinterpret_cast<const sockaddr*>(&address));
}

TEST(MetricsAccess, LoopbackByDefaultAndNetworksTheOperatorAdds) {
    scored::MetricsAccess access;
    const struct {
        const char* address;
        bool byDefault, withAdded;
    } cases[] = {
        {"127.0.0.1", true, true},
        {"127.200.3.4", true, true},
        {"::1", true, true},
        {"::ffff:127.0.0.1", true, true},  // IPv4 loopback through an IPv6 socket
        {"128.0.0.1", false, false},
        {"10.0.0.1", false, false},
        {"192.168.1.127", false, true},   // inside 192.168.1.0/25
        {"192.168.1.128", false, false},  // the first address outside it
        {"::ffff:192.168.1.5", false, true},
        {"fd00:1::9", false, true},  // inside fd00::/16
        {"fd01::9", false, false},
        {"::2", false, false},
        {"203.0.113.7", false, true},  // a single host
        {"203.0.113.8", false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(Allowed(access, c.address), c.byDefault) << c.address;
    for (const char* network : {"192.168.1.0/25", "fd00::/16", "203.0.113.7"}) {
        const auto parsed = scored::ParseNetwork(network);
        ASSERT_TRUE(parsed) << network;
        access.Allow(*parsed);
    }
    for (const auto& c : cases) EXPECT_EQ(Allowed(access, c.address), c.withAdded) << c.address;
    // A null address is refused.
    EXPECT_FALSE(access.Allowed(nullptr));
}

// A missing prefix means the full length, 32 or 128. The parser refuses a prefix beyond that
// length, an empty or negative prefix, trailing text, a three-part IPv4 address, an empty or
// missing address, a name, and a zero-padded prefix.
TEST(MetricsAccess, NetworksAreReadStrictly) {
    const struct {
        const char* text;
        bool ok;
        int prefix;
    } cases[] = {
        {"10.0.0.0/8", true, 8},   {"10.1.2.3", true, 32},  {"::/0", true, 0},
        {"0.0.0.0/0", true, 0},    {"::1", true, 128},      {"10.0.0.0/33", false, 0},
        {"::/129", false, 0},      {"10.0.0.0/", false, 0}, {"10.0.0.0/-1", false, 0},
        {"10.0.0.0/8x", false, 0}, {"10.0.0/8", false, 0},  {"", false, 0},
        {"/8", false, 0},          {"host/8", false, 0},    {"10.0.0.0/0008", false, 0},
    };
    for (const auto& c : cases) {
        const auto network = scored::ParseNetwork(c.text);
        EXPECT_EQ(network.has_value(), c.ok) << c.text;
        // The prefix is compared only when parsing was expected to succeed and did.
        if (network && c.ok) {
            EXPECT_EQ(network->prefix, c.prefix) << c.text;
        }
    }
}

}  // namespace
