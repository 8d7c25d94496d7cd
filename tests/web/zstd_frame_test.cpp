// zstd_frame_test.cpp: the web player's reading of a zstd frame's declared
// size against zstd's own, on real frames and on every damage to their headers.
#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdint>
#include <random>
#include <vector>

#include "zstd/frame_header.h"

namespace {

std::vector<uint8_t> Frame(size_t bytes, bool declareSize, bool checksum) {
    std::vector<uint8_t> input(bytes);
    for (size_t i = 0; i < bytes; ++i) input[i] = static_cast<uint8_t>(i * 7 % 251);
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, declareSize ? 1 : 0);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, checksum ? 1 : 0);
    std::vector<uint8_t> out(ZSTD_compressBound(bytes));
    std::vector<uint8_t> frame;
    if (declareSize) {
        const size_t n = ZSTD_compress2(cctx, out.data(), out.size(), input.data(), bytes);
        frame.assign(out.begin(), out.begin() + static_cast<long>(n));
    } else {
        // Streamed without a pledged size: the header leaves the size out.
        ZSTD_inBuffer in{input.data(), bytes, 0};
        ZSTD_outBuffer o{out.data(), out.size(), 0};
        while (ZSTD_compressStream2(cctx, &o, &in, ZSTD_e_end) != 0) {
        }
        frame.assign(out.begin(), out.begin() + static_cast<long>(o.pos));
    }
    ZSTD_freeCCtx(cctx);
    return frame;
}

// The frame formats of zstd 0.5 to 0.7 (magic 0xFD2FB525..27), which Debian's
// libzstd still reads; the game never wrote them and the player refuses them.
bool LegacyMagic(const std::vector<uint8_t>& bytes, size_t size) {
    return size >= 4 && bytes[0] >= 0x25 && bytes[0] <= 0x27 && bytes[1] == 0xB5 &&
           bytes[2] == 0x2F && bytes[3] == 0xFD;
}

void ExpectSameAsZstd(const std::vector<uint8_t>& bytes, size_t size, const char* what) {
    const unsigned long long zstd =
        LegacyMagic(bytes, size) ? kZstdSizeError : ZSTD_getFrameContentSize(bytes.data(), size);
    EXPECT_EQ(bbZstdFrameContentSize(bytes.data(), size), zstd)
        << what << ", " << size << " of " << bytes.size() << " bytes, descriptor "
        << (bytes.size() > 4 ? int(bytes[4]) : -1);
}

}  // namespace

TEST(ZstdFrameHeader, ReadsEveryRealFrameAsZstdDoes) {
    // Sizes at each width of the size field: 1, 2 (+256), 4 and 8 bytes.
    const size_t sizes[] = {0, 1, 255, 256, 257, 65791, 65792, 70000, 1u << 20};
    for (size_t bytes : sizes) {
        for (const bool declare : {true, false}) {
            for (const bool checksum : {true, false}) {
                const std::vector<uint8_t> frame = Frame(bytes, declare, checksum);
                ExpectSameAsZstd(frame, frame.size(), "whole frame");
                if (declare) {
                    EXPECT_EQ(bbZstdFrameContentSize(frame.data(), frame.size()), bytes);
                }
                for (size_t cut = 0; cut < 20 && cut < frame.size(); ++cut)
                    ExpectSameAsZstd(frame, cut, "cut frame");
            }
        }
    }
}

TEST(ZstdFrameHeader, ReadsEveryDamagedHeaderAsZstdDoes) {
    std::mt19937 random(2026);
    for (size_t bytes : {size_t{100}, size_t{70000}}) {
        const std::vector<uint8_t> frame = Frame(bytes, true, false);
        // Every value of each header byte, magic included.
        for (size_t at = 0; at < 14 && at < frame.size(); ++at) {
            for (int value = 0; value < 256; ++value) {
                std::vector<uint8_t> damaged = frame;
                damaged[at] = static_cast<uint8_t>(value);
                ExpectSameAsZstd(damaged, damaged.size(), "one byte changed");
            }
        }
        // Random headers behind the real magic, at random lengths.
        for (int i = 0; i < 20000; ++i) {
            std::vector<uint8_t> damaged(frame.begin(), frame.begin() + 4);
            for (int j = 0; j < 14; ++j) damaged.push_back(static_cast<uint8_t>(random()));
            ExpectSameAsZstd(damaged, 4 + random() % 15, "random header");
        }
    }
}

TEST(ZstdFrameHeader, ReadsSkippableFramesAsZstdDoes) {
    for (uint8_t low = 0x50; low <= 0x5F; ++low) {
        const std::vector<uint8_t> skippable = {low, 0x2A, 0x4D, 0x18, 4, 0, 0, 0, 1, 2, 3, 4};
        for (size_t size = 0; size <= skippable.size(); ++size)
            ExpectSameAsZstd(skippable, size, "skippable frame");
    }
}
