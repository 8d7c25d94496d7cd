// audio_file.cpp: decoding sound files into PCM for the audio engine.
//
// Owns BBGlfwGame::LoadAudioPieces, which hands a sound over a piece at a time
// so no caller needs the whole of it beside its own copy, BBGlfwGame::
// LoadAudioData, which joins the pieces into one block, and the two decoders:
// WAV (RIFF PCM, 8 or 16 bits, mono or stereo, unknown chunks skipped) and Ogg
// Vorbis (through stb_vorbis reading the file itself, into interleaved signed
// 16-bit samples). Depends
// on BBGame::OpenFile and on stb_vorbis from libstb-dev, which is built into
// this file.
//
// Files are untrusted: every length a WAV file states is taken as unsigned and
// bounded by what is left of the file, the reader only moves forward and stops
// at the end of the file, an Ogg file must be a complete chain of pages up to
// an end-of-stream page (anything after it is ignored) with a comment header
// whose lengths stay inside it, the Vorbis decoder works in a fixed arena, and
// a decoded Ogg stream may run at most one long Vorbis block past the length
// it states (its last granule position), so a quiet tune that compresses to
// almost nothing still loads. Anything else is a failure, never a crash or an
// allocation the file cannot justify.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // fopencookie
#endif
#include <stdio.h>
#include <stdio_ext.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "host/host.h"

// stb_vorbis is C built into this translation unit (a system header, so its
// own warnings stay quiet); only the decoding from open files is needed.
#define STB_VORBIS_NO_PUSHDATA_API
#include <stb/stb_vorbis.h>

// Constants

constexpr uint32_t kWavFormatPcm = 1;             // the only WAV audio format accepted
constexpr uint32_t kWavFormatLength = 16;         // bytes of the format fields read
constexpr uint32_t kMaxSampleRate = 768000;       // highest sample rate accepted (Hz)
constexpr int kOggDecoderArena = 1 << 20;         // bytes the Vorbis decoder may use in all
constexpr uint64_t kOggMaxBudget = 256u << 20;    // decoded bytes a stream may state at most
constexpr uint64_t kVorbisLongestBlock = 8192;    // frames in Vorbis's longest block
constexpr uint64_t kOggNoGranule = ~uint64_t{0};  // granule of a page where no packet ends
constexpr int kOggPageHeader = 27;                // fixed part of an Ogg page header
constexpr uint8_t kOggLastPage = 0x04;            // header-type flag of the end-of-stream page
constexpr size_t kOggHeaderPacketMax = 1 << 18;   // bytes allowed in each of the first two packets
constexpr uint8_t kVorbisCommentType = 3;         // packet type of the comment header

// Types

namespace {

uint32_t LittleEndian32(const uint8_t* b) {
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// A forward-only reader over the rest of an open file that knows how many
// bytes are left, so no stated length can reach past the end.
class FileReader {
  public:
    explicit FileReader(FILE* file) : file_(file), left_(BytesLeft(file)) {}

    uint64_t left() const { return left_; }

    bool Read(void* out, uint64_t count) {
        if (count > left_) return Fail();
        if (count > 0 && std::fread(out, 1, count, file_) != count) return Fail();
        left_ -= count;
        return true;
    }

    bool Skip(uint64_t count) {
        if (count > left_) return Fail();
        if (count > 0 && std::fseek(file_, static_cast<long>(count), SEEK_CUR) != 0) return Fail();
        left_ -= count;
        return true;
    }

    bool U16(uint32_t& value) {
        uint8_t b[2];
        if (!Read(b, 2)) return false;
        value = b[0] | (b[1] << 8);
        return true;
    }

    bool U32(uint32_t& value) {
        uint8_t b[4];
        if (!Read(b, 4)) return false;
        value = LittleEndian32(b);
        return true;
    }

    bool Tag(const char* expected) {
        char tag[4];
        return Read(tag, 4) && std::memcmp(tag, expected, 4) == 0;
    }

  private:
    // Bytes from the current position to the end; 0 when the stream cannot seek.
    static uint64_t BytesLeft(FILE* file) {
        const long start = std::ftell(file);
        if (start < 0 || std::fseek(file, 0, SEEK_END) != 0) return 0;
        const long end = std::ftell(file);
        if (std::fseek(file, start, SEEK_SET) != 0 || end < start) return 0;
        return static_cast<uint64_t>(end - start);
    }

    // After a failed read nothing further is trusted.
    bool Fail() {
        left_ = 0;
        return false;
    }

    FILE* file_;
    uint64_t left_;
};

struct WavFormat {
    uint32_t channels = 0;
    uint32_t rate = 0;
    uint32_t bytesPerSample = 0;
};

// Internal helpers

bool EndsWithLower(const String& path, const char16_t* suffix) {
    const size_t n = std::char_traits<char16_t>::length(suffix);
    if (path.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char16_t c = path[path.size() - n + i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// The "fmt " chunk after its tag: PCM, 1 or 2 channels, 8 or 16 bits, a rate.
bool ReadWavFormat(FileReader& in, WavFormat& format) {
    uint32_t length = 0, audioFormat = 0, byteRate = 0, blockAlign = 0, bits = 0;
    if (!in.U32(length) || length < kWavFormatLength || length > in.left()) return false;
    if (!in.U16(audioFormat) || audioFormat != kWavFormatPcm) return false;
    if (!in.U16(format.channels) || !in.U32(format.rate) || !in.U32(byteRate) ||
        !in.U16(blockAlign) || !in.U16(bits))
        return false;
    if (format.channels != 1 && format.channels != 2) return false;
    if (bits != 8 && bits != 16) return false;
    if (format.rate == 0 || format.rate > kMaxSampleRate) return false;
    format.bytesPerSample = bits / 8;
    // The rest of a longer chunk, then the pad byte of an odd-sized one.
    return in.Skip(static_cast<uint64_t>(length - kWavFormatLength) + (length & 1));
}

// Hands `bytes` bytes of whole frames from the file to the sink, a piece at a time.
bool CopyPieces(FileReader& in, uint64_t bytes, uint32_t frameBytes, AudioPieceSink& sink) {
    std::vector<unsigned char> piece(static_cast<size_t>(kAudioPieceFrames) * frameBytes);
    while (bytes > 0) {
        const uint64_t count = bytes < piece.size() ? bytes : piece.size();
        if (!in.Read(piece.data(), count) || !sink.Piece(piece.data(), count)) return false;
        bytes -= count;
    }
    return true;
}

bool LoadWAV(FILE* file, AudioPieceSink& sink) {
    FileReader in(file);
    WavFormat format;
    if (!in.Tag("RIFF") || !in.Skip(4) || !in.Tag("WAVE") || !in.Tag("fmt ")) return false;
    if (!ReadWavFormat(in, format)) return false;
    for (;;) {
        char id[4];
        uint32_t size = 0;
        if (!in.Read(id, 4) || !in.U32(size)) return false;
        if (std::memcmp(id, "data", 4) == 0 && size <= in.left()) {
            const uint32_t frameBytes = format.bytesPerSample * format.channels;
            const uint32_t frames = size / frameBytes;
            if (frames > INT32_MAX) return false;
            // A partial frame at the end is read but not part of the sound.
            return sink.Begin(static_cast<int>(frames), static_cast<int>(format.channels),
                              static_cast<int>(format.bytesPerSample),
                              static_cast<int>(format.rate)) &&
                   CopyPieces(in, static_cast<uint64_t>(frames) * frameBytes, frameBytes, sink) &&
                   in.Skip(size % frameBytes);
        }
        // Any other chunk, or a data chunk longer than the file, is passed over;
        // a length past the end of the file ends the scan.
        if (!in.Skip(static_cast<uint64_t>(size) + (size & 1))) return false;
    }
}

// The stream's first two packets (the identification and comment headers),
// joined from the segments of the pages they span.
class OggHeaderPackets {
  public:
    bool complete() const { return done_ == 2; }
    const std::vector<uint8_t>& comments() const { return packets_[1]; }

    // Takes one page's lacing values and payload; false when a header packet
    // grows past its limit.
    bool AddPage(const uint8_t* lacing, int segmentCount, const uint8_t* payload) {
        for (int i = 0; i < segmentCount && !complete(); ++i) {
            std::vector<uint8_t>& packet = packets_[done_];
            if (packet.size() + lacing[i] > kOggHeaderPacketMax) return false;
            packet.insert(packet.end(), payload, payload + lacing[i]);
            payload += lacing[i];
            if (lacing[i] < 255) ++done_;  // a short segment ends the packet
        }
        return true;
    }

  private:
    std::vector<uint8_t> packets_[2];
    int done_ = 0;
};

// True when every length in the comment header stays inside the packet.
// stb_vorbis trusts these lengths: one reaching past the packet end makes it
// allocate too little and write past its arena.
bool CommentHeaderFits(const std::vector<uint8_t>& packet) {
    if (packet.size() < 7 || packet[0] != kVorbisCommentType ||
        std::memcmp(packet.data() + 1, "vorbis", 6) != 0)
        return false;
    size_t at = 7;
    auto left = [&] { return packet.size() - at; };
    auto u32 = [&](uint32_t& value) {
        if (left() < 4) return false;
        value = LittleEndian32(packet.data() + at);
        at += 4;
        return true;
    };
    uint32_t length = 0;
    if (!u32(length) || length > left()) return false;  // the vendor string
    at += length;
    uint32_t count = 0;
    if (!u32(count) || count > left() / 4) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!u32(length) || length > left()) return false;
        at += length;
    }
    return left() >= 1;  // the framing byte
}

// The next `size` bytes of a file, read through a FILE of their own: the
// decoder reads the stream straight from the file, a buffer at a time, and
// sees an end of file where the stream ends.
struct FileWindow {
    FILE* file;
    uint64_t size;
    uint64_t at;
};

ssize_t ReadWindow(void* cookie, char* out, size_t count) {
    auto* window = static_cast<FileWindow*>(cookie);
    const uint64_t left = window->size - window->at;
    if (count > left) count = static_cast<size_t>(left);
    const size_t got = std::fread(out, 1, count, window->file);
    window->at += got;
    return static_cast<ssize_t>(got);
}

// Tells the position (the decoder asks for it) but moves nowhere.
int SeekWindow(void* cookie, off64_t* offset, int whence) {
    if (whence != SEEK_CUR || *offset != 0) return -1;
    *offset = static_cast<off64_t>(static_cast<FileWindow*>(cookie)->at);
    return 0;
}

FILE* OpenWindow(FileWindow& window) {
    FILE* stream = fopencookie(&window, "rb", {ReadWindow, nullptr, SeekWindow, nullptr});
    // The decoder reads byte by byte, on this thread only: no locking per byte.
    if (stream) __fsetlocking(stream, FSETLOCKING_BYCALLER);
    return stream;
}

// Where the Vorbis stream in the rest of a file ends and how long it says it is.
struct OggExtent {
    uint64_t bytes = 0;    // from the start through the end-of-stream page
    uint64_t frames = 0;   // the last granule position: frames per channel
    uint64_t packets = 1;  // at most this many packets (one may be left open)
};

// Reads the rest of the file as a chain of Ogg pages up to the end-of-stream
// page; bytes after that page are not part of the stream. False when the chain
// is broken or ends before that page (the file was cut off) or when the
// comment header is unsound.
bool ScanOgg(FILE* file, OggExtent& extent) {
    FileReader in(file);
    const uint64_t total = in.left();
    OggHeaderPackets headers;
    bool ended = false;
    while (!ended) {
        uint8_t header[kOggPageHeader];
        uint8_t segments[255];
        if (!in.Read(header, sizeof header)) return false;
        if (std::memcmp(header, "OggS", 4) != 0 || header[4] != 0) return false;
        const int segmentCount = header[kOggPageHeader - 1];
        if (!in.Read(segments, segmentCount)) return false;
        uint64_t payload = 0;
        for (int i = 0; i < segmentCount; ++i) {
            payload += segments[i];
            extent.packets += segments[i] < 255;  // a short segment ends a packet
        }
        if (headers.complete()) {
            if (!in.Skip(payload)) return false;
        } else {
            uint8_t bytes[255 * 255];
            if (!in.Read(bytes, payload) || !headers.AddPage(segments, segmentCount, bytes))
                return false;
        }
        const uint64_t granule =
            LittleEndian32(header + 6) | static_cast<uint64_t>(LittleEndian32(header + 10)) << 32;
        if (granule != kOggNoGranule) extent.frames = granule;
        ended = (header[5] & kOggLastPage) != 0;
    }
    extent.bytes = total - in.left();
    return headers.complete() && CommentHeaderFits(headers.comments());
}

// The frames a stream states, capped so no stream can claim more than
// kOggMaxBudget bytes of samples, nor more than its packets can make (each
// adds at most half a long block), so a small file cannot claim a large sound.
uint64_t StatedFrames(const OggExtent& extent, int channelCount) {
    const uint64_t budget = kOggMaxBudget / sizeof(short) / static_cast<uint64_t>(channelCount);
    return std::min({extent.frames, budget, extent.packets * (kVorbisLongestBlock / 2)});
}

// Decodes the whole stream into the sink a piece at a time; false when it
// runs more than one long block past `stated` frames or the sink stops it.
// A packet that does not decode ends the stream.
bool DecodePieces(stb_vorbis* vorbis, int channelCount, uint64_t stated, AudioPieceSink& sink) {
    std::vector<short> piece(static_cast<size_t>(kAudioPieceFrames) * channelCount);
    uint64_t total = 0;
    for (;;) {
        const int frames = stb_vorbis_get_samples_short_interleaved(
            vorbis, channelCount, piece.data(), static_cast<int>(piece.size()));
        if (frames <= 0) return true;
        total += static_cast<uint64_t>(frames);
        if (total > stated + kVorbisLongestBlock) return false;
        const size_t bytes = static_cast<size_t>(frames) * channelCount * sizeof(short);
        if (!sink.Piece(reinterpret_cast<const unsigned char*>(piece.data()), bytes)) return false;
    }
}

bool LoadOGG(FILE* file, AudioPieceSink& sink) {
    OggExtent extent;
    if (!ScanOgg(file, extent)) return false;
    // Only the stream itself goes to the decoder: whatever follows its last
    // page (a tag, padding, another file) is not read.
    if (extent.bytes > INT32_MAX) return false;
    if (std::fseek(file, -static_cast<long>(extent.bytes), SEEK_CUR) != 0) return false;
    FileWindow window{file, extent.bytes, 0};
    const std::unique_ptr<FILE, decltype(&std::fclose)> stream(OpenWindow(window), &std::fclose);
    if (!stream) return false;

    // Left uninitialised: the decoder touches only what it uses.
    const std::unique_ptr<char, decltype(&std::free)> arena(
        static_cast<char*>(std::malloc(kOggDecoderArena)), &std::free);
    if (!arena) return false;
    const stb_vorbis_alloc alloc = {arena.get(), kOggDecoderArena};
    int error = 0;
    stb_vorbis* vorbis = stb_vorbis_open_file_section(stream.get(), 0, &error, &alloc,
                                                      static_cast<unsigned>(extent.bytes));
    if (!vorbis) return false;
    const stb_vorbis_info info = stb_vorbis_get_info(vorbis);
    // The rate is stored unsigned; one that does not fit the WAV bounds is a
    // damaged header, not a sound.
    bool ok = false;
    if (info.sample_rate != 0 && info.sample_rate <= kMaxSampleRate && info.channels >= 1) {
        const uint64_t stated = StatedFrames(extent, info.channels);
        ok = sink.Begin(static_cast<int>(stated), info.channels, sizeof(short),
                        static_cast<int>(info.sample_rate)) &&
             DecodePieces(vorbis, info.channels, stated, sink);
    }
    stb_vorbis_close(vorbis);
    return ok;
}

// Joins the pieces into one block that grows by doubling; its layout is
// known from Begin.
class PcmBlock : public AudioPieceSink {
  public:
    PcmBlock() = default;
    PcmBlock(const PcmBlock&) = delete;
    PcmBlock& operator=(const PcmBlock&) = delete;
    ~PcmBlock() override { std::free(data_); }

    bool Begin(int, int channels, int bytesPerSample, int rate) override {
        channels_ = channels;
        bytesPerSample_ = bytesPerSample;
        rate_ = rate;
        return true;
    }

    bool Piece(const unsigned char* pcm, size_t bytes) override {
        if (capacity_ - used_ < bytes && !Grow(used_ + bytes)) return false;
        std::memcpy(data_ + used_, pcm, bytes);
        used_ += bytes;
        return true;
    }

    // Hands the block over (never null, even for an empty sound) with its layout.
    unsigned char* Release(int* length, int* channels, int* bytesPerSample, int* rate) {
        if (!data_ && !Grow(1)) return nullptr;
        *length = static_cast<int>(used_ / (static_cast<size_t>(channels_) * bytesPerSample_));
        *channels = channels_;
        *bytesPerSample = bytesPerSample_;
        *rate = rate_;
        unsigned char* block = data_;
        data_ = nullptr;
        return block;
    }

  private:
    bool Grow(size_t needed) {
        size_t capacity = capacity_ > 0 ? capacity_ : needed;
        while (capacity < needed) capacity *= 2;
        auto* bigger = static_cast<unsigned char*>(std::realloc(data_, capacity));
        if (!bigger) return false;
        data_ = bigger;
        capacity_ = capacity;
        return true;
    }

    unsigned char* data_ = nullptr;
    size_t capacity_ = 0, used_ = 0;
    int channels_ = 0, bytesPerSample_ = 0, rate_ = 0;
};

}  // namespace

// Public operations

bool BBGlfwGame::LoadAudioPieces(const String& path, AudioPieceSink& sink) {
    FILE* file = OpenFile(path, u"rb");
    if (!file) return false;
    bool ok = false;
    if (EndsWithLower(path, u".wav")) {
        ok = LoadWAV(file, sink);
    } else if (EndsWithLower(path, u".ogg")) {
        ok = LoadOGG(file, sink);
    }
    std::fclose(file);
    return ok;
}

unsigned char* BBGlfwGame::LoadAudioData(const String& path, int* length, int* channels,
                                         int* bytesPerSample, int* rate) {
    PcmBlock block;
    if (!LoadAudioPieces(path, block)) return nullptr;
    return block.Release(length, channels, bytesPerSample, rate);
}
