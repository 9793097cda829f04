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
#include <utility>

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

TableGrids::TableGrids(const QTextDocument& doc, double pageHeight, const std::function<bool()>& cancelled) {
    std::vector<QTextTable*> tables;
    collectTables(doc.rootFrame(), tables);
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    for (QTextTable* table : tables) {
        const QTextTableFormat tf = table->format();
        Grid grid;
        grid.width = tf.doubleProperty(AttributedText::kTableGrid);
        grid.color = tf.colorProperty(AttributedText::kTableGridColor);
        grid.openBelow = tf.boolProperty(AttributedText::kTableContinues);
        const QRectF frame = layout->frameBoundingRect(table);
        grid.left = frame.left();
        grid.right = frame.right();
        if (grid.width <= 0 || !frame.isValid()) continue;

        // A cell's left edge and the row's top: the cell's first block less the block's place
        // in the cell and the cell's padding. A row ends where the next one begins (Qt lays rows
        // out edge to edge), but where Qt took the next row to a later page, the row ends below
        // its tallest cell: its last line at the line height of its block, then the padding. A
        // cell spanning rows has its left edge in each of them, its top only in the first and
        // its height only in the last; a row that no cell begins in is part of the one above.
        // The left edge of the cell that begins at each column, for the rows below it spans.
        const int rows = table->rows();
        const int columns = table->columns();
        std::vector<double> leftAt(static_cast<std::size_t>(std::max(columns, 0)), 0.0);
        for (int r = 0; r < rows; ++r) {
            if (r % 256 == 255 && cancelled && cancelled()) {
                cancelled_ = true;
                return;
            }
            Row row;
            row.top = frame.bottom();
            double contentBottom = frame.top();
            bool begins = false;
            bool ends = false;
            // The row goes on with the cells of the row above, the first row of a part included.
            bool goesOn = false;
            // A cell's extent from its neighbours in the grid: asking a cell for its row or
            // column makes Qt search the table's cells.
            for (int c = 0; c < columns;) {
                const QTextTableCell cell = table->cellAt(r, c);
                if (!cell.isValid()) break;
                const int start = c;
                do ++c;
                while (c < columns && table->cellAt(r, c) == cell);
                const bool continues = cell.format().boolProperty(AttributedText::kCellContinues);
                goesOn = goesOn || continues;
                const bool through = continues || (r > 0 && table->cellAt(r - 1, start) == cell);
                const bool endsHere = r + 1 >= rows || table->cellAt(r + 1, start) != cell;
                if (through) row.through.push_back(row.lefts.size());
                if (through && !endsHere) {
                    row.lefts.push_back(leftAt[static_cast<std::size_t>(start)]);
                    continue;
                }
                const QTextTableCellFormat cf = cell.format().toTableCellFormat();
                // The blocks at the cell's ends, found without a cursor: a cursor would measure its
                // place on the line.
                const QTextBlock first = doc.findBlock(cell.firstPosition());
                const QRectF firstRect = layout->blockBoundingRect(first);
                const QPointF offset = first.layout() ? first.layout()->position() : QPointF();
                const double left = firstRect.left() - offset.x() - cf.leftPadding();
                row.lefts.push_back(left);
                if (!through || continues) {
                    begins = begins || !through;
                    leftAt[static_cast<std::size_t>(start)] = left;
                    row.top = std::min(row.top, firstRect.top() - offset.y() - cf.topPadding());
                }
                if (!endsHere) continue;
                ends = true;
                const QTextBlock last = doc.findBlock(cell.lastPosition());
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
            // The first row of a part that goes on from the part before is a row of its own, with
            // no line above it.
            if (!begins && goesOn && grid.rows.empty()) {
                begins = true;
                row.goesOn = true;
            }
            if (!begins) {
                // Its cells all come from above: the row above reaches down over it.
                if (!grid.rows.empty() && ends) {
                    Row& above = grid.rows.back();
                    above.bottom = above.ends ? std::max(above.bottom, contentBottom) : contentBottom;
                    above.ends = true;
                }
                continue;
            }
            row.bottom = ends ? contentBottom : row.top;
            row.ends = ends;
            grid.rows.push_back(std::move(row));
        }
        // The table's box as Qt reports it begins inside the first cell's padding: the grid
        // begins at the cells' own left edge, as wide as the table.
        if (!grid.rows.empty()) {
            double left = grid.rows.front().lefts.front();
            for (const Row& row : grid.rows) left = std::min(left, row.lefts.front());
            grid.right = left + frame.width();
            grid.left = left;
        }
        // A row whose cells all go on below reaches the next row wherever that is.
        const auto page = [&](double y) { return pageHeight > 0 ? std::floor(y / pageHeight) : 0.0; };
        for (std::size_t i = 0; i < grid.rows.size(); ++i) {
            Row& row = grid.rows[i];
            if (i + 1 == grid.rows.size()) {
                row.bottom = std::max(row.top, frame.bottom());
            } else if (const double next = grid.rows[i + 1].top;
                       !row.ends || page(next) == page(row.bottom) || next < row.bottom) {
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
        bool first = true;
        for (; row != grid.rows.end() && row->top <= clip.bottom(); ++row) {
            // Where the row runs over the page's edge, the line closes it at that edge.
            const double top = std::max(row->top, clip.top() + half);
            const double bottom = std::min(row->bottom, clip.bottom() - half);
            if (bottom < top) continue;
            if (row->goesOn && row->top >= clip.top()) {
                // Going on from the part above on this page: no line between them.
                first = false;
            } else if (std::exchange(first, false) || row->through.empty()) {
                lines.emplace_back(grid.left, top, grid.right, top);
            } else {
                // No line across a cell that comes down from the row above, unless the page
                // begins here.
                double x = grid.left;
                for (std::size_t k : row->through) {
                    if (row->lefts[k] > x) lines.emplace_back(x, top, row->lefts[k], top);
                    x = k + 1 < row->lefts.size() ? row->lefts[k + 1] : grid.right;
                }
                if (grid.right > x) lines.emplace_back(x, top, grid.right, top);
            }
            const auto next = row + 1;
            const bool sharedBottom =
                next != grid.rows.end() && next->top - row->bottom < half && bottom == row->bottom;
            const bool open = grid.openBelow && next == grid.rows.end() && bottom == row->bottom;
            if (!sharedBottom && !open) lines.emplace_back(grid.left, bottom, grid.right, bottom);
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
