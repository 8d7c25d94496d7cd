// warm_verify.cpp: the warm verifier's game side: the stage started once,
// then one verification per forked child (see warm_verify.h).
#include "replay/warm_verify.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/recorder.h"
#include "game/replay_file.h"
#include "game/snapshot.h"
#include "replay/resim.h"
#include "replay/stage.h"
#include "replay/start.h"
#include "replay/warm/warm_child.h"

namespace {

constexpr size_t kReleaseFromBytes = 1u << 20;  // state arrays worth giving back

// One job, in a confined child: the answer of "verify - --json" and its status.
int VerifyStandardInput(const ReplayOptions& options) {
    std::vector<uint8_t> bytes;
    std::string error = bbReplayReadStandardInput(bytes);
    ReplayFile replay;
    if (error.empty()) error = bbReplayDecode(bytes, replay);
    ReplayResult result;
    if (error.empty())
        result = bbReplayQuietly([&] { return bbReplayRunStarted(replay, options); });
    else
        result.message = error;
    std::fputs(bbReplayResultJson(result).c_str(), stdout);
    return bbReplayExitStatus(result);
}

// Gives back the pages of large state arrays that are all zero here: a
// child would otherwise copy each one it writes from this process (a
// replay's start writes its whole state), where a page given back is
// filled afresh, in huge pages where the kernel allows.
void ReleaseZeroState() {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (const SnapshotEntry& e : bbSnapshotEntries()) {
        if (e.kind != SnapshotKind::Numbers || e.count < kReleaseFromBytes) continue;
        const uintptr_t start = reinterpret_cast<uintptr_t>(e.data);
        const uintptr_t first = (start + page - 1) / page * page;
        const uintptr_t last = (start + e.count) / page * page;
        if (last <= first) continue;
        const auto* bytes = reinterpret_cast<const uint8_t*>(first);
        if (std::any_of(bytes, bytes + (last - first), [](uint8_t b) { return b != 0; })) continue;
        void* region = reinterpret_cast<void*>(first);
        if (madvise(region, last - first, MADV_DONTNEED) == 0)
            madvise(region, last - first, MADV_HUGEPAGE);
    }
}

}  // namespace

int bbReplayWarmMain(int argc, char** argv) {
    ReplayOptions options;
    options.dataFolder = bbReplayDefaultDataFolder();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
            options.dataFolder = argv[++i];
        } else {
            std::fprintf(stderr, "quorvane-replay warm: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    setenv("ALSOFT_DRIVERS", kReplayNoAudioDrivers, 1);
    // Kept for the life of the process: every child starts from it.
    static ReplayStage stage(options.dataFolder);
    const std::string error = stage.Start();
    // Read the data folder's hash now, once: each child would hash the whole
    // folder again to check the replay against it.
    if (error.empty()) bbReplayDataHash();
    // And the fresh game's values each child's derivation of its start reads.
    if (error.empty()) bbReplayKeepFreshStart();
    if (error.empty()) ReleaseZeroState();
    return bbWarmServe(error, [&] { return VerifyStandardInput(options); });
}
