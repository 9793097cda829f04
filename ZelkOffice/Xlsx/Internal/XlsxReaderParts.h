#pragma once
// The steps the workbook reader is built from, for tests: shared strings, styles, worksheet
// rows, cells and their dates, references and escapes.

#include "ZelkDoc/Model/Workbook.h"
#include "ZelkOffice/Package/XNode.h"
#include "ZelkOffice/Xlsx/NumberFormat.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace zelk::XlsxReader {

// How a number under a date or time format becomes text.
enum class DateKind { date, time, dateTime, elapsed };

using Rows = std::vector<std::vector<CellValue>>;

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

// "_xHHHH_" escapes decoded ("_x000D_" a carriage return, "_x005F_" an underscore);
// anything else, and escapes of no Unicode scalar, as written.
QString decodeEscapes(const QString& text);

}  // namespace zelk::XlsxReader
