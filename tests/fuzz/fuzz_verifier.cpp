// Fuzz target: the replay verifier on crafted starting states and tapes.
//
// A valid new game's start is made once (the game loaded on the headless
// stage, a game type chosen through the menu's own step). Each input then
// patches words of that start and supplies a tape, and the whole verifier
// runs on the result: the derived start, the re-run and its verdict. Nothing
// may crash, read or write out of bounds or overflow, whatever the start
// holds; a start no new game could have must be refused before anything runs.
//
// Input: u8 patch count (at most kMaxPatches), then per patch u8 entry,
// u32 word, u32 value (little-endian, entry and word taken modulo the list and
// the global's size), then the tape: raw tape bytes, or a whole replay file
// whose tape is taken (the committed seeds are golden replays).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "game/game.h"
#include "game/recorder.h"
#include "game/replay_file.h"
#include "game/snapshot.h"
#include "replay/resim.h"
#include "replay/stage.h"
#include "replay/start.h"

namespace {

constexpr size_t kMaxPatches = 16;
constexpr size_t kPatchBytes = 9;
constexpr size_t kMaxTapeBytes = 4096;  // bounds the updates one input runs
constexpr char kNoDataFolder[] = "/nonexistent/quorvane-fuzz-data";

struct Base {
    ReplayFile replay;  // identity of this build and a new game's start
    std::vector<const SnapshotEntry*> numbers;
};

Base MakeBase() {
    // OpenAL Soft with no backend: no device is looked for on every start.
    setenv("ALSOFT_DRIVERS", "none", 1);
    Base base;
    bbRecorderSetFolder("");
    ReplayStage stage(kNoDataFolder);
    if (!stage.Start().empty()) std::abort();
    bbQuorvaneChooseGame(kGameTypeNormal);
    base.replay.snapshot = bbSnapshotTake();
    base.replay.build = bbReplayBuildIdentity();
    base.replay.layout = bbSnapshotLayout();
    base.replay.dataHash = bbReplayDataHash();
    for (const SnapshotEntry& e : bbSnapshotEntries())
        if (e.kind == SnapshotKind::Numbers) base.numbers.push_back(&e);
    return base;
}

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The base start with the input's patches written over it. Without a data
// folder no image or sound is ever loaded, so the start restores over the
// globals without a game started first.
std::vector<uint8_t> PatchedStart(const Base& base, std::span<const uint8_t> patches) {
    if (!bbSnapshotRestore(base.replay.snapshot).empty()) std::abort();
    for (size_t at = 0; at + kPatchBytes <= patches.size(); at += kPatchBytes) {
        const SnapshotEntry& e = *base.numbers[patches[at] % base.numbers.size()];
        const size_t word = ReadU32(&patches[at + 1]) % (e.count / 4);
        const uint32_t value = ReadU32(&patches[at + 5]);
        std::memcpy(static_cast<uint8_t*>(e.data) + 4 * word, &value, 4);
    }
    return bbSnapshotTake();
}

std::vector<uint8_t> TapeOf(std::span<const uint8_t> bytes) {
    ReplayFile file;
    if (bbReplayDecode(bytes, file).empty()) bytes = file.tape;
    if (bytes.size() > kMaxTapeBytes) bytes = bytes.first(kMaxTapeBytes);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Base base = MakeBase();
    if (size == 0) return 0;
    const size_t patches = std::min<size_t>(data[0], kMaxPatches);
    const size_t patchBytes = std::min(patches * kPatchBytes, size - 1);
    const std::span<const uint8_t> input(data + 1, size - 1);

    ReplayFile replay = base.replay;
    replay.snapshot = PatchedStart(base, input.first(patchBytes));
    replay.tape = TapeOf(input.subspan(patchBytes));
    ReplayOptions options;
    options.dataFolder = kNoDataFolder;
    const ReplayResult r = bbReplayVerifyDecoded(replay, options);
    if (r.message == kReplayNotNewGame && r.simulated != 0) std::abort();
    return 0;
}
