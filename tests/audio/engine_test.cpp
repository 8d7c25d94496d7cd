// engine_test.cpp: the audio engine over OpenAL Soft's null backend.
//
// The null backend mixes in real time without a sound card, so sources really
// play, pause and run out; the tests read OpenAL's own view of each source.
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine_fixture.h"

namespace {

class NullBackendTest : public EngineTest {
  protected:
    // Runs once before any test in the suite, so the OpenAL Soft config text that names only the
    // null driver is in place before EngineTest::SetUp opens a device for each test.
    static void SetUpTestSuite() { crafted::SelectOpenAl("[general]\ndrivers=null\n"); }

    void SetUp() override {
        EngineTest::SetUp();
        // An ASSERT in SetUp ends the test before its body runs, so every test body below can
        // count on a live OpenAL context.
        ASSERT_NE(engine->alContext, nullptr) << "OpenAL Soft's null backend did not open";
    }
};

// Only the music channel gets a source when the engine opens; each sound channel stays at source 0
// until something touches it. The AL_NONE distance model turns off distance attenuation, so the
// positions that pan sets change only direction.
TEST_F(NullBackendTest, OpensTheDeviceAndGivesTheMusicChannelItsSourceAtOnce) {
    EXPECT_EQ(gxtkAudio::audio, engine.get());
    EXPECT_NE(engine->alDevice, nullptr);
    EXPECT_NE(engine->channels[kMusicChannel].source, 0u);
    for (int c = 0; c < kSoundChannels; ++c) EXPECT_EQ(engine->channels[c].source, 0u) << c;
    EXPECT_EQ(alGetInteger(AL_DISTANCE_MODEL), AL_NONE);
}

// Each step checks the engine's own channel state against the state OpenAL reports for the
// channel's source, so the two must move together through pause, resume and stop.
TEST_F(NullBackendTest, ChannelStateFollowsPlayPauseResumeAndStop) {
    auto sample = LongSample();
    ASSERT_NE(sample, nullptr);
    const int c = 3;
    EXPECT_EQ(engine->ChannelState(c), kChannelStopped);
    ASSERT_EQ(engine->PlaySample(sample, c, 1), 0);
    EXPECT_EQ(engine->ChannelState(c), kChannelPlaying);
    EXPECT_EQ(SourceState(c), AL_PLAYING);
    EXPECT_EQ(SourceInt(c, AL_BUFFER), static_cast<ALint>(sample->buffer));

    engine->ResumeChannel(c);  // not paused: nothing changes
    EXPECT_EQ(engine->ChannelState(c), kChannelPlaying);
    engine->PauseChannel(c);
    EXPECT_EQ(engine->ChannelState(c), kChannelPaused);
    EXPECT_EQ(SourceState(c), AL_PAUSED);
    engine->PauseChannel(c);  // already paused: stays paused
    EXPECT_EQ(engine->ChannelState(c), kChannelPaused);
    engine->ResumeChannel(c);
    EXPECT_EQ(engine->ChannelState(c), kChannelPlaying);
    EXPECT_EQ(SourceState(c), AL_PLAYING);

    engine->StopChannel(c);
    EXPECT_EQ(engine->ChannelState(c), kChannelStopped);
    EXPECT_EQ(SourceState(c), AL_STOPPED);
    engine->ResumeChannel(c);  // stopped: resume does not restart it
    EXPECT_EQ(engine->ChannelState(c), kChannelStopped);
    EXPECT_EQ(SourceState(c), AL_STOPPED);
}

// Both sounds play once (flags 0) and end by themselves. The stored state field still says playing
// until ChannelState asks OpenAL, which is why the raw field is read first and the query second.
TEST_F(NullBackendTest, FinishedSoundIsNoticedLazilyAndCannotBePaused) {
    auto sample = ShortSample();
    ASSERT_EQ(engine->PlaySample(sample, 0, 0), 0);
    ASSERT_EQ(engine->PlaySample(sample, 1, 0), 0);
    ASSERT_TRUE(WaitUntilSourceStops(0));
    ASSERT_TRUE(WaitUntilSourceStops(1));
    EXPECT_EQ(engine->channels[0].state, kChannelPlaying);  // nothing looked yet
    EXPECT_EQ(engine->ChannelState(0), kChannelStopped);
    // PauseChannel on a sound that has already ended records it as stopped rather than paused, so
    // a later resume cannot restart it.
    engine->PauseChannel(1);
    EXPECT_EQ(engine->channels[1].state, kChannelStopped);
}

// The second play on channel 5 has flags 0, so beyond rebinding the buffer it has to clear the
// looping the first play turned on.
TEST_F(NullBackendTest, PlayingOnABusyChannelCutsTheOldSound) {
    auto first = LongSample();
    auto second = Sample("second.wav", kRate * 20);
    ASSERT_EQ(engine->PlaySample(first, 5, 1), 0);
    ASSERT_EQ(engine->PlaySample(second, 5, 0), 0);
    EXPECT_EQ(SourceInt(5, AL_BUFFER), static_cast<ALint>(second->buffer));
    EXPECT_EQ(SourceInt(5, AL_LOOPING), AL_FALSE);
    EXPECT_EQ(SourceState(5), AL_PLAYING);
    EXPECT_EQ(engine->channels[5].sample, second);
}

// All four cases reuse channel 2, so each one also replaces a sound that is still looping. Any
// non-zero flags value loops, including negative ones, and the channel keeps the flags exactly as
// given.
TEST_F(NullBackendTest, NonZeroFlagsLoop) {
    auto sample = LongSample();
    const struct {
        int flags;
        ALint looping;
    } cases[] = {{0, AL_FALSE}, {1, AL_TRUE}, {4, AL_TRUE}, {-1, AL_TRUE}};
    for (const auto& c : cases) {
        ASSERT_EQ(engine->PlaySample(sample, 2, c.flags), 0);
        EXPECT_EQ(SourceInt(2, AL_LOOPING), c.looping) << c.flags;
        EXPECT_EQ(engine->channels[2].flags, c.flags);
    }
}

// Pan is an angle in radians mapped to the position (sin pan, 0, -cos pan). 0 gives (0, 0, -1),
// straight ahead; 1.5707964 is the float nearest pi/2 and gives (1, 0, 0), hard right; its
// negative gives hard left. Its cosine comes out only near zero, which the 1e-6 tolerance absorbs.
TEST_F(NullBackendTest, VolumePanAndRateReachTheSourceBeforeAnythingPlayed) {
    const struct {
        float pan, x, z;
    } pans[] = {{0.0f, 0.0f, -1.0f},
                {1.5707964f, 1.0f, 0.0f},
                {-1.5707964f, -1.0f, 0.0f},
                {0.5f, std::sin(0.5f), -std::cos(0.5f)}};
    for (const auto& p : pans) {
        bb_audio_SetChannelPan(7, p.pan);
        // Filled with 9s so that a read that fails to write is caught by the checks below.
        float position[3] = {9, 9, 9};
        alGetSourcefv(engine->channels[7].source, AL_POSITION, position);
        EXPECT_NEAR(position[0], p.x, 1e-6) << p.pan;
        EXPECT_NEAR(position[1], 0.0f, 1e-6) << p.pan;
        EXPECT_NEAR(position[2], p.z, 1e-6) << p.pan;
    }
    // Channels 8 and 9 have never played. The setters must still reach a source, so each of them
    // creates one for its channel.
    bb_audio_SetChannelVolume(8, 0.25f);
    bb_audio_SetChannelRate(9, 1.5f);
    bb_audio_SetMusicVolume(0.5f);
    float gain = 0, pitch = 0, musicGain = 0;
    alGetSourcef(engine->channels[8].source, AL_GAIN, &gain);
    alGetSourcef(engine->channels[9].source, AL_PITCH, &pitch);
    alGetSourcef(engine->channels[kMusicChannel].source, AL_GAIN, &musicGain);
    EXPECT_FLOAT_EQ(gain, 0.25f);
    EXPECT_FLOAT_EQ(pitch, 1.5f);
    EXPECT_FLOAT_EQ(musicGain, 0.5f);
    // Each setter gave its channel a source of its own.
    EXPECT_NE(engine->channels[8].source, 0u);
    EXPECT_NE(engine->channels[8].source, engine->channels[9].source);
}

// Suspend pauses sources at the OpenAL level but leaves the engine's recorded states alone. Resume
// then restarts only the channels recorded as playing, so channel 1, which was paused on purpose,
// stays paused.
TEST_F(NullBackendTest, SuspendAndResumeKeepChannelStatesAndPausedChannelsPaused) {
    auto sample = LongSample();
    ASSERT_EQ(engine->PlaySample(sample, 0, 1), 0);
    ASSERT_EQ(engine->PlaySample(sample, 1, 1), 0);
    engine->PauseChannel(1);
    engine->Suspend();
    EXPECT_EQ(SourceState(0), AL_PAUSED);
    EXPECT_EQ(engine->ChannelState(0), kChannelPlaying);
    EXPECT_EQ(engine->ChannelState(1), kChannelPaused);
    engine->Resume();
    EXPECT_EQ(SourceState(0), AL_PLAYING);
    EXPECT_EQ(SourceState(1), AL_PAUSED);
    EXPECT_EQ(engine->ChannelState(1), kChannelPaused);
}

// A discarded sample's buffer waits while a source still holds it and goes at
// the first flush after its sound ended. (Flushes here come from PlaySample:
// a load would make a new buffer, which may reuse a deleted buffer's name.)
TEST_F(NullBackendTest, DiscardedBufferIsDeletedOnceNoSourceHoldsIt) {
    auto playing = LongSample();
    auto ending = ShortSample();
    auto other = Sample("other.wav", 100);
    const ALuint playingBuffer = playing->buffer;
    const ALuint endingBuffer = ending->buffer;
    ASSERT_EQ(engine->PlaySample(playing, 0, 1), 0);
    ASSERT_EQ(engine->PlaySample(ending, 1, 0), 0);
    // Discard clears the sample's buffer field at once. The OpenAL buffer itself cannot go while a
    // source still holds it, so its name is kept to be deleted by a later flush.
    playing->Discard();
    ending->Discard();
    EXPECT_EQ(playing->buffer, 0u);
    ASSERT_TRUE(WaitUntilSourceStops(1));

    // This flush deletes the buffer of channel 1, whose source has stopped. It keeps the buffer
    // still bound to channel 0's playing source.
    engine->PlaySample(other, 2, 0);
    EXPECT_TRUE(alIsBuffer(playingBuffer));
    EXPECT_EQ(SourceState(0), AL_PLAYING);
    EXPECT_FALSE(alIsBuffer(endingBuffer));

    engine->PlaySample(other, 0, 0);  // frees the held buffer for the next flush
    EXPECT_TRUE(alIsBuffer(playingBuffer));
    // Channel 0 no longer holds the discarded buffer, so this flush deletes it.
    engine->PlaySample(other, 3, 0);
    EXPECT_FALSE(alIsBuffer(playingBuffer));
}

// The channel holds its own shared_ptr to the sample. Dropping the test's copy therefore leaves
// the buffer alive while the sound plays on channel 4.
TEST_F(NullBackendTest, ChannelKeepsItsSampleAliveUntilReplaced) {
    auto sample = LongSample();
    auto next = Sample("next.wav", 100);
    const ALuint buffer = sample->buffer;
    ASSERT_EQ(engine->PlaySample(sample, 4, 1), 0);
    sample.reset();
    engine->PlaySample(next, 3, 0);
    EXPECT_TRUE(alIsBuffer(buffer));
    EXPECT_EQ(SourceState(4), AL_PLAYING);
    engine->PlaySample(next, 4, 0);  // the old sample dies and hands its buffer in
    engine->PlaySample(next, 5, 0);  // whose deletion happens at this flush
    EXPECT_FALSE(alIsBuffer(buffer));
}

// The list mixes numbers just off the ends with the int extremes. PlaySample reports them with -1
// and every other call ignores them. The loops after it check that none of them created a source
// or changed a state on any real channel.
TEST_F(NullBackendTest, ChannelNumbersOutsideTheEngineDoNothing) {
    auto sample = LongSample();
    for (int c : {-1, 33, 1000, INT_MIN, INT_MAX}) {
        EXPECT_EQ(engine->PlaySample(sample, c, 0), -1) << c;
        // The same out-of-range numbers also pass through the bb_audio wrapper, with the sample
        // wrapped in a c_Sound.
        bb_audio_PlaySound(c_Sound::m_new(sample), c, 0);
        engine->SetVolume(c, 0.1f);
        engine->SetPan(c, 1.0f);
        engine->SetRate(c, 2.0f);
        engine->PauseChannel(c);
        engine->ResumeChannel(c);
        engine->StopChannel(c);
        EXPECT_EQ(engine->ChannelState(c), kChannelStopped) << c;
    }
    for (int c = 0; c < kSoundChannels; ++c) {
        EXPECT_EQ(engine->channels[c].source, 0u) << c;
        EXPECT_EQ(engine->channels[c].state, kChannelStopped) << c;
    }
    EXPECT_EQ(engine->channels[kMusicChannel].state, kChannelStopped);
}

// bb_audio_LoadSound takes a path and returns a c_Sound whose sample owns a real OpenAL buffer.
// Playing it on a channel binds that buffer to the channel's source.
TEST_F(NullBackendTest, SoundsLoadThroughDataPathsAndPlayOnTheirChannel) {
    auto sound = bb_audio_LoadSound(Str(WavPath("hit.wav", kRate * 10)));
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(sound->sample, nullptr);
    EXPECT_TRUE(alIsBuffer(sound->sample->buffer));
    bb_audio_PlaySound(sound, 6, 0);
    EXPECT_EQ(engine->ChannelState(6), kChannelPlaying);
    EXPECT_EQ(SourceInt(6, AL_BUFFER), static_cast<ALint>(sound->sample->buffer));
    bb_audio_StopChannel(6);
    EXPECT_EQ(engine->ChannelState(6), kChannelStopped);

    // A missing file gives nullptr instead of an empty sound.
    EXPECT_EQ(bb_audio_LoadSound(Str(dir.path() + "/missing.wav")), nullptr);
    bb_audio_PlaySound(nullptr, 6, 0);
    // A default-made c_Sound has no sample, so playing it, like playing nullptr, leaves channel 6
    // stopped.
    bb_audio_PlaySound(std::make_shared<c_Sound>(), 6, 0);
    EXPECT_EQ(engine->ChannelState(6), kChannelStopped);
}

TEST_F(NullBackendTest, MusicPlaysOnItsOwnChannelAndPausesResumesAndStops) {
    // Two channels at 44100 Hz, two seconds long (44100 * 2 frames).
    const String tune = Str(dir.Write("tune.ogg", crafted::OggVorbis(2, 44100, 44100 * 2)));
    ASSERT_EQ(bb_audio_PlayMusic(tune, 1), 0);
    const gxtkChannel& music = engine->channels[kMusicChannel];
    ASSERT_NE(music.sample, nullptr);
    EXPECT_EQ(engine->MusicState(), kChannelPlaying);
    // Flag 1 on PlayMusic makes the tune loop, in the same way non-zero flags loop a sound.
    EXPECT_EQ(SourceInt(kMusicChannel, AL_LOOPING), AL_TRUE);
    ALint channels = 0, bits = 0, frequency = 0;
    alGetBufferi(music.sample->buffer, AL_CHANNELS, &channels);
    alGetBufferi(music.sample->buffer, AL_BITS, &bits);
    alGetBufferi(music.sample->buffer, AL_FREQUENCY, &frequency);
    EXPECT_EQ(channels, 2);
    // The Vorbis stream is decoded to 16-bit samples with its channel count and rate unchanged.
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(frequency, 44100);

    bb_audio_PauseMusic();
    EXPECT_EQ(engine->MusicState(), kChannelPaused);
    EXPECT_EQ(SourceState(kMusicChannel), AL_PAUSED);
    bb_audio_ResumeMusic();
    EXPECT_EQ(engine->MusicState(), kChannelPlaying);
    bb_audio_StopMusic();
    EXPECT_EQ(engine->MusicState(), kChannelStopped);
    EXPECT_EQ(SourceState(kMusicChannel), AL_STOPPED);
    // Music uses only its own channel, so no sound channel has gained a source along the way.
    for (int c = 0; c < kSoundChannels; ++c) EXPECT_EQ(engine->channels[c].source, 0u) << c;
}

// Every game start plays the tune again and every play decodes the file anew
// (a file gone since gives -1); the old tune's buffer is deleted before the new
// one is made, and stopping the music lets go of the tune altogether.
TEST_F(NullBackendTest, EveryPlayOfATuneDecodesItAfterTheOldTuneIsGone) {
    const std::string first = dir.Write("first.ogg", crafted::OggVorbis(2, 44100, 44100));
    const String second = Str(dir.Write("second.ogg", crafted::OggVorbis(1, 22050, 22050)));
    ASSERT_EQ(bb_audio_PlayMusic(Str(first), 1), 0);
    const ALuint firstBuffer = engine->channels[kMusicChannel].sample->buffer;
    ASSERT_NE(firstBuffer, 0u);
    EXPECT_EQ(SourceInt(kMusicChannel, AL_BUFFER), static_cast<ALint>(firstBuffer));

    // The name OpenAL gives the next buffer: the old one's when it was deleted first.
    ASSERT_EQ(bb_audio_PlayMusic(second, 0), 0);
    const ALuint secondBuffer = engine->channels[kMusicChannel].sample->buffer;
    EXPECT_EQ(SourceInt(kMusicChannel, AL_BUFFER), static_cast<ALint>(secondBuffer));
    EXPECT_EQ(SourceInt(kMusicChannel, AL_LOOPING), AL_FALSE);
    // Either the new buffer reused the old name, which shows the old buffer was deleted first, or
    // the old name is no longer a buffer.
    EXPECT_TRUE(secondBuffer == firstBuffer || !alIsBuffer(firstBuffer));
    ALint frames = 0;
    alGetBufferi(secondBuffer, AL_SIZE, &frames);
    // AL_SIZE counts bytes: 22050 frames × 1 channel × 2 bytes per 16-bit sample = 44100.
    EXPECT_EQ(frames, 22050 * 2) << "the second tune, mono";

    bb_audio_StopMusic();
    EXPECT_EQ(engine->MusicState(), kChannelStopped);
    EXPECT_EQ(engine->music, nullptr);
    EXPECT_EQ(engine->channels[kMusicChannel].sample, nullptr);
    // Stopping unbinds the buffer from the source (reads back 0), which lets it be deleted at once
    // instead of waiting for a flush.
    EXPECT_EQ(SourceInt(kMusicChannel, AL_BUFFER), 0);
    EXPECT_FALSE(alIsBuffer(secondBuffer)) << "deleted at once";
    engine->ResumeMusic();  // a stopped tune stays stopped
    EXPECT_EQ(engine->MusicState(), kChannelStopped);

    ASSERT_EQ(bb_audio_PlayMusic(Str(first), 1), 0);
    EXPECT_EQ(engine->MusicState(), kChannelPlaying);
    // With the file removed, the next play cannot decode it again. That failure also stops the
    // tune that is playing now.
    ASSERT_EQ(std::remove(first.c_str()), 0);
    EXPECT_EQ(bb_audio_PlayMusic(Str(first), 1), -1) << "read again, and gone";
    EXPECT_EQ(engine->MusicState(), kChannelStopped);
}

// Files the decoders accept but OpenAL cannot play are failed loads too.
TEST_F(NullBackendTest, UnplayableMusicReturnsMinusOneAndStopsTheOldTune) {
    auto tune = LongSample();
    crafted::WavFormat deep;
    deep.bits = 24;
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"six channels", dir.Write("surround.ogg", crafted::OggVorbis(6, 48000, 4800))},
        {"24-bit",
         dir.Write("deep.wav", crafted::WavFile(deep).Data(crafted::Bytes(30, 1)).Build())},
        {"not audio", dir.Write("junk.ogg", crafted::Bytes(100, 'j'))},
        {"missing", dir.path() + "/missing.ogg"},
        {"mp3", dir.Write("tune.mp3", crafted::Bytes(100, 0))},
    };
    // Before each case a looping sample is put on the music channel, so the check can see the
    // failed load stop it. LoadSample refuses the same files as well.
    for (const auto& c : cases) {
        ASSERT_EQ(engine->PlaySample(tune, kMusicChannel, 1), 0);
        EXPECT_EQ(bb_audio_PlayMusic(Str(c.path), 1), -1) << c.what;
        EXPECT_EQ(engine->MusicState(), kChannelStopped) << c.what;
        EXPECT_EQ(engine->LoadSample(Str(c.path)), nullptr) << c.what;
    }
}

// An Ogg file whose end-of-stream page states `change` frames more (or fewer)
// than the stream holds.
crafted::Bytes WithStatedLength(crafted::Bytes ogg, int change) {
    size_t lastPage = 0;
    for (size_t i = 0; i + 4 <= ogg.size(); ++i)
        if (std::memcmp(ogg.data() + i, "OggS", 4) == 0) lastPage = i;
    uint64_t granule = 0;
    for (int b = 7; b >= 0; --b) granule = granule << 8 | ogg[lastPage + 6 + b];
    granule += change;
    for (int b = 0; b < 8; ++b) ogg[lastPage + 6 + b] = static_cast<uint8_t>(granule >> (8 * b));
    return ogg;
}

// The -1 defaults stand for fields that were never read, so the shapes of two null samples compare
// equal under the defaulted ==.
struct BufferShape {
    ALint size = -1, bits = -1, channels = -1, frequency = -1;
    bool operator==(const BufferShape&) const = default;
};

// Reads the four buffer properties OpenAL reports, and leaves them all at -1 for a null sample.
BufferShape ShapeOf(const std::shared_ptr<gxtkSample>& sample) {
    BufferShape shape;
    if (!sample) return shape;
    alGetBufferi(sample->buffer, AL_SIZE, &shape.size);
    alGetBufferi(sample->buffer, AL_BITS, &shape.bits);
    alGetBufferi(sample->buffer, AL_CHANNELS, &shape.channels);
    alGetBufferi(sample->buffer, AL_FREQUENCY, &shape.frequency);
    return shape;
}

// This OpenAL Soft fills buffers in place as a file decodes; without a way to
// do so the engine uploads whole blocks. Both make the same buffer, and a file whose
// stated length is wrong still loads whole (or fails) the same way.
TEST_F(NullBackendTest, PiecewiseAndWholeUploadsMakeTheSameBuffers) {
    // The test needs at least one in-place fill path to compare against the whole-block upload.
    // The message names the extensions that supply one.
    ASSERT_TRUE(engine->inPlace.any()) << "AL_SOFT_map_buffer or AL_SOFT_buffer_sub_data";
    const int frames = 30000;
    struct Case {
        std::string what, path;
        int bytes;  // the buffer's size; 0: the whole decode's, -1: the load fails
    };
    std::vector<Case> cases;
    for (uint32_t channels : {1u, 2u}) {
        for (uint32_t bits : {8u, 16u}) {
            crafted::WavFormat format;
            format.channels = channels;
            format.bits = bits;
            // 8-bit files get 11025 Hz and 16-bit files get 22050 Hz.
            format.rate = 11025 * bits / 8;
            const crafted::Bytes pcm =
                bits == 8 ? crafted::Pcm8(frames, channels) : crafted::Pcm16(frames, channels);
            const std::string what = std::to_string(channels) + "x" + std::to_string(bits);
            cases.push_back({what + ".wav",
                             dir.Write(what + ".wav", crafted::WavFile(format).Data(pcm).Build()),
                             static_cast<int>(pcm.size())});
        }
    }
    for (int channels : {1, 2}) {
        const crafted::Bytes ogg = crafted::OggVorbis(channels, 22050, frames);
        const std::string what = std::to_string(channels) + "ch";
        // Decoded Ogg is 16-bit, so the expected size is frames × channels × 2. For stereo that is
        // 30000 × 2 × 2 = 120000 bytes.
        cases.push_back({what + ".ogg", dir.Write(what + ".ogg", ogg), frames * channels * 2});
        // Stated longer than it is: nothing trims the last block, as in a whole decode.
        cases.push_back({what + " stating more.ogg",
                         dir.Write(what + "-more.ogg", WithStatedLength(ogg, 5000)), 0});
        // Stating 20000 frames fewer leaves 10000 of the 30000, and both loads must fail.
        cases.push_back({what + " stating far less.ogg",
                         dir.Write(what + "-less.ogg", WithStatedLength(ogg, -20000)), -1});
    }
    // Each file is loaded twice: once with the engine's in-place paths, and once with them cleared
    // so the upload goes in whole blocks. The saved value is put back at the end so later code
    // sees the engine as it was.
    const gxtkAudio::InPlaceFill inPlace = engine->inPlace;
    for (const Case& c : cases) {
        engine->inPlace = inPlace;
        const auto pieces = engine->LoadSample(Str(c.path));
        engine->inPlace = {};
        const auto whole = engine->LoadSample(Str(c.path));
        EXPECT_EQ(pieces != nullptr, c.bytes >= 0) << c.what;
        EXPECT_EQ(whole != nullptr, c.bytes >= 0) << c.what;
        // The expected outcome was already checked above, so a failed load only skips the buffer
        // comparison.
        if (!pieces || !whole) continue;
        if (c.bytes > 0) {
            EXPECT_EQ(ShapeOf(pieces).size, c.bytes) << c.what;
        }
        EXPECT_TRUE(ShapeOf(pieces) == ShapeOf(whole)) << c.what;
        // Playing the piecewise buffer checks that OpenAL accepts it as a source's buffer, not
        // just that its properties match.
        ASSERT_EQ(engine->PlaySample(pieces, 0, 0), 0) << c.what;
        EXPECT_EQ(SourceState(0), AL_PLAYING) << c.what;
    }
    engine->inPlace = inPlace;
}

// The sound is loaded while the engine is still registered. Once bb_audio_SetAudioDevice(nullptr)
// unregisters it, every bb_audio call must leave the engine untouched: loads give nullptr,
// PlayMusic gives -1, and the rest do nothing.
TEST_F(NullBackendTest, FunctionsWithoutARegisteredEngineDoNothing) {
    const String wav = Str(WavPath("hit.wav", 1000));
    const String tune = Str(dir.Write("tune.ogg", crafted::OggVorbis(1, 22050, 2205)));
    auto sound = bb_audio_LoadSound(wav);
    ASSERT_NE(sound, nullptr);
    bb_audio_SetAudioDevice(nullptr);
    EXPECT_EQ(bb_audio_LoadSound(wav), nullptr);
    EXPECT_EQ(bb_audio_PlayMusic(tune, 1), -1);
    bb_audio_PlaySound(sound, 0, 0);
    bb_audio_SetChannelVolume(1, 0.5f);
    bb_audio_SetChannelPan(2, 0.5f);
    bb_audio_SetChannelRate(3, 0.5f);
    bb_audio_SetMusicVolume(0.5f);
    bb_audio_StopMusic();
    bb_audio_PauseMusic();
    bb_audio_ResumeMusic();
    bb_audio_StopChannel(0);
    for (int c = 0; c < kSoundChannels; ++c) EXPECT_EQ(engine->channels[c].source, 0u) << c;
    EXPECT_EQ(engine->channels[kMusicChannel].sample, nullptr);
    float musicGain = 0;
    alGetSourcef(engine->channels[kMusicChannel].source, AL_GAIN, &musicGain);
    // 1.0 is OpenAL's default source gain, so the music volume call never reached the source.
    EXPECT_FLOAT_EQ(musicGain, 1.0f);
}

}  // namespace
