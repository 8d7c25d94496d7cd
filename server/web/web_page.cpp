// web_page.cpp: the HTML of the web leaderboard and its headers.
//
// Builds the page by appending to one string; every piece of text that comes
// from the database goes through EscapeHtml, and every number is formatted
// here, so nothing in the output is markup a player chose.
#include "web/web_page.h"

#include <cctype>
#include <ctime>

#include "scores/reply.h"  // FormatDate, the date the game's boards carry

namespace scored {

namespace {

constexpr size_t kMaxPageQuery = 256;  // far beyond "type=3" and a few tracking tags
constexpr std::string_view kTypeKey = "type";
constexpr std::array<std::string_view, kGameTypes> kTypeIds = {"slow", "normal", "fast"};

// The policy allows the page's own stylesheet, font and images and nothing
// else: no script of any kind, no inline style, no forms, no framing. Fetches
// of its own origin are allowed for tools that read robots.txt from inside
// the page; with no script, the page itself makes none.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; style-src 'self'; font-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The minute as HTML's machine form ("2026-12-11T09:30Z") or as people read it.
std::string MinuteText(int64_t seconds, bool machine) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm when {};
    gmtime_r(&t, &when);
    char text[32];
    strftime(text, sizeof text, machine ? "%Y-%m-%dT%H:%MZ" : "%Y-%m-%d %H:%M UTC", &when);
    return text;
}

// 1234567 as "1 234 567" with thin no-break spaces, so long scores stay readable.
std::string GroupedNumber(int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += "&#8239;";
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

// The stored name without the spaces the game pads it with.
std::string_view TrimmedName(std::string_view name) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    return name;
}

void AppendHead(std::string& out, int shown, const PageFiles& files) {
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += "<title>Quorvane online scores";
    if (shown != 0) {
        out += ": ";
        out += GameTypeName(shown);
    }
    out += "</title>\n<meta name=\"description\" content=\"The best scores of Quorvane players";
    if (shown != 0) {
        out += " on the ";
        out += GameTypeName(shown);
        out += " board";
    }
    out += ", with verified games to watch.\">\n<link rel=\"stylesheet\" href=\"";
    out += files.stylesheet;
    out += "\">\n<link rel=\"icon\" type=\"image/png\" href=\"";
    out += files.icon;
    out += "\">\n</head>\n";
}

void AppendBanner(std::string& out, int shown, const PageFiles& files) {
    out += "<header>\n<img class=\"logo\" src=\"";
    out += files.icon;
    out += "\" alt=\"\" width=\"64\" height=\"64\">\n";
    out += "<div>\n<h1>Quorvane</h1>\n<p class=\"tagline\">Online scores</p>\n</div>\n</header>\n";
    out += "<nav aria-label=\"Boards\">\n<ul>\n";
    for (int type = 0; type <= kGameTypes; ++type) {
        out += "<li><a href=\"/";
        if (type != 0) out += "?type=" + std::to_string(type);
        out += "\"";
        if (type == shown) out += " class=\"current\"";
        out += ">";
        out += type == 0 ? std::string_view("All boards") : GameTypeName(type);
        out += "</a></li>\n";
    }
    out += "</ul>\n</nav>\n";
}

// A link as a valid URL: what may not stand in one ("\"", "<", a space,
// bytes beyond ASCII...) becomes %XX.
std::string EncodeLinkPath(std::string_view link) {
    static constexpr std::string_view kKept = "-._~/?=&:+,;@!$*()%";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : link) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || kKept.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

// The verified mark and the replay link of one entry, when it has them.
void AppendEntryMarks(std::string& out, const PageEntry& entry) {
    if (entry.verified) {
        out +=
            " <span class=\"verified\" title=\"Replay verified by the server\">"
            "&#10004;<span class=\"hidden\"> verified</span></span>";
    }
    if (!entry.replayLink.empty()) {
        out += " <a class=\"replay\" href=\"";
        out += EscapeHtml(EncodeLinkPath(entry.replayLink));
        out += "\" download>replay</a>";
    }
    // A verified replay also plays in the browser, on its watch page.
    if (entry.verified && entry.replayLink.starts_with(kReplayPrefix) &&
        entry.replayLink.ends_with(kReplaySuffix)) {
        const std::string_view link = entry.replayLink;
        out += " <a class=\"watch\" href=\"/watch/";
        out += EscapeHtml(EncodeLinkPath(link.substr(
            kReplayPrefix.size(), link.size() - kReplayPrefix.size() - kReplaySuffix.size())));
        out += "\">Watch</a>";
    }
}

void AppendRow(std::string& out, int rank, const PageEntry& entry) {
    out += "<tr><td class=\"rank\">";
    out += std::to_string(rank);
    out += "</td><td class=\"name\"><span class=\"player\">";
    out += EscapeHtml(TrimmedName(entry.name));
    out += "</span>";
    AppendEntryMarks(out, entry);
    out += "</td><td class=\"score\">";
    out += GroupedNumber(entry.score);
    out += "</td><td class=\"count\">";
    out += GroupedNumber(entry.count);
    const std::string day = FormatDate(entry.reachedAt);
    out += "</td><td class=\"date\"><time datetime=\"" + day + "\">" + day + "</time></td></tr>\n";
}

void AppendBoard(std::string& out, int type, const std::vector<PageEntry>& board) {
    out += "<section class=\"board\" id=\"";
    out += kTypeIds[type - 1];
    out += "\">\n<h2>";
    out += GameTypeName(type);
    out += "</h2>\n";
    if (board.empty()) {
        out += "<p class=\"empty\">No scores yet.</p>\n</section>\n";
        return;
    }
    out +=
        "<table>\n<thead><tr><th scope=\"col\" class=\"rank\">#</th>"
        "<th scope=\"col\" class=\"name\">Name</th><th scope=\"col\" class=\"score\">Score</th>"
        "<th scope=\"col\" class=\"count\">Emails</th>"
        "<th scope=\"col\" class=\"date\">Date</th></tr></thead>\n<tbody>\n";
    const size_t shown = board.size() < size_t(kPageBoardSize) ? board.size() : kPageBoardSize;
    for (size_t i = 0; i < shown; ++i) AppendRow(out, static_cast<int>(i + 1), board[i]);
    out += "</tbody>\n</table>\n</section>\n";
}

}  // namespace

std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += (c >= 32 && c <= 126) ? c : '?';
        }
    }
    return out;
}

std::optional<int> ParsePageQuery(std::string_view query) {
    if (query.size() > kMaxPageQuery) return std::nullopt;
    int shown = 0;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const size_t eq = pair.find('=');
        if (pair.substr(0, eq) != kTypeKey) continue;
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        if (shown != 0 || value.size() != 1 || value[0] < '1' || value[0] > '0' + kGameTypes) {
            return std::nullopt;
        }
        shown = value[0] - '0';
    }
    return shown;
}

std::string RenderLeaderboardPage(const PageBoards& boards, int shown, int64_t now,
                                  const PageFiles& files) {
    std::string out;
    out.reserve(4096 + 320 * kPageBoardSize * kGameTypes);
    AppendHead(out, shown, files);
    out += "<body>\n";
    AppendBanner(out, shown, files);
    out += "<main>\n";
    for (int type = 1; type <= kGameTypes; ++type) {
        if (shown == 0 || shown == type) AppendBoard(out, type, boards[type - 1]);
    }
    out += "</main>\n<footer>\n<p>The best score of each player, ";
    out += std::to_string(kPageBoardSize);
    out += " per board. Updated <time datetime=\"" + MinuteText(now, true) + "\">" +
           MinuteText(now, false) + "</time>.</p>\n</footer>\n</body>\n</html>\n";
    return out;
}

std::vector<std::pair<std::string, std::string>> PageHeaders(int maxAgeSeconds) {
    return {
        {"Content-Type", "text/html; charset=utf-8"},
        {"Content-Security-Policy", std::string(kContentSecurityPolicy)},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "public, max-age=" + std::to_string(maxAgeSeconds)},
    };
}

}  // namespace scored
