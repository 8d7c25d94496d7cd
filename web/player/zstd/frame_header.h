// frame_header.h: the content size a zstd frame's header declares, read as
// zstd itself reads it (RFC 8878, section 3.1.1.1), for the web player, which
// has zstd's decoder only in JavaScript.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr unsigned long long kZstdSizeUnknown = 0ULL - 1;  // ZSTD_CONTENTSIZE_UNKNOWN
constexpr unsigned long long kZstdSizeError = 0ULL - 2;    // ZSTD_CONTENTSIZE_ERROR

// The frame's declared content size; unknown when the header leaves it out,
// error when the bytes are no frame or too short for their header.
inline unsigned long long bbZstdFrameContentSize(const uint8_t* p, size_t size) {
    constexpr uint32_t kFrameMagic = 0xFD2FB528;      // little-endian
    constexpr uint32_t kSkippableMagic = 0x184D2A50;  // and the next 15 values
    constexpr unsigned kMaxWindowLog = 31;            // zstd's limit on 64-bit machines
    if (size < 4) return kZstdSizeError;
    const uint32_t magic = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    if ((magic & 0xFFFFFFF0) == kSkippableMagic) return size < 8 ? kZstdSizeError : 0;
    if (size < 5 || magic != kFrameMagic) return kZstdSizeError;
    const uint8_t descriptor = p[4];
    if (descriptor & 0x08) return kZstdSizeError;  // the reserved bit
    const bool singleSegment = descriptor & 0x20;
    const unsigned sizeFlag = descriptor >> 6;
    constexpr size_t kDictIdBytes[4] = {0, 1, 2, 4};
    constexpr size_t kSizeBytes[4] = {0, 2, 4, 8};
    const size_t at = 5 + (singleSegment ? 0 : 1) + kDictIdBytes[descriptor & 3];
    const size_t bytes = sizeFlag == 0 && singleSegment ? 1 : kSizeBytes[sizeFlag];
    if (at + bytes > size) return kZstdSizeError;
    if (!singleSegment && 10u + (p[5] >> 3) > kMaxWindowLog) return kZstdSizeError;
    if (bytes == 0) return kZstdSizeUnknown;
    unsigned long long value = 0;
    for (size_t i = 0; i < bytes; ++i)
        value |= static_cast<unsigned long long>(p[at + i]) << (8 * i);
    return bytes == 2 ? value + 256 : value;
}
