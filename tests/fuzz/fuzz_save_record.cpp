// fuzz_save_record.cpp: bb_zolt_Load on an arbitrary state file.
//
// The host's LoadState is the seam: it returns the input decoded the way the
// real state file is decoded (bbDecodeText). After any load the settings the
// game relies on are in range and the user id fits its digits; and a load is
// stable: saving what was loaded (bb_zolt_Save, as the game saves) and loading
// that record again saves the same record once more.
#include <cstdint>
#include <cstdlib>

#include "framework/controls.h"
#include "framework/profile.h"
#include "framework/state.h"
#include "wire/keyword.h"
#include "host/app.h"
#include "host/host.h"

namespace {

class RecordHost : public BBGame {
  public:
    String LoadState() override { return state; }
    int SaveState(const String& text) override {
        state = text;
        return 0;
    }
    String state;
};

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckRanges() {
    const int32_t* set = bb_zolt_ZOLT_Set;
    for (int volume : {0, 1}) Check(set[volume] >= 0 && set[volume] <= 10);
    for (int toggle : {11, 12, 22}) Check(set[toggle] == 0 || set[toggle] == 1);
    Check(set[21] >= 0 && set[21] <= 10);
    Check(set[23] == 0);
    Check(bb_zolt_ZOLT_UserIDA >= 0 && bb_zolt_ZOLT_UserIDA <= 99999999);
    Check(bb_zolt_ZOLT_UserIDB >= 0 && bb_zolt_ZOLT_UserIDB <= 999999999);
    Check(bb_zolt_MyUserID().size() == 17);
}

// Only the globals a load reads or writes: the world's big arrays would cost
// most of each run.
void StartClean(RecordHost& host) {
    bbInitApp();
    bb_app__game = &host;
    bbInitZoltState();
    bbInitZoltControls();
    bbInitZoltProfile();
    bb_zolt_SetGameNumber(kQuorvaneGameNumber);
    bb_zolt_SetKeyword(kQuorvaneKeyword);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static RecordHost host;
    StartClean(host);
    host.state = bbDecodeText(data, size);
    bb_zolt_Load();
    CheckRanges();

    bb_zolt_Save();
    const String saved = host.state;
    StartClean(host);
    host.state = saved;
    bb_zolt_Load();
    CheckRanges();
    bb_zolt_Save();
    Check(host.state == saved);
    return 0;
}
