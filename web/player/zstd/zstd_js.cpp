// zstd_js.cpp: the web player's zstd: frame headers read here, frames
// decoded by fzstd through zstd_library.js.
#include <cstdint>

#include "zstd.h"

namespace {

constexpr uint32_t kFrameMagic = 0xFD2FB528;  // a zstd frame, little-endian
constexpr size_t kErrorCode = static_cast<size_t>(-1);
constexpr size_t kLastErrorCode = static_cast<size_t>(-120);  // codes above are errors

}  // namespace

// Defined in zstd_library.js: the bytes written, or -1.
extern "C" int qv_zstd_decompress(void* dst, size_t capacity, const void* src, size_t size);

unsigned long long ZSTD_getFrameContentSize(const void* src, size_t srcSize) {
    const auto* p = static_cast<const uint8_t*>(src);
    if (srcSize < 5) return ZSTD_CONTENTSIZE_ERROR;
    const uint32_t magic = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    if (magic != kFrameMagic) return ZSTD_CONTENTSIZE_ERROR;
    const uint8_t descriptor = p[4];
    if (descriptor & 0x08) return ZSTD_CONTENTSIZE_ERROR;  // the reserved bit
    const bool singleSegment = descriptor & 0x20;
    const unsigned fcsFlag = descriptor >> 6;
    static constexpr size_t kDictIdBytes[4] = {0, 1, 2, 4};
    static constexpr size_t kSizeBytes[4] = {0, 2, 4, 8};
    const size_t at = 5 + (singleSegment ? 0 : 1) + kDictIdBytes[descriptor & 3];
    const size_t bytes = fcsFlag == 0 && singleSegment ? 1 : kSizeBytes[fcsFlag];
    if (bytes == 0) return ZSTD_CONTENTSIZE_UNKNOWN;
    if (at + bytes > srcSize) return ZSTD_CONTENTSIZE_ERROR;
    unsigned long long size = 0;
    for (size_t i = 0; i < bytes; ++i)
        size |= static_cast<unsigned long long>(p[at + i]) << (8 * i);
    return bytes == 2 ? size + 256 : size;
}

size_t ZSTD_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize) {
    const int n = qv_zstd_decompress(dst, dstCapacity, src, srcSize);
    return n < 0 ? kErrorCode : static_cast<size_t>(n);
}

unsigned ZSTD_isError(size_t code) {
    return code > kLastErrorCode;
}

size_t ZSTD_compressBound(size_t) {
    return 0;
}

size_t ZSTD_compress(void*, size_t, const void*, size_t, int) {
    return kErrorCode;
}
