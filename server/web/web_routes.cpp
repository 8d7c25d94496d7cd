// web_routes.cpp: routing of the page, its files and the metrics, and the
// short-lived cache of the page's boards.
#include "web/web_routes.h"

#include <algorithm>
#include <chrono>

#include "web/gzip.h"

namespace scored {

namespace {

constexpr std::string_view kPagePath = "/";
constexpr std::string_view kFilesPrefix = "/web/";
constexpr std::string_view kRobotsPath = "/robots.txt";
constexpr std::string_view kRobotsText = "User-agent: *\nAllow: /\n";

WebAnswer PlainText(unsigned status, std::string body, std::string outcome) {
    WebAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.headers = {{"Content-Type", "text/plain; charset=utf-8"},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Cache-Control", "no-store"}};
    answer.outcome = std::move(outcome);
    return answer;
}

}  // namespace

int64_t NowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

WebRoutes::WebRoutes(const WebFiles& files, const Metrics& metrics, const MetricsAccess& access,
                     BoardsReader reader)
    : files_(files), metrics_(metrics), access_(access), reader_(std::move(reader)) {}

std::optional<WebAnswer> WebRoutes::Route(std::string_view target, const sockaddr* client,
                                          int64_t nowMs, std::string_view acceptEncoding) {
    // Splits at the first '?': "/?type=2" gives path "/" and query "type=2"; without a '?' the
    // whole target is the path and the query is empty.
    const size_t mark = target.find('?');
    const std::string_view path = target.substr(0, mark);
    const std::string_view query =
        mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
    // Only an exact "/" is the page, so "/index.html" falls through to the later checks and ends
    // as nullopt.
    if (path == kPagePath) return Page(query, nowMs, AcceptsGzip(acceptEncoding));
    if (path == kRobotsPath) {
        WebAnswer robots;
        robots.body = kRobotsText;
        robots.headers = {
            {"Content-Type", "text/plain; charset=utf-8"},
            {"X-Content-Type-Options", "nosniff"},
            {"Cache-Control", "public, max-age=" + std::to_string(kWebFileMaxAgeSeconds)}};
        robots.outcome = "robots";
        return robots;
    }
    if (path == kMetricsPath) {
        // Access is checked before Render, so a refused client costs no rendering.
        if (!access_.Allowed(client)) return PlainText(403, "Refused: not allowed\n", "refused: metrics");
        WebAnswer answer;
        answer.body = metrics_.Render();
        answer.headers = {{"Content-Type", std::string(kMetricsContentType)},
                          {"Cache-Control", "no-store"}};
        answer.outcome = "metrics";
        return answer;
    }
    // A path shorter than the prefix gives a shorter substring that cannot compare equal, so no
    // length check is needed first.
    if (path.substr(0, kReplayPrefix.size()) == kReplayPrefix) {
        return Replay(path.substr(kReplayPrefix.size()));
    }
    if (path.substr(0, kWatchPrefix.size()) == kWatchPrefix)
        return Watch(path.substr(kWatchPrefix.size()), nowMs, acceptEncoding);
    if (path.substr(0, kFilesPrefix.size()) == kFilesPrefix) {
        const WebFile* file = files_.Find(path);
        if (file == nullptr) return PlainText(404, "Refused: not found\n", "not-found");
        WebAnswer answer;
        // The compressed copy is sent only when the file has one and the client accepts gzip; Vary
        // below tells caches the body depends on Accept-Encoding.
        const bool gzip = !file->gzip.empty() && AcceptsGzip(acceptEncoding);
        answer.body = gzip ? file->gzip : file->body;
        // Only a request naming the file's versioned path gets the longer lifetime; the plain name
        // keeps the shorter one.
        const int maxAge =
            path == file->versioned ? kVersionedMaxAgeSeconds : kWebFileMaxAgeSeconds;
        answer.headers = {{"Content-Type", file->type},
                          {"X-Content-Type-Options", "nosniff"},
                          {"Vary", "Accept-Encoding"},
                          {"Cache-Control", "public, max-age=" + std::to_string(maxAge)}};
        if (gzip) answer.headers.emplace_back("Content-Encoding", "gzip");
        answer.outcome = "file";
        return answer;
    }
    // Everything unmatched, including "/web/"-less unknown paths, is left to the score resource.
    return std::nullopt;
}

WebAnswer WebRoutes::Page(std::string_view query, int64_t nowMs, bool gzip) {
    // A bad query is refused before the boards are read, so it never touches the cache or the
    // database.
    const std::optional<int> shown = ParsePageQuery(query);
    if (!shown) return PlainText(400, "Refused: no such board\n", "refused: page query");
    PageBoards boards;
    if (!FreshBoards(nowMs, boards)) {
        return PlainText(503, "Refused: busy, try again later\n", "refused: page boards");
    }
    WebAnswer answer;
    PageFiles links;
    links.stylesheet = files_.Versioned(kStylesheetPath);
    links.icon = files_.Versioned(kIconPath);
    answer.body = RenderLeaderboardPage(boards, *shown, nowMs / 1000, links);
    answer.headers = PageHeaders(0);  // browsers ask again; the cache here is enough
    answer.headers.emplace_back("Vary", "Accept-Encoding");
    // An empty result means compression failed; the plain body is then sent without
    // Content-Encoding.
    if (std::string compressed; gzip && !(compressed = GzipBody(answer.body)).empty()) {
        answer.body = std::move(compressed);
        answer.headers.emplace_back("Content-Encoding", "gzip");
    }
    answer.outcome = "page";
    return answer;
}

// `name` is what follows /replays/: digits and the suffix, nothing else.
WebAnswer WebRoutes::Replay(std::string_view name) {
    constexpr size_t kMaxIdDigits = 18;
    // For a name shorter than the suffix, min keeps `digits` at 0, so the id is empty and the name
    // is refused.
    const size_t digits = name.size() - std::min(name.size(), kReplaySuffix.size());
    const std::string_view id = name.substr(0, digits);
    // At most 18 digits keeps stoll inside int64_t, and refusing a leading '0' gives each id a
    // single spelling.
    bool wellFormed = !id.empty() && id.size() <= kMaxIdDigits && id[0] != '0' &&
                      name.substr(digits) == kReplaySuffix;
    for (const char c : id) wellFormed = wellFormed && c >= '0' && c <= '9';
    // Without a replay reader every replay path answers 404, the same as an unknown id.
    if (!wellFormed || !replays_) return PlainText(404, "Refused: not found\n", "not-found");
    std::string bytes;
    bool found = false;
    // A failed read is 503 (try later), while a read that finds nothing is 404 below.
    if (!replays_(std::stoll(std::string(id)), bytes, found)) {
        return PlainText(503, "Refused: busy, try again later\n", "refused: replay read");
    }
    if (!found) return PlainText(404, "Refused: not found\n", "not-found");
    WebAnswer answer;
    answer.body = std::move(bytes);
    answer.headers = {{"Content-Type", "application/octet-stream"},
                      {"Content-Disposition",
                       "attachment; filename=\"quorvane-" + std::string(id) + ".qvr\""},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Cache-Control", "no-cache"}};
    answer.outcome = "replay";
    return answer;
}

bool WebRoutes::FreshBoards(int64_t nowMs, PageBoards& boards) {
    std::lock_guard lock(cacheMutex_);
    // The boards are read again when never cached, when the clock went back, or when kPageCacheMs
    // has passed: cached at 1000, a request at 1499 reuses them and one at 1500 reads again.
    if (!cached_ || nowMs < cachedAt_ || nowMs - cachedAt_ >= kPageCacheMs) {
        PageBoards read;
        // Reading into a local keeps a failed read from touching the cache; the caller still gets
        // false and answers 503, even when older boards are held.
        if (!reader_(read)) return false;
        cache_ = std::move(read);
        cachedAt_ = nowMs;
        cached_ = true;
    }
    // The copy is made under the lock so the page is rendered from it after the lock is released.
    boards = cache_;
    return true;
}

}  // namespace scored
