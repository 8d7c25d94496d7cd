// save_generation.h: numbered save records, the same in the saving helper and
// in the tests that check what a kill or a full disk left behind.
//
// Generation g is the record of a fixed profile whose score table is filled
// from g, so each generation's text is distinct and a record that mixed two
// generations, or lost a piece, is told apart from every whole one.
#pragma once

#include "framework/framework.h"
#include "framework/profile.h"
#include "framework/state.h"
#include "wire/keyword.h"
#include "host/app.h"
#include "host/host.h"

namespace faulttest {

constexpr int kSettingGameNumber = 6;  // the settings entry a record's game number is in

// The framework for saving and loading records, on `host`.
inline void StartFramework(BBGame& host) {
    bbInitApp();
    bb_app__game = &host;
    bbInitFramework();
    bb_zolt_SetGameNumber(kQuorvaneGameNumber);
    bb_zolt_SetKeyword(kQuorvaneKeyword);
}

// Fills the profile and scores of generation g (the framework started).
inline void SetGeneration(int g) {
    bb_zolt_ZOLT_UserIDA = 20251211;
    bb_zolt_ZOLT_UserIDB = 100000000 + g % 1000;
    for (int m = 0; m < kZoltScoreEntries; ++m) bb_zolt_ZOLT_Score[m] = 10 * ((g + m) % 997);
    bb_zolt_ZOLT_Score[0] = g;
    bb_zolt_ZOLT_Set[kSettingGameNumber] = kQuorvaneGameNumber;
}

// The text bb_zolt_Save writes for generation g.
inline String GenerationRecord(int g) {
    SetGeneration(g);
    return bbZoltSaveRecord();
}

}  // namespace faulttest
