// watch_site_test.cpp: the watch page's files as the server reads and
// serves them, the page's fields, the routes below /watch/ and the board's
// Watch links.
#include "web/watch_site.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "web/web_page.h"
#include "web/web_routes.h"

namespace {

using scored::WatchFile;
using scored::WatchSite;

// A fixed time, so the rendered date and the board rows come out the same on every run; the render
// test checks the day this time prints as.
constexpr int64_t kNow = 1765209600;  // seconds since 1970
// The page template: each @FIELD@ marker is one field that RenderPage fills, and @NAME@ appears
// twice, so the checks for a leftover '@' also prove that every occurrence was replaced.
constexpr char kPage[] =
    "<title>@TITLE@</title><meta name=\"description\" content=\"@DESCRIPTION@\">"
    "<body data-replay=\"@REPLAY@\"><h1>@NAME@</h1><p>@GAME_TYPE@ @SCORE@ @DATE@</p>"
    "<a href=\"@BOARD@\">@NAME@</a><link rel=\"icon\" href=\"@ICON@\">";

class TempFolder {
  public:
    TempFolder() {
        std::string pattern = testing::TempDir() + "watchXXXXXX";
        // mkdtemp fills in the XXXXXX of the buffer in place, which is why pattern itself becomes
        // the path; on failure the path is left empty.
        path_ = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~TempFolder() {
        {
            // The error_code overload keeps remove_all from throwing inside the destructor, and
            // any failure to remove is ignored.
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    // Binary mode keeps the bytes on disk exactly equal to body; the temporary stream flushes and
    // closes at the end of the statement, before any Load reads the folder.
    void Write(const std::string& name, const std::string& body) const {
        std::ofstream(path_ + "/" + name, std::ios::binary) << body;
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The folder the web build lays out, with names no build would write beside.
void LayOut(const TempFolder& folder) {
    // watch.html is read as the template and is never served; the .js with its .gz copy and the
    // .wasm/.data pair are what Find should return, while the last three names must be refused.
    folder.Write("watch.html", kPage);
    folder.Write("watch.0123abcd.js", "script");
    folder.Write("watch.0123abcd.js.gz", "gzip of script");
    folder.Write("quorvane-player.89ab.wasm", "wasm");
    folder.Write("quorvane-player.89ab.data", "data");
    folder.Write("notes.txt", "not a type the page loads");
    folder.Write("evil name.js", "a name the build never writes");
    folder.Write(".hidden.js", "a dot file");
}

// Copies the answer's header pairs into a map so a test can look one up by name with at(), which
// throws when the header is missing; a repeated name keeps its last value.
std::map<std::string, std::string> Headers(const scored::WebAnswer& answer) {
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : answer.headers) headers[name] = value;
    return headers;
}

}  // namespace

TEST(WatchSite, ServesOnlyTheBuildsFilesByNameWithTheirGzipCopies) {
    TempFolder folder;
    LayOut(folder);
    WatchSite site;
    std::string error;
    ASSERT_TRUE(site.Load(folder.path(), error)) << error;
    // Each case asks Find for a name, with or without gzip accepted; a null body means no file may
    // come back, and that includes paths, the .gz name itself and the empty name.
    const struct {
        const char* name;
        bool gzip;
        const char* body;  // nullptr: not served
        const char* type;
    } cases[] = {
        {"watch.0123abcd.js", false, "script", "text/javascript; charset=utf-8"},
        {"watch.0123abcd.js", true, "gzip of script", "text/javascript; charset=utf-8"},
        {"quorvane-player.89ab.wasm", true, "wasm", "application/wasm"},  // no gzip copy
        {"quorvane-player.89ab.data", false, "data", "application/octet-stream"},
        {"watch.html", false, nullptr, nullptr},
        {"notes.txt", false, nullptr, nullptr},
        {"evil name.js", false, nullptr, nullptr},
        {".hidden.js", false, nullptr, nullptr},
        {"../watch.0123abcd.js", false, nullptr, nullptr},
        {"watch.0123abcd.js.gz", false, nullptr, nullptr},
        {"", false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const WatchFile* file = site.Find(c.name, c.gzip);
        if (c.body == nullptr) {
            EXPECT_EQ(file, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(file, nullptr) << c.name;
        EXPECT_EQ(file->body, c.body) << c.name;
        EXPECT_EQ(file->type, c.type) << c.name;
        // The copy served is the gzip one exactly when its body starts with "gzip": the .js asked
        // with gzip gets its .gz twin, while the wasm asked with gzip has none and gets its plain
        // body with gzip false.
        EXPECT_EQ(file->gzip, std::string(c.body).starts_with("gzip")) << c.name;
    }
}

// Each folder breaks one rule of Load: empty has no watch.html, big holds a file one byte over
// kMaxWatchFileBytes, and many holds one file too many; the error must name the reason and the
// site must stay unloaded.
TEST(WatchSite, RefusesAFolderWithoutItsPageOrWithTooMuch) {
    TempFolder empty;
    TempFolder big;
    big.Write("watch.html", kPage);
    big.Write("player.1.data", "");
    // truncate grows the empty file to that length without the test writing its bytes.
    ASSERT_EQ(truncate((big.path() + "/player.1.data").c_str(), scored::kMaxWatchFileBytes + 1), 0);
    TempFolder many;
    many.Write("watch.html", kPage);
    // i runs from 0 through kMaxWatchFiles inclusive, so there is one script more than the limit,
    // besides watch.html.
    for (size_t i = 0; i <= scored::kMaxWatchFiles; ++i)
        many.Write("f." + std::to_string(i) + ".js", "x");
    const struct {
        const TempFolder* folder;
        const char* says;
    } cases[] = {{&empty, "cannot read"}, {&big, "larger than"}, {&many, "more than"}};
    for (const auto& c : cases) {
        WatchSite site;
        std::string error;
        EXPECT_FALSE(site.Load(c.folder->path(), error)) << c.says;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_FALSE(site.Loaded());
    }
}

TEST(WatchSite, FillsThePageWithTheEntryEscaped) {
    TempFolder folder;
    LayOut(folder);
    WatchSite site;
    std::string error;
    ASSERT_TRUE(site.Load(folder.path(), error)) << error;
    const std::string page =
        site.RenderPage(42, {true, "<script>x</script>\"  ", 3, 1234, kNow}, "/web/q.1.png");
    EXPECT_EQ(page.find("<script>"), std::string::npos) << page;
    EXPECT_EQ(page.find('@'), std::string::npos) << "a field left: " << page;
    EXPECT_NE(page.find("<h1>&lt;script&gt;x&lt;/script&gt;&quot;</h1>"), std::string::npos)
        << page;
    EXPECT_NE(page.find("<p>Fast 1234 2025-12-08</p>"), std::string::npos) << page;
    // The replay path is built from the id passed in, 42, not from anything in the entry.
    EXPECT_NE(page.find("data-replay=\"/replays/42.qvr\""), std::string::npos) << page;
    EXPECT_NE(page.find("content=\"Watch &lt;script&gt;x&lt;/script&gt;&quot;'s verified"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("href=\"/web/q.1.png\""), std::string::npos) << page;
    // An empty entry falls back to "A player" and still leaves no marker unfilled.
    const std::string unknown = site.RenderPage(7, {}, "/web/q.png");
    EXPECT_NE(unknown.find("<h1>A player</h1>"), std::string::npos) << unknown;
    EXPECT_EQ(unknown.find('@'), std::string::npos) << unknown;
}

TEST(WatchSite, ReadsWhetherAClientAcceptsGzip) {
    const struct {
        const char* header;
        bool gzip;
    } cases[] = {
        {"gzip", true},
        {"gzip, deflate, br", true},
        {"br, gzip;q=0.5", true},
        {"deflate , gzip ", true},
        {"gzip;q=1.0", true},
        {"", false},
        {"br", false},
        {"gzip;q=0", false},
        {"gzip;q=0.000", false},
        {"x-gzip", false},
        {"gzipped", false},
        {"br;q=0, gzip; q=0 ", false},
    };
    // gzip counts only as its own token: a q of zero, however many zeros it has, turns it down,
    // and names that merely contain gzip do not count.
    for (const auto& c : cases) EXPECT_EQ(scored::AcceptsGzip(c.header), c.gzip) << c.header;
}

class WatchRoutesTest : public testing::Test {
  protected:
    void SetUp() override {
        LayOut(folder_);
        std::string error;
        ASSERT_TRUE(site_.Load(folder_.path(), error)) << error;
        // Board 2 holds Ada, flagged true, whose replay is 7, and Bo, flagged false, whose replay
        // is 8.
        boards_[2] = {{"Ada", 900, 90, kNow, true, "/replays/7.qvr"},
                      {"Bo", 800, 80, kNow, false, "/replays/8.qvr"}};
        routes_.SetReplayReader([this](int64_t id, std::string& bytes, bool& found) {
            // 8 is a hidden player's: the reader does not find it; 9's entry
            // was deleted: the reader finds it, no board links it.
            found = id == 7 || id == 9;
            if (found) bytes = "QVREPLAY";
            // Returning false stands for a failed read, which the page route answers with 503.
            return !failing_;
        });
        routes_.SetWatchSite(&site_);
    }
    std::optional<scored::WebAnswer> Get(const std::string& target, const char* encoding = "") {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        return routes_.Route(target, reinterpret_cast<const sockaddr*>(&address), kNow * 1000,
                             encoding);
    }

    TempFolder folder_;
    WatchSite site_;
    scored::WebFiles files_;
    scored::Metrics metrics_;
    scored::MetricsAccess access_;
    scored::PageBoards boards_;
    bool failing_ = false;
    // Declared after files_, metrics_, access_ and boards_, so these exist before routes_ is built
    // from them; the board reader copies boards_ and always reports success.
    scored::WebRoutes routes_{files_, metrics_, access_, [this](scored::PageBoards& out) {
                                  out = boards_;
                                  return true;
                              }};
};

TEST_F(WatchRoutesTest, AnswersAPageOnlyForAReplayTheServerWouldServe) {
    const struct {
        const char* target;
        unsigned status;
    } cases[] = {
        {"/watch/7", 200},      {"/watch/7?speed=4&autoplay=1", 200},
        {"/watch/8", 404},      {"/watch/9", 404},
        {"/watch/07", 404},     {"/watch/7x", 404},
        {"/watch/", 404},       {"/watch/-7", 404},
        {"/watch/7/", 404},     {"/watch/1234567890123456789", 404},
        {"/watch/files/", 404}, {"/watch/files/watch.html", 404},
    };
    for (const auto& c : cases) {
        const auto answer = Get(c.target);
        ASSERT_TRUE(answer.has_value()) << c.target;
        EXPECT_EQ(answer->status, c.status) << c.target;
    }
    // Only plain decimal ids get a page: a leading zero, trailing text or slash, a sign, an
    // overlong id or a path under files are all 404, and so are 8, which the reader does not find,
    // and 9, which no board links.
    const auto page = Get("/watch/7");
    EXPECT_NE(page->body.find("<h1>Ada</h1>"), std::string::npos) << page->body;
    EXPECT_NE(page->body.find("Fast 900"), std::string::npos) << page->body;
    const auto headers = Headers(*page);
    EXPECT_EQ(headers.at("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(headers.at("Content-Security-Policy").find("script-src 'self' 'wasm-unsafe-eval';"),
              std::string::npos);
    EXPECT_EQ(headers.at("Content-Security-Policy").find("unsafe-inline"), std::string::npos);
    // A failing reader turns the page into a 503, while taking the site away gives a 404 even once
    // the reader works again.
    failing_ = true;
    EXPECT_EQ(Get("/watch/7")->status, 503u);
    routes_.SetWatchSite(nullptr);
    failing_ = false;
    EXPECT_EQ(Get("/watch/7")->status, 404u) << "no site, no page";
}

TEST_F(WatchRoutesTest, ServesFilesForAYearGzippedWhenAccepted) {
    // "gzip, br" accepts gzip, so the .gz copy is served with Content-Encoding and Vary; "br"
    // alone gets the plain bytes with no encoding header.
    const auto gz = Get("/watch/files/watch.0123abcd.js", "gzip, br");
    ASSERT_EQ(gz->status, 200u);
    EXPECT_EQ(gz->body, "gzip of script");
    auto headers = Headers(*gz);
    EXPECT_EQ(headers.at("Content-Encoding"), "gzip");
    EXPECT_EQ(headers.at("Vary"), "Accept-Encoding");
    // 31536000 seconds is 365 × 86400, one year.
    EXPECT_EQ(headers.at("Cache-Control"), "public, max-age=31536000, immutable");
    const auto plain = Get("/watch/files/watch.0123abcd.js", "br");
    EXPECT_EQ(plain->body, "script");
    EXPECT_EQ(Headers(*plain).count("Content-Encoding"), 0u);
}

TEST(WatchLinks, OnlyVerifiedEntriesOfTheBoardGetOne) {
    scored::PageBoards boards;
    // Ada's entry, flagged true, is the only one that gets a link; Bo's, which has a replay path,
    // and Cy's, which has none, are both flagged false.
    boards[0] = {{"Ada", 900, 90, kNow, true, "/replays/7.qvr"},
                 {"Bo", 800, 80, kNow, false, "/replays/8.qvr"},
                 {"Cy", 700, 70, kNow, false, ""}};
    const std::string page = scored::RenderLeaderboardPage(boards, 0, kNow);
    EXPECT_NE(page.find("<a class=\"watch\" href=\"/watch/7\">Watch</a>"), std::string::npos);
    EXPECT_EQ(page.find("/watch/8"), std::string::npos);
    size_t links = 0;
    // Counts every occurrence by searching again one past each hit, so the check demands exactly
    // one link on the page.
    for (size_t at = page.find("class=\"watch\""); at != std::string::npos;
         at = page.find("class=\"watch\"", at + 1))
        ++links;
    EXPECT_EQ(links, 1u);
    EXPECT_EQ(page.find("<script"), std::string::npos);
}
