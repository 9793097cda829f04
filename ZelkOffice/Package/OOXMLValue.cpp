/*
 * Both conversions start from one shared cleanup of the text and leave the digits to
 * std::from_chars, which ignores the locale; the integer form falls back on the floating-point
 * one.
 */
#include "ZelkOffice/Package/OOXMLValue.h"

#include <charconv>
#include <cmath>
#include <string>

namespace zelk::OOXMLValue {
namespace {

// The trimmed text as ASCII without a leading "+", or nothing when it is not ASCII.
std::optional<std::string> prepared(const std::optional<QString>& value) {
    if (!value) return std::nullopt;
    const QString trimmed = value->trimmed();
    std::string s;
    s.reserve(size_t(trimmed.size()));
    for (QChar c : trimmed) {
        if (c.unicode() >= 0x80) return std::nullopt;
        s.push_back(char(c.unicode()));
    }
    // std::from_chars takes a minus but no plus, so "+5" is cut to "5"; "+-5" keeps its plus and
    // fails instead of passing as -5.
    if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.erase(0, 1);
    if (s.empty()) return std::nullopt;
    return s;
}

}  // namespace

std::optional<double> toDouble(const std::optional<QString>& value) {
    const auto s = prepared(value);
    if (!s) return std::nullopt;
    double out = 0;
    const char* end = s->data() + s->size();
    const auto [ptr, ec] = std::from_chars(s->data(), end, out, std::chars_format::general);
    // Trailing text such as "12px" leaves ptr short of end; isfinite is needed because from_chars
    // also reads "inf" and "nan".
    if (ec != std::errc() || ptr != end || !std::isfinite(out)) return std::nullopt;
    return out;
}

std::optional<std::int64_t> toInt(const std::optional<QString>& value) {
    const auto s = prepared(value);
    if (!s) return std::nullopt;
    std::int64_t out = 0;
    const char* end = s->data() + s->size();
    if (const auto [ptr, ec] = std::from_chars(s->data(), end, out); ec == std::errc() && ptr == end) return out;
    // "2.7" and "1e3" end up here and give 2 and 1000.
    const auto number = toDouble(value);
    if (!number || std::fabs(*number) > 1'000'000'000.0) return std::nullopt;
    return std::int64_t(std::trunc(*number));
}

}  // namespace zelk::OOXMLValue
