/*
 * Checks that SafeInt brings doubles into a given integer range and that its pixel size test copes
 * with products beyond 64 bits. In C++, converting a double that doesn't fit the integer type is
 * undefined, so NaN, infinities and huge values need an answer before the conversion. Each table
 * row is independent of the others.
 */
#include "ZelkDoc/Model/SafeInt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zelk;

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// Not exact as a double: it rounds up to 2^63, which no longer fits. The largest double that does
// fit is 1024 lower, 9223372036854774784, and has its own case below.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
}  // namespace

TEST(SafeInt, RoundAndFloorClampWithoutTrapping) {
    // Inside this test these names hide the functions of the same name from <cmath>, so the calls
    // below are qualified with SafeInt.
    enum Op { round, floor };
    struct Case {
        const char* name;
        Op op;
        double value;
        std::int64_t lo, hi, expected;
    };
    // NaN has no place in the order and gives lo. Halves move away from zero, so -2.5 gives -3.
    // The bounds apply to the result as well: the floor of 9.99 is 9, which becomes 5.
    const Case cases[] = {
        {"half away from zero", round, 0.5, 0, 10, 1},
        {"negative half away from zero", round, -0.5, -10, 10, -1},
        {"2.5 gives 3", round, 2.5, -10, 10, 3},
        {"-2.5 gives -3", round, -2.5, -10, 10, -3},
        {"NaN gives lo", round, kNaN, 0, 255, 0},
        {"+infinity gives hi", round, kInf, 0, 255, 255},
        {"-infinity gives lo", round, -kInf, 0, 255, 0},
        {"huge gives hi", round, 1e300, 0, 100, 100},
        {"lo equal to hi", round, 2.4, 2, 2, 2},
        {"inside the range", round, 41.6, 0, 100, 42},
        {"full range, beyond the top", round, 1e19, kMin, kMax, kMax},
        {"full range, beyond the bottom", round, -1e19, kMin, kMax, kMin},
        {"full range, largest double below 2^63", round, 9223372036854774784.0, kMin, kMax, 9223372036854774784},
        {"floor clamps to hi", floor, 9.99, 0, 5, 5},
        {"floor goes down past zero", floor, -0.01, -3, 3, -1},
        {"floor of -0.5", floor, -0.5, -10, 10, -1},
        {"floor NaN gives lo", floor, kNaN, -3, 3, -3},
        {"floor +infinity", floor, kInf, kMin, kMax, kMax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t got =
            c.op == round ? SafeInt::round(c.value, c.lo, c.hi) : SafeInt::floor(c.value, c.lo, c.hi);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(SafeInt, ReasonablePixelSize) {
    struct Case {
        const char* name;
        std::int64_t width, height, limit;
        bool expected;
    };
    // 4'294'967'296 is 2^32, and its square, 2^64, would wrap to 0 in 64 bits and pass a plain
    // comparison with the limit. The image guard is met exactly by 20,000 times 15,000, or 300
    // million, and one more row adds 20,000.
    const Case cases[] = {
        {"zero height", 4, 0, 100, false},
        {"negative width", -4, 4, 100, false},
        {"product at the limit", 10, 10, 100, true},
        {"product over the limit", 11, 10, 100, false},
        {"side over the limit", 101, 1, 100, false},
        {"product overflows", 4'294'967'296, 4'294'967'296, kMax, false},
        {"largest side alone", kMax, 1, kMax, true},
        {"image guard, exactly at it", 20'000, 15'000, SafeInt::maxImagePixels, true},
        {"image guard, one row over", 20'000, 15'001, SafeInt::maxImagePixels, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SafeInt::isReasonablePixelSize(c.width, c.height, c.limit), c.expected);
    }
}
