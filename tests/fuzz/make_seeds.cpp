// make_seeds.cpp: writes the seed corpus under corpus/<target>/.
//
// Seeds are small valid inputs of each format, made by our own builders (the
// audio tests' crafted files, the server tests' game payloads, the
// framework's save record), plus a few near misses. Run from the fuzz build:
//   cmake --build build-fuzz --target fuzz_make_seeds
//   build-fuzz/tests/fuzz/fuzz_make_seeds tests/fuzz/corpus
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/crafted.h"
#include "framework/framework.h"
#include "framework/profile.h"
#include "framework/state.h"
#include "wire/keyword.h"
#include "host/app.h"
#include "host/host.h"
#include "server/game_payload.h"

namespace {

constexpr int kSettingGameNumber = 6;  // the settings entry a record's game number is in

using Bytes = std::vector<uint8_t>;
// Folder given on the command line; main sets it before any seed writer runs, and every Write
// builds its target folder beneath it.
std::filesystem::path g_root;

// Creates corpus/<target> as needed and writes in binary mode, so no byte is translated; the
// stream is a temporary, so it is flushed and closed by the end of the statement and the file is
// complete when Write returns.
void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::filesystem::path folder = g_root / target;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Text seeds go through the byte overload unchanged, so escaped bytes such as those of the UTF-8
// samples reach the file exactly as written.
void Write(const std::string& target, const std::string& name, const std::string& text) {
    Write(target, name, Bytes(text.begin(), text.end()));
}

// Most significant byte first, as PNG stores lengths and CRCs: 13 becomes 00 00 00 0D.
void Put32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// A chunk is length, four-letter type, payload, then a CRC-32 over type and payload but not the
// length; typed holds exactly the bytes the CRC covers. An empty payload, as for IEND, gives
// length 0 and the CRC of the type alone.
void PngChunk(Bytes& out, const char* type, const Bytes& payload) {
    Put32(out, static_cast<uint32_t>(payload.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), payload.begin(), payload.end());
    out.insert(out.end(), typed.begin(), typed.end());
    Put32(out, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// A PNG of the given colour type (0 grey, 2 RGB, 3 palette, 6 RGBA), 8 bits.
Bytes Png(int width, int height, int colourType) {
    // At 8 bits grey and palette samples take one byte, RGB three and RGBA four, so an 8-wide RGBA
    // row has 32 sample bytes after its filter byte.
    const int channels = colourType == 2 ? 3 : colourType == 6 ? 4 : 1;
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    Put32(header, static_cast<uint32_t>(width));
    Put32(header, static_cast<uint32_t>(height));
    // Bit depth 8, the colour type, then compression, filter and interlace methods all 0, so the
    // image is not interlaced.
    header.insert(header.end(), {8, static_cast<uint8_t>(colourType), 0, 0, 0});
    PngChunk(out, "IHDR", header);
    // Three entries: black, red and green; palette pixels below are (x + y) % 3, so they never
    // index past the third entry.
    if (colourType == 3) PngChunk(out, "PLTE", {0, 0, 0, 255, 0, 0, 0, 255, 0});
    Bytes raw;
    for (int y = 0; y < height; ++y) {
        // With y % 5, the 2-row grey image uses only filter types 0 and 1, the 4-row RGB image
        // types 0 to 3, and only the 5-row palette and 8-row RGBA images reach all five.
        raw.push_back(static_cast<uint8_t>(y % 5));  // every filter type in turn
        for (int x = 0; x < width * channels; ++x)
            raw.push_back(static_cast<uint8_t>(colourType == 3 ? (x + y) % 3 : x * 37 + y));
    }
    // compressBound gives zlib's worst-case size for the buffer; compress writes the size it used
    // back into packedSize, and the vector is shrunk to it before becoming the IDAT payload.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(packedSize);
    PngChunk(out, "IDAT", packed);
    PngChunk(out, "IEND", {});
    return out;
}

// One image per colour type that Png handles, each a few pixels on a side.
void PngSeeds() {
    Write("fuzz_png", "grey-3x2.png", Png(3, 2, 0));
    Write("fuzz_png", "rgb-4x4.png", Png(4, 4, 2));
    Write("fuzz_png", "palette-5x3.png", Png(5, 3, 3));
    Write("fuzz_png", "rgba-8x8.png", Png(8, 8, 6));
}

void AudioSeeds() {
    using crafted::WavFile;
    Write("fuzz_wav", "mono16.wav", WavFile({}).Data(crafted::Pcm16(64, 1)).Build());
    crafted::WavFormat stereo8;
    stereo8.channels = 2;
    stereo8.bits = 8;
    Write("fuzz_wav", "stereo8-list.wav",
          WavFile(stereo8)
              .Chunk("LIST", {'i', 'n', 'f', 'o', 'x'})
              .Data(crafted::Pcm8(32, 2))
              .Build());
    crafted::WavFormat longFormat;
    longFormat.length = 18;
    Write("fuzz_wav", "format18.wav", WavFile(longFormat).Data(crafted::Pcm16(16, 1)).Build());
    Write("fuzz_ogg", "mono-22050.ogg", crafted::OggVorbis(1, 22050, 600));
    Write("fuzz_ogg", "stereo-44100.ogg", crafted::OggVorbis(2, 44100, 300));
    // Silence: far more samples than file bytes.
    Write("fuzz_ogg", "silent-stereo.ogg", crafted::OggVorbis(2, 44100, 44100, 0.0));
    // Bytes after the end-of-stream page, which loading ignores.
    Bytes tagged = crafted::OggVorbis(1, 22050, 300);
    for (char c : std::string("TAG trailing bytes")) tagged.push_back(static_cast<uint8_t>(c));
    Write("fuzz_ogg", "trailing-bytes.ogg", tagged);
}

void TextSeeds() {
    Write("fuzz_utf8", "ascii.txt", std::string("Quorvane|12|"));
    Write("fuzz_utf8", "pound.txt", std::string("\xC2\xA3 5"));
    // Two three-byte sequences, a near miss for a strict UTF-8 reader.
    Write("fuzz_utf8", "pair.txt", std::string("\xED\xA0\xBD\xED\xB8\x80"));
    Write("fuzz_utf8", "bom.txt", std::string("\xEF\xBB\xBFok"));
    // Starts with FF FE, the little-endian UTF-16 byte order mark, followed by two-byte units.
    Write("fuzz_utf8", "utf16le.txt", Bytes{0xFF, 0xFE, 'h', 0, 'i', 0, 0xAC, 0x20});
    // Ends inside a sequence: E2 opens a three-byte sequence and only one continuation byte
    // follows.
    Write("fuzz_utf8", "cut.txt", std::string("ab\xE2\x82"));
}

// Each UTF-16 unit becomes two bytes, low byte first, so u"h" is written as 68 00.
Bytes Units(const std::u16string& text) {
    Bytes out;
    for (char16_t unit : text) {
        out.push_back(static_cast<uint8_t>(unit));
        out.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return out;
}

void UrlSeeds() {
    // A password holding a colon, plus a port, query and fragment, all in one URL.
    Write("fuzz_url", "full.bin", Units(u"https://ann:se:cret@h:81/x?q=1#frag"));
    Write("fuzz_url", "game.bin", Units(u"http://127.0.0.1:8512/Scores.php?Game=0512&Score=a"));
    // Delimiters out of their usual order: '#' before '?', and '@' and ':' after the path.
    Write("fuzz_url", "odd.bin", Units(u"h/p#c?b@x:y"));
}

// Split lengths first (see fuzz_http_response.cpp), then the stream.
Bytes Response(std::initializer_list<uint8_t> splits, const std::string& stream) {
    // The first byte counts the split lengths, so a seed holds at most 255 of them; the lengths
    // follow, then the raw stream.
    Bytes out = {static_cast<uint8_t>(splits.size())};
    out.insert(out.end(), splits);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

void HttpSeeds() {
    Write("fuzz_http_response", "ok.bin",
          Response({}, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nOnlineScores{a{10{"));
    Write("fuzz_http_response", "split.bin",
          Response({0, 2, 6}, "HTTP/1.1 404 Not Found\nServer: x\n\nmissing"));
    // Bare LF line ends and a two-byte UTF-8 body.
    Write("fuzz_http_response", "bare-lf.bin", Response({3}, "HTTP/1.0 500 E\n\n\xC2\xA3"));
    Write("fuzz_http_response", "no-status.bin", Response({1}, "garbage\r\n\r\nbody"));
}

// A BBGame with nothing overridden, enough to stand as the application while a record is built.
class RecordHost : public BBGame {};

void RecordSeeds() {
    static RecordHost host;
    // The order is app init, then installing the host as bb_app__game, then framework init, then
    // the values; the record is built from whatever the globals hold when bbZoltSaveRecord runs.
    bbInitApp();
    bb_app__game = &host;
    bbInitFramework();
    bb_zolt_SetGameNumber(kQuorvaneGameNumber);
    bb_zolt_SetKeyword(kQuorvaneKeyword);
    bb_zolt_ZOLT_UserIDA = 20251211;
    bb_zolt_ZOLT_UserIDB = 123456789;
    // Every 97th entry, 0, 97, 194 and so on below kZoltScoreEntries, gets ten times its index, so
    // entry 97 holds 970 and entry 0 stays 0.
    for (int m = 0; m < kZoltScoreEntries; m += 97) bb_zolt_ZOLT_Score[m] = 10 * m;
    bb_zolt_ZOLT_Set[kSettingGameNumber] = kQuorvaneGameNumber;
    const std::string record = bbStringToUtf8(bbZoltSaveRecord());
    Write("fuzz_save_record", "record.txt", record);
    // A truncated record; substr keeps the whole record if it is shorter than 1200 bytes.
    Write("fuzz_save_record", "short.txt", record.substr(0, 1200));
    Write("fuzz_save_record", "header-only.txt", std::string("ZOLT_v2.0|"));
}

void ServerSeeds() {
    // The user is the 17 digits of the two IDs written in RecordSeeds, and the name holds '{', '}'
    // and '|'.
    scoredtest::GameSubmission s{
        "20251211123456789", "Ada {with} |x", {{{120, 12}, {0, 0}, {30, 3}}}};
    Write("fuzz_scored_request", "query.txt", scoredtest::SubmissionQuery(s));
    Write("fuzz_scored_request", "payload.txt", scoredtest::GamePayload(s));
    // Changed after payload.txt was written, so mismatch.txt carries a second best that
    // payload.txt does not.
    s.bests[1] = {15, 1};
    Write("fuzz_scored_request", "mismatch.txt", scoredtest::SubmissionQuery(s));
}

}  // namespace

// Takes exactly one argument, the corpus folder; any other count prints usage and exits with 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds CORPUS_FOLDER\n");
        return 2;
    }
    g_root = argv[1];
    PngSeeds();
    AudioSeeds();
    TextSeeds();
    UrlSeeds();
    HttpSeeds();
    RecordSeeds();
    ServerSeeds();
    return 0;
}
