#pragma once
// Numbers from attribute values, read the same way by every Office reader.

#include <QString>

#include <cstdint>
#include <optional>

namespace zelk::OOXMLValue {

// Blanks trimmed, then a decimal floating-point number (an optional sign, digits, point,
// exponent); nothing when absent, unreadable, infinite or not a number.
std::optional<double> toDouble(const std::optional<QString>& value);

// Blanks trimmed, then a decimal integer; otherwise a finite number of magnitude at most
// 1,000,000,000 truncated toward zero; nothing otherwise.
std::optional<std::int64_t> toInt(const std::optional<QString>& value);

}  // namespace zelk::OOXMLValue
