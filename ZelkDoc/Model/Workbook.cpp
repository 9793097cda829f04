#include "ZelkDoc/Model/Workbook.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace zelk {

namespace {

// Thousands separators and currency signs, removed wherever they stand.
constexpr char16_t kIgnored[] = {u',', u'\uFF0C', u'\u00A5', u'\uFFE5', u'$', u'\u20AC', u'\u00A3', u'\u5186'};

bool isAsciiDigit(char ch) { return ch >= '0' && ch <= '9'; }

// The whole text is [+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)? with ASCII digits only.
bool isPlainNumber(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t intDigits = 0;
    while (i < n && isAsciiDigit(s[i])) ++i, ++intDigits;
    std::size_t fracDigits = 0;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && isAsciiDigit(s[i])) ++i, ++fracDigits;
    }
    if (intDigits == 0 && fracDigits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < n && isAsciiDigit(s[i])) ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    return i == n;
}

// The significant digits of a plain number's text, without leading and trailing zeros, and
// the decimal exponent of the first of them (0.0120 gives "12" and -2).
std::pair<std::string, int> significantDigits(std::string_view s) {
    std::string digits;
    int exponent = 0;
    int point = 0;  // digits before the point
    bool seenPoint = false;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
        if (s[i] == '.') {
            seenPoint = true;
            continue;
        }
        if (digits.empty() && s[i] == '0') {
            if (seenPoint) --point;
            continue;
        }
        digits += s[i];
        if (!seenPoint) ++point;
    }
    if (i < s.size()) {
        int e = 0;
        const char* first = s.data() + i + 1;
        if (*first == '+') ++first;
        std::from_chars(first, s.data() + s.size(), e);
        exponent = e;
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return {digits, point - 1 + exponent};
}

// Whether a number of more than 15 significant digits is held as written: an integer of
// that many digits (an identifier) never is, as spreadsheets keep 15; a fraction is when a
// double's shortest form has the same digits ("0.30000000000000004" is, "3.14159265358979323846"
// is not).
bool holdsExactly(std::string_view ascii, double value) {
    const auto [digits, exponent] = significantDigits(ascii);
    if (digits.size() <= 15) return true;
    if (ascii.find_first_of(".eE") == std::string_view::npos) return false;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const auto [held, heldExponent] = significantDigits(std::string_view(buffer, std::size_t(result.ptr - buffer)));
    return held == digits && heldExponent == exponent;
}

// The value of an ASCII copy that passed isPlainNumber, unless it lies beyond a double, has
// a leading zero that keeps it text, or has more digits than a double holds.
std::optional<double> plainValue(std::string_view ascii) {
    // Up to 15 digits after an optional sign: exact as a double, no parser needed.
    if (!ascii.empty() && ascii.size() <= 16) {
        std::size_t i = ascii[0] == '+' || ascii[0] == '-' ? 1 : 0;
        const std::size_t first = i;
        std::int64_t whole = 0;
        for (; i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9'; ++i) whole = whole * 10 + (ascii[i] - '0');
        if (i == ascii.size() && i > first && i - first <= 15) {
            if (ascii.size() >= 2 && ascii[0] == '0') return std::nullopt;
            return ascii[0] == '-' ? -double(whole) : double(whole);
        }
    }
    if (!isPlainNumber(ascii)) return std::nullopt;
    // from_chars takes no leading plus sign.
    const char* first = ascii.data();
    const char* last = first + ascii.size();
    if (*first == '+') ++first;
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // A value beyond the range of a double (1e400) stays text rather than becoming infinite.
    if (ec != std::errc() || end != last) return std::nullopt;
    if (ascii.size() >= 2 && ascii[0] == '0' && ascii[1] != '.') return std::nullopt;
    if (!holdsExactly(ascii, value)) return std::nullopt;
    return value;
}

// Characters that may stand in a number's text before the removals and rewrites: digits,
// signs, point, exponent, separators, currency signs, percent, parentheses, triangles.
bool mayBeInNumber(char16_t c) {
    if (c < 0x80) return (c >= u'0' && c <= u'9') || std::strchr("+-.eE,$%()", int(c));
    return std::find(std::begin(kIgnored), std::end(kIgnored), c) != std::end(kIgnored) || c == 0x25B2 || c == 0x25B3;
}

// QChar::isSpace, asked only where white space can be: below U+0080, U+0085, U+00A0, and
// U+1680 to U+3000 (the other space, line and paragraph separators).
bool isSpace(QChar ch) {
    const char16_t c = ch.unicode();
    if (c < 0x80) return c == u' ' || (c >= u'\t' && c <= u'\r');
    return c == 0x85 || c == 0xA0 || (c >= 0x1680 && c <= 0x3000 && ch.isSpace());
}

}  // namespace

QStringView CellValue::trimmedView(QStringView text) {
    // Most texts start and end with something else than white space.
    if (text.isEmpty() || (!isSpace(text.front()) && !isSpace(text.back()))) return text;
    return text.trimmed();
}

std::optional<double> CellValue::guessNumber(QStringView input) {
    const QStringView trimmed = trimmedView(input);
    if (trimmed.isEmpty()) return std::nullopt;
    // Only digits, signs, a point and an exponent: nothing to remove or rewrite, so the
    // pattern is checked on the characters as they are.
    bool digit = false;
    bool plain = trimmed.size() < 64;
    for (QChar ch : trimmed) {
        const char16_t c = ch.unicode();
        if (c >= u'0' && c <= u'9') {
            digit = true;
        } else if (c != u'+' && c != u'-' && c != u'.' && c != u'e' && c != u'E') {
            // A character that no removal or rewrite takes away fails the pattern.
            if (!mayBeInNumber(c)) return std::nullopt;
            plain = false;
        }
    }
    // Every number has an ASCII digit; most texts have none and need no further look.
    if (!digit) return std::nullopt;
    if (plain) {
        char ascii[64];
        for (qsizetype i = 0; i < trimmed.size(); ++i) ascii[i] = char(trimmed[i].unicode());
        return plainValue(std::string_view(ascii, std::size_t(trimmed.size())));
    }

    QString copy = trimmed.toString();
    for (char16_t ch : kIgnored) copy.remove(QChar(ch));

    bool percent = false;
    if (copy.endsWith(u'%')) {
        copy.chop(1);
        percent = true;
    }
    if (copy.size() >= 2 && copy.startsWith(u'(') && copy.endsWith(u')'))
        copy = QLatin1Char('-') + copy.mid(1, copy.size() - 2);
    copy.replace(QChar(0x25B2), QLatin1Char('-'));
    copy.replace(QChar(0x25B3), QLatin1Char('-'));

    // Anything outside ASCII (full-width digits included) fails the pattern.
    for (QChar ch : copy)
        if (ch.unicode() > 0x7F) return std::nullopt;
    const std::string ascii = copy.toStdString();
    const auto value = plainValue(ascii);
    if (!value) return std::nullopt;
    if (!percent) return *value;
    // A hundredth read as the decimal it is ("75.6%" is 0.756, not 75.6 / 100 =
    // 0.7559999999999999), where the text has no exponent of its own.
    if (ascii.find_first_of("eE") == std::string::npos)
        if (const auto exact = plainValue(ascii + "e-2")) return *exact;
    return *value / 100.0;
}

CellValue CellValue::guess(const QString& input) {
    if (const auto value = guessNumber(input)) return number(*value);
    const QString trimmed = input.trimmed();
    if (trimmed.isEmpty()) return empty();
    return text(trimmed);
}

QString CellValue::displayString() const {
    switch (kind()) {
        case Kind::text:
            return as<Text>()->text;
        case Kind::empty:
            return QString();
        case Kind::boolean:
            return as<Bool>()->value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        case Kind::number:
            break;
    }
    const double v = as<Number>()->value;
    if (v == std::round(v) && std::fabs(v) < 1e15) return QString::number(static_cast<std::int64_t>(v));
    if (std::isnan(v)) return QStringLiteral("nan");
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

std::int64_t Sheet::columnCount() const {
    std::size_t widest = 0;
    for (const auto& row : rows) widest = std::max(widest, row.size());
    return static_cast<std::int64_t>(widest);
}

QString Sheet::shownText(std::size_t row, std::size_t column) const {
    if (row < shown.size() && column < shown[row].size() && !shown[row][column].isNull()) return shown[row][column];
    if (row < rows.size() && column < rows[row].size()) return rows[row][column].displayString();
    return QString();
}

}  // namespace zelk
