// web_page.h: the web leaderboard, an HTML page of the online boards.
//
// GET / shows the three boards (Slow, Normal, Fast), GET /?type=1..3 one of
// them: rank, name, score, emails and the date each best was first reached,
// at most kPageBoardSize entries each. The page is plain HTML5 with no
// script and no inline style; its stylesheet, font and icon are separate
// files the server also serves (see web_files.h), so the Content-Security-
// Policy can forbid everything else. Every text from the database is escaped.
//
//   auto choice = ParsePageQuery(query);          // nullopt: answer 400
//   std::string html = RenderLeaderboardPage(boards, *choice, now);  // now: seconds since 1970
//   for (auto& [name, value] : PageHeaders()) add the header
//
// An entry whose replay the server has verified gets a mark beside its name,
// and an entry with a replay to download gets a link (its path %-encoded
// where a URL needs it); both are left out when
// the entry has none. Owns no state; depends on nothing but the standard
// library and the game type count.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scores/boards.h"

namespace scored {

// The files the page links to, below the server's root; the stylesheet names
// the font relative to itself.
constexpr std::string_view kStylesheetPath = "/web/quorvane.css";
constexpr std::string_view kIconPath = "/web/quorvane.png";

// The boards the page shows: 0 for all three, 1..3 for one game type.
// Reads the query text after "?": empty, or "type=N" among other parameters,
// which are ignored. Nothing (a bad request) for a type other than 1..3, a
// repeated type or a query longer than any link of the page.
std::optional<int> ParsePageQuery(std::string_view query);

// The paths the page links its stylesheet and icon by: the plain ones, or
// the content-hashed ones the server lets browsers keep (web_files.h).
struct PageFiles {
    std::string_view stylesheet = kStylesheetPath;
    std::string_view icon = kIconPath;
};

// The whole page; `shown` as ParsePageQuery returns it, `now` (seconds since
// 1970) dates it. Entries beyond kPageBoardSize are left out.
std::string RenderLeaderboardPage(const PageBoards& boards, int shown, int64_t now,
                                  const PageFiles& files = {});

// Text made safe inside HTML text and quoted attribute values: & < > " '
// become character references, and anything but printable ASCII becomes "?"
// (names are ASCII; a damaged byte must not break the page's UTF-8).
std::string EscapeHtml(std::string_view text);

// The headers every page response carries: type and charset, the content
// security policy, nosniff, no framing, no referrer, and how long a browser
// may keep it (`maxAgeSeconds`).
std::vector<std::pair<std::string, std::string>> PageHeaders(int maxAgeSeconds);

}  // namespace scored
