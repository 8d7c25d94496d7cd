// game_fixture.h: a clean game for each test.
//
// The framework fixture with a host whose state file lives in memory, the
// game number set, a c_MyGame that is not registered as the application (its
// operations are called directly), and helpers that read back the records of
// the last update.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "framework/fw_fixture.h"
#include "framework/profile.h"
#include "framework/scoreboard.h"
#include "game/game.h"
#include "wire/keyword.h"

// A host whose state file is a string.
class MemoryHost : public ClockHost {
  public:
    int SaveState(const String& text) override {
        state = text;
        ++saves;
        return 0;
    }
    String LoadState() override { return state; }
    String state;
    int saves = 0;
};

class GameTest : public FrameworkTest {
  protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        bbInitZoltProfile();
        bbInitZoltScoreboard();
        bb_app__game = &memory;
        bb_zolt_SetGameNumber(kQuorvaneGameNumber);
    }

    // The records of the last update: still in the list being recorded when
    // there were too few to commit, otherwise in the committed list.
    static std::vector<const float*> UpdateRecords() {
        std::vector<const float*> out;
        const bool committed = bb_zolt_Sprtup == 0;
        const float* list = committed ? bb_zolt_ZOLT_Buffer : bb_zolt_ZOLT_Draw;
        const int count = committed ? bb_zolt_Bufferup : bb_zolt_Sprtup;
        for (int n = 0; n < count; ++n) out.push_back(list + kZoltRecordFloats * n);
        return out;
    }

    // Records of the last update that draw image `slot`.
    static std::vector<const float*> ImageRecords(int slot) {
        std::vector<const float*> out;
        for (const float* r : UpdateRecords())
            if (r[9] == kZoltCmdImage && r[10] == slot) out.push_back(r);
        return out;
    }

    // Runs updates until the loading counter reads `L`.
    void UpdateUntilLoader(int L) {
        for (int guard = 0; guard < 100 && bb_zolt_ZOLT_Loader != L; ++guard) game.p_OnUpdate();
        ASSERT_EQ(bb_zolt_ZOLT_Loader, L);
    }

    MemoryHost memory;
    c_MyGame game;
};
