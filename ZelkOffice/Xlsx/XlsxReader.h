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

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace zelk::XlsxReader {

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

}  // namespace zelk::XlsxReader
