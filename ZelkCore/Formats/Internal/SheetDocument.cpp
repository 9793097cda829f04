#include "ZelkCore/Formats/Internal/SheetDocument.h"

#include "ZelkDoc/Attributed/AttributedConverter.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkDoc/Model/DocLimits.h"
#include "ZelkOffice/Xlsx/NumberFormat.h"
#include "ZelkOffice/Xlsx/XlsxWriter.h"

#include <QFontMetricsF>
#include <QImage>

#include <algorithm>

namespace zelk::SheetDocument {

namespace {

// From this many columns on, the document's pages lie across (A4 landscape).
constexpr std::size_t kColumnsAcross = 8;
// ... and so do columns this many times wider than an upright page's text.
constexpr double kWiderThanUpright = 1.25;
constexpr double kSheetTextSize = 10;

// The used area: one past the last row and the last column holding a filled cell.
void usedArea(const Sheet& sheet, std::size_t& rows, std::size_t& columns) {
    rows = columns = 0;
    for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
        const auto& row = sheet.rows[r];
        for (std::size_t c = row.size(); c > 0; --c) {
            if (row[c - 1].kind() != CellValue::Kind::empty) {
                rows = r + 1;
                columns = std::max(columns, c);
                break;
            }
        }
    }
}

// A row whose only filled cell is a text in the first column.
bool spansRow(const std::vector<CellValue>& row) {
    if (row.empty() || row.front().kind() != CellValue::Kind::text) return false;
    return std::all_of(row.begin() + 1, row.end(),
                       [](const CellValue& cell) { return cell.kind() == CellValue::Kind::empty; });
}

// A column is as wide as the sheet makes it (its width counted in the font's digits), or else
// as its longest text (a title running across the row aside) up to kWidestColumn digits; an
// empty column is kEmptyColumn digits wide.
constexpr double kWidestColumn = 40;
constexpr double kEmptyColumn = 1.5;
// The room a cell leaves beside its text, and its lines, in points.
constexpr double kCellRoom = 12;

double characters(const QString& text) {
    double n = 0;
    for (const QChar ch : text) {
        if (ch.isLowSurrogate()) continue;
        const char16_t u = ch.unicode();
        const bool full = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3) ||
                          (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                          (u >= 0xFFE0 && u <= 0xFFE6) || ch.isHighSurrogate();
        n += full ? 2 : 1;
    }
    return n;
}

// The columns' widths in points for text of `bodySize` in the documents' font: the widest
// line of each column measured in bold, as a header would be set, so that its words do not
// break. Only lines nearly as long as the longest so far (counted in characters, a
// full-width one as two) are measured.
// The metrics of the cells' text in bold, in points.
QFontMetricsF cellMetrics(double bodySize) {
    QFont font = AttributedConverter::baseFont(bodySize, std::nullopt);
    font.setBold(true);
    QImage points72(1, 1, QImage::Format_ARGB32);
    points72.setDotsPerMeterX(2835);
    points72.setDotsPerMeterY(2835);
    return QFontMetricsF(font, &points72);
}

std::vector<double> columnWidths(const Sheet& sheet, std::size_t rows, const std::vector<std::size_t>& columns,
                                 double bodySize) {
    const QFontMetricsF metrics = cellMetrics(bodySize);
    const double digit = metrics.horizontalAdvance(QStringLiteral("0"));
    std::vector<double> chars(columns.size(), 0);
    std::vector<double> widest(columns.size(), 0);
    for (std::size_t r = 0; r < rows; ++r) {
        const auto& row = sheet.rows[r];
        if (columns.size() > 1 && spansRow(row)) continue;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const std::size_t c = columns[k];
            if (c >= row.size() || row[c].kind() == CellValue::Kind::empty) continue;
            for (const QString& line : sheet.shownText(r, c).split(u'\n')) {
                const double n = characters(line);
                if (n + 3 < chars[k] || widest[k] >= kWidestColumn * digit) continue;
                chars[k] = std::max(chars[k], n);
                widest[k] = std::max(widest[k], metrics.horizontalAdvance(line));
            }
        }
    }
    std::vector<double> points(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const std::size_t c = columns[k];
        double w = kEmptyColumn * digit;
        if (c < sheet.columnWidths.size() && sheet.columnWidths[c] > 0) {
            w = sheet.columnWidths[c] * digit;
        } else if (chars[k] > 0) {
            w = std::min(widest[k], kWidestColumn * digit);
        }
        points[k] = w + kCellRoom;
    }
    return points;
}

// What a cell shows. A number in the general way in a column the sheet gives a width is
// rounded to fit that width, as the sheet shows it, rather than wrapped; `room` holds the
// text width of each column in points, 0 where the sheet gives none.
QString cellText(const Sheet& sheet, std::size_t r, std::size_t c, const std::vector<double>& room,
                 const QFontMetricsF& metrics) {
    const bool general = c < room.size() && room[c] > 0 && r < sheet.rows.size() && c < sheet.rows[r].size() &&
                         !(r < sheet.shown.size() && c < sheet.shown[r].size() && !sheet.shown[r][c].isNull());
    const auto* number = general ? sheet.rows[r][c].as<CellValue::Number>() : nullptr;
    if (!number) return sheet.shownText(r, c);
    return NumberFormat::generalFitting(
        number->value, [&](const QString& text) { return metrics.horizontalAdvance(text) <= room[c]; });
}

// Widths above a common cap are lowered to it, the cap chosen so that the sum is `width`;
// unchanged when they fit.
void fitWidths(std::vector<double>& widths, double width) {
    double total = 0;
    for (const double w : widths) total += w;
    if (total <= width || widths.empty()) return;
    std::vector<double> sorted = widths;
    std::sort(sorted.begin(), sorted.end());
    // Below the k-th narrowest, every wider column takes the cap.
    double below = 0;
    double cap = width / static_cast<double>(sorted.size());
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        const double rest = static_cast<double>(sorted.size() - k);
        const double candidate = (width - below) / rest;
        if (candidate <= sorted[k]) {
            cap = candidate;
            break;
        }
        below += sorted[k];
    }
    for (double& w : widths) w = std::min(w, cap);
}

// The columns of the used area the sheet shows: hidden ones (0 wide) are left out, as the
// sheet leaves them out on screen and in print.
std::vector<std::size_t> shownColumns(const Sheet& sheet, std::size_t columns) {
    std::vector<std::size_t> out;
    for (std::size_t c = 0; c < columns; ++c)
        if (c >= sheet.columnWidths.size() || sheet.columnWidths[c] != 0) out.push_back(c);
    if (out.empty() && columns > 0) out.push_back(0);
    return out;
}

}  // namespace

DocModel model(const Workbook& workbook, const QString& title) {
    DocModel doc;
    if (!title.isEmpty()) doc.title = title;
    // Sheets print in a spreadsheet's own size of text.
    doc.bodyFontSize = kSheetTextSize;
    // Every table within the document's bounds, and the text of all cells, before any is built.
    std::int64_t cells = 0;
    DocLimits::Tally text;
    for (const Sheet& sheet : workbook.sheets) {
        std::size_t rows = 0;
        std::size_t columns = 0;
        usedArea(sheet, rows, columns);
        // A long sheet becomes several tables (below), so only its rows must fit a table.
        const std::int64_t sheetCells = DocLimits::cells(std::int64_t(rows), std::int64_t(columns));
        if (std::int64_t(columns) > DocLimits::maxTableCells || sheetCells > DocLimits::maxDocumentCells - cells)
            throw OfficeError::tooLarge(QStringLiteral("the sheets' tables hold more cells than a document may"));
        cells += sheetCells;
        for (std::size_t r = 0; r < rows; ++r)
            for (const CellValue& cell : sheet.rows[r])
                if (const auto* t = cell.as<CellValue::Text>(); t && !text.addCharacters(t->text.size()))
                    throw OfficeError::tooLarge(QStringLiteral("the sheets' cells hold more text than a document may"));
    }
    const bool named = workbook.sheets.size() > 1;
    std::size_t widest = 0;
    double widestPoints = 0;
    for (const Sheet& sheet : workbook.sheets) {
        if (named) doc.blocks.push_back(DocBlock::heading(1, DocParagraph::fromText(sheet.name)));
        std::size_t rows = 0;
        std::size_t columns = 0;
        usedArea(sheet, rows, columns);
        if (rows == 0) continue;
        const std::vector<std::size_t> shown = shownColumns(sheet, columns);
        columns = shown.size();
        const QFontMetricsF metrics = cellMetrics(doc.bodyFontSize);
        std::vector<double> room(sheet.columnWidths.size(), 0);
        for (std::size_t c = 0; c < room.size(); ++c)
            room[c] = std::max(0.0, sheet.columnWidths[c]) * metrics.horizontalAdvance(QStringLiteral("0"));
        DocTable table;
        table.rows.reserve(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            const auto& source = sheet.rows[r];
            std::vector<DocTableCell> row;
            row.reserve(columns);
            if (columns > 1 && shown.front() == 0 && spansRow(source)) {
                // A title alone in its row runs over the empty cells beside it, as the sheet
                // draws it, rather than wrapping in the first column.
                row.push_back(DocTableCell({DocParagraph::fromText(sheet.shownText(r, 0))}, std::int64_t(columns)));
                table.rows.push_back(std::move(row));
                continue;
            }
            for (const std::size_t c : shown)
                row.push_back(DocTableCell::fromText(c < source.size() ? cellText(sheet, r, c, room, metrics) : QString()));
            table.rows.push_back(std::move(row));
        }
        table.columnWidths = columnWidths(sheet, rows, shown, doc.bodyFontSize);
        table.headerRows = XlsxWriter::looksLikeHeader(sheet.rows) ? 1 : 0;
        // Column headers stand again on each page; a title does not.
        table.repeatHeader = table.headerRows > 0 && table.rows.front().size() > 1;
        widest = std::max(widest, columns);
        double width = 0;
        for (const double w : *table.columnWidths) width += w;
        widestPoints = std::max(widestPoints, width);
        // A long sheet is laid out as tables of at most a table's cells, one after the other
        // and each under the sheet's header row, so that its cost stays linear in the rows.
        const std::size_t perTable = std::max<std::size_t>(1, std::size_t(DocLimits::maxTableCells) / columns);
        if (table.rows.size() <= perTable) {
            doc.blocks.push_back(DocBlock::table(std::move(table)));
            continue;
        }
        const std::size_t head = table.headerRows > 0 ? 1 : 0;
        const std::size_t body = std::max<std::size_t>(1, perTable - head);
        for (std::size_t from = head; from < table.rows.size(); from += body) {
            DocTable part;
            part.columnWidths = table.columnWidths;
            part.headerRows = table.headerRows;
            part.repeatHeader = table.repeatHeader;
            part.continuesTable = from > head;
            part.rows.reserve(head + body);
            if (head) part.rows.push_back(table.rows.front());
            for (std::size_t r = from; r < std::min(from + body, table.rows.size()); ++r)
                part.rows.push_back(std::move(table.rows[r]));
            doc.blocks.push_back(DocBlock::table(std::move(part)));
        }
    }
    // A sheet of many columns, or of columns much wider together than an upright page, is set
    // across the page, as it would be printed.
    const double uprightWidth = DocModel::a4.width - 120;
    if (widest >= kColumnsAcross || widestPoints > kWiderThanUpright * uprightWidth) doc.pageSize = Size{842, 595};
    // Tables wider than the page give up the width of their widest columns, so that short
    // values keep their lines and only long texts wrap.
    const double pageWidth = (doc.pageSize ? doc.pageSize->width : DocModel::a4.width) - 120;
    for (DocBlock& block : doc.blocks)
        if (DocTable* table = block.as<DocTable>(); table && table->columnWidths) fitWidths(*table->columnWidths, pageWidth);
    return doc;
}

}  // namespace zelk::SheetDocument
