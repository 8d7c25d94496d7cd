// extended_test.cpp: the software x87 extended format against the machine's
// own 80-bit long double, bit for bit, and on the virtual-screen fit it
// stands in for on WebAssembly.
#include "host/extended.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

static_assert(std::numeric_limits<long double>::digits == 64,
              "the reference is x87's extended long double");

namespace {

// The exact significand and exponent of a positive long double.
void Split(long double x, uint64_t& significand, int& exponent) {
    int e = 0;
    const long double fraction = std::frexp(x, &e);
    significand = static_cast<uint64_t>(std::ldexp(fraction, 64));
    exponent = e - 64;
}

void ExpectSame(const bbExtended& ours, long double x, const char* what) {
    uint64_t significand = 0;
    int exponent = 0;
    Split(x, significand, exponent);
    EXPECT_EQ(ours.Significand(), significand) << what;
    EXPECT_EQ(ours.Exponent(), exponent) << what;
    EXPECT_EQ(static_cast<float>(ours), static_cast<float>(x)) << what;
}

}  // namespace

TEST(Extended, DividesAndRoundsAsX87Does) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> ints(1, 1 << 30);
    std::uniform_real_distribution<float> floats(1e-3f, 1e6f);
    for (int i = 0; i < 200000; ++i) {
        const int a = ints(random), b = ints(random);
        const float f = floats(random), g = floats(random);
        ExpectSame(bbExtended(a) / bbExtended(b), static_cast<long double>(a) / b, "int / int");
        ExpectSame(bbExtended(f) / bbExtended(g), static_cast<long double>(f) / g, "float / float");
        // A quotient of quotients, as the fit divides by its scale.
        const bbExtended q = bbExtended(a) / bbExtended(f);
        const long double lq = static_cast<long double>(a) / f;
        ExpectSame(bbExtended(b) / q, b / lq, "int / quotient");
        EXPECT_EQ(bbExtended(b) / q < q, b / lq < lq);
        if (HasFailure()) FAIL() << a << " " << b << " " << f << " " << g;
    }
}

TEST(Extended, FitsEveryWindowAsX87Does) {
    // The fit of render_world.cpp for each window up to 2560 x 1600 and the
    // targets the game uses, the rounding-sensitive 1920 x 1080 among them.
    for (const int target : {240, 320, 360, 450, 480, 512, 800}) {
        for (int w = 1; w <= 2560; w += (w < 700 ? 1 : 7)) {
            for (const int h : {1, 200, 449, 480, 600, 720, 768, 900, 1080, 1200, 1440, 1600}) {
                const long double lt = target;
                const long double ls = std::max(h / lt, w / lt);
                const bbExtended t(target);
                const bbExtended s = std::max(bbExtended(h) / t, bbExtended(w) / t);
                ASSERT_EQ(static_cast<float>(s), static_cast<float>(ls)) << w << "x" << h;
                ASSERT_EQ(static_cast<int32_t>(bbExtended(w) / s), static_cast<int32_t>(w / ls))
                    << w << "x" << h << " on " << target;
                ASSERT_EQ(static_cast<int32_t>(bbExtended(h) / s), static_cast<int32_t>(h / ls))
                    << w << "x" << h << " on " << target;
            }
        }
    }
}

TEST(Extended, TruncatesToIntsAsX87DoesAndNamesNoneItCannotHold) {
    const struct {
        double value;
        int32_t expected;
    } cases[] = {{0.0, 0},
                 {0.75, 0},
                 {1.0, 1},
                 {799.9999, 799},
                 {2147483647.0, INT32_MAX},
                 {2147483648.0, INT32_MIN},
                 {1e30, INT32_MIN}};
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<int32_t>(bbExtended(c.value)), c.expected) << c.value;
}
