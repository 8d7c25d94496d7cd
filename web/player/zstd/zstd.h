// zstd.h: the part of zstd's interface the game's replay reader uses, for the
// web player, where decoding is done by the page's zstd decoder (fzstd).
//
// The frame header is read here, so the declared content size is checked by
// the same code as on the desktop before anything is allocated for it.
// Compression is not offered: the player only reads replays.
#pragma once

#include <cstddef>

#define ZSTD_CONTENTSIZE_UNKNOWN (0ULL - 1)
#define ZSTD_CONTENTSIZE_ERROR (0ULL - 2)

// The content size a frame's header declares, or one of the two values above.
unsigned long long ZSTD_getFrameContentSize(const void* src, size_t srcSize);
// Decodes every frame of `src` into at most `dstCapacity` bytes: the bytes
// written, or an error code (ZSTD_isError).
size_t ZSTD_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize);
unsigned ZSTD_isError(size_t code);
// Always an error: the web player writes no replays.
size_t ZSTD_compressBound(size_t srcSize);
size_t ZSTD_compress(void* dst, size_t dstCapacity, const void* src, size_t srcSize, int level);
