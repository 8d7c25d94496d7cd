// The replays folder: each finished game is written whole under a name that
// tells its order, speed and score; the best game of each speed and the ten
// most recent stay, older ones go; a folder that cannot be written only
// costs that game its replay; a killed writer's temporary file is mended.
#include "game/recorder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "game/replay_file.h"

namespace fs = std::filesystem;

namespace {

class RecorderStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder =
            fs::temp_directory_path() /
            ("qv-replays-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    static ReplayFile Game(int type, int score) {
        ReplayFile r;
        r.build = "test";
        r.gameType = type;
        r.score = score;
        r.updates = 60;
        r.checkpoints = {{60, 1}};
        r.snapshot.assign(100, 1);
        r.tape.assign(100, 2);
        return r;
    }

    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
        return names;
    }

    fs::path folder;
};

TEST_F(RecorderStoreTest, KeepsTheBestOfEachSpeedAndTheTenMostRecent) {
    // Game 2 is the best Slow game, game 5 the best Fast one; fourteen more
    // Normal games follow.
    const int scores[] = {100, 900, 50, 30, 700};
    const int types[] = {1, 1, 2, 3, 3};
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(bbRecorderStore(Game(types[i], scores[i]), folder));
    for (int i = 0; i < 14; ++i) ASSERT_TRUE(bbRecorderStore(Game(2, 10 * i), folder));
    std::ofstream(folder / "notes.txt") << "a player's own file";

    std::set<std::string> expected = {"game-000002-t1-s900.qvr", "game-000005-t3-s700.qvr",
                                      "notes.txt"};
    for (int i = 4; i < 14; ++i)
        expected.insert("game-" + std::string(i + 6 < 10 ? "00000" : "0000") +
                        std::to_string(i + 6) + "-t2-s" + std::to_string(10 * i) + ".qvr");
    EXPECT_EQ(Files(), expected);

    // What was kept reads back as written.
    std::vector<uint8_t> bytes;
    ASSERT_EQ(bbReplayReadFile((folder / "game-000002-t1-s900.qvr").string(), bytes), "");
    ReplayFile back;
    ASSERT_EQ(bbReplayDecode(bytes, back), "");
    EXPECT_EQ(back.score, 900);
    EXPECT_EQ(back.tape, Game(1, 900).tape);
}

TEST_F(RecorderStoreTest, AFolderThatCannotBeWrittenOnlyLosesTheReplay) {
    fs::create_directories(folder);
    std::ofstream(folder / "replays") << "a file where the folder should be";
    EXPECT_FALSE(bbRecorderStore(Game(2, 10), (folder / "replays").string()));
    EXPECT_EQ(Files(), std::set<std::string>{"replays"});  // no temporary file left
}

// A process id that no process has: a child that has already ended.
long DeadPid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

TEST_F(RecorderStoreTest, TheWritesOfKilledProcessesAreMendedAndLiveOnesLeftAlone) {
    fs::create_directories(folder);
    const std::vector<uint8_t> whole = bbReplayEncode(Game(3, 770));
    const long dead = DeadPid();
    std::ofstream(folder / (".writing-" + std::to_string(dead)), std::ios::binary)
        .write(reinterpret_cast<const char*>(whole.data()),
               static_cast<std::streamsize>(whole.size()));
    const long deadToo = DeadPid();
    std::ofstream(folder / (".writing-" + std::to_string(deadToo)), std::ios::binary)
        .write(reinterpret_cast<const char*>(whole.data()),
               static_cast<std::streamsize>(whole.size() / 2));
    const std::string live = ".writing-" + std::to_string(getppid());
    std::ofstream(folder / live) << "a write under way";
    std::ofstream(folder / ".writing-notapid") << "not ours";

    ASSERT_TRUE(bbRecorderStore(Game(2, 10), folder));
    EXPECT_EQ(Files(), (std::set<std::string>{"game-000001-t2-s10.qvr", "game-000002-t3-s770.qvr",
                                              live, ".writing-notapid"}));
    std::vector<uint8_t> bytes;
    ASSERT_EQ(bbReplayReadFile((folder / "game-000002-t3-s770.qvr").string(), bytes), "");
    EXPECT_EQ(bytes, whole);
}

}  // namespace
