#include "ZelkDoc/Model/Workbook.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace zelk {

namespace {

// Thousands separators and currency signs, removed wherever they stand.
constexpr char16_t kIgnored[] = {u',', u'\uFF0C', u'\u00A5', u'\uFFE5', u'$', u'\u20AC', u'\u00A3', u'\u5186'};

bool isAsciiDigit(char ch) { return ch >= '0' && ch <= '9'; }

// The whole text is [+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)? with ASCII digits only.
bool isPlainNumber(const std::string& s) {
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

}  // namespace

CellValue CellValue::guess(const QString& input) {
    const QString trimmed = input.trimmed();
    if (trimmed.isEmpty()) return empty();
    // Every number has an ASCII digit; most texts have none and need no further look.
    if (std::none_of(trimmed.begin(), trimmed.end(), [](QChar ch) { return ch >= u'0' && ch <= u'9'; }))
        return text(trimmed);

    QString copy = trimmed;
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

    // Anything outside ASCII (full-width digits included) fails the pattern below.
    for (QChar ch : copy)
        if (ch.unicode() > 0x7F) return text(trimmed);
    const std::string ascii = copy.toStdString();
    if (!isPlainNumber(ascii)) return text(trimmed);

    // from_chars takes no leading plus sign.
    const char* first = ascii.data();
    const char* last = first + ascii.size();
    if (*first == '+') ++first;
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // A value beyond the range of a double (1e400) stays text rather than becoming infinite.
    if (ec != std::errc() || end != last) return text(trimmed);

    if (ascii.size() >= 2 && ascii[0] == '0' && ascii[1] != '.') return text(trimmed);
    return number(percent ? value / 100.0 : value);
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

}  // namespace zelk
