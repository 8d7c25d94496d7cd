// golden.h: the scripted and bot games behind the committed golden replays.
#pragma once

#include <cstdint>

struct GoldenGame {
    const char* file;
    int gameType;
    uint32_t playUpdates;
    bool bot = false;  // played by the bot (minutes long) instead of the script
};

inline constexpr GoldenGame kGoldenGames[] = {
    {"slow.qvr", 1, 1800},
    {"fast.qvr", 3, 5400},
    {"long.qvr", 1, 5 * 60 * 60, true},
};
