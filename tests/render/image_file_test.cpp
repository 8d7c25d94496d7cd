// PNG loading: decoding whole and in bands (the same pixels, every format),
// the refusal of crafted, truncated and foreign files without large
// allocations, and images loaded through the drawing context.
#include <dirent.h>
#include <gtest/gtest.h>
#include <png.h>  // libpng's writer: fixtures in every PNG format, compressed and filtered
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/app.h"
#include "host/host.h"
#include "png_writer.h"
#include "render/context.h"
#include "render_fixture.h"

// The test executable links with --wrap=malloc,--wrap=realloc: every direct
// malloc or realloc of the code under test passes here, so a test can see the
// largest block the decoder asked for.
namespace {
bool g_watching = false;
size_t g_largest = 0;
}  // namespace

extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_realloc(void* block, size_t size);
extern "C" void* __wrap_malloc(size_t size) {
    if (g_watching && size > g_largest) g_largest = size;
    return __real_malloc(size);
}
extern "C" void* __wrap_realloc(void* block, size_t size) {
    if (g_watching && size > g_largest) g_largest = size;
    return __real_realloc(block, size);
}

namespace {

BBGlfwGame& Host() {
    static BBGlfwGame* const host = new BBGlfwGame();  // one host for the whole run
    return *host;
}

std::string TempDir() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/quorvane-png-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

struct Decoded {
    unsigned char* data = nullptr;
    int w = -1, h = -1, channels = -1;
    size_t largestAllocation = 0;
    ~Decoded() { std::free(data); }
};

// Writes the bytes to a file and decodes it through the host.
std::unique_ptr<Decoded> Decode(const std::string& bytes, const std::string& name = "t.png") {
    const std::string path = TempDir() + "/" + name;
    EXPECT_TRUE(png::WriteFile(path, bytes));
    auto d = std::make_unique<Decoded>();
    g_largest = 0;
    g_watching = true;
    d->data = Host().LoadImageData(bbStringFromUtf8(path), &d->w, &d->h, &d->channels);
    g_watching = false;
    d->largestAllocation = g_largest;
    return d;
}

std::vector<uint8_t> Ramp(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 37 + 11);
    return v;
}

// Collects what LoadImageBands hands over, checking that the bands come in
// order, each at most kImageBandRows rows, and stopping after stopAfter bands.
struct Bands final : ImageBandSink {
    bool Begin(int width, int height, int channels) override {
        w = width, h = height, n = channels;
        return true;
    }
    bool Band(unsigned char* rows, int firstRow, int rowCount) override {
        inOrder = inOrder && firstRow == nextRow && rowCount > 0 && rowCount <= kImageBandRows;
        nextRow = firstRow + rowCount;
        const size_t bytes = size_t(rowCount) * w * n;
        pixels.insert(pixels.end(), rows, rows + bytes);
        return ++bands < stopAfter;
    }
    int w = -1, h = -1, n = -1, nextRow = 0, bands = 0, stopAfter = INT_MAX;
    bool inOrder = true, done = false;
    size_t largestAllocation = 0;
    std::vector<uint8_t> pixels;
};

std::unique_ptr<Bands> DecodeBands(const std::string& bytes, int stopAfter = INT_MAX) {
    const std::string path = TempDir() + "/bands.png";
    EXPECT_TRUE(png::WriteFile(path, bytes));
    auto b = std::make_unique<Bands>();
    b->stopAfter = stopAfter;
    g_largest = 0;
    g_watching = true;
    b->done = Host().LoadImageBands(bbStringFromUtf8(path), *b);
    g_watching = false;
    b->largestAllocation = g_largest;
    return b;
}

// A PNG written by libpng (adaptive filters, real deflate): `rows` packs
// each row's samples at `depth` bits, as the file stores them.
struct LibpngImage {
    int w, h, colorType, depth;
    bool interlaced = false;
    int paletteSize = 0;               // palette images: entries
    std::vector<uint8_t> alphas = {};  // palette images: tRNS alphas
    bool transparentKey = false;       // gray and RGB: a tRNS key colour
};

std::string WriteWithLibpng(const LibpngImage& image, const std::vector<uint8_t>& rows) {
    const std::string path = TempDir() + "/libpng.png";
    FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng could not write the fixture";
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return "";
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, image.w, image.h, image.depth, image.colorType,
                 image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(size_t(std::max(image.paletteSize, 1)));
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = {uint8_t(i * 7 + 1), uint8_t(255 - i), uint8_t(i * 13)};
    if (image.paletteSize) png_set_PLTE(png, info, palette.data(), image.paletteSize);
    if (!image.alphas.empty())
        png_set_tRNS(png, info, image.alphas.data(), int(image.alphas.size()), nullptr);
    if (image.transparentKey) {
        // The key is a sample value the rows below contain.
        const int top = image.depth == 16 ? 0x0b25 : ((1 << image.depth) - 1) & 0x25;
        png_color_16 key = {0, png_uint_16(top), png_uint_16(top), png_uint_16(top),
                            png_uint_16(top)};
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rowPointers(size_t(image.h));
    for (int y = 0; y < image.h; ++y)
        rowPointers[size_t(y)] = const_cast<png_bytep>(&rows[size_t(y) * rowBytes]);
    png_write_image(png, rowPointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    FILE* in = std::fopen(path.c_str(), "rb");
    std::string bytes;
    for (int c; (c = std::fgetc(in)) != EOF;) bytes += char(c);
    std::fclose(in);
    return bytes;
}

// Packed rows of pseudo-random samples, with runs so that filters and the
// key colour both show up.
std::vector<uint8_t> MixedRows(const LibpngImage& image) {
    const int samples = image.colorType == PNG_COLOR_TYPE_GRAY         ? 1
                        : image.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                        : image.colorType == PNG_COLOR_TYPE_RGB        ? 3
                        : image.colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                       : 1;
    const size_t rowBytes = (size_t(image.w) * samples * image.depth + 7) / 8;
    std::vector<uint8_t> rows(rowBytes * image.h);
    uint32_t state = 12345;
    for (size_t i = 0; i < rows.size(); ++i) {
        state = state * 1103515245u + 12345u;
        const bool run = (i / 9) % 3 == 0;
        rows[i] = run ? 0x25 : uint8_t(state >> 16);
        if (image.depth == 16 && run && i % 2 == 0) rows[i] = 0x0b;
    }
    if (image.paletteSize && image.depth == 8)
        for (uint8_t& index : rows) index = uint8_t(index % image.paletteSize);
    return rows;
}

// --- decoding ----------------------------------------------------------------

TEST(ImageFile, DecodesEachChannelCountWithItsOwnSamples) {
    for (int channels = 1; channels <= 4; ++channels) {
        const std::vector<uint8_t> samples = Ramp(size_t(3) * 2 * channels);
        auto d = Decode(png::Encode(3, 2, channels, samples));
        ASSERT_NE(d->data, nullptr) << channels;
        EXPECT_EQ(d->w, 3);
        EXPECT_EQ(d->h, 2);
        EXPECT_EQ(d->channels, channels);
        EXPECT_EQ(std::vector<uint8_t>(d->data, d->data + samples.size()), samples) << channels;
    }
}

TEST(ImageFile, SixteenBitSamplesKeepTheirHighByte) {
    const std::vector<uint8_t> samples = {0x12, 0x34, 0xab, 0xcd, 0xff, 0x00, 0x80, 0x01};
    auto d = Decode(png::Encode(2, 1, 2, samples, 16));
    ASSERT_NE(d->data, nullptr);
    EXPECT_EQ(d->channels, 2);
    EXPECT_EQ(std::vector<uint8_t>(d->data, d->data + 4),
              (std::vector<uint8_t>{0x12, 0xab, 0xff, 0x80}));
}

TEST(ImageFile, MissingFileGivesNull) {
    int w = 0, h = 0, n = 0;
    EXPECT_EQ(Host().LoadImageData(bbStringFromUtf8(TempDir() + "/absent.png"), &w, &h, &n),
              nullptr);
    EXPECT_EQ(Host().LoadImageData(bbStringFromUtf8(TempDir()), &w, &h, &n), nullptr)
        << "a directory is not an image";
}

// --- bad input ---------------------------------------------------------------

TEST(ImageFile, HeadersBeyondTheSizeBoundsAreRefusedWithoutLargeAllocations) {
    struct Case {
        uint32_t w, h;
        int depth, colorType;
    };
    const Case cases[] = {
        {100000, 1, 8, 6},
        {16385, 1, 8, 6},
        {1, 16385, 8, 0},
        {8192, 4096, 8, 6},
        {4097, 4096, 16, 6},
        {0x7fffffff, 2, 8, 6},
        {0xffffffff, 0xffffffff, 16, 6},
        {0, 10, 8, 6},
        // Within the bounds, but far more pixels than a tiny file can inflate to.
        {16384, 1024, 8, 6},
        {4096, 4096, 16, 6},
        {4096, 4096, 1, 0},
    };
    const std::string idat = png::Chunk("IDAT", png::Zlib(std::string(64, '\0')));
    for (const Case& c : cases) {
        auto d = Decode(png::kSignature + png::Ihdr(c.w, c.h, c.depth, c.colorType) + idat +
                        png::Chunk("IEND", ""));
        EXPECT_EQ(d->data, nullptr) << c.w << "x" << c.h;
        EXPECT_LT(d->largestAllocation, size_t(1) << 20) << c.w << "x" << c.h;
    }
}

TEST(ImageFile, ChunkLengthBeyondTheFileDoesNotSizeAnAllocation) {
    const std::string raw(1 + 4, '\0');
    const std::string body = png::Zlib(raw);
    for (uint32_t claimed : {0x40000000u, 0x7ffffff0u, 0x00100000u}) {
        auto d = Decode(png::kSignature + png::Ihdr(1, 1, 8, 6) +
                        png::Chunk("IDAT", body, claimed) + png::Chunk("IEND", ""));
        EXPECT_EQ(d->data, nullptr) << claimed;
        EXPECT_LT(d->largestAllocation, size_t(1) << 20) << claimed;
    }
}

// stb_image copies an empty first IDAT into a buffer it has not allocated yet;
// such a file is refused, while an empty IDAT after the data still decodes.
TEST(ImageFile, EmptyFirstImageDataChunkIsRefused) {
    const std::string body = png::Zlib(std::string(1 + 3, '\0') + std::string(1 + 3, '\0'));
    const std::string head = png::kSignature + png::Ihdr(3, 2, 8, 0);
    const std::string end = png::Chunk("IEND", "");
    struct Case {
        const char* what;
        std::string file;
        bool decodes;
    };
    const Case cases[] = {
        {"empty first", head + png::Chunk("IDAT", "") + png::Chunk("IDAT", body) + end, false},
        {"empty only", head + png::Chunk("IDAT", "") + end, false},
        {"empty after data", head + png::Chunk("IDAT", body) + png::Chunk("IDAT", "") + end, true},
    };
    for (const Case& c : cases) {
        auto d = Decode(c.file);
        EXPECT_EQ(d->data != nullptr, c.decodes) << c.what;
    }
}

// A chunk length above 2^31 - 1 is a negative skip to stb_image: it drops the
// rest of its 128-byte read buffer and reads on from the file's position, so
// the chunks it meets there are not the ones the file lays out. Here it lands
// on an empty IDAT, which it would copy into a buffer not yet allocated; any
// such length is refused, while the same file without it decodes.
TEST(ImageFile, ChunkLengthAboveTwoGigabytesIsRefused) {
    constexpr size_t kStbReadBuffer = 128;
    const std::string body = png::Zlib(std::string(1 + 1, '\0'));
    const std::string head = png::kSignature + png::Ihdr(1, 1, 8, 0);
    const auto textHeader = [](uint32_t length) { return png::Be32(length) + "tEXt"; };
    const std::string padding(kStbReadBuffer - head.size() - textHeader(0).size(), '\0');
    const std::string rest =
        "CRC!" + png::Chunk("IDAT", "") + png::Chunk("IDAT", body) + png::Chunk("IEND", "");
    struct Case {
        const char* what;
        std::string file;
        bool decodes;
    };
    const Case cases[] = {
        {"2^31", head + textHeader(0x80000000u) + padding + rest, false},
        {"2^32 - 1", head + textHeader(0xffffffffu) + padding + rest, false},
        {"without it", head + png::Chunk("IDAT", body) + png::Chunk("IEND", ""), true},
    };
    for (const Case& c : cases) {
        auto d = Decode(c.file);
        EXPECT_EQ(d->data != nullptr, c.decodes) << c.what;
        EXPECT_LT(d->largestAllocation, size_t(1) << 20) << c.what;
    }
}

TEST(ImageFile, TruncatedFilesGiveNullAtEveryOffset) {
    const std::vector<uint8_t> samples = Ramp(size_t(20) * 10 * 4);
    const std::string file = png::Encode(20, 10, 4, samples);
    const size_t iend = file.size() - 12;  // the IEND chunk: nothing after it matters
    for (size_t length = 0; length < iend; ++length) {
        auto d = Decode(file.substr(0, length));
        EXPECT_EQ(d->data, nullptr) << "cut at " << length;
        EXPECT_LT(d->largestAllocation, size_t(1) << 20) << "cut at " << length;
    }
}

TEST(ImageFile, CorruptBytesNeverGiveAnImageOfAnotherSize) {
    const std::vector<uint8_t> samples = Ramp(size_t(16) * 8 * 4);
    const std::string file = png::Encode(16, 8, 4, samples);
    for (size_t at = 8; at < file.size(); at += 3) {
        std::string bad = file;
        bad[at] = static_cast<char>(bad[at] ^ 0x5a);
        auto d = Decode(bad);
        if (!d->data) continue;
        // Chunk checksums are not verified, so some flips still decode; those
        // must be an image the header describes, within the bounds.
        EXPECT_GT(d->w, 0) << "flip at " << at;
        EXPECT_LE(int64_t(d->w) * d->h, int64_t(4096) * 4096) << "flip at " << at;
        EXPECT_LT(d->largestAllocation, size_t(1) << 20) << "flip at " << at;
    }
}

TEST(ImageFile, OtherFormatsNamedPngAreNotDecoded) {
    const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                 0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04,
                                 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                                 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    // A 1x1 24-bit BMP.
    std::string bmp = "BM";
    const unsigned char bmpRest[] = {58, 0, 0, 0, 0, 0, 0, 0, 54, 0,   0, 0,  40, 0, 0,
                                     0,  1, 0, 0, 0, 1, 0, 0, 0,  1,   0, 24, 0,  0, 0,
                                     0,  0, 4, 0, 0, 0, 0, 0, 0,  0,   0, 0,  0,  0, 0,
                                     0,  0, 0, 0, 0, 0, 0, 0, 0,  255, 0, 0,  0};
    bmp.append(reinterpret_cast<const char*>(bmpRest), sizeof bmpRest);
    const std::string files[] = {std::string(reinterpret_cast<const char*>(gif), sizeof gif), bmp,
                                 "P6\n1 1\n255\n\xff\x00\x00"};
    for (const std::string& bytes : files) {
        auto d = Decode(bytes, "renamed.png");
        EXPECT_EQ(d->data, nullptr) << bytes.substr(0, 2);
    }
}

// --- banded decoding -----------------------------------------------------------

// The bands of every PNG format are the bytes the whole-image decoder gives:
// palettes and transparency keys expanded, low depths scaled, 16-bit samples
// cut, interlaced passes combined; 70 rows make two bands.
TEST(ImageBands, EveryFormatGivesTheWholeDecodersPixels) {
    const int w = 37, h = 70;
    const int gray = PNG_COLOR_TYPE_GRAY, grayAlpha = PNG_COLOR_TYPE_GRAY_ALPHA;
    const int rgb = PNG_COLOR_TYPE_RGB, rgba = PNG_COLOR_TYPE_RGB_ALPHA;
    const int palette = PNG_COLOR_TYPE_PALETTE;
    const std::vector<uint8_t> someAlphas = {0, 128, 255, 7};
    const LibpngImage cases[] = {
        {w, h, gray, 1},
        {w, h, gray, 2},
        {w, h, gray, 4},
        {w, h, gray, 8},
        {w, h, gray, 16},
        {w, h, gray, 2, false, 0, {}, true},
        {w, h, gray, 8, false, 0, {}, true},
        {w, h, gray, 16, false, 0, {}, true},
        {w, h, grayAlpha, 8},
        {w, h, grayAlpha, 16},
        {w, h, rgb, 8},
        {w, h, rgb, 16},
        {w, h, rgb, 8, false, 0, {}, true},
        {w, h, rgb, 16, false, 0, {}, true},
        {w, h, rgba, 8},
        {w, h, rgba, 16},
        {w, h, palette, 1, false, 2},
        {w, h, palette, 2, false, 4},
        {w, h, palette, 4, false, 16},
        {w, h, palette, 8, false, 200},
        {w, h, palette, 4, false, 16, someAlphas},
        {w, h, palette, 8, false, 256, someAlphas},
        {w, h, rgba, 8, true},
        {w, h, palette, 4, true, 16, someAlphas},
        {w, h, gray, 1, true},
        {w, h, rgb, 16, true, 0, {}, true},
    };
    for (const LibpngImage& c : cases) {
        const std::string file = WriteWithLibpng(c, MixedRows(c));
        auto whole = Decode(file);
        auto bands = DecodeBands(file);
        const std::string what = "type " + std::to_string(c.colorType) + " depth " +
                                 std::to_string(c.depth) + (c.interlaced ? " interlaced" : "");
        ASSERT_NE(whole->data, nullptr) << what;
        ASSERT_TRUE(bands->done) << what;
        EXPECT_TRUE(bands->inOrder) << what;
        EXPECT_EQ(bands->nextRow, h) << what;
        EXPECT_EQ(bands->bands, 2) << what;
        ASSERT_EQ(std::tie(bands->w, bands->h, bands->n),
                  std::tie(whole->w, whole->h, whole->channels))
            << what;
        const size_t bytes = size_t(w) * h * whole->channels;
        ASSERT_EQ(bands->pixels.size(), bytes) << what;
        EXPECT_TRUE(std::equal(bands->pixels.begin(), bands->pixels.end(), whole->data)) << what;
        int iw = 0, ih = 0, in = 0;
        ASSERT_TRUE(
            Host().LoadImageInfo(bbStringFromUtf8(TempDir() + "/bands.png"), &iw, &ih, &in));
        EXPECT_EQ(std::tie(iw, ih, in), std::tie(whole->w, whole->h, whole->channels)) << what;
    }
}

// The game's own pictures, decoded both ways.
TEST(ImageBands, TheDataFoldersPicturesGiveTheWholeDecodersPixels) {
#ifndef QUORVANE_DATA_DIR
    GTEST_SKIP() << "no generated data folder in this build";
#else
    int compared = 0;
    for (const char* folder : {"/common", "/512"}) {
        const std::string dir = std::string(QUORVANE_DATA_DIR) + folder;
        DIR* listing = opendir(dir.c_str());
        ASSERT_NE(listing, nullptr) << dir;
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name.size() < 4 || name.substr(name.size() - 4) != ".png") continue;
            const String path = bbStringFromUtf8(dir + "/" + name);
            Decoded whole;
            whole.data = Host().LoadImageData(path, &whole.w, &whole.h, &whole.channels);
            ASSERT_NE(whole.data, nullptr) << name;
            Bands bands;
            ASSERT_TRUE(Host().LoadImageBands(path, bands)) << name;
            ASSERT_EQ(bands.pixels.size(), size_t(whole.w) * whole.h * whole.channels) << name;
            EXPECT_TRUE(std::equal(bands.pixels.begin(), bands.pixels.end(), whole.data)) << name;
            ++compared;
        }
        closedir(listing);
    }
    EXPECT_GT(compared, 0);
#endif
}

// A large image is decoded without any block near its size: the inflated
// rows and the pixels never exist whole.
TEST(ImageBands, ALargeImageIsNeverHeldWhole) {
    const LibpngImage image = {1024, 1024, PNG_COLOR_TYPE_RGB_ALPHA, 8};
    const std::string file = WriteWithLibpng(image, MixedRows(image));
    auto bands = DecodeBands(file, 3);
    EXPECT_FALSE(bands->done) << "a sink that says stop ends the decode";
    EXPECT_EQ(bands->bands, 3);
    EXPECT_EQ(bands->nextRow, 3 * kImageBandRows);
    auto all = DecodeBands(file);
    ASSERT_TRUE(all->done);
    EXPECT_EQ(all->nextRow, 1024);
    const size_t imageBytes = size_t(1024) * 1024 * 4;
    EXPECT_LT(all->largestAllocation, imageBytes / 8);
}

// The header bounds, truncations and corruptions of the whole decoder hold for
// the banded one: no large block, and never rows of another size.
TEST(ImageBands, BadFilesAreRefusedWithoutLargeAllocations) {
    const std::string idat = png::Chunk("IDAT", png::Zlib(std::string(64, '\0')));
    const std::pair<uint32_t, uint32_t> sizes[] = {
        {100000, 1}, {16385, 1}, {1, 16385}, {8192, 4096}, {0x7fffffff, 2}, {0, 10}, {16384, 1024}};
    for (const auto& [w, h] : sizes) {
        const std::string file =
            png::kSignature + png::Ihdr(w, h, 8, 6) + idat + png::Chunk("IEND", "");
        auto bands = DecodeBands(file);
        EXPECT_FALSE(bands->done) << w << "x" << h;
        EXPECT_EQ(bands->bands, 0) << w << "x" << h;
        EXPECT_LT(bands->largestAllocation, size_t(1) << 20) << w << "x" << h;
        int iw = 0, ih = 0, in = 0;
        EXPECT_FALSE(
            Host().LoadImageInfo(bbStringFromUtf8(TempDir() + "/bands.png"), &iw, &ih, &in))
            << w << "x" << h;
    }
    const std::vector<uint8_t> samples = Ramp(size_t(20) * 10 * 4);
    const std::string file = png::Encode(20, 10, 4, samples);
    for (size_t length = 0; length < file.size(); ++length) {
        auto bands = DecodeBands(file.substr(0, length));
        EXPECT_LT(bands->largestAllocation, size_t(1) << 20) << "cut at " << length;
        if (bands->done) {
            EXPECT_EQ(bands->pixels, samples) << "cut at " << length;
        }
    }
    for (size_t at = 8; at < file.size(); at += 3) {
        std::string bad = file;
        bad[at] = static_cast<char>(bad[at] ^ 0x5a);
        auto bands = DecodeBands(bad);
        EXPECT_LT(bands->largestAllocation, size_t(1) << 20) << "flip at " << at;
        if (bands->done) {
            EXPECT_EQ(bands->pixels.size(), size_t(bands->w) * bands->h * bands->n) << at;
        }
    }
    EXPECT_FALSE(DecodeBands("not an image")->done);
}

// --- loading through the context ------------------------------------------------

class LoadImageTest : public RendererTest {
  protected:
    void SetUp() override {
        RendererTest::SetUp();
        Host();
        bbInitRender();
        bb_graphics_SetGraphicsDevice(graphics.get());
    }
    void TearDown() override {
        bbInitRender();
        RendererTest::TearDown();
    }
    String Write(const std::string& name, int w, int h) {
        const std::string path = TempDir() + "/" + name;
        EXPECT_TRUE(png::WriteFile(path, png::Encode(w, h, 4, Ramp(size_t(w) * h * 4))));
        return bbStringFromUtf8(path);
    }
};

// A loaded image keeps no pixels and no texture until it is drawn; each
// texture it needs (the first, and one per new window) is a fresh decode of its
// file, premultiplied, after which the decoded block is let go again.
TEST_F(LoadImageTest, LoadSurfaceUploadsThePremultipliedImageOnlyWhenDrawn) {
    const std::vector<uint8_t> pixel = {200, 100, 50, 128};
    const std::vector<uint8_t> premultiplied = {100, 50, 25, 128};
    const std::string path = TempDir() + "/one.png";
    ASSERT_TRUE(png::WriteFile(path, png::Encode(1, 1, 4, pixel)));
    auto surface = graphics->LoadSurface(bbStringFromUtf8(path));
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->Width(), 1);
    EXPECT_EQ(surface->pixels, nullptr);
    EXPECT_TRUE(gl.texImages.empty()) << "an image not drawn yet has no texture";

    graphics->DrawSurface(surface, 0, 0);
    graphics->Flush();
    ASSERT_EQ(gl.subImages.size(), 1u);
    EXPECT_EQ(gl.subImages[0].bytes, premultiplied);
    EXPECT_EQ(surface->pixels, nullptr) << "the decoded block outlived its upload";
    graphics->DrawSurface(surface, 0, 0);
    graphics->Flush();
    EXPECT_EQ(gl.subImages.size(), 1u) << "the texture is made once per window";

    ++glfwGraphicsSeq;  // the window was made anew
    surface->Bind();
    ASSERT_EQ(gl.subImages.size(), 2u);
    EXPECT_EQ(gl.subImages[1].bytes, premultiplied);
    EXPECT_EQ(graphics->LoadSurface(bbStringFromUtf8(TempDir() + "/absent.png")), nullptr);
}

// Loading checks the whole file, as a whole decode does: a file whose header
// is sound but whose rows are cut short or unreadable gives no image at all.
TEST_F(LoadImageTest, LoadSurfaceRefusesAFileThatDoesNotDecodeWhole) {
    const std::string whole = png::Encode(64, 64, 4, Ramp(size_t(64) * 64 * 4));
    std::string garbled = whole;
    for (size_t at = 60; at < garbled.size() - 12; ++at) garbled[at] = '\x5a';
    const std::pair<const char*, std::string> cases[] = {
        {"cut in its rows", whole.substr(0, whole.size() / 2)},
        {"rows garbled", garbled},
    };
    for (const auto& [what, bytes] : cases) {
        const std::string path = TempDir() + "/broken.png";
        ASSERT_TRUE(png::WriteFile(path, bytes));
        int w = 0, h = 0, n = 0;
        EXPECT_EQ(Host().LoadImageData(bbStringFromUtf8(path), &w, &h, &n), nullptr) << what;
        EXPECT_EQ(graphics->LoadSurface(bbStringFromUtf8(path)), nullptr) << what;
    }
    EXPECT_NE(graphics->LoadSurface(Write("sound.png", 64, 64)), nullptr);
}

// Pixels written into a loaded image live only in memory: the file's pixels
// around them are kept with them, and a window made anew gets both.
TEST_F(LoadImageTest, WritingIntoALoadedImageKeepsTheFilePixelsAroundIt) {
    const std::string path = TempDir() + "/two.png";
    ASSERT_TRUE(png::WriteFile(path, png::Encode(2, 1, 4, {10, 20, 30, 255, 40, 50, 60, 255})));
    auto surface = graphics->LoadSurface(bbStringFromUtf8(path));
    ASSERT_NE(surface, nullptr);
    const uint32_t red = 0xffff0000u;
    surface->SetSubData(1, 0, 1, 1, &red, 1);
    ASSERT_NE(surface->pixels, nullptr);
    ASSERT_EQ(std::remove(path.c_str()), 0);
    ++glfwGraphicsSeq;
    surface->Bind();
    ASSERT_EQ(gl.subImages.size(), 1u);
    EXPECT_EQ(gl.subImages[0].bytes, (std::vector<uint8_t>{10, 20, 30, 255, 255, 0, 0, 255}));
}

// Textures of loaded pictures are held only while frames draw them: one left
// undrawn for kTextureIdleFrames frames goes, one drawn every frame (or shown
// from a repeated frame's saved copy) stays, and a picture drawn again gets
// its texture back with the same bytes, from its file or, once written into,
// from its pixel copy.
TEST_F(LoadImageTest, APictureLeftUndrawnLetsItsTextureGoAndGetsItBackWhenDrawn) {
    const std::string path = TempDir() + "/idle.png";
    ASSERT_TRUE(png::WriteFile(path, png::Encode(2, 1, 4, {200, 100, 50, 128, 9, 8, 7, 255})));
    const std::vector<uint8_t> premultiplied = {100, 50, 25, 128, 9, 8, 7, 255};
    for (const bool recorded : {false, true}) {
        SCOPED_TRACE(recorded ? "recorded frames" : "frames drawn call by call");
        graphics = std::make_unique<gxtkGraphics>();
        graphics->recordFrames = recorded;
        bb_graphics_SetGraphicsDevice(graphics.get());
        gl.Forget();
        auto shown = graphics->LoadSurface(bbStringFromUtf8(path));
        auto kept = graphics->LoadSurface(bbStringFromUtf8(path));
        ASSERT_NE(shown, nullptr);
        ASSERT_NE(kept, nullptr);
        // Frame 0 draws both; every later one draws only `kept`, the same
        // frame each time, so recorded frames come from the saved copy.
        auto frame = [&](bool withShown) {
            graphics->BeginRender();
            graphics->SetScissor(0, 0, graphics->Width(), graphics->Height());
            graphics->Cls(0, 0, 0);
            if (withShown) graphics->DrawSurface(shown, 0, 0);
            graphics->DrawSurface(kept, 10, 0);
            graphics->EndRender();
        };
        frame(true);
        const GLuint shownName = shown->textureName, keptName = kept->textureName;
        ASSERT_EQ(gl.subImages.size(), 2u);
        for (uint32_t i = 1; i < kTextureIdleFrames; ++i) frame(false);
        EXPECT_TRUE(gl.deleted.empty()) << "a texture went before its time";
        frame(false);
        EXPECT_EQ(gl.deleted, std::vector<GLuint>{shownName});
        if (recorded) {
            EXPECT_GT(graphics->frame.reusedFrames, 0);
        }
        for (uint32_t i = 0; i < 2 * kTextureIdleFrames; ++i) frame(false);
        EXPECT_EQ(gl.deleted, std::vector<GLuint>{shownName}) << "the drawn texture went";
        EXPECT_EQ(kept->textureName, keptName);

        gl.Forget();
        frame(true);
        ASSERT_EQ(gl.subImages.size(), 1u) << "the picture drawn again is decoded again";
        EXPECT_EQ(gl.subImages[0].bytes, premultiplied);
        EXPECT_NE(shown->textureName, shownName);
    }

    // Written into, the picture lives in its pixel copy: that is what comes back.
    auto written = graphics->LoadSurface(bbStringFromUtf8(path));
    const uint32_t red = 0xffff0000u;
    written->SetSubData(0, 0, 1, 1, &red, 1);
    graphics->BeginRender();
    graphics->DrawSurface(written, 0, 0);
    graphics->EndRender();
    for (uint32_t i = 0; i < kTextureIdleFrames; ++i) {
        graphics->BeginRender();
        graphics->EndRender();
    }
    ASSERT_EQ(written->textureGeneration, -1);
    gl.Forget();
    written->Bind();
    ASSERT_EQ(gl.subImages.size(), 1u);
    EXPECT_EQ(gl.subImages[0].bytes, (std::vector<uint8_t>{255, 0, 0, 255, 9, 8, 7, 255}));
}

// However the last draws of several pictures are spread, each texture goes
// exactly kTextureIdleFrames frames after the frame that last drew it.
TEST_F(LoadImageTest, EachPictureGoesExactlyAtItsOwnIdleLimit) {
    const std::string path = TempDir() + "/spread.png";
    ASSERT_TRUE(png::WriteFile(path, png::Encode(1, 1, 4, {1, 2, 3, 255})));
    const std::vector<uint32_t> lastDrawn = {0, 50, 51, 130, 400};
    std::vector<std::shared_ptr<gxtkSurface>> surfaces;
    for (size_t i = 0; i < lastDrawn.size(); ++i)
        surfaces.push_back(graphics->LoadSurface(bbStringFromUtf8(path)));
    std::vector<uint32_t> wentAt(surfaces.size(), 0);
    for (uint32_t frame = 0; frame < 700; ++frame) {
        graphics->BeginRender();
        for (size_t i = 0; i < surfaces.size(); ++i)
            if (frame <= lastDrawn[i]) graphics->DrawSurface(surfaces[i], 0, 0);
        graphics->EndRender();
        for (size_t i = 0; i < surfaces.size(); ++i)
            if (wentAt[i] == 0 && surfaces[i]->textureGeneration == -1) wentAt[i] = frame;
    }
    for (size_t i = 0; i < surfaces.size(); ++i)
        EXPECT_EQ(wentAt[i], lastDrawn[i] + kTextureIdleFrames) << "picture " << i;
}

// A texture let go at a frame's end goes then, however recently the pictures
// were last looked over for idle textures.
TEST_F(LoadImageTest, ATextureLetGoAtTheFramesEndGoesThen) {
    const std::string path = TempDir() + "/let_go.png";
    ASSERT_TRUE(png::WriteFile(path, png::Encode(1, 1, 4, {1, 2, 3, 255})));
    auto surface = graphics->LoadSurface(bbStringFromUtf8(path));
    ASSERT_NE(surface, nullptr);
    const uint32_t last = 3 * kTextureIdleFrames / 2;
    for (uint32_t frame = 0; frame <= last; ++frame) {
        graphics->BeginRender();
        graphics->DrawSurface(surface, 0, 0);
        graphics->Flush();
        if (frame == last) graphics->LetTextureGoAtFrameEnd(*surface);
        graphics->EndRender();
        ASSERT_EQ(surface->textureGeneration == -1, frame == last) << "frame " << frame;
    }
}

// A file that changed size or vanished after loading gives an empty texture,
// never pixels read past the surface's size.
TEST_F(LoadImageTest, AnImageFileChangedSinceLoadingUploadsNothing) {
    const std::string path = TempDir() + "/changing.png";
    ASSERT_TRUE(png::WriteFile(path, png::Encode(2, 2, 4, Ramp(16))));
    auto grown = graphics->LoadSurface(bbStringFromUtf8(path));
    ASSERT_NE(grown, nullptr);
    ASSERT_TRUE(png::WriteFile(path, png::Encode(4, 4, 4, Ramp(64))));
    grown->Bind();
    EXPECT_EQ(gl.texImages.size(), 1u);
    EXPECT_TRUE(gl.subImages.empty());
}

// A picture taller than a band reaches its texture band by band, premultiplied,
// with the bytes a whole decode gives; one broken after loading leaves its
// texture empty rather than half drawn.
TEST_F(LoadImageTest, ATallPictureIsUploadedBandByBandAndABrokenOneLeavesNothing) {
    const int w = 5, h = kImageBandRows + 9;
    std::vector<uint8_t> samples = Ramp(size_t(w) * h * 4);
    const std::string path = TempDir() + "/tall.png";
    ASSERT_TRUE(png::WriteFile(path, png::Encode(w, h, 4, samples)));
    auto surface = graphics->LoadSurface(bbStringFromUtf8(path));
    ASSERT_NE(surface, nullptr);
    surface->Bind();
    ASSERT_EQ(gl.subImages.size(), 2u);
    EXPECT_EQ(gl.subImages[0].y, 0);
    EXPECT_EQ(gl.subImages[0].height, kImageBandRows);
    EXPECT_EQ(gl.subImages[1].y, kImageBandRows);
    std::vector<uint8_t> uploaded = gl.subImages[0].bytes;
    uploaded.insert(uploaded.end(), gl.subImages[1].bytes.begin(), gl.subImages[1].bytes.end());
    for (size_t i = 0; i < samples.size(); i += 4)
        for (size_t k = 0; k < 3; ++k)
            samples[i + k] = uint8_t(samples[i + k] * samples[i + 3] / 255);
    EXPECT_EQ(uploaded, samples);
    EXPECT_EQ(gl.texImages.size(), 1u);

    // The data in two chunks, the second cut short: the first band decodes,
    // then the file breaks.
    const std::vector<uint8_t> again = Ramp(size_t(w) * h * 4);
    std::string raw;
    for (int y = 0; y < h; ++y)
        raw += '\0' + std::string(reinterpret_cast<const char*>(&again[size_t(y) * w * 4]), w * 4);
    const std::string stream = png::Zlib(raw);
    const size_t split = stream.size() - 100;
    ASSERT_TRUE(png::WriteFile(path, png::kSignature + png::Ihdr(w, h, 8, 6) +
                                         png::Chunk("IDAT", stream.substr(0, split)) +
                                         png::Chunk("IDAT", stream.substr(split)).substr(0, 60)));
    ++glfwGraphicsSeq;
    gl.Forget();
    surface->Bind();
    EXPECT_EQ(gl.subImages.size(), 1u);
    ASSERT_EQ(gl.texImages.size(), 2u) << "the texture is defined anew, empty";
    EXPECT_FALSE(gl.texImages[1].withData);
    EXPECT_FALSE(surface->Opaque(0, 0, 1, 1));
}

TEST_F(LoadImageTest, LoadImageCutsAStripAndLoadImage2AGrid) {
    auto strip = bb_graphics_LoadImage(Write("strip.png", 64, 16), 4, 0);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->width, 16);
    EXPECT_EQ(strip->frames.size(), 4u);
    EXPECT_EQ(strip->frames[3].x, 48);

    auto grid = bb_graphics_LoadImage2(Write("grid.png", 64, 64), 32, 32, 4, c_Image::CentreHandle);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->frames[3].y, 32);
    EXPECT_EQ(grid->handleX, 16);

    auto whole = bb_graphics_LoadImage2(Write("whole.png", 64, 64), 64, 64, 1, 0);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->flags, c_Image::WholeSurface);
    auto padded = bb_graphics_LoadImage2(Write("whole.png", 64, 64), 64, 64, 1, c_Image::PadX);
    ASSERT_NE(padded, nullptr);
    EXPECT_EQ(padded->flags, c_Image::PadX);
    EXPECT_EQ(padded->width, 62);
}

TEST_F(LoadImageTest, MissingOrUndecodableFilesGiveNullImages) {
    const std::string bad = TempDir() + "/bad.png";
    ASSERT_TRUE(png::WriteFile(bad, "not an image"));
    EXPECT_EQ(bb_graphics_LoadImage(bbStringFromUtf8(TempDir() + "/absent.png"), 1, 0), nullptr);
    EXPECT_EQ(bb_graphics_LoadImage2(bbStringFromUtf8(bad), 8, 8, 1, 0), nullptr);
    EXPECT_EQ(bb_graphics_LoadImage(u"tarvik://nowhere/x.png", 1, 0), nullptr);
}

TEST_F(LoadImageTest, DefaultFontComesFromTheDataFolderOnceWithFirstCharacter32) {
    char exe[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string dataDir = exe;
    dataDir = dataDir.substr(0, dataDir.rfind('/')) + "/data";
    mkdir(dataDir.c_str(), 0755);
    const std::string font = dataDir + "/kelo_font.png";
    std::remove(font.c_str());

    bb_graphics_SetFont(nullptr, 40);
    EXPECT_EQ(bb_graphics_context->currentFont, nullptr) << "no font file: no font";
    EXPECT_EQ(bb_graphics_context->fontFirstChar, 32);

    bbInitRender();
    bb_graphics_SetGraphicsDevice(graphics.get());
    ASSERT_TRUE(png::WriteFile(font, png::Encode(96 * 6, 8, 4, Ramp(size_t(96) * 6 * 8 * 4))));
    bb_graphics_SetFont(nullptr, 40);
    const std::shared_ptr<c_Image> builtin = bb_graphics_context->currentFont;
    ASSERT_NE(builtin, nullptr);
    EXPECT_EQ(builtin->frames.size(), 96u);
    EXPECT_EQ(builtin->width, 4) << "padded left and right";
    EXPECT_EQ(builtin->frames[1].x, 7);

    auto other = std::make_shared<c_Image>();
    bb_graphics_SetFont(other, 65);
    EXPECT_EQ(bb_graphics_context->currentFont, other);
    EXPECT_EQ(bb_graphics_context->fontFirstChar, 65);
    std::remove(font.c_str());
    bb_graphics_SetFont(nullptr, 32);
    EXPECT_EQ(bb_graphics_context->currentFont, builtin) << "the built-in font is loaded once";
}

}  // namespace
