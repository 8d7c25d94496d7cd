// Drawing helpers: style setters, inks, the hue wheel and the recording calls.
#include <algorithm>
#include <cstring>
#include <limits>
#include <tuple>
#include <vector>

#include "fw_fixture.h"

using DrawTest = FrameworkTest;

// Style floats 1 to 3 hold red, green and blue on a 0 to 255 scale. The tolerance covers products
// such as 0.05 * 255 = 12.75.
static void ExpectColour(float r, float g, float b) {
    EXPECT_NEAR(bb_zolt_ZOLT_DrawStyle[1], r, 1e-3f);
    EXPECT_NEAR(bb_zolt_ZOLT_DrawStyle[2], g, 1e-3f);
    EXPECT_NEAR(bb_zolt_ZOLT_DrawStyle[3], b, 1e-3f);
}

// Channels clamp to 0..255, so 300 becomes 255 and -20 becomes 0. Omitting alpha keeps the 0.4 set
// before; alpha 2 clamps to 1 and -3 to 0.
TEST_F(DrawTest, SetColClampsAndKeepsAlphaByDefault) {
    bb_zolt_ResetDraw();
    bb_zolt_Alpha(0.4f);
    bb_zolt_SetCol(300, -20, 128);
    ExpectColour(255, 0, 128);
    EXPECT_EQ(bb_zolt_ZOLT_DrawStyle[0], 0.4f);
    bb_zolt_SetCol(0, 0, 0, 2);
    EXPECT_EQ(bb_zolt_ZOLT_DrawStyle[0], 1);
    bb_zolt_Alpha(-3);
    EXPECT_EQ(bb_zolt_ZOLT_DrawStyle[0], 0);
}

// Ink 4 at 0.5 gives 12.75, 127.5, 12.75, which is 0.05, 0.5 and 0.05 of 255. Ink 0 at 1 is grey
// 76.5 (0.3 of 255), and Ink 2 at 3 holds two channels at 255. InkRot at hue 0 gives (255, 63.75,
// 63.75), and hue 120 at 0.5 gives (0, 0, 127.5).
TEST_F(DrawTest, InksAndHueWheel) {
    bb_zolt_Ink(4, 0.5f);
    ExpectColour(12.75f, 127.5f, 12.75f);
    bb_zolt_Ink(0, 1);
    ExpectColour(76.5f, 76.5f, 76.5f);
    bb_zolt_Ink(2, 3);
    ExpectColour(255, 255, 76.5f);
    bb_zolt_InkRot(0, 1, 1);
    ExpectColour(255, 63.75f, 63.75f);
    bb_zolt_InkRot(120, 1, 0.5f);
    ExpectColour(0, 0, 127.5f);
    // BGRot puts the hue colour in style floats 15 to 17 and sets float 14 to 1.
    bb_zolt_BGRot(0, 1, 1);
    EXPECT_NEAR(bb_zolt_ZOLT_DrawStyle[15], 255, 1e-3f);
    EXPECT_NEAR(bb_zolt_ZOLT_DrawStyle[16], 63.75f, 1e-3f);
    EXPECT_EQ(bb_zolt_ZOLT_DrawStyle[14], 1);
}

// The frame wraps into the range 0 to count-1: 1030 of 1024 is 6, -1 of 4 is 3 and -8 of 4 is 0;
// with 0 frames, any frame records 0. In each record, float 9 is command 1, float 10 the slot, 11
// and 12 the position, 13 the frame and 6 the rotation from bb_zolt_SetRot.
TEST_F(DrawTest, DrawImgReducesTheFrameAndDrawsOnlySlotsOneToNinetyNine) {
    struct Case {
        int count, frame, recorded;
    };
    const Case cases[] = {{1024, 1030, 6}, {16, 15, 15}, {0, 5, 0}, {4, -1, 3}, {4, -8, 0}};
    bb_zolt_ResetDraw();
    bb_zolt_SetRot(33);
    for (const Case& c : cases) {
        bb_zolt_Sprtup = 0;
        bb_zolt_ZOLT_ImgD[95] = c.count;
        bb_zolt_DrawImg(95, 10, 20, c.frame);
        ASSERT_EQ(bb_zolt_Sprtup, 1);
        EXPECT_EQ(Record(0)[13], c.recorded) << c.count << " frames, frame " << c.frame;
        EXPECT_EQ(Record(0)[9], 1);
        EXPECT_EQ(Record(0)[10], 95);
        EXPECT_EQ(Record(0)[11], 10);
        EXPECT_EQ(Record(0)[12], 20);
        EXPECT_EQ(Record(0)[6], 33);
    }
    // Slots 0, 100 and -5 add no record.
    bb_zolt_Sprtup = 0;
    bb_zolt_DrawImg(0, 1, 1, 0);
    bb_zolt_DrawImg(100, 1, 1, 0);
    bb_zolt_DrawImg(-5, 1, 1, 0);
    EXPECT_EQ(bb_zolt_Sprtup, 0);
}

// Takes a 50 by 20 rectangle at (100, 100). Align 1 subtracts half the size, giving (75, 90);
// align 2 subtracts the whole, giving 50 across or 80 down. Rect records command 2 with width and
// height in floats 13 and 14; Line is command 5 with four coordinates, Triangle command 4 with
// six.
TEST_F(DrawTest, RectAlignmentLineAndTriangleRecords) {
    struct Case {
        float alignX, alignY, x, y;
    };
    const Case cases[] = {{0, 0, 100, 100}, {1, 1, 75, 90}, {2, 0, 50, 100}, {0, 2, 100, 80}};
    for (const Case& c : cases) {
        bb_zolt_Sprtup = 0;
        bb_zolt_Rect(100, 100, 50, 20, c.alignX, c.alignY);
        EXPECT_EQ(Record(0)[9], 2);
        EXPECT_EQ(Record(0)[11], c.x) << c.alignX << "," << c.alignY;
        EXPECT_EQ(Record(0)[12], c.y) << c.alignX << "," << c.alignY;
        EXPECT_EQ(Record(0)[13], 50);
        EXPECT_EQ(Record(0)[14], 20);
    }
    bb_zolt_Sprtup = 0;
    bb_zolt_Line(1, 2, 3, 4);
    bb_zolt_Triangle(5, 6, 7, 8, 9, 10);
    EXPECT_EQ(Record(0)[9], 5);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Record(0)[11 + i], 1 + i);
    EXPECT_EQ(Record(1)[9], 4);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Record(1)[11 + i], 5 + i);
}

// The image record writer against the calls it stands for: the same list
// bytes (stale bytes beyond the records included), count and style, from
// styles, frame counts, frames, alphas and list fills a caller can reach.
TEST_F(DrawTest, ImageRecordWriterLeavesWhatAlphaRotAndDrawImgLeave) {
    // Each Draw is one call. NaN alpha and rotation, -0.0, alphas outside 0 to 1 and frames
    // outside the count must come out bit for bit the same by either path.
    struct Draw {
        float alpha, rotation, x, y;
        int frame;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Draw> draws = {{0.5f, 10, 1, 2, 3},       {-1, -0.0f, -130, 900, 15},
                                     {2, 359.5f, 0.25f, 7, 16}, {nan, 720, 5, 6, -1},
                                     {0.8f, nan, 9, 9, -17},    {0.2f, -45, 3, 4, 1030}};
    struct Case {
        const char* name;
        int slot, frames, startCount;
        float skewX, red, scale;
    };
    // Start counts at and past the list's end, a negative count, and slots 0 and 100 reach the
    // paths where records are dropped.
    const Case cases[] = {
        {"plain", kZoltImageStars, 16, 0, 0, 255, 1},
        {"styled", kZoltImageStars, 16, 3, 0.5f, 40, 2.5f},
        {"no frames yet", kZoltImageStars, 0, 1, 0, 255, 1},
        {"many frames", 95, 1024, 0, -2, 0, 0.3f},
        {"two places left", kZoltImageStars, 16, kZoltMaxRecordIndex - 1, 0, 255, 1},
        {"full", kZoltImageStars, 16, kZoltMaxRecordIndex + 1, 0, 255, 1},
        {"negative count", kZoltImageStars, 16, -1, 0, 255, 1},
        {"slot 0", 0, 16, 0, 0, 255, 1},
        {"slot 100", 100, 16, 0, 0, 255, 1},
    };
    struct Outcome {
        std::vector<float> list, style;
        int32_t count;
    };
    for (const Case& c : cases) {
        const auto run = [&](bool writer) {
            // Filling with -7.5 first brings stale floats past the records into the comparison.
            std::fill(std::begin(bb_zolt_ZOLT_Draw), std::end(bb_zolt_ZOLT_Draw), -7.5f);
            bb_zolt_Sprtup = 0;  // no skew record from the run before
            bb_zolt_ResetDraw();
            bb_zolt_SetCol(c.red, 128, 9);
            bb_zolt_SetSize(c.scale, c.scale * 2);
            bb_zolt_ZOLT_DrawStyle[7] = c.skewX;
            // The clamp keeps the frame-count write inside the array for slots 0 and 100.
            bb_zolt_ZOLT_ImgD[std::clamp(c.slot, 0, kZoltImageSlots - 1)] = c.frames;
            bb_zolt_Sprtup = c.startCount;
            if (writer) {
                ZoltImageRecordWriter records(c.slot);
                for (const Draw& d : draws) records.Write(d.alpha, d.rotation, d.x, d.y, d.frame);
            } else {
                for (const Draw& d : draws) {
                    bb_zolt_Alpha(d.alpha);
                    bb_zolt_SetRot(d.rotation);
                    bb_zolt_DrawImg(c.slot, d.x, d.y, d.frame);
                }
            }
            return Outcome{{std::begin(bb_zolt_ZOLT_Draw), std::end(bb_zolt_ZOLT_Draw)},
                           {std::begin(bb_zolt_ZOLT_DrawStyle), std::end(bb_zolt_ZOLT_DrawStyle)},
                           bb_zolt_Sprtup};
        };
        const Outcome general = run(false);
        const Outcome fast = run(true);
        EXPECT_EQ(fast.count, general.count) << c.name;
        // memcmp compares bits, so NaN and -0.0 match only when both paths store the same pattern;
        // EXPECT_EQ on a NaN would always fail.
        const auto sameBytes = [](const std::vector<float>& a, const std::vector<float>& b) {
            return std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
        };
        EXPECT_TRUE(sameBytes(fast.list, general.list)) << c.name;
        EXPECT_TRUE(sameBytes(fast.style, general.style)) << c.name;
    }
}

// Updates that leave their records unwritten change the counts, commits and
// style exactly as before, and the lists say whether they are whole.
TEST_F(DrawTest, RecordsLeftUnwrittenChangeNothingButTheRecordsAndAreKnown) {
    // write is the value passed to bbZoltWriteRecords for that update. With stars set, records go
    // through the writer; otherwise through bb_zolt_DrawImg.
    struct Update {
        bool write;
        int records;  // through bb_zolt_DrawImg, or the writer when `stars`
        bool stars;
    };
    struct Case {
        const char* name;
        std::vector<Update> updates;
        bool whole;
    };
    const int few = kZoltCommitThreshold - 2;  // with the two style records: too few to commit
    const int many = kZoltCommitThreshold + 20;
    const Case cases[] = {
        {"written after unwritten",
         {{true, many, false}, {false, many, true}, {true, many, true}},
         true},
        {"unwritten then too few to commit", {{false, many, true}, {true, few, false}}, false},
        {"unwritten, too few, then written",
         {{false, many, false}, {false, few, true}, {true, many, false}},
         true},
        {"too few left unwritten", {{true, many, false}, {false, few, false}}, false},
        {"only the style records, unwritten", {{false, 0, false}}, false},
    };
    struct Outcome {
        std::vector<float> style, draw, buffer;
        int32_t sprtup, bufferup;
    };
    for (const Case& c : cases) {
        // everyRecord true writes on every update and serves as the reference; false follows each
        // update's write flag.
        const auto run = [&](bool everyRecord) {
            // Fresh state, so both runs start from the same counts and lists.
            bbInitZoltState();
            bb_zolt_ZOLT_ImgD[kZoltImageStars] = 16;
            bbZoltDrawListsRestored();
            float x = 0;
            for (const Update& u : c.updates) {
                bbZoltWriteRecords(everyRecord || u.write);
                bb_zolt_Sprtup = 0;
                bb_zolt_ResetDraw();
                bb_zolt_SetSkew(0.5f, 0);  // a style record now and at the reset
                if (u.stars) {
                    ZoltImageRecordWriter records(kZoltImageStars);
                    for (int n = 0; n < u.records; ++n) records.Write(0.3f, x, x, 2 * x, n), ++x;
                } else {
                    for (int n = 0; n < u.records; ++n)
                        bb_zolt_DrawImg(kZoltImageStars, x, 1, n), ++x;
                }
                bb_zolt_ResetDraw();
                bb_zolt_Buffer();
            }
            // Read before writing is switched back on for whatever runs next.
            const bool whole = bbZoltDrawListsWhole();
            bbZoltWriteRecords(true);
            // The reference run always reports whole lists.
            EXPECT_EQ(whole, everyRecord || c.whole) << c.name;
            const auto used = [](const float* list, int32_t records) {
                return std::vector<float>(list, list + kZoltRecordFloats * records);
            };
            return Outcome{{std::begin(bb_zolt_ZOLT_DrawStyle), std::end(bb_zolt_ZOLT_DrawStyle)},
                           used(bb_zolt_ZOLT_Draw, bb_zolt_Sprtup),
                           used(bb_zolt_ZOLT_Buffer, bb_zolt_Bufferup),
                           bb_zolt_Sprtup,
                           bb_zolt_Bufferup};
        };
        const Outcome every = run(true);
        const Outcome some = run(false);
        EXPECT_EQ(some.sprtup, every.sprtup) << c.name;
        EXPECT_EQ(some.bufferup, every.bufferup) << c.name;
        EXPECT_EQ(some.style, every.style) << c.name;
        // Record contents must match only when the lists are whole; otherwise only counts and
        // style are compared.
        if (c.whole) {
            EXPECT_EQ(some.draw, every.draw) << c.name;
            EXPECT_EQ(some.buffer, every.buffer) << c.name;
        }
    }
}

// Counting n records left unwritten leaves the count and the style n Writes
// would, at the list's end and for slots that draw nothing too.
TEST_F(DrawTest, CountingUnwrittenRecordsLeavesWhatWritingThemLeaves) {
    // Count stands for n Writes. The tuple compares the count, the alpha in style float 0, the
    // rotation in float 6 and the whole flag.
    struct Case {
        const char* name;
        int slot, startCount, n;
        float alpha;
    };
    const Case cases[] = {
        {"plain", kZoltImageStars, 0, 4, 0.5f},
        {"alpha clamped", kZoltImageStars, 7, 4, 1.5f},
        {"two places left", kZoltImageStars, kZoltMaxRecordIndex - 1, 4, 0.2f},
        {"full", kZoltImageStars, kZoltMaxRecordIndex + 1, 4, 0.2f},
        {"negative count", kZoltImageStars, -1, 4, 0.2f},
        {"slot 0", 0, 3, 4, 0.2f},
    };
    for (const Case& c : cases) {
        const auto run = [&](bool counted) {
            // Records are left unwritten in both runs, so only the counts, the style and the flag
            // can differ.
            bbZoltWriteRecords(false);
            bb_zolt_ResetDraw();
            bb_zolt_Sprtup = c.startCount;
            {
                ZoltImageRecordWriter records(c.slot);
                if (counted) {
                    records.Count(c.n, c.alpha, 33);
                } else {
                    // Only the last Write carries the case's alpha, matching Count's single alpha,
                    // so 1.5 must clamp the same way in both runs.
                    for (int i = 0; i < c.n; ++i)
                        records.Write(i == c.n - 1 ? c.alpha : 0.9f, 33, 1, 2, i);
                }
            }
            const bool whole = bbZoltDrawListsWhole();
            bbZoltWriteRecords(true);
            return std::make_tuple(bb_zolt_Sprtup, bb_zolt_ZOLT_DrawStyle[0],
                                   bb_zolt_ZOLT_DrawStyle[6], whole);
        };
        EXPECT_EQ(run(true), run(false)) << c.name;
    }
}
