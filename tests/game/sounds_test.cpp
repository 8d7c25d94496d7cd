// sounds_test.cpp: which effect the game plays on which event of play, and
// which effects its loading screen loads at which step, against the real
// audio engine on OpenAL Soft's null backend with numbered WAV files in a
// data folder of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/crafted.h"
#include "framework/data_host.h"
#include "framework/sound.h"
#include "game/game_fixture.h"

namespace {

constexpr int kKeyJump = 90;  // Z
constexpr int kKeyFire = 88;  // X
constexpr int kShot = 501, kMail = 502, kSpam = 503;

class GameSoundTest : public GameTest {
  protected:
    // Runs once before any test in the suite; the null driver lets OpenAL open a context with no
    // sound hardware, so the engine below has a context to start channels on.
    static void SetUpTestSuite() { crafted::SelectOpenAl("[general]\ndrivers=null\n"); }

    void SetUp() override {
        GameTest::SetUp();
        std::filesystem::create_directories(dir.path() + "/512/sfx");
        std::filesystem::create_directories(dir.path() + "/common");
        // One square-wave clip is written under every name that the loading screen and StartPlay
        // load. The tests tell effects apart by the sample a channel holds, not by its sound.
        const crafted::Bytes wav =
            crafted::WavFile().Data(crafted::SquarePcm16(2205, 1, 9000)).Build();
        for (const char* name :
             {"512/sfx/001.wav", "512/sfx/002.wav", "512/sfx/003.wav", "512/sfx/004.wav",
              "512/sfx/005.wav", "common/096.wav", "common/098.wav", "common/099.wav"})
            dir.Write(name, wav);
        data = std::make_unique<DataHost>(dir.path());
        // Audio is initialised before the engine is built, and the assert then checks that the
        // null backend really gave it a context.
        bbInitAudio();
        engine = std::make_unique<gxtkAudio>();
        ASSERT_NE(engine->alContext, nullptr);
        bb_audio_SetAudioDevice(engine.get());
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the framework and game state first, then the engine, then the
        // audio globals, and the data host last.
        bbInitFramework();
        engine.reset();
        bbInitAudio();
        data.reset();
        GameTest::TearDown();
    }

    // The effect slot whose sample channel `c` last started, or -1.
    int SlotOnChannel(int c) const {
        // Empty slots are skipped, and the first slot whose sample matches the channel's is
        // returned.
        for (int s = 0; s < kZoltEffectSlots; ++s) {
            const auto& sound = bb_zolt_ZOLT_SFX[s];
            if (sound && sound->sample == engine->channels[c].sample) return s;
        }
        return -1;
    }

    // Runs one update and returns the effects it started, in order.
    std::vector<int> UpdatePlays() {
        // Channels are started in turn, and bb_zolt_ZOLT_LChan is the last one started. Walking
        // from the old value to the new one, modulo kSoundChannels, lists each channel this update
        // started, in order. For example, old 3 and new 5 give channels 4 and 5. With no change
        // the list is empty.
        const int before = bb_zolt_ZOLT_LChan;
        game.p_OnUpdate();
        std::vector<int> played;
        for (int c = before; c != bb_zolt_ZOLT_LChan;) {
            c = (c + 1) % kSoundChannels;
            played.push_back(SlotOnChannel(c));
        }
        return played;
    }

    void StartPlay() {
        bb_zolt_ZOLT_Loader = 0;
        bb_zolt_ZOLT_GameType = kGameTypeNormal;
        bb_zolt_ZOLT_GameMode = kModeStart;
        game.p_OnUpdate();
        ASSERT_EQ(bb_zolt_ZOLT_GameMode, kModePlaying);
        // With Loader at 0 the loading screen never runs, so effects 1 to 5, which it loads at
        // steps 44 to 48, are loaded here.
        for (int slot = 1; slot <= 5; ++slot) bb_zolt_LoadSFX(slot);
        bb_zolt_plr[kPlrCountdown] = 1e6f;  // no emails but the test's own
        game.p_OnUpdate();
        game.p_OnUpdate();  // on the floor
    }

    static void Place(int slot, int kind, float x, float y) {
        float* o = bb_zolt_obj + 10 * slot;
        o[0] = static_cast<float>(kind);
        o[1] = x;
        o[2] = y;
        // Emails move left by 2 scaled by the Normal speed of 1.3, so 2.6 per update. Shots are
        // placed without x speed.
        o[3] = kind == kShot ? 0 : -2;
    }

    crafted::TempDir dir;
    std::unique_ptr<DataHost> data;
    std::unique_ptr<gxtkAudio> engine;
};

TEST_F(GameSoundTest, EachEventOfPlayHasItsEffect) {
    // Each number is the bb_zolt_ZOLT_SFX slot loaded from 512/sfx/00N.wav.
    enum Effect { kShotFired = 1, kHit = 2, kRight = 3, kWrong = 4, kJump = 5 };
    struct Case {
        const char* event;
        void (*stage)(float px, float py);
        int key;
        std::vector<int> effects;
    };
    // The stage gets the player's position so that touch cases place the email on the player. In
    // the overflow case, the mail at x 9 moves to 6.4, which is below 8, on the first update.
    const Case cases[] = {
        {"jump", [](float, float) {}, kKeyJump, {kJump}},
        {"fire", [](float, float) {}, kKeyFire, {kShotFired}},
        {"spam shot",
         [](float, float) {
             Place(0, kSpam, 400, 300);
             Place(1, kShot, 400, 300);
         },
         0,
         {kHit, kRight}},
        {"mail shot",
         [](float, float) {
             Place(0, kMail, 400, 300);
             Place(1, kShot, 400, 300);
         },
         0,
         {kHit, kWrong}},
        {"mail caught", [](float px, float py) { Place(0, kMail, px, py); }, 0, {kRight}},
        {"spam touched", [](float px, float py) { Place(0, kSpam, px, py); }, 0, {kWrong}},
        {"inbox overflow", [](float, float) { Place(0, kMail, 9, 300); }, 0, {kWrong}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        StartPlay();
        c.stage(bb_zolt_plr[kPlrX], bb_zolt_plr[kPlrY]);
        if (c.key) Press(c.key);
        // A key is answered on the same or the next update.
        std::vector<int> played = UpdatePlays();
        // The second update is tried only when a key was pressed and the first update played
        // nothing.
        if (played.empty() && c.key) played = UpdatePlays();
        if (c.key) Release(c.key);
        EXPECT_EQ(played, c.effects);
        EXPECT_EQ(UpdatePlays(), std::vector<int>{}) << "nothing more on the next update";
    }
}

TEST_F(GameSoundTest, LoadingLoadsEachEffectAtItsStepAndPlaysTheJingleAtFive) {
    struct Step {
        int step;
        std::vector<int> loads;
    };
    const Step expected[] = {
        {1, {96}},  {2, {96}}, {30, {98}}, {31, {99}}, {32, {99}}, {33, {99}},
        {34, {99}}, {44, {1}}, {45, {2}},  {46, {3}},  {47, {4}},  {48, {5}},
    };
    // Each update advances the loading step by one, and after step 61 Loader has returned to 0.
    bb_zolt_ZOLT_Loader = 1;
    for (int step = 1; step <= 61; ++step) {
        ASSERT_EQ(bb_zolt_ZOLT_Loader, step);
        std::shared_ptr<c_Sound> before[kZoltEffectSlots];  // held: no address is reused
        std::copy(std::begin(bb_zolt_ZOLT_SFX), std::end(bb_zolt_ZOLT_SFX), before);
        const std::vector<int> played = UpdatePlays();
        std::vector<int> loads;
        for (int s = 0; s < kZoltEffectSlots; ++s) {
            // A slot counts as loaded when its pointer changes, so reloading 96 at step 2 and 99
            // at steps 32 to 34 each show as a load.
            if (bb_zolt_ZOLT_SFX[s] != before[s]) loads.push_back(s);
        }
        std::vector<int> want;
        for (const Step& e : expected) {
            if (e.step == step) want = e.loads;
        }
        EXPECT_EQ(loads, want) << "step " << step;
        // Only step 5 plays anything: the jingle in slot 96, which was loaded at steps 1 and 2.
        EXPECT_EQ(played, step == 5 ? std::vector<int>{96} : std::vector<int>{}) << "step " << step;
    }
    EXPECT_EQ(bb_zolt_ZOLT_Loader, 0);
    for (int s : {1, 2, 3, 4, 5, 96, 98, 99}) EXPECT_NE(bb_zolt_ZOLT_SFX[s], nullptr) << s;
}

}  // namespace
