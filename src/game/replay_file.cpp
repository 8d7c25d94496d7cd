// replay_file.cpp: encoding and checked decoding of replay files.
#include "game/replay_file.h"

#include <zstd.h>

#include <cstdio>
#include <cstring>

#include "game/replay_codec.h"
#include "game/snapshot.h"

namespace {

// Compression level used by bbReplayEncode; decoding does not depend on it.
constexpr int kZstdLevel = 9;
// Seed of the trailing checksum; encoder and decoder must share it, or every existing file fails
// its checksum.
constexpr uint64_t kChecksumSeed = 0x7265706c61793031ull;

}  // namespace

std::vector<uint8_t> bbReplayEncode(const ReplayFile& r) {
    ReplayWriter w;
    w.Bytes(kReplayMagic, sizeof kReplayMagic);
    w.U32(kReplayFormat);
    const std::vector<uint8_t> header = bbReplayEncodeHeaderFields(r);
    w.U32(static_cast<uint32_t>(header.size()));
    w.Bytes(header.data(), header.size());

    // Snapshot and tape are joined and compressed as one frame; the two sizes written below let
    // the decoder split them again.
    std::vector<uint8_t> payload(r.snapshot);
    payload.insert(payload.end(), r.tape.begin(), r.tape.end());
    std::vector<uint8_t> packed(ZSTD_compressBound(payload.size()));
    const size_t n =
        ZSTD_compress(packed.data(), packed.size(), payload.data(), payload.size(), kZstdLevel);
    // A compression failure yields empty bytes, which bbRecorderStore refuses.
    if (ZSTD_isError(n)) return {};
    w.U32(static_cast<uint32_t>(r.snapshot.size()));
    w.U32(static_cast<uint32_t>(r.tape.size()));
    w.U32(static_cast<uint32_t>(n));
    w.Bytes(packed.data(), n);
    // The checksum covers every byte before it, magic included.
    w.U64(bbHashBytes(w.out.data(), w.out.size(), kChecksumSeed));
    return std::move(w.out);
}

std::string bbReplayDecode(std::span<const uint8_t> bytes, ReplayFile& out) {
    out = ReplayFile();
    std::string error = bbReplayCheckFormat(bytes);
    if (!error.empty()) return error;
    const size_t checked = bytes.size() - kReplayChecksumBytes;
    uint64_t stored;
    std::memcpy(&stored, bytes.data() + checked, kReplayChecksumBytes);
    // The checksum is verified before any field is parsed.
    if (stored != bbHashBytes(bytes.data(), checked, kChecksumSeed))
        return "the file is damaged (its checksum does not match)";

    ReplayReader r(bytes.first(checked));
    ReplaySizes sizes;
    error = bbReplayDecodeLayout(r, out, sizes);
    if (!error.empty()) return error;
    const size_t total = size_t{sizes.snapshot} + sizes.tape;
    // ZSTD_compress records the content size in the frame; it must equal the declared sizes before
    // the buffer is allocated, which bounds it by 16 + 32 MiB.
    const unsigned long long declared = ZSTD_getFrameContentSize(r.Here(), sizes.packed);
    if (declared == ZSTD_CONTENTSIZE_ERROR || declared == ZSTD_CONTENTSIZE_UNKNOWN ||
        declared != total)
        return "its compressed data is malformed";
    std::vector<uint8_t> payload(total);
    const size_t n = ZSTD_decompress(payload.data(), payload.size(), r.Here(), sizes.packed);
    if (ZSTD_isError(n) || n != total) return "its compressed data is malformed";
    out.snapshot.assign(payload.begin(), payload.begin() + sizes.snapshot);
    out.tape.assign(payload.begin() + sizes.snapshot, payload.end());
    return "";
}

std::string bbReplayReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "cannot open " + path;
    uint8_t chunk[1 << 14];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        // Stops as soon as the total would pass 8 MiB, so it never holds more than a replay can
        // be.
        if (bytes.size() + n > kReplayMaxFileBytes) {
            std::fclose(f);
            return "the file is larger than any replay";
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    // ferror tells a read failure from the end of the file.
    const bool failed = std::ferror(f);
    std::fclose(f);
    return failed ? "cannot read " + path : "";
}
