// fuzz_watch.cpp: what reaches the watch page's code from outside: a
// browser's Accept-Encoding and /watch/ target, a player's name on the page,
// and the zstd frame header the web player reads before decoding a replay.
//
// The first byte picks the reader; the rest is its input:
//   0  AcceptsGzip: never true without "gzip" in the header
//   1  the frame header reader: the size zstd itself reads (zstd 0.5-0.7
//      frames, which the player refuses, aside)
//   2  a name on the watch page: escaping leaves it no markup and keeps the
//      page ASCII
//   3  a target below /watch/: a page only for the one replay there is
#include <netinet/in.h>
#include <zstd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "web/watch_site.h"
#include "web/web_routes.h"
#include "zstd/frame_header.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

const scored::WatchSite& Site() {
    static scored::WatchSite site = [] {
        const std::string folder = "/tmp/fuzz_watch_site";
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/watch.html") << "<h1>@NAME@</h1><p>@TITLE@ @DESCRIPTION@</p>";
        std::ofstream(folder + "/watch.1.js") << "x";
        scored::WatchSite loaded;
        std::string error;
        Check(loaded.Load(folder, error));
        return loaded;
    }();
    return site;
}

size_t CountOpenings(const std::string& page) {
    size_t n = 0;
    for (const char c : page) n += c == '<';
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto* bytes = data + 1;
    switch (data[0] % 4) {
        case 0:
            if (scored::AcceptsGzip(input)) Check(input.find("gzip") != std::string_view::npos);
            break;
        case 1: {
            const bool legacy = input.size() >= 4 && bytes[0] >= 0x25 && bytes[0] <= 0x27 &&
                                bytes[1] == 0xB5 && bytes[2] == 0x2F && bytes[3] == 0xFD;
            const unsigned long long ours = bbZstdFrameContentSize(bytes, input.size());
            if (legacy)
                Check(ours == kZstdSizeError);
            else
                Check(ours == ZSTD_getFrameContentSize(bytes, input.size()));
            break;
        }
        case 2: {
            scored::WatchFacts facts{true, std::string(input), 1, 5, 0};
            const std::string page = Site().RenderPage(1, facts, input);
            Check(CountOpenings(page) == 4);  // the template's own
            for (const char c : page) Check(c >= 32 && c <= 126);
            break;
        }
        default: {
            scored::WebFiles files;
            scored::Metrics metrics;
            scored::MetricsAccess access;
            scored::WebRoutes routes(files, metrics, access, [](scored::PageBoards& boards) {
                boards[0] = {{"Ada", 9, 1, 0, true, "/replays/7.qvr"}};
                return true;
            });
            routes.SetReplayReader([](int64_t id, std::string& body, bool& found) {
                found = id == 7;
                body = "replay";
                return true;
            });
            routes.SetWatchSite(&Site());
            sockaddr_in client{};
            client.sin_family = AF_INET;
            const auto answer = routes.Route("/watch/" + std::string(input),
                                             reinterpret_cast<const sockaddr*>(&client), 0, input);
            Check(answer.has_value());
            const std::string_view path = input.substr(0, input.find('?'));
            Check((answer->status == 200) == (path == "7" || path == "files/watch.1.js"));
        }
    }
    return 0;
}
