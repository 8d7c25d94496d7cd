// replay_file.cpp: encoding and checked decoding of replay files.
#include "game/replay_file.h"

#include <zstd.h>

#include <cstdio>
#include <cstring>

#include "game/snapshot.h"

namespace {

constexpr char kMagic[8] = {'Q', 'V', 'R', 'E', 'P', 'L', 'A', 'Y'};
constexpr size_t kMaxHeaderBytes = 16 + 5 * (2 + kReplayMaxText) + 32 + 12 * kReplayMaxCheckpoints;
constexpr int kZstdLevel = 9;
constexpr uint64_t kChecksumSeed = 0x7265706c61793031ull;

class Writer {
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

class Reader {
  public:
    explicit Reader(std::span<const uint8_t> in) : in_(in) {}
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

std::vector<uint8_t> EncodeHeader(const ReplayFile& r) {
    Writer h;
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

std::string DecodeHeader(std::span<const uint8_t> bytes, ReplayFile& r) {
    Reader h(bytes);
    uint32_t count = 0;
    if (!h.Text(r.build) || !h.U64(r.layout) || !h.U64(r.dataHash) || !h.I32(r.gameType) ||
        !h.I32(r.score) || !h.U32(r.updates) || !h.Text(r.userId) || !h.Text(r.name) ||
        !h.U32(count))
        return "its header is malformed";
    if (count > kReplayMaxCheckpoints || count > h.Left() / 12)
        return "its header lists more checkpoints than it holds";
    r.checkpoints.resize(count);
    uint32_t previous = 0;
    for (ReplayCheckpoint& c : r.checkpoints) {
        h.U32(c.update);
        h.U64(c.hash);
        if (c.update <= previous && &c != &r.checkpoints.front())
            return "its checkpoints are out of order";
        if (c.update > r.updates) return "a checkpoint lies past its last update";
        previous = c.update;
    }
    if (h.Left() != 0) return "its header has bytes past its end";
    if (count == 0 || r.checkpoints.back().update != r.updates)
        return "it has no checkpoint at its last update";
    return "";
}

}  // namespace

std::vector<uint8_t> bbReplayEncode(const ReplayFile& r) {
    Writer w;
    w.Bytes(kMagic, sizeof kMagic);
    w.U32(kReplayFormat);
    const std::vector<uint8_t> header = EncodeHeader(r);
    w.U32(static_cast<uint32_t>(header.size()));
    w.Bytes(header.data(), header.size());

    std::vector<uint8_t> payload(r.snapshot);
    payload.insert(payload.end(), r.tape.begin(), r.tape.end());
    std::vector<uint8_t> packed(ZSTD_compressBound(payload.size()));
    const size_t n =
        ZSTD_compress(packed.data(), packed.size(), payload.data(), payload.size(), kZstdLevel);
    if (ZSTD_isError(n)) return {};
    w.U32(static_cast<uint32_t>(r.snapshot.size()));
    w.U32(static_cast<uint32_t>(r.tape.size()));
    w.U32(static_cast<uint32_t>(n));
    w.Bytes(packed.data(), n);
    w.U64(bbHashBytes(w.out.data(), w.out.size(), kChecksumSeed));
    return std::move(w.out);
}

std::string bbReplayDecode(std::span<const uint8_t> bytes, ReplayFile& out) {
    out = ReplayFile();
    if (bytes.size() > kReplayMaxFileBytes) return "the file is larger than any replay";
    Reader in(bytes);
    char magic[8];
    if (!in.Bytes(magic, 8) || std::memcmp(magic, kMagic, 8) != 0)
        return "the file is not a Quorvane replay";
    uint32_t version;
    if (!in.U32(version)) return "the file is truncated";
    if (version != kReplayFormat)
        return "the replay is of format " + std::to_string(version) + ", this program reads " +
               std::to_string(kReplayFormat);
    if (bytes.size() < 8 + 4 + 4 + 12 + 8) return "the file is truncated";
    uint64_t stored;
    std::memcpy(&stored, bytes.data() + bytes.size() - 8, 8);
    if (stored != bbHashBytes(bytes.data(), bytes.size() - 8, kChecksumSeed))
        return "the file is damaged (its checksum does not match)";

    const std::span<const uint8_t> body = bytes.first(bytes.size() - 8);
    Reader r(body);
    r.Skip(12);
    uint32_t headerBytes;
    if (!r.U32(headerBytes) || headerBytes > kMaxHeaderBytes || headerBytes > r.Left())
        return "its header is larger than the file";
    std::string error = DecodeHeader(std::span(r.Here(), headerBytes), out);
    if (!error.empty()) return error;
    r.Skip(headerBytes);

    uint32_t snapshotBytes, tapeBytes, packedBytes;
    if (!r.U32(snapshotBytes) || !r.U32(tapeBytes) || !r.U32(packedBytes))
        return "the file is truncated";
    if (snapshotBytes > kReplayMaxSnapshotBytes || tapeBytes > kReplayMaxTapeBytes)
        return "its recorded game is larger than any replay";
    if (packedBytes != r.Left()) return "its compressed data does not fill the file";
    const size_t total = size_t{snapshotBytes} + tapeBytes;
    const unsigned long long declared = ZSTD_getFrameContentSize(r.Here(), packedBytes);
    if (declared == ZSTD_CONTENTSIZE_ERROR || declared == ZSTD_CONTENTSIZE_UNKNOWN ||
        declared != total)
        return "its compressed data is malformed";
    std::vector<uint8_t> payload(total);
    const size_t n = ZSTD_decompress(payload.data(), payload.size(), r.Here(), packedBytes);
    if (ZSTD_isError(n) || n != total) return "its compressed data is malformed";
    out.snapshot.assign(payload.begin(), payload.begin() + snapshotBytes);
    out.tape.assign(payload.begin() + snapshotBytes, payload.end());
    return "";
}

std::string bbReplayReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "cannot open " + path;
    uint8_t chunk[1 << 14];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        if (bytes.size() + n > kReplayMaxFileBytes) {
            std::fclose(f);
            return "the file is larger than any replay";
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    const bool failed = std::ferror(f);
    std::fclose(f);
    return failed ? "cannot read " + path : "";
}
