// replay_codec.h: the byte codec the replay file and its header reader share
// (replay_file.cpp, replay_header.cpp); not for other callers.
//
// Owns the file's magic, the bound on its header and the little-endian
// writer and reader: a read past the end fails and moves nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "game/replay_file.h"

constexpr char kReplayMagic[8] = {'Q', 'V', 'R', 'E', 'P', 'L', 'A', 'Y'};
constexpr size_t kReplayMaxHeaderBytes =
    16 + 5 * (2 + kReplayMaxText) + 32 + 12 * kReplayMaxCheckpoints;
constexpr size_t kReplayChecksumBytes = 8;  // the u64 that ends the file
// Magic, format, header size, the three sizes and the checksum.
constexpr size_t kReplayMinFileBytes = 8 + 4 + 4 + 12 + kReplayChecksumBytes;

class ReplayWriter {
  public:
    void U32(uint32_t v) { Bytes(&v, 4); }
    void U64(uint64_t v) { Bytes(&v, 8); }
    void I32(int32_t v) { Bytes(&v, 4); }
    void Text(const std::string& s) {
        const uint16_t n = static_cast<uint16_t>(std::min(s.size(), kReplayMaxText));
        Bytes(&n, 2);
        Bytes(s.data(), n);
    }
    void Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    std::vector<uint8_t> out;
};

class ReplayReader {
  public:
    explicit ReplayReader(std::span<const uint8_t> in) : in_(in) {}
    bool Bytes(void* p, size_t n) {
        if (n > in_.size() - at_) return false;
        std::memcpy(p, in_.data() + at_, n);
        at_ += n;
        return true;
    }
    bool U32(uint32_t& v) { return Bytes(&v, 4); }
    bool U64(uint64_t& v) { return Bytes(&v, 8); }
    bool I32(int32_t& v) { return Bytes(&v, 4); }
    bool Text(std::string& s) {
        uint16_t n;
        if (!Bytes(&n, 2) || n > kReplayMaxText) return false;
        s.resize(n);
        return Bytes(s.data(), n);
    }
    size_t At() const { return at_; }
    size_t Left() const { return in_.size() - at_; }
    const uint8_t* Here() const { return in_.data() + at_; }
    void Skip(size_t n) { at_ += n; }

  private:
    std::span<const uint8_t> in_;
    size_t at_ = 0;
};

// The header's fields, between its byte count and the sizes of the game.
std::vector<uint8_t> bbReplayEncodeHeaderFields(const ReplayFile& replay);
// "" and the header fields of `out` filled, or why they are refused.
std::string bbReplayDecodeHeaderFields(std::span<const uint8_t> bytes, ReplayFile& out);
// The sizes after the header: the snapshot and the tape before compression,
// and the compressed bytes that fill the rest of the file.
struct ReplaySizes {
    uint32_t snapshot = 0, tape = 0, packed = 0;
};
// The file's size bounds, magic and format: "" or why refused.
std::string bbReplayCheckFormat(std::span<const uint8_t> bytes);
// From the reader's start (a reader over the file without its checksum, whose
// format is checked): the header and the sizes, each within its bound. "" and
// the reader at the compressed data, or why refused.
std::string bbReplayDecodeLayout(ReplayReader& r, ReplayFile& out, ReplaySizes& sizes);
