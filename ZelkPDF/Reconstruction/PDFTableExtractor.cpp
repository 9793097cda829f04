/*
 * Turns an analysed document into a workbook with one sheet per flow. workbook runs the analyzer,
 * measures all flows together and shares one BlockBuilder between the sheets, calling rows for
 * each flow. rows derives column positions from the lines that have several segments and sorts
 * their text into those columns, while detected tables keep their own grid. Cell contents go
 * through CellValue::guess, except where segments are joined as text.
 */
#include "ZelkPDF/Reconstruction/PDFTableExtractor.h"

#include "ZelkPDF/Reconstruction/DocStats.h"
#include "ZelkPlatform/Base/PreferredLanguage.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include <algorithm>

namespace zelk::PDFTableExtractor {

namespace {

// Serves both as the widest spread of one cluster and as the slack when a segment is matched to a
// column. Because the values agree, the mean of a cluster lies within reach of each edge that went
// into it.
constexpr double kColumnTolerance = 8.0;

bool isEmpty(const CellValue& cell) { return cell.kind() == CellValue::Kind::empty; }

}  // namespace

// Returns the mean of each group in ascending order, and nothing for no positions. The distance is
// measured from the group's smallest member, not the previous one, so a chain of close values
// cannot stretch a group beyond tol. Positions 10, 16, 20 with tol 8 give 13 and 20.
std::vector<double> cluster(std::vector<double> positions, double tol) {
    std::sort(positions.begin(), positions.end());
    std::vector<double> means;
    std::vector<double> group;
    const auto close = [&] {
        double sum = 0;
        for (double v : group) sum += v;
        means.push_back(sum / static_cast<double>(group.size()));
        group.clear();
    };
    for (double x : positions) {
        if (!group.empty() && x - group.front() > tol) close();
        group.push_back(x);
    }
    // The last group has no successor to close it. The test also prevents a division by zero when
    // there were no positions.
    if (!group.empty()) close();
    return means;
}

std::vector<std::vector<CellValue>> rows(const Flow& flow, const BlockBuilder& builder, const StyleTable& styles) {
    std::vector<double> edges;
    // Lines of a single segment are left out, so the indents of running text do not create
    // columns.
    for (const FlowItem& item : flow)
        if (const TextLine* line = item.as<TextLine>(); line && line->segments.size() >= 2)
            for (const Segment& s : line->segments) edges.push_back(s.rect.minX());
    const std::vector<double> columns = cluster(std::move(edges), kColumnTolerance);

    std::vector<std::vector<CellValue>> out;
    for (const FlowItem& item : flow) {
        if (const TextLine* line = item.as<TextLine>()) {
            // With fewer than two columns there is nothing to align to, so the whole line goes
            // into the first cell.
            if (line->segments.size() < 2 || columns.size() < 2) {
                out.push_back({CellValue::guess(builder.lineText(*line))});
                continue;
            }
            std::vector<CellValue> row;
            for (const Segment& segment : line->segments) {
                // Wrapping the segment in a line of its own lets lineText produce the text of just
                // that segment.
                const QString text = builder.lineText(TextLine({segment}, line->page, styles));
                std::size_t c = 0;
                // Columns ascend, so the last match wins. With columns at 50 and 200, a segment
                // starting at 195 goes to index 1 and one at 190 to index 0.
                for (std::size_t i = 0; i < columns.size(); ++i)
                    if (columns[i] <= segment.rect.minX() + kColumnTolerance) c = i;
                while (row.size() < c) row.push_back(CellValue::empty());
                if (row.size() > c) {
                    if (const CellValue::Text* joined = row[c].as<CellValue::Text>())
                        row[c] = CellValue::text(joined->text + u' ' + text);
                    else
                        row[c] = CellValue::guess(text);
                } else {
                    // The padding above has filled the row up to c cells, so the new cell lands
                    // exactly in column c.
                    row.push_back(CellValue::guess(text));
                }
            }
            out.push_back(std::move(row));
        } else if (const TableGrid* table = item.as<TableGrid>()) {
            // Sets the table off from the content above it with a blank row. Directly after
            // another table the blank row is already there, so no second one is added.
            if (!out.empty() &&
                std::any_of(out.back().begin(), out.back().end(), [](const CellValue& v) { return !isEmpty(v); }))
                out.emplace_back();
            for (const std::vector<TableGrid::Cell>& gridRow : table->rows) {
                std::vector<CellValue> row;
                for (const TableGrid::Cell& cell : gridRow) {
                    if (cell.continuation) {
                        row.push_back(CellValue::empty());
                    } else {
                        QStringList texts;
                        for (const DocParagraph& p : builder.cellParagraphs(cell.lines)) texts.push_back(p.plainText());
                        row.push_back(CellValue::guess(texts.join(u'\n')));
                    }
                    // A cell with a colSpan of 3 is followed by two empty ones, which keeps the
                    // cells to its right in their columns.
                    for (std::int64_t k = 1; k < cell.colSpan; ++k) row.push_back(CellValue::empty());
                }
                out.push_back(std::move(row));
            }
            out.emplace_back();
        }
    }

    // Rows are trimmed before the end of the sheet, because a row holding only empty cells must
    // first shrink to nothing to be dropped there. Blank rows further up stay as separators.
    for (std::vector<CellValue>& row : out)
        while (!row.empty() && isEmpty(row.back())) row.pop_back();
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

// Only the English form has a space before the number: "Page 3" but "ページ3".
QString sheetName(std::int64_t number, bool japanese) {
    return (japanese ? QStringLiteral("ページ") : QStringLiteral("Page ")) + QString::number(number);
}

Workbook workbook(const PdfDocument& document, bool ocrWhenNeeded, const QStringList& languages,
                  const DocumentAnalyzer::Progress& progress, const DocumentAnalyzer::Cancelled& cancelled) {
    DocumentAnalyzer analyzer(PDFReconstructionOptions(false, ocrWhenNeeded, true, true, languages, false));
    DocumentAnalyzer::Progress scaled;
    if (progress) scaled = [&progress](double v) { progress(v * 0.95); };
    analyzer.analyze(document, scaled, cancelled);
    if (cancelled && cancelled()) return {};

    const std::vector<Flow> flows = analyzer.takeFlows();
    // The flows hold everything of the pages from here on but their numbers.
    std::vector<std::int64_t> indices;
    // The page numbers must be saved before the pages are released, since the flows are addressed
    // by position alone.
    for (const PageAnalysis& page : analyzer.pages) indices.push_back(page.index);
    std::vector<PageAnalysis>().swap(analyzer.pages);
    const BlockBuilder builder(analyzer.styles, DocStats::compute(flows, *analyzer.styles));
    const bool japanese = prefersJapanese();

    Workbook out;
    for (std::size_t i = 0; i < flows.size(); ++i) {
        // Indices count from zero, so index 4 is named page 5. A flow without a matching page is
        // numbered by its own position.
        const std::int64_t number = i < indices.size() ? indices[i] + 1 : static_cast<std::int64_t>(i) + 1;
        out.sheets.push_back(Sheet{sheetName(number, japanese), rows(flows[i], builder, *analyzer.styles)});
    }
    // A document without flows still yields one empty sheet, so a completed run returns at least
    // one.
    if (out.sheets.empty()) out.sheets.push_back(Sheet{sheetName(1, japanese), {}});
    if (progress) progress(1.0);
    return out;
}

}  // namespace zelk::PDFTableExtractor
