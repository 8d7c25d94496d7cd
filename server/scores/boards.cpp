// scores/boards.cpp: ranking a board and naming the game types.
#include "scores/boards.h"

#include <algorithm>

namespace scored {

namespace {

constexpr std::array<std::string_view, kGameTypes> kTypeNames = {"Slow", "Normal", "Fast"};

}  // namespace

void RankBoards(Boards& boards) {
    for (Board& board : boards) {
        std::stable_sort(board.begin(), board.end(), [](const BoardEntry& a, const BoardEntry& b) {
            // Higher score first; among equal scores the smaller order, the best reached earlier,
            // ranks above.
            return a.score != b.score ? a.score > b.score : a.order < b.order;
        });
        if (board.size() > kBoardSize) board.resize(kBoardSize);
    }
}

std::string_view GameTypeName(int type) {
    // Any type outside 1..kGameTypes, such as 0, gives "?" instead of indexing the array.
    return type >= 1 && type <= kGameTypes ? kTypeNames[type - 1] : std::string_view("?");
}

}  // namespace scored
