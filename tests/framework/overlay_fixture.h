// overlay_fixture.h: a clean framework for the overlay screens (options,
// credits, name entry), with the click effects and the music volume recorded.
//
// The audio engine is a real one on OpenAL Soft's null backend whose channel
// and music calls are caught, so a test reads which effect slots played and
// the last music volume. The test runs in its own temp folder, where the
// state file lands; Restart() starts the framework afresh and loads it.
// Step() runs one update as the game does: the tick, then the screen.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/crafted.h"
#include "fw_fixture.h"

class RecordingAudio : public gxtkAudio {
  public:
    int PlaySample(std::shared_ptr<gxtkSample> sample, int /*channel*/, int /*flags*/) override {
        played.push_back(sample.get());
        return 0;
    }
    void StopChannel(int /*channel*/) override {}
    void SetVolume(int /*channel*/, float /*volume*/) override {}
    void SetPan(int /*channel*/, float /*pan*/) override {}
    void SetRate(int /*channel*/, float /*rate*/) override {}
    void SetMusicVolume(float volume) override { musicVolume = volume; }

    std::vector<gxtkSample*> played;
    float musicVolume = -1;
};

class OverlayTest : public FrameworkTest {
  protected:
    static constexpr int kGameNumber = 512;  // the game's number, as its start-up sets

    static void SetUpTestSuite() { crafted::SelectOpenAl("[general]\ndrivers=null\n"); }

    void SetUp() override {
        char pattern[] = "/tmp/quorvane-overlay-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
        ASSERT_EQ(chdir(folder_.c_str()), 0);
        FrameworkTest::SetUp();
        bbInitAudio();
        engine = std::make_unique<RecordingAudio>();
        bb_audio_SetAudioDevice(engine.get());
        bb_zolt_SetGameNumber(kGameNumber);
        bb_zolt_Load();  // no state file yet: a new profile, as at a first start
        LoadClicks();
        bb_zolt_ZOLT_Set[0] = 7;
        bb_zolt_ZOLT_Set[1] = 7;
    }
    void TearDown() override {
        FrameworkTest::TearDown();
        bbInitFramework();
        bb_audio_SetAudioDevice(nullptr);
        engine.reset();
        bbInitAudio();
        ASSERT_EQ(chdir(previous_), 0);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Every global back to its start value and the state file read, as at a
    // new start of the program.
    void Restart() {
        bbInitFramework();
        bb_zolt_SetGameNumber(kGameNumber);
        LoadClicks();
        bb_zolt_Load();
    }

    // One update as the game runs it: empty draw list, tick, then the screen
    // while the game would still call it (bb_zolt_ZOLT_OptCred == overlay_).
    void Step() {
        bb_zolt_Sprtup = 0;
        bb_zolt_ResetDraw();
        bb_zolt_UpdateWorld();
        if (screen_ && bb_zolt_ZOLT_OptCred == overlay_) screen_();
        input.p_EndUpdate();
    }
    void Run(int n) {
        for (int i = 0; i < n; ++i) Step();
    }
    // A key pressed for one update, then an update with it released.
    void Tap(int key) {
        Press(key);
        Step();
        Release(key);
        Step();
    }

    void MouseDown(float x, float y) { input.p_MouseEvent(c_BBGameEvent::MouseDown, 0, x, y); }
    void MouseMove(float x, float y) { input.p_MouseEvent(c_BBGameEvent::MouseMove, 0, x, y); }
    void MouseUp(float x, float y) { input.p_MouseEvent(c_BBGameEvent::MouseUp, 0, x, y); }

    // Effect slots played since the last call (98 select/change, 99 confirm).
    std::vector<int> Sounds() {
        std::vector<int> slots;
        for (gxtkSample* sample : engine->played) {
            slots.push_back(sample == click98_.get() ? 98 : sample == click99_.get() ? 99 : -1);
        }
        engine->played.clear();
        return slots;
    }

    // Draw records of the list being recorded that show `slot` frame `frame`.
    static int CountImages(int slot, int frame) {
        int n = 0;
        for (int i = 0; i < bb_zolt_Sprtup; ++i) {
            const float* r = Record(i);
            if (r[9] == kZoltCmdImage && r[10] == slot && r[13] == frame) ++n;
        }
        return n;
    }

    std::unique_ptr<RecordingAudio> engine;
    void (*screen_)() = nullptr;  // the screen under test ...
    int overlay_ = 0;             // ... and its value of bb_zolt_ZOLT_OptCred

  private:
    void LoadClicks() {
        bb_zolt_ZOLT_SFX[98] = c_Sound::m_new(click98_);
        bb_zolt_ZOLT_SFX[99] = c_Sound::m_new(click99_);
    }

    std::shared_ptr<gxtkSample> click98_ = std::make_shared<gxtkSample>();
    std::shared_ptr<gxtkSample> click99_ = std::make_shared<gxtkSample>();
    std::string folder_;
    char previous_[4096] = {};
};
