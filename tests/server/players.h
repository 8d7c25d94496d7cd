// players.h: submissions and board names as the server tests write them.
#pragma once

#include <string>
#include <vector>

#include "scores/submission.h"

namespace scoredtest {

// A player's submission with these bests per game type, each scored by
// emails of ten points.
inline scored::Submission Player(const std::string& userId, const std::string& name, int slow,
                                 int normal = 0, int fast = 0) {
    scored::Submission s;
    s.userId = userId;
    s.name = name;
    s.version = 1;
    s.bests = {{{slow, slow / 10}, {normal, normal / 10}, {fast, fast / 10}}};
    return s;
}

// The names of a board's entries, best first.
template <typename Board>
std::vector<std::string> Names(const Board& board) {
    std::vector<std::string> names;
    for (const auto& entry : board) names.push_back(entry.name);
    return names;
}

}  // namespace scoredtest
