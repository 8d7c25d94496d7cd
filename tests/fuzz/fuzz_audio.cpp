// fuzz_audio.cpp: arbitrary bytes through BBGlfwGame::LoadAudioData and
// LoadAudioPieces, as a WAV or an Ogg file (FUZZ_AUDIO_SUFFIX picks the
// decoder by the file name).
//
// A decoded block must describe itself sanely and hold exactly
// length * channels * bytesPerSample readable bytes. The pieces must follow
// one Begin, be whole frames of at most kAudioPieceFrames, stay within what
// the file states (exactly it for WAV, at most one long Vorbis block past it
// for Ogg), and join into that same block; a sink that stops early must fail
// the load cleanly.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/memory_file.h"

namespace {

constexpr int64_t kVorbisLongestBlock =
    8192;  // frames an Ogg stream may run past its stated length

class CheckingSink : public AudioPieceSink {
  public:
    explicit CheckingSink(int stopAfter) : stopAfter_(stopAfter) {}

    bool Begin(int frames, int channels, int bytesPerSample, int rate) override {
        if (begun_ || frames < 0 || channels < 1 || channels > 255 || bytesPerSample < 1 ||
            bytesPerSample > 2 || rate <= 0)
            std::abort();
        begun_ = true;
        stated_ = frames;
        frameBytes_ = static_cast<size_t>(channels) * bytesPerSample;
        return true;
    }

    bool Piece(const unsigned char* pcm, size_t bytes) override {
        if (!begun_ || bytes == 0 || bytes % frameBytes_ != 0 ||
            bytes / frameBytes_ > static_cast<size_t>(kAudioPieceFrames))
            std::abort();
        joined.insert(joined.end(), pcm, pcm + bytes);
        return ++pieces_ != stopAfter_;
    }

    // Frames handed over beyond the stated length (negative when short).
    int64_t overrun() const { return static_cast<int64_t>(joined.size() / frameBytes_) - stated_; }
    bool begun() const { return begun_; }
    int pieces() const { return pieces_; }

    std::vector<unsigned char> joined;

  private:
    bool begun_ = false;
    int stated_ = 0, pieces_ = 0, stopAfter_;
    size_t frameBytes_ = 1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemoryFileHost host;
    host.SetContent(data, size);
    const String path = String(u"input") + FUZZ_AUDIO_SUFFIX;
    const bool wav = std::strcmp(FUZZ_AUDIO_SUFFIX_NAME, "wav") == 0;

    CheckingSink whole(-1);
    const bool pieced = host.LoadAudioPieces(path, whole);
    if (pieced && (wav ? whole.overrun() != 0 : whole.overrun() > kVorbisLongestBlock))
        std::abort();

    int length = -1, channels = 0, bytesPerSample = 0, rate = 0;
    unsigned char* pcm = host.LoadAudioData(path, &length, &channels, &bytesPerSample, &rate);
    if (!pcm) {
        if (pieced) std::abort();
        return 0;
    }
    // WAV gives mono or stereo; Vorbis streams carry up to 255 channels and
    // the audio engine refuses more than two when it uploads them.
    if (!pieced || length < 0 || channels < 1 || channels > 255 || bytesPerSample < 1 ||
        bytesPerSample > 2 || rate <= 0)
        std::abort();
    const size_t bytes = static_cast<size_t>(length) * channels * bytesPerSample;
    if (bytes != whole.joined.size() ||
        (bytes > 0 && std::memcmp(pcm, whole.joined.data(), bytes) != 0))
        std::abort();
    std::free(pcm);

    // A sink that stops partway: the load fails, having handed over no more.
    if (whole.pieces() > 1) {
        const int stop = 1 + static_cast<int>(size % static_cast<size_t>(whole.pieces() - 1));
        CheckingSink stopping(stop);
        if (host.LoadAudioPieces(path, stopping) || stopping.pieces() != stop) std::abort();
    }
    return 0;
}
