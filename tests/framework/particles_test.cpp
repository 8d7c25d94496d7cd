// Particles and stars: the ring, each kind's motion and life, the random
// draws they take, and star wrapping.
#include <cmath>
#include <cstring>
#include <limits>

#include "fw_fixture.h"

// Fixture over the shared framework set-up; its helpers read the particle ring directly from
// bb_zolt_part.
class ParticlesTest : public FrameworkTest {
  protected:
    // Record r of the ring starts at float 10·r; the tests read field 0 as the kind (0 once
    // freed), 1 and 2 as position, 3 and 4 as velocity, 5 and 6 as angle and spin, 7 as life, 8 as
    // frame and 9 as colour.
    static const float* P(int r) { return bb_zolt_part + 10 * r; }
    static int Alive() {
        int n = 0;
        // Counts records 0 to 250 whose kind is positive, so the count could reach 251; the ring
        // test below shows it stops at 250.
        for (int r = 0; r <= 250; ++r) n += P(r)[0] > 0;
        return n;
    }
};

// The stars' angle wrap is the library's fmod bit for bit: every float in a
// stride through all bit patterns, and the edges where a shortcut could slip
// (signed zeros, whole circles, the last float below one, infinities, NaN).
TEST(WrapDegrees, GivesTheLibrarysRemainderBitForBit) {
    // Compares bit patterns, so -0 and +0 count as different where == would call them equal.
    const auto bits = [](float v) {
        uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    const auto same = [&](float v) {
        const float want = std::fmod(v, 360.0f);
        const float got = bbZoltWrapDegrees(v);
        // NaN never equals itself, so any NaN result passes for a NaN remainder, whatever its
        // payload bits.
        return std::isnan(want) ? std::isnan(got) : bits(got) == bits(want);
    };
    const float edges[] = {0.0f,
                           -0.0f,
                           360.0f,
                           -360.0f,
                           720.0f,
                           -720.0f,
                           1080.0f,
                           std::nextafter(360.0f, 0.0f),
                           std::nextafter(720.0f, 0.0f),
                           std::nextafter(-360.0f, 0.0f),
                           std::nextafter(0.0f, -1.0f),
                           std::numeric_limits<float>::denorm_min(),
                           1e30f,
                           -1e30f,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
    for (float v : edges) EXPECT_TRUE(same(v)) << v;
    // The counter is 64-bit because a 32-bit one would wrap past 0xffffffff and never end the
    // loop; a step of 997 samples about 4.3 million patterns.
    for (uint64_t b = 0; b <= 0xffffffffu; b += 997) {
        float v;
        const uint32_t word = static_cast<uint32_t>(b);
        std::memcpy(&v, &word, sizeof v);
        if (!same(v)) {
            ADD_FAILURE() << "differs at " << v << " (bits " << word << ")";
            // Stops at the first mismatch so one fault does not log millions of failures.
            break;
        }
    }
}

// The arguments are x, y, kind, colour, angle and speed: angle 90 at speed 2 gives velocity (2,
// 0), and the kind 4 test below shows the rule is (speed·sin a, −speed·cos a).
TEST_F(ParticlesTest, ThrowTakesThreeDrawsAndAFourthForBouncers) {
    uint32_t seed = bb_random_Seed;
    bb_zolt_ThrowParticle(10, 20, 2, 5, 90, 2);
    // Exactly three draws: the first sets the start angle in field 5 and the third the frame,
    // floor(u·15.99), which stays in 0..15 for any u below 1.
    EXPECT_EQ(bb_random_Seed, SeedAfter(seed, 3));
    // Partto names the record last written, and the first throw goes to record 1, not 0.
    EXPECT_EQ(bb_zolt_ZOLT_Partto, 1);
    EXPECT_NEAR(P(1)[3], 2, 1e-5f);
    EXPECT_NEAR(P(1)[4], 0, 1e-5f);
    // A draw's value is the top 24 bits of the seed after that step over 2^24, so it lies in [0,
    // 1).
    EXPECT_NEAR(P(1)[5], (SeedAfter(seed, 1) >> 8) / 16777216.0f * 360, 1e-3f);
    EXPECT_EQ(P(1)[8], std::floor((SeedAfter(seed, 3) >> 8) / 16777216.0f * 15.99f));
    EXPECT_EQ(P(1)[9], 5);
    seed = bb_random_Seed;
    bb_zolt_ThrowParticle(10, 100, 3, 1, 0, 1);
    // Kind 3 takes a fourth draw, and its field 8 lands in 84..116 rather than in the frame range.
    EXPECT_EQ(bb_random_Seed, SeedAfter(seed, 4));
    EXPECT_GE(P(2)[8], 84);
    EXPECT_LE(P(2)[8], 116);
}

TEST_F(ParticlesTest, TheRingReusesTheOldestRecord) {
    // 251 throws into records 1..250: the 251st overwrites record 1, so 250 stay alive and Partto
    // is back at 1.
    for (int i = 0; i < 251; ++i) bb_zolt_ThrowParticle(100, 100, 4, 1, 0, 0);
    EXPECT_EQ(Alive(), 250);
    EXPECT_EQ(bb_zolt_ZOLT_Partto, 1);
}

TEST_F(ParticlesTest, FallingShapeMovesStraightDownAndDrawsItsFrame) {
    // Image slot 70, the one kind 2 draws, is given 16 frames.
    bb_zolt_ZOLT_ImgD[70] = 16;
    bb_zolt_ThrowParticle(100, 100, 2, 4, 180, 3);
    const uint32_t seed = bb_random_Seed;
    bb_zolt_DoParticles();
    // A falling shape takes two draws per update.
    EXPECT_EQ(bb_random_Seed, SeedAfter(seed, 2));
    // Angle 180 at speed 3 gives velocity (0, 3); the position steps by the velocity from before
    // the update, 100 to 103, and only then does vy grow past 3.1.
    EXPECT_NEAR(P(1)[1], 100, 1e-4f);
    EXPECT_NEAR(P(1)[2], 103, 1e-4f);
    EXPECT_GT(P(1)[4], 3.1f);
    ASSERT_EQ(bb_zolt_Sprtup, 1);
    EXPECT_EQ(Record(0)[10], 70);
    EXPECT_EQ(Record(0)[13], 1);
    EXPECT_FLOAT_EQ(Record(0)[4], 0.3f);
    EXPECT_NEAR(Record(0)[2], 255, 1e-3f);
    // Life drops from 1 to 0.98 in one update.
    EXPECT_FLOAT_EQ(P(1)[7], 0.98f);
}

TEST_F(ParticlesTest, ScoreParticleRisesSlowlyAndLivesFiftyUpdates) {
    bb_zolt_ZOLT_Font = 99;
    // Gimme makes a kind 10 particle, which lands in record 1.
    bb_zolt_Gimme(10, 400, 300, 0);
    int updates = 0;
    float lowest = 0;
    // The cap of 100 ends the loop if the particle never dies.
    while (P(1)[0] == 10 && updates < 100) {
        // Resets the sprite count each pass, so the loop never runs it up.
        bb_zolt_Sprtup = 0;
        bb_zolt_DoParticles();
        lowest = std::min(lowest, P(1)[4]);
        ++updates;
    }
    // A life of 1 spent at about 0.02 an update lasts 50 updates; one update of slack on each side
    // allows for float rounding of the sum.
    EXPECT_GE(updates, 49);
    EXPECT_LE(updates, 51);
    // The rise is never faster than vy −0.35.
    EXPECT_FLOAT_EQ(lowest, -0.35f);
    EXPECT_EQ(P(1)[7], 0);
}

TEST_F(ParticlesTest, SmokeGrowsAsItFadesAndRises) {
    // Thrown at speed 0, so any upward velocity comes from the update itself.
    bb_zolt_ThrowParticle(100, 100, 1, 9, 0, 0);
    const uint32_t seed = bb_random_Seed;
    bb_zolt_DoParticles();
    EXPECT_EQ(bb_random_Seed, SeedAfter(seed, 2));
    EXPECT_LT(P(1)[4], -0.024f);
    // Scale is 1 while life is still 1.
    EXPECT_FLOAT_EQ(Record(0)[4], 1);
    EXPECT_EQ(Record(0)[10], 72);
    // Sprtup is not reset here, so the eleven updates write sprite records 0..10.
    for (int i = 0; i < 10; ++i) bb_zolt_DoParticles();
    // Record 10, at 20 floats a record, holds the eleventh update's scale, 5 − 4·life, with life 1
    // − 10·0.02 = 0.8 before that update's loss: 1.8.
    EXPECT_NEAR(bb_zolt_ZOLT_Draw[20 * 10 + 4], 5 - 4 * 0.8f, 1e-4f);
}

TEST_F(ParticlesTest, ParticlesLeavingTheScreenAreFreed) {
    bb_zolt_ThrowParticle(100, 100, 4, 1, 0, 0);
    // With scrx at 300 the particle at x 100 lies outside the view, and the update frees it.
    bb_zolt_scrx = 300;
    bb_zolt_DoParticles();
    EXPECT_EQ(P(1)[0], 0);
}

TEST_F(ParticlesTest, StarsMoveByTheirDepthAndWrapWithANewDepth) {
    // The clock value seeds the star scatter.
    host.now = 50;
    bb_zolt_ResetStars();
    bb_zolt_astar[1] = 400;
    bb_zolt_astar[2] = 300;
    bb_zolt_astar[3] = 0.5f;
    bb_zolt_ZOLT_ScrollY = 0;
    // Star 0 at depth 0.5 moves dy 4 × 0.5 = 2 down, 300 to 302; each of the 251 stars writes one
    // sprite record, using the last argument as scale and image 74.
    bb_zolt_DoStars(0, 4, 1, 0.3f);
    EXPECT_FLOAT_EQ(bb_zolt_astar[2], 302);
    EXPECT_FLOAT_EQ(Record(0)[0], 0.4f);
    EXPECT_FLOAT_EQ(Record(0)[4], 0.3f);
    EXPECT_EQ(Record(0)[10], 74);
    EXPECT_EQ(bb_zolt_Sprtup, 251);

    // x 929 is more than 128 past the width 800, so the star wraps to x −128.
    bb_zolt_astar[1] = 800 + 129;
    bb_zolt_astar[2] = 300;
    const uint32_t seed = bb_random_Seed;
    bb_zolt_Sprtup = 0;
    bb_zolt_DoStars(0, 0, 0, 1);
    EXPECT_EQ(bb_zolt_astar[1], -128);
    EXPECT_GE(bb_zolt_astar[3], 0.25f);
    EXPECT_LE(bb_zolt_astar[3], 0.9f);
    EXPECT_EQ(bb_random_Seed, SeedAfter(seed, 2)) << "one wrap: position and depth";
}

TEST_F(ParticlesTest, ResetStarsScattersWithSixDrawsEach) {
    host.now = 1000;
    bb_zolt_ResetStars();
    // Seeded from clock 1000, the generator takes 21 steps, then six draws for each of the 251
    // stars.
    EXPECT_EQ(bb_random_Seed, SeedAfter(SeedAfter(1000, 21), 6 * 251));
    for (int n = 0; n < 251; ++n) {
        const float* s = bb_zolt_astar + 10 * n;
        EXPECT_LE(s[0], 15);
        EXPECT_GE(s[1], -128);
        EXPECT_LE(s[1], 800 + 128);
        EXPECT_GE(s[6], -2);
        EXPECT_LE(s[6], 2);
    }
}

// The burst on every correct email: kind 4 keeps its throw velocity, draws
// frame r mod 16 of "parts_shape" at a third of its size, draws no random
// number once thrown, and fades over 67 updates.
TEST_F(ParticlesTest, KindFourFliesStraightAndFadesOverSixtySevenUpdates) {
    // Image slot 71, which kind 4 draws, is given 16 frames.
    bb_zolt_ZOLT_ImgD[71] = 16;
    // Three throws, so the one examined is record 3 with sprite record 2; angle −135 at speed 3
    // gives (−3·√0.5, 3·√0.5).
    for (int i = 0; i < 3; ++i) bb_zolt_ThrowParticle(400, 300, 4, 6, -135, 3);
    const float vx = P(3)[3], vy = P(3)[4];
    EXPECT_NEAR(vx, -3 * std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(vy, 3 * std::sqrt(0.5f), 1e-4f);
    const float angle = P(3)[5], spin = P(3)[6];
    const uint32_t seed = bb_random_Seed;
    bb_zolt_DoParticles();
    EXPECT_EQ(bb_random_Seed, seed) << "kind 4 takes no draws";
    ASSERT_EQ(bb_zolt_Sprtup, 3);
    const float* r = Record(2);  // record 3's sprite
    EXPECT_EQ(r[10], 71);
    EXPECT_EQ(r[13], 3);
    EXPECT_FLOAT_EQ(r[4], 0.3f);
    EXPECT_FLOAT_EQ(r[5], 0.3f);
    EXPECT_FLOAT_EQ(r[0], 1) << "alpha is the life before this update's loss";
    EXPECT_NEAR(r[1], 25.5f, 1e-3f);  // colour 6: blue
    EXPECT_NEAR(r[3], 255, 1e-3f);
    // The angle advances by the spin each update and is wrapped with the fmod rule.
    EXPECT_NEAR(r[6], std::fmod(angle + spin, 360.0f), 1e-3f);
    EXPECT_NEAR(r[11], 400 + vx, 1e-3f);
    EXPECT_NEAR(r[12], 300 + vy, 1e-3f);
    // Kind 4 loses 0.015 life an update.
    EXPECT_FLOAT_EQ(P(3)[7], 1 - 0.015f);

    // Counting starts at 1 for the update already run; 1 / 0.015 ≈ 66.7, so the 67th update takes
    // life to zero or below and frees the record.
    int updates = 1;
    while (P(3)[0] == 4 && updates < 100) {
        bb_zolt_Sprtup = 0;
        bb_zolt_DoParticles();
        ++updates;
        if (P(3)[0] == 4) {
            EXPECT_FLOAT_EQ(P(3)[3], vx) << "update " << updates;
            EXPECT_FLOAT_EQ(P(3)[4], vy) << "update " << updates;
        }
    }
    EXPECT_EQ(updates, 67);
    EXPECT_EQ(bb_random_Seed, seed);
}

// Play moves the field down every update; a star that passes the bottom edge
// by more than 128 comes back above the top at a random x with a new depth.
TEST_F(ParticlesTest, AStarPastTheBottomComesBackAboveTheTop) {
    host.now = 50;
    bb_zolt_ResetStars();
    // Same draw value as the generator gives: top 24 bits of the seed over 2^24.
    auto rnd = [](uint32_t seed, int steps) {
        return static_cast<float>(SeedAfter(seed, steps) >> 8) / 16777216.0f;
    };
    struct Case {
        float y;
        bool wraps;
    };
    // Depth 0.5 and dy 4: the star moves 2 down.
    const Case cases[] = {{600 + 126, false}, {600 + 127, true}, {600 + 300, true}};
    // A star wraps when its moved y passes 600 + 128 = 728: 726 + 2 = 728 stays, 727 + 2 = 729
    // wraps.
    for (const Case& c : cases) {
        // Every other star is put back inside, so only star 0 can take draws.
        for (int n = 1; n < 251; ++n) bb_zolt_astar[10 * n + 2] = 300;  // the rest stay inside
        bb_zolt_astar[1] = 400;
        bb_zolt_astar[2] = c.y;
        bb_zolt_astar[3] = 0.5f;
        // Scroll is zeroed so it adds nothing to the move.
        bb_zolt_ZOLT_ScrollX = 0;
        bb_zolt_ZOLT_ScrollY = 0;
        bb_zolt_Sprtup = 0;
        const uint32_t seed = bb_random_Seed;
        bb_zolt_DoStars(0, 4, 1, 0.3f);
        if (!c.wraps) {
            EXPECT_FLOAT_EQ(bb_zolt_astar[2], c.y + 2);
            EXPECT_FLOAT_EQ(bb_zolt_astar[1], 400);
            // A star that does not wrap takes no draw.
            EXPECT_EQ(bb_random_Seed, seed) << c.y;
            continue;
        }
        EXPECT_EQ(bb_zolt_astar[2], -128) << c.y;
        // x is the first draw × 800 and depth is the second draw scaled into 0.25..0.9.
        EXPECT_NEAR(bb_zolt_astar[1], rnd(seed, 1) * 800, 1e-3f) << c.y;
        EXPECT_NEAR(bb_zolt_astar[3], 0.25f + rnd(seed, 2) * 0.65f, 1e-5f) << c.y;
        EXPECT_EQ(bb_random_Seed, SeedAfter(seed, 2)) << c.y;
        EXPECT_EQ(Record(0)[12], -128) << "drawn where it wrapped to";
    }
    // Past the right edge and the bottom at once: the right-edge rule puts
    // the star back inside the height, so the bottom rule does not follow.
    bb_zolt_astar[1] = 800 + 200;
    bb_zolt_astar[2] = 600 + 200;
    const uint32_t seed = bb_random_Seed;
    // With dx and dy 0 only the wrap rules act: x 1000 wraps to −128, y becomes a draw × 600, and
    // that is two draws in all.
    bb_zolt_DoStars(0, 0, 0, 1);
    EXPECT_EQ(bb_zolt_astar[1], -128);
    EXPECT_NEAR(bb_zolt_astar[2], rnd(seed, 1) * 600, 1e-3f);
    EXPECT_EQ(bb_random_Seed, SeedAfter(seed, 2));
}
