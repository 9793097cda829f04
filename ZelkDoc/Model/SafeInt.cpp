#include "ZelkDoc/Model/SafeInt.h"

#include <cmath>

namespace zelk::SafeInt {

namespace {

// `integral` is already a whole number (or an infinity). The bounds are compared as
// doubles first, so the final conversion is always exact and in range.
std::int64_t clampIntegral(double integral, std::int64_t lo, std::int64_t hi) {
    if (integral <= static_cast<double>(lo)) return lo;
    if (integral >= static_cast<double>(hi)) return hi;
    return static_cast<std::int64_t>(integral);
}

}  // namespace

std::int64_t round(double value, std::int64_t lo, std::int64_t hi) {
    if (std::isnan(value)) return lo;
    return clampIntegral(std::round(value), lo, hi);
}

std::int64_t floor(double value, std::int64_t lo, std::int64_t hi) {
    if (std::isnan(value)) return lo;
    return clampIntegral(std::floor(value), lo, hi);
}

bool isReasonablePixelSize(std::int64_t width, std::int64_t height, std::int64_t limit) {
    if (width <= 0 || height <= 0 || width > limit || height > limit) return false;
    std::int64_t product = 0;
    if (__builtin_mul_overflow(width, height, &product)) return false;
    return product <= limit;
}

}  // namespace zelk::SafeInt
