#include "ZelkCore/Formats/Internal/SheetDocument.h"

#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkDoc/Model/DocLimits.h"
#include "ZelkOffice/Xlsx/XlsxWriter.h"

#include <algorithm>

namespace zelk::SheetDocument {

namespace {

// From this many columns on, the document's pages lie across (A4 landscape).
constexpr std::size_t kColumnsAcross = 8;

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

}  // namespace

DocModel model(const Workbook& workbook, const QString& title) {
    DocModel doc;
    if (!title.isEmpty()) doc.title = title;
    // Every table within the document's bounds, and the text of all cells, before any is built.
    std::int64_t cells = 0;
    DocLimits::Tally text;
    for (const Sheet& sheet : workbook.sheets) {
        std::size_t rows = 0;
        std::size_t columns = 0;
        usedArea(sheet, rows, columns);
        if (!DocLimits::admit(DocLimits::cells(std::int64_t(rows), std::int64_t(columns)), cells))
            throw OfficeError::tooLarge(QStringLiteral("the sheets' tables hold more cells than a document may"));
        for (std::size_t r = 0; r < rows; ++r)
            for (const CellValue& cell : sheet.rows[r])
                if (const auto* t = cell.as<CellValue::Text>(); t && !text.addCharacters(t->text.size()))
                    throw OfficeError::tooLarge(QStringLiteral("the sheets' cells hold more text than a document may"));
    }
    const bool named = workbook.sheets.size() > 1;
    std::size_t widest = 0;
    for (const Sheet& sheet : workbook.sheets) {
        if (named) doc.blocks.push_back(DocBlock::heading(1, DocParagraph::fromText(sheet.name)));
        std::size_t rows = 0;
        std::size_t columns = 0;
        usedArea(sheet, rows, columns);
        if (rows == 0) continue;
        DocTable table;
        table.rows.reserve(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            const auto& source = sheet.rows[r];
            std::vector<DocTableCell> row;
            row.reserve(columns);
            if (columns > 1 && spansRow(source)) {
                // A title alone in its row runs over the empty cells beside it, as the sheet
                // draws it, rather than wrapping in the first column.
                row.push_back(DocTableCell({DocParagraph::fromText(sheet.shownText(r, 0))}, std::int64_t(columns)));
                table.rows.push_back(std::move(row));
                continue;
            }
            for (std::size_t c = 0; c < columns; ++c)
                row.push_back(DocTableCell::fromText(c < source.size() ? sheet.shownText(r, c) : QString()));
            table.rows.push_back(std::move(row));
        }
        table.headerRows = XlsxWriter::looksLikeHeader(sheet.rows) ? 1 : 0;
        // Column headers stand again on each page; a title does not.
        table.repeatHeader = table.headerRows > 0 && table.rows.front().size() > 1;
        widest = std::max(widest, columns);
        doc.blocks.push_back(DocBlock::table(std::move(table)));
    }
    // A sheet of many columns is set across the page, as it would be printed.
    if (widest >= kColumnsAcross) doc.pageSize = Size{842, 595};
    return doc;
}

}  // namespace zelk::SheetDocument
