// replay_file.h: the replay file: a recorded game in a versioned, checksummed,
// compressed container.
//
// Layout (little-endian):
//   "QVREPLAY"  magic, 8 bytes
//   u32  format version (kReplayFormat)
//   u32  header bytes that follow (bounded)
//   header: build identity (text), snapshot layout (u64), data folder hash
//           (u64), game type (i32), score (i32), updates (u32), user id
//           (text), name (text), checkpoints (u32 count, then u32 update and
//           u64 hash each)
//   u32  snapshot bytes, u32 tape bytes (both before compression)
//   u32  compressed bytes, then one zstd frame holding the snapshot and tape
//   u64  checksum of everything before it
// Texts are a u16 byte count and UTF-8.
//
// bbReplayDecode refuses anything malformed, oversized or inconsistent with a
// message and never allocates more than the limits below allow.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr uint32_t kReplayFormat = 1;
constexpr size_t kReplayMaxFileBytes = 8u << 20;       // a replay file
constexpr size_t kReplayMaxSnapshotBytes = 16u << 20;  // its starting state
constexpr size_t kReplayMaxTapeBytes = 32u << 20;      // its tape
constexpr size_t kReplayMaxCheckpoints = 1u << 16;
constexpr size_t kReplayMaxText = 256;      // bytes of a header text
constexpr int kReplayCheckpointEvery = 60;  // updates between checkpoints

struct ReplayCheckpoint {
    uint32_t update = 0;
    uint64_t hash = 0;
    bool operator==(const ReplayCheckpoint&) const = default;
};

struct ReplayFile {
    std::string build;      // build identity of the game that recorded it
    uint64_t layout = 0;    // snapshot layout of that build
    uint64_t dataHash = 0;  // hash of its data folder
    int32_t gameType = 0;
    int32_t score = 0;
    uint32_t updates = 0;
    std::string userId;
    std::string name;
    std::vector<ReplayCheckpoint> checkpoints;
    std::vector<uint8_t> snapshot;
    std::vector<uint8_t> tape;
};

std::vector<uint8_t> bbReplayEncode(const ReplayFile& replay);
// "" and `out` filled, or the reason the bytes are refused.
std::string bbReplayDecode(std::span<const uint8_t> bytes, ReplayFile& out);

// The file's header alone (replay_header.cpp), for a server that bounds a
// replay before it queues it: bbReplayDecode's checks up to the sizes of the
// recorded game, without the checksum or the compressed data, so it reads no
// more than the header's bound. "" and the header's fields of `out` (its
// snapshot and tape stay empty), or the reason the bytes are refused.
std::string bbReplayReadHeader(std::span<const uint8_t> bytes, ReplayFile& out);
// Whether a header claims a game this game can play: a game type the menu
// offers, a score a game can reach, and no more updates than the longest game
// of that type and score (wire/longest_game.h). "" or why not.
std::string bbReplayLengthRefusal(const ReplayFile& header);
// The same, and its checkpoints as the recorder writes them: one every
// kReplayCheckpointEvery updates and one at the last. "" or why not.
std::string bbReplayRecordedRefusal(const ReplayFile& header);

// Reads a whole file of at most kReplayMaxFileBytes; "" or the reason.
std::string bbReplayReadFile(const std::string& path, std::vector<uint8_t>& bytes);
