/*
 * Reads the numbering tree into two tables and turns list positions into text. A paragraph's numId
 * leads through nums to an abstract id, and from there to the record of its level. Running numbers
 * are kept apart in DocxListCounters, which reads the tables just for start overrides. Calls to
 * count must follow document order, since each one advances a counter and clears the deeper ones.
 * The formatting functions hold no state and can be called at any time.
 */
#include "ZelkOffice/Docx/Internal/DocxNumbering.h"

#include "ZelkPlatform/Fonts/SymbolFonts.h"

#include <algorithm>
#include <array>

namespace zelk {

namespace {
constexpr QLatin1StringView L(const char* text) { return QLatin1StringView(text); }
using DocxXml::attr;
using DocxXml::kid;

// 0 is a valid start: count then stores -1 and the first paragraph gets 0.
std::int64_t clampStart(long long value) { return std::clamp<long long>(value, 0, DocxNumbering::maxStart); }
}  // namespace

DocxNumbering DocxNumbering::parse(const XNode& root) {
    DocxNumbering out;
    for (const XNode* abstractNum : DocxXml::kids(root, L("abstractNum"))) {
        const std::optional<QString> id = attr(abstractNum, L("abstractNumId"));
        if (!id) continue;
        std::map<int, DocxNumberingLevel> levels;
        for (const XNode* lvl : DocxXml::kids(*abstractNum, L("lvl"))) {
            const std::optional<QString> ilvl = attr(lvl, L("ilvl"));
            // A missing or unreadable ilvl means level 0 here, whereas a lvlOverride without a
            // readable ilvl is skipped below.
            const long long level = ilvl ? DocxXml::decimal(ilvl).value_or(0) : 0;
            if (level < 0 || level >= levelCount) continue;
            DocxNumberingLevel record;
            if (const std::optional<long long> start = DocxXml::decimal(attr(kid(lvl, L("start")), L("val")))) {
                record.start = clampStart(*start);
            }
            if (const std::optional<QString> fmt = attr(kid(lvl, L("numFmt")), L("val"))) record.fmt = *fmt;
            record.text = attr(kid(lvl, L("lvlText")), L("val")).value_or(QString());
            record.p = DocxProperties::pprops(kid(lvl, L("pPr")));
            record.r = DocxProperties::rprops(kid(lvl, L("rPr")));
            if (const std::optional<QString> suff = attr(kid(lvl, L("suff")), L("val"))) record.suff = *suff;
            // A repeated ilvl replaces the whole earlier record; fields the later one leaves out
            // go back to their defaults, not to the earlier values.
            levels[static_cast<int>(level)] = std::move(record);
        }
        out.abstractLevels.insert(*id, std::move(levels));
    }
    for (const XNode* num : DocxXml::kids(root, L("num"))) {
        const std::optional<QString> numId = attr(num, L("numId"));
        if (!numId) continue;
        const std::optional<QString> abstract = attr(kid(num, L("abstractNumId")), L("val"));
        // Without an abstract id the instance is dropped, so level() returns null for its numId.
        if (!abstract) continue;
        DocxNumberingInstance instance{*abstract, {}};
        for (const XNode* override : DocxXml::kids(*num, L("lvlOverride"))) {
            const std::optional<long long> level = DocxXml::decimal(attr(override, L("ilvl")));
            if (!level || *level < 0 || *level >= levelCount) continue;
            if (const std::optional<long long> start =
                    DocxXml::decimal(attr(kid(override, L("startOverride")), L("val")))) {
                // Only the start number is taken from an override; format, text and properties
                // still come from the abstract level.
                instance.starts[static_cast<int>(*level)] = clampStart(*start);
            }
        }
        out.nums.insert(*numId, std::move(instance));
    }
    return out;
}

// The result points into abstractLevels, so it must not be kept across a change to that table or
// beyond the life of this object. Null covers an unknown numId, an instance naming an unknown
// abstract id, and a level that was not defined.
const DocxNumberingLevel* DocxNumbering::level(const QString& numId, int level) const {
    const auto num = nums.constFind(numId);
    if (num == nums.constEnd()) return nullptr;
    const auto abstract = abstractLevels.constFind(num->abstract);
    if (abstract == abstractLevels.constEnd()) return nullptr;
    const auto record = abstract->find(level);
    return record == abstract->end() ? nullptr : &record->second;
}

// With all starts at 1, paragraphs at levels 0, 1, 1, 0, 1 get 1, 1, 2, 2, 1: the second level 0
// paragraph clears level 1, which then begins again.
std::int64_t DocxListCounters::count(const DocxNumbering& numbering, const QString& numId, int level,
                                     const DocxNumberingLevel& record) {
    // An out-of-range level is moved to the nearest valid one, because it indexes the fixed array;
    // level 12 counts as 8.
    const auto at = static_cast<std::size_t>(std::clamp(level, 0, DocxNumbering::levelCount - 1));
    level = static_cast<int>(at);
    auto& counters = counters_[numId];
    if (!counters[at]) {
        std::int64_t start = record.start;
        if (const auto num = numbering.nums.constFind(numId); num != numbering.nums.constEnd()) {
            if (const auto it = num->starts.find(level); it != num->starts.end()) start = it->second;
        }
        // One below the start, so that the increment shared by new and running counters yields the
        // start itself: an override of 5 stores 4 and returns 5. A level cleared by a shallower
        // paragraph passes here again and reuses its override.
        counters[at] = start - 1;
    }
    const std::int64_t value = ++*counters[at];
    // Shallower levels are left alone, even those that have not begun; value() gives nothing for
    // them.
    for (std::size_t deeper = at + 1; deeper < counters.size(); ++deeper) counters[deeper].reset();
    return value;
}

// Looks up without creating an entry or advancing a counter. Unlike count, it does not clamp the
// level but answers nothing outside 0 to 8.
std::optional<std::int64_t> DocxListCounters::value(const QString& numId, int level) const {
    const auto it = counters_.constFind(numId);
    if (it == counters_.constEnd() || level < 0 || level >= DocxNumbering::levelCount) return std::nullopt;
    return (*it)[static_cast<std::size_t>(level)];
}

namespace {

QString decimalText(std::int64_t n) { return QString::number(n); }

// The n-th character (from 1) of a katakana sequence, or the decimal text outside it.
QString nth(std::int64_t n, const char16_t* sequence) {
    // Every character of the sequences passed in is one UTF-16 unit, so size() counts letters. The
    // aiueo sequence has 46, so 46 gives ン and 47 gives "47".
    const QString all = QString::fromUtf16(sequence);
    if (n < 1 || n > all.size()) return decimalText(n);
    return all.mid(qsizetype(n - 1), 1);
}

}  // namespace

QString DocxNumbering::roman(std::int64_t n) {
    if (n < 1 || n > 3999) return decimalText(n);
    // The order must stay descending with the subtractive pairs in place, since the loop takes the
    // largest value that still fits: 1994 becomes M, CM, XC, IV. With IV after I, 4 would come out
    // as IIII.
    static constexpr std::array<std::pair<int, const char*>, 13> pairs = {{{1000, "M"},
                                                                          {900, "CM"},
                                                                          {500, "D"},
                                                                          {400, "CD"},
                                                                          {100, "C"},
                                                                          {90, "XC"},
                                                                          {50, "L"},
                                                                          {40, "XL"},
                                                                          {10, "X"},
                                                                          {9, "IX"},
                                                                          {5, "V"},
                                                                          {4, "IV"},
                                                                          {1, "I"}}};
    QString out;
    for (const auto& [value, letters] : pairs) {
        while (n >= value) {
            out += QLatin1String(letters);
            n -= value;
        }
    }
    return out;
}

QString DocxNumbering::letters(std::int64_t n) {
    if (n < 1) return {};
    const QChar letter(u'A' + char16_t((n - 1) % 26));
    // Past 26 the letter repeats: AA, BB ... as Word counts.
    const std::int64_t times = (n - 1) / 26 + 1;
    // 28 gives B from 27 % 26 = 1, and 27 / 26 + 1 = 2 copies, so BB. The cap bounds the string's
    // length for huge numbers, which then no longer have distinct texts.
    return QString(qsizetype(std::min<std::int64_t>(times, 10000)), letter);
}

QString DocxNumbering::kanji(std::int64_t n) {
    static const char16_t digits[] = u"〇一二三四五六七八九";
    // Negative numbers share index 0 with zero, which keeps the array index valid.
    if (n <= 9) return QString(QChar(digits[n < 0 ? 0 : n]));
    if (n > 99) return decimalText(n);
    QString out;
    // A single ten has no digit before it: 10 is 十, 20 is 二十 and 42 is 四十二.
    if (n / 10 > 1) out += QChar(digits[n / 10]);
    out += QChar(u'十');
    if (n % 10 != 0) out += QChar(digits[n % 10]);
    return out;
}

QString DocxNumbering::format(std::int64_t n, const QString& fmt) {
    const auto is = [&](const char* name) { return fmt == QLatin1String(name); };
    // Only 0 to 9 are padded: 7 becomes 07, while 10 and -3 stay as they are.
    if (is("decimalZero")) return n >= 0 && n < 10 ? QStringLiteral("0") + decimalText(n) : decimalText(n);
    if (is("upperRoman")) return roman(n);
    if (is("lowerRoman")) return roman(n).toLower();
    if (is("upperLetter")) return letters(n);
    if (is("lowerLetter")) return letters(n).toLower();
    if (is("decimalFullWidth") || is("decimalFullWidth2")) {
        QString out = decimalText(n);
        // The full-width forms lie at a fixed distance from ASCII, so 1 (U+0031) becomes U+FF11. A
        // minus sign shifts the same way to U+FF0D.
        for (QChar& c : out) c = QChar(char16_t(c.unicode() + 0xFEE0));
        return out;
    }
    if (is("decimalEnclosedCircle") || is("decimalEnclosedCircleChinese")) {
        // The circled numbers are contiguous from U+2460 for 1 to U+2473 for 20.
        if (n >= 1 && n <= 20) return QString(QChar(char16_t(0x2460 + n - 1)));
        return decimalText(n);
    }
    if (is("aiueo") || is("aiueoFullWidth"))
        return nth(n, u"アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン");
    if (is("iroha") || is("irohaFullWidth"))
        return nth(n, u"イロハニホヘトチリヌルヲワカヨタレソツネナラムウヰノオクヤマケフコエテアサキユメミシヱヒモセス");
    if (is("ideographDigital") || is("japaneseCounting") || is("japaneseDigitalTenThousand") ||
        is("chineseCounting") || is("chineseCountingThousand"))
        return kanji(n);
    if (is("none")) return {};
    return decimalText(n);
}

QString DocxNumbering::bullet(const QString& levelText) {
    QString out;
    // Going through UCS-4 keeps characters outside the basic plane whole instead of splitting them
    // into surrogates.
    for (const char32_t c : levelText.toUcs4()) {
        if (c >= 0xF000 && c <= 0xF0FF) {
            // The table is asked for the low byte alone: U+F0B7 is looked up as 0xB7.
            out += SymbolFonts::wordSymbol(unsigned(c - 0xF000)).value_or(QStringLiteral("\u2022"));
        } else if (c == U'o') {
            out += QChar(u'\u25E6');
        } else {
            out += QString::fromUcs4(&c, 1);
        }
    }
    return out.isEmpty() ? QStringLiteral("\u2022") : out;
}

}  // namespace zelk
