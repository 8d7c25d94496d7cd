// scores/boards.h: the boards as every reader sees them: the game's reply
// (the top kBoardSize), the web page (the top kPageBoardSize) and the
// operator's listing.
//
// Which bests a board ranks is chosen once, when the server starts
// (BoardSource): with replay verification only bests a verified replay
// reached, without it every valid best. Hidden players are never shown.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scores/submission.h"

namespace scored {

constexpr int kBoardSize = 5;        // entries per game type in a reply to the game
constexpr int kPageBoardSize = 100;  // entries per board on the web page

// Verified replays download from kReplayPrefix + their id + kReplaySuffix.
constexpr std::string_view kReplayPrefix = "/replays/";
constexpr std::string_view kReplaySuffix = ".qvr";

enum class BoardSource {
    kVerified,  // only bests a verified replay reached (the server's default)
    kAll,       // every valid best (--rank-unverified)
};

struct BoardEntry {
    std::string name;
    int32_t score = 0;
    int32_t count = 0;
    int64_t reachedAt = 0;  // seconds since 1970 when this best was first reached
    std::string userId;
    int64_t order = 0;  // reached before every entry with a larger order

    bool operator==(const BoardEntry&) const = default;
};

using Board = std::vector<BoardEntry>;  // best first, at most kBoardSize
using Boards = std::array<Board, kGameTypes>;

// One line of a board as the page shows it.
struct PageEntry {
    std::string name;  // as stored; escaped by the page
    int32_t score = 0;
    int32_t count = 0;       // emails handled for that score
    int64_t reachedAt = 0;   // seconds since 1970 when the score was first reached
    bool verified = false;   // its replay was checked by the server
    std::string replayLink;  // path of its replay download; empty when there is none
};

// Best first; index 0 is game type 1 (Slow).
using PageBoards = std::array<std::vector<PageEntry>, kGameTypes>;

// Sorts each board best first (ties: the earlier order first) and cuts it to kBoardSize.
void RankBoards(Boards& boards);

// The name of a game type (1..3) as the game shows it: "Slow", "Normal", "Fast".
std::string_view GameTypeName(int type);

}  // namespace scored
