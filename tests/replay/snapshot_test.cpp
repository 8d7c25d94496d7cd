// The snapshot list is the whole state: every global the framework and game
// libraries define is listed or deliberately left out, a snapshot written
// back restores the state exactly, and the hash sees every listed value.
#include "game/snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "framework/grid_pages.h"
#include "game/game.h"

namespace {

// The writable data symbols the archives define (read-only sections hold
// constants, whatever the build's optimisation), demangled and reduced to the
// global's own name. objdump reads each object's own symbol table; nm would
// read the link-time code that optimised builds carry beside it instead,
// which has neither sections nor sizes.
std::set<std::string> DefinedGlobals(const std::string& archives) {
    std::set<std::string> names;
    FILE* dump = popen(("objdump -t -C -w " + archives + " 2>/dev/null").c_str(), "r");
    if (!dump) return names;
    char line[4096];
    while (std::fgets(line, sizeof line, dump)) {
        // value, seven flag characters, section, a tab, size, name
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        const size_t flags = text.find(' ') + 1;
        const size_t tab = text.find('\t');
        if (flags == 0 || tab == std::string::npos || flags + 8 >= tab) continue;
        if (text[flags + 6] != 'O') continue;  // data objects only (undefined ones have no O)
        const std::string section = text.substr(flags + 8, tab - flags - 8);
        if (section.rfind(".rodata", 0) == 0 || section.rfind(".data.rel.ro", 0) == 0) continue;
        const size_t nameAt = text.find(' ', tab);
        if (nameAt == std::string::npos) continue;
        std::string name = text.substr(nameAt + 1);
        if (name.rfind(".hidden ", 0) == 0) name.erase(0, 8);
        if (name.find("guard variable") == 0 || name.find("vtable") == 0 ||
            name.find("typeinfo") == 0 || name.find("DW.ref.") == 0 || name.find("__") == 0)
            continue;  // the compiler's and sanitizers' own (reserved names)
        if (const size_t abi = name.find("[abi:"); abi != std::string::npos) name.erase(abi);
        // "(anonymous namespace)::k" and "Function(int)::local" keep the last part.
        if (const size_t scope = name.rfind("::"); scope != std::string::npos)
            name = name.substr(scope + 2);
        names.insert(name);
    }
    pclose(dump);
    return names;
}

TEST(SnapshotList, HoldsEveryGlobalOfTheFrameworkAndGameOrSaysWhyNot) {
    const std::set<std::string> defined = DefinedGlobals(QV_STATE_LIBRARIES);
    ASSERT_GT(defined.size(), 50u) << "objdump found no globals in " << QV_STATE_LIBRARIES;
    std::set<std::string> accounted;
    for (const SnapshotEntry& e : bbSnapshotEntries()) accounted.insert(e.name);
    for (const SnapshotExclusion& x : bbSnapshotExclusions()) accounted.insert(x.name);
    for (const std::string& name : defined)
        EXPECT_TRUE(accounted.count(name)) << name << " is neither in the snapshot nor excluded";
    for (const std::string& name : accounted)
        EXPECT_TRUE(defined.count(name)) << name << " is listed but no library defines it";
}

// The object files of the archives that name `symbol`, defining or using it.
std::set<std::string> ObjectsNaming(const std::string& archives, const std::string& symbol) {
    std::set<std::string> objects;
    FILE* nm = popen(("nm -A -P " + archives + " 2>/dev/null").c_str(), "r");
    if (!nm) return objects;
    char line[4096];
    while (std::fgets(line, sizeof line, nm)) {
        // archive[object]: name type value size
        std::istringstream in(line);
        std::string where, name;
        if (!(in >> where >> name) || name != symbol) continue;
        const size_t open = where.rfind('[');
        const size_t close = where.rfind(']');
        if (open != std::string::npos && close != std::string::npos && close > open)
            objects.insert(where.substr(open + 1, close - open - 1));
    }
    pclose(nm);
    return objects;
}

// The world file answers "is the grid zero" from what it knows, so no other
// code may write the grid behind its back: only the world, which owns it, and
// the snapshot's restore, which says when it writes, may name it at all.
TEST(SnapshotList, OnlyTheWorldAndTheSnapshotReachTheGrid) {
    const std::set<std::string> objects = ObjectsNaming(QV_STATE_LIBRARIES, "bb_zolt_grid");
    ASSERT_TRUE(objects.count("world.cpp.o")) << "nm found no grid in " << QV_STATE_LIBRARIES;
    for (const std::string& object : objects)
        EXPECT_TRUE(object == "world.cpp.o" || object == "snapshot.cpp.o")
            << object << " names bb_zolt_grid: writes there must go through bbZoltNoteWrite";
}

class SnapshotTest : public ::testing::Test {
  protected:
    void SetUp() override { bbInitFramework(); }
    void TearDown() override { bbInitFramework(); }
};

TEST_F(SnapshotTest, RestoringPutsBackEveryKindOfValue) {
    bb_random_Seed = 123456789u;
    bb_zolt_obj[17] = 3.25f;
    bb_zolt_plr[50] = 990;
    PokeGrid(kZoltGridFloats - 1, -1);
    bb_zolt_ZOLT_Score[61] = 4410;
    bb_zolt_ZOLT_OnName[61] = u"Zo\u00eb";
    bb_zolt_ZOLT_LastTune = u"Keeping";
    bb_zolt_Bufferup = 2;
    bb_zolt_ZOLT_Buffer[39] = 8;
    const uint64_t hash = bbSnapshotHash(true);
    const std::vector<uint8_t> snapshot = bbSnapshotTake();
    EXPECT_LT(snapshot.size(), 64u * 1024) << "zero runs should keep a snapshot small";

    bbInitFramework();
    bb_zolt_ZOLT_OnName[3] = u"left over";
    ASSERT_NE(bbSnapshotHash(true), hash);
    ASSERT_EQ(bbSnapshotRestore(snapshot), "");
    EXPECT_EQ(bbSnapshotHash(true), hash);
    EXPECT_EQ(bb_random_Seed, 123456789u);
    EXPECT_EQ(bb_zolt_grid[kZoltGridFloats - 1], -1);
    EXPECT_EQ(bb_zolt_ZOLT_OnName[61], u"Zo\u00eb");
    EXPECT_EQ(bb_zolt_ZOLT_OnName[3], u"");
    EXPECT_EQ(bb_zolt_ZOLT_Buffer[39], 8);
}

// Known to be zero, the grid is neither read nor hashed block by block; every
// way a value gets into it or out of it must still show in the final hash.
TEST_F(SnapshotTest, TheFinalHashSeesTheGridWhateverWasKnownOfIt) {
    const uint64_t zero = bbSnapshotHash(true);
    PokeGrid(4999999, 1);  // cleared by a game start's reset
    PokeGrid(5000000, 2);  // past the reset: stays
    const uint64_t written = bbSnapshotHash(true);
    ASSERT_NE(written, zero);
    const std::vector<uint8_t> snapshot = bbSnapshotTake();

    bbInitZoltWorld();
    EXPECT_EQ(bbSnapshotHash(true), zero) << "a whole clear makes the grid zero";
    ASSERT_EQ(bbSnapshotRestore(snapshot), "");
    EXPECT_EQ(bbSnapshotHash(true), written) << "the restore wrote the grid";
    EXPECT_EQ(bb_zolt_grid[5000000], 2);

    bb_zolt_ResetGrid();  // a game start's
    EXPECT_EQ(bb_zolt_grid[4999999], 0);
    EXPECT_EQ(bb_zolt_grid[5000000], 2);
    EXPECT_NE(bbSnapshotHash(true), zero) << "a game start's reset leaves the grid's end";
    PokeGrid(5000000, 0);
    EXPECT_EQ(bbSnapshotHash(true), zero) << "a grid found zero hashes as one";
    bb_zolt_ResetGrid();
    EXPECT_EQ(bbSnapshotHash(true), zero);
}

// A snapshot is the same bytes whether the grid was known to be zero or
// found so, and holds what was written into it.
TEST_F(SnapshotTest, TheSnapshotOfTheGridIsTheSameWhateverWasKnownOfIt) {
    const std::vector<uint8_t> known = bbSnapshotTake();
    PokeGrid(777, 5);
    const std::vector<uint8_t> written = bbSnapshotTake();
    EXPECT_NE(written, known);
    PokeGrid(777, 0);  // zero again, but no longer known to be
    EXPECT_EQ(bbSnapshotTake(), known);
    ASSERT_EQ(bbSnapshotRestore(written), "");
    EXPECT_EQ(bb_zolt_grid[777], 5);
}

// A game's snapshot holds the 22 MB grid as one run of zeros: taking it and
// writing it back leave the grid's untouched pages out of memory.
TEST_F(SnapshotTest, TakingAndRestoringLeaveTheUntouchedGridOutOfMemory) {
    ForgetGridPages();
    bb_zolt_obj[3] = 2;
    const long before = ResidentBytes();
    ASSERT_GT(before, 0);
    const std::vector<uint8_t> snapshot = bbSnapshotTake();
    const uint64_t hash = bbSnapshotHash(true);
    bb_zolt_obj[3] = 0;
    ASSERT_EQ(bbSnapshotRestore(snapshot), "");
    EXPECT_EQ(bbSnapshotHash(true), hash);
    EXPECT_EQ(bb_zolt_obj[3], 2);
    EXPECT_LT(ResidentBytes() - before, 1l << 20);
}

TEST_F(SnapshotTest, MalformedSnapshotsAreRefusedBeforeAnythingIsWritten) {
    bb_zolt_obj[5] = 7;
    bb_zolt_ZOLT_Keyword = u"Secret";
    const std::vector<uint8_t> good = bbSnapshotTake();
    bb_zolt_obj[5] = 1;
    const uint64_t before = bbSnapshotHash(true);
    std::vector<std::vector<uint8_t>> bad;
    bad.emplace_back(good.begin(), good.end() - 1);  // truncated
    bad.push_back(good);
    bad.back().push_back(0);  // trailing byte
    bad.push_back({});
    bad.emplace_back(good.begin(), good.begin() + good.size() / 2);
    for (const auto& bytes : bad) {
        EXPECT_NE(bbSnapshotRestore(bytes), "");
        EXPECT_EQ(bbSnapshotHash(true), before) << "a refused snapshot wrote state";
    }
}

TEST_F(SnapshotTest, TheHashSeesEachListedValueAndTheGridOnlyAtTheEnd) {
    const uint64_t base = bbSnapshotHash(false);
    const uint64_t baseFinal = bbSnapshotHash(true);
    struct Poke {
        const char* what;
        void (*set)();
        void (*undo)();
    };
    const Poke pokes[] = {
        {"random seed", [] { bb_random_Seed ^= 1; }, [] { bb_random_Seed ^= 1; }},
        {"last object float", [] { bb_zolt_obj[kZoltObjFloats - 1] = 1; },
         [] { bb_zolt_obj[kZoltObjFloats - 1] = 0; }},
        {"game mode", [] { bb_zolt_ZOLT_GameMode = 10; }, [] { bb_zolt_ZOLT_GameMode = 0; }},
        {"an online name", [] { bb_zolt_ZOLT_OnName[9999] = u"x"; },
         [] { bb_zolt_ZOLT_OnName[9999].clear(); }},
        {"the last credit line", [] { bb_zolt_ZOLT_Cred[kZoltCreditLines - 1] = u"y"; },
         [] { bb_zolt_ZOLT_Cred[kZoltCreditLines - 1].clear(); }},
    };
    for (const Poke& p : pokes) {
        p.set();
        EXPECT_NE(bbSnapshotHash(false), base) << p.what;
        p.undo();
    }
    EXPECT_EQ(bbSnapshotHash(false), base);
    PokeGrid(123, 1);
    EXPECT_EQ(bbSnapshotHash(false), base);
    EXPECT_NE(bbSnapshotHash(true), baseFinal);
    PokeGrid(123, 0);
}

// States kept and hashed side by side (64 or eight, four or two at a time, then
// one) get each its own hash, whatever the states hold and whichever hash was kept.
TEST_F(SnapshotTest, HashesWorkedOutTogetherAreEachStatesOwn) {
    struct State {
        std::string what;
        std::function<void()> change;
        bool final;
    };
    std::vector<State> states = {
        {"fresh", [] {}, false},
        {"a name and a committed list",
         [] {
             bb_zolt_ZOLT_OnName[40] = u"Zo\u00eb";
             bb_zolt_Bufferup = 3;
             bb_zolt_ZOLT_Buffer[59] = 2.5f;
         },
         false},
        {"the grid, seen at the end", [] { PokeGrid(5000000, 7); }, true},
        {"the grid, not seen", [] { bb_random_Seed ^= 0x55; }, false},
        {"credits and a tune",
         [] {
             bb_zolt_ZOLT_Cred[0] = u"seven letters";
             bb_zolt_ZOLT_LastTune = u"Keeping";
         },
         true},
        {"the last name, a score amid zeros",
         [] {
             bb_zolt_ZOLT_OnName[kZoltScoreEntries - 1] = u"z";
             bb_zolt_ZOLT_Score[5001] = 3;
         },
         false},
    };
    // One score at each place of a 32-word block, amid zeros.
    for (const int place : {0, 9, 31, 40, 63})
        states.push_back({"a score " + std::to_string(place) + " words into a block",
                          [place] {
                              std::fill_n(bb_zolt_ZOLT_Score + 4096, 64, 0);
                              bb_zolt_ZOLT_Score[4096 + place] = 1;
                          },
                          false});
    // Past two wide batches: names, scores and slots taken one after another,
    // so that the states' runs of zeros overlap unevenly, and some hashed as
    // at the end (their chains longer).
    for (int k = 0; states.size() < 2 * kSnapshotWideChains + 9; ++k)
        states.push_back({"a game's state, step " + std::to_string(k),
                          [k] {
                              bb_zolt_ZOLT_OnName[(k * 37) % kZoltScoreEntries] =
                                  std::u16string(1 + k % 5, u'a' + k % 26);
                              bb_zolt_ZOLT_Score[(k * 211) % 4096] = k;
                              bb_zolt_obj[10 * (k % 200)] = k % 3 == 0 ? 0.0f : 502.0f + k;
                          },
                          k % 7 == 3});
    std::vector<SnapshotHashInput> inputs;
    std::vector<uint64_t> expected;
    for (const State& state : states) {
        state.change();
        expected.push_back(bbSnapshotHash(state.final));
        inputs.emplace_back().Take(state.final);
    }
    ASSERT_EQ(std::set<uint64_t>(expected.begin(), expected.end()).size(), expected.size());
    std::vector<size_t> counts;
    for (size_t count = 1; count <= 11; ++count) counts.push_back(count);
    for (const size_t wide : {kSnapshotWideChains, 2 * kSnapshotWideChains})
        counts.insert(counts.end(), {wide - 1, wide, wide + 1});
    counts.push_back(inputs.size());
    for (const auto mixing : {SnapshotHashMixing::Best, SnapshotHashMixing::Portable}) {
        for (const size_t count : counts) {
            std::vector<uint64_t> together(count);
            bbSnapshotHashTogether({inputs.data(), count}, together, mixing);
            for (size_t i = 0; i < count; ++i)
                EXPECT_EQ(together[i], expected[i])
                    << states[i].what << " among " << count
                    << (mixing == SnapshotHashMixing::Best ? ", best mixing" : ", portable");
        }
    }
    if (!bbSnapshotWideMixing())
        std::puts("(this processor has no wide mixing: both ways are portable)");
    PokeGrid(5000000, 0);
}

// A kept input that once took a state megabytes large (a name as long as a
// reply) does not go on holding that room once it takes a game's state.
TEST_F(SnapshotTest, AKeptInputLetsGoOfALargeStatesRoom) {
    SnapshotHashInput in;
    in.Take(false);
    const size_t gameRoom = in.HeldBytes();
    bb_zolt_ZOLT_OnName[3] = std::u16string(1u << 20, u'n');
    in.Take(false);
    EXPECT_GT(in.KeptBytes(), size_t{2} << 20);
    bb_zolt_ZOLT_OnName[3].clear();
    in.Take(false);
    EXPECT_EQ(in.HeldBytes(), gameRoom);
}

}  // namespace
