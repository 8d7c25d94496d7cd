// watch_routes.cpp: WebRoutes' answers below /watch/: the watch page of a
// verified replay and the files it loads (see watch_site.h).
#include <algorithm>

#include "web/web_routes.h"

namespace scored {

namespace {

constexpr size_t kMaxIdDigits = 18;
constexpr std::string_view kFilesFolder = "files/";  // below /watch/

WebAnswer NotFound() {
    WebAnswer answer;
    answer.status = 404;
    answer.body = "Refused: not found\n";
    answer.headers = {{"Content-Type", "text/plain; charset=utf-8"},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Cache-Control", "no-store"}};
    answer.outcome = "not-found";
    return answer;
}

WebAnswer Busy() {
    WebAnswer answer = NotFound();
    answer.status = 503;
    answer.body = "Refused: busy, try again later\n";
    answer.outcome = "refused: watch page read";
    return answer;
}

// Digits only, no leading zero, short enough for an int64.
bool ParseId(std::string_view text, int64_t& id) {
    if (text.empty() || text.size() > kMaxIdDigits || text[0] == '0') return false;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    id = std::stoll(std::string(text));
    return true;
}

// The verified entry on the boards whose replay link names `id`.
WatchFacts FactsOf(const PageBoards& boards, int64_t id) {
    const std::string link =
        std::string(kReplayPrefix) + std::to_string(id) + std::string(kReplaySuffix);
    WatchFacts facts;
    for (size_t type = 0; type < boards.size(); ++type) {
        for (const PageEntry& entry : boards[type]) {
            if (!entry.verified || entry.replayLink != link) continue;
            facts = {true, entry.name, static_cast<int>(type) + 1, entry.score, entry.reachedAt};
            return facts;
        }
    }
    return facts;
}

}  // namespace

WebAnswer WebRoutes::Watch(std::string_view rest, int64_t nowMs, std::string_view acceptEncoding) {
    if (watch_ == nullptr || !watch_->Loaded()) return NotFound();
    if (rest.substr(0, kFilesFolder.size()) == kFilesFolder) {
        const WatchFile* file =
            watch_->Find(rest.substr(kFilesFolder.size()), AcceptsGzip(acceptEncoding));
        if (file == nullptr) return NotFound();
        WebAnswer answer;
        answer.body = file->body;
        answer.headers = {
            {"Content-Type", file->type},
            {"X-Content-Type-Options", "nosniff"},
            {"Vary", "Accept-Encoding"},
            {"Cache-Control",
             "public, max-age=" + std::to_string(kWatchFileMaxAgeSeconds) + ", immutable"}};
        if (file->gzip) answer.headers.emplace_back("Content-Encoding", "gzip");
        answer.outcome = "watch file";
        return answer;
    }
    int64_t id = 0;
    if (!ParseId(rest, id) || !replays_) return NotFound();
    // Only for a replay the server lets download (never a hidden player's).
    std::string bytes;
    bool found = false;
    if (!replays_(id, bytes, found)) return Busy();
    if (!found) return NotFound();
    // And only while a board links it: a deleted entry's game is gone too.
    PageBoards boards;
    if (!FreshBoards(nowMs, boards)) return Busy();
    const WatchFacts facts = FactsOf(boards, id);
    if (!facts.known) return NotFound();
    WebAnswer answer;
    answer.body = watch_->RenderPage(id, facts, files_.Versioned(kIconPath));
    answer.headers = WatchPageHeaders();
    answer.outcome = "watch page";
    return answer;
}

}  // namespace scored
