#pragma once
// An Excel workbook (SpreadsheetML, Transitional or Strict) into the neutral Workbook: one
// sheet per worksheet in the workbook's order, cells typed by their stored type.
//
//   mapped    shared strings (rich runs joined, phonetic runs left out), inline strings,
//             "_xHHHH_" escapes, numbers, booleans, error codes and cached formula results
//             as text, ISO dates of "d" cells, numbers under a date or time format as text
//             in fixed forms ("2024-01-01", "12:00", "2024-01-01 12:00", "36:00") in the
//             1900 or 1904 date system
//   shown     read as a document: what each cell shows under its number format where that
//             differs from its value's text ("1,234", "5%", "2024/1/1"), in Sheet::shown,
//             counted with the cells' text
//   dropped   formulas (the cached value is read), fonts, merged
//             cells, hidden rows and sheets, comments, drawings, charts, defined names,
//             hyperlinks; chart and dialog sheets
//
// Shared strings and worksheets are read in one streaming pass each; only the workbook and
// styles parts become element trees. Cells beyond row 1,048,576 or column XFD are dropped,
// and the rows and cells that come out of one workbook, gaps included, are bounded by
// OfficeLimits::maxWorkbookCells (tooLarge beyond).

#include "ZelkDoc/Model/Workbook.h"
#include "ZelkOffice/Package/XNode.h"
#include "ZelkOffice/Xlsx/NumberFormat.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zelk::XlsxReader {

// How a number under a date or time format becomes text.
enum class DateKind { date, time, dateTime, elapsed };

using Rows = std::vector<std::vector<CellValue>>;

// The whole file. Throws OfficeError::io ("name: reason") when it cannot be read, and what
// read(data) throws.
Workbook read(const QString& path);
// What a workbook is read for: as it is, or as the tables of a document, whose bounds
// (DocLimits: cells per table and per document as laid out, characters of text) are then
// checked before any row is made.
enum class Purpose { workbook, document };
// Throws OfficeError: the archive's errors, missingPart (no workbook part),
// invalidDocument (a main part that is no workbook), malformedXML for a part needed, and
// tooLarge beyond the cell bound, beyond the text that shared strings may put into cells
// (OfficeLimits::maxSharedStringText), and for a document beyond its bounds.
Workbook readData(const QByteArray& data, Purpose purpose = Purpose::workbook);

// The rows of readData(data) one at a time, for writers that need no more: each sheet's name,
// then every row from the first, gaps as empty rows and each row made dense only as it is
// handed over, so that memory holds the cells the parts store and one row however far apart
// their references lie. Throws what readData throws, before the first row, and what the
// sink throws.
struct RowSink {
    std::function<void(const QString& name)> sheet;
    std::function<void(const std::vector<CellValue>& cells)> row;
};
void readRows(const QByteArray& data, const RowSink& sink);

// One string per x:si, in order: the text of its runs without phonetic runs, escapes decoded.
std::vector<QString> sharedStrings(const QByteArray& part, const QString& partName);

// One entry per x:xf of x:cellXfs: the date kind of its number format, if any.
std::vector<std::optional<DateKind>> styleDateKinds(const XNode& styles);

// One entry per x:xf of x:cellXfs: its number format, custom or built-in.
std::vector<NumberFormat> styleFormats(const XNode& styles);

// The date kind of a number format code (only its first section counts).
std::optional<DateKind> dateKind(const QString& formatCode);

// The rows of one worksheet part, ragged, with gaps as empty cells.
Rows sheetRows(const QByteArray& part, const QString& partName, const std::vector<QString>& shared,
               const std::vector<std::optional<DateKind>>& dateKinds, bool date1904);

struct CellRef {
    int col = 0;  // from 0
    int row = 0;  // from 1
    bool operator==(const CellRef&) const = default;
};
// An A1 reference ("$" ignored, letters of either case); nothing beyond XFD1048576, for a
// range, or for a reference without letters or digits.
std::optional<CellRef> parseRef(QStringView reference);

// One cell from its type ("s", "inlineStr", "str", "e", "b", "d", else a number), its value
// text and its inline text.
CellValue cellValue(QStringView type, const QString& value, const QString& inlineText,
                    const std::vector<QString>& shared, std::optional<DateKind> kind, bool date1904);

// The text of a serial date; nothing (the cell stays a number) for a negative, infinite or
// too large serial.
std::optional<QString> formatSerial(double serial, DateKind kind, bool date1904);

struct CivilDate {
    std::int64_t year = 0;
    int month = 0;
    int day = 0;
    bool operator==(const CivilDate&) const = default;
};
// The proleptic Gregorian date of a day count from 1970-01-01.
CivilDate civil(std::int64_t daysSince1970);

// "_xHHHH_" escapes decoded ("_x000D_" a carriage return, "_x005F_" an underscore);
// anything else, and escapes of no Unicode scalar, as written.
QString decodeEscapes(const QString& text);

}  // namespace zelk::XlsxReader
