// web_routes.h: the server's answers besides score submissions.
//
//   GET /             the web leaderboard (GET /?type=1..3: one board)
//   GET /web/<file>   its stylesheet, font and icon
//   GET /metrics      the metrics, to allowed addresses only (403 otherwise)
//   GET /replays/<id>.qvr  a verified replay, for quorvane-replay watch
//   GET /watch/...    the watch page of a verified replay and its files
//                     (watch_site.h; answered in watch_routes.cpp)
//
// Route() answers those paths and leaves every other one to the score
// resource (nullopt). The boards for the page come from a reader the server
// is given (the same database the game's boards come from) and are kept for
// at most kPageCacheMs, no longer than the game's boards may be stale, so a
// crowd of browsers costs the database one read per that time.
//
//   WebRoutes routes(files, metrics, access, [&](PageBoards& b) { return view.ReadPage(b); });
//   if (auto answer = routes.Route(target, clientAddress, NowMilliseconds())) reply with it
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ops/metrics.h"
#include "web/watch_site.h"
#include "web/web_files.h"
#include "web/web_page.h"

namespace scored {

constexpr int64_t kPageCacheMs = 500;  // as long as a database's boards may be cached

// Milliseconds since 1970, the clock Route takes.
int64_t NowMilliseconds();

struct WebAnswer {
    unsigned status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Type among them
    std::string outcome;                                       // for the log line
};

class WebRoutes {
  public:
    // Reads the boards the page shows (best first, at most kPageBoardSize
    // each, hidden players left out); false when the database fails.
    using BoardsReader = std::function<bool(PageBoards&)>;

    WebRoutes(const WebFiles& files, const Metrics& metrics, const MetricsAccess& access,
              BoardsReader reader);

    // Reads a verified replay of a player who is not hidden: true with
    // `found` and the bytes, or false when the database fails. Without one
    // no replay is served.
    using ReplayReader = std::function<bool(int64_t id, std::string& bytes, bool& found)>;
    void SetReplayReader(ReplayReader reader) { replays_ = std::move(reader); }
    // The watch page's files (not owned); without them /watch/ answers 404.
    void SetWatchSite(const WatchSite* site) { watch_ = site; }

    // The answer for a GET of `target` (path and query) from `client`, or
    // nothing when the target is the score resource's or unknown. `nowMs` is
    // milliseconds since 1970.
    // `acceptEncoding` is the request's Accept-Encoding header.
    std::optional<WebAnswer> Route(std::string_view target, const sockaddr* client, int64_t nowMs,
                                   std::string_view acceptEncoding = {});

  private:
    WebAnswer Page(std::string_view query, int64_t nowMs, bool gzip = false);
    WebAnswer Replay(std::string_view name);
    WebAnswer Watch(std::string_view rest, int64_t nowMs, std::string_view acceptEncoding);
    bool FreshBoards(int64_t nowMs, PageBoards& boards);

    const WebFiles& files_;
    const Metrics& metrics_;
    const MetricsAccess& access_;
    const BoardsReader reader_;
    ReplayReader replays_;
    const WatchSite* watch_ = nullptr;

    std::mutex cacheMutex_;
    bool cached_ = false;
    int64_t cachedAt_ = 0;  // milliseconds since 1970
    PageBoards cache_;
};

}  // namespace scored
