// recorder.cpp: the recording of each game and the replays folder.
//
// Owns the recording under way and the kept copy of the last finished one.
#include "game/recorder.h"

#include <fcntl.h>
#include <signal.h>  // kill(pid, 0): whether a writer still runs
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "framework/framework.h"
#include "game/game.h"
#include "game/snapshot.h"
#include "host/app.h"
#include "host/tape.h"

#ifndef QUORVANE_VERSION
// QUORVANE_VERSION falls back to "0" when the build defines none, so bbReplayBuildIdentity always
// has a version in its text.
#define QUORVANE_VERSION "0"
#endif

namespace {

namespace fs = std::filesystem;

// The default for g_folder; bbRecorderSetFolder replaces it, and "" keeps finished replays in
// memory only.
constexpr char kReplaysFolder[] = "replays";
// A temporary file is this prefix and the writer's process id, e.g. ".writing-4321"; WriterOf
// reads the id back so a dead writer's file can be told from a live one's.
constexpr char kWritingPrefix[] = ".writing-";  // then the writer's process id
// A recording is abandoned once its tape passes half the tape bound: 32 MiB / 2 = 16 MiB.
constexpr size_t kMaxRecordedBytes = kReplayMaxTapeBytes / 2;

// The game being recorded: active from Start until Finish or an abandon, played once any update
// saw kModePlaying, plus its starting snapshot and the checkpoints gathered so far.
struct Recording {
    bool active = false;
    bool played = false;
    std::vector<uint8_t> snapshot;
    std::vector<ReplayCheckpoint> checkpoints;
};

Recording g_recording;
// The last finished replay, kept even when g_folder is "" and nothing is written.
std::optional<ReplayFile> g_last;
// Cache of bbReplayDataHash; empty until its first call or after bbReplayForgetDataHash.
std::optional<uint64_t> g_dataHash;
uint32_t g_finished = 0;
std::string g_folder = kReplaysFolder;

// Drops any earlier recording, then takes the snapshot before starting the tape.
void Start() {
    g_recording = Recording();
    g_recording.active = true;
    g_recording.snapshot = bbSnapshotTake();
    bbTapeStartRecording();
}

ReplayFile Finish() {
    const uint32_t updates = bbTapeUpdates();
    // The last checkpoint must sit at the final update, as bbReplayDecodeHeaderFields requires:
    // one is appended, or, when one already exists for that update, its hash is replaced by
    // bbSnapshotHash(true).
    if (g_recording.checkpoints.empty() || g_recording.checkpoints.back().update != updates)
        g_recording.checkpoints.push_back({updates, bbSnapshotHash(true)});
    else
        g_recording.checkpoints.back().hash = bbSnapshotHash(true);
    ReplayFile r;
    r.build = bbReplayBuildIdentity();
    r.layout = bbSnapshotLayout();
    r.dataHash = bbReplayDataHash();
    r.gameType = bb_zolt_ZOLT_GameType;
    r.score = static_cast<int32_t>(std::trunc(bb_zolt_plr[kPlrScore]));
    r.updates = updates;
    r.userId = bbStringToUtf8(bb_zolt_MyUserID());
    r.name = bbStringToUtf8(bb_zolt_MyName());
    // Checkpoints and snapshot are moved out; the caller resets g_recording afterwards.
    r.checkpoints = std::move(g_recording.checkpoints);
    r.snapshot = std::move(g_recording.snapshot);
    r.tape = bbTapeStopRecording();
    return r;
}

// Replay files this recorder wrote: sequence, game type, score.
struct Kept {
    fs::path path;
    uint64_t sequence;
    int type;
    long score;
};

std::optional<Kept> ParseName(const fs::path& path) {
    const std::string name = path.filename().string();
    unsigned long long sequence;
    int type;
    long score;
    int used = 0;
    // %n stores the characters consumed and is not counted in sscanf's return, so the whole name
    // must match: "game-000012-t3-s4500.qvr" gives 12, 3 and 4500, while the same name followed by
    // ".tmp" is refused.
    if (std::sscanf(name.c_str(), "game-%llu-t%d-s%ld.qvr%n", &sequence, &type, &score, &used) !=
            3 ||
        used != static_cast<int>(name.size()))
        return std::nullopt;
    return Kept{path, sequence, type, score};
}

std::vector<Kept> ListKept(const fs::path& folder) {
    std::vector<Kept> kept;
    std::error_code ec;
    // An iteration error ends the loop quietly; a missing folder gives an empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (auto k = ParseName(it->path())) kept.push_back(*k);
    }
    // Newest first by sequence, which Prune's count of recent files and BestOfEachType's tie rule
    // both rely on.
    std::sort(kept.begin(), kept.end(),
              [](const Kept& a, const Kept& b) { return a.sequence > b.sequence; });
    return kept;
}

// The best of each game type among `kept` (newest first).
std::map<int, const Kept*> BestOfEachType(const std::vector<Kept>& kept) {
    // The pointers point into `kept`, so they are valid only while that vector lives.
    std::map<int, const Kept*> best;
    for (const Kept& k : kept) {
        auto it = best.find(k.type);
        // The older of two equal scores stays best: it was reached first.
        if (it == best.end() || k.score >= it->second->score) best[k.type] = &k;
    }
    return best;
}

void Prune(const fs::path& folder) {
    const std::vector<Kept> kept = ListKept(folder);  // newest first
    std::map<int, const Kept*> best = BestOfEachType(kept);
    for (size_t i = 0; i < kept.size(); ++i) {
        // With kReplaysKept 10, indices 0 to 9 stay; index 10 onward is removed unless it is its
        // type's best.
        const bool recent = i < static_cast<size_t>(kReplaysKept);
        // Compared by address, so of two files with the same type and score only the chosen one is
        // spared.
        const bool isBest = best[kept[i].type] == &kept[i];
        std::error_code ec;
        if (!recent && !isBest) fs::remove(kept[i].path, ec);
    }
}

// The folder's entry list is on disk once this returns true.
bool SyncFolder(const fs::path& folder) {
    // fsync on the directory itself makes the rename durable; without it a crash could lose the
    // new name.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

fs::path WritingPath(const fs::path& folder, long pid) {
    return folder / (kWritingPrefix + std::to_string(pid));
}

// The process that owns a temporary file ".writing-PID", or 0 when the name
// is not one.
long WriterOf(const fs::path& path) {
    const std::string name = path.filename().string();
    if (name.rfind(kWritingPrefix, 0) != 0) return 0;
    // std::size counts the terminating NUL, hence the minus one: ".writing-4321" leaves "4321".
    const std::string digits = name.substr(std::size(kWritingPrefix) - 1);
    // At most 9 digits, so std::stol cannot overflow; an empty or non-digit tail gives 0.
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return std::stol(digits);
}

bool Alive(long pid) {
    // Signal 0 sends nothing and only checks the process; EPERM means it exists under another
    // user, so it counts as alive.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool WriteAtomically(const fs::path& path, const std::vector<uint8_t>& bytes);

// Temporary files of writers that were killed mid-write: one that holds a
// whole replay is kept under its proper name, any other is removed.
void RecoverInterruptedWrites(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const long pid = WriterOf(it->path());
        // Skips other names, this process's own temporary file and files whose writer still runs.
        if (pid <= 0 || pid == getpid() || Alive(pid)) continue;
        std::vector<uint8_t> bytes;
        ReplayFile replay;
        // Whole means the file was read and decoded completely, its checksum included.
        const bool whole = bbReplayReadFile(it->path().string(), bytes).empty() &&
                           bbReplayDecode(bytes, replay).empty();
        std::error_code removed;
        fs::remove(it->path(), removed);  // first: the store below lists the folder again
        // Stored only after a successful removal, so the recovery pass inside that nested
        // bbRecorderStore cannot meet this file again.
        if (whole && !removed) bbRecorderStore(replay, folder.string());
    }
}

bool WriteAtomically(const fs::path& path, const std::vector<uint8_t>& bytes) {
    // One temporary name per process, so two processes writing into the same folder never share
    // one.
    const fs::path temp = WritingPath(path.parent_path(), getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried; a return of 0 counts as failure so the loop cannot
        // spin.
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // close runs even after a failed write or sync, and its failure also fails the write.
    ok = ::close(fd) == 0 && ok;
    // rename replaces the target in one step, so the final name shows either nothing or the whole
    // file.
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    // A failed folder sync returns false although the file already stands under its name.
    return ok && SyncFolder(path.parent_path());
}

}  // namespace

std::string bbReplayBuildIdentity() {
    return std::string("Quorvane " QUORVANE_VERSION " game ") +
           std::to_string(bb_zolt_ZOLT_GameNum) + " version " +
           std::to_string(bb_zolt_ZOLT_GameVersion) +
// WebAssembly's arithmetic is IEEE 754 without extended precision, as
// x86_64's SSE2 is: the web player plays that build's games, and their
// checkpoints would show any difference.
#if defined(__x86_64__) || defined(__EMSCRIPTEN__)
           " x86_64";
#elif defined(__aarch64__)
           " aarch64";
#else
           " other";
#endif
}

uint64_t bbReplayDataHash() {
    if (g_dataHash) return *g_dataHash;
    uint64_t h = 0;
    const fs::path folder =
        bb_app__game ? bb_app__game->PathToFilePath(u"tarvik://data/") : std::string("data/");
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) files.push_back(it->path());
    }
    // Sorting makes the hash independent of the order the directory lists its files.
    std::sort(files.begin(), files.end());
    std::vector<char> bytes;
    for (const fs::path& file : files) {
        // Each file's relative path, with '/' separators, is hashed before its bytes, so renaming
        // or moving a file changes the hash as editing it does; a file that cannot be opened adds
        // its path and no bytes.
        const std::string rel = file.lexically_relative(folder).generic_string();
        h = bbHashBytes(rel.data(), rel.size(), h);
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        h = bbHashBytes(bytes.data(), bytes.size(), h);
    }
    g_dataHash = h;
    return h;
}

void bbReplayForgetDataHash() {
    g_dataHash.reset();
}

void bbRecorderAfterUpdate() {
    // Replay mode records nothing; Live mode only watches for kModeStart with bb_zolt_ZOLT_Loader
    // at 0 to begin a recording.
    switch (bbTapeMode()) {
        case TapeMode::Replay:
            return;
        case TapeMode::Live:
            if (bb_zolt_ZOLT_GameMode == kModeStart && bb_zolt_ZOLT_Loader == 0) Start();
            return;
        case TapeMode::Record:
            break;
    }
    if (!g_recording.active) return;
    if (bb_zolt_ZOLT_GameMode == kModePlaying) g_recording.played = true;
    const uint32_t updates = bbTapeUpdates();
    // The menu ends the game: a recording that never reached kModePlaying or has an empty tape is
    // dropped, any other is written when a folder is set and kept as the last replay.
    if (bb_zolt_ZOLT_GameMode == kModeMenu) {
        const bool played = g_recording.played;
        ReplayFile replay = Finish();
        g_recording = Recording();
        if (!played || replay.tape.empty()) return;
        if (!g_folder.empty()) bbRecorderStore(replay, g_folder);
        g_last = std::move(replay);
        ++g_finished;
        return;
    }
    // Checkpoints fall on every multiple of kReplayCheckpointEvery, e.g. 60, 120, 180; Finish adds
    // the one at the last update.
    if (updates % kReplayCheckpointEvery == 0)
        g_recording.checkpoints.push_back({updates, bbSnapshotHash(false)});
    // The reset inside bbRecorderAbandon clears active, so later updates return early until the
    // next start.
    if (bbTapeRecordedBytes() > kMaxRecordedBytes) bbRecorderAbandon();
}

void bbRecorderAbandon() {
    // Stops the tape only while it records.
    if (bbTapeRecording()) bbTapeStopRecording();
    g_recording = Recording();
}

bool bbRecorderStore(const ReplayFile& replay, const std::string& folder) {
    try {
        const std::vector<uint8_t> bytes = bbReplayEncode(replay);
        // Empty bytes mean compression failed; anything over kReplayMaxFileBytes (8 MiB) is
        // refused here, since bbReplayReadFile would refuse it later.
        if (bytes.empty() || bytes.size() > kReplayMaxFileBytes) return false;
        const fs::path dir(folder);
        std::error_code ec;
        // Its error is ignored; a folder that cannot be made shows as a failed write.
        fs::create_directories(dir, ec);
        uint64_t sequence = 1;
        // The new sequence is one past the highest kept, starting at 1: files 7 and 12 give 13,
        // written as "game-000013-t2-s3400.qvr".
        for (const Kept& k : ListKept(dir)) sequence = std::max<uint64_t>(sequence, k.sequence + 1);
        char name[96];
        std::snprintf(name, sizeof name, "game-%06llu-t%d-s%ld.qvr",
                      static_cast<unsigned long long>(sequence), replay.gameType,
                      static_cast<long>(replay.score));
        if (!WriteAtomically(dir / name, bytes)) return false;
        // Recovery and pruning run only once this replay is in place, so Prune counts it among the
        // recent ones.
        RecoverInterruptedWrites(dir);
        Prune(dir);
        return true;
    } catch (...) {
        // A replay is a keepsake: nothing about it may stop the game.
        return false;
    }
}

const ReplayFile* bbRecorderLastReplay() {
    // The pointer stays valid until the next finished game replaces g_last.
    return g_last ? &*g_last : nullptr;
}

uint32_t bbRecorderFinished() {
    return g_finished;
}

void bbRecorderSetFolder(const std::string& folder) {
    g_folder = folder;
}

const std::string& bbRecorderFolder() {
    return g_folder;
}

std::vector<std::string> bbRecorderKeptBests() {
    std::vector<std::string> paths;
    if (g_folder.empty()) return paths;
    const std::vector<Kept> kept = ListKept(g_folder);
    // The map is ordered by game type, so the paths come in ascending type.
    for (const auto& [type, k] : BestOfEachType(kept)) paths.push_back(k->path.string());
    return paths;
}
