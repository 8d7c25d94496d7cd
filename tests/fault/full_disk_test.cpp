// full_disk_test.cpp: saving onto a disk with too little room left.
//
// The disk is a tiny tmpfs mounted in a private mount namespace (as root, or
// in a user namespace of our own); where no tmpfs can be mounted, writes of
// the state file fail with ENOSPC through the host's StateFileOps seam once
// the same room is used up. Each case saves an old record, fills the disk to
// leave a given room, and saves a bigger new one: the save must fail, the old
// record must still be there whole, and no temporary file may be left; once
// room is made, the new record saves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fault/save_generation.h"
#include "host/files.h"

namespace {

constexpr const char* kDiskSize = "size=256k";  // a few records' worth
constexpr size_t kPage = 4096;                  // tmpfs hands out space in pages

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool WriteText(const std::string& path, const std::string& text) {
    return static_cast<bool>(std::ofstream(path) << text);
}

// A private mount namespace, entering a user namespace first when not root.
bool PrivateMounts() {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        WriteText("/proc/self/setgroups", "deny");
        if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    } else if (unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Room left on the injected disk when no tmpfs is available.
size_t g_injectedRoom = 0;

ssize_t WriteWithinRoom(int fd, const void* data, size_t length) {
    if (g_injectedRoom == 0) {
        errno = ENOSPC;
        return -1;
    }
    const size_t n = std::min(length, g_injectedRoom);
    const ssize_t written = ::write(fd, data, n);
    if (written > 0) g_injectedRoom -= static_cast<size_t>(written);
    return written;
}

class FullDiskTest : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvane-fulldisk-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ASSERT_EQ(chdir(folder_.c_str()), 0);
        faulttest::StartFramework(host_);
    }
    void TearDown() override {
        bbResetStateFileOps();
        EXPECT_EQ(chdir("/"), 0);
        if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
        std::filesystem::remove_all(folder_);
    }

    // A tmpfs on the folder, or false (the seam is used instead).
    bool MountTinyDisk() {
        static const bool isolated = PrivateMounts();
        if (!isolated) return false;
        EXPECT_EQ(chdir("/"), 0);
        mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", 0, kDiskSize) == 0;
        EXPECT_EQ(chdir(folder_.c_str()), 0);
        return mounted_;
    }

    // Fills the tmpfs, then frees `room` bytes again.
    void LeaveRoom(size_t room) {
        const int fd = open("filler", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(kPage, 'x');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        ASSERT_EQ(errno, ENOSPC);
        const off_t size = lseek(fd, 0, SEEK_END);
        ASSERT_GE(size, static_cast<off_t>(room));
        ASSERT_EQ(ftruncate(fd, size - static_cast<off_t>(room)), 0);
        close(fd);
    }

    static bool TemporaryFileLeft() {
        for (const auto& entry : std::filesystem::directory_iterator("."))
            if (entry.path().filename().string().rfind(".tarvikstate.", 0) == 0) return true;
        return false;
    }

    BBGame host_;
    std::string folder_;
    bool mounted_ = false;
};

TEST_F(FullDiskTest, ASaveThatDoesNotFitKeepsTheOldRecordWhole) {
    const bool tmpfs = MountTinyDisk();
    RecordProperty("disk", tmpfs ? "tmpfs" : "injected ENOSPC");
    const String oldRecord = faulttest::GenerationRecord(1);
    const String newRecord = faulttest::GenerationRecord(2) + u"padding that makes it bigger|";
    const size_t newBytes = bbStringToUtf8(newRecord).size();
    const size_t rooms[] = {0, kPage, 3 * kPage, (newBytes - 1) / kPage * kPage};

    for (size_t room : rooms) {
        SCOPED_TRACE("room " + std::to_string(room) + (tmpfs ? " on tmpfs" : " injected"));
        std::filesystem::remove("filler");
        ASSERT_EQ(host_.SaveState(oldRecord), 0);
        if (tmpfs) {
            LeaveRoom(room);
        } else {
            g_injectedRoom = room;
            StateFileOps ops = bbStateFileOps();
            ops.write = WriteWithinRoom;
            bbSetStateFileOps(ops);
        }

        EXPECT_NE(host_.SaveState(newRecord), 0);
        EXPECT_EQ(ReadFile(".tarvikstate"), bbStringToUtf8(oldRecord));
        EXPECT_EQ(host_.LoadState(), oldRecord);
        EXPECT_FALSE(TemporaryFileLeft());

        bbResetStateFileOps();
        std::filesystem::remove("filler");
        EXPECT_EQ(host_.SaveState(newRecord), 0);
        EXPECT_EQ(host_.LoadState(), newRecord);
    }
}

}  // namespace
