// Data paths, whole-file loads and the atomically replaced state file.
#include "host/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/host.h"

namespace {

// Binary mode returns the bytes exactly as stored, with no newline translation, so a save can be
// checked byte for byte.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Names in the working folder other than the state file.
std::string OtherFiles() {
    // Each name is followed by a blank, so an empty result means no temporary or stray file was
    // left beside the state file.
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().filename() != ".tarvikstate")
            names += entry.path().filename().string() + " ";
    return names;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed when the statement ends and the file
    // is complete before the next line reads it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs each test in a fresh, empty working folder.
class FilesTest : public testing::Test {
  protected:
    // mkdtemp fills in the XXXXXX of pattern in place, so pattern then holds the path of the
    // folder it created.
    void SetUp() override {
        char pattern[] = "/tmp/quorvane-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // The previous folder is saved so TearDown can return to it. Changing into the new folder
        // makes ".tarvikstate" and "./" names resolve inside it.
        ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
        ASSERT_EQ(chdir(folder_.c_str()), 0);
    }
    void TearDown() override {
        // The real file operations are restored even when a test stopped partway, so an injected
        // failure never carries over into the next test.
        bbResetStateFileOps();
        ASSERT_EQ(chdir(previous_), 0);
        {
            // remove_all is given an error code so that a failed cleanup does not throw during
            // TearDown.
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    std::string folder_;
    char previous_[4096] = {};
    BBGlfwGame host_;
};

// A name stays as given when it starts with "." or "/", or when a ":" is followed directly by "/".
// Any other name gets the data prefix.
TEST(DataPath, NamesBecomeDataPathsUnlessTheyCarryARoot) {
    struct Case {
        String name, path;
    };
    const Case cases[] = {
        {u"512/gfx.png", u"tarvik://data/512/gfx.png"},
        {u"./x.png", u"./x.png"},
        {u"/x.png", u"/x.png"},
        {u"tarvik://data/x.png", u"tarvik://data/x.png"},
        {u"C:/x.png", u"C:/x.png"},
        // The first "/" does not directly follow the ":".
        {u"a/b:/c", u"tarvik://data/a/b:/c"},
    };
    // The name is printed as UTF-8 so that a failing case can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(bb_data_FixDataPath(c.name), c.path) << bbStringToUtf8(c.name);
}

TEST_F(FilesTest, TarvikPathsMapNextToTheExecutable) {
    char exe[4096];
    // readlink does not add a terminating zero, so one byte is left free and the string is built
    // from the returned length n.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string folder(exe, static_cast<size_t>(n));
    // Everything after the last "/" is the executable's own name, so it is cut off to leave its
    // folder.
    folder = folder.substr(0, folder.rfind('/'));
    const std::string app = folder;

    EXPECT_EQ(host_.PathToFilePath(u"tarvik://data/512/gfx.png"), app + "/data/512/gfx.png");
    EXPECT_EQ(host_.PathToFilePath(u"tarvik://internal/a.txt"), app + "/internal/a.txt");
    EXPECT_EQ(host_.PathToFilePath(u"tarvik://external/b"), app + "/external/b");
    // An unknown tarvik area maps to an empty path, and opening such a path gives nullptr instead
    // of falling back to some other location.
    EXPECT_EQ(host_.PathToFilePath(u"tarvik://other/x"), "");
    // A path without the tarvik prefix is passed through unchanged.
    EXPECT_EQ(host_.PathToFilePath(u"./.tarvikstate"), "./.tarvikstate");
    EXPECT_EQ(host_.OpenFile(u"tarvik://other/x", u"rb"), nullptr);
}

TEST_F(FilesTest, LoadDataReadsWholeFilesAcrossChunkBoundaries) {
    // The sizes sit on either side of 4096 and 8192 so that a read done in chunks is checked at
    // each chunk edge. Size 0 checks an empty file.
    for (size_t size : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 10000u}) {
        std::string bytes(size, '\0');
        // i * 7 + 3 gives bytes that vary from position to position, so a repeated or reordered
        // chunk would not compare equal.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
        WriteFile("blob", bytes);
        // data starts out non-empty, which shows that LoadData replaces the contents instead of
        // appending to them.
        std::vector<uint8_t> data{1, 2, 3};
        ASSERT_TRUE(host_.LoadData(u"./blob", data)) << size;
        EXPECT_EQ(std::string(data.begin(), data.end()), bytes) << size;
    }
}

TEST_F(FilesTest, MissingFilesGiveNothing) {
    std::vector<uint8_t> data{9};
    EXPECT_FALSE(host_.LoadData(u"./missing", data));
    // A failed load leaves the caller's buffer exactly as it was.
    EXPECT_EQ(data, std::vector<uint8_t>{9});
    EXPECT_EQ(host_.LoadString(u"./missing"), u"");
    EXPECT_EQ(host_.LoadState(), u"");
}

TEST_F(FilesTest, LoadStringDecodesMarksAndFallsBackToBytes) {
    // A lone 0xE9 byte is not valid UTF-8, so the load falls back to one character per byte and
    // gives U+00E9.
    WriteFile("latin", "caf\xE9");
    EXPECT_EQ(host_.LoadString(u"./latin"), u"caf\u00e9");
    // The FF FE mark selects little-endian UTF-16, and 41 00 then decodes as the single unit "A".
    WriteFile("utf16", std::string("\xFF\xFE\x41\x00", 4));
    EXPECT_EQ(host_.LoadString(u"./utf16"), u"A");
}

TEST_F(FilesTest, StateRoundTripsAsUtf8OfEachUnit) {
    // The record holds a character outside the basic plane, which is stored as two UTF-16 units,
    // each of which is then written as UTF-8 of its own.
    const String record = u"ZOLT_v2.0|Jos\u00e9|\U0001F600|";
    ASSERT_EQ(host_.SaveState(record), 0);
    EXPECT_EQ(ReadFile(".tarvikstate"), bbStringToUtf8(record));
    // "ZOLT_v2.0|Jos" is 13 bytes long, so the é starts at byte 13 and takes the two bytes C3 A9.
    EXPECT_EQ(ReadFile(".tarvikstate").substr(13, 2), "\xC3\xA9");
    EXPECT_EQ(host_.LoadState(), record);

    // Saving an empty record leaves an empty file instead of keeping the old contents.
    ASSERT_EQ(host_.SaveState(u""), 0);
    EXPECT_EQ(ReadFile(".tarvikstate"), "");
}

TEST_F(FilesTest, LatinOneStateFileLoadsOneCharacterPerByte) {
    // E9 and FF cannot begin valid UTF-8 sequences here, so the state loads as one character per
    // byte.
    WriteFile(".tarvikstate", "ZOLT\xE9\xFF");
    EXPECT_EQ(host_.LoadState(), u"ZOLT\u00e9\u00ff");
}

// Each failing step of a save: the old record must stay byte for byte.
TEST_F(FilesTest, FailedSaveKeepsTheOldRecordAndLeavesNoTemporaryFile) {
    struct Case {
        const char* name;
        StateFileOps ops;
    };
    // Each case starts from the real operations and replaces only one of them, so each failure is
    // tested on its own.
    const StateFileOps system = bbStateFileOps();
    StateFileOps shortWrite = system;
    // Every call writes one byte while more than one is left and returns 0 for the last byte, so
    // even a loop that retries short writes ends with a zero-progress write before the record is
    // complete.
    shortWrite.write = [](int, const void*, size_t length) -> ssize_t {
        return length > 1 ? 1 : 0;  // one byte, then a full disk
    };
    StateFileOps failedWrite = system;
    failedWrite.write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    StateFileOps failedSync = system;
    failedSync.fsync = [](int) { return -1; };
    StateFileOps failedClose = system;
    // The descriptor is really closed, so nothing leaks, and failure is reported afterwards.
    failedClose.close = [](int fd) {
        ::close(fd);
        errno = EDQUOT;
        return -1;
    };
    StateFileOps failedRename = system;
    failedRename.rename = [](const char*, const char*) { return -1; };
    const Case cases[] = {{"short write", shortWrite},
                          {"write error", failedWrite},
                          {"fsync error", failedSync},
                          {"close error", failedClose},
                          {"rename error", failedRename}};

    const std::string old = "ZOLT_v2.0|old record|";
    for (const Case& c : cases) {
        WriteFile(".tarvikstate", old);
        bbSetStateFileOps(c.ops);
        // -2 is the result once writing had begun and then failed. The unwritable cases further
        // down get -1.
        EXPECT_EQ(host_.SaveState(u"ZOLT_v2.0|a new and longer record|"), -2) << c.name;
        // The real operations are restored before the checks and the next case, so only this
        // case's save sees the failure.
        bbResetStateFileOps();
        EXPECT_EQ(ReadFile(".tarvikstate"), old) << c.name;
        // Whichever step failed, the temporary file must be gone.
        EXPECT_EQ(OtherFiles(), "") << c.name;
    }
}

TEST_F(FilesTest, SaveIntoAnUnwritableFolderFailsWithoutWriting) {
    // No file can be created in /proc, so the save fails at its first step and returns -1.
    ASSERT_EQ(chdir("/proc"), 0);  // nothing can be created here
    EXPECT_EQ(host_.SaveState(u"x"), -1);
    ASSERT_EQ(chdir(folder_.c_str()), 0);
}

// The account saves run under when the tests run as root, who may write
// anything whatever its permissions say.
constexpr uid_t kPlayer = 65534;  // nobody

// Hands the working folder and what is in it to the player account.
void GiveToPlayer(const std::string& folder) {
    // Without root the files already belong to the account running the tests, and saves run under
    // that account.
    if (geteuid() != 0) return;
    // lchown changes a symlink itself rather than the file it points to.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        ASSERT_EQ(lchown(entry.path().c_str(), kPlayer, kPlayer), 0) << entry.path();
    ASSERT_EQ(chown(folder.c_str(), kPlayer, kPlayer), 0);
}

// SaveState's result from a child process running as the player.
int SaveAsPlayer(BBGame& host, const String& text) {
    // Buffered output is flushed before fork so that the child does not print it a second time.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The group is dropped before the user, because setgid would be refused once the process
        // had given up root. Exit code 100 marks that the switch failed.
        if (geteuid() == 0 && (setgid(kPlayer) != 0 || setuid(kPlayer) != 0)) _exit(100);
        // An exit status holds only 8 bits, so -1 leaves as 255 and -2 as 254.
        _exit(host.SaveState(text) & 0xff);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // 1000 stands for a child that crashed or could not switch accounts. SaveState never returns
    // that value, so the check fails.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 100) return 1000;
    // The int8_t cast turns 255 back into -1 and 254 back into -2.
    return static_cast<int8_t>(WEXITSTATUS(status));
}

// Names in a folder, sorted, separated by blanks.
std::string Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The names are sorted so the comparison does not depend on the order in which the folder
    // lists them.
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += name + " ";
    return text;
}

TEST_F(FilesTest, LinkedStateFileIsSavedThroughTheLink) {
    struct Case {
        const char* what;
        std::string link;    // where ./.tarvikstate points
        std::string target;  // the file that must hold the record
        bool targetExists;
    };
    const Case cases[] = {
        {"relative link", "dotfiles/tarvikstate", "dotfiles/tarvikstate", true},
        {"absolute link", folder_ + "/dotfiles/tarvikstate", "dotfiles/tarvikstate", true},
        {"link to a missing file", "dotfiles/tarvikstate", "dotfiles/tarvikstate", false},
        {"link to a link", "dotfiles/hop", "dotfiles/tarvikstate", true},
    };
    const String record = u"ZOLT_v2.0|through the link|";
    for (const Case& c : cases) {
        std::filesystem::create_directory("dotfiles");
        // When the target exists, its old record is longer than the new one, so a save that did
        // not truncate would leave a tail behind.
        if (c.targetExists) WriteFile("dotfiles/tarvikstate", "ZOLT_v2.0|a longer old record|");
        // hop is created in every case, so each listing expects it. In the link-to-a-link case the
        // chain is .tarvikstate, then dotfiles/hop, then dotfiles/tarvikstate.
        std::filesystem::create_symlink("tarvikstate", "dotfiles/hop");
        // A relative link target is resolved from the folder that holds the link, which is the
        // working folder.
        std::filesystem::create_symlink(c.link, ".tarvikstate");

        EXPECT_EQ(host_.SaveState(record), 0) << c.what;
        // The link must still be a link: the record goes to the file at the end of the chain, and
        // the link is not replaced by a regular file.
        EXPECT_TRUE(std::filesystem::is_symlink(".tarvikstate")) << c.what;
        EXPECT_EQ(ReadFile(c.target), bbStringToUtf8(record)) << c.what;
        EXPECT_EQ(host_.LoadState(), record) << c.what;
        // No temporary file is left in either folder.
        EXPECT_EQ(Listing("."), ".tarvikstate dotfiles ") << c.what;
        EXPECT_EQ(Listing("dotfiles"), "hop tarvikstate ") << c.what;
        std::filesystem::remove_all("dotfiles");
        std::filesystem::remove(".tarvikstate");
    }
}

TEST_F(FilesTest, SomethingOtherThanAWritableFileIsNotReplaced) {
    // A directory in the state file's place.
    std::filesystem::create_directories(".tarvikstate/inside");
    // A directory where the state file belongs is refused with -1 and left with its contents
    // untouched.
    EXPECT_EQ(host_.SaveState(u"x"), -1);
    EXPECT_TRUE(std::filesystem::is_directory(".tarvikstate/inside"));
    EXPECT_EQ(Listing("."), ".tarvikstate ");
    std::filesystem::remove_all(".tarvikstate");

    // A state file the player made read-only.
    const std::string old = "ZOLT_v2.0|kept|";
    WriteFile(".tarvikstate", old);
    // The file is read-only, but root may write it anyway, so the save runs as the player account.
    ASSERT_EQ(chmod(".tarvikstate", 0444), 0);
    GiveToPlayer(folder_);
    // The folder is still writable, yet replacing the read-only file by a rename is refused too,
    // and the old record stays.
    EXPECT_EQ(SaveAsPlayer(host_, u"ZOLT_v2.0|new|"), -1);
    EXPECT_EQ(ReadFile(".tarvikstate"), old);
    EXPECT_EQ(Listing("."), ".tarvikstate ");
}

TEST_F(FilesTest, WritableStateFileInALockedFolderIsRewrittenInPlace) {
    WriteFile(".tarvikstate", "ZOLT_v2.0|an old record that is longer|");
    ASSERT_EQ(chmod(".tarvikstate", 0644), 0);
    GiveToPlayer(folder_);
    // The player cannot create a temporary file in a read-only folder, so the file itself is
    // rewritten. The new record is shorter, which checks that the old tail is cut off.
    ASSERT_EQ(chmod(folder_.c_str(), 0555), 0);
    EXPECT_EQ(SaveAsPlayer(host_, u"ZOLT_v2.0|short|"), 0);
    EXPECT_EQ(ReadFile(".tarvikstate"), "ZOLT_v2.0|short|");
    EXPECT_EQ(Listing("."), ".tarvikstate ");

    // A failed flush there is reported, not taken for a save.
    bbSetStateFileOps({bbStateFileOps().write, [](int) { return -1; }, bbStateFileOps().close,
                       bbStateFileOps().rename});
    // A failed flush during an in-place rewrite also returns -2.
    EXPECT_EQ(SaveAsPlayer(host_, u"ZOLT_v2.0|unsynced|"), -2);
    bbResetStateFileOps();
    // Write permission is restored so that TearDown can remove the folder.
    ASSERT_EQ(chmod(folder_.c_str(), 0700), 0);
}

TEST_F(FilesTest, NextSaveRemovesTemporaryFilesOfKilledSaves) {
    // The temporary file of a save whose process is gone...
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const std::string stale = ".tarvikstate.new" + std::to_string(dead);
    WriteFile(stale, "ZOLT_v2.0|half");
    // ...and one of a save still running, which must be left to finish.
    const std::string running = ".tarvikstate.new" + std::to_string(getppid());
    WriteFile(running, "ZOLT_v2.0|in progress");
    // A name that has the prefix but no process id after it is not one of these temporary files
    // and is kept.
    WriteFile(".tarvikstate.newest", "not ours");

    ASSERT_EQ(host_.SaveState(u"ZOLT_v2.0|next|"), 0);
    EXPECT_EQ(ReadFile(".tarvikstate"), "ZOLT_v2.0|next|");
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(running));
    EXPECT_TRUE(std::filesystem::exists(".tarvikstate.newest"));
}

TEST(Date, FillsAtMostSevenEntries) {
    BBGame host;
    int32_t three[3] = {-1, -1, -1};
    // With a count of 3 only the first three entries are filled, and each is checked against its
    // plausible range.
    host.GetDate(three, 3);
    EXPECT_GE(three[0], 2024);
    EXPECT_GE(three[1], 1);
    EXPECT_LE(three[1], 12);
    EXPECT_GE(three[2], 1);
    EXPECT_LE(three[2], 31);

    int32_t ten[10];
    for (int32_t& v : ten) v = -7;
    host.GetDate(ten, 10);
    EXPECT_EQ(ten[6], 0);  // milliseconds are always 0
    EXPECT_LE(ten[3], 23);
    // Entries past the seventh keep their -7.
    EXPECT_EQ(ten[7], -7);
    EXPECT_EQ(ten[9], -7);

    int32_t none[1] = {-5};
    // A count of 0 writes nothing at all.
    host.GetDate(none, 0);
    EXPECT_EQ(none[0], -5);
}

}  // namespace
