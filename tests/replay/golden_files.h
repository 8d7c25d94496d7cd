// golden_files.h: the committed golden replays as the re-run tests read them,
// with the data folder they were recorded on. Needs QV_DATA_FOLDER and
// QV_GOLDEN_FOLDER from the test's build.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/replay_file.h"
#include "replay/resim.h"

inline ReplayOptions Options() {
    ReplayOptions o;
    o.dataFolder = QV_DATA_FOLDER;
    return o;
}

// A golden replay, decoded; a failure to read or decode it fails the test.
inline ReplayFile Golden(const char* file) {
    std::vector<uint8_t> bytes;
    const std::string path = std::string(QV_GOLDEN_FOLDER) + "/" + file;
    EXPECT_EQ(bbReplayReadFile(path, bytes), "");
    ReplayFile r;
    EXPECT_EQ(bbReplayDecode(bytes, r), "") << path;
    return r;
}
