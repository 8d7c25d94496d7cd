// replay_file.cpp: encoding and checked decoding of replay files.
#include "game/replay_file.h"

#include <zstd.h>

#include <cstdio>
#include <cstring>

#include "game/replay_codec.h"
#include "game/snapshot.h"

namespace {

constexpr int kZstdLevel = 9;
constexpr uint64_t kChecksumSeed = 0x7265706c61793031ull;

}  // namespace

std::vector<uint8_t> bbReplayEncode(const ReplayFile& r) {
    ReplayWriter w;
    w.Bytes(kReplayMagic, sizeof kReplayMagic);
    w.U32(kReplayFormat);
    const std::vector<uint8_t> header = bbReplayEncodeHeaderFields(r);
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
    ReplayReader in(bytes);
    char magic[8];
    if (!in.Bytes(magic, 8) || std::memcmp(magic, kReplayMagic, 8) != 0)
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
    ReplayReader r(body);
    std::string error = bbReplayDecodeOpening(r, out);
    if (!error.empty()) return error;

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
