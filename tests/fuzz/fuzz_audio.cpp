// fuzz_audio.cpp: arbitrary bytes through BBGlfwGame::LoadAudioData, as a WAV
// or an Ogg file (FUZZ_AUDIO_SUFFIX picks the decoder by the file name).
//
// A decoded block must describe itself sanely and hold exactly
// length * channels * bytesPerSample readable bytes.
#include <cstdint>
#include <cstdlib>

#include "fuzz/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemoryFileHost host;
    host.SetContent(data, size);
    int length = -1, channels = 0, bytesPerSample = 0, rate = 0;
    unsigned char* pcm = host.LoadAudioData(String(u"input") + FUZZ_AUDIO_SUFFIX, &length,
                                            &channels, &bytesPerSample, &rate);
    if (!pcm) return 0;
    // WAV gives mono or stereo; Vorbis streams carry up to 255 channels and
    // the audio engine refuses more than two when it uploads them.
    if (length < 0 || channels < 1 || channels > 255 || bytesPerSample < 1 || bytesPerSample > 2 ||
        rate <= 0)
        std::abort();
    const size_t bytes = static_cast<size_t>(length) * channels * bytesPerSample;
    unsigned sum = 0;
    for (size_t i = 0; i < bytes; ++i) sum += pcm[i];
    std::free(pcm);
    return sum == 0xFFFFFFFFu ? 1 : 0;
}
