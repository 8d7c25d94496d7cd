// golden.h: the scripted games behind the committed golden replays.
#pragma once

#include <cstdint>

struct GoldenGame {
    const char* file;
    int gameType;
    uint32_t playUpdates;
};

inline constexpr GoldenGame kGoldenGames[] = {
    {"slow.qvr", 1, 1800},
    {"fast.qvr", 3, 5400},
};
