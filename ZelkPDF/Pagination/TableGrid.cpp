#include "ZelkPDF/Pagination/TableGrid.h"

#include "ZelkDoc/Attributed/AttributedText.h"

#include <QAbstractTextDocumentLayout>
#include <QLineF>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include <algorithm>
#include <cmath>

namespace zelk::PDFRenderer {

namespace {

void collectTables(QTextFrame* frame, std::vector<QTextTable*>& out) {
    for (QTextFrame* child : frame->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(child);
            table && table->format().hasProperty(AttributedText::kTableGrid))
            out.push_back(table);
        collectTables(child, out);
    }
}

}  // namespace

TableGrids::TableGrids(const QTextDocument& doc, double pageHeight) {
    std::vector<QTextTable*> tables;
    collectTables(doc.rootFrame(), tables);
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    for (QTextTable* table : tables) {
        const QTextTableFormat tf = table->format();
        Grid grid;
        grid.width = tf.doubleProperty(AttributedText::kTableGrid);
        grid.color = tf.colorProperty(AttributedText::kTableGridColor);
        const QRectF frame = layout->frameBoundingRect(table);
        grid.left = frame.left();
        grid.right = frame.right();
        if (grid.width <= 0 || !frame.isValid()) continue;

        // A cell's left edge and the row's top: the cell's first block less the block's place
        // in the cell and the cell's padding. A row ends where the next one begins (Qt lays rows
        // out edge to edge), but where Qt took the next row to a later page, the row ends below
        // its tallest cell: its last line at the line height of its block, then the padding.
        for (int r = 0; r < table->rows(); ++r) {
            Row row;
            row.top = frame.bottom();
            double contentBottom = frame.top();
            for (int c = 0; c < table->columns();) {
                const QTextTableCell cell = table->cellAt(r, c);
                if (!cell.isValid()) break;
                c = cell.column() + std::max(cell.columnSpan(), 1);
                if (cell.row() != r) continue;
                const QTextTableCellFormat cf = cell.format().toTableCellFormat();
                // The blocks at the cell's ends, found without a cursor: a cursor would measure its
                // place on the line.
                const QTextBlock first = doc.findBlock(cell.firstPosition());
                const QTextBlock last = doc.findBlock(cell.lastPosition());
                const QRectF firstRect = layout->blockBoundingRect(first);
                const QPointF offset = first.layout() ? first.layout()->position() : QPointF();
                row.lefts.push_back(firstRect.left() - offset.x() - cf.leftPadding());
                row.top = std::min(row.top, firstRect.top() - offset.y() - cf.topPadding());
                const QRectF lastRect = last == first ? firstRect : layout->blockBoundingRect(last);
                double bottom = lastRect.bottom();
                if (const QTextLayout* text = last.layout(); text && text->lineCount() > 0) {
                    const QTextLine line = text->lineAt(text->lineCount() - 1);
                    const QTextBlockFormat bf = last.blockFormat();
                    const double factor =
                        bf.lineHeightType() == QTextBlockFormat::ProportionalHeight ? bf.lineHeight() / 100 : 1.0;
                    bottom = std::max(bottom, lastRect.top() + line.y() + line.height() * factor);
                }
                contentBottom =
                    std::max(contentBottom, bottom + last.blockFormat().bottomMargin() + cf.bottomPadding());
            }
            if (row.lefts.empty()) continue;
            row.bottom = contentBottom;
            grid.rows.push_back(std::move(row));
        }
        const auto page = [&](double y) { return pageHeight > 0 ? std::floor(y / pageHeight) : 0.0; };
        for (std::size_t i = 0; i < grid.rows.size(); ++i) {
            Row& row = grid.rows[i];
            if (i + 1 == grid.rows.size()) {
                row.bottom = std::max(row.top, frame.bottom());
            } else if (const double next = grid.rows[i + 1].top; page(next) == page(row.bottom) || next < row.bottom) {
                row.bottom = next;
            }
        }
        if (!grid.rows.empty()) grids_.push_back(std::move(grid));
    }
}

void TableGrids::draw(QPainter& painter, const QRectF& clip, double pixelsPerPoint) const {
    std::vector<QLineF> lines;
    for (const Grid& grid : grids_) {
        if (grid.rows.back().bottom < clip.top() || grid.rows.front().top > clip.bottom()) continue;
        lines.clear();
        const double half = grid.width * pixelsPerPoint / 2;
        auto row = std::lower_bound(grid.rows.begin(), grid.rows.end(), clip.top(),
                                    [](const Row& r, double y) { return r.bottom < y; });
        for (; row != grid.rows.end() && row->top <= clip.bottom(); ++row) {
            // Where the row runs over the page's edge, the line closes it at that edge.
            const double top = std::max(row->top, clip.top() + half);
            const double bottom = std::min(row->bottom, clip.bottom() - half);
            if (bottom < top) continue;
            lines.emplace_back(grid.left, top, grid.right, top);
            const auto next = row + 1;
            const bool sharedBottom =
                next != grid.rows.end() && next->top - row->bottom < half && bottom == row->bottom;
            if (!sharedBottom) lines.emplace_back(grid.left, bottom, grid.right, bottom);
            for (double x : row->lefts) lines.emplace_back(x, top, x, bottom);
            lines.emplace_back(grid.right, top, grid.right, bottom);
        }
        if (lines.empty()) continue;
        painter.save();
        QPen pen(grid.color, grid.width * pixelsPerPoint, Qt::SolidLine, Qt::SquareCap);
        painter.setPen(pen);
        painter.drawLines(lines.data(), static_cast<int>(lines.size()));
        painter.restore();
    }
}

}  // namespace zelk::PDFRenderer
