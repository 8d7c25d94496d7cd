// image_file.cpp: PNG decoding: BBGlfwGame::LoadImageData (whole images through
// stb_image), LoadImageInfo (the whole file checked, only its size kept) and
// LoadImageBands (a band of rows at a time through libpng).
//
// Owns the one compiled copy of stb_image, built with only its PNG decoder so
// that no other format is ever sniffed from a file's content. Before decoding,
// the header's width, height and their product are checked against fixed
// bounds and against what the file's size can hold, and while decoding every allocation stb_image
// asks for is capped by what an image of that size can need, so a crafted or corrupt file gives
// null instead of a giant allocation. Safe on worker threads (no shared state: the allocation cap
// is per thread and stb_image's failure strings are off). Depends on the host's OpenFile (path
// mapping) and the C library.
//
// The banded decoder exists so that a large image never has its inflated rows
// and its pixels in memory at once: libpng inflates and unfilters row by row,
// and the caller receives kImageBandRows rows at a time. Its transforms give
// exactly stb_image's samples (palettes and transparency keys expanded to
// alpha, low bit depths scaled, 16-bit samples cut to their high byte), and
// like stb_image it trusts no CRC and no Adler-32 checksum. Every block libpng
// asks for is capped by the image's row size (an ancillary chunk that needs more
// is skipped); the band is the decoder's own. The web build has no libpng: there the bands are cut
// from a whole decode.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "host/host.h"

#ifndef __EMSCRIPTEN__
#include <png.h>  // libpng: row-by-row decoding; brings setjmp/longjmp for its errors
#endif

namespace {

constexpr int64_t kMaxBytesPerPixel = 8;    // 16-bit RGBA before conversion
constexpr int64_t kDecodeSlack = 1 << 16;   // zlib tables, palettes, small images
constexpr int64_t kMaxInflateRatio = 1032;  // most bytes deflate makes of one byte
constexpr int kPngSignatureBytes = 8;
constexpr int kPngChunkHeaderBytes = 8;  // length, then type
constexpr int kPngChunkCrcBytes = 4;

// Largest single allocation the decoder may make for the image being decoded.
thread_local size_t t_allocationLimit = 0;

void* BoundedMalloc(size_t size) {
    return size <= t_allocationLimit ? std::malloc(size) : nullptr;
}

void* BoundedRealloc(void* block, size_t size) {
    return size <= t_allocationLimit ? std::realloc(block, size) : nullptr;
}

}  // namespace

#define STBI_ONLY_PNG
#define STBI_NO_FAILURE_STRINGS
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_MAX_DIMENSIONS kMaxImageSide
#define STBI_MALLOC(size) BoundedMalloc(size)
#define STBI_REALLOC(block, size) BoundedRealloc(block, size)
#define STBI_FREE(block) std::free(block)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

// Bytes from the current position to the end of the file; -1 if unknown.
int64_t RemainingBytes(FILE* file) {
    const long start = std::ftell(file);
    if (start < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(file);
    if (std::fseek(file, start, SEEK_SET) != 0 || end < start) return -1;
    return end - start;
}

// True when the chunks up to the first IDAT would lead stb_image into undefined
// behaviour, so the file is refused instead. An empty first IDAT makes it copy
// zero bytes into a buffer it has not allocated yet. A chunk length above
// 2^31 - 1 (which PNG forbids) is a negative skip to stb_image: it drops its
// read buffer and goes on from wherever the file stands, where it may meet such
// an IDAT that this walk cannot see. Leaves the position unchanged.
bool UnsafeChunksBeforeImageData(FILE* file) {
    const long start = std::ftell(file);
    if (start < 0 || std::fseek(file, kPngSignatureBytes, SEEK_CUR) != 0) return false;
    bool unsafe = false;
    unsigned char header[kPngChunkHeaderBytes];
    while (std::fread(header, 1, sizeof header, file) == sizeof header) {
        const uint32_t length = uint32_t{header[0]} << 24 | uint32_t{header[1]} << 16 |
                                uint32_t{header[2]} << 8 | header[3];
        if (length > INT32_MAX) {
            unsafe = true;
            break;
        }
        if (header[4] == 'I' && header[5] == 'D' && header[6] == 'A' && header[7] == 'T') {
            unsafe = length == 0;
            break;
        }
        if (std::fseek(file, static_cast<long>(length) + kPngChunkCrcBytes, SEEK_CUR) != 0) break;
    }
    std::fseek(file, start, SEEK_SET);
    return unsafe;
}

// True when a header's size is within the bounds and a file of fileBytes can
// hold its data: even one bit per pixel needs h * (1 + ceil(w / 8)) inflated
// bytes, so a file too small for them is refused before any decoder sizes its
// buffers by the header.
bool SizeFits(int64_t w, int64_t h, int64_t fileBytes) {
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) return false;
    if (w * h > kMaxImagePixels) return false;
    const int64_t leastRawBytes = h * (1 + (w + 7) / 8);
    return leastRawBytes <= fileBytes * kMaxInflateRatio + kDecodeSlack;
}

// Decodes the open PNG, or null when its header or data are unacceptable.
unsigned char* DecodePng(FILE* file, int* width, int* height, int* channels) {
    const int64_t fileBytes = RemainingBytes(file);
    if (fileBytes < 0) return nullptr;
    if (UnsafeChunksBeforeImageData(file)) return nullptr;
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_file(file, &w, &h, &n)) return nullptr;
    if (!SizeFits(w, h, fileBytes)) return nullptr;
    const int64_t pixels = static_cast<int64_t>(w) * h;
    t_allocationLimit = static_cast<size_t>(pixels * kMaxBytesPerPixel + h + kDecodeSlack);
    unsigned char* data = stbi_load_from_file(file, &w, &h, &n, 0);
    t_allocationLimit = 0;
    if (!data) return nullptr;
    *width = w;
    *height = h;
    *channels = n;
    return data;
}

}  // namespace

unsigned char* BBGlfwGame::LoadImageData(const String& path, int* width, int* height,
                                         int* channels) {
    FILE* file = OpenFile(path, u"rb");
    if (!file) return nullptr;
    unsigned char* data = DecodePng(file, width, height, channels);
    std::fclose(file);
    return data;
}

#ifndef __EMSCRIPTEN__

namespace {

// One libpng decode. Plain data only: libpng leaves its errors by longjmp, which
// must skip no destructor.
struct PngDecode {
    png_structp png = nullptr;
    png_infop info = nullptr;
    size_t allocationLimit = kDecodeSlack;  // largest block libpng may take
    unsigned char* rows = nullptr;          // the band (or an interlaced image)
    int width = 0, height = 0, channels = 0;
    size_t rowBytes = 0;
    int passes = 1;
};

void PngFailed(png_structp png, png_const_charp /*message*/) {
    png_longjmp(png, 1);
}

void PngWarned(png_structp /*png*/, png_const_charp /*message*/) {}

png_voidp PngAllocate(png_structp png, png_alloc_size_t size) {
    const auto* limit = static_cast<const size_t*>(png_get_mem_ptr(png));
    return size <= *limit ? std::malloc(size) : nullptr;
}

void PngRelease(png_structp /*png*/, png_voidp block) {
    std::free(block);
}

// Reads the chunks up to the image data and sets the transforms that give
// stb_image's samples; false when the header is out of bounds. Only from
// within ReadPng's error scope.
bool ReadHeader(PngDecode& d, int64_t fileBytes) {
    png_read_info(d.png, d.info);
    const int64_t w = png_get_image_width(d.png, d.info);
    const int64_t h = png_get_image_height(d.png, d.info);
    if (!SizeFits(w, h, fileBytes)) return false;
    const int colorType = png_get_color_type(d.png, d.info);
    const int depth = png_get_bit_depth(d.png, d.info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d.png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(d.png);
    if (png_get_valid(d.png, d.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(d.png);
    if (depth == 16) png_set_strip_16(d.png);
    d.passes = png_set_interlace_handling(d.png);
    // Row buffers at up to 8 bytes a pixel (16-bit RGBA before the cut).
    d.allocationLimit = static_cast<size_t>(w) * kMaxBytesPerPixel + kDecodeSlack;
    png_read_update_info(d.png, d.info);
    d.width = static_cast<int>(w);
    d.height = static_cast<int>(h);
    d.channels = png_get_channels(d.png, d.info);
    d.rowBytes = png_get_rowbytes(d.png, d.info);
    return d.channels >= 1 && d.channels <= 4 &&
           d.rowBytes == static_cast<size_t>(d.width) * static_cast<size_t>(d.channels);
}

// Hands the rows to the sink, decoding one band ahead of it; an interlaced
// image is decoded whole first (its passes revisit every row). Only from
// within ReadPng's error scope.
bool ReadBands(PngDecode& d, ImageBandSink& sink) {
    const bool interlaced = d.passes > 1;
    const size_t bufferRows = interlaced ? static_cast<size_t>(d.height) : kImageBandRows;
    d.rows = static_cast<unsigned char*>(std::calloc(bufferRows, d.rowBytes));
    if (!d.rows) return false;
    if (interlaced) {
        for (int pass = 0; pass < d.passes; ++pass)
            for (int y = 0; y < d.height; ++y)
                png_read_row(d.png, d.rows + y * d.rowBytes, nullptr);
    }
    for (int first = 0; first < d.height; first += kImageBandRows) {
        const int count = std::min(kImageBandRows, d.height - first);
        unsigned char* band = interlaced ? d.rows + first * d.rowBytes : d.rows;
        if (!interlaced)
            for (int r = 0; r < count; ++r) png_read_row(d.png, band + r * d.rowBytes, nullptr);
        if (!sink.Band(band, first, count)) return false;
    }
    return true;
}

// Runs the decode of the open file, handing bands to the sink (header only when
// it is null); false on any failure. The one error scope of a decode.
bool ReadPng(FILE* file, PngDecode& d, ImageBandSink* sink) {
    const int64_t fileBytes = RemainingBytes(file);
    if (fileBytes < 0) return false;
    d.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, PngWarned,
                                     &d.allocationLimit, PngAllocate, PngRelease);
    if (!d.png) return false;
    d.info = png_create_info_struct(d.png);
    if (!d.info) return false;
    if (setjmp(png_jmpbuf(d.png))) return false;
    png_set_crc_action(d.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_option(d.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_set_user_limits(d.png, kMaxImageSide, kMaxImageSide);
    png_init_io(d.png, file);
    if (!ReadHeader(d, fileBytes)) return false;
    if (!sink) return true;
    if (!sink->Begin(d.width, d.height, d.channels)) return false;
    return ReadBands(d, *sink);
}

bool DecodePngBands(FILE* file, PngDecode& d, ImageBandSink* sink) {
    const bool done = ReadPng(file, d, sink);
    png_destroy_read_struct(&d.png, &d.info, nullptr);
    std::free(d.rows);
    d.rows = nullptr;
    return done;
}

// Takes every band and keeps none: a file is checked whole at loading, as a
// whole decode would, without its pixels ever being held.
class DiscardBands final : public ImageBandSink {
  public:
    bool Begin(int, int, int) override { return true; }
    bool Band(unsigned char*, int, int) override { return true; }
};

}  // namespace

bool BBGlfwGame::LoadImageInfo(const String& path, int* width, int* height, int* channels) {
    FILE* file = OpenFile(path, u"rb");
    if (!file) return false;
    PngDecode d;
    DiscardBands discard;
    const bool read = DecodePngBands(file, d, &discard);
    std::fclose(file);
    if (!read) return false;
    *width = d.width;
    *height = d.height;
    *channels = d.channels;
    return true;
}

bool BBGlfwGame::LoadImageBands(const String& path, ImageBandSink& sink) {
    FILE* file = OpenFile(path, u"rb");
    if (!file) return false;
    PngDecode d;
    const bool read = DecodePngBands(file, d, &sink);
    std::fclose(file);
    return read;
}

#else  // __EMSCRIPTEN__: no libpng; a whole decode cut into bands

bool BBGlfwGame::LoadImageInfo(const String& path, int* width, int* height, int* channels) {
    unsigned char* data = LoadImageData(path, width, height, channels);
    std::free(data);
    return data != nullptr;
}

bool BBGlfwGame::LoadImageBands(const String& path, ImageBandSink& sink) {
    int w = 0, h = 0, n = 0;
    unsigned char* data = LoadImageData(path, &w, &h, &n);
    bool done = data && sink.Begin(w, h, n);
    const size_t rowBytes = static_cast<size_t>(w) * n;
    for (int first = 0; done && first < h; first += kImageBandRows)
        done = sink.Band(data + first * rowBytes, first, std::min(kImageBandRows, h - first));
    std::free(data);
    return done;
}

#endif
