// files.cpp: data paths, file opening, whole-file loads and the state file.
//
// Owns BBGame's file operations (OpenFile, LoadData, LoadString, SaveState,
// LoadState), BBGlfwGame::PathToFilePath and bb_data_FixDataPath. The state
// file is replaced atomically: the new record goes to a temporary file in the
// same folder, is flushed to disk, and is renamed over the old one, so a crash,
// a kill or a full disk never leaves a truncated or empty state file. A state
// file that is a symbolic link is saved through it (the link stays); a
// read-only one, or anything but a regular file, is left alone; in a folder
// the player cannot create files in, the file is rewritten in place.
#include "host/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>  // kill(pid, 0) tells whether a temporary file's writer still runs
#include <cstdio>
#include <string>

#include "host/host.h"

namespace {

constexpr size_t kReadChunk = 4096;    // bytes per read of a whole-file load
constexpr int kMaxLinkHops = 40;       // symbolic links followed to the state file
constexpr size_t kMaxPidDigits = 10;   // digits of a process id in a temporary name
constexpr char kTempInfix[] = ".new";  // temporary name: record name, infix, process id
constexpr char16_t kDataPrefix[] = u"tarvik://data/";
constexpr char16_t kInternalPrefix[] = u"tarvik://internal/";
constexpr char16_t kExternalPrefix[] = u"tarvik://external/";

bool StartsWith(const String& text, std::u16string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

ssize_t SystemWrite(int fd, const void* data, size_t length) {
    return ::write(fd, data, length);
}

const StateFileOps kSystemOps{SystemWrite, ::fsync, ::close, ::rename};
StateFileOps g_stateOps = kSystemOps;

// The folder holding the running executable, with "/" separators and no
// trailing slash. Kept as the bytes the system gives: a folder name that is
// not UTF-8, or holds characters beyond U+FFFF, would not survive a round
// trip through String.
std::string ExecutableFolder() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer)) return ".";
    std::string path(buffer, static_cast<size_t>(n));
    for (char& c : path)
        if (c == '\\') c = '/';
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = g_stateOps.write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Makes the rename itself durable; failure here cannot lose either record.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The folder part of a path, "." when it has none.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a save replaces: the path itself, or, when it is a symbolic link,
// the file its chain of links ends at (which need not exist yet), so the link
// survives the save. Empty when the chain cannot be followed.
std::string SaveTarget(std::string path) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
        if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer)) return std::string();
        std::string next(buffer, static_cast<size_t>(n));
        path = next[0] == '/' ? next : FolderOf(path) + "/" + next;
    }
    return std::string();
}

// Deletes temporary files that saves of processes no longer running left
// beside the record (a kill between creating and renaming leaves one).
void RemoveStaleTemporaries(const std::string& folder, const std::string& base) {
    const std::string prefix = base + kTempInfix;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.empty() || digits.size() > kMaxPidDigits ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const long pid = std::stol(digits);
        if (pid <= 0 || pid > INT_MAX || pid == getpid()) continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            ::unlink((folder + "/" + name).c_str());
    }
    ::closedir(dir);
}

// Rewrites the record inside its existing file, for a folder the player
// cannot create files in; not atomic, but not saving would lose the record.
int RewriteInPlace(int fd, const std::string& bytes) {
    const bool written = ::lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, bytes);
    const bool cut = written && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
    const bool synced = cut && g_stateOps.fsync(fd) == 0;
    const bool closed = g_stateOps.close(fd) == 0;
    return synced && closed ? 0 : -2;
}

}  // namespace

const StateFileOps& bbStateFileOps() {
    return g_stateOps;
}
void bbSetStateFileOps(const StateFileOps& ops) {
    g_stateOps = ops;
}
void bbResetStateFileOps() {
    g_stateOps = kSystemOps;
}

String bb_data_FixDataPath(const String& path) {
    const size_t scheme = path.find(u":/");
    if (scheme != String::npos && path.find(u'/') == scheme + 1) return path;
    if (StartsWith(path, u"./") || StartsWith(path, u"/")) return path;
    return kDataPrefix + path;
}

std::string BBGlfwGame::PathToFilePath(const String& path) {
    if (appPath.empty()) appPath = ExecutableFolder();
    if (!StartsWith(path, u"tarvik:")) return bbStringToUtf8(path);
    auto rest = [&](std::u16string_view prefix) {
        return bbStringToUtf8(path.substr(prefix.size()));
    };
    if (StartsWith(path, kDataPrefix)) return appPath + "/data/" + rest(kDataPrefix);
    if (StartsWith(path, kInternalPrefix)) {
        if (internalPath.empty()) internalPath = appPath + "/internal";
        return internalPath + "/" + rest(kInternalPrefix);
    }
    if (StartsWith(path, kExternalPrefix)) return appPath + "/external/" + rest(kExternalPrefix);
    return std::string();
}

FILE* BBGame::OpenFile(const String& path, const String& mode) {
    const std::string file = PathToFilePath(path);
    if (file.empty()) return nullptr;
    return std::fopen(file.c_str(), bbStringToUtf8(mode).c_str());
}

bool BBGame::LoadData(const String& path, std::vector<uint8_t>& data) {
    FILE* file = OpenFile(path, u"rb");
    if (!file) return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[kReadChunk];
    for (;;) {
        const size_t n = std::fread(chunk, 1, kReadChunk, file);
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (n < kReadChunk) break;
    }
    std::fclose(file);
    data = std::move(bytes);
    return true;
}

String BBGame::LoadString(const String& path) {
    std::vector<uint8_t> bytes;
    if (!LoadData(path, bytes)) return String();
    return bbDecodeText(bytes.data(), bytes.size());
}

String BBGame::LoadState() {
    FILE* file = std::fopen(kStateFileName, "rb");
    if (!file) return String();
    std::vector<uint8_t> bytes;
    uint8_t chunk[kReadChunk];
    size_t n;
    while ((n = std::fread(chunk, 1, kReadChunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    return bbDecodeText(bytes.data(), bytes.size());
}

int BBGame::SaveState(const String& text) {
    const std::string target = SaveTarget(kStateFileName);
    if (target.empty()) return -1;
    // An existing record must be a regular file the player may write: a
    // read-only one is not replaced behind the player's back.
    const int existing = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (existing < 0 && errno != ENOENT) return -1;
    struct stat info {};
    if (existing >= 0 && (::fstat(existing, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(existing);
        return -1;
    }
    const std::string folder = FolderOf(target);
    const std::string temp = target + kTempInfix + std::to_string(getpid());
    RemoveStaleTemporaries(folder, BaseName(target));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        const bool folderLocked = errno == EACCES || errno == EPERM;
        if (existing < 0) return -1;
        if (folderLocked) return RewriteInPlace(existing, bbStringToUtf8(text));
        ::close(existing);
        return -1;
    }
    if (existing >= 0) {
        ::fchmod(fd, info.st_mode & 07777);  // a private record stays private
        ::close(existing);
    }
    const bool written = WriteAll(fd, bbStringToUtf8(text));
    const bool synced = written && g_stateOps.fsync(fd) == 0;
    // Close even after a failure; on a full disk the error may appear only here.
    const bool closed = g_stateOps.close(fd) == 0;
    if (!written || !synced || !closed || g_stateOps.rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return -2;
    }
    SyncFolder(folder);
    return 0;
}
