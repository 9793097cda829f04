/*
 * Expands the placeholders of a format text with a list of typed arguments. formatString walks the
 * text once, copying plain bytes and parsing a placeholder as position, flags, width, precision,
 * length modifiers and conversion letter. The letter picks integerText, floatText or objectText,
 * which accept an argument of whatever type it holds, and padded then applies the width. Numbers
 * go through std::to_chars and std::from_chars, which ignore the C locale.
 */
#include "ZelkShared/Internal/NoQt.h"

#include "ZelkShared/Localization/StringFormat.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace zelk {

namespace {

struct Placeholder {
    bool zeroPad = false;
    bool leftAlign = false;
    std::size_t width = 0;
    int precision = -1;
    char conversion = 0;
};

constexpr std::size_t kMaxWidth = 256;
// Keeps fixed notation inside the 512 bytes of toChars: the largest double has 309 digits before
// the point, so sign, point and 64 decimals make 375 characters at most.
constexpr int kMaxPrecision = 64;

// Reads the digits at pos and leaves pos behind them. Without a digit it returns false, sets out
// to 0 and does not move pos.
bool readNumber(std::string_view text, std::size_t& pos, std::size_t& out) {
    const std::size_t start = pos;
    std::size_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        // Capping at every digit keeps a long run from overflowing while its digits are still
        // consumed, and the result fits an int.
        value = std::min<std::size_t>(value * 10 + static_cast<std::size_t>(text[pos] - '0'), 1'000'000);
        ++pos;
    }
    out = value;
    return pos > start;
}

template <typename T>
std::string toChars(T value, auto... extra) {
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, extra...);
    if (result.ec != std::errc()) return {};
    return std::string(buffer, result.ptr);
}

std::int64_t asSigned(const FormatArg::Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* u = std::get_if<std::uint64_t>(&v)) return static_cast<std::int64_t>(*u);
    if (const auto* d = std::get_if<double>(&v)) {
        // Truncate toward zero within range; not-a-number counts as 0.
        if (!(std::isfinite(*d)))
            return std::isnan(*d)
                       ? 0
                       : (*d < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max());
        // Converting a double outside the int64 range is undefined, so both ends are clamped
        // first. The upper test uses 2^63 because the largest int64 has no exact double.
        if (*d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
        if (*d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(*d);
    }
    std::int64_t parsed = 0;
    const std::string& s = std::get<std::string>(v);
    // Reads a leading number, so "12 items" gives 12. Text that does not start with a number, or
    // holds one out of range, leaves parsed at 0.
    std::from_chars(s.data(), s.data() + s.size(), parsed);
    return parsed;
}

double asDouble(const FormatArg::Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* u = std::get_if<std::uint64_t>(&v)) return static_cast<double>(*u);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    double parsed = 0;
    const std::string& s = std::get<std::string>(v);
    std::from_chars(s.data(), s.data() + s.size(), parsed);
    return parsed;
}

// Unsigned values are printed from their own type, so those above the int64 range keep their value
// under %d too. For %x a negative number shows its two's complement bits: -1 becomes sixteen f
// digits.
std::string integerText(const FormatArg::Value& v, char conversion) {
    if (conversion == 'x' || conversion == 'X') {
        std::uint64_t bits = 0;
        if (const auto* u = std::get_if<std::uint64_t>(&v))
            bits = *u;
        else
            bits = static_cast<std::uint64_t>(asSigned(v));
        std::string text = toChars(bits, 16);
        if (conversion == 'X')
            for (char& ch : text)
                if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 'a' + 'A');
        return text;
    }
    if (const auto* u = std::get_if<std::uint64_t>(&v)) return toChars(*u);
    return toChars(asSigned(v));
}

std::string floatText(double value, int precision) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    return toChars(value, std::chars_format::fixed, precision < 0 ? 6 : precision);
}

std::string objectText(const FormatArg::Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* d = std::get_if<double>(&v)) {
        if (!std::isfinite(*d)) return floatText(*d, 0);
        // Without a format argument to_chars gives the shortest text that reads back as the same
        // double: 3.0 becomes "3".
        return toChars(*d);
    }
    return integerText(v, 'd');
}

// The width is a minimum counted in bytes; longer text is never cut. Left alignment wins over zero
// padding, and zeros go after the sign: -5 with "%04d" becomes "-005".
std::string padded(std::string text, const Placeholder& spec, bool numeric) {
    if (text.size() >= spec.width) return text;
    const std::size_t fill = spec.width - text.size();
    if (spec.leftAlign) return text + std::string(fill, ' ');
    if (spec.zeroPad && numeric) {
        const std::size_t signLength = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
        text.insert(signLength, fill, '0');
        return text;
    }
    return std::string(fill, ' ') + text;
}

bool isLengthModifier(char ch) {
    return ch == 'l' || ch == 'h' || ch == 'z' || ch == 'q' || ch == 'j' || ch == 't' || ch == 'L';
}

}  // namespace

std::string formatString(std::string_view format, std::initializer_list<FormatArg> args) {
    const std::vector<const FormatArg*> list = [&] {
        std::vector<const FormatArg*> out;
        for (const FormatArg& arg : args) out.push_back(&arg);
        return out;
    }();
    std::string out;
    out.reserve(format.size() + 16);
    std::size_t nextArgument = 0;
    std::size_t pos = 0;
    while (pos < format.size()) {
        const char ch = format[pos];
        if (ch != '%') {
            out.push_back(ch);
            ++pos;
            continue;
        }
        const std::size_t start = pos++;
        if (pos < format.size() && format[pos] == '%') {
            out.push_back('%');
            ++pos;
            continue;
        }
        // Optional "n$" argument position.
        std::optional<std::size_t> position;
        {
            // The digits may be a position or a width, so they are read with a separate cursor and
            // pos moves only when "$" follows. "%2$d" gives index 1, while "%20d" leaves pos on
            // the 2 for the width below.
            std::size_t probe = pos;
            std::size_t number = 0;
            if (readNumber(format, probe, number) && probe < format.size() && format[probe] == '$' && number > 0) {
                position = number - 1;
                pos = probe + 1;
            }
        }
        Placeholder spec;
        while (pos < format.size() && (format[pos] == '0' || format[pos] == '-' || format[pos] == '+' ||
                                       format[pos] == ' ' || format[pos] == '#')) {
            if (format[pos] == '0') spec.zeroPad = true;
            if (format[pos] == '-') spec.leftAlign = true;
            ++pos;
        }
        std::size_t width = 0;
        if (readNumber(format, pos, width)) spec.width = std::min(width, kMaxWidth);
        // A point without digits means precision 0, so "%.f" prints 3.7 as "4".
        if (pos < format.size() && format[pos] == '.') {
            ++pos;
            std::size_t precision = 0;
            readNumber(format, pos, precision);
            spec.precision = static_cast<int>(std::min<std::size_t>(precision, kMaxPrecision));
        }
        while (pos < format.size() && isLengthModifier(format[pos])) ++pos;
        if (pos >= format.size()) {
            // The text ended inside a placeholder: it is copied from its percent sign on, so "50%"
            // stays "50%".
            out.append(format.substr(start));
            break;
        }
        spec.conversion = format[pos++];
        // Positional placeholders do not advance nextArgument, and an unknown conversion gives its
        // argument back below, so in "%k %d" the %d takes the first argument.
        const std::size_t index = position ? *position : nextArgument++;
        const FormatArg::Value* value = index < list.size() ? &list[index]->value() : nullptr;
        switch (spec.conversion) {
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
                if (value) out += padded(integerText(*value, spec.conversion), spec, true);
                break;
            case 'f':
            case 'F':
                if (value) out += padded(floatText(asDouble(*value), spec.precision), spec, true);
                break;
            case '@':
            case 's':
                if (value) out += padded(objectText(*value), spec, false);
                break;
            default:
                // Not a conversion we know: keep the text as written.
                if (!position) --nextArgument;
                out.append(format.substr(start, pos - start));
                break;
        }
    }
    return out;
}

}  // namespace zelk
