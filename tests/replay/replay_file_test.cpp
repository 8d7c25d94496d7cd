// The replay file: what is written reads back the same, and anything
// truncated, damaged, foreign, oversized or inconsistent is refused with a
// message.
#include "game/replay_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "wire/longest_game.h"

namespace {

// Builds a replay with every field set away from its default: the header fields differ from one
// another, the snapshot is 5000 zero bytes with one 9 at index 10, and the tape is 3000 bytes
// cycling 0 to 6. Its three checkpoints end exactly at its 150 updates, so the decoder's
// consistency rules hold. The long, repetitive snapshot and tape are what let the encoded file
// stay under 1000 bytes.
ReplayFile Sample() {
    ReplayFile r;
    r.build = "Quorvane 0.1 game 512 version 1 x86_64";
    r.layout = 0x1122334455667788ull;
    r.dataHash = 42;
    r.gameType = 3;
    r.score = 1230;
    r.updates = 150;
    r.userId = "20261212-123456";
    // The name holds non-ASCII bytes, so the round trip covers more than plain ASCII text.
    r.name = "Zo\xc3\xab";
    r.checkpoints = {{60, 1}, {120, 2}, {150, 3}};
    r.snapshot.assign(5000, 0);
    r.snapshot[10] = 9;
    for (int i = 0; i < 3000; ++i) r.tape.push_back(static_cast<uint8_t>(i % 7));
    return r;
}

// A header as the recorder writes it: a checkpoint every
// kReplayCheckpointEvery updates and one at the last.
ReplayFile Recorded(int32_t gameType, int32_t score, uint32_t updates) {
    ReplayFile r = Sample();
    r.gameType = gameType;
    r.score = score;
    r.updates = updates;
    r.checkpoints.clear();
    // The strict `<` matters when updates is a multiple of kReplayCheckpointEvery: that last
    // update is then pushed once, by the line after the loop, and not twice. The intermediate
    // checkpoints use their update number as the hash; only their positions matter to the checks
    // below.
    for (uint32_t u = kReplayCheckpointEvery; u < updates; u += kReplayCheckpointEvery)
        r.checkpoints.push_back({u, u});
    r.checkpoints.push_back({updates, 7});
    return r;
}

// Looks for `says` as a substring, so the tests stay valid when the message gains more context
// around that text.
void ExpectRefused(const std::vector<uint8_t>& bytes, const char* says) {
    ReplayFile out;
    const std::string error = bbReplayDecode(bytes, out);
    EXPECT_NE(error.find(says), std::string::npos) << "got: \"" << error << "\"";
}

TEST(ReplayFile, ReadsBackWhatWasWrittenAndStaysCompact) {
    const ReplayFile r = Sample();
    const std::vector<uint8_t> bytes = bbReplayEncode(r);
    // The bound only holds because Sample() is highly repetitive; a sample with random bytes would
    // need a far looser limit.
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
    // Every prefix is tried, from the empty span up to one byte short of the whole file.
    for (size_t n = 0; n < bytes.size(); ++n) {
        ReplayFile out;
        EXPECT_NE(bbReplayDecode(std::span(bytes.data(), n), out), "") << "length " << n;
    }
    // Starts at 12 because bytes 0 to 11 hold the magic and, at offset 8, the version. Flipping
    // those gives a "not a replay" or format refusal instead. Each later byte is expected to be
    // caught as "damaged".
    for (size_t at = 12; at < bytes.size(); at += 7) {
        std::vector<uint8_t> damaged = bytes;
        damaged[at] ^= 0x20;
        ExpectRefused(damaged, "damaged");
    }
    const std::string png = "\x89PNG\r\n\x1a\n and then some more bytes of a picture";
    ExpectRefused(std::vector<uint8_t>(png.begin(), png.end()), "not a Quorvane replay");
    // One byte over the limit is refused from its size alone, whatever the bytes hold.
    ExpectRefused(std::vector<uint8_t>(kReplayMaxFileBytes + 1, 'Q'), "larger than any replay");
}

// bbReplayEncode writes whatever it is given and adds a valid checksum. These refusals therefore
// come from the decoder's own rules, not from the checksum.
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
    // The expected text "of format 2" assumes kReplayFormat + 1 is 2.
    std::memcpy(bytes.data() + 8, &other, 4);  // the version follows the magic
    ExpectRefused(bytes, "of format 2");
}

TEST(ReplayHeader, ReadsTheHeaderAsTheDecoderDoesWithoutTheCompressedGame) {
    const ReplayFile r = Sample();
    std::vector<uint8_t> bytes = bbReplayEncode(r);
    ReplayFile header;
    ASSERT_EQ(bbReplayReadHeader(bytes, header), "");
    EXPECT_EQ(header.build, r.build);
    EXPECT_EQ(header.gameType, r.gameType);
    EXPECT_EQ(header.score, r.score);
    EXPECT_EQ(header.updates, r.updates);
    EXPECT_EQ(header.userId, r.userId);
    EXPECT_EQ(header.checkpoints, r.checkpoints);
    EXPECT_TRUE(header.snapshot.empty() && header.tape.empty());
    // Cut anywhere, the header reader refuses as the decoder does.
    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_NE(bbReplayReadHeader(std::span(bytes.data(), n), header), "") << "length " << n;
    // The compressed game and the checksum are the verifier's to check.
    bytes[bytes.size() - 12] ^= 0x55;
    // This byte lies past the header, in the compressed game or the checksum. The header reader
    // accepts the file while the full decoder refuses it.
    EXPECT_EQ(bbReplayReadHeader(bytes, header), "");
    EXPECT_NE(bbReplayDecode(bytes, header), "");
}

// The header reader must give the decoder's exact message, not just some refusal, so both paths
// report the same reason.
TEST(ReplayHeader, InconsistentHeadersAreRefusedWithTheDecodersReason) {
    struct Case {
        const char* name;
        void (*spoil)(ReplayFile&);
    };
    const Case cases[] = {
        {"checkpoints out of order",
         [](ReplayFile& r) {
             r.checkpoints = {{120, 1}, {60, 2}, {150, 3}};
         }},
        {"a checkpoint past the end", [](ReplayFile& r) { r.checkpoints.back().update = 151; }},
        {"no checkpoints", [](ReplayFile& r) { r.checkpoints.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplayFile r = Sample();
        c.spoil(r);
        const std::vector<uint8_t> bytes = bbReplayEncode(r);
        ReplayFile decoded, header;
        const std::string refused = bbReplayDecode(bytes, decoded);
        ASSERT_NE(refused, "");
        EXPECT_EQ(bbReplayReadHeader(bytes, header), refused);
    }
    ReplayFile header;
    std::vector<uint8_t> bytes = bbReplayEncode(Sample());
    const uint32_t huge = 1u << 30;
    // Bytes 12 to 15, after the magic and version, hold the header's length. A value of 2^30
    // exceeds this file, and that is checked before anything is parsed.
    std::memcpy(bytes.data() + 12, &huge, 4);  // the header's byte count
    EXPECT_EQ(bbReplayReadHeader(bytes, header), "its header is larger than the file");
}

// The edge of the bound: a header of exactly the longest game of its type and
// score passes, one more update is refused with the stated pause allowance.
TEST(ReplayHeader, AReplayPastTheLongestGameOfItsTypeAndScoreIsRefused) {
    // Each score tried is a whole number of emails. wire::kMaxScore tests the top of the range.
    const int32_t scores[] = {0, 10, 4570, wire::kMaxScore};
    for (int32_t type = 1; type <= wire::kGameTypes; ++type) {
        for (const int32_t score : scores) {
            SCOPED_TRACE("type " + std::to_string(type) + " score " + std::to_string(score));
            const uint32_t longest = wire::LongestGameUpdates(type, score);
            // This keeps a positive unpaused part in the bound, which other tests subtract the
            // pause allowance from.
            ASSERT_GT(longest, wire::kPauseAllowanceUpdates);
            // Exactly the longest game passes, and one update more is refused.
            EXPECT_EQ(bbReplayRecordedRefusal(Recorded(type, score, longest)), "");
            const std::string refused = bbReplayRecordedRefusal(Recorded(type, score, longest + 1));
            EXPECT_NE(refused.find("replay longer than the longest game"), std::string::npos)
                << refused;
            EXPECT_NE(refused.find("60 minutes of pause"), std::string::npos) << refused;
            // When only the length is wrong, the length check alone yields the whole recorded
            // check's message.
            EXPECT_EQ(bbReplayLengthRefusal(Recorded(type, score, longest + 1)), refused);
        }
    }
    // A higher score allows a longer game: every handled email takes time.
    EXPECT_GT(wire::LongestGameUpdates(2, 1000), wire::LongestGameUpdates(2, 990));
    // At the same score, type 1 allows a longer game than type 3.
    EXPECT_GT(wire::LongestGameUpdates(1, 500), wire::LongestGameUpdates(3, 500));
}

TEST(ReplayHeader, HeadersTheGameCannotRecordAreRefused) {
    struct Case {
        const char* name;
        ReplayFile header;
        const char* says;
    };
    // Each variant below keeps 300 updates and a final checkpoint but breaks the
    // every-kReplayCheckpointEvery pattern. `missing` drops the second checkpoint, `shifted` moves
    // the first one by one update, and `extra` adds one at update 30.
    ReplayFile missing = Recorded(2, 100, 300);
    missing.checkpoints.erase(missing.checkpoints.begin() + 1);
    ReplayFile shifted = Recorded(2, 100, 300);
    shifted.checkpoints[0].update = 61;
    ReplayFile extra = Recorded(2, 100, 300);
    extra.checkpoints.insert(extra.checkpoints.begin(), {30, 1});
    const Case cases[] = {
        {"game type 0", Recorded(0, 100, 300), "game type 0"},
        {"game type 4", Recorded(4, 100, 300), "game type 4"},
        {"a negative score", Recorded(2, -10, 300), "score -10"},
        {"a score not of whole emails", Recorded(2, 105, 300), "score 105"},
        {"a score above any game", Recorded(2, wire::kMaxScore + 10, 300), "score"},
        {"a checkpoint left out", missing, "checkpoints do not match its 300 updates"},
        {"a checkpoint moved", shifted, "checkpoints do not match its 300 updates"},
        {"a checkpoint added", extra, "checkpoints do not match its 300 updates"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string refused = bbReplayRecordedRefusal(c.header);
        EXPECT_NE(refused.find(c.says), std::string::npos) << "got: \"" << refused << "\"";
    }
    // The unspoiled header passes, showing that each failure above comes from its own change.
    EXPECT_EQ(bbReplayRecordedRefusal(Recorded(2, 100, 300)), "");
    EXPECT_EQ(bbReplayRecordedRefusal(Recorded(2, 100, 240)), "");  // the last on a multiple
}

}  // namespace
