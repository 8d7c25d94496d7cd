// replay_header.cpp: the replay file's opening and header, and the checks of a
// header against what the game can record. Its own small library beside the
// game (qv_replay_header), so that the score server reads a header with the
// game's code before it queues an upload; it depends only on the wire library.
#include "game/replay_codec.h"
#include "game/replay_file.h"
#include "wire/longest_game.h"

namespace {

// The pause allowance named in bbReplayLengthRefusal's message.
std::string PauseAllowance() {
    return std::to_string(wire::kPauseAllowanceMinutes) + " minutes of pause";
}

}  // namespace

// The field order must match bbReplayDecodeHeaderFields read for read; ReplayWriter::Text cuts
// each text to kReplayMaxText bytes.
std::vector<uint8_t> bbReplayEncodeHeaderFields(const ReplayFile& r) {
    ReplayWriter h;
    h.Text(r.build);
    h.U64(r.layout);
    h.U64(r.dataHash);
    h.I32(r.gameType);
    h.I32(r.score);
    h.U32(r.updates);
    h.Text(r.userId);
    h.Text(r.name);
    h.U32(static_cast<uint32_t>(r.checkpoints.size()));
    for (const ReplayCheckpoint& c : r.checkpoints) {
        h.U32(c.update);
        h.U64(c.hash);
    }
    return std::move(h.out);
}

std::string bbReplayDecodeHeaderFields(std::span<const uint8_t> bytes, ReplayFile& r) {
    ReplayReader h(bytes);
    uint32_t count = 0;
    if (!h.Text(r.build) || !h.U64(r.layout) || !h.U64(r.dataHash) || !h.I32(r.gameType) ||
        !h.I32(r.score) || !h.U32(r.updates) || !h.Text(r.userId) || !h.Text(r.name) ||
        !h.U32(count))
        return "its header is malformed";
    // Each checkpoint takes 12 bytes (u32 and u64), so the count is bounded by the bytes left
    // before resize: 120 bytes left admit at most 10. The same bound keeps every read in the loop
    // below from failing.
    if (count > kReplayMaxCheckpoints || count > h.Left() / 12)
        return "its header lists more checkpoints than it holds";
    r.checkpoints.resize(count);
    uint32_t previous = 0;
    for (ReplayCheckpoint& c : r.checkpoints) {
        h.U32(c.update);
        h.U64(c.hash);
        // Updates must strictly increase after the first checkpoint.
        if (c.update <= previous && &c != &r.checkpoints.front())
            return "its checkpoints are out of order";
        if (c.update > r.updates) return "a checkpoint lies past its last update";
        previous = c.update;
    }
    if (h.Left() != 0) return "its header has bytes past its end";
    // The last checkpoint must sit at the last update, as Finish writes it.
    if (count == 0 || r.checkpoints.back().update != r.updates)
        return "it has no checkpoint at its last update";
    return "";
}

std::string bbReplayCheckFormat(std::span<const uint8_t> bytes) {
    // The size bound comes first, before any byte is read.
    if (bytes.size() > kReplayMaxFileBytes) return "the file is larger than any replay";
    ReplayReader in(bytes);
    char magic[8];
    if (!in.Bytes(magic, 8) || std::memcmp(magic, kReplayMagic, 8) != 0)
        return "the file is not a Quorvane replay";
    uint32_t version;
    if (!in.U32(version)) return "the file is truncated";
    // A wrong format is named before the minimum size is checked, so a short file of another
    // format still reports its format.
    if (version != kReplayFormat)
        return "the replay is of format " + std::to_string(version) + ", this program reads " +
               std::to_string(kReplayFormat);
    // 36 bytes: magic 8, format 4, header size 4, the three sizes 12, checksum 8.
    if (bytes.size() < kReplayMinFileBytes) return "the file is truncated";
    return "";
}

std::string bbReplayDecodeLayout(ReplayReader& r, ReplayFile& out, ReplaySizes& sizes) {
    r.Skip(sizeof kReplayMagic + 4);  // checked with the format
    uint32_t headerBytes;
    // The header is bounded both by kReplayMaxHeaderBytes and by the bytes left.
    if (!r.U32(headerBytes) || headerBytes > kReplayMaxHeaderBytes || headerBytes > r.Left())
        return "its header is larger than the file";
    const std::string error = bbReplayDecodeHeaderFields(std::span(r.Here(), headerBytes), out);
    if (!error.empty()) return error;
    r.Skip(headerBytes);
    if (!r.U32(sizes.snapshot) || !r.U32(sizes.tape) || !r.U32(sizes.packed))
        return "the file is truncated";
    // These bounds hold before bbReplayDecode allocates the payload.
    if (sizes.snapshot > kReplayMaxSnapshotBytes || sizes.tape > kReplayMaxTapeBytes)
        return "its recorded game is larger than any replay";
    // The compressed data must reach exactly to the reader's end, which the caller sets just
    // before the checksum.
    if (sizes.packed != r.Left()) return "its compressed data does not fill the file";
    return "";
}

std::string bbReplayReadHeader(std::span<const uint8_t> bytes, ReplayFile& out) {
    out = ReplayFile();
    std::string error = bbReplayCheckFormat(bytes);
    if (!error.empty()) return error;
    // The reader stops before the checksum, which is neither read nor verified here.
    ReplayReader r(bytes.first(bytes.size() - kReplayChecksumBytes));
    ReplaySizes sizes;
    error = bbReplayDecodeLayout(r, out, sizes);
    // On refusal `out` is cleared, so half-decoded fields never reach the caller.
    if (!error.empty()) out = ReplayFile();
    return error;
}

std::string bbReplayLengthRefusal(const ReplayFile& header) {
    // Game types run from 1 through wire::kGameTypes.
    if (header.gameType < 1 || header.gameType > wire::kGameTypes)
        return "its game type " + std::to_string(header.gameType) + " is not one the game offers";
    const uint32_t longest = wire::LongestGameUpdates(header.gameType, header.score);
    // A longest length of 0 marks a score that no game can reach.
    if (longest == 0)
        return "its score " + std::to_string(header.score) + " is not one a game can reach";
    if (header.updates <= longest) return "";
    return "replay longer than the longest game: " + std::to_string(header.updates) +
           " updates, at most " + std::to_string(longest) + " for game type " +
           std::to_string(header.gameType) + " and score " + std::to_string(header.score) +
           " with " + PauseAllowance();
}

std::string bbReplayRecordedRefusal(const ReplayFile& header) {
    std::string error = bbReplayLengthRefusal(header);
    if (!error.empty()) return error;
    // One checkpoint every kReplayCheckpointEvery updates and one at the last.
    const uint32_t every = kReplayCheckpointEvery;
    // Ceiling division: 130 updates expect 3 checkpoints, at 60, 120 and 130; 120 updates expect
    // 2, at 60 and 120.
    const size_t expected = (size_t{header.updates} + every - 1) / every;
    if (header.checkpoints.size() != expected)
        return "its checkpoints do not match its " + std::to_string(header.updates) + " updates";
    for (size_t i = 0; i < expected; ++i) {
        // The i-th checkpoint lies at every × (i + 1), capped at the last update; the product is
        // taken in 64 bits.
        const uint32_t at = std::min<uint64_t>(uint64_t{every} * (i + 1), header.updates);
        if (header.checkpoints[i].update != at)
            return "its checkpoints do not match its " + std::to_string(header.updates) +
                   " updates";
    }
    return "";
}
