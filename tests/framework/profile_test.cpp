// The save record: round trip, every kind of tampering, bad files, the profile.
#include "framework/profile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "framework/controls.h"
#include "framework/state.h"
#include "host/app.h"
#include "host/host.h"
#include "wire/keyword.h"

namespace {

using Fields = std::vector<String>;

// Splits on '|' and keeps only the text before each bar, dropping any text after the last bar;
// records end in a bar, so each field comes back.
Fields Split(const String& record) {
    Fields fields;
    size_t start = 0;
    for (size_t bar; (bar = record.find(u'|', start)) != String::npos; start = bar + 1)
        fields.push_back(record.substr(start, bar - start));
    return fields;
}

// Puts a bar after every field, so Join(Split(r)) returns r for any bar-terminated r.
String Join(const Fields& fields) {
    String record;
    for (const String& field : fields) record += field + u"|";
    return record;
}

int Number(const String& field) {
    return bbStringToInt(field);
}
String Text(int value) {
    return bbStringFromInt(value);
}

// Settings check of fields 1..201 as defined: sum rem (game number + 1000).
int SettingsCheck(const Fields& fields) {
    // Reduces after each addition, so the running sum stays within ±1511 and cannot overflow.
    int c = 0;
    for (int i = 1; i <= 201; ++i) c = (c + Number(fields[i])) % 1512;
    return c;
}

// Record layout: field 0 the header, 1..201 settings 0..200, 202 their check, 203..218 the 16 name
// entries, 219 and 220 the ids, 221 the profile check, then scores from 222.
constexpr int kFieldSetting0 = 1;
constexpr int kFieldSettingsCheck = 202;
constexpr int kFieldName0 = 203;
constexpr int kFieldIdA = 219;
constexpr int kFieldProfileCheck = 221;

// The field that holds score entry m.
int ScoreField(int m) {
    // A check field follows every full block of 32 scores, so entry m sits after m/32 of them: m =
    // 40 is field 222 + 40 + 1 = 263.
    return 222 + m + m / 32;
}

class ProfileTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp fills in the X's in place, giving each test its own folder.
        char pattern[] = "/tmp/quorvane-profile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
        // The state file .tarvikstate is then read and written in this folder, which is where the
        // tests write it by name.
        ASSERT_EQ(chdir(folder_.c_str()), 0);
        Restart();
    }
    void TearDown() override {
        // Leaves the folder before deleting it; removal errors are ignored so a leftover file
        // cannot fail the test.
        ASSERT_EQ(chdir(previous_), 0);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Everything back to its start value, as at program start, then the game's set-up.
    void Restart() {
        // Resets app, state, controls and profile, then sets the game number and keyword that the
        // checks and scramble use.
        bbInitApp();
        bbInitZoltState();
        bbInitZoltControls();
        bbInitZoltProfile();
        bb_zolt_SetGameNumber(kQuorvaneGameNumber);
        bb_zolt_SetKeyword(kQuorvaneKeyword);
    }

    // A played profile: chosen settings, name "Ada", id 20200102 / 30405060, scores.
    void FillProfile() {
        // Settings of 1000 + 7i are all distinct, so a value read into the wrong slot shows up.
        for (int i = 0; i <= 200; ++i) bb_zolt_ZOLT_Set[i] = 1000 + i * 7;
        bb_zolt_ZOLT_Set[0] = 3;
        bb_zolt_ZOLT_Set[1] = 9;
        bb_zolt_ZOLT_Set[11] = 0;
        bb_zolt_ZOLT_Set[12] = 1;
        bb_zolt_ZOLT_Set[21] = 0;
        bb_zolt_ZOLT_Set[22] = 1;
        bb_zolt_ZOLT_Set[23] = 0;
        const String name = u"Ada";
        // Name entries are character codes less 32: 'A' 65 gives 33, 'd' 100 gives 68, 'a' 97
        // gives 65; the rest are 0 and the last is 9.
        for (int i = 0; i < 16; ++i)
            bb_zolt_ZOLT_Username[i] = i < 3 ? name[i] - 32 : (i == 15 ? 9 : 0);
        bb_zolt_ZOLT_UserIDA = 20200102;
        bb_zolt_ZOLT_UserIDB = 30405060;
        // Scores of 37m mod 1000 differ from each neighbour.
        for (int m = 0; m < 10000; ++m) bb_zolt_ZOLT_Score[m] = (m * 37) % 1000;
    }

    void Store(const String& record) { bb_app_SaveState(record); }
    String Saved() { return bb_app_LoadState(); }
    int Today() {
        const std::vector<int32_t> d = bb_app_GetDate2();
        // Date as yyyymmdd, so 2026-12-12 gives 20261212.
        return d[0] * 10000 + d[1] * 100 + d[2];
    }
    // Values the load puts back when it does not accept the settings.
    void ExpectDefaultsFor0_1_11_12_21_22() {
        EXPECT_EQ(bb_zolt_ZOLT_Set[0], 7);
        EXPECT_EQ(bb_zolt_ZOLT_Set[1], 7);
        EXPECT_EQ(bb_zolt_ZOLT_Set[11], 1);
        EXPECT_EQ(bb_zolt_ZOLT_Set[12], 1);
        EXPECT_EQ(bb_zolt_ZOLT_Set[21], 0);
        EXPECT_EQ(bb_zolt_ZOLT_Set[22], 0);
    }

    std::string folder_;
    char previous_[4096] = {};
    BBGlfwGame host_;
};

TEST_F(ProfileTest, SavedRecordReadsBackExactly) {
    FillProfile();
    bb_zolt_Save();
    const String record = Saved();
    EXPECT_EQ(record.substr(0, 10), u"ZOLT_v2.0|");
    EXPECT_EQ(record.back(), u'|');
    // 1 header, 201 settings, 1 check, 16 name entries, 3 for the two ids and their check, 10000
    // scores and 312 block checks: 10000 / 32 is 312 full blocks with 16 entries left over.
    EXPECT_EQ(Split(record).size(), 1u + 201 + 1 + 16 + 3 + 10000 + 312);

    int32_t settings[201], scores[10000], name[16];
    std::copy(bb_zolt_ZOLT_Set, bb_zolt_ZOLT_Set + 201, settings);
    std::copy(bb_zolt_ZOLT_Score, bb_zolt_ZOLT_Score + 10000, scores);
    std::copy(bb_zolt_ZOLT_Username, bb_zolt_ZOLT_Username + 16, name);
    // Restart wipes memory, so what Load yields comes from the file alone.
    Restart();
    bb_zolt_Load();
    EXPECT_EQ(std::vector<int32_t>(bb_zolt_ZOLT_Set, bb_zolt_ZOLT_Set + 201),
              std::vector<int32_t>(settings, settings + 201));
    // The save writes the game number 512 into entry 6.
    EXPECT_EQ(bb_zolt_ZOLT_Set[6], 512);
    EXPECT_EQ(std::vector<int32_t>(bb_zolt_ZOLT_Username, bb_zolt_ZOLT_Username + 16),
              std::vector<int32_t>(name, name + 16));
    EXPECT_EQ(bb_zolt_ZOLT_UserIDA, 20200102);
    EXPECT_EQ(bb_zolt_ZOLT_UserIDB, 30405060);
    EXPECT_EQ(std::vector<int32_t>(bb_zolt_ZOLT_Score, bb_zolt_ZOLT_Score + 10000),
              std::vector<int32_t>(scores, scores + 10000));
    EXPECT_EQ(bb_zolt_ZOLT_DebugMode, 1);
    EXPECT_EQ(bb_zolt_MyName(), u"Ada          ");
    // UserIDB is printed zero-padded to nine digits: 30405060 becomes "030405060".
    EXPECT_EQ(bb_zolt_MyUserID(), u"20200102030405060");
}

TEST_F(ProfileTest, NoStateFileGivesDefaultsAndAFreshProfile) {
    // Load overwrites this with the default.
    bb_zolt_ZOLT_Set[0] = 2;
    bb_zolt_Load();
    ExpectDefaultsFor0_1_11_12_21_22();
    EXPECT_EQ(bb_zolt_MyName(), u"Enter Name   ");
    EXPECT_EQ(bb_zolt_ZOLT_UserIDA, Today());
    EXPECT_GE(bb_zolt_ZOLT_UserIDB, 0);
    // A fresh UserIDB is at most 23·10^7 + 59·10^5 + 59·1000 + 999 = 235959999, under 240000000.
    EXPECT_LT(bb_zolt_ZOLT_UserIDB, 240000000);
    EXPECT_EQ(bb_zolt_MyUserID().size(), 17u);
    for (int m = 0; m < 10000; ++m) ASSERT_EQ(bb_zolt_ZOLT_Score[m], 0);
}

TEST_F(ProfileTest, ChangedSettingResetsOnlyTheDefaultedEntries) {
    FillProfile();
    bb_zolt_Save();
    Fields fields = Split(Saved());
    // Adding 1 to one setting breaks the settings check but leaves the other checks intact.
    fields[kFieldSetting0 + 50] = Text(Number(fields[kFieldSetting0 + 50]) + 1);
    Store(Join(fields));
    Restart();
    bb_zolt_Load();
    ExpectDefaultsFor0_1_11_12_21_22();
    EXPECT_EQ(bb_zolt_ZOLT_Set[50], 1000 + 50 * 7 + 1);  // the read value stands
    EXPECT_EQ(bb_zolt_ZOLT_UserIDA, 20200102);           // profile and scores still read
    EXPECT_EQ(bb_zolt_ZOLT_Score[100], (100 * 37) % 1000);
}

TEST_F(ProfileTest, ChangedNameMakesNewIdsAndKeepsTheRestOfTheName) {
    FillProfile();
    bb_zolt_Save();
    Fields fields = Split(Saved());
    // Breaks the profile check, so the ids start fresh from today; 44 + 32 = 76 is 'L'.
    fields[kFieldName0 + 5] = u"44";
    Store(Join(fields));
    Restart();
    bb_zolt_Load();
    EXPECT_EQ(bb_zolt_ZOLT_UserIDA, Today());
    EXPECT_NE(bb_zolt_ZOLT_UserIDB, 30405060);
    EXPECT_EQ(bb_zolt_MyName(), u"Name L       ");  // entry 5 is 44: "L"
    EXPECT_EQ(bb_zolt_ZOLT_Username[15], 9);
    EXPECT_EQ(bb_zolt_ZOLT_Score[5], (5 * 37) % 1000);
}

TEST_F(ProfileTest, ChangedScoreZeroesExactlyItsBlock) {
    FillProfile();
    bb_zolt_Save();
    Fields fields = Split(Saved());
    fields[ScoreField(70)] = u"999";  // block 64..95
    fields[ScoreField(9990)] = u"5";  // the unchecked tail
    Store(Join(fields));
    Restart();
    bb_zolt_Load();
    // Block 2 (entries 64..95) fails its check and all 32 entries read 0; blocks 1 and 3 keep
    // their values, and the last 16 entries have no check, so 5 is read as stored.
    for (int m = 64; m < 96; ++m) EXPECT_EQ(bb_zolt_ZOLT_Score[m], 0) << m;
    EXPECT_EQ(bb_zolt_ZOLT_Score[63], (63 * 37) % 1000);
    EXPECT_EQ(bb_zolt_ZOLT_Score[96], (96 * 37) % 1000);
    EXPECT_EQ(bb_zolt_ZOLT_Score[9990], 5);
}

TEST_F(ProfileTest, RecordOfAnotherGameKeepsOnlyItsUncheckedSettings) {
    FillProfile();
    bb_zolt_Save();
    Fields fields = Split(Saved());
    // Entry 6 set to 513 and the settings check worked out again so it passes: the record checks
    // out but names another game number.
    fields[kFieldSetting0 + 6] = u"513";
    fields[kFieldSettingsCheck] = Text(SettingsCheck(fields));
    Store(Join(fields));
    Restart();
    bb_zolt_Load();
    ExpectDefaultsFor0_1_11_12_21_22();
    // Entry 50 is not among the defaulted entries, so its read value stays; the other game's name,
    // ids and scores are not taken.
    EXPECT_EQ(bb_zolt_ZOLT_Set[50], 1000 + 50 * 7);
    EXPECT_EQ(bb_zolt_MyName(), u"Enter Name   ");
    EXPECT_EQ(bb_zolt_ZOLT_UserIDA, Today());
    EXPECT_EQ(bb_zolt_ZOLT_Score[100], 0);
}

TEST_F(ProfileTest, ShortAndForeignRecordsReadWhatTheyHave) {
    FillProfile();
    bb_zolt_Save();
    const Fields full = Split(Saved());

    // Cutting at ScoreField(40) keeps scores 0..39 and block 0's check but not block 1's: entries
    // 32..39 are still read, and from 40 on they stay 0.
    Fields shortRecord(full.begin(), full.begin() + ScoreField(40));  // cut inside block 32..63
    Store(Join(shortRecord));
    Restart();
    bb_zolt_Load();
    EXPECT_EQ(bb_zolt_ZOLT_UserIDA, 20200102);
    EXPECT_EQ(bb_zolt_ZOLT_Score[31], (31 * 37) % 1000);
    EXPECT_EQ(bb_zolt_ZOLT_Score[39], (39 * 37) % 1000);
    EXPECT_EQ(bb_zolt_ZOLT_Score[40], 0);

    Fields noHeader = full;
    // Under any other header nothing is read, not even unchecked settings; entry 50 stays at 0
    // from Restart.
    noHeader[0] = u"ZOLT_v1.0";
    Store(Join(noHeader));
    Restart();
    bb_zolt_Load();
    EXPECT_EQ(bb_zolt_ZOLT_Set[50], 0);
    EXPECT_EQ(bb_zolt_ZOLT_UserIDA, Today());
}

TEST_F(ProfileTest, LatinOneBytesLoadOneCharacterPerByte) {
    FillProfile();
    bb_zolt_Save();
    // Converted to UTF-8 bytes so a raw byte can be put into the text.
    std::string bytes = bbStringToUtf8(Saved());
    const size_t nameField = bytes.find("|33|68|65|");  // "A", "d", "a" as entries
    ASSERT_NE(nameField, std::string::npos);
    // nameField + 3 is just after "|33"; byte 0xE9 on its own is not valid UTF-8, and the test
    // expects that field to still read as 33 with the profile check holding.
    bytes.insert(nameField + 3, "\xE9");  // "33\xE9" still reads as 33
    std::ofstream(".tarvikstate", std::ios::binary) << bytes;
    Restart();
    bb_zolt_Load();
    EXPECT_EQ(bb_zolt_MyName(), u"Ada          ");
    EXPECT_EQ(bb_zolt_ZOLT_UserIDA, 20200102);
}

TEST_F(ProfileTest, ScreenshotModeNeverSurvivesARestart) {
    FillProfile();
    // Screenshot mode is saved on, both in the setting and in the flag.
    bb_zolt_ZOLT_Set[23] = 1;
    bb_zolt_ZOLT_ScreenshotMode = 1;
    bb_zolt_Save();
    Restart();
    // The flag is set again after Restart, so clearing it must come from Load itself.
    bb_zolt_ZOLT_ScreenshotMode = 1;
    bb_zolt_Load();
    EXPECT_EQ(bb_zolt_ZOLT_Set[23], 0);
    EXPECT_EQ(bb_zolt_ZOLT_ScreenshotMode, 0);
}

// Values that pass their checks but lie outside what the game uses.
TEST_F(ProfileTest, ReadValuesAreBroughtIntoTheirRanges) {
    FillProfile();
    // These pass their checks because the save works out each check over the values it writes.
    bb_zolt_ZOLT_Set[0] = 55;
    bb_zolt_ZOLT_Set[11] = 5;
    bb_zolt_ZOLT_Set[22] = -2;
    bb_zolt_ZOLT_Set[21] = -3;
    bb_zolt_ZOLT_UserIDA = 123456789;  // nine digits do not fit the first half
    bb_zolt_Save();
    Restart();
    bb_zolt_Load();
    // Entry 0 is cut down to 10, entry 11 to 1, entry 22 moves from −2 to 1 and entry 21 from −3
    // to 0.
    EXPECT_EQ(bb_zolt_ZOLT_Set[0], 10);
    EXPECT_EQ(bb_zolt_ZOLT_Set[11], 1);
    EXPECT_EQ(bb_zolt_ZOLT_Set[22], 1);
    EXPECT_EQ(bb_zolt_ZOLT_Set[21], 0);
    // The nine-digit UserIDA is replaced by today's date.
    EXPECT_EQ(bb_zolt_ZOLT_UserIDA, Today());
    EXPECT_EQ(bb_zolt_MyUserID().substr(0, 8), bbStringFromInt(Today()));
}

TEST_F(ProfileTest, HugeNumbersSaturateWithoutOverflowingTheChecks) {
    FillProfile();
    bb_zolt_Save();
    Fields fields = Split(Saved());
    // Sixty nines saturate to 2147483647; the settings check then fails, so the defaulted entries
    // reset while entry 40 keeps the saturated value.
    fields[kFieldSetting0 + 40] = String(60, u'9');
    // A huge negative UserIDA fails the profile check, giving fresh ids; score 3 at INT_MAX fails
    // block 0's check and zeroes that block.
    fields[kFieldIdA] = u"-99999999999999";
    fields[ScoreField(3)] = u"2147483647";
    Store(Join(fields));
    Restart();
    bb_zolt_Load();  // UBSan would report a signed overflow here
    EXPECT_EQ(bb_zolt_ZOLT_Set[40], 2147483647);
    ExpectDefaultsFor0_1_11_12_21_22();
    EXPECT_EQ(bb_zolt_ZOLT_UserIDA, Today());
    EXPECT_EQ(bb_zolt_ZOLT_Score[3], 0);
}

TEST_F(ProfileTest, HugeStateFilesLoadAndFallBack) {
    std::string bytes = "ZOLT_v2.0|";
    // 24 MiB of "1|" is over twelve million fields.
    bytes.reserve(24 << 20);
    while (bytes.size() < (24u << 20)) bytes += "1|";  // millions of fields
    std::ofstream(".tarvikstate", std::ios::binary) << bytes;
    bb_zolt_Load();
    ExpectDefaultsFor0_1_11_12_21_22();  // settings entry 6 is 1, not 512
    EXPECT_EQ(bb_zolt_ZOLT_UserIDA, Today());
    EXPECT_EQ(bb_zolt_ZOLT_Score[0], 0);

    // Eight MiB of 0xFF bytes carry no header, so the profile is fresh and keeps the default name.
    std::ofstream(".tarvikstate", std::ios::binary) << std::string(8 << 20, '\xFF');
    bb_zolt_Load();
    EXPECT_EQ(bb_zolt_MyName(), u"Enter Name   ");
}

TEST_F(ProfileTest, GameNumberIsStoredWithoutItsSign) {
    // The sign is dropped: 512 is stored, the scramble table is built from the keyword and 512,
    // and empty text scrambles to empty.
    bb_zolt_SetGameNumber(-512);
    EXPECT_EQ(bb_zolt_ZOLT_GameNum, 512);
    ScrambleTable expected{};
    bbMakeScrambleTable(kQuorvaneKeyword, 512, expected);
    EXPECT_EQ(bb_zolt_ZOLT_Scramble, expected);
    EXPECT_EQ(bb_zolt_Scramble(u""), u"");
}

}  // namespace

// A host with a fixed date and clock, and its state file in memory, so the
// profile's ids and checks can be worked out by hand.
class FixedDateHost : public BBGame {
  public:
    // Returns now, which each test sets.
    int Millisecs() override { return now; }
    void GetDate(int32_t* date, int count) override {
        const int32_t fields[7] = {2026, 12, 12, 7, 8, 9, 0};  // 2026-12-12 07:08:09
        // Copies no more than count fields and no more than the 7 it has.
        for (int i = 0; i < count && i < 7; ++i) date[i] = fields[i];
    }
    // Keeps the state text in memory and reports 0.
    int SaveState(const String& text) override {
        state = text;
        return 0;
    }
    String LoadState() override { return state; }
    int now = 1000;
    String state;
};

class HandWorkedProfileTest : public testing::Test {
  protected:
    void SetUp() override {
        bbInitApp();
        // Points the app at the fixed host; TearDown clears the pointer because host dies with the
        // fixture.
        bb_app__game = &host;
        bbInitZoltState();
        bbInitZoltControls();
        bbInitZoltProfile();
        bb_zolt_SetGameNumber(kQuorvaneGameNumber);
        // Zeroes 256 settings, so each check below is a sum of only the values the test sets.
        std::fill(bb_zolt_ZOLT_Set, bb_zolt_ZOLT_Set + 256, 0);
    }
    void TearDown() override { bb_app__game = nullptr; }

    // Saves and returns the fields of the record.
    Fields SavedFields() {
        // The save reaches host.state through SaveState.
        bb_zolt_Save();
        return Split(host.state);
    }

    FixedDateHost host;
};

// Worked by hand with modulus 512 + 1000 = 1512 for the settings and the
// profile, and 23 x 512 + 1237 = 13013 for the score blocks.
TEST_F(HandWorkedProfileTest, ChecksOfASavedRecordAreTheHandWorkedValues) {
    bb_zolt_ZOLT_Set[0] = 3;  // with entry 6, the game number 512, written by the save
    const int32_t ada[16] = {33, 68, 65, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    std::copy(ada, ada + 16, bb_zolt_ZOLT_Username);
    bb_zolt_ZOLT_UserIDA = 20200102;
    bb_zolt_ZOLT_UserIDB = 30405060;
    // Scores 40 and 63 both fall in block 1 (entries 32..63).
    bb_zolt_ZOLT_Score[40] = 10;
    bb_zolt_ZOLT_Score[63] = -5000;
    const Fields f = SavedFields();
    // All settings are 0 except entry 0 = 3 and entry 6 = 512, so the check is 515.
    EXPECT_EQ(Number(f[kFieldSettingsCheck]), 515);
    // 175; 175 + 20200102 rem 1512 = 1469; 1469 + 30405060 rem 1512 = 209.
    EXPECT_EQ(Number(f[kFieldProfileCheck]), 209);
    // Block 0: 513 + 514 + ... + 544 = 16912, past 13013 once: 3899.
    EXPECT_EQ(Number(f[ScoreField(31) + 1]), 3899);
    // Block 1: 545 + ... + 576 = 17936, + 10 - 5000, past 13013 once before
    // the last entry, whose -5000 leaves it at -67 (the remainder keeps the sign).
    EXPECT_EQ(Number(f[ScoreField(63) + 1]), -67);
    // Block 2: 577 + ... + 608 = 18960 - 13013.
    EXPECT_EQ(Number(f[ScoreField(95) + 1]), 5947);

    // A negative name entry: -2000 rem 1512 = -488, + 0, + 100 = -388.
    bb_zolt_ZOLT_Username[0] = -2000;
    std::fill(bb_zolt_ZOLT_Username + 1, bb_zolt_ZOLT_Username + 16, 0);
    bb_zolt_ZOLT_UserIDA = 0;
    bb_zolt_ZOLT_UserIDB = 100;
    EXPECT_EQ(Number(SavedFields()[kFieldProfileCheck]), -388);
}

// With a game number this large, 23 x number + 1237 no longer fits 32 bits
// (the sanitizer build reports the overflow if it is computed there); the
// record still reads back whole.
TEST_F(HandWorkedProfileTest, ARecordOfALargeGameNumberReadsBack) {
    bb_zolt_SetGameNumber(100000000);
    // Scores of 7919m mod 100003 vary widely from entry to entry.
    for (int m = 0; m < 10000; ++m) bb_zolt_ZOLT_Score[m] = (m * 7919) % 100003;
    bb_zolt_ZOLT_UserIDA = 20200102;
    bb_zolt_ZOLT_UserIDB = 999999999;
    bb_zolt_Save();
    const std::vector<int32_t> scores(bb_zolt_ZOLT_Score, bb_zolt_ZOLT_Score + 10000);
    // The profile is set up again and the game number reapplied, so the load checks against the
    // same number the save used.
    bbInitZoltProfile();
    bb_zolt_SetGameNumber(100000000);
    bb_zolt_Load();
    EXPECT_EQ(std::vector<int32_t>(bb_zolt_ZOLT_Score, bb_zolt_ZOLT_Score + 10000), scores);
    EXPECT_EQ(bb_zolt_ZOLT_UserIDA, 20200102);
    EXPECT_EQ(bb_zolt_ZOLT_UserIDB, 999999999);
}

// UserIDA is the date; UserIDB adds hour x 10^7 + minute x 10^5 + second x
// 1000 and a draw 0..999 to what it held. The draw follows the clock seed:
// 370 at 1000 ms, 525 at 4321 ms (the 22nd step of the generator).
TEST_F(HandWorkedProfileTest, UserIdBIsTheTimeOfDayAndADrawAddedToWhatItHeld) {
    // At 1000 ms on 2026-12-12 07:08:09, UserIDB = 7·10^7 + 8·10^5 + 9·1000 + 370 = 70809370.
    bb_zolt_NewUser();
    EXPECT_EQ(bb_zolt_ZOLT_UserIDA, 20261212);
    EXPECT_EQ(bb_zolt_ZOLT_UserIDB, 70809370);
    EXPECT_EQ(bb_zolt_MyUserID(), u"20261212070809370");
    // The seed kept is the clock value.
    EXPECT_EQ(bb_zolt_ZOLT_Seed, 1000);

    struct Case {
        int idA, idB;
        bool checkHolds;
        int wantB;
        const char* what;
    };
    const Case cases[] = {
        {0, 500, true, 500 + 70809525, "UserIDA 0: the read UserIDB plus the time"},
        {0, 0, true, 70809525, "UserIDA 0 and UserIDB 0"},
        {20200102, 500, false, 70809525, "a failed profile check starts from 0"},
        {20200102, 500, true, 500, "a sound profile keeps its ids"},
    };
    for (const Case& c : cases) {
        // Calling SetUp again for each case wipes settings and profile state; host.state is
        // rewritten below.
        SetUp();
        // At 4321 ms the draw is 525.
        host.now = 4321;
        const int32_t named[16] = {40, 41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        std::copy(named, named + 16, bb_zolt_ZOLT_Username);
        bb_zolt_ZOLT_UserIDA = c.idA;
        bb_zolt_ZOLT_UserIDB = c.idB;
        Fields f = SavedFields();
        // Adding 1 to the profile check makes it fail.
        if (!c.checkHolds) f[kFieldProfileCheck] = Text(Number(f[kFieldProfileCheck]) + 1);
        host.state = Join(f);
        bbInitZoltProfile();
        bb_zolt_Load();
        EXPECT_EQ(bb_zolt_ZOLT_UserIDB, c.wantB) << c.what;
        // Ids start fresh when UserIDA is 0 or the check fails, and a fresh profile also resets
        // the name, whose first entry becomes 'N' − 32.
        const bool fresh = c.idA == 0 || !c.checkHolds;
        EXPECT_EQ(bb_zolt_ZOLT_UserIDA, fresh ? 20261212 : c.idA) << c.what;
        EXPECT_EQ(bb_zolt_ZOLT_Username[0], fresh ? u'N' - 32 : 40) << c.what;
    }
}
