// extended.h: x87's 80-bit extended format (64-bit significand) in software,
// for targets whose long double is another format (WebAssembly's is IEEE
// quad). Results are what x87 gives with round-to-nearest-even.
//
// Only what the virtual-screen fit needs: non-negative values made from ints
// and floats, division, ordering, and conversions to float and to int by
// truncation. Values stay far from overflow and underflow there; neither is
// handled.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>

class bbExtended {
  public:
    bbExtended() = default;
    // Exact, as on x87: every int and float has an extended value.
    explicit bbExtended(int value) : bbExtended(static_cast<double>(value)) {}
    explicit bbExtended(float value) : bbExtended(static_cast<double>(value)) {}
    explicit bbExtended(double value) {
        if (value <= 0) return;
        int exponent = 0;
        const double fraction = std::frexp(value, &exponent);  // in [0.5, 1)
        mant_ = static_cast<uint64_t>(std::ldexp(fraction, 64));
        exp_ = exponent - 64;
    }

    friend bbExtended operator/(const bbExtended& a, const bbExtended& b) {
        bbExtended q;
        if (a.mant_ == 0 || b.mant_ == 0) return q;
        // A 64-bit quotient: shift the dividend one less when it is the larger.
        const int shift = a.mant_ < b.mant_ ? 64 : 63;
        const unsigned __int128 dividend = static_cast<unsigned __int128>(a.mant_) << shift;
        uint64_t mant = static_cast<uint64_t>(dividend / b.mant_);
        const unsigned __int128 twice = (dividend % b.mant_) * 2;
        int exp = a.exp_ - b.exp_ - shift;
        if (twice > b.mant_ || (twice == b.mant_ && (mant & 1))) {
            if (++mant == 0) mant = kTopBit, ++exp;
        }
        q.mant_ = mant;
        q.exp_ = exp;
        return q;
    }
    friend bool operator<(const bbExtended& a, const bbExtended& b) {
        if (a.mant_ == 0 || b.mant_ == 0) return a.mant_ < b.mant_;
        return a.exp_ != b.exp_ ? a.exp_ < b.exp_ : a.mant_ < b.mant_;
    }

    // Rounded to the nearest float, ties to even.
    explicit operator float() const {
        if (mant_ == 0) return 0.0f;
        constexpr int kDropped = 64 - 24;
        uint64_t top = mant_ >> kDropped;
        const uint64_t rest = mant_ & ((uint64_t{1} << kDropped) - 1);
        const uint64_t half = uint64_t{1} << (kDropped - 1);
        if (rest > half || (rest == half && (top & 1))) ++top;
        return std::ldexp(static_cast<float>(top), exp_ + kDropped);
    }
    // Truncated toward zero; beyond int32_t, x87's "integer indefinite"
    // (INT32_MIN), as its truncating store gives.
    explicit operator int32_t() const {
        if (mant_ == 0 || exp_ <= -64) return 0;
        if (exp_ >= 0) return INT32_MIN;
        const uint64_t whole = mant_ >> -exp_;
        return whole > INT32_MAX ? INT32_MIN : static_cast<int32_t>(whole);
    }
    // value == Significand() * 2^Exponent(); the significand's top bit is set
    // unless the value is 0.
    uint64_t Significand() const { return mant_; }
    int Exponent() const { return exp_; }

  private:
    static constexpr uint64_t kTopBit = uint64_t{1} << 63;
    uint64_t mant_ = 0;  // the significand, top bit set; 0 for zero
    int exp_ = 0;        // value = mant_ * 2^exp_
};
