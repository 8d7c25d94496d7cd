// save_kill_test.cpp: the game killed outright while it saves.
//
// A helper saves numbered records in a loop; the test kills it with SIGKILL
// at a random moment, many times over, and checks after each kill that the
// state file is exactly the last record the helper finished or the one it was
// writing, never a mix or a piece, and that the game's loader reads that
// record's scores back, and that killed saves do not pile up temporary files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "fault/process.h"
#include "fault/save_generation.h"

namespace {

constexpr int kKills = 100;                                // helper runs, each ended by SIGKILL
constexpr int kMaxKillDelayUs = 20000;                     // a few saves' worth after the first
constexpr auto kFirstSaveWait = std::chrono::seconds(20);  // far beyond a healthy save

class TextHost : public BBGame {
  public:
    String LoadState() override { return state; }
    String state;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The generation the last whole line of the helper's output names.
int LastFinished(const std::string& output) {
    const size_t end = output.rfind('\n');
    if (end == std::string::npos) return 0;
    const size_t start = output.rfind('\n', end - 1);
    return std::atoi(output.c_str() + (start == std::string::npos ? 0 : start + 1));
}

TEST(SaveKill, StateFileIsAlwaysTheOldOrTheNewRecord) {
    char pattern[] = "/tmp/quorvane-savekill-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string stateFile = folder + "/.tarvikstate";

    TextHost host;
    faulttest::StartFramework(host);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayUs(0, kMaxKillDelayUs);

    for (int kill = 0; kill < kKills; ++kill) {
        faulttest::ChildProcess saver;
        ASSERT_TRUE(saver.Start({FAULT_SAVER, folder}));
        ASSERT_TRUE(saver.WaitForLine(kFirstSaveWait)) << "kill " << kill;
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        saver.Kill();

        const int finished = LastFinished(saver.output());
        ASSERT_GE(finished, 1);
        const std::string text = ReadFile(stateFile);
        int found = 0;
        for (int g : {finished, finished + 1}) {
            if (text == bbStringToUtf8(faulttest::GenerationRecord(g))) found = g;
        }
        ASSERT_NE(found, 0) << "kill " << kill << ": " << text.size()
                            << " bytes that are neither generation " << finished << " nor the next";

        // Only the save just killed may have left its temporary file: each
        // save clears away those of earlier, dead savers.
        int temporaries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            temporaries += entry.path().filename().string().rfind(".tarvikstate.new", 0) == 0;
        ASSERT_LE(temporaries, 1) << "kill " << kill;

        host.state = bbDecodeText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        bb_zolt_Load();
        EXPECT_EQ(bb_zolt_ZOLT_Score[0], found) << "kill " << kill;
        EXPECT_EQ(bb_zolt_ZOLT_Score[kZoltScoreEntries - 1],
                  10 * ((found + kZoltScoreEntries - 1) % 997))
            << "kill " << kill;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
