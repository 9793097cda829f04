#pragma once
// A workbook as a new SpreadsheetML package (Transitional): one worksheet per sheet, every
// text in one shared-string table, a fixed style sheet with a regular and a bold font, a
// bold and frozen header row when the first row looks like one, and column widths fitted to
// the display width of the contents. Numbers, booleans and texts are written as they are:
// no formulas, number formats, merged cells or dates. A text beginning with "=" stays text.
//
// Limits (checked for every sheet of a whole workbook before anything is built, and for
// each row as rows are streamed): 1,048,576 rows and 16,384 columns per sheet; sheet names
// are cut to 31 UTF-16 units and shared strings to 32,767. The parts are byte strings of
// UTF-8 built from fixed fragments and escaped values.
//
// One writer, fed a row at a time (Stream): a sheet's part is made as its rows arrive and
// deflated into the package once the sheet ends, so memory holds the cells written, one row,
// the shared strings and the package, never a dense model of far-apart cells. data() feeds
// it the model's rows.

#include "ZelkDoc/Model/Workbook.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zelk::XlsxWriter {

inline constexpr std::int64_t maxRows = 1'048'576;
inline constexpr std::int64_t maxColumns = 16'384;
inline constexpr qsizetype maxSheetName = 31;
inline constexpr qsizetype maxCellText = 32'767;

// The shared-string table of one package under construction.
class SharedStrings {
public:
    // The index of the text with XML's forbidden characters removed and cut to 32,767 units;
    // a new text is appended. Every call counts as one reference.
    qsizetype index(const QString& text);

    // Protects literal look-alikes of the "_xHHHH_" escape: "_x0041_" becomes
    // "_x005F_x0041_", so that it reads back as itself.
    static QString escapeUnderscores(const QString& text);

    // The shared-strings part.
    QByteArray xml() const;

    qsizetype count() const { return count_; }
    const std::vector<QString>& texts() const { return texts_; }

private:
    // Texts seen lately, by the address of their characters: the cells of a sheet share
    // their texts' storage (read from a shared-string table, or one string per distinct
    // text of a CSV file), so most look-ups need no hashing. Each slot keeps its text, so
    // the storage cannot be freed and reused while it is remembered.
    struct Recent {
        QString text;
        qsizetype index = -1;
    };
    static constexpr std::size_t recentSlots = 16384;

    QHash<QString, qsizetype> indexes_;
    std::vector<QString> texts_;
    std::vector<Recent> recent_;
    qsizetype count_ = 0;
};

// The package built a sheet and a row at a time: sheet(name), then its rows from the first
// (empty rows keep their place), then the next sheet ..., then finish() for the bytes. A
// package without sheets gets one empty "Sheet1". row() throws OfficeError::tooLarge for a
// row past the row limit or wider than the column limit; finish() what the ZIP writer throws.
class Stream {
public:
    Stream();
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    void sheet(const QString& name);
    void row(const std::vector<CellValue>& cells);
    QByteArray finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The package bytes. Throws OfficeError::tooLarge for a sheet over the row or column limit
// (before any part is built), and what the ZIP writer throws. `poll`, where given, is called
// before each sheet and every 16 rows, and may throw to stop.
QByteArray data(const Workbook& workbook, const std::function<void()>& poll = {});

// Valid, unique names (compared without case), one per input, in order: forbidden
// characters as "_", blanks trimmed, enclosing apostrophes removed, empty names "Sheet<n>",
// the reserved "History" as "History_", cut to 31, duplicates numbered " (2)", " (3)" ...
std::vector<QString> sanitizedSheetNames(const std::vector<QString>& names);

// The worksheet part of a sheet; `first` marks the selected tab.
QByteArray worksheet(const Sheet& sheet, SharedStrings& strings, bool first);

// One text cell: style 1 when bold, plus 2 (wrapped, top-aligned) when the text holds a line
// break.
QByteArray textCell(QStringView reference, const QString& text, bool bold, SharedStrings& strings);

// Two rows or more, and a first row of distinct short labels (at most 60 characters each,
// compared trimmed and without case) with no number or boolean among them.
bool looksLikeHeader(const std::vector<std::vector<CellValue>>& rows);

// One width per column in character units: the widest line of the column's cells (the
// header's widened by a tenth), plus 2, between 8.43 and 80.
std::vector<double> columnWidths(const std::vector<std::vector<CellValue>>& rows, std::int64_t columns, bool header);

// "A" for 0, "Z", "AA" for 26, ... "XFD" for 16,383; empty for a negative index.
QString columnName(std::int64_t index);

// Integral values below 1e15 in magnitude as integer digits ("-0" as "0"); every other
// number in the shortest form that reads back as the same double. Locale-independent.
QString numberString(double value);
// The same text as ASCII into `buffer`; answers its length.
int numberChars(double value, char (&buffer)[40]);

// The longest prefix of whole characters (grapheme clusters) within `maxUnits` UTF-16 units.
QString truncate(const QString& text, qsizetype maxUnits);

// The style sheet: two fonts of `font` (regular, bold), with the East Asian family and the
// Japanese character set when `cjk`.
QByteArray styles(const QString& font, bool cjk);

}  // namespace zelk::XlsxWriter
