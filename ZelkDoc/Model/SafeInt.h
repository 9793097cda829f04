#pragma once
// Floating-point to integer conversion that never traps: clamped into [lo, hi],
// NaN gives lo.

#include <cstdint>

namespace zelk::SafeInt {

inline constexpr std::int64_t maxImagePixels = 300'000'000;

// Nearest integer, halves away from zero, then clamped.
std::int64_t round(double value, std::int64_t lo, std::int64_t hi);
// Rounded down, then clamped.
std::int64_t floor(double value, std::int64_t lo, std::int64_t hi);
// Positive sides within the limit whose product neither overflows nor exceeds it.
bool isReasonablePixelSize(std::int64_t width, std::int64_t height, std::int64_t limit);

}  // namespace zelk::SafeInt
