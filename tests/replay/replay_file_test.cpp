// The replay file: what is written reads back the same, and anything
// truncated, damaged, foreign, oversized or inconsistent is refused with a
// message.
#include "game/replay_file.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

ReplayFile Sample() {
    ReplayFile r;
    r.build = "Quorvane 0.1 game 512 version 1 x86_64";
    r.layout = 0x1122334455667788ull;
    r.dataHash = 42;
    r.gameType = 3;
    r.score = 1230;
    r.updates = 150;
    r.userId = "20261212-123456";
    r.name = "Zo\xc3\xab";
    r.checkpoints = {{60, 1}, {120, 2}, {150, 3}};
    r.snapshot.assign(5000, 0);
    r.snapshot[10] = 9;
    for (int i = 0; i < 3000; ++i) r.tape.push_back(static_cast<uint8_t>(i % 7));
    return r;
}

void ExpectRefused(const std::vector<uint8_t>& bytes, const char* says) {
    ReplayFile out;
    const std::string error = bbReplayDecode(bytes, out);
    EXPECT_NE(error.find(says), std::string::npos) << "got: \"" << error << "\"";
}

TEST(ReplayFile, ReadsBackWhatWasWrittenAndStaysCompact) {
    const ReplayFile r = Sample();
    const std::vector<uint8_t> bytes = bbReplayEncode(r);
    EXPECT_LT(bytes.size(), 1000u);
    ReplayFile out;
    ASSERT_EQ(bbReplayDecode(bytes, out), "");
    EXPECT_EQ(out.build, r.build);
    EXPECT_EQ(out.layout, r.layout);
    EXPECT_EQ(out.dataHash, r.dataHash);
    EXPECT_EQ(out.gameType, 3);
    EXPECT_EQ(out.score, 1230);
    EXPECT_EQ(out.updates, 150u);
    EXPECT_EQ(out.userId, r.userId);
    EXPECT_EQ(out.name, r.name);
    EXPECT_EQ(out.checkpoints, r.checkpoints);
    EXPECT_EQ(out.snapshot, r.snapshot);
    EXPECT_EQ(out.tape, r.tape);
}

TEST(ReplayFile, TruncatedDamagedAndForeignFilesAreRefused) {
    const std::vector<uint8_t> bytes = bbReplayEncode(Sample());
    for (size_t n = 0; n < bytes.size(); ++n) {
        ReplayFile out;
        EXPECT_NE(bbReplayDecode(std::span(bytes.data(), n), out), "") << "length " << n;
    }
    for (size_t at = 12; at < bytes.size(); at += 7) {
        std::vector<uint8_t> damaged = bytes;
        damaged[at] ^= 0x20;
        ExpectRefused(damaged, "damaged");
    }
    const std::string png = "\x89PNG\r\n\x1a\n and then some more bytes of a picture";
    ExpectRefused(std::vector<uint8_t>(png.begin(), png.end()), "not a Quorvane replay");
    ExpectRefused(std::vector<uint8_t>(kReplayMaxFileBytes + 1, 'Q'), "larger than any replay");
}

TEST(ReplayFile, InconsistentContentIsRefusedEvenWithAGoodChecksum) {
    struct Case {
        const char* name;
        void (*spoil)(ReplayFile&);
        const char* says;
    };
    const Case cases[] = {
        {"checkpoints out of order",
         [](ReplayFile& r) {
             r.checkpoints = {{120, 1}, {60, 2}, {150, 3}};
         },
         "out of order"},
        {"a checkpoint past the end", [](ReplayFile& r) { r.checkpoints.back().update = 151; },
         "past its last update"},
        {"no final checkpoint", [](ReplayFile& r) { r.checkpoints.pop_back(); },
         "no checkpoint at its last update"},
        {"no checkpoints", [](ReplayFile& r) { r.checkpoints.clear(); },
         "no checkpoint at its last update"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplayFile r = Sample();
        c.spoil(r);
        ExpectRefused(bbReplayEncode(r), c.says);
    }
}

TEST(ReplayFile, AnotherFormatVersionIsRefusedByNumber) {
    std::vector<uint8_t> bytes = bbReplayEncode(Sample());
    const uint32_t other = kReplayFormat + 1;
    std::memcpy(bytes.data() + 8, &other, 4);  // the version follows the magic
    ExpectRefused(bytes, "of format 2");
}

}  // namespace
