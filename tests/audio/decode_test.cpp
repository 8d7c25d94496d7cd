// decode_test.cpp: WAV and Ogg Vorbis decoding by BBGlfwGame::LoadAudioData
// and LoadAudioPieces.
//
// Real files written to a temp folder: the layouts that load, the chunk layouts
// that must be walked correctly, damaged or lying files that must give null,
// and the pieces that must join into exactly the samples of a whole decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/crafted.h"
#include "host/host.h"

// The reference decode: stb_vorbis's own whole-file decoder (built into the host).
#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

using crafted::Bytes;
using crafted::WavFile;
using crafted::WavFormat;

namespace {

struct Decoded {
    bool ok = false;
    int length = -1, channels = -1, bytesPerSample = -1, rate = -1;
    Bytes pcm;
};

class AudioDecodeTest : public testing::Test {
  protected:
    Decoded Load(const std::string& name, const Bytes& bytes) {
        return LoadPath(dir.Write(name, bytes));
    }

    Decoded LoadPath(const std::string& path) {
        Decoded d;
        unsigned char* data = host.LoadAudioData(bbStringFromUtf8(path), &d.length, &d.channels,
                                                 &d.bytesPerSample, &d.rate);
        if (!data) return d;
        d.ok = true;
        const size_t bytes = static_cast<size_t>(d.length) * d.channels * d.bytesPerSample;
        d.pcm.assign(data, data + bytes);
        std::free(data);
        return d;
    }

    BBGlfwGame host;
    crafted::TempDir dir;
};

TEST_F(AudioDecodeTest, PcmLayoutsLoadAsStored) {
    struct Case {
        uint32_t channels, bits, rate;
    };
    const Case cases[] = {{1, 8, 11025}, {2, 8, 22050}, {1, 16, 44100}, {2, 16, 48000}};
    for (const Case& c : cases) {
        const int frames = 37;
        const Bytes pcm =
            c.bits == 8 ? crafted::Pcm8(frames, c.channels) : crafted::Pcm16(frames, c.channels);
        WavFormat format;
        format.channels = c.channels;
        format.bits = c.bits;
        format.rate = c.rate;
        const Decoded d = Load("layout.wav", WavFile(format).Data(pcm).Build());
        ASSERT_TRUE(d.ok) << c.channels << " channels, " << c.bits << " bits";
        EXPECT_EQ(d.length, frames);
        EXPECT_EQ(d.channels, static_cast<int>(c.channels));
        EXPECT_EQ(d.bytesPerSample, static_cast<int>(c.bits / 8));
        EXPECT_EQ(d.rate, static_cast<int>(c.rate));
        EXPECT_EQ(d.pcm, pcm) << c.channels << " channels, " << c.bits << " bits";
    }
}

// The chunk walk: whatever comes between the format chunk and the data, the
// samples that load are exactly the data chunk's.
TEST_F(AudioDecodeTest, ChunksAroundTheDataAreWalkedCorrectly) {
    const Bytes pcm = crafted::Pcm16(20, 1);
    WavFormat longFormat;
    longFormat.length = 18;  // the extension-size field many writers add
    WavFormat oddFormat;
    oddFormat.length = 19;  // odd: followed by a pad byte
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        {"LIST chunk before data", WavFile().Chunk("LIST", Bytes(26, 'x')).Data(pcm).Build()},
        {"odd-sized chunk and its pad byte",
         WavFile().Chunk("junk", Bytes(3, 7)).Data(pcm).Build()},
        {"several unknown chunks",
         WavFile().Chunk("fact", Bytes(4, 1)).Chunk("cue ", Bytes(1, 2)).Data(pcm).Build()},
        {"format chunk longer than 16", WavFile(longFormat).Data(pcm).Build()},
        {"odd-sized format chunk", WavFile(oddFormat).Data(pcm).Build()},
        {"chunks after the data", WavFile().Data(pcm).Chunk("LIST", Bytes(5, 1)).Build()},
    };
    for (const Case& c : cases) {
        const Decoded d = Load("walk.wav", c.file);
        ASSERT_TRUE(d.ok) << c.what;
        EXPECT_EQ(d.pcm, pcm) << c.what;
    }
}

TEST_F(AudioDecodeTest, EmptyDataChunkGivesAZeroLengthSound) {
    const Decoded d = Load("empty.wav", WavFile().Data({}).Build());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.length, 0);
}

TEST_F(AudioDecodeTest, UnusableOrLyingWavFilesGiveNull) {
    const Bytes pcm = crafted::Pcm16(20, 1);
    auto withFormat = [&](auto change) {
        WavFormat format;
        change(format);
        return WavFile(format).Data(pcm).Build();
    };
    Bytes good = WavFile().Data(pcm).Build();
    Bytes notRiff = good;
    std::memcpy(notRiff.data(), "RIFX", 4);
    Bytes notWave = good;
    std::memcpy(notWave.data() + 8, "AVI ", 4);
    Bytes noFormat = WavFile().Build();
    noFormat.erase(noFormat.begin() + 12, noFormat.end());
    noFormat.insert(noFormat.end(), {'d', 'a', 't', 'a', 0, 0, 0, 0});
    Bytes truncated = good;
    truncated.resize(good.size() - 5);
    Bytes cutInFormat = good;
    cutInFormat.resize(30);
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        {"float samples (format 3)", withFormat([](WavFormat& f) { f.audioFormat = 3; })},
        {"extensible format", withFormat([](WavFormat& f) { f.audioFormat = 0xFFFE; })},
        {"no channels", withFormat([](WavFormat& f) { f.channels = 0; })},
        {"six channels", withFormat([](WavFormat& f) { f.channels = 6; })},
        {"zero bits per sample", withFormat([](WavFormat& f) { f.bits = 0; })},
        {"24 bits per sample", withFormat([](WavFormat& f) { f.bits = 24; })},
        {"4 bits per sample", withFormat([](WavFormat& f) { f.bits = 4; })},
        {"rate 0", withFormat([](WavFormat& f) { f.rate = 0; })},
        {"format chunk shorter than 16", withFormat([](WavFormat& f) { f.length = 14; })},
        {"format chunk longer than the file",
         withFormat([](WavFormat& f) { f.claimed = 0x7FFFFFF0; })},
        {"not RIFF", notRiff},
        {"not WAVE", notWave},
        {"no format chunk", noFormat},
        {"truncated data", truncated},
        {"cut inside the format chunk", cutInFormat},
        {"no data chunk", WavFile().Chunk("LIST", Bytes(4, 0)).Build()},
        {"data chunk claiming gigabytes", WavFile().LyingChunk("data", 0xFFFFFFF0, pcm).Build()},
        {"unknown chunk claiming more than the file",
         WavFile().LyingChunk("LIST", 0x80000000, {}).Data(pcm).Build()},
        // Taken as signed, -8 would step back onto the same header forever.
        {"chunk length -8", WavFile().LyingChunk("LIST", 0xFFFFFFF8, {}).Data(pcm).Build()},
        {"odd-sized chunk without its pad byte",
         WavFile().LyingChunk("junk", 3, {1, 2, 3}).Data(pcm).Build()},
        {"empty file", {}},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
    };
    for (const Case& c : cases) {
        const Decoded d = Load("bad.wav", c.file);
        EXPECT_FALSE(d.ok) << c.what;
    }
}

TEST_F(AudioDecodeTest, MissingFileGivesNull) {
    EXPECT_FALSE(LoadPath(dir.path() + "/missing.wav").ok);
    EXPECT_FALSE(LoadPath(dir.path() + "/missing.ogg").ok);
}

TEST_F(AudioDecodeTest, ExtensionChoosesTheDecoderIgnoringCase) {
    const Bytes wav = WavFile().Data(crafted::Pcm16(10, 1)).Build();
    const Bytes ogg = crafted::OggVorbis(1, 22050, 2000);
    struct Case {
        const char* name;
        const Bytes* content;
        bool loads;
    };
    const Case cases[] = {
        {"a.wav", &wav, true},      {"b.WAV", &wav, true}, {"c.Wav", &wav, true},
        {"d.OGG", &ogg, true},      {"e.oGg", &ogg, true}, {"f.mp3", &wav, false},
        {"g.wav.bak", &wav, false}, {"hwav", &wav, false}, {"i.ogg", &wav, false},
        {"j.wav", &ogg, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Load(c.name, *c.content).ok, c.loads) << c.name;
}

TEST_F(AudioDecodeTest, OggVorbisDecodesWholeInto16BitSamples) {
    struct Case {
        int channels, rate, frames;
    };
    const Case cases[] = {{2, 44100, 44100}, {1, 22050, 30000}, {6, 48000, 9000}};
    for (const Case& c : cases) {
        const Decoded d = Load("tone.ogg", crafted::OggVorbis(c.channels, c.rate, c.frames));
        ASSERT_TRUE(d.ok) << c.channels << " channels at " << c.rate;
        EXPECT_EQ(d.channels, c.channels);
        EXPECT_EQ(d.bytesPerSample, 2);
        EXPECT_EQ(d.rate, c.rate);
        EXPECT_EQ(d.length, c.frames);
        // The tone is there: a half-scale sine peaks far above the noise floor.
        int peak = 0;
        for (size_t i = 0; i + 1 < d.pcm.size(); i += 2) {
            const int v = static_cast<int16_t>(d.pcm[i] | (d.pcm[i + 1] << 8));
            peak = std::max(peak, std::abs(v));
        }
        EXPECT_GT(peak, 8000) << c.channels << " channels at " << c.rate;
    }
}

// Two bytes of a residue changed, as fuzzing found them: the decoder makes
// samples far outside the 16-bit range, which end up at its limits.
TEST_F(AudioDecodeTest, OggSamplesBeyondSixteenBitsAreClamped) {
    Bytes loud = crafted::OggVorbis(2, 44100, 300);
    ASSERT_GT(loud.size(), 2482u);
    ASSERT_EQ(loud[910], 0x88);
    ASSERT_EQ(loud[2482], 0x30);
    loud[910] = 0x8A;
    loud[2482] = 0x31;
    const Decoded d = Load("loud.ogg", loud);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.channels, 2);
    int clamped = 0;
    for (size_t i = 0; i + 1 < d.pcm.size(); i += 2) {
        const int v = static_cast<int16_t>(d.pcm[i] | (d.pcm[i + 1] << 8));
        clamped += v == 32767 || v == -32768;
    }
    EXPECT_GT(clamped, 0);
}

// A long tune that compresses to far fewer bytes than it decodes to: the
// decoded size follows from the stream's own length, not from the file's.
TEST_F(AudioDecodeTest, QuietLongTunesLoadWhole) {
    struct Case {
        const char* what;
        double amplitude;
        int seconds;
    };
    const Case cases[] = {{"silent", 0.0, 90}, {"very quiet", 0.0005, 90}};
    for (const Case& c : cases) {
        const int frames = 44100 * c.seconds;
        const Bytes tune = crafted::OggVorbis(2, 44100, frames, c.amplitude);
        // Far more than 64 decoded bytes per file byte.
        ASSERT_LT(tune.size() * 64, static_cast<size_t>(frames) * 4) << c.what;
        const Decoded d = Load("tune.ogg", tune);
        ASSERT_TRUE(d.ok) << c.what << ", " << tune.size() << " bytes";
        EXPECT_EQ(d.channels, 2) << c.what;
        EXPECT_EQ(d.length, frames) << c.what;
    }
}

TEST_F(AudioDecodeTest, BytesAfterTheLastPageAreIgnored) {
    const Bytes tone = crafted::OggVorbis(2, 44100, 20000);
    const Decoded plain = Load("plain.ogg", tone);
    ASSERT_TRUE(plain.ok);
    Bytes tagged = tone;
    const std::string tag = "TAG tail written by some editor";
    tagged.insert(tagged.end(), tag.begin(), tag.end());
    Bytes twice = tone;  // a second stream after the first
    twice.insert(twice.end(), tone.begin(), tone.end());
    Bytes capture = tone;  // something that starts like a page but is cut off
    const uint8_t cutPage[] = {'O', 'g', 'g', 'S', 0, 0};
    capture.insert(capture.end(), cutPage, cutPage + sizeof cutPage);
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        {"a text tag", tagged}, {"a second stream", twice}, {"a cut page", capture}};
    for (const Case& c : cases) {
        const Decoded d = Load("tail.ogg", c.file);
        ASSERT_TRUE(d.ok) << c.what;
        EXPECT_EQ(d.length, plain.length) << c.what;
        EXPECT_EQ(d.pcm, plain.pcm) << c.what;
    }
}

TEST_F(AudioDecodeTest, DamagedOggFilesGiveNull) {
    const Bytes good = crafted::OggVorbis(2, 44100, 20000);
    ASSERT_TRUE(Load("good.ogg", good).ok);
    // The offset of the last page: cutting there leaves whole pages but no end.
    size_t lastPage = 0;
    for (size_t i = 0; i + 4 <= good.size(); ++i)
        if (std::memcmp(good.data() + i, "OggS", 4) == 0) lastPage = i;
    ASSERT_GT(lastPage, 0u);
    Bytes lyingSegments = good;
    lyingSegments[lastPage + 27] = 0xFF;  // the last page claims more than it has
    Bytes brokenSetup = good;
    for (size_t i = 60; i < 400 && i < brokenSetup.size(); ++i) brokenSetup[i] ^= 0x5A;
    // Three bytes of the setup header changed, as fuzzing found them: a
    // codebook whose size the decoder computes from an out-of-range float.
    Bytes badCodebook = crafted::OggVorbis(1, 22050, 600);
    ASSERT_GT(badCodebook.size(), 3479u);
    ASSERT_EQ(badCodebook[2154], 0x00);
    ASSERT_EQ(badCodebook[2860], 0x4a);
    ASSERT_EQ(badCodebook[3479], 0x33);
    badCodebook[2154] = 0x10;
    badCodebook[2860] = 0x9c;
    badCodebook[3479] = 0x31;
    // Comment headers whose stated lengths run past the packet, as fuzzing
    // found them: the decoder sized its buffers from them and wrote past them.
    const Bytes commentMarker = {3, 'v', 'o', 'r', 'b', 'i', 's'};
    const size_t comments =
        std::search(good.begin(), good.end(), commentMarker.begin(), commentMarker.end()) -
        good.begin();
    ASSERT_LT(comments + 11, good.size());
    const size_t vendorLength = comments + 7;
    const uint32_t vendorBytes = good[vendorLength] | (good[vendorLength + 1] << 8);
    const size_t commentCount = vendorLength + 4 + vendorBytes;
    Bytes longVendor = good;
    longVendor[vendorLength + 3] = 0x7F;
    Bytes manyComments = good;
    manyComments[commentCount + 3] = 0x40;
    // An identification header whose rate has its top bit set: read as a
    // signed number it would be negative.
    const Bytes idMarker = {1, 'v', 'o', 'r', 'b', 'i', 's'};
    const size_t id =
        std::search(good.begin(), good.end(), idMarker.begin(), idMarker.end()) - good.begin();
    ASSERT_LT(id + 16, good.size());
    Bytes hugeRate = good;
    hugeRate[id + 15] = 0x80;  // after the marker, the version and the channel count
    Bytes noise(4096);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 131 + 7);
    std::memcpy(noise.data(), "OggS", 4);
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        {"cut in half", Bytes(good.begin(), good.begin() + good.size() / 2)},
        {"last byte missing", Bytes(good.begin(), good.end() - 1)},
        {"cut before the last page", Bytes(good.begin(), good.begin() + lastPage)},
        {"page claiming more than the file", lyingSegments},
        {"damaged headers", brokenSetup},
        {"codebook the decoder cannot size", badCodebook},
        {"vendor string longer than the comment header", longVendor},
        {"more comments than the comment header holds", manyComments},
        {"sample rate with its top bit set", hugeRate},
        {"noise after the capture pattern", noise},
        {"a WAV file", WavFile().Data(crafted::Pcm16(100, 2)).Build()},
        {"empty file", {}},
    };
    for (const Case& c : cases) EXPECT_FALSE(Load("bad.ogg", c.file).ok) << c.what;
}

// LoadAudioPieces: the same sound as LoadAudioData, handed over in pieces.

// Records what the decoder hands over, and can stop it after some pieces.
class PieceRecorder : public AudioPieceSink {
  public:
    bool Begin(int frames, int channelCount, int bytes, int sampleRate) override {
        ++begun;
        stated = frames;
        channels = channelCount;
        bytesPerSample = bytes;
        rate = sampleRate;
        return true;
    }

    bool Piece(const unsigned char* pcm, size_t bytes) override {
        const size_t frameBytes = static_cast<size_t>(channels) * bytesPerSample;
        if (begun != 1 || bytes == 0 || bytes % frameBytes != 0 ||
            bytes / frameBytes > static_cast<size_t>(kAudioPieceFrames))
            badPieces++;
        joined.insert(joined.end(), pcm, pcm + bytes);
        return ++pieces != stopAfter;
    }

    int begun = 0, stated = -1, channels = 0, bytesPerSample = 0, rate = 0;
    int pieces = 0, badPieces = 0, stopAfter = -1;
    Bytes joined;
};

// An independent whole decode of an Ogg Vorbis file: the reference samples.
Bytes VorbisReference(const Bytes& file, int& channels) {
    int rate = 0;
    short* out = nullptr;
    const int frames = stb_vorbis_decode_memory(file.data(), static_cast<int>(file.size()),
                                                &channels, &rate, &out);
    if (frames < 0 || !out) return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(out);
    Bytes pcm(bytes, bytes + static_cast<size_t>(frames) * channels * sizeof(short));
    std::free(out);
    return pcm;
}

TEST_F(AudioDecodeTest, PiecesJoinIntoTheSameSoundAsTheWholeBlock) {
    struct Case {
        const char* what;
        std::string name;
        Bytes file;
        Bytes pcm;  // the samples expected
        int channels, bytesPerSample;
    };
    std::vector<Case> cases;
    const int frames = 3 * kAudioPieceFrames + 123;  // several pieces and a short last one
    for (uint32_t channels : {1u, 2u}) {
        for (uint32_t bits : {8u, 16u}) {
            WavFormat format;
            format.channels = channels;
            format.bits = bits;
            const Bytes pcm =
                bits == 8 ? crafted::Pcm8(frames, channels) : crafted::Pcm16(frames, channels);
            Bytes withTail = pcm;  // a partial frame after the last whole one
            if (channels * bits > 8) withTail.push_back(0x55);
            cases.push_back({"wav", "sound.wav", WavFile(format).Data(withTail).Build(), pcm,
                             static_cast<int>(channels), static_cast<int>(bits / 8)});
        }
    }
    for (int channels : {1, 2}) {
        const Bytes file = crafted::OggVorbis(channels, 44100, frames);
        int refChannels = 0;
        const Bytes pcm = VorbisReference(file, refChannels);
        ASSERT_EQ(refChannels, channels);
        ASSERT_FALSE(pcm.empty());
        cases.push_back({"ogg", "tune.ogg", file, pcm, channels, 2});
    }
    for (const Case& c : cases) {
        const std::string what = std::string(c.what) + ", " + std::to_string(c.channels) +
                                 " channels, " + std::to_string(8 * c.bytesPerSample) + " bits";
        const std::string path = dir.Write(c.name, c.file);
        PieceRecorder sink;
        ASSERT_TRUE(host.LoadAudioPieces(bbStringFromUtf8(path), sink)) << what;
        const size_t frameBytes = static_cast<size_t>(c.channels) * c.bytesPerSample;
        EXPECT_EQ(sink.begun, 1) << what;
        EXPECT_EQ(sink.stated, static_cast<int>(c.pcm.size() / frameBytes)) << what;
        EXPECT_EQ(sink.channels, c.channels) << what;
        EXPECT_EQ(sink.bytesPerSample, c.bytesPerSample) << what;
        EXPECT_EQ(sink.badPieces, 0) << what;
        EXPECT_GT(sink.pieces, 3) << what;
        EXPECT_TRUE(sink.joined == c.pcm) << what;

        const Decoded whole = LoadPath(path);
        ASSERT_TRUE(whole.ok) << what;
        EXPECT_EQ(whole.rate, sink.rate) << what;
        EXPECT_EQ(whole.length, static_cast<int>(c.pcm.size() / frameBytes)) << what;
        EXPECT_TRUE(whole.pcm == c.pcm) << what;
    }
}

// A small stream that states a huge length (its last granule position) gets
// no more than its packets can make, yet never less than it decodes to.
TEST_F(AudioDecodeTest, StatedLengthIsBoundedByWhatThePacketsCanMake) {
    for (int channels : {1, 2}) {
        Bytes ogg = crafted::OggVorbis(channels, 44100, 20000);
        size_t lastPage = 0;
        for (size_t i = 0; i + 4 <= ogg.size(); ++i)
            if (std::memcmp(ogg.data() + i, "OggS", 4) == 0) lastPage = i;
        const uint64_t huge = uint64_t{1} << 40;
        for (int b = 0; b < 8; ++b) ogg[lastPage + 6 + b] = static_cast<uint8_t>(huge >> (8 * b));
        PieceRecorder sink;
        ASSERT_TRUE(host.LoadAudioPieces(bbStringFromUtf8(dir.Write("huge.ogg", ogg)), sink))
            << channels;
        const int decoded = static_cast<int>(sink.joined.size() / (2 * channels));
        EXPECT_GT(decoded, 0) << channels;
        EXPECT_GE(sink.stated, decoded) << channels;
        EXPECT_LT(sink.stated, 1000000) << channels << " channels, a file of " << ogg.size();
        const Decoded whole = Load("huge.ogg", ogg);
        EXPECT_EQ(whole.length, decoded) << channels;
    }
}

TEST_F(AudioDecodeTest, SinkThatStopsFailsTheLoadAndDamagedFilesFailInPiecesToo) {
    const int frames = 5 * kAudioPieceFrames;
    const std::string wav =
        dir.Write("long.wav", WavFile().Data(crafted::Pcm16(frames, 1)).Build());
    const std::string ogg = dir.Write("long.ogg", crafted::OggVorbis(2, 44100, frames));
    for (const std::string& path : {wav, ogg}) {
        PieceRecorder sink;
        sink.stopAfter = 2;
        EXPECT_FALSE(host.LoadAudioPieces(bbStringFromUtf8(path), sink)) << path;
        EXPECT_EQ(sink.pieces, 2) << path;
    }
    // Cut short: the data chunk states more than the file holds, the Ogg
    // stream loses its last page.
    Bytes cutWav = WavFile().Data(crafted::Pcm16(frames, 1)).Build();
    cutWav.resize(cutWav.size() - 100);
    Bytes cutOgg = crafted::OggVorbis(2, 44100, frames);
    cutOgg.resize(cutOgg.size() - 50);
    for (const auto& [name, bytes] : {std::pair{"cut.wav", cutWav}, std::pair{"cut.ogg", cutOgg}}) {
        PieceRecorder sink;
        EXPECT_FALSE(host.LoadAudioPieces(bbStringFromUtf8(dir.Write(name, bytes)), sink)) << name;
        EXPECT_EQ(sink.begun, 0) << name;
    }
}

}  // namespace
