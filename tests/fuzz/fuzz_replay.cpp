// Fuzz target: the replay loader, and the starting-state and tape readers
// behind it, on arbitrary bytes. Nothing may crash, read out of bounds or
// allocate past the loader's limits; a tape must stop at or before its end.
#include <cstddef>
#include <cstdint>
#include <span>

#include "game/replay_file.h"
#include "game/snapshot.h"
#include "host/input.h"
#include "host/tape.h"

namespace {

// Replays a tape the way the game reads it: every step, every read kind.
void RunTape(std::span<const uint8_t> tape) {
    bbTapeStartReplay(tape);
    c_InputDevice device;
    for (size_t steps = 0; steps <= tape.size(); ++steps) {
        const TapeEvent e = bbTapeNextStep();
        if (e == TapeEvent::End) break;
        bbTapeStep(e);
        int w = 0, h = 0;
        bbTapeSize(&w, &h);
        if (e != TapeEvent::Update) continue;
        bbTapeInput(device);
        bbTapeClock(0);
        int32_t date[7];
        bbTapeDate(date, 7);
        String text;
        bool present;
        while (bbTapeNextReply(text, present)) {
        }
    }
    bbTapeStopReplay();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    ReplayFile replay;
    if (bbReplayDecode(bytes, replay).empty()) {
        bbSnapshotRestore(replay.snapshot);
        RunTape(replay.tape);
    }
    // The inner readers on the raw bytes too: the checksum keeps random bytes
    // from ever reaching them through the file.
    bbSnapshotRestore(bytes);
    RunTape(bytes);
    return 0;
}
