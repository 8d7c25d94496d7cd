// web_routes_test.cpp: which paths the page, its files and the metrics
// answer, with what, and how often the page reads the database.
#include "web/web_routes.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using scored::PageBoards;
using scored::WebAnswer;

constexpr int64_t kNow = 1765209600;           // seconds, for the boards' dates
// The 250 extra milliseconds fall inside the same minute, so the page's date still matches kNow.
constexpr int64_t kNowMs = kNow * 1000 + 250;  // the clock Route takes

// An IPv4 socket address for a dotted address, with the port left at zero.
sockaddr_in V4(const char* text) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, text, &address.sin_addr);
    return address;
}

// Folds the answer's header list into a map, where the last of any repeated name wins. operator[]
// on a missing name later yields the empty string.
std::map<std::string, std::string> Headers(const WebAnswer& answer) {
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : answer.headers) headers[name] = value;
    return headers;
}

class WebRoutesTest : public testing::Test {
  protected:
    // Each test gets its own temporary folder with the three web files, each holding "content of"
    // and its name, so bodies can be checked exactly.
    void SetUp() override {
        std::string pattern = testing::TempDir() + "routesXXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        for (const char* name : {"quorvane.css", "quorvane.ttf", "quorvane.png"}) {
            std::ofstream(folder_ + "/" + name) << "content of " << name;
        }
        std::string error;
        ASSERT_TRUE(files_.Load(folder_, error)) << error;
        // Ada on the Slow board: score 500, count 50, set at kNow, unverified, no replay link.
        boards_[0] = {{"Ada", 500, 50, kNow, false, ""}};
    }
    void TearDown() override {
        {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

    // Routes a target as if it came from client at nowMs, which default to the loopback address
    // and kNowMs.
    std::optional<WebAnswer> Get(const std::string& target, const char* client = "127.0.0.1",
                                 int64_t nowMs = kNowMs) {
        const sockaddr_in address = V4(client);
        return routes_.Route(target, reinterpret_cast<const sockaddr*>(&address), nowMs);
    }

    std::string folder_;
    scored::WebFiles files_;
    scored::Metrics metrics_;
    scored::MetricsAccess access_;
    PageBoards boards_;
    int reads_ = 0;
    bool failing_ = false;
    // Declared last so files_, metrics_, access_ and the fields the lambda captures are built
    // before it. The reader counts each call, copies boards_ out and reports failure while
    // failing_ is set.
    scored::WebRoutes routes_{files_, metrics_, access_, [this](PageBoards& out) {
                                  ++reads_;
                                  out = boards_;
                                  return !failing_;
                              }};
};

TEST_F(WebRoutesTest, AnswersThePageItsFilesAndTheMetricsAndLeavesTheRest) {
    const struct {
        std::string target;
        std::optional<unsigned> status;
        std::string type;
    } cases[] = {
        {"/", 200, "text/html; charset=utf-8"},
        {"/?type=3", 200, "text/html; charset=utf-8"},
        {"/?type=4", 400, "text/plain; charset=utf-8"},
        {"/web/quorvane.css", 200, "text/css; charset=utf-8"},
        {"/web/quorvane.png?v=1", 200, "image/png"},
        {"/web/quorvane.ttf", 200, "font/ttf"},
        {"/web/passwd", 404, "text/plain; charset=utf-8"},
        {"/web/../scores.db", 404, "text/plain; charset=utf-8"},
        {"/metrics", 200, "text/plain; version=0.0.4; charset=utf-8"},
        {"/Scores.php?Game=0512&Score=x", std::nullopt, ""},
        {"/index.html", std::nullopt, ""},
        {"//", std::nullopt, ""},
    };
    // A case without a status is one Route declines with nullopt: the legacy script path, other
    // files at the root and a doubled slash. A query after a file name is ignored. An out-of-range
    // type is a plain-text 400, and names outside the loaded files, a climb out of the folder
    // among them, are 404.
    for (const auto& c : cases) {
        const auto answer = Get(c.target);
        ASSERT_EQ(answer.has_value(), c.status.has_value()) << c.target;
        if (!answer) continue;
        EXPECT_EQ(answer->status, *c.status) << c.target;
        EXPECT_EQ(Headers(*answer)["Content-Type"], c.type) << c.target;
    }
    // Files are served byte for byte as loaded.
    EXPECT_EQ(Get("/web/quorvane.css")->body, "content of quorvane.css");
    const auto page = Get("/?type=1");
    EXPECT_NE(page->body.find(">Ada<"), std::string::npos);
    EXPECT_NE(Headers(*page)["Content-Security-Policy"].find("default-src 'none'"),
              std::string::npos);
    // Dated by the clock it was given.
    EXPECT_NE(page->body.find("Updated <time datetime=\"2025-12-08T16:00Z\">"), std::string::npos);
}

TEST_F(WebRoutesTest, MetricsOnlyToAllowedAddresses) {
    // Counted by hand, so the metrics body has a known line to look for.
    metrics_.CountRequest("/", 200);
    // A fresh access list already lets the loopback address through.
    const auto allowed = Get("/metrics", "127.0.0.1");
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->status, 200u);
    EXPECT_NE(allowed->body.find("quorvane_http_requests_total{path=\"/\",status=\"200\"} 1"),
              std::string::npos);
    const auto refused = Get("/metrics", "192.0.2.1");
    ASSERT_TRUE(refused);
    // A refused client learns no metric names from the body.
    EXPECT_EQ(refused->status, 403u);
    EXPECT_EQ(refused->body.find("quorvane_"), std::string::npos);
    // Allowing a /24 admits any address inside it.
    access_.Allow(*scored::ParseNetwork("192.0.2.0/24"));
    EXPECT_EQ(Get("/metrics", "192.0.2.1")->status, 200u);
}

TEST_F(WebRoutesTest, ReadsTheBoardsAtMostOncePerCacheTime) {
    // Both types come from one read: the boards are read together, not one type at a time.
    Get("/");
    Get("/?type=2");
    EXPECT_EQ(reads_, 1);
    boards_[0][0].name = "Changed";
    // One millisecond short of the cache time, the old boards are still shown and nothing is read.
    EXPECT_EQ(Get("/", "127.0.0.1", kNowMs + scored::kPageCacheMs - 1)->body.find(">Changed<"),
              std::string::npos);
    EXPECT_EQ(reads_, 1);
    // At exactly the cache time the window has closed, so the boards are read again and the change
    // appears.
    EXPECT_NE(Get("/", "127.0.0.1", kNowMs + scored::kPageCacheMs)->body.find(">Changed<"),
              std::string::npos);
    EXPECT_EQ(reads_, 2);
    Get("/", "127.0.0.1", kNowMs - 100);  // the clock went back: read again
    EXPECT_EQ(reads_, 3);
    Get("/web/quorvane.css", "127.0.0.1", kNowMs + 100000);  // files never read the boards
    // At this later time the cache is stale, so a read here would show in the count; none happens.
    Get("/?type=9", "127.0.0.1", kNowMs + 100000);           // nor do bad queries
    EXPECT_EQ(reads_, 3);
}

TEST_F(WebRoutesTest, AFailedReadIsRefusedAndRetriedAndTheBoardsAreCut) {
    failing_ = true;
    // A failed read answers 503 and keeps nothing, so the next request reads again.
    EXPECT_EQ(Get("/")->status, 503u);
    EXPECT_EQ(Get("/")->status, 503u);
    EXPECT_EQ(reads_, 2);  // a failure is not cached
    failing_ = false;
    // 130 entries on the Normal board. The page keeps the top 100, so p99 shows and p100 does not.
    for (int i = 0; i < 130; ++i)
        boards_[1].push_back({"p" + std::to_string(i), 1000 - i, 1, kNow, false, ""});
    const auto page = Get("/?type=2");
    ASSERT_EQ(page->status, 200u);
    EXPECT_NE(page->body.find(">p99<"), std::string::npos);
    EXPECT_EQ(page->body.find(">p100<"), std::string::npos);
}

TEST_F(WebRoutesTest, VerifiedReplaysDownloadByTheirIdAndNothingElseDoes) {
    EXPECT_EQ(Get("/replays/5.qvr")->status, 404u);  // no replay reader: none served
    std::vector<int64_t> asked;
    bool failing = false;
    // The reader gets the parsed id, sets found to say whether that id may be served and returns
    // false for a failed read. Only id 5 is found here.
    routes_.SetReplayReader([&](int64_t id, std::string& bytes, bool& found) {
        asked.push_back(id);
        found = id == 5;
        // The explicit length keeps the NUL inside the bytes, which checks that the body is not
        // cut there.
        if (found) bytes = std::string("QVR\0bytes", 9);
        return !failing;
    });
    const auto replay = Get("/replays/5.qvr");
    ASSERT_EQ(replay->status, 200u);
    EXPECT_EQ(replay->body, std::string("QVR\0bytes", 9));
    EXPECT_EQ(Headers(*replay)["Content-Type"], "application/octet-stream");
    // The download's file name is built from the id.
    EXPECT_EQ(Headers(*replay)["Content-Disposition"], "attachment; filename=\"quorvane-5.qvr\"");
    EXPECT_EQ(Headers(*replay)["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ(Get("/replays/6.qvr")->status, 404u);  // unknown, unverified or hidden
    // An id must be plain decimal with no leading zero or sign, followed by exactly .qvr and
    // nothing more. This 19-digit id is refused, while the 18-digit one below reaches the reader.
    for (const char* target : {"/replays/", "/replays/5", "/replays/.qvr", "/replays/05.qvr",
                               "/replays/-5.qvr", "/replays/5.qvr/x", "/replays/5.qvrx",
                               "/replays/5x.qvr", "/replays/1234567890123456789.qvr"}) {
        EXPECT_EQ(Get(target)->status, 404u) << target;
    }
    EXPECT_EQ(asked, (std::vector<int64_t>{5, 6}));  // malformed ids never reach the database
    failing = true;
    // A failing reader gives 503, even for an id it would find.
    EXPECT_EQ(Get("/replays/5.qvr")->status, 503u);
    EXPECT_EQ(Get("/replays/123456789012345678.qvr")->status, 503u);
    EXPECT_EQ(asked.back(), 123456789012345678);
}

}  // namespace
