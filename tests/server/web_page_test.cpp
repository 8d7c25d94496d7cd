// web_page_test.cpp: the leaderboard page's HTML, its escaping and its query.
#include "web/web_page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using scored::PageBoards;
using scored::PageEntry;

constexpr int64_t kNow = 1765209600;  // 2025-12-08 16:00:00 UTC
// Two hostile names: one would open a script element, the other would close an attribute and open
// an image with a handler. Both must come out as text.
constexpr const char* kScriptName = "<script>alert(1)</script>";
constexpr const char* kImageName = "\"><img src=x onerror=alert(1)>";

// Builds an entry from a name and score alone: the count is a tenth of the score (1234560 gives
// 123456), it was set one day before kNow, it is unverified and it has no replay link.
PageEntry Entry(const std::string& name, int score) {
    return {name, score, score / 10, kNow - 86400, false, ""};
}

// Counts occurrences of piece, overlapping ones included, because each search resumes one byte
// past the last hit: Count("aaa", "aa") is 2.
size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// The text between the first `from` and the next `to` after it.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
    const size_t start = text.find(from);
    if (start == std::string::npos) return "";
    // When `to` is missing, end is npos and the length runs past the text, so substr returns
    // everything after `from`. A missing `from` gives the empty string.
    const size_t end = text.find(to, start + from.size());
    return text.substr(start + from.size(), end - start - from.size());
}

TEST(WebPage, EscapesEveryCharacterThatCouldOpenMarkup) {
    const struct {
        std::string name, escaped;
    } cases[] = {
        {kScriptName, "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {kImageName, "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
        {"a&amp;b", "a&amp;amp;b"},
        {"it's", "it&#39;s"},
        {"tab\there\nnl", "tab?here?nl"},
        {"\xc3\xa9t\xe9", "??t?"},  // bytes beyond ASCII never reach the page
        {std::string("nul\0x", 5), "nul?x"},
        {"plain Name 12", "plain Name 12"},
    };
    // Each case pairs a name with its exact escaped form. The markup characters become entities,
    // and an existing entity's ampersand is escaped again. Tabs, newlines, NUL and every byte
    // above ASCII become '?', one per byte, so the two bytes of one UTF-8 character turn into two
    // question marks.
    for (const auto& c : cases) EXPECT_EQ(scored::EscapeHtml(c.name), c.escaped) << c.name;
}

TEST(WebPage, ShowsAllThreeBoardsInOrderWithRanksAndHostileNamesAsText) {
    PageBoards boards;
    // Board 0 is Slow and board 1 Normal, while Fast is left empty. The padded third name checks
    // that surrounding spaces are trimmed.
    boards[0] = {Entry("Ada", 1234560), Entry(kScriptName, 900), Entry("   Bo        ", 40)};
    boards[1] = {Entry(kImageName, 70)};
    // Type 0 asks for every board on one page.
    const std::string page = scored::RenderLeaderboardPage(boards, 0, kNow);

    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">", 0), 0u);
    const size_t slow = page.find("<h2>Slow</h2>");
    const size_t normal = page.find("<h2>Normal</h2>");
    const size_t fast = page.find("<h2>Fast</h2>");
    ASSERT_NE(slow, std::string::npos);
    ASSERT_NE(normal, std::string::npos);
    ASSERT_NE(fast, std::string::npos);
    EXPECT_LT(slow, normal);
    EXPECT_LT(normal, fast);

    // Cutting the page at the next heading keeps later boards' rows out of the Slow checks.
    const std::string slowBoard = page.substr(slow, normal - slow);
    // Digits are grouped in threes with a narrow no-break space: 1234560 gives 1 234 560 and its
    // count 123456 gives 123 456. The entry's time, one day before kNow, is shown as a date only.
    EXPECT_NE(slowBoard.find("<td class=\"rank\">1</td><td class=\"name\"><span class=\"player\">"
                             "Ada</span></td><td class=\"score\">1&#8239;234&#8239;560</td>"
                             "<td class=\"count\">123&#8239;456</td><td class=\"date\"><time "
                             "datetime=\"2025-12-07\">2025-12-07</time></td></tr>"),
              std::string::npos)
        << slowBoard;
    // Ranks follow the order the entries were given in, starting at 1.
    EXPECT_LT(slowBoard.find(">1</td>"), slowBoard.find(">2</td>"));
    EXPECT_LT(slowBoard.find(">2</td>"), slowBoard.find(">3</td>"));
    EXPECT_NE(slowBoard.find("<span class=\"player\">&lt;script&gt;alert(1)&lt;/script&gt;</span>"),
              std::string::npos);
    EXPECT_NE(slowBoard.find("<span class=\"player\">Bo</span>"), std::string::npos);
    EXPECT_NE(page.find("&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    // An empty board still gets its heading, with a placeholder instead of rows.
    EXPECT_NE(page.substr(fast).find("No scores yet."), std::string::npos);

    // Nothing a player wrote is markup: no script, no image but the logo, no inline style.
    EXPECT_EQ(Count(page, "<script"), 0u);
    EXPECT_EQ(Count(page, "<img"), 1u);
    EXPECT_EQ(Count(page, "<img class=\"logo\""), 1u);
    EXPECT_EQ(Count(page, "style="), 0u);
    // Only kImageName carries the handler attribute, so its one escaped copy is the only match.
    EXPECT_EQ(Count(page, "onerror="), 1u);  // inside the escaped text only
    // The page is dated to the minute, in UTC, by the clock passed in.
    EXPECT_NE(page.find("Updated <time datetime=\"2025-12-08T16:00Z\">2025-12-08 16:00 UTC</time>"),
              std::string::npos);
}

TEST(WebPage, OneBoardWhenATypeIsChosen) {
    PageBoards boards;
    // Every board is filled, so a single heading proves the others were left out rather than
    // empty.
    for (auto& board : boards) board = {Entry("x", 10)};
    // Type n shows boards[n - 1] alone, so types 1 to 3 are Slow, Normal and Fast in the full
    // page's order.
    for (int type = 1; type <= 3; ++type) {
        const std::string page = scored::RenderLeaderboardPage(boards, type, kNow);
        EXPECT_EQ(Count(page, "<h2>"), 1u) << type;
        EXPECT_NE(page.find("<h2>" + std::string(scored::GameTypeName(type)) + "</h2>"),
                  std::string::npos);
        EXPECT_NE(page.find("<title>Quorvane online scores: " +
                            std::string(scored::GameTypeName(type)) + "</title>"),
                  std::string::npos);
        // The navigation marks the board shown, and only it.
        EXPECT_EQ(Count(page, "class=\"current\""), 1u);
        // Each board's link is its query on the root path; the whole page's link, checked below,
        // is the bare root.
        EXPECT_NE(page.find("<a href=\"/?type=" + std::to_string(type) + "\" class=\"current\">"),
                  std::string::npos);
    }
    const std::string all = scored::RenderLeaderboardPage(boards, 0, kNow);
    EXPECT_NE(all.find("<a href=\"/\" class=\"current\">All boards</a>"), std::string::npos);
}

TEST(WebPage, ShowsAtMostTheTopHundred) {
    PageBoards boards;
    // 150 entries on the Fast board, with scores falling from 5000 down to 4851.
    for (int i = 0; i < 150; ++i) boards[2].push_back(Entry("p" + std::to_string(i), 5000 - i));
    const std::string page = scored::RenderLeaderboardPage(boards, 3, kNow);
    // Only the first 100 entries get rows, so rank 100 is p99, and p100, the 101st, is absent.
    EXPECT_EQ(Count(page, "<tr><td class=\"rank\">"), 100u);
    EXPECT_NE(
        page.find("<td class=\"rank\">100</td><td class=\"name\"><span class=\"player\">p99<"),
        std::string::npos);
    EXPECT_EQ(page.find(">p100<"), std::string::npos);
}

TEST(WebPage, VerifiedMarkAndReplayLinkOnlyWhereTheEntryHasThem) {
    PageBoards boards;
    PageEntry verified = Entry("Vera", 300);
    verified.verified = true;
    // A link with a quote, angle brackets, an ampersand and non-ASCII bytes. As the expected href
    // shows, the quote, brackets and high bytes are percent-encoded, while the ampersand becomes
    // an entity.
    verified.replayLink = "/replays/1?x=\"><script>&y=\xc3\xa9";
    boards[0] = {verified, Entry("Plain", 200)};
    // Type 1 shows board 0 alone.
    const std::string page = scored::RenderLeaderboardPage(boards, 1, kNow);
    // The marks follow the name inside the same cell, so the text up to that cell's end holds
    // them.
    const std::string vera = Between(page, ">Vera</span>", "</td>");
    EXPECT_NE(vera.find("class=\"verified\""), std::string::npos) << vera;
    EXPECT_NE(vera.find("<a class=\"replay\" href=\"/replays/1?x=%22%3E%3Cscript%3E&amp;y=%C3%A9\" "
                        "download>replay</a>"),
              std::string::npos)
        << vera;
    EXPECT_EQ(Between(page, ">Plain</span>", "</tr>").find("verified"), std::string::npos);
    // Only the verified entry has a link, so there is one replay anchor in all.
    EXPECT_EQ(Count(page, "class=\"replay\""), 1u);
}

TEST(WebPage, QueryChoosesABoardOrIsRefused) {
    const struct {
        std::string query;
        std::optional<int> shown;
    } cases[] = {
        {"", 0},
        {"type=1", 1},
        {"type=2", 2},
        {"type=3", 3},
        {"utm_source=x&type=2&lang=en", 2},
        {"typed=9", 0},
        {"&&", 0},
        {"type=0", std::nullopt},
        {"type=4", std::nullopt},
        {"type=", std::nullopt},
        {"type", std::nullopt},
        {"type=12", std::nullopt},
        {"type=%31", std::nullopt},
        {"type=1&type=1", std::nullopt},
        {std::string(300, 'a'), std::nullopt},
    };
    // An empty query, or one without a type key, shows every board (0). A type key must appear
    // once, with exactly one digit from 1 to 3 taken literally, without percent-decoding. Anything
    // else is refused with nullopt, including a 300-byte query that holds no type key at all.
    for (const auto& c : cases) EXPECT_EQ(scored::ParsePageQuery(c.query), c.shown) << c.query;
}

TEST(WebPage, HeadersForbidScriptsSniffingAndFraming) {
    std::map<std::string, std::string> headers;
    // The argument is the cache time in seconds, echoed back as max-age.
    for (const auto& [name, value] : scored::PageHeaders(5)) headers[name] = value;
    EXPECT_EQ(headers["Content-Type"], "text/html; charset=utf-8");
    EXPECT_EQ(headers["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ(headers["Cache-Control"], "public, max-age=5");
    const std::string policy = headers["Content-Security-Policy"];
    EXPECT_EQ(policy.rfind("default-src 'none';", 0), 0u) << policy;
    EXPECT_EQ(policy.find("unsafe"), std::string::npos);
    EXPECT_EQ(policy.find("script-src"), std::string::npos);  // falls back to 'none'
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos);
}

// tidy (HTML5 mode) reports no error and no warning for a full page.
TEST(WebPage, IsValidHtml) {
    PageBoards boards;
    boards[0] = {Entry(kScriptName, 900), Entry(kImageName, 800)};
    boards[0][0].verified = true;
    // A replay link with a space, so the validator also checks how the href is written.
    boards[0][0].replayLink = "/replays/a b";
    boards[1] = {Entry("Ada", 70)};
    // command -v exits 0 only when tidy is on the PATH; without it the test fails rather than
    // passing unchecked.
    ASSERT_EQ(std::system("command -v tidy > /dev/null"), 0) << "tidy missing (tools/install-deps)";
    const std::string path = testing::TempDir() + "quorvane-page.html";
    std::ofstream(path) << scored::RenderLeaderboardPage(boards, 0, kNow);
    // -q drops the summary and -e reports errors only, with warnings turned back on. stderr is
    // folded into the pipe so every message reaches the report.
    const std::string command = "tidy -q -e --show-warnings yes " + path + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string report;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) report += buffer;
    // pclose gives tidy's wait status, which is 0 only when tidy exited 0.
    const int status = pclose(pipe);
    // The file is removed before the checks run, so the result does not decide whether it is left
    // behind.
    std::remove(path.c_str());
    EXPECT_EQ(status, 0) << report;
    EXPECT_EQ(report, "");
}

}  // namespace
