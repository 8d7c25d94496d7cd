// board_files_test.cpp: what makes the board page fast and plain to crawlers:
// its files under content-hashed names kept a year, the stylesheet naming the
// font by its hashed name, gzip where the client accepts it (undone by zlib
// itself here), robots.txt and the page's description.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "web/gzip.h"
#include "web/web_files.h"
#include "web/web_page.h"
#include "web/web_routes.h"

namespace {

constexpr int64_t kNow = 1765209600;
// The stylesheet names the font by its plain name; what is served must name the hashed one
// instead.
constexpr char kStylesheet[] =
    "@font-face { src: url(\"quorvane.ttf\") format(\"truetype\"); }\n"
    "body { color: red; } /* a stylesheet long enough to be worth compressing */\n";

// Inflates a gzip member in one call. Window bits of 15 + 16 accept the gzip wrapper only, and
// output is capped at 1 MiB. Anything that does not end the stream, too-large output included,
// gives "(not gzip)" instead of the body.
std::string Gunzip(const std::string& gz) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return "(no zlib)";
    std::string out(1 << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    stream.avail_in = static_cast<uInt>(gz.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    // total_out counts the bytes written, which trims the buffer to the body.
    out.resize(result == Z_STREAM_END ? stream.total_out : 0);
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : "(not gzip)";
}

std::map<std::string, std::string> Headers(const scored::WebAnswer& answer) {
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : answer.headers) headers[name] = value;
    return headers;
}

class BoardFiles : public testing::Test {
  protected:
    // Files are written in binary mode so the font's NUL bytes and the PNG's high byte reach them
    // unchanged.
    void SetUp() override {
        std::string pattern = testing::TempDir() + "boardXXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        Write("quorvane.css", kStylesheet);
        // The explicit length of 24 keeps the leading NUL bytes.
        Write("quorvane.ttf", std::string("\0\1\0\0font font font font", 24));
        Write("quorvane.png", "\x89PNG icon");
        std::string error;
        ASSERT_TRUE(files_.Load(folder_, error)) << error;
        // A verified Slow entry with a replay link, so the page has every kind of cell.
        boards_[0] = {{"Ada", 900, 90, kNow, true, "/replays/7.qvr"}};
    }
    void TearDown() override {
        {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    void Write(const std::string& name, const std::string& body) {
        std::ofstream(folder_ + "/" + name, std::ios::binary) << body;
    }
    // encoding is the client's Accept-Encoding value; empty means the client asked for none.
    std::optional<scored::WebAnswer> Get(const std::string& target, const char* encoding = "") {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        return routes_.Route(target, reinterpret_cast<const sockaddr*>(&address), kNow * 1000,
                             encoding);
    }

    std::string folder_;
    scored::WebFiles files_;
    scored::Metrics metrics_;
    scored::MetricsAccess access_;
    scored::PageBoards boards_;
    // Declared last so the members the routes hold and the lambda reads exist first. Here the
    // boards never fail to read.
    scored::WebRoutes routes_{files_, metrics_, access_, [this](scored::PageBoards& out) {
                                  out = boards_;
                                  return true;
                              }};
};

}  // namespace

TEST(Gzip, RoundTripsThroughZlib) {
    // An empty body, one byte, a long run that compresses well, and bytes with NUL and high
    // values.
    for (const std::string& body : {std::string(), std::string("a"), std::string(100000, 'x'),
                                    std::string("\0\xff\x80 mixed", 9)}) {
        const std::string gz = scored::GzipBody(body);
        // A gzip member has a 10-byte header and an 8-byte trailer, so even the empty body takes
        // 18 bytes.
        ASSERT_GE(gz.size(), 18u) << "a gzip member has a header and a trailer";
        EXPECT_EQ(Gunzip(gz), body);
    }
}

TEST_F(BoardFiles, ThePageLinksHashedNamesKeptAYear) {
    // The client accepts gzip, so the page body must be inflated before it is searched.
    const auto page = Get("/", "gzip");
    ASSERT_EQ(page->status, 200u);
    EXPECT_EQ(Headers(*page).at("Content-Encoding"), "gzip");
    const std::string html = Gunzip(page->body);
    const std::string css(files_.Versioned(scored::kStylesheetPath));
    const std::string icon(files_.Versioned(scored::kIconPath));
    // Versioned must give a name other than the plain path, or the checks below would prove
    // nothing.
    ASSERT_NE(css, scored::kStylesheetPath);
    ASSERT_NE(icon, scored::kIconPath);
    EXPECT_NE(html.find("<link rel=\"stylesheet\" href=\"" + css + "\">"), std::string::npos)
        << html;
    EXPECT_NE(html.find("src=\"" + icon + "\""), std::string::npos) << html;
    EXPECT_NE(html.find("<meta name=\"description\" content=\""), std::string::npos) << html;
    EXPECT_EQ(html.find("<script"), std::string::npos);

    const struct {
        std::string path;
        std::string maxAge;
    } cases[] = {{css, "31536000"}, {icon, "31536000"}, {"/web/quorvane.css", "86400"}};
    // Hashed names are cached for a year, 365 × 86400 = 31536000 seconds, since new content gets a
    // new name. The plain name is cached for one day, 86400 seconds.
    for (const auto& c : cases) {
        const auto file = Get(c.path);
        ASSERT_EQ(file->status, 200u) << c.path;
        EXPECT_EQ(Headers(*file).at("Cache-Control"), "public, max-age=" + c.maxAge) << c.path;
    }
    // An old hash of a file is not one of its names.
    EXPECT_EQ(Get("/web/quorvane.0000000000000000.css")->status, 404u);
}

TEST_F(BoardFiles, TheStylesheetNamesTheFontByItsHashedName) {
    const std::string font(files_.Versioned("/web/quorvane.ttf"));
    const auto css = Get(std::string(files_.Versioned(scored::kStylesheetPath)));
    // substr(5) drops the five characters of "/web/", leaving the bare hashed file name the
    // stylesheet uses.
    EXPECT_NE(css->body.find("url(\"" + font.substr(5) + "\")"), std::string::npos) << css->body;
    // The plain font name is gone from the stylesheet altogether.
    EXPECT_EQ(css->body.find("quorvane.ttf"), std::string::npos) << css->body;
    EXPECT_EQ(Get(font)->status, 200u);
}

TEST_F(BoardFiles, GzipOnlyForClientsThatAskAndOnlyForText) {
    const std::string css(files_.Versioned(scored::kStylesheetPath));
    // gzip is picked from a list that also names br, and Vary tells caches that the answer depends
    // on that header.
    const auto zipped = Get(css, "br, gzip");
    EXPECT_EQ(Headers(*zipped).at("Content-Encoding"), "gzip");
    EXPECT_EQ(Headers(*zipped).at("Vary"), "Accept-Encoding");
    // q=0 refuses gzip, so the same file comes back uncompressed.
    const auto plain = Get(css, "gzip;q=0");
    EXPECT_EQ(Headers(*plain).count("Content-Encoding"), 0u);
    // Inflating the gzip answer must give the plain body byte for byte.
    EXPECT_EQ(Gunzip(zipped->body), plain->body);
    const auto icon = Get(std::string(files_.Versioned(scored::kIconPath)), "gzip");
    EXPECT_EQ(Headers(*icon).count("Content-Encoding"), 0u) << "a PNG is compressed already";
    // With no encoding asked for, the page carries no Content-Encoding; operator[] turns a missing
    // header into the empty string.
    EXPECT_EQ(Headers(*Get("/", ""))["Content-Encoding"], "");
}

TEST_F(BoardFiles, RobotsMayReadEveryPage) {
    // robots.txt lets every crawler read every path.
    const auto robots = Get("/robots.txt");
    ASSERT_EQ(robots->status, 200u);
    EXPECT_EQ(robots->body, "User-agent: *\nAllow: /\n");
    EXPECT_EQ(Headers(*robots).at("Content-Type"), "text/plain; charset=utf-8");
}
