// fuzz_png_bands.cpp: arbitrary bytes through BBGlfwGame::LoadImageInfo and
// LoadImageBands, the header read and the banded decoder behind textures.
//
// The header must agree with the bands: every band in order, at most
// kImageBandRows rows of width * channels readable bytes (AddressSanitizer
// checks the read), the last ending at the height; a failed decode may stop
// anywhere, but never past the image.
#include <cstdint>
#include <cstdlib>

#include "fuzz/memory_file.h"

namespace {

struct CheckedBands final : ImageBandSink {
    bool Begin(int width, int height, int channels) override {
        if (width <= 0 || height <= 0 || channels < 1 || channels > 4) std::abort();
        if (int64_t(width) * height > kMaxImagePixels) std::abort();
        w = width, h = height, n = channels;
        return true;
    }
    bool Band(unsigned char* rows, int firstRow, int rowCount) override {
        if (firstRow != nextRow || rowCount < 1 || rowCount > kImageBandRows) std::abort();
        if (firstRow + rowCount > h) std::abort();
        const size_t bytes = size_t(rowCount) * w * n;
        for (size_t i = 0; i < bytes; ++i) sum += rows[i];
        nextRow = firstRow + rowCount;
        return true;
    }
    int w = 0, h = 0, n = 0, nextRow = 0;
    unsigned sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemoryFileHost host;
    host.SetContent(data, size);
    int width = 0, height = 0, channels = 0;
    const bool header = host.LoadImageInfo(u"input.png", &width, &height, &channels);
    CheckedBands bands;
    const bool decoded = host.LoadImageBands(u"input.png", bands);
    if (decoded && !header) std::abort();
    if (decoded && (bands.w != width || bands.h != height || bands.n != channels)) std::abort();
    if (decoded && bands.nextRow != bands.h) std::abort();
    return bands.sum == 0xFFFFFFFFu ? 1 : 0;  // keeps the reads from being optimised away
}
