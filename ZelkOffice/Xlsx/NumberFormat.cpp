/*
 * Reads a spreadsheet number format code into tokens once, then shows numbers, dates and text
 * through those tokens. The constructor splits the code at semicolons and readSection turns a
 * piece into a Section, settling what commas, slashes and m runs mean after the whole piece has
 * been read. number() picks a section by condition or sign, scales the magnitude and passes it to
 * showDate, showScientific, showFractionNumber or showPlain; text() goes through showText. Digits
 * are taken from Decimal, so rounding works on decimal digits and not on the binary value. A null
 * compiled_ stands for the General format, and general() is also what number() falls back to for
 * values a section does not take.
 */
#include "ZelkOffice/Xlsx/NumberFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace zelk {

namespace {

// Some kinds are provisional while a section is read: comma, slash and month are rewritten by the
// later passes of readSection according to their neighbours. No comma token is left when
// readSection returns, and a slash is left only where it makes a fraction.
enum class Kind {
    literal,
    zero,      // 0: a digit, or 0
    hash,      // #: a digit, or nothing
    question,  // ?: a digit, or a space
    point,
    comma,     // grouping, scaling or a literal comma, decided once the section is read
    grouping,  // a comma that groups thousands (shows nothing itself)
    scaling,   // a comma that divides by 1,000 (shows nothing)
    percent,
    exponent,  // E+ E- e+ e-, with its digit placeholders
    slash,
    at,
    general,
    year,
    month,  // m runs are months until the section is read
    minute,
    day,
    hour,
    second,
    elapsedHour,
    elapsedMinute,
    elapsedSecond,
    subsecond,  // .0 .00 .000 after seconds
    ampm,
    eraName,
    eraYear,
    weekday,  // aaa, aaaa
};

// The three placeholders count alike wherever digits are laid out; they differ in what stands in
// for a missing digit, which padFor decides.
bool isDigitPlaceholder(Kind k) { return k == Kind::zero || k == Kind::hash || k == Kind::question; }

// Times count as dates here. One such token makes the whole section a date, so its placeholders,
// commas and points become plain text and showDate handles it.
bool isDateKind(Kind k) {
    switch (k) {
        case Kind::year:
        case Kind::month:
        case Kind::minute:
        case Kind::day:
        case Kind::hour:
        case Kind::second:
        case Kind::elapsedHour:
        case Kind::elapsedMinute:
        case Kind::elapsedSecond:
        case Kind::subsecond:
        case Kind::ampm:
        case Kind::eraName:
        case Kind::eraYear:
        case Kind::weekday:
            return true;
        default:
            return false;
    }
}

// Decides whether showDate rounds to the finest unit shown or takes the day the serial falls in. A
// month is not listed, as an m run is not known to be minutes until its neighbours have been
// looked at.
bool isTimeKind(Kind k) {
    return k == Kind::minute || k == Kind::hour || k == Kind::second || k == Kind::elapsedHour ||
           k == Kind::elapsedMinute || k == Kind::elapsedSecond || k == Kind::subsecond || k == Kind::ampm;
}

enum class Op { less, lessEqual, greater, greaterEqual, equal, notEqual };

}  // namespace

// One token type serves all kinds, so the meaning of a field depends on the kind. The text of an
// exponent is its letter as written in the code, which showScientific repeats, so e+ and E+ keep
// their case.
struct NumberFormatToken {
    Kind kind = Kind::literal;
    QString text;             // a literal's text; the AM text of AM/PM
    QString other;            // the PM text of AM/PM
    int count = 1;            // letters of a date token; digits of an exponent or sub-second
    int minimum = 0;          // an exponent's 0 placeholders
    bool plus = false;        // E+ rather than E-
};

// The result of reading a code, built in the constructor and only read after that. It holds at
// most four sections.
struct NumberFormat::Compiled {
    struct Section {
        std::vector<NumberFormatToken> tokens;
        std::optional<DocColor> color;
        // When one of the first two sections has a condition, number() chooses by conditions
        // instead of by sign.
        std::optional<std::pair<Op, double>> condition;
        bool date = false;
        bool time = false;
        bool text = false;      // holds @
        bool fraction = false;  // a slash between digit placeholders
        // Counts the percent signs; each multiplies the number by 100 before it is rounded, and
        // each also shows in its own place. 0.5 under "0%%" becomes 5000%%.
        int percent = 0;
        // Counts the scaling commas; each divides by 1,000 before rounding. 1,234,567 under "0,,"
        // becomes 1.234567 and shows as 1.
        int scaling = 0;
        bool grouping = false;
        int subsecond = 0;  // the finest sub-second digits shown
        bool twelveHour = false;
    };
    std::vector<Section> sections;
};

namespace {

using Token = NumberFormatToken;
using Section = NumberFormat::Compiled::Section;

// ---- decimal digits

// A non-negative value held as decimal digits: the value is 0.d1d2d3... × 10^point, digits
// without leading or trailing zeros (none for zero).
struct Decimal {
    // 1234.5 is held as "12345" with point 4, and 0.05 as "5" with point -1. Zero has no digits
    // and point 0. trim() restores this form after a change, and the other methods rely on it.
    std::string digits;
    int point = 0;

    // The value to 15 significant digits, as spreadsheets hold it.
    static Decimal of(double value) {
        Decimal d;
        // The sign is dropped here, so whoever shows the digits has to add the minus itself.
        value = std::fabs(value);
        // Infinities and NaN end here as well, since their text has no exponent part for the code
        // below to find.
        if (value == 0 || !std::isfinite(value)) return d;
        char buffer[64];
        // Scientific form with 14 places after the point gives 15 significant digits. 0.1 + 0.2,
        // which is 0.30000000000000004 in binary, comes out as 3.00000000000000e-01 and is trimmed
        // to the single digit 3.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
        const std::string_view text(buffer, std::size_t(result.ptr - buffer));
        const std::size_t e = text.find('e');
        int exponent = 0;
        // from_chars accepts a leading minus but not a plus, so a plus is stepped over.
        std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
        for (std::size_t i = 0; i < e; ++i)
            if (text[i] != '.') d.digits += text[i];
        // The text has one digit before its point while this form has none, so the power is one
        // higher: 1234 is 1.234e+03 and gets point 4.
        d.point = exponent + 1;
        d.trim();
        return d;
    }

    void trim() {
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        std::size_t lead = 0;
        while (lead < digits.size() && digits[lead] == '0') ++lead;
        // Dropping a leading zero must lower the point by one to keep the value: "0012" with point
        // 3 and "12" with point 1 are both 1.2.
        if (lead > 0) {
            digits.erase(0, lead);
            point -= int(lead);
        }
        if (digits.empty()) point = 0;
    }

    bool isZero() const { return digits.empty(); }

    // Rounded half away from zero to `decimals` places after the point.
    Decimal rounded(int decimals) const {
        Decimal d = *this;
        // The number of leading digits that survive. 1234.5 has point 4, so rounding to 0 places
        // keeps 4 digits and the 5 after them decides the direction.
        const int keep = point + decimals;
        if (keep >= int(digits.size())) return d;
        // Here the first digit lies beyond the one that decides the rounding, so the value is
        // below half a unit: 0.0009 to 2 places is zero. With keep at exactly 0 the first digit
        // itself decides, and 0.005 to 2 places becomes 0.01.
        if (keep < 0) return Decimal{};
        const bool up = digits[std::size_t(keep)] >= '5';
        d.digits.resize(std::size_t(keep));
        if (up) {
            int i = keep - 1;
            for (; i >= 0; --i) {
                if (d.digits[std::size_t(i)] == '9') {
                    d.digits[std::size_t(i)] = '0';
                } else {
                    ++d.digits[std::size_t(i)];
                    break;
                }
            }
            // The carry ran through all kept digits, or none were kept, so a new leading 1 is
            // needed. 9.96 to 1 place keeps "99", turns it into "00" and then "100" with point 2,
            // which is 10.
            if (i < 0) {
                d.digits.insert(d.digits.begin(), '1');
                ++d.point;
            }
        }
        d.trim();
        return d;
    }

    // The digits before the point, without leading zeros; empty below 1.
    std::string integerDigits() const {
        if (point <= 0) return {};
        std::string out = digits.substr(0, std::min<std::size_t>(digits.size(), std::size_t(point)));
        // Puts back the trailing zeros that trim() removed: 1200 is held as "12" with point 4 and
        // needs two more.
        out.append(std::size_t(std::max(0, point - int(digits.size()))), '0');
        return out;
    }

    // Exactly `count` digits after the point.
    std::string fractionDigits(int count) const {
        std::string out;
        for (int i = 0; i < count; ++i) {
            // The index is negative for the zeros between the point and the first digit. 0.05 has
            // point -1, so its first place reads index -1 and gives 0, and its second reads index
            // 0 and gives 5.
            const int at = point + i;
            out += at >= 0 && at < int(digits.size()) ? digits[std::size_t(at)] : '0';
        }
        return out;
    }

    // The decimal exponent of the first digit (1234 is 3).
    int leadingExponent() const { return point - 1; }

    // Multiplies by a power of ten without touching the digits, so nothing is lost. Zero keeps
    // point 0.
    Decimal shifted(int places) const {
        Decimal d = *this;
        if (!d.digits.empty()) d.point += places;
        return d;
    }
};

QString latin(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// ---- dates

using Civil = NumberFormat::CivilDate;

// The date of a serial day of the 1900 system, which counts 1900-02-29 as day 60, and its
// weekday from 0 for Sunday.
Civil serialDate(std::int64_t days, int& weekday) {
    // This day does not exist in the Gregorian calendar, so civil() could not return it; it is
    // answered directly.
    if (days == 60) {
        weekday = 3;
        return {1900, 2, 29};
    }
    // Serials from 61 on are one too high because of the extra day 60, hence the two offsets.
    // Serial 1 gives -25,567, which is 1900-01-01, and serial 61 gives -25,508, which is
    // 1900-03-01.
    const std::int64_t unix = days < 60 ? days - 25'568 : days - 25'569;
    // 1970-01-01 was a Thursday, hence the 4. The second remainder lifts the negative result that
    // days before 1970 give into 0 to 6.
    weekday = int(((unix + 4) % 7 + 7) % 7);
    return NumberFormat::civil(unix);
}

// The first day of a Japanese era, with the three forms of its name that g, gg and ggg show.
struct Era {
    int year, month, day;
    const char16_t* letter;
    const char16_t* initial;
    const char16_t* name;
};
// Must stay in order of date, since eraOf keeps the last entry that is not later than the date.
constexpr Era kEras[] = {
    {1868, 9, 8, u"M", u"明", u"明治"},  {1912, 7, 30, u"T", u"大", u"大正"}, {1926, 12, 25, u"S", u"昭", u"昭和"},
    {1989, 1, 8, u"H", u"平", u"平成"}, {2019, 5, 1, u"R", u"令", u"令和"},
};

// The tuples compare year, then month, then day, so 1989-01-07 still belongs to the era that began
// in 1926 and the next day starts a new one. Null for dates before the first entry, which showDate
// handles.
const Era* eraOf(const Civil& date) {
    const Era* found = nullptr;
    for (const Era& era : kEras)
        if (std::tuple(date.year, date.month, date.day) >= std::tuple<std::int64_t, int, int>(era.year, era.month, era.day))
            found = &era;
    return found;
}

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char16_t* kDaysJa[] = {u"日", u"月", u"火", u"水", u"木", u"金", u"土"};

// The width is a minimum; a longer number is kept whole. Elapsed hours depend on this, as 36 under
// [h] must not be cut.
QString padded(std::int64_t value, int width) {
    QString s = QString::number(value);
    if (s.size() < width) s.prepend(QString(width - s.size(), u'0'));
    return s;
}

// ---- reading a code

std::optional<DocColor> colorNamed(QStringView name) {
    // The indexed colours [Color1] to [Color56], counted from 1 in a code and from 0 here:
    // [Color3] is 0xFF0000.
    static constexpr std::array<std::uint32_t, 56> palette = {
        0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
        0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
        0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
        0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
        0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
        0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};
    static constexpr std::pair<const char*, std::uint32_t> named[] = {
        {"black", 0x000000}, {"blue", 0x0000FF},    {"cyan", 0x00FFFF},  {"green", 0x00FF00},
        {"magenta", 0xFF00FF}, {"red", 0xFF0000}, {"white", 0xFFFFFF}, {"yellow", 0xFFFF00}};
    std::optional<std::uint32_t> rgb;
    for (const auto& [n, value] : named)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) rgb = value;
    if (!rgb && name.startsWith(QLatin1String("color"), Qt::CaseInsensitive)) {
        bool ok = false;
        // "color" with nothing or no number after it leaves ok false, and an index outside 1 to 56
        // is passed over; both end as no colour.
        const int index = name.sliced(5).toInt(&ok);
        if (ok && index >= 1 && index <= 56) rgb = palette[std::size_t(index - 1)];
    }
    if (!rgb) return std::nullopt;
    // DocColor gets its channels as fractions of 1, so 0xFF becomes 1.0; the last value is fixed
    // at 1.
    return DocColor{double((*rgb >> 16) & 0xFF) / 255.0, double((*rgb >> 8) & 0xFF) / 255.0,
                    double(*rgb & 0xFF) / 255.0, 1};
}

std::optional<std::pair<Op, double>> conditionOf(QStringView text) {
    Op op;
    qsizetype n = 0;
    // The two-character operators are tried first, because "<=" and "<>" also start with "<", and
    // the shorter match would leave a stray sign in front of the number.
    if (text.startsWith(u"<=")) {
        op = Op::lessEqual, n = 2;
    } else if (text.startsWith(u">=")) {
        op = Op::greaterEqual, n = 2;
    } else if (text.startsWith(u"<>")) {
        op = Op::notEqual, n = 2;
    } else if (text.startsWith(u'<')) {
        op = Op::less, n = 1;
    } else if (text.startsWith(u'>')) {
        op = Op::greater, n = 1;
    } else if (text.startsWith(u'=')) {
        op = Op::equal, n = 1;
    } else {
        return std::nullopt;
    }
    const std::string number = text.sliced(n).trimmed().toString().toStdString();
    double value = 0;
    const char* first = number.data();
    // from_chars does not accept a plus sign, so "[>+5]" needs it skipped.
    if (!number.empty() && *first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, number.data() + number.size(), value);
    // The whole rest must be a number. "[>=100]" gives a bound of 100, while "[>10x]" gives
    // nothing, and readSection goes on to try it as a colour.
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return std::pair{op, value};
}

// number() passes the value as it came, before percent and scaling, so "[>=1]0%" compares with 1
// and not with 100.
bool holds(const std::pair<Op, double>& condition, double v) {
    const double bound = condition.second;
    switch (condition.first) {
        case Op::less:
            return v < bound;
        case Op::lessEqual:
            return v <= bound;
        case Op::greater:
            return v > bound;
        case Op::greaterEqual:
            return v >= bound;
        case Op::equal:
            return v == bound;
        case Op::notEqual:
            return v != bound;
    }
    return false;
}

void addLiteral(Section& section, const QString& text) {
    // Empty text adds no token. The fraction check in readSection looks at the first character of
    // a literal and depends on there being one.
    if (text.isEmpty()) return;
    // Joining neighbours matters beyond saving tokens: the denominator in "# ?/16" arrives as "1"
    // and then "6", and showFractionNumber expects to find "16" in one token.
    if (!section.tokens.empty() && section.tokens.back().kind == Kind::literal) {
        section.tokens.back().text += text;
        return;
    }
    section.tokens.push_back(Token{Kind::literal, text});
}

// Works in two stages. One pass from left to right turns characters into tokens, where the order
// of the tests decides between readings that share a letter; the passes after it settle the tokens
// whose meaning depends on what stands around them.
Section readSection(QStringView code) {
    Section section;
    const qsizetype n = code.size();
    const auto lower = [](QChar c) { return c.toLower().unicode(); };
    for (qsizetype i = 0; i < n;) {
        const QChar ch = code[i];
        const char16_t c = lower(ch);
        const auto run = [&](char16_t letter) {
            qsizetype j = i;
            while (j < n && lower(code[j]) == letter) ++j;
            return int(j - i);
        };
        if (ch == u'"') {
            const qsizetype close = code.indexOf(u'"', i + 1);
            // An unclosed quote runs to the end of the section; the constructor splits by the same
            // rule.
            const qsizetype end = close < 0 ? n : close;
            addLiteral(section, code.sliced(i + 1, end - i - 1).toString());
            i = close < 0 ? n : close + 1;
        } else if (ch == u'\\') {
            if (i + 1 < n) addLiteral(section, code.sliced(i + 1, 1).toString());
            i += 2;
        } else if (ch == u'_') {
            // Room for the next character: a blank of about its width.
            addLiteral(section, QStringLiteral(" "));
            i += 2;
        } else if (ch == u'*') {
            // A fill character repeats to the cell's width: nothing outside a cell.
            i += 2;
        } else if (ch == u'[') {
            // A bracket shows nothing itself. Its content is tried as elapsed time, currency or
            // locale, condition and colour in turn, and is dropped when none of them fits.
            const qsizetype close = code.indexOf(u']', i + 1);
            const qsizetype end = close < 0 ? n : close;
            const QStringView inside = code.sliced(i + 1, end - i - 1);
            i = close < 0 ? n : close + 1;
            const QString folded = inside.toString().toLower();
            // Elapsed units are one letter repeated, such as [h] or [mm]; the number of letters
            // becomes the minimum width.
            if (!folded.isEmpty() && std::all_of(folded.begin(), folded.end(), [&](QChar x) { return x == folded[0]; }) &&
                (folded[0] == u'h' || folded[0] == u'm' || folded[0] == u's')) {
                const Kind kind = folded[0] == u'h'   ? Kind::elapsedHour
                                  : folded[0] == u'm' ? Kind::elapsedMinute
                                                      : Kind::elapsedSecond;
                section.tokens.push_back(Token{kind, {}, {}, int(folded.size())});
            } else if (inside.startsWith(u'$')) {
                const QStringView tag = inside.sliced(1);
                const qsizetype dash = tag.indexOf(u'-');
                // Only the text before the dash is shown: "[$¥-411]" leaves ¥, and "[$-411]"
                // leaves an empty text, which addLiteral drops.
                addLiteral(section, (dash < 0 ? tag : tag.first(dash)).toString());
            } else if (auto condition = conditionOf(inside)) {
                section.condition = condition;
            } else if (auto color = colorNamed(inside)) {
                section.color = color;
            }
        } else if (ch == u'0' || ch == u'#' || ch == u'?') {
            // Each placeholder is a token of its own, so counting tokens counts the digits to
            // show.
            section.tokens.push_back(Token{ch == u'0' ? Kind::zero : ch == u'#' ? Kind::hash : Kind::question});
            ++i;
        } else if (ch == u'.') {
            // After seconds, a point and zeros are a fraction of a second.
            qsizetype j = i + 1;
            while (j < n && code[j] == u'0') ++j;
            // Looks back past literals to the nearest token that means something. In "mm:ss.0"
            // that is the seconds, so .0 is a tenth of a second; in "0.0" it is a placeholder, so
            // the point is a decimal one.
            const bool afterSeconds = [&] {
                for (auto it = section.tokens.rbegin(); it != section.tokens.rend(); ++it) {
                    if (it->kind == Kind::literal) continue;
                    return it->kind == Kind::second || it->kind == Kind::elapsedSecond;
                }
                return false;
            }();
            if (afterSeconds && j > i + 1) {
                // At most three digits are shown, but the whole run is consumed: ".0000" gives
                // milliseconds and leaves no stray 0 behind.
                section.tokens.push_back(Token{Kind::subsecond, {}, {}, int(std::min<qsizetype>(j - i - 1, 3))});
                i = j;
            } else {
                section.tokens.push_back(Token{Kind::point});
                ++i;
            }
        } else if (ch == u',') {
            section.tokens.push_back(Token{Kind::comma});
            ++i;
        } else if (ch == u'%') {
            section.tokens.push_back(Token{Kind::percent});
            ++section.percent;
            ++i;
        } else if (ch == u'@') {
            section.tokens.push_back(Token{Kind::at});
            section.text = true;
            ++i;
        } else if (ch == u'/') {
            section.tokens.push_back(Token{Kind::slash, QStringLiteral("/")});
            // section.date is set as date letters are met, so an e after one of them is not taken
            // for an exponent and goes on to the era year below.
            ++i;
        } else if (c == u'e' && i + 1 < n && (code[i + 1] == u'+' || code[i + 1] == u'-') && !section.date) {
            Token token{Kind::exponent, QString(ch)};
            token.plus = code[i + 1] == u'+';
            qsizetype j = i + 2;
            int digits = 0;
            // The exponent's placeholders are swallowed into its token. Left as tokens they would
            // pass for digits of the number when commas are sorted out below.
            while (j < n && (code[j] == u'0' || code[j] == u'#' || code[j] == u'?')) {
                if (code[j] == u'0') ++token.minimum;
                ++digits, ++j;
            }
            token.count = digits;
            section.tokens.push_back(token);
            // Has to come before the date letters, or the g and e of General would be read as era
            // tokens.
            i = j;
        } else if (code.sliced(i).startsWith(QLatin1String("general"), Qt::CaseInsensitive)) {
            section.tokens.push_back(Token{Kind::general});
            i += 7;
        } else if (code.sliced(i).startsWith(QLatin1String("am/pm"), Qt::CaseInsensitive)) {
            // Both halves are kept as written, so "am/pm" shows lower-case text. This test and the
            // next precede the single letters, or the m of AM would become a month.
            section.tokens.push_back(Token{Kind::ampm, code.sliced(i, 2).toString(), code.sliced(i + 3, 2).toString()});
            section.twelveHour = true;
            i += 5;
        } else if (code.sliced(i).startsWith(QLatin1String("a/p"), Qt::CaseInsensitive)) {
            section.tokens.push_back(Token{Kind::ampm, code.sliced(i, 1).toString(), code.sliced(i + 2, 1).toString()});
            section.twelveHour = true;
            // One or two a's are not a weekday and fall through to plain text.
            i += 3;
        } else if (c == u'y' || c == u'm' || c == u'd' || c == u'h' || c == u's' || c == u'g' || c == u'e' ||
                   (c == u'a' && run(u'a') >= 3)) {
            const int count = run(c);
            const Kind kind = c == u'y'   ? Kind::year
                              : c == u'm' ? Kind::month
                              : c == u'd' ? Kind::day
                              : c == u'h' ? Kind::hour
                              : c == u's' ? Kind::second
                              : c == u'g' ? Kind::eraName
                              : c == u'e' ? Kind::eraYear
                                          : Kind::weekday;
            section.tokens.push_back(Token{kind, {}, {}, count});
            section.date = true;
            i += count;
        } else {
            // Everything else stands for itself, including the digits 1 to 9, blanks and
            // parentheses.
            addLiteral(section, QString(ch));
            ++i;
        }
    }

    // Elapsed units and AM/PM did not set the date flag while reading, so a section holding
    // nothing else, such as "[h]", is recognised here.
    for (const Token& t : section.tokens) {
        if (isDateKind(t.kind)) section.date = true;
        if (isTimeKind(t.kind)) section.time = true;
    }
    if (section.date) {
        // An m run is minutes right after hours or right before seconds, otherwise months.
        for (std::size_t k = 0; k < section.tokens.size(); ++k) {
            Token& t = section.tokens[k];
            if (t.kind == Kind::subsecond) section.subsecond = std::max(section.subsecond, t.count);
            // Three or more m's are a month name whatever stands around them.
            if (t.kind != Kind::month || t.count > 2) continue;
            bool minute = false;
            // Only the nearest date token counts, with literals skipped. In "yyyy/m/d h:mm" the
            // first m follows a year and precedes a day, so it stays a month; the mm follows an
            // hour and becomes minutes.
            for (std::size_t b = k; b-- > 0;) {
                const Kind p = section.tokens[b].kind;
                if (!isDateKind(p)) continue;
                minute = p == Kind::hour || p == Kind::elapsedHour;
                break;
            }
            // Reached when the look back did not settle it: in "mm:ss" nothing stands before, and
            // the seconds after make it minutes.
            for (std::size_t a = k + 1; !minute && a < section.tokens.size(); ++a) {
                const Kind q = section.tokens[a].kind;
                if (!isDateKind(q)) continue;
                minute = q == Kind::second || q == Kind::elapsedSecond;
                break;
            }
            if (minute) {
                t.kind = Kind::minute;
                section.time = true;
            }
        }
        // In a date, commas, points and slashes are plain characters.
        for (Token& t : section.tokens) {
            if (t.kind == Kind::comma) t = Token{Kind::literal, QStringLiteral(",")};
            if (t.kind == Kind::point) t = Token{Kind::literal, QStringLiteral(".")};
            if (t.kind == Kind::slash) t = Token{Kind::literal, QStringLiteral("/")};
            // A 0 in a date shows as the character 0, while # and ? show nothing.
            if (isDigitPlaceholder(t.kind)) t = Token{Kind::literal, t.kind == Kind::zero ? QStringLiteral("0") : QString()};
        }
        // The rules for fractions and commas below are for numbers and must not see a date's
        // tokens.
        return section;
    }

    // A slash with digit placeholders on both sides (or a fixed denominator after it) makes
    // a fraction; any other slash is a plain character.
    for (std::size_t k = 0; k < section.tokens.size(); ++k) {
        if (section.tokens[k].kind != Kind::slash) continue;
        const bool before = k > 0 && isDigitPlaceholder(section.tokens[k - 1].kind);
        const bool after = k + 1 < section.tokens.size() &&
                           (isDigitPlaceholder(section.tokens[k + 1].kind) ||
                            (section.tokens[k + 1].kind == Kind::literal && section.tokens[k + 1].text[0].isDigit()));
        // Only the first slash that qualifies makes a fraction, and later ones become text, so
        // showFractionNumber has one slash to find.
        if (before && after && !section.fraction) {
            section.fraction = true;
        } else {
            section.tokens[k] = Token{Kind::literal, QStringLiteral("/")};
        }
    }
    // Commas: between digit placeholders of the integer part they group thousands; after the
    // last digit placeholder each divides by 1,000; anywhere else they are plain commas.
    const auto numberEnd = [&] {
        for (std::size_t k = 0; k < section.tokens.size(); ++k)
            if (section.tokens[k].kind == Kind::exponent || section.tokens[k].kind == Kind::slash) return k;
        return section.tokens.size();
    }();
    // Without a point the integer part runs to the end of the number.
    std::size_t pointAt = numberEnd;
    for (std::size_t k = 0; k < numberEnd; ++k)
        if (section.tokens[k].kind == Kind::point) {
            pointAt = k;
            break;
        }
    for (std::size_t k = 0; k < section.tokens.size(); ++k) {
        Token& t = section.tokens[k];
        if (t.kind != Kind::comma) continue;
        bool digitBefore = false;
        for (std::size_t b = 0; b < k; ++b) digitBefore = digitBefore || isDigitPlaceholder(section.tokens[b].kind);
        bool digitAfterInInteger = false;
        for (std::size_t a = k + 1; a < pointAt; ++a)
            digitAfterInInteger = digitAfterInInteger || isDigitPlaceholder(section.tokens[a].kind);
        bool digitAfter = false;
        for (std::size_t a = k + 1; a < numberEnd; ++a)
            digitAfter = digitAfter || isDigitPlaceholder(section.tokens[a].kind);
        // In "#,##0.00" the comma has placeholders on both sides before the point, so it groups.
        // In "0.0,," no placeholder follows either comma, so both scale and 1,234,567 shows as
        // 1.2. In "0.0,0" one does follow but after the point, so the comma is text.
        if (k < pointAt && digitBefore && digitAfterInInteger) {
            t.kind = Kind::grouping;
            // One such comma groups the whole integer part by three, wherever it stands: "#,0"
            // shows 1234567 as 1,234,567.
            section.grouping = true;
        } else if (digitBefore && !digitAfter && k < numberEnd) {
            t.kind = Kind::scaling;
            ++section.scaling;
        } else {
            t = Token{Kind::literal, QStringLiteral(",")};
        }
    }
    return section;
}

// ---- showing numbers

QString padFor(Kind kind) {
    // What a placeholder shows when the number has no digit for it; # gives an empty string.
    if (kind == Kind::zero) return QStringLiteral("0");
    if (kind == Kind::question) return QStringLiteral(" ");
    return QString();
}

// The integer digits of a number through the placeholders in tokens [begin, end): digits
// fill them from the right, those beyond the first placeholder stand before it; literals
// between placeholders keep their places. `zeroShown`: a zero that no placeholder would
// show is shown as 0 (a fraction of no value under "#").
void showInteger(const std::vector<Token>& tokens, std::size_t begin, std::size_t end, const std::string& digits,
                 bool grouping, QString& out) {
    std::vector<std::size_t> places;
    for (std::size_t k = begin; k < end; ++k)
        if (isDigitPlaceholder(tokens[k].kind)) places.push_back(k);
    // Grouped digits are built as one text first, since the separators depend on the distance from
    // the right and not on the placeholders.
    if (grouping) {
        // The digits and the padding of the placeholders to their left, grouped by three.
        QString text;
        const std::size_t n = digits.size();
        // Placeholders beyond the number's digits take part as well: 12 under "0,000" fills four
        // places and shows as 0,012.
        const std::size_t width = std::max(n, places.size());
        std::vector<QString> chars;
        for (std::size_t p = 0; p < width; ++p) {
            if (p < n) {
                chars.push_back(QString(QChar(digits[n - 1 - p])));
            } else {
                chars.push_back(padFor(tokens[places[places.size() - 1 - p]].kind));
            }
        }
        for (std::size_t p = width; p-- > 0;) {
            text += chars[p];
            // A comma needs a digit to its left. 12 under "#,##0" has two empty places there and
            // shows as 12, not ,12.
            const bool shownLeft = !chars[p].isEmpty() && chars[p].front().isDigit();
            if (p > 0 && p % 3 == 0 && shownLeft) text += u',';
        }
        bool placed = false;
        for (std::size_t k = begin; k < end; ++k) {
            if (isDigitPlaceholder(tokens[k].kind)) {
                // The whole grouped number stands at the first placeholder, so a literal written
                // between placeholders comes after it.
                if (!placed) out += text;
                placed = true;
            } else if (tokens[k].kind == Kind::literal) {
                out += tokens[k].text;
            } else if (tokens[k].kind == Kind::percent) {
                out += u'%';
            }
        }
        return;
    }
    // Zero when the range has no placeholder; the subtractions of 1 below happen only at a
    // placeholder, where it is at least 1.
    const std::size_t count = places.size();
    const std::size_t n = digits.size();
    std::size_t placeIndex = 0;
    for (std::size_t k = begin; k < end; ++k) {
        const Token& t = tokens[k];
        if (isDigitPlaceholder(t.kind)) {
            const std::size_t fromRight = count - 1 - placeIndex;
            if (placeIndex == 0) {
                // The first placeholder takes every digit beyond the others.
                const std::size_t own = n > count - 1 ? n - (count - 1) : 0;
                if (own > 0) {
                    out += QString::fromLatin1(digits.data(), qsizetype(own));
                } else {
                    out += padFor(t.kind);
                }
            } else if (fromRight < n) {
                out += QChar(digits[n - 1 - fromRight]);
            } else {
                out += padFor(t.kind);
            }
            ++placeIndex;
        } else if (t.kind == Kind::literal) {
            out += t.text;
        } else if (t.kind == Kind::percent) {
            out += u'%';
        }
    }
}

// The digits after the point through the placeholders of tokens [begin, end).
void showFraction(const std::vector<Token>& tokens, std::size_t begin, std::size_t end, const std::string& digits,
                  QString& out) {
    // The last digit that is not zero. Up to it digits are shown as they are; after it each
    // placeholder decides: 0.5 gives .50 under ".00" and .5 under ".0#".
    int last = -1;
    for (int i = 0; i < int(digits.size()); ++i)
        if (digits[std::size_t(i)] != '0') last = i;
    int index = 0;
    for (std::size_t k = begin; k < end; ++k) {
        const Token& t = tokens[k];
        if (isDigitPlaceholder(t.kind)) {
            if (index <= last) {
                out += QChar(digits[std::size_t(index)]);
            } else {
                out += padFor(t.kind);
            }
            ++index;
        } else if (t.kind == Kind::literal) {
            out += t.text;
        } else if (t.kind == Kind::percent) {
            out += u'%';
        }
    }
}

int placeholders(const std::vector<Token>& tokens, std::size_t begin, std::size_t end) {
    int n = 0;
    for (std::size_t k = begin; k < end; ++k) n += isDigitPlaceholder(tokens[k].kind) ? 1 : 0;
    return n;
}

// Literals, percent signs and General of the tokens outside the number.
void showOthers(const std::vector<Token>& tokens, std::size_t begin, std::size_t end, double value, QString& out) {
    // Tokens of other kinds, such as a scaling comma, show nothing. The value is the scaled
    // magnitude, so General here has no sign; number() adds the minus.
    for (std::size_t k = begin; k < end; ++k) {
        const Token& t = tokens[k];
        if (t.kind == Kind::literal) out += t.text;
        if (t.kind == Kind::percent) out += u'%';
        if (t.kind == Kind::general) out += NumberFormat::general(value);
    }
}

// A plain number (not negative, already scaled) through the section's placeholders.
QString showPlain(const Section& s, double value) {
    const auto& tokens = s.tokens;
    const std::size_t n = tokens.size();
    std::size_t first = n;
    std::size_t last = 0;
    std::size_t pointAt = n;
    // Finds the stretch from the first to the last placeholder. The point counts too, so that
    // ".00", with nothing before the point, still starts there.
    for (std::size_t k = 0; k < n; ++k) {
        if (isDigitPlaceholder(tokens[k].kind) || tokens[k].kind == Kind::point) {
            first = std::min(first, k);
            last = k;
        }
        if (tokens[k].kind == Kind::point && pointAt == n) pointAt = k;
    }
    QString out;
    if (first == n) {
        // No placeholders: the section's text alone, or General where it stands.
        showOthers(tokens, 0, n, value, out);
        return out;
    }
    const int decimals = pointAt == n ? 0 : placeholders(tokens, pointAt, n);
    // Rounding comes before the digits are split, so a carry reaches the integer part: 9.996 under
    // "0.00" gives 10 and 00.
    const Decimal d = Decimal::of(value).rounded(decimals);
    showOthers(tokens, 0, first, value, out);
    showInteger(tokens, first, std::min(pointAt, last + 1), d.integerDigits(), s.grouping, out);
    if (pointAt != n) {
        const std::string fraction = d.fractionDigits(decimals);
        QString after;
        showFraction(tokens, pointAt + 1, last + 1, fraction, after);
        // A point with only # after it and no digit to show is left out.
        const bool onlyHash = std::all_of(tokens.begin() + qsizetype(pointAt) + 1, tokens.begin() + qsizetype(last) + 1,
                                          [](const Token& t) { return t.kind != Kind::zero && t.kind != Kind::question; });
        // A code that ends in its point, such as "0.", has no decimals and keeps it: 5 shows as
        // "5.".
        if (!(decimals > 0 && onlyHash && after.trimmed().isEmpty() && fraction.find_first_not_of('0') == std::string::npos))
            out += u'.';
        out += after;
    }
    showOthers(tokens, last + 1, n, value, out);
    return out;
}

// Needs a section with an exponent token, which number() has checked; the search below has no
// other bound.
QString showScientific(const Section& s, double value) {
    const auto& tokens = s.tokens;
    const std::size_t n = tokens.size();
    std::size_t expAt = 0;
    while (tokens[expAt].kind != Kind::exponent) ++expAt;
    std::size_t first = expAt;
    std::size_t pointAt = expAt;
    for (std::size_t k = 0; k < expAt; ++k) {
        if (isDigitPlaceholder(tokens[k].kind) || tokens[k].kind == Kind::point) first = std::min(first, k);
        if (tokens[k].kind == Kind::point && pointAt == expAt) pointAt = k;
    }
    // The number of places before the point is also the step of the exponent, so a code without
    // one there still counts as 1.
    const int integerPlaces = std::max(1, placeholders(tokens, first, pointAt));
    const int decimals = pointAt == expAt ? 0 : placeholders(tokens, pointAt, expAt);
    Decimal d = Decimal::of(value);
    int exponent = 0;
    Decimal mantissa;
    if (!d.isZero()) {
        // Rounds towards minus infinity, as plain division would not. For 0.12 with three places
        // the leading exponent is -1; this gives -1 and an exponent of -3, so the mantissa is 120
        // and not 0.12.
        const auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
        const int lead = d.leadingExponent();
        // With one place the mantissa lies from 1 up to 10. With three, as in "##0.0E+0", the
        // exponent is a multiple of three: 12345 has leading exponent 4, takes exponent 3 and
        // shows as 12.3E+3.
        exponent = integerPlaces > 1 ? floorDiv(lead, integerPlaces) * integerPlaces : lead;
        mantissa = d.shifted(-exponent).rounded(decimals);
        // Rounding up to the next power of the step moves the exponent on.
        const int limit = integerPlaces > 1 ? integerPlaces : 1;
        // 999.96 under "##0.0E+0" rounds to 1000.0, one digit too many, so the exponent goes from
        // 0 to 3. The mantissa is rounded again from the full value and shows as 1.0E+3.
        if (mantissa.point > limit) {
            exponent += limit;
            mantissa = d.shifted(-exponent).rounded(decimals);
        }
    }
    QString out;
    showOthers(tokens, 0, first, value, out);
    showInteger(tokens, first, pointAt, mantissa.integerDigits(), false, out);
    if (pointAt != expAt) {
        out += u'.';
        showFraction(tokens, pointAt + 1, expAt, mantissa.fractionDigits(decimals), out);
    }
    const Token& e = tokens[expAt];
    out += e.text;
    // A negative exponent shows its minus under both E+ and E-; a plus appears under E+ alone.
    if (exponent < 0) {
        out += u'-';
    } else if (e.plus) {
        out += u'+';
    }
    out += padded(std::abs(exponent), std::max(e.minimum, 1));
    showOthers(tokens, expAt + 1, n, value, out);
    return out;
}

// The closest fraction to x in [0, 1) with a denominator up to maxDenominator.
std::pair<std::int64_t, std::int64_t> closestFraction(double x, std::int64_t maxDenominator) {
    if (x <= 0) return {0, 1};
    // Walks the continued fraction of x: p1/q1 is the latest convergent and p0/q0 the one before.
    // 0.75 gives 0/1, 1/1 and then 3/4, where the remainder vanishes.
    std::int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double r = x;
    for (int step = 0; step < 64; ++step) {
        const double a = std::floor(r);
        // Keeps the products below within 64 bits; a term this large means the remainder was
        // little more than rounding noise.
        if (a > 1e12) break;
        const auto ai = std::int64_t(a);
        const std::int64_t p2 = ai * p1 + p0;
        const std::int64_t q2 = ai * q1 + q0;
        if (q2 > maxDenominator) {
            // The best of the last convergent and the largest semiconvergent within bounds.
            const std::int64_t k = (maxDenominator - q0) / q1;
            const std::int64_t ps = p0 + k * p1;
            const std::int64_t qs = q0 + k * q1;
            if (std::fabs(x - double(ps) / double(qs)) < std::fabs(x - double(p1) / double(q1))) return {ps, qs};
            return {p1, q1};
        }
        p0 = p1, q0 = q1, p1 = p2, q1 = q2;
        // The convergent has met x to within double precision; another term would only follow the
        // error.
        if (r - a < 1e-12) break;
        r = 1 / (r - a);
    }
    return {p1, q1};
}

QString showFractionNumber(const Section& s, double value) {
    const auto& tokens = s.tokens;
    const std::size_t n = tokens.size();
    std::size_t slashAt = 0;
    while (tokens[slashAt].kind != Kind::slash) ++slashAt;
    // The numerator's placeholders stand right before the slash; placeholders before them,
    // apart from them by some other token, are the whole part's.
    std::size_t numeratorAt = slashAt;
    while (numeratorAt > 0 && isDigitPlaceholder(tokens[numeratorAt - 1].kind)) --numeratorAt;
    std::size_t wholeFirst = n;
    std::size_t wholeEnd = 0;
    // In "# ?/?" this finds the # as the whole part. In "?/?" there is none, and the fraction may
    // exceed 1: 1.5 shows as 3/2.
    for (std::size_t k = 0; k < numeratorAt; ++k)
        if (isDigitPlaceholder(tokens[k].kind)) {
            wholeFirst = std::min(wholeFirst, k);
            wholeEnd = k + 1;
        }
    const bool hasWhole = wholeFirst != n;
    // The denominator: placeholders, or the digits of a fixed one.
    std::size_t denominatorEnd = slashAt + 1;
    std::int64_t fixed = 0;
    int denominatorPlaces = 0;
    // readSection leaves a slash only where a placeholder or a literal starting with a digit
    // follows, so the next token exists.
    if (tokens[slashAt + 1].kind == Kind::literal) {
        const QString& text = tokens[slashAt + 1].text;
        qsizetype digits = 0;
        while (digits < text.size() && text[digits].isDigit()) ++digits;
        // Reading at most nine digits keeps the number well within 64 bits. The literal is shown
        // in full further down.
        fixed = text.first(std::min<qsizetype>(digits, 9)).toLongLong();
        denominatorEnd = slashAt + 2;
    } else {
        while (denominatorEnd < n && isDigitPlaceholder(tokens[denominatorEnd].kind)) ++denominatorEnd;
        denominatorPlaces = int(denominatorEnd - slashAt - 1);
    }

    double whole = hasWhole ? std::floor(value) : 0;
    const double part = value - whole;
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;
    if (fixed > 0) {
        denominator = fixed;
        // A fixed denominator is not reduced: 1.5 under "# ?/16" has a part of 0.5, so the
        // numerator is 8 and the result 1 8/16.
        numerator = std::llround(part * double(fixed));
    } else {
        std::int64_t maxDenominator = 1;
        // One placeholder allows denominators up to 9, two up to 99; beyond six the limit stays at
        // 999,999.
        for (int i = 0; i < std::min(denominatorPlaces, 6); ++i) maxDenominator *= 10;
        std::tie(numerator, denominator) = closestFraction(part, maxDenominator - 1);
    }
    // The part can round up to a whole: 1.99 under "# ?/?" comes back as 1/1, which turns into 2
    // with no fraction.
    if (hasWhole && numerator == denominator) {
        whole += 1;
        numerator = 0;
    }

    QString out;
    showOthers(tokens, 0, hasWhole ? wholeFirst : numeratorAt, value, out);
    if (hasWhole) {
        // A zero whole part is passed as no digits, so # leaves it out and 0.5 shows its fraction
        // alone.
        const std::string wholeDigits = whole == 0 ? std::string() : Decimal::of(whole).integerDigits();
        QString wholeText;
        showInteger(tokens, wholeFirst, wholeEnd, wholeDigits, s.grouping, wholeText);
        // With neither a whole part nor a fraction the result would be blank, so zero gets its 0.
        if (whole == 0 && numerator == 0 && wholeText.trimmed().isEmpty()) wholeText = QStringLiteral("0");
        out += wholeText;
    }
    if (hasWhole && numerator == 0) {
        // No fraction to show: blanks as wide as it would be.
        qsizetype width = 0;
        // Under "# ?/?" this makes four blanks, one for each token after the #, which keeps whole
        // numbers in line with fractions in a column.
        for (std::size_t k = wholeEnd; k < denominatorEnd; ++k)
            width += tokens[k].kind == Kind::literal ? tokens[k].text.size() : 1;
        out += QString(width, u' ');
        showOthers(tokens, denominatorEnd, n, value, out);
        return out;
    }
    showOthers(tokens, hasWhole ? wholeEnd : numeratorAt, numeratorAt, value, out);
    if (!hasWhole) numerator += std::int64_t(whole) * denominator;
    // Without a whole part, zero still needs a numerator: "?/?" shows it as 0/1.
    showInteger(tokens, numeratorAt, slashAt, numerator == 0 ? std::string("0") : std::to_string(numerator), false,
                out);
    out += u'/';
    if (fixed > 0) {
        out += tokens[slashAt + 1].text;
    } else {
        const std::string digits = std::to_string(denominator);
        out += latin(digits);
        for (std::size_t k = slashAt + 1 + digits.size(); k < denominatorEnd; ++k) out += padFor(tokens[k].kind);
    }
    showOthers(tokens, denominatorEnd, n, value, out);
    return out;
}

// Expects a serial that is not negative, which number() has checked; the divisions and remainders
// below count on it.
QString showDate(const Section& s, double serial, double offset) {
    // The number of ticks in a second: 1 without sub-second digits, 100 for "ss.00".
    std::int64_t unit = 1;
    for (int i = 0; i < s.subsecond; ++i) unit *= 10;
    const std::int64_t perDay = 86'400 * unit;
    // Shown to the finest unit of the section: whole seconds, or the sub-second digits it
    // shows; a date alone is the day the serial falls in.
    const std::int64_t ticks =
        s.time ? std::llround(serial * double(perDay)) : std::int64_t(std::floor(serial)) * perDay;
    // All parts come from the one rounded tick count, so a carry passes through them: 0.99999999
    // under "h:mm:ss" rounds to 86,400 seconds, which is day 1 at 0:00:00 and not 23:59:60.
    const std::int64_t days = ticks / perDay;
    const std::int64_t inDay = ticks % perDay;
    const std::int64_t seconds = inDay / unit;
    const std::int64_t below = inDay % unit;
    const std::int64_t hour = seconds / 3600;
    const std::int64_t minute = seconds % 3600 / 60;
    const std::int64_t second = seconds % 60;
    int weekday = 0;
    // The offset of the 1904 system moves the calendar date only. Elapsed hours, minutes and
    // seconds use the days without it.
    const Civil date = serialDate(days + std::int64_t(offset), weekday);

    QString out;
    for (const Token& t : s.tokens) {
        switch (t.kind) {
            case Kind::literal:
                out += t.text;
                break;
            case Kind::percent:
                out += u'%';
                break;
            case Kind::year:
                out += t.count <= 2 ? padded(date.year % 100, 2) : padded(date.year, 4);
                break;
            case Kind::month:
                // One or two m's give the number, three the first three letters, five the initial;
                // other counts give the full name.
                if (t.count == 1) {
                    out += QString::number(date.month);
                } else if (t.count == 2) {
                    out += padded(date.month, 2);
                } else if (t.count == 3) {
                    out += QString::fromLatin1(kMonths[date.month - 1], 3);
                } else if (t.count == 5) {
                    out += QChar(kMonths[date.month - 1][0]);
                } else {
                    out += QString::fromLatin1(kMonths[date.month - 1]);
                }
                break;
            case Kind::minute:
                out += t.count == 1 ? QString::number(minute) : padded(minute, 2);
                break;
            case Kind::day:
                if (t.count <= 2) {
                    out += t.count == 1 ? QString::number(date.day) : padded(date.day, 2);
                } else {
                    // A length of -1 takes the whole name, so ddd shows Mon and dddd shows Monday.
                    out += QString::fromLatin1(kDays[weekday], t.count == 3 ? 3 : -1);
                }
                break;
            case Kind::hour: {
                std::int64_t h = hour;
                // Hours 0 and 12 both show as 12, so half past midnight is 12:30 with the AM text;
                // 13 shows as 1.
                if (s.twelveHour) h = h % 12 == 0 ? 12 : h % 12;
                out += t.count == 1 ? QString::number(h) : padded(h, 2);
                break;
            }
            case Kind::second:
                out += t.count == 1 ? QString::number(second) : padded(second, 2);
                break;
            case Kind::elapsedHour:
                // Whole days are folded into the hours: 1.5 under "[h]" shows 36.
                out += padded(days * 24 + hour, t.count);
                break;
            case Kind::elapsedMinute:
                out += padded(days * 1440 + hour * 60 + minute, t.count);
                break;
            case Kind::elapsedSecond:
                out += padded(days * 86'400 + seconds, t.count);
                break;
            case Kind::subsecond: {
                QString digits = padded(below, s.subsecond);
                // The digits are padded to the finest precision of the section and then cut, not
                // rounded, for a shorter token. An earlier point that showed a different rounding
                // would disagree with the seconds already taken from the same ticks.
                out += u'.';
                out += digits.first(t.count);
                break;
            }
            case Kind::ampm:
                out += hour < 12 ? t.text : t.other;
                break;
            case Kind::eraName:
            case Kind::eraYear: {
                const Era* era = eraOf(date);
                // A date before the first era has no era name, and its era year falls back to the
                // calendar year.
                if (!era) {
                    if (t.kind == Kind::eraYear) out += padded(date.year, t.count);
                    break;
                }
                if (t.kind == Kind::eraYear) {
                    // The year an era begins counts as 1, so 2024 is 6 in the era that began in
                    // 2019; ee pads it to 06.
                    out += padded(date.year - era->year + 1, t.count >= 2 ? 2 : 1);
                } else {
                    out += QString::fromUtf16(t.count == 1 ? era->letter : t.count == 2 ? era->initial : era->name);
                }
                break;
            }
            case Kind::weekday:
                out += QString::fromUtf16(kDaysJa[weekday]);
                if (t.count >= 4) out += QStringLiteral("曜日");
                break;
            default:
                break;
        }
    }
    return out;
}

// Tokens other than literals and @ show nothing for text, so a section without either gives an
// empty string.
QString showText(const Section& s, const QString& text) {
    QString out;
    for (const Token& t : s.tokens) {
        if (t.kind == Kind::literal) out += t.text;
        if (t.kind == Kind::at) out += text;
    }
    return out;
}

}  // namespace

NumberFormat::NumberFormat(const QString& code) {
    const QString trimmed = code.trimmed();
    // Leaves compiled_ null, which the other methods take to mean General. Only a code that is
    // General as a whole ends here; one with further sections is compiled.
    if (trimmed.isEmpty() || trimmed.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0) return;
    auto compiled = std::make_shared<Compiled>();
    // Sections end at semicolons outside quotes, brackets and escapes.
    qsizetype start = 0;
    // The code is split as given, not trimmed, since blanks at its ends are shown.
    const qsizetype n = code.size();
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n) {
            const QChar ch = code[i];
            if (ch == u'"') {
                const qsizetype close = code.indexOf(u'"', i + 1);
                // Jumps to the closing quote so that a semicolon inside stays text; without a
                // closing quote the rest belongs to this section.
                i = close < 0 ? n - 1 : close;
                continue;
            }
            if (ch == u'[') {
                const qsizetype close = code.indexOf(u']', i + 1);
                i = close < 0 ? n - 1 : close;
                continue;
            }
            if (ch == u'\\' || ch == u'_' || ch == u'*') {
                // The escaped character is skipped with its escape, so "\;" does not end a
                // section.
                ++i;
                continue;
            }
            if (ch != u';') continue;
        }
        // Sections beyond the fourth are ignored.
        if (compiled->sections.size() < 4)
            compiled->sections.push_back(readSection(QStringView(code).sliced(start, std::min(i, n) - start)));
        start = i + 1;
    }
    compiled_ = std::move(compiled);
}

bool NumberFormat::isGeneral() const { return !compiled_; }

// The first section decides alone; a date in a later section does not count.
bool NumberFormat::showsDateTime() const { return compiled_ && compiled_->sections.front().date; }

NumberFormat::Shown NumberFormat::number(double value, bool date1904) const {
    if (!compiled_ || !std::isfinite(value)) return {general(value), std::nullopt};
    const auto& sections = compiled_->sections;
    // The section and whether the number keeps its sign in it: a section of its own for
    // negative numbers shows them without.
    std::size_t index = 0;
    bool signed_ = true;
    // The number of sections open to numbers. The last one is kept for text if there are four, or
    // if it holds @ and no digit placeholders: "0;@" leaves one, so -5 goes through "0" and shows
    // as -5.
    const std::size_t numeric = sections.size() == 4 || (sections.size() > 1 && sections.back().text &&
                                                         placeholders(sections.back().tokens, 0,
                                                                      sections.back().tokens.size()) == 0)
                                    ? sections.size() - 1
                                    : sections.size();
    if (numeric == 0) return {general(value), std::nullopt};
    // A condition in either of the first two sections replaces the choice by sign. With
    // "[<1]0.00;0", 0.5 takes the first section and shows 0.50, and 7 takes the second and shows
    // 7.
    if (sections[0].condition || (numeric > 1 && sections[1].condition)) {
        if (sections[0].condition && holds(*sections[0].condition, value)) {
            index = 0;
        } else if (numeric > 1 && (!sections[1].condition || holds(*sections[1].condition, value))) {
            index = 1;
            signed_ = false;
        } else if (numeric > 2) {
            index = 2;
        } else if (!sections[0].condition) {
            index = 0;
        } else {
            // No section takes the value: 5 under "[>=100]0" is shown as General.
            return {general(value), std::nullopt};
        }
    } else if (value < 0 && numeric >= 2) {
        index = 1;
        signed_ = false;
    } else if (value == 0 && numeric >= 3) {
        index = 2;
    }
    const Section& s = sections[index];
    Shown shown;
    shown.color = s.color;
    if (s.date) {
        // The 1904 system counts from 1904-01-01, day 1,462 of the 1900 one.
        const double offset = date1904 ? 1462 : 0;
        // Day 2,958,466 is 10000-01-01, so dates end with 9999-12-31. Serials outside the range
        // are shown as plain numbers.
        if (value < 0 || value + offset >= 2'958'466) return {general(value), std::nullopt};
        shown.text = showDate(s, value, offset);
        return shown;
    }
    // A number under a text section such as "@" shows as General, without the literals of that
    // section.
    if (s.text && placeholders(s.tokens, 0, s.tokens.size()) == 0 &&
        std::none_of(s.tokens.begin(), s.tokens.end(), [](const Token& t) { return t.kind == Kind::general; })) {
        shown.text = general(value);
        return shown;
    }
    // The scaling is done before any digits are taken, so rounding applies to what is shown: 0.256
    // under "0%" becomes 25.6 and then 26%.
    double magnitude = std::fabs(value);
    for (int i = 0; i < s.percent; ++i) magnitude *= 100;
    for (int i = 0; i < s.scaling; ++i) magnitude /= 1000;
    bool hasExponent = false;
    for (const Token& t : s.tokens) hasExponent = hasExponent || t.kind == Kind::exponent;
    if (hasExponent) {
        shown.text = showScientific(s, magnitude);
    } else if (s.fraction) {
        shown.text = showFractionNumber(s, magnitude);
    } else {
        shown.text = showPlain(s, magnitude);
    }
    // The minus sign comes first, where a number that rounds to nothing shows none.
    if (signed_ && value < 0) {
        bool nonZero = false;
        // Looks at the finished text, since only that tells whether the number vanished: -0.001
        // under "0.00" gives 0.00 and gets no minus.
        for (QChar ch : shown.text) nonZero = nonZero || (ch >= u'1' && ch <= u'9');
        if (nonZero) shown.text.prepend(u'-');
    }
    return shown;
}

NumberFormat::Shown NumberFormat::text(const QString& text) const {
    if (!compiled_) return {text, std::nullopt};
    const auto& sections = compiled_->sections;
    const Section* s = nullptr;
    // A fourth section takes text even without @, so ";;;" hides it. With fewer sections only a
    // last one holding @ does, and otherwise the text stays as it is.
    if (sections.size() == 4) {
        s = &sections[3];
    } else if (sections.back().text) {
        s = &sections.back();
    }
    if (!s) return {text, std::nullopt};
    return {showText(*s, text), s->color};
}

QString NumberFormat::general(double value) {
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // Whole numbers below 1e15 fit an integer exactly and skip the digit work; negative zero loses
    // its sign here too.
    if (value == std::trunc(value) && std::fabs(value) < 1e15) return QString::number(std::int64_t(value));
    const Decimal d = Decimal::of(value);
    if (d.isZero()) return QStringLiteral("0");
    QString out;
    if (value < 0) out += u'-';
    const int lead = d.leadingExponent();
    // 1e15 is still written out and 1e16 becomes 1E+16; at the small end 1e-9 is written out and
    // 1e-10 becomes 1E-10.
    if (lead > 15 || lead < -9) {
        out += QChar(d.digits[0]);
        if (d.digits.size() > 1) {
            out += u'.';
            out += latin(d.digits.substr(1));
        }
        out += lead < 0 ? QStringLiteral("E-") : QStringLiteral("E+");
        out += padded(std::abs(lead), 2);
        return out;
    }
    const std::string whole = d.integerDigits();
    out += whole.empty() ? QStringLiteral("0") : latin(whole);
    // The digits left after the point, counting the zeros in front of them: 0.05 has one digit and
    // point -1, which makes 2. It is not positive for whole numbers such as 1200.
    const int decimals = int(d.digits.size()) - d.point;
    if (decimals > 0) {
        out += u'.';
        out += latin(d.fractionDigits(decimals));
    }
    return out;
}

// Tries ever shorter forms and returns the first that `fits` accepts: the full text, then fewer
// decimals, then fewer scientific digits, then a bare 0. Infinities and NaN are returned in full
// without asking.
QString NumberFormat::generalFitting(double value, const std::function<bool(const QString&)>& fits) {
    const QString full = general(value);
    if (!std::isfinite(value) || fits(full)) return full;
    const Decimal d = Decimal::of(value);
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    const int lead = d.leadingExponent();
    // The value to `decimals` places; nothing once no digit is left, unless `bare` allows it.
    const auto decimal = [&](int decimals, bool bare) -> std::optional<QString> {
        const Decimal r = d.rounded(decimals);
        if (r.isZero() && !bare) return std::nullopt;
        if (r.isZero()) return QStringLiteral("0");
        const std::string whole = r.integerDigits();
        QString out = sign + (whole.empty() ? QStringLiteral("0") : latin(whole));
        const int places = std::max(0, int(r.digits.size()) - r.point);
        if (places > 0) out += u'.' + latin(r.fractionDigits(places));
        return out;
    };
    if (lead <= 15 && lead >= -9) {
        // Starts one decimal short of the full form, which was already refused: 3.14159 is tried
        // as 3.1416, 3.142, 3.14 and so on. A whole number starts below 0 and skips the loop.
        for (int decimals = int(d.digits.size()) - d.point - 1; decimals >= 0; --decimals) {
            const std::optional<QString> shown = decimal(decimals, false);
            // Once the value would show as 0 the scientific forms are tried first, so a small
            // number keeps its size if there is room.
            if (!shown) break;
            if (fits(*shown)) return *shown;
        }
    }
    for (int keep = std::min<int>(int(d.digits.size()), 15); keep >= 1; --keep) {
        // Point 1 puts the first digit before the point, so keep - 1 decimals leave `keep`
        // significant digits.
        Decimal m = Decimal{d.digits, 1}.rounded(keep - 1);
        // Rounding may carry into a second integer digit: 9.96 to two digits becomes 10, held as
        // "1" with point 2, so the exponent rises by one and the text is 1E+01.
        const int exponent = lead + (m.point - 1);
        QString out = sign + QChar(m.digits[0]);
        if (m.digits.size() > 1) out += u'.' + latin(m.digits.substr(1));
        out += exponent < 0 ? QStringLiteral("E-") : QStringLiteral("E+");
        out += padded(std::abs(exponent), 2);
        if (fits(out)) return out;
    }
    // For a value below 1 a bare 0 is still a fair rounding. A larger number has no shorter form
    // that keeps its size, so it ends in ###.
    if (lead < 0) {
        if (const std::optional<QString> shown = decimal(0, true); shown && fits(*shown)) return *shown;
    }
    return QStringLiteral("###");
}

// The codes behind format ids that stand for a fixed code, in their Japanese forms. An id without
// a case gives nothing, which the caller can tell from an empty code.
std::optional<QString> NumberFormat::builtInCode(std::int64_t id) {
    switch (id) {
        case 0: return QStringLiteral("General");
        case 1: return QStringLiteral("0");
        case 2: return QStringLiteral("0.00");
        case 3: return QStringLiteral("#,##0");
        case 4: return QStringLiteral("#,##0.00");
        case 5: return QStringLiteral("\"¥\"#,##0;\"¥\"\\-#,##0");
        case 6: return QStringLiteral("\"¥\"#,##0;[Red]\"¥\"\\-#,##0");
        case 7: return QStringLiteral("\"¥\"#,##0.00;\"¥\"\\-#,##0.00");
        case 8: return QStringLiteral("\"¥\"#,##0.00;[Red]\"¥\"\\-#,##0.00");
        case 9: return QStringLiteral("0%");
        case 10: return QStringLiteral("0.00%");
        case 11: return QStringLiteral("0.00E+00");
        case 12: return QStringLiteral("# ?/?");
        case 13: return QStringLiteral("# ?\?/??");
        case 14: return QStringLiteral("yyyy/m/d");
        case 15: return QStringLiteral("d-mmm-yy");
        case 16: return QStringLiteral("d-mmm");
        case 17: return QStringLiteral("mmm-yy");
        case 18: return QStringLiteral("h:mm AM/PM");
        case 19: return QStringLiteral("h:mm:ss AM/PM");
        case 20: return QStringLiteral("h:mm");
        case 21: return QStringLiteral("h:mm:ss");
        case 22: return QStringLiteral("yyyy/m/d h:mm");
        // Several ids share one code here. The [$-411] in front shows nothing, as readSection
        // keeps only what stands before the dash.
        case 27:
        case 36:
        case 50:
        case 57: return QStringLiteral("[$-411]ge.m.d");
        case 28:
        case 29:
        case 51:
        case 54:
        case 58: return QStringLiteral("[$-411]ggge\"年\"m\"月\"d\"日\"");
        case 30: return QStringLiteral("m/d/yy");
        case 31: return QStringLiteral("yyyy\"年\"m\"月\"d\"日\"");
        case 32: return QStringLiteral("h\"時\"mm\"分\"");
        case 33: return QStringLiteral("h\"時\"mm\"分\"ss\"秒\"");
        case 34:
        case 52:
        case 55: return QStringLiteral("yyyy\"年\"m\"月\"");
        case 35:
        case 53:
        case 56: return QStringLiteral("m\"月\"d\"日\"");
        case 37: return QStringLiteral("#,##0 ;(#,##0)");
        case 38: return QStringLiteral("#,##0 ;[Red](#,##0)");
        case 39: return QStringLiteral("#,##0.00;(#,##0.00)");
        case 40: return QStringLiteral("#,##0.00;[Red](#,##0.00)");
        // Four sections: positive, negative, zero and text. A blank stands for each "_ " and the
        // "* " fill shows nothing, so 1234 comes out as 1,234 with a blank on either side.
        case 41: return QStringLiteral("_ * #,##0_ ;_ * \\-#,##0_ ;_ * \"-\"_ ;_ @_ ");
        case 42: return QStringLiteral("_ \"¥\"* #,##0_ ;_ \"¥\"* \\-#,##0_ ;_ \"¥\"* \"-\"_ ;_ @_ ");
        case 43: return QStringLiteral("_ * #,##0.00_ ;_ * \\-#,##0.00_ ;_ * \"-\"??_ ;_ @_ ");
        case 44: return QStringLiteral("_ \"¥\"* #,##0.00_ ;_ \"¥\"* \\-#,##0.00_ ;_ \"¥\"* \"-\"??_ ;_ @_ ");
        case 45: return QStringLiteral("mm:ss");
        case 46: return QStringLiteral("[h]:mm:ss");
        case 47: return QStringLiteral("mm:ss.0");
        case 48: return QStringLiteral("##0.0E+0");
        case 49: return QStringLiteral("@");
        default: return std::nullopt;
    }
}

// Turns days since 1970-01-01 into a Gregorian date by integer arithmetic alone, for days before
// 1970 as well. Day 0 becomes 719,468, era 4, day 135,080 of the era, year 369 of it and day 306
// of that year, which ends as 1970-01-01.
NumberFormat::CivilDate NumberFormat::civil(std::int64_t z) {
    // Moves the start to 0000-03-01. With years beginning in March the leap day comes last and
    // does not disturb the month arithmetic.
    z += 719'468;
    // 146,097 is the number of days in 400 years. The adjustment makes the division round down for
    // negative days, so the day within the era stays from 0 to 146,096.
    const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const std::int64_t doe = z - era * 146'097;
    // The corrections take out the leap days that a plain division by 365 would count as part of a
    // further year.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months counted from March as 0. Five months from March on have 153 days, and that pattern
    // repeats, which the factor of 5 and the divisor of 153 express.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the year that began the March before, so the calendar year is
    // one more.
    return {m <= 2 ? y + 1 : y, int(m), int(d)};
}

}  // namespace zelk
