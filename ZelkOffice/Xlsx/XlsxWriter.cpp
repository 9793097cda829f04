/*
 * Turns rows of cells into the bytes of an .xlsx package, one row at a time through Stream or from
 * a whole Workbook through data(), which feeds the same Stream. Each row goes to the open
 * SheetPart, which appends its cells as XML and hands texts to the one SharedStrings of the
 * package, so that a text cell holds only an index. A sheet is compressed into the zip when it
 * ends; Stream::finish() then makes the parts that depend on all sheets: names, relationships,
 * strings and styles. The order is sheet(), its rows, and finish() once at the end. Style numbers
 * 0 to 3 in cells are positions in the list that styles() writes, so both sides must change
 * together.
 */
#include "ZelkOffice/Xlsx/XlsxWriter.h"

#include "ZelkDoc/Files/AtomicFile.h"
#include "ZelkDoc/Markup/XMLEsc.h"
#include "ZelkOffice/Package/ByteBuilder.h"
#include "ZelkOffice/Package/OPC.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/ZipWriter.h"
#include "ZelkOffice/Text/TextWidth.h"
#include "ZelkOffice/Xlsx/Internal/XlsxFiles.h"
#include "ZelkPlatform/Text/Graphemes.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>

#include <optional>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace zelk::XlsxWriter {

namespace {

constexpr char declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr char mainNS[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr char relNS[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr char relWorksheet[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
constexpr char relSharedStrings[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
constexpr char relStyles[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";

constexpr double minWidth = 8.43;
constexpr double maxWidth = 80.0;
// Counted in graphemes, not UTF-16 units: isHeaderRow takes a label of exactly 60 and refuses one
// of 61.
constexpr qsizetype maxHeaderLabel = 60;

// The result of to_chars needs no check, as the longest 64-bit value takes 20 characters with its
// sign. Nothing is null-terminated; the length comes from result.ptr.
void appendInt(QByteArray& out, std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

void appendInt(ByteBuilder& out, std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

// Goes through numberChars, as Widths::add does, so the width measured for a number is that of the
// text written here.
void appendNumber(ByteBuilder& out, double value) {
    char buffer[40];
    out.append(buffer, numberChars(value, buffer));
}

// Fixed notation of a huge double can run past 300 characters, so the buffer relies on the value
// being a column width, which Widths::result holds to 80 at most ("80.00").
void appendFixed2(ByteBuilder& out, double value) {
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    out.append(buffer, result.ptr - buffer);
}

bool isHexDigit(char16_t u) { return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F'); }

// Spaces, tabs and the other Unicode space separators.
bool isBlank(QChar ch) { return ch == u'\t' || ch.category() == QChar::Separator_Space; }

// Line breaks are not blanks here and stay at the ends. A text with nothing to trim is returned as
// it is, sharing its storage; one of blanks alone comes out empty.
QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    if (begin == 0 && end == text.size()) return text;
    return text.sliced(begin, end - begin);
}

// Decides both how a text is measured (line by line in textColumns) and whether its cell wraps
// (appendTextCell), so the two agree on what a line break is.
bool hasLineBreak(const QString& text) {
    for (QChar ch : text)
        if (ch == u'\n' || ch == u'\r') return true;
    return false;
}

// The widest line of a text in monospaced columns; empty lines are left out.
std::int64_t textColumns(const QString& text) {
    if (!hasLineBreak(text)) return TextWidth::columns(text);
    std::int64_t widest = 0;
    const QStringView view(text);
    qsizetype start = 0;
    // The loop runs one step past the last unit so that the final line is measured like the
    // others. For "ab\r\ncde", i = 2 measures "ab", i = 3 finds nothing between the two breaks,
    // and i = 7 measures "cde", which gives 3.
    for (qsizetype i = 0; i <= view.size(); ++i) {
        if (i == view.size() || view[i] == u'\n' || view[i] == u'\r') {
            if (i > start) widest = std::max(widest, TextWidth::columns(view.sliced(start, i - start)));
            start = i + 1;
        }
    }
    return widest;
}

// Looks at the kind alone, so a text cell holding an empty string still counts as a cell. For a
// row without cells `last` is -1 and the result false.
bool lastNonEmpty(const std::vector<CellValue>& row, qsizetype& last) {
    last = -1;
    for (qsizetype c = qsizetype(row.size()) - 1; c >= 0; --c) {
        if (row[std::size_t(c)].kind() != CellValue::Kind::empty) {
            last = c;
            return true;
        }
    }
    return false;
}

void appendTextCell(ByteBuilder& out, QByteArrayView reference, const QString& text, bool bold,
                    SharedStrings& strings) {
    // A position in the cellXfs of styles(): 0 plain, 1 bold, 2 wrapped, 3 bold and wrapped. A
    // bold "a\nb" gives 1 + 2 = 3. Without the wrapped style Excel would show the text on one
    // line.
    const int style = (bold ? 1 : 0) + (hasLineBreak(text) ? 2 : 0);
    out.append("<c r=\"");
    out.append(reference);
    out.append("\" t=\"s\"");
    if (style != 0) {
        out.append(" s=\"");
        appendInt(out, style);
        out.append('"');
    }
    out.append("><v>");
    // index() counts a use of the text as well as finding it, so it is called exactly once for
    // each cell written.
    appendInt(out, strings.index(text));
    out.append("</v></c>");
}

QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// Both bounds are known here before anything is built. SheetPart::row checks them again, since a
// caller of Stream gives its rows without a total.
void checkLimits(const Workbook& workbook) {
    for (const Sheet& sheet : workbook.sheets) {
        const auto rows = std::int64_t(sheet.rows.size());
        if (rows > maxRows)
            throw OfficeError::tooLarge(QStringLiteral("sheet ") + quoted(sheet.name) + QStringLiteral(" has ") +
                                        QString::number(rows) + QStringLiteral(" rows; Excel allows ") +
                                        QString::number(maxRows));
        const std::int64_t columns = sheet.columnCount();
        if (columns > maxColumns)
            throw OfficeError::tooLarge(QStringLiteral("sheet ") + quoted(sheet.name) + QStringLiteral(" has ") +
                                        QString::number(columns) + QStringLiteral(" columns; Excel allows ") +
                                        QString::number(maxColumns));
    }
}

// Expects names already passed through sanitizedSheetNames. The ids rId1, rId2 and so on must
// match the relationships that Stream::finish() adds, which is why that function adds the sheets
// first and in this order.
QByteArray workbookPart(const std::vector<QString>& names) {
    QByteArray out = declaration;
    out += "<workbook xmlns=\"";
    out += mainNS;
    out += "\" xmlns:r=\"";
    out += relNS;
    out += "\"><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>";
    for (std::size_t i = 0; i < names.size(); ++i) {
        out += "<sheet name=\"";
        out += XMLEsc::attr(names[i]).toUtf8();
        out += "\" sheetId=\"";
        appendInt(out, std::int64_t(i + 1));
        out += "\" r:id=\"rId";
        appendInt(out, std::int64_t(i + 1));
        out += "\"/>";
    }
    out += "</sheets></workbook>";
    return out;
}

}  // namespace

// ---- shared strings

qsizetype SharedStrings::index(const QString& text) {
    // Counts each use, repeats included: the table's count attribute is the number of cells that
    // refer to it, while uniqueCount is the number of entries. Three cells with the same text give
    // 3 and 1.
    ++count_;
    if (recent_.empty()) recent_.resize(recentSlots);
    const auto address = reinterpret_cast<std::uintptr_t>(text.constData());
    // A small cache in front of the hash lookup, found by the address of the characters. Cells
    // sharing one text's storage skip sanitizing and hashing; two addresses that fall on one slot
    // only displace each other, and the text is then looked up in indexes_ again.
    Recent& slot = recent_[(address >> 4 ^ address >> 16) % recentSlots];
    // The slot holds an implicitly shared copy, which keeps that storage alive, so the same
    // address and length mean the same characters rather than a later text that reused the memory.
    if (slot.index >= 0 && slot.text.constData() == text.constData() && slot.text.size() == text.size())
        return slot.index;
    // Entries are keyed by the text as it will be stored. Texts that differ only beyond
    // maxCellText, or only in what sanitizing changes, therefore share one entry. Sanitizing comes
    // first so that the limit applies to what remains.
    const QString key = truncate(XMLEsc::sanitized(text), maxCellText);
    qsizetype found = -1;
    if (const auto at = indexes_.constFind(key); at != indexes_.constEnd()) {
        found = at.value();
    } else {
        // The index is the position in texts_, which xml() writes in order. Entries may only be
        // appended: cells already written refer to them by number.
        found = qsizetype(texts_.size());
        indexes_.insert(key, found);
        texts_.push_back(key);
    }
    // Remembers the caller's text, not the key, because the next lookup compares the address of
    // the text it is given.
    slot = Recent{text, found};
    return found;
}

// Excel reads "_xHHHH_" in a string as the character with that code, so a text that literally
// contains the pattern has its opening underscore written as "_x005F_", 5F being the code of the
// underscore: "_x0041_" becomes "_x005F_x0041_".
QString SharedStrings::escapeUnderscores(const QString& text) {
    if (!text.contains(QLatin1String("_x"))) return text;
    QString out;
    out.reserve(text.size() + 16);
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // The pattern takes seven units, from i to i + 6, and the bound is tested before any of
        // them is read. A shorter tail such as "_x00" is copied unchanged.
        if (text[i] == u'_' && i + 6 < n && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool hex = true;
            for (qsizetype k = i + 2; k < i + 6; ++k)
                if (!isHexDigit(text[k].unicode())) hex = false;
            if (hex) {
                out += QLatin1String("_x005F_");
                out += QStringView(text).sliced(i + 1, 6);
                i += 7;
                continue;
            }
        }
        out += text[i];
        ++i;
    }
    return out;
}

// A snapshot of the table, so it has to be taken after the last cell of the last sheet; indexes
// handed out later would point past its end.
QByteArray SharedStrings::xml() const {
    ByteBuilder out;
    out.append(declaration);
    out.append("<sst xmlns=\"");
    out.append(mainNS);
    out.append("\" count=\"");
    appendInt(out, count_);
    out.append("\" uniqueCount=\"");
    appendInt(out, std::int64_t(texts_.size()));
    out.append("\">");
    for (const QString& text : texts_) {
        // Without xml:space="preserve" a reader may drop blanks at the start and end of a text.
        out.append("<si><t xml:space=\"preserve\">");
        out.appendUtf8(XMLEsc::text(escapeUnderscores(text)));
        out.append("</t></si>");
    }
    out.append("</sst>");
    return out.take();
}

// ---- small helpers

QString columnName(std::int64_t index) {
    // A negative index has no column and gives an empty name.
    if (index < 0) return {};
    QString name;
    // Column letters have no zero digit, so each step takes 1 off before dividing. Index 26 starts
    // as n = 27: 26 % 26 = 0 gives "A", n becomes 1, which gives another "A", hence "AA". Index
    // 16383 gives "XFD".
    std::int64_t n = index + 1;
    while (n > 0) {
        const std::int64_t digit = (n - 1) % 26;
        name.prepend(QChar(char16_t(u'A' + digit)));
        n = (n - 1) / 26;
    }
    return name;
}

namespace {

// `scaled` / 10^digits in fixed notation ("-0.05" for -5 and 2 digits); its length.
int fixedChars(std::int64_t scaled, int digits, char* out) {
    // Filled from the end backwards, as the digits come out lowest first, then copied to `out`
    // without a terminator. For -5 and 2 digits the steps are "5", "05", ".05", "0.05" and
    // "-0.05".
    char text[32];
    char* p = text + sizeof text;
    // Negating as an unsigned number also works for the smallest 64-bit value, whose positive
    // counterpart does not fit the signed type.
    std::uint64_t magnitude = scaled < 0 ? 0 - std::uint64_t(scaled) : std::uint64_t(scaled);
    for (int i = 0; i < digits; ++i) {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    }
    *--p = '.';
    // Runs at least once, so a value below 1 gets its "0" before the point.
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (scaled < 0) *--p = '-';
    const auto length = int(text + sizeof text - p);
    std::memcpy(out, p, std::size_t(length));
    return length;
}

// The shortest text of a number with a few decimals (0.5, 1.25, -0.001 ...), the common
// kind of fraction, without the general shortest-form search. For magnitudes from 0.01 to
// 1e9 the fixed notation is always shorter than the exponent form, so the shortest text is
// the one with the fewest decimals that reads back as the value, provided no other text
// with as many decimals does. A decimal m / 10^k reads back as the double nearest to it,
// which for such m and k is exactly the quotient m / 10^k in double arithmetic (IEEE
// division rounds correctly). Nothing when that is not found quickly.
int fewDecimals(double value, char (&buffer)[40]) {
    constexpr double scales[] = {1, 10, 100, 1000, 10000, 100000};
    const double magnitude = std::fabs(value);
    // Written as a negated test so that NaN, for which both comparisons are false, is turned away
    // too.
    if (!(magnitude >= 0.01 && magnitude < 1e9)) return 0;
    // Starts at one decimal because numberChars has already dealt with whole numbers of this size.
    // For 1.25, one decimal gives 13 / 10 = 1.3, which differs; two give 125 / 100 = 1.25, so m is
    // 125 and the text "1.25". A third of 1 matches at no step and falls through to 0.
    for (int digits = 1; digits <= 5; ++digits) {
        const double scale = scales[digits];
        const double scaled = std::round(value * scale);
        if (scaled / scale != value) continue;
        // With a magnitude below 1e9 and a scale of at most 100000, m stays around 1e14 at most.
        // That is below 2^53, so m and both its neighbours are exact as doubles.
        const auto m = std::int64_t(scaled);
        // A last digit of 0 means fewer decimals should have read back; a neighbour that
        // reads back as well would leave the choice to the nearest.
        if (m % 10 == 0 || double(m - 1) / scale == value || double(m + 1) / scale == value) return 0;
        return fixedChars(m, digits, buffer);
    }
    return 0;
}

}  // namespace

int numberChars(double value, char (&buffer)[40]) {
    // Whole numbers are written out in full; the shortest form of to_chars would turn 100000 into
    // "1e+05". The bound keeps the cast within 64 bits and leaves infinities and larger values to
    // the general form. Negative zero comes out as "0".
    if (value == std::round(value) && std::fabs(value) < 1e15) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
        return int(result.ptr - buffer);
    }
    if (const int length = fewDecimals(value, buffer)) return length;
    // Reached by long fractions, very small or large values and non-finite ones. The shortest form
    // of a double takes at most 24 characters, so the buffer suffices.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return int(result.ptr - buffer);
}

QString numberString(double value) {
    char buffer[40];
    return QString::fromLatin1(buffer, numberChars(value, buffer));
}

// Cuts only between graphemes, so the result can be shorter than maxUnits. With a limit of 31, 30
// letters followed by an emoji of two units end at 30 and 32, and the emoji is left out whole. A
// first grapheme longer than the limit leaves an empty text.
QString truncate(const QString& text, qsizetype maxUnits) {
    if (text.size() <= maxUnits) return text;
    qsizetype cut = 0;
    bool done = false;
    forEachGrapheme(text, [&](QStringView, qsizetype, qsizetype end) {
        if (done) return;
        if (end > maxUnits)
            done = true;
        else
            cut = end;
    });
    return text.left(cut);
}

// Returns one name for each input in the same order, as workbookPart pairs names with sheets by
// position. Names are compared in lower case because Excel treats "Data" and "DATA" as the same
// sheet.
std::vector<QString> sanitizedSheetNames(const std::vector<QString>& names) {
    std::vector<QString> out;
    out.reserve(names.size());
    QSet<QString> taken;
    for (std::size_t p = 0; p < names.size(); ++p) {
        QString name;
        name.reserve(names[p].size());
        for (QChar ch : names[p]) {
            const char16_t u = ch.unicode();
            const bool forbidden =
                u < 0x20 || u == u'[' || u == u']' || u == u':' || u == u'*' || u == u'?' || u == u'/' || u == u'\\';
            name += forbidden ? QChar(u'_') : ch;
        }
        name = trimBlanks(name);
        while (name.startsWith(u'\'')) name.remove(0, 1);
        while (name.endsWith(u'\'')) name.chop(1);
        // Uses the sheet's position, so an unnamed third sheet becomes "Sheet3". If that name is
        // already taken, the numbering below applies to it like any other.
        if (name.isEmpty()) name = QStringLiteral("Sheet") + QString::number(p + 1);
        // Excel reserves the name "History" in any case and refuses a sheet that bears it.
        if (name.toLower() == QLatin1String("history")) name += u'_';
        name = truncate(name, maxSheetName);
        if (taken.contains(name.toLower())) {
            // A second "Data" becomes "Data (2)" and a third "Data (3)". The base is cut by the
            // length of the suffix, which grows with n, so the suffix stays whole and the name
            // stays within maxSheetName.
            for (std::int64_t n = 2;; ++n) {
                const QString suffix = QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
                const QString candidate = truncate(name, maxSheetName - suffix.size()) + suffix;
                if (!taken.contains(candidate.toLower())) {
                    name = candidate;
                    break;
                }
            }
        }
        taken.insert(name.toLower());
        out.push_back(std::move(name));
    }
    return out;
}

namespace {

// A first row of distinct short labels with no number or boolean among them.
bool isHeaderRow(const std::vector<CellValue>& row) {
    // Empty cells are passed over, but a text of blanks alone disqualifies the row. Labels are
    // compared trimmed and in lower case, so "Name" and " name" count as a repeat. A row of empty
    // cells is no header, as sawText stays false.
    QSet<QString> seen;
    bool sawText = false;
    for (const CellValue& cell : row) {
        switch (cell.kind()) {
            case CellValue::Kind::empty:
                continue;
            case CellValue::Kind::number:
            case CellValue::Kind::boolean:
                return false;
            case CellValue::Kind::text:
                break;
        }
        const QString label = trimBlanks(cell.as<CellValue::Text>()->text).toLower();
        if (label.isEmpty()) return false;
        // No text has more graphemes than UTF-16 units, so the costlier count is made only when
        // the units exceed the limit. Forty emoji of two units each are 80 units but 40 graphemes,
        // and pass.
        if (label.size() > maxHeaderLabel && graphemeCount(label) > maxHeaderLabel) return false;
        if (seen.contains(label)) return false;
        seen.insert(label);
        sawText = true;
    }
    return sawText;
}

// The widest cell of each column so far, in monospaced columns.
class Widths {
public:
    // The cells of a row up to `limit` columns; the header's widened by a tenth.
    void add(const std::vector<CellValue>& row, bool header, std::size_t limit) {
        const std::size_t n = std::min(row.size(), limit);
        for (std::size_t c = 0; c < n; ++c) {
            const CellValue& cell = row[c];
            std::int64_t width = 0;
            switch (cell.kind()) {
                case CellValue::Kind::empty:
                    continue;
                case CellValue::Kind::number: {
                    char buffer[40];
                    width = numberChars(cell.as<CellValue::Number>()->value, buffer);
                    break;
                }
                case CellValue::Kind::text:
                    width = widthOf(cell.as<CellValue::Text>()->text);
                    break;
                case CellValue::Kind::boolean:
                    // The lengths of TRUE and FALSE, as Excel shows booleans.
                    width = cell.as<CellValue::Bool>()->value ? 4 : 5;
                    break;
            }
            // Header cells are written in bold, which takes more room. Rounded up: a label of 5
            // columns counts as 5.5 and becomes 6.
            if (header) width = std::int64_t(std::ceil(double(width) * 1.1));
            if (widths_.size() <= c) widths_.resize(c + 1, 0);
            widths_[c] = std::max(widths_[c], width);
        }
    }

    // Between 8.43 and 80 character units, 2 more than the widest cell, for `columns` columns.
    std::vector<double> result(std::int64_t columns) const {
        std::vector<double> out;
        out.reserve(std::size_t(std::max<std::int64_t>(columns, 0)));
        for (std::int64_t c = 0; c < columns; ++c) {
            // A column that add() never reached counts as 0 and gets the minimum. A widest cell of
            // 5 gives 7, raised to 8.43; 20 gives 22; 100 gives 102, lowered to 80.
            const std::int64_t w = std::size_t(c) < widths_.size() ? widths_[std::size_t(c)] : 0;
            out.push_back(std::clamp(double(w) + 2.0, minWidth, maxWidth));
        }
        return out;
    }

private:
    // Widths of texts seen lately, by the address of their characters: cells often share one
    // text's storage. Each slot keeps its text, so the storage cannot be freed and reused by
    // another text while it is remembered.
    struct Seen {
        QString text;
        std::int64_t width = 0;
        bool set = false;
    };
    static constexpr std::size_t seenSlots = 16384;

    std::int64_t widthOf(const QString& text) {
        // Allocated at the first text, so sheets of numbers alone do without the table. Texts that
        // meet in one slot replace each other, which costs a new measurement but cannot yield the
        // other text's width.
        if (seen_.empty()) seen_.resize(seenSlots);
        const auto address = reinterpret_cast<std::uintptr_t>(text.constData());
        Seen& slot = seen_[(address >> 4 ^ address >> 16) % seenSlots];
        if (!slot.set || slot.text.constData() != text.constData() || slot.text.size() != text.size())
            slot = Seen{text, textColumns(text), true};
        return slot.width;
    }

    std::vector<std::int64_t> widths_;
    std::vector<Seen> seen_;
};

}  // namespace

// A single row is not taken for a header, having nothing below it. SheetPart follows the same rule
// by deciding only when a second row arrives.
bool looksLikeHeader(const std::vector<std::vector<CellValue>>& rows) {
    return rows.size() >= 2 && isHeaderRow(rows.front());
}

// Only the first row can be widened as a header. Cells at or beyond `columns` are ignored, and a
// negative number of columns gives an empty list.
std::vector<double> columnWidths(const std::vector<std::vector<CellValue>>& rows, std::int64_t columns, bool header) {
    Widths widths;
    const auto limit = std::size_t(std::max<std::int64_t>(columns, 0));
    for (std::size_t r = 0; r < rows.size(); ++r) widths.add(rows[r], header && r == 0, limit);
    return widths.result(columns);
}

// Also enters the text into `strings` and counts a use of it, so the result must go into the same
// package as that table, and only once.
QByteArray textCell(QStringView reference, const QString& text, bool bold, SharedStrings& strings) {
    ByteBuilder out;
    appendTextCell(out, reference.toLatin1(), text, bold, strings);
    return out.take();
}

namespace {

// One worksheet part made as its rows arrive. The first row waits for the second, which
// tells whether it is a header; the cells go into the sheet data at once, and the part's
// head (its extent, frozen pane and column widths) is put before them at the end.
class SheetPart {
public:
    // Keeps a reference to the string table, which must outlive the part. `first` marks the sheet
    // whose tab is selected; it goes with activeTab="0" in workbookPart.
    SheetPart(const QString& name, SharedStrings& strings, bool first)
        : name_(name), strings_(strings), first_(first) {
        data_.append("<sheetData>");
    }

    void row(const std::vector<CellValue>& cells) {
        // Tested before the row is counted, so exactly maxRows rows are accepted. Blank rows count
        // too, since they take up row numbers.
        if (rows_ >= maxRows)
            throw OfficeError::tooLarge(QStringLiteral("sheet ") + quoted(name_) + QStringLiteral(" has more than ") +
                                        QString::number(maxRows) + QStringLiteral(" rows; Excel allows ") +
                                        QString::number(maxRows));
        if (std::int64_t(cells.size()) > maxColumns)
            throw OfficeError::tooLarge(QStringLiteral("sheet ") + quoted(name_) + QStringLiteral(" has ") +
                                        QString::number(cells.size()) + QStringLiteral(" columns; Excel allows ") +
                                        QString::number(maxColumns));
        ++rows_;
        if (rows_ == 1) {
            // A copy, because the caller's row need not live until the next call.
            held_ = cells;
            return;
        }
        if (rows_ == 2) {
            // Must be settled before the held row is written, as put() takes the bold style and
            // the widened columns from header_.
            header_ = isHeaderRow(held_);
            put(held_, 0);
            held_ = {};
        }
        put(cells, rows_ - 1);
    }

    QByteArray finish() {
        // A sheet of one row still has that row waiting here. It is written with header_ false, so
        // neither bold nor frozen.
        if (rows_ == 1) {
            put(held_, 0);
            held_ = {};
        }
        data_.append("</sheetData>");
        // Room for the head, about 64 bytes for each col element, and the sheet data. With no
        // cells maxCol_ is -1 and the column share is 0.
        ByteBuilder out(1024 + 64 * (maxCol_ + 1) + data_.size());
        out.append(declaration);
        out.append("<worksheet xmlns=\"");
        out.append(mainNS);
        out.append("\" xmlns:r=\"");
        out.append(relNS);
        out.append("\"><dimension ref=\"A1");
        // The extent reaches the last row and column that have a cell, whatever blank rows follow:
        // lastRow_ 4 and maxCol_ 2 give "A1:C5". A sheet without cells keeps plain "A1".
        if (lastRow_ >= 0) {
            out.append(':');
            out.append(columnName(maxCol_).toLatin1());
            appendInt(out, lastRow_ + 1);
        }
        out.append("\"/><sheetViews><sheetView workbookViewId=\"0\"");
        if (first_) out.append(" tabSelected=\"1\"");
        // The sheetView tag is still open here, and both branches close it. The pane is frozen
        // only if some row below the header has a cell; a header followed by blank rows alone gets
        // none.
        if (header_ && lastRow_ >= 1) {
            out.append(
                "><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
                "<selection pane=\"bottomLeft\" activeCell=\"A2\" sqref=\"A2\"/></sheetView>");
        } else {
            out.append("/>");
        }
        out.append("</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>");
        // The format requires at least one col inside cols, so the element is left out for a sheet
        // without cells.
        if (maxCol_ >= 0) {
            const std::vector<double> widths = widths_.result(maxCol_ + 1);
            out.append("<cols>");
            for (qsizetype i = 1; i <= maxCol_ + 1; ++i) {
                out.append("<col min=\"");
                appendInt(out, i);
                out.append("\" max=\"");
                appendInt(out, i);
                out.append("\" width=\"");
                appendFixed2(out, widths[std::size_t(i - 1)]);
                out.append("\" customWidth=\"1\"/>");
            }
            out.append("</cols>");
        }
        // The format fixes the order of a worksheet's children: cols before sheetData, pageMargins
        // after it. The widths are known only after the last row, which is why the rows were
        // gathered apart.
        out.append(QByteArrayView(data_.take()));
        out.append(
            "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
            "footer=\"0.3\"/></worksheet>");
        return out.take();
    }

private:
    // The row at index `r` (from 0) into the sheet data; nothing for a row without cells.
    void put(const std::vector<CellValue>& row, qsizetype r) {
        // A blank row writes nothing and leaves a gap; the r attribute of the next row keeps its
        // place. lastRow_, maxCol_ and the widths are left alone as well.
        qsizetype last = -1;
        if (!lastNonEmpty(row, last)) return;
        const bool bold = header_ && r == 0;
        widths_.add(row, bold, std::size_t(last + 1));
        lastRow_ = r;
        maxCol_ = std::max(maxCol_, last);
        while (qsizetype(letters_.size()) <= last) letters_.push_back(columnName(qsizetype(letters_.size())).toLatin1());

        auto& out = data_;
        // The reference of a cell: its column's letters, then the row number.
        char reference[32];
        // The row number is the same for the whole row and is formatted once; each cell then puts
        // its cached column letters before it. Column index 27 at r = 11 gives "AB12". At most 3
        // letters and 7 digits are needed within Excel's limits.
        char rowNumber[24];
        const int rowLength = int(std::to_chars(rowNumber, rowNumber + sizeof rowNumber, r + 1).ptr - rowNumber);
        out.append("<row r=\"");
        out.append(rowNumber, rowLength);
        out.append("\">");
        for (qsizetype c = 0; c <= last; ++c) {
            const CellValue& cell = row[std::size_t(c)];
            if (cell.kind() == CellValue::Kind::empty) continue;
            const QByteArray& columnLetters = letters_[std::size_t(c)];
            std::memcpy(reference, columnLetters.constData(), std::size_t(columnLetters.size()));
            std::memcpy(reference + columnLetters.size(), rowNumber, std::size_t(rowLength));
            const QByteArrayView ref(reference, columnLetters.size() + rowLength);
            switch (cell.kind()) {
                case CellValue::Kind::text:
                    appendTextCell(out, ref, cell.as<CellValue::Text>()->text, bold, strings_);
                    break;
                case CellValue::Kind::number: {
                    const double v = cell.as<CellValue::Number>()->value;
                    // A numeric cell cannot hold NaN or an infinity, so these go in as text and
                    // into the shared strings.
                    if (!std::isfinite(v)) {
                        const QString text = std::isnan(v) ? QStringLiteral("NaN")
                                             : v > 0       ? QStringLiteral("\u221E")
                                                           : QStringLiteral("-\u221E");
                        appendTextCell(out, ref, text, bold, strings_);
                        break;
                    }
                    out.append("<c r=\"");
                    out.append(ref);
                    if (bold)
                        out.append("\" s=\"1\"><v>");
                    else
                        out.append("\"><v>");
                    appendNumber(out, v);
                    out.append("</v></c>");
                    break;
                }
                case CellValue::Kind::boolean:
                    out.append("<c r=\"");
                    out.append(ref);
                    if (bold)
                        out.append("\" t=\"b\" s=\"1\"><v>");
                    else
                        out.append("\" t=\"b\"><v>");
                    out.append(cell.as<CellValue::Bool>()->value ? '1' : '0');
                    out.append("</v></c>");
                    break;
                case CellValue::Kind::empty:
                    break;
            }
        }
        out.append("</row>");
    }

    QString name_;
    SharedStrings& strings_;
    bool first_ = false;
    // Counts the rows handed in, blank ones included, while lastRow_ is the index of the last one
    // that had a cell.
    std::int64_t rows_ = 0;
    std::vector<CellValue> held_;
    bool header_ = false;
    // Stays at -1, like maxCol_, until a cell has been written; finish() reads that as an empty
    // sheet.
    qsizetype lastRow_ = -1;
    qsizetype maxCol_ = -1;
    Widths widths_;
    // Column names made so far, extended as wider rows arrive, so that columnName runs once for
    // each column rather than for each cell.
    std::vector<QByteArray> letters_;
    ByteBuilder data_;
};

}  // namespace

QByteArray worksheet(const Sheet& sheet, SharedStrings& strings, bool first) {
    SheetPart part(sheet.name, strings, first);
    for (const auto& row : sheet.rows) part.row(row);
    return part.finish();
}

// The list of cellXfs is what the s attribute of a cell points into, in the order plain, bold,
// wrapped, bold and wrapped. Entries may be added at the end, but reordering them would restyle
// the cells that appendTextCell writes.
QByteArray styles(const QString& font, bool cjk) {
    const QByteArray name = XMLEsc::attr(font).toUtf8();
    const QByteArray family =
        cjk ? QByteArray("<family val=\"3\"/><charset val=\"128\"/>") : QByteArray("<family val=\"2\"/>");
    QByteArray out = declaration;
    out += "<styleSheet xmlns=\"";
    out += mainNS;
    out += "\"><fonts count=\"2\"><font><sz val=\"11\"/><name val=\"" + name + "\"/>" + family +
           "</font><font><b/><sz val=\"11\"/><name val=\"" + name + "\"/>" + family + "</font></fonts>";
    // Excel takes the first two fills to be "none" and "gray125" whatever they say, so both are
    // listed although the cells use only the first. The count attributes have to follow any change
    // to their lists.
    out +=
        "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
        "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
        "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
        "<cellXfs count=\"4\">"
        "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
        "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
        "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyAlignment=\"1\">"
        "<alignment vertical=\"top\" wrapText=\"1\"/></xf>"
        "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" "
        "applyAlignment=\"1\"><alignment vertical=\"top\" wrapText=\"1\"/></xf>"
        "</cellXfs>"
        "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
        "<dxfs count=\"0\"/>"
        "<tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium2\" defaultPivotStyle=\"PivotStyleLight16\"/>"
        "</styleSheet>";
    return out;
}

// ---- the package

struct Stream::State {
    // Declared before zip, which is constructed from it; finish() passes the same time on to the
    // package parts.
    QDateTime now = QDateTime::currentDateTime();
    ZipWriter zip{now};
    // Declared before part, which refers to it, so it is also destroyed after it.
    SharedStrings strings;
    std::optional<SheetPart> part;
    std::vector<QString> names;
    bool cjk = false;

    void close() {
        // Does nothing when no sheet is open, so sheet() and finish() can call it without asking.
        // The file number is the count of names so far, which is right only while the last name
        // belongs to the sheet being closed.
        if (!part) return;
        const QByteArray bytes = part->finish();
        part.reset();
        zip.add(QStringLiteral("xl/worksheets/sheet%1.xml").arg(names.size()), bytes, true);
    }
};

Stream::Stream() : state_(std::make_unique<State>()) {
    // Sheets of many cells deflate six times faster at the fastest level, for a package
    // about a quarter larger.
    state_->zip.setCompressionLevel(1);
}

Stream::~Stream() = default;

void Stream::sheet(const QString& name) {
    // Closing comes before the new name is added: otherwise the finished sheet would be stored
    // under the number of the next one.
    state_->close();
    state_->names.push_back(name);
    state_->part.emplace(name, state_->strings, state_->names.size() == 1);
}

void Stream::row(const std::vector<CellValue>& cells) {
    // Rows given before any sheet() open a sheet of their own instead of being lost.
    if (!state_->part) sheet(QStringLiteral("Sheet1"));
    State& s = *state_;
    // Once set, the flag stays set and later texts are no longer scanned. It affects only the font
    // in styles.xml, written at the end, so sheets already compressed need no change when it turns
    // up late.
    if (!s.cjk)
        for (const CellValue& cell : cells)
            if (const auto* text = cell.as<CellValue::Text>())
                // A surrogate unit lies above U+2FFF as every scalar it encodes does.
                for (QChar ch : text->text)
                    if (ch.unicode() > 0x2FFF) {
                        s.cjk = true;
                        break;
                    }
    s.part->row(cells);
}

QByteArray Stream::finish() {
    State& s = *state_;
    // A workbook must have at least one sheet, so a stream that received nothing yields an empty
    // "Sheet1".
    if (s.names.empty()) sheet(QStringLiteral("Sheet1"));
    s.close();
    const std::size_t sheets = s.names.size();
    const QString font = s.cjk ? QStringLiteral("Yu Gothic") : QStringLiteral("Arial");
    ZipWriter& zip = s.zip;

    // The content type of each part this function writes itself; the sheet paths must match those
    // that State::close used.
    std::vector<std::pair<QString, QString>> overrides;
    overrides.emplace_back(
        QStringLiteral("xl/workbook.xml"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"));
    for (std::size_t i = 0; i < sheets; ++i)
        overrides.emplace_back(
            QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1),
            QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"));
    overrides.emplace_back(
        QStringLiteral("xl/sharedStrings.xml"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"));
    overrides.emplace_back(QStringLiteral("xl/styles.xml"),
                           QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"));
    OPC::addPropertiesOverrides(overrides);

    OPC::addPackageParts(zip, QStringLiteral("xl/workbook.xml"), {}, overrides, std::nullopt, s.now);
    zip.add(QStringLiteral("xl/workbook.xml"), workbookPart(sanitizedSheetNames(s.names)), true);

    // Sheets come first, in order, because workbookPart refers to them as rId1, rId2 and so on.
    // Strings and styles follow, so that their ids do not shift those of the sheets.
    OPC::RelsBuilder rels;
    for (std::size_t i = 0; i < sheets; ++i)
        rels.add(QString::fromLatin1(relWorksheet), QStringLiteral("worksheets/sheet%1.xml").arg(i + 1));
    rels.add(QString::fromLatin1(relSharedStrings), QStringLiteral("sharedStrings.xml"));
    rels.add(QString::fromLatin1(relStyles), QStringLiteral("styles.xml"));
    zip.addText(QStringLiteral("xl/_rels/workbook.xml.rels"), rels.xml(), true);
    // The sheets went in as they ended; the package's own parts stand before them.
    zip.moveToFront(int(sheets));

    // The string table is complete only now that each sheet is closed, as any text cell may have
    // added an entry. The same holds for the font, which depends on the texts of all sheets.
    zip.add(QStringLiteral("xl/sharedStrings.xml"), s.strings.xml(), true);
    zip.add(QStringLiteral("xl/styles.xml"), styles(font, s.cjk), true);
    return zip.finalize();
}

QByteArray data(const Workbook& workbook, const std::function<void()>& poll) {
    // Comes first so that a workbook too large for Excel fails before any sheet is built.
    checkLimits(workbook);
    Stream stream;
    std::uint64_t rows = 0;
    for (const Sheet& sheet : workbook.sheets) {
        if (poll) poll();
        stream.sheet(sheet.name);
        for (const auto& row : sheet.rows) {
            // Counts rows across sheets and polls at the 16th, 32nd and so on, besides once before
            // each sheet. An exception thrown by poll passes through and drops the unfinished
            // package.
            if (poll && ++rows % 16 == 0) poll();
            stream.row(row);
        }
    }
    return stream.finish();
}

void write(const Workbook& workbook, const QString& path) {
    // The whole package is built before the path is touched, so an error while building it leaves
    // an existing file as it was. A failed write is reported with the file's name, without its
    // folder.
    const QByteArray bytes = data(workbook);
    if (const std::optional<QString> reason = AtomicFile::write(path, bytes))
        throw OfficeError::io(QFileInfo(path).fileName() + QStringLiteral(": ") + *reason);
}

}  // namespace zelk::XlsxWriter
