// start.cpp: deriving the starting state of a recorded game.
//
// Owns the table that says, for each global of the snapshot list, what a new
// game's start may hold in it: the fresh game's value (the default for any
// global not named here), a value the player's history can leave within the
// ranges the game produces, a value the new game overwrites before reading
// it, or the new-game step's own result.
#include "replay/start.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "framework/framework.h"
#include "game/game.h"
#include "game/snapshot.h"

namespace {

// What a start may hold in one global.
enum class Rule {
    Fresh,    // exactly what the freshly loaded game holds
    Free,     // what the player's history left, within the game's ranges
    Flushed,  // overwritten by the new game before anything reads it: the
              // fresh value is used, the recorded one ignored
    NewGame,  // the menu's new-game step decides it
};

// A global's value as the fresh game held it.
struct Fresh {
    bool zero = false;           // Numbers all zero (the grid): no copy kept
    std::vector<uint8_t> bytes;  // other Numbers and draw lists
    std::vector<String> texts;   // Text and Texts
};

using Check = std::function<bool(const SnapshotEntry&, const Fresh&)>;

// The fresh game's values kept by bbReplayKeepFreshStart, or empty.
std::vector<Fresh> g_keptFresh;

struct Field {
    const char* name;
    Rule rule;
    Check check;  // Free: whether the recorded value is one the game can produce
};

// ---- checks over a global's current (recorded) value

template <typename T>
T At(const SnapshotEntry& e, size_t i) {
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(e.data) + i * sizeof(T), sizeof(T));
    return v;
}

size_t Words(const SnapshotEntry& e) {
    return e.count / 4;
}

Check Ints(int64_t lo, int64_t hi) {
    return [lo, hi](const SnapshotEntry& e, const Fresh&) {
        for (size_t i = 0; i < Words(e); ++i) {
            const int32_t v = At<int32_t>(e, i);
            if (v < lo || v > hi) return false;
        }
        return true;
    };
}

Check Floats(float lo, float hi) {
    return [lo, hi](const SnapshotEntry& e, const Fresh&) {
        for (size_t i = 0; i < Words(e); ++i) {
            const float v = At<float>(e, i);
            if (!std::isfinite(v) || v < lo || v > hi) return false;
        }
        return true;
    };
}

Check AnyWord() {
    return [](const SnapshotEntry&, const Fresh&) { return true; };
}

int32_t FreshInt(const Fresh& f, size_t i) {
    if (f.zero) return 0;
    int32_t v;
    std::memcpy(&v, f.bytes.data() + 4 * i, 4);
    return v;
}

// The settings: what the options screen edits, the games-played count, the
// loading flag and the game number the first save writes; every other entry
// as the fresh game set it.
constexpr size_t kGameNumberSetting = 6;

bool SettingsFromOptions(const SnapshotEntry& e, const Fresh& f) {
    struct Range {
        int index;
        int32_t lo, hi;
    };
    static constexpr Range kEdited[] = {
        {0, 0, 10},         // music volume
        {1, 0, 10},         // effects volume
        {5, 0, INT32_MAX},  // games played
        {11, 0, 1},         // invert the left stick
        {12, 0, 1},         // invert the right stick
        {21, 0, 10},        // overscan
        {22, 0, 1},         // frame-rate display
        {23, 0, 1},         // screenshot mode
        {100, 0, 1},        // loading has begun
    };
    for (size_t i = 0; i < Words(e); ++i) {
        const int32_t v = At<int32_t>(e, i);
        const Range* edited = nullptr;
        for (const Range& r : kEdited)
            if (r.index == static_cast<int>(i)) edited = &r;
        const bool savedNumber = i == kGameNumberSetting && v == bb_zolt_ZOLT_GameNum;
        if (edited ? (v < edited->lo || v > edited->hi) : v != FreshInt(f, i) && !savedNumber)
            return false;
    }
    return true;
}

// The name's boxes hold the name-entry wheel's codes; the entries past them
// stay as the fresh game left them.
bool NameFromNameEntry(const SnapshotEntry& e, const Fresh& f) {
    constexpr int32_t kLastCode = '~' - 32;
    for (size_t i = 0; i < Words(e); ++i) {
        const int32_t v = At<int32_t>(e, i);
        if (i < static_cast<size_t>(kZoltNameBoxes) ? (v < 0 || v > kLastCode)
                                                    : v != FreshInt(f, i))
            return false;
    }
    return true;
}

// An image's frame count is set when it is loaded, and a loaded image drawn
// without frames counts one.
bool FramesAsLoadedOrDrawn(const SnapshotEntry& e, const Fresh& f) {
    for (size_t i = 0; i < Words(e); ++i) {
        const int32_t v = At<int32_t>(e, i), fresh = FreshInt(f, i);
        if (v != fresh && !(fresh <= 0 && v == 1)) return false;
    }
    return true;
}

// Draw records hold positions, sizes, colours and frame numbers: finite
// and within the range the drawing helpers write.
bool DrawRecords(const SnapshotEntry& e, const Fresh&) {
    const int32_t used = *e.used;
    const size_t capacity = e.count / (kZoltRecordFloats * sizeof(float));
    if (used < 0 || static_cast<size_t>(used) > capacity) return false;
    const float* records = static_cast<const float*>(e.data);
    for (size_t i = 0; i < static_cast<size_t>(used) * kZoltRecordFloats; ++i)
        if (!std::isfinite(records[i]) || std::fabs(records[i]) > 1e7f) return false;
    return true;
}

Check TuneOfTheGame() {
    return [](const SnapshotEntry& e, const Fresh& f) {
        const String& tune = *static_cast<const String*>(e.data);
        return tune == f.texts[0] || tune == u"Keeping";
    };
}

// Names of the online board, as the score server's reply gave them.
bool OnlineNames(const SnapshotEntry& e, const Fresh&) {
    constexpr size_t kLongestName = 256;
    const String* names = static_cast<const String*>(e.data);
    for (size_t i = 0; i < e.count; ++i)
        if (names[i].size() > kLongestName) return false;
    return true;
}

constexpr float kPosition = 1e7f;   // virtual units and pointer positions
constexpr int64_t kPixels = 65535;  // window and screen sizes
constexpr int64_t kMenuValue = 1'000'000;

const std::vector<Field>& Fields() {
    static const std::vector<Field> fields = {
        // The random generator: any state; the new game reseeds from the clock.
        {"bb_random_Seed", Rule::Free, AnyWord()},
        {"bb_zolt_ZOLT_Seed", Rule::Free, AnyWord()},
        {"bb_zolt_ZOLT_GameType", Rule::NewGame, Ints(kGameTypeSlow, kGameTypeFast)},
        {"bb_zolt_ZOLT_GameMode", Rule::NewGame, Ints(kModeStart, kModeStart)},
        {"bb_zolt_KeyPadMouse", Rule::NewGame, Ints(0, 2)},
        {"bb_zolt_ZOLT_MenuPos", Rule::Free, Ints(-kMenuValue, kMenuValue)},
        {"bb_zolt_ZOLT_CanSend", Rule::Free, Ints(0, 1)},
        // The new game's first update flushes the world before play reads it.
        {"bb_zolt_ZOLT_EndofGame", Rule::Flushed, nullptr},
        {"bb_zolt_ZOLT_EndReason", Rule::Flushed, nullptr},
        {"bb_zolt_obj", Rule::Flushed, nullptr},
        {"bb_zolt_plr", Rule::Flushed, nullptr},
        {"bb_zolt_grid", Rule::Flushed, nullptr},
        {"bb_zolt_part", Rule::Flushed, nullptr},
        {"bb_zolt_astar", Rule::Flushed, nullptr},
        {"bb_zolt_ZOLT_Partto", Rule::Free, Ints(0, kZoltParticleRing - 1)},
        {"bb_zolt_paused", Rule::Free, Floats(-kPosition, kPosition)},
        // The window: any size, windowed or full screen.
        {"bb_zolt_jscrw", Rule::Free, Ints(1, kPixels)},
        {"bb_zolt_jscrh", Rule::Free, Ints(1, kPixels)},
        {"bb_zolt_ZOLT_Scale", Rule::Free, Floats(0, 1000)},
        {"bb_zolt_RealW", Rule::Free, Ints(0, kPixels)},
        {"bb_zolt_RealH", Rule::Free, Ints(0, kPixels)},
        {"bb_zolt_WRealW", Rule::Free, Ints(0, kPixels)},
        {"bb_zolt_WRealH", Rule::Free, Ints(0, kPixels)},
        {"bb_zolt_ZOLT_Fullscreen", Rule::Free, Ints(0, 1)},
        {"bb_zolt_scrx", Rule::Free, Floats(-kPosition, kPosition)},
        {"bb_zolt_scry", Rule::Free, Floats(-kPosition, kPosition)},
        {"bb_zolt_aimx", Rule::Free, Floats(-kPosition, kPosition)},
        {"bb_zolt_aimy", Rule::Free, Floats(-kPosition, kPosition)},
        {"bb_zolt_ZOLT_ScrollX", Rule::Free, Floats(-kPosition, kPosition)},
        {"bb_zolt_ZOLT_ScrollY", Rule::Free, Floats(-kPosition, kPosition)},
        // The last menu picture and its style.
        {"bb_zolt_ZOLT_DrawStyle", Rule::Free, Floats(-kPosition, kPosition)},
        {"bb_zolt_ZOLT_Draw", Rule::Free, DrawRecords},
        {"bb_zolt_Sprtup", Rule::Free, Ints(0, kZoltListFloats / kZoltRecordFloats)},
        {"bb_zolt_ZOLT_Buffer", Rule::Free, DrawRecords},
        {"bb_zolt_Bufferup", Rule::Free, Ints(0, kZoltListFloats / kZoltRecordFloats)},
        // Statistics, display switches and settings.
        {"bb_zolt_ZOLT_Data", Rule::Free, Floats(-1e9f, 1e9f)},
        {"bb_zolt_ZOLT_DebugMode", Rule::Free, Ints(0, 1)},
        {"bb_zolt_ZOLT_ScreenshotMode", Rule::Free, Ints(0, 1)},
        {"bb_zolt_ZOLT_Set", Rule::Free, SettingsFromOptions},
        // Controls and the pointer as the menu left them.
        {"bb_zolt_ZOLT_Control", Rule::Free, Floats(-kPosition, kPosition)},
        {"bb_zolt_ZOLT_Touch", Rule::Free, Floats(-kPosition, kPosition)},
        {"bb_zolt_mdAll", Rule::Free, Ints(0, kMenuValue)},
        {"bb_zolt_mx", Rule::Free, Ints(-kPixels, kPixels)},
        {"bb_zolt_my", Rule::Free, Ints(-kPixels, kPixels)},
        {"bb_zolt_mwx", Rule::Free, Ints(-kPixels, kPixels)},
        {"bb_zolt_mwy", Rule::Free, Ints(-kPixels, kPixels)},
        {"bb_zolt_msx", Rule::Free, Ints(-kPixels, kPixels)},
        {"bb_zolt_msy", Rule::Free, Ints(-kPixels, kPixels)},
        {"bb_zolt_mPadcx", Rule::Free, Ints(-kPixels, kPixels)},
        {"bb_zolt_mPadcy", Rule::Free, Ints(-kPixels, kPixels)},
        {"bb_zolt_mPadx", Rule::Free, Floats(-kPosition, kPosition)},
        {"bb_zolt_mPady", Rule::Free, Floats(-kPosition, kPosition)},
        {"bb_zolt_kdis", Rule::Free, Ints(-kMenuValue, kMenuValue)},
        {"bb_zolt_mdis", Rule::Free, Ints(-kMenuValue, kMenuValue)},
        {"bb_zolt_ZOLT_ImgD", Rule::Free, FramesAsLoadedOrDrawn},
        // Sound and credits as the menu left them.
        {"bb_zolt_ZOLT_LChan", Rule::Free, Ints(0, kSoundChannels - 1)},
        {"bb_zolt_ZOLT_LastTune", Rule::Free, TuneOfTheGame()},
        {"bb_zolt_ZOLT_MusicPlaying", Rule::Free, Ints(0, 1)},
        {"bb_zolt_ZOLT_CredTickA", Rule::Free, Ints(-kMenuValue, kMenuValue)},
        {"bb_zolt_ZOLT_CredTickB", Rule::Free, Ints(0, kMenuValue)},
        // The player and the scores: the saved profile and the server's board.
        {"bb_zolt_ZOLT_Username", Rule::Free, NameFromNameEntry},
        {"bb_zolt_ZOLT_UserIDA", Rule::Free, Ints(0, 99'999'999)},
        {"bb_zolt_ZOLT_UserIDB", Rule::Free, Ints(0, 999'999'999)},
        {"bb_zolt_ZOLT_Score", Rule::Free, Ints(0, INT32_MAX)},
        {"bb_zolt_ZOLT_LastPlay", Rule::Free, Ints(0, kGameTypeFast)},
        {"bb_zolt_ZOLT_LastRank", Rule::Free, Ints(-1, 4)},
        {"bb_zolt_ZOLT_OnlineBoard", Rule::Free, Ints(0, 1)},
        {"bb_zolt_ZOLT_OnScore", Rule::Free, AnyWord()},
        {"bb_zolt_ZOLT_OnName", Rule::Free, OnlineNames},
    };
    return fields;
}

const Field* FieldOf(const SnapshotEntry& e) {
    for (const Field& f : Fields())
        if (std::strcmp(f.name, e.name) == 0) return &f;
    return nullptr;
}

Fresh Capture(const SnapshotEntry& e) {
    Fresh f;
    switch (e.kind) {
        case SnapshotKind::Numbers:
            if (bbZoltAllZero(e.data, e.count)) {
                f.zero = true;
                break;
            }
            [[fallthrough]];
        case SnapshotKind::DrawList: {
            const auto* p = static_cast<const uint8_t*>(e.data);
            f.bytes.assign(p, p + e.count);
            break;
        }
        case SnapshotKind::Text:
        case SnapshotKind::Texts: {
            const auto* p = static_cast<const String*>(e.data);
            f.texts.assign(p, p + e.count);
            break;
        }
        case SnapshotKind::Images:
        case SnapshotKind::Sounds:
            break;  // compared by the restore itself
    }
    return f;
}

void Put(const SnapshotEntry& e, const Fresh& f) {
    // The pages of a large array that were never written stay untouched.
    if (f.zero) bbZoltClearSparse(e.data, e.count);
    if (!f.bytes.empty()) std::memcpy(e.data, f.bytes.data(), f.bytes.size());
    auto* texts = static_cast<String*>(e.data);
    for (size_t i = 0; i < f.texts.size(); ++i) texts[i] = f.texts[i];
}

bool SameAsFresh(const SnapshotEntry& e, const Fresh& f) {
    if (f.zero) return bbZoltAllZero(e.data, e.count);
    if (!f.bytes.empty()) return std::memcmp(e.data, f.bytes.data(), f.bytes.size()) == 0;
    const auto* texts = static_cast<const String*>(e.data);
    for (size_t i = 0; i < f.texts.size(); ++i)
        if (texts[i] != f.texts[i]) return false;
    return true;
}

// Whether the recorded value of `e` is one a new game's start can hold.
bool Allowed(const SnapshotEntry& e, const Fresh& fresh) {
    const Field* field = FieldOf(e);
    if (!field) return SameAsFresh(e, fresh);
    switch (field->rule) {
        case Rule::Fresh:
            return SameAsFresh(e, fresh);
        case Rule::Free:
        case Rule::NewGame:
            return field->check(e, fresh);
        case Rule::Flushed:
            return true;
    }
    return false;
}

// The menu's new-game step on the recorded values must leave them as they
// are: it decides the mode and the control method from the game type and
// the controls held.
bool StartedByTheMenu() {
    const int32_t mode = bb_zolt_ZOLT_GameMode;
    const int32_t method = bb_zolt_KeyPadMouse;
    bbQuorvaneChooseGame(bb_zolt_ZOLT_GameType);
    return bb_zolt_ZOLT_GameMode == mode && bb_zolt_KeyPadMouse == method;
}

std::vector<Fresh> CaptureAll() {
    std::vector<Fresh> fresh;
    fresh.reserve(bbSnapshotEntries().size());
    for (const SnapshotEntry& e : bbSnapshotEntries()) fresh.push_back(Capture(e));
    return fresh;
}

}  // namespace

void bbReplayKeepFreshStart() {
    g_keptFresh = CaptureAll();
}

void bbReplayForgetFreshStart() {
    g_keptFresh.clear();
}

bool bbReplayFreshStartKept() {
    return !g_keptFresh.empty();
}

std::string bbReplayDeriveStart(std::span<const uint8_t> recorded, std::string* field) {
    const std::span<const SnapshotEntry> entries = bbSnapshotEntries();
    std::vector<Fresh> captured;
    if (g_keptFresh.empty()) captured = CaptureAll();
    const std::vector<Fresh>& fresh = g_keptFresh.empty() ? captured : g_keptFresh;

    const std::string error = bbSnapshotRestore(recorded);
    if (!error.empty()) return error;
    auto refuse = [&](const char* name) {
        if (field) *field = name;
        return std::string(kReplayNotNewGame);
    };
    for (size_t i = 0; i < entries.size(); ++i)
        if (!Allowed(entries[i], fresh[i])) return refuse(entries[i].name);
    for (size_t i = 0; i < entries.size(); ++i) {
        const Field* f = FieldOf(entries[i]);
        if (f && f->rule == Rule::Flushed) Put(entries[i], fresh[i]);
    }
    if (!StartedByTheMenu()) return refuse("bb_zolt_KeyPadMouse");
    return "";
}

std::vector<std::string> bbReplayStartFieldNames() {
    std::vector<std::string> names;
    for (const Field& f : Fields()) names.push_back(f.name);
    return names;
}
