// fuzz_png.cpp: arbitrary bytes through BBGlfwGame::LoadImageData.
//
// A decoded image must have a sane size and channel count and exactly
// width * height * channels readable bytes (AddressSanitizer checks the read).
#include <cstdint>
#include <cstdlib>

#include "fuzz/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemoryFileHost host;
    host.SetContent(data, size);
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = host.LoadImageData(u"input.png", &width, &height, &channels);
    if (!pixels) return 0;
    if (width <= 0 || height <= 0 || channels < 1 || channels > 4) std::abort();
    const size_t bytes = static_cast<size_t>(width) * height * channels;
    unsigned sum = 0;
    for (size_t i = 0; i < bytes; ++i) sum += pixels[i];
    std::free(pixels);
    return sum == 0xFFFFFFFFu ? 1 : 0;  // keeps the read from being optimised away
}
