// golden_uploads.h: the committed golden replays as the server tests upload
// them, and whose they are. Needs QV_GOLDEN_FOLDER from the test's build.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include "game/replay_file.h"

// The bytes of tests/replay/golden/<name>.
inline std::string ReadGolden(const std::string& name) {
    std::ifstream in(std::string(QV_GOLDEN_FOLDER) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The player a replay's header names.
inline std::string GoldenUser(const std::string& bytes) {
    ReplayFile replay;
    EXPECT_EQ(bbReplayDecode(
                  std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), replay),
              "");
    return replay.userId;
}
