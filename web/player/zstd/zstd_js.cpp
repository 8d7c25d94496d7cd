// zstd_js.cpp: the web player's zstd: frame headers read here, frames
// decoded by fzstd through zstd_library.js.
#include <cstdint>

#include "frame_header.h"
#include "zstd.h"

namespace {

constexpr size_t kErrorCode = static_cast<size_t>(-1);
constexpr size_t kLastErrorCode = static_cast<size_t>(-120);  // codes above are errors

}  // namespace

// Defined in zstd_library.js: the bytes written, or -1.
extern "C" int qv_zstd_decompress(void* dst, size_t capacity, const void* src, size_t size);

unsigned long long ZSTD_getFrameContentSize(const void* src, size_t srcSize) {
    return bbZstdFrameContentSize(static_cast<const uint8_t*>(src), srcSize);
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
