/*
 * Lays paragraphs, pictures, tables and text boxes into a QTextDocument, and translates text box
 * frames and tab stops between the model's points and Qt's formats in both directions. Builder
 * moves one cursor through the document; its first_ flag tells whether the next content fills the
 * block at the cursor or opens a new one, so each step that moves the cursor must leave the flag
 * right. boxFrame() and boxOf() mirror each other, as do tabPositions() and tabStopsOf(), and a
 * change to one needs the matching change in the other.
 */
#include "ZelkDoc/Attributed/AttributedBuilder.h"

#include "ZelkDoc/Attributed/AttributedText.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace zelk::AttributedBuilder {

namespace {

using AttributedText::formatLength;

// Upper bound for a table's columns, whatever its spans add up to: spans totalling 5000 give 1000
// columns, and cells that start beyond them are dropped.
constexpr int kMaxColumns = 1000;

class Builder {
public:
    explicit Builder(const QFont& defaultFont) : doc_(std::make_unique<QTextDocument>()), cursor_(doc_.get()) {
        doc_->setUndoRedoEnabled(false);
        doc_->setDefaultFont(defaultFont);
    }

    std::unique_ptr<QTextDocument> run(const std::vector<Block>& blocks) {
        // One edit for the whole document: Qt then scans its frames once, not once a table.
        cursor_.beginEditBlock();
        for (const Block& block : blocks) {
            if (const auto* p = std::get_if<Paragraph>(&block))
                paragraph(*p);
            else
                table(std::get<Table>(block));
        }
        cursor_.endEditBlock();
        // Gives the document away, so a Builder can run only once.
        return std::move(doc_);
    }

private:
    // Formats the waiting block if there is one, else adds a block. Always inserting would leave
    // an empty paragraph at the start of the document or of a box.
    void nextBlock(const QTextBlockFormat& format) {
        if (first_) {
            cursor_.setBlockFormat(format);
            first_ = false;
        } else {
            cursor_.insertBlock(format);
        }
    }

    // The cursor is a parameter because table cells are filled through a cursor of their own. A
    // run with a picture inserts only the picture; its text is not used.
    void runs(QTextCursor& at, const Paragraph& p) {
        for (const Run& run : p.runs) {
            if (!run.picture) {
                if (!run.text.isEmpty()) at.insertText(run.text, run.format);
                continue;
            }
            // The image format finds its picture by this name, so the counter runs through the
            // whole document: a repeated name would replace the earlier picture.
            const QString name = QStringLiteral("rich-text-image:%1").arg(++images_);
            doc_->addResource(QTextDocument::ImageResource, QUrl(name), QVariant::fromValue(run.picture->image));
            QTextImageFormat f;
            f.setName(name);
            f.setWidth(formatLength(run.picture->width));
            f.setHeight(formatLength(run.picture->height));
            at.insertImage(f);
        }
    }

    // For paragraphs with boxes A, A, B and none, the first opens a frame, the second stays in it,
    // the third closes it and opens another, and the fourth closes that one.
    void paragraph(const Paragraph& p) {
        if (box_ && p.box != box_) closeBox();
        if (p.box && !box_) {
            if (first_)
                first_ = false;
            else
                cursor_.insertBlock();
            box_ = p.box;
            // The 0 stands for an unknown text width, so the box is not fitted to the text area.
            boxFrame_ = cursor_.insertFrame(boxFrame(*p.box, 0));
            // A new frame comes with an empty block, which nextBlock() must fill instead of adding
            // a second one.
            first_ = true;
        }
        nextBlock(p.format);
        runs(cursor_, p);
    }

    // The cursor leaves the box for the block Qt keeps after it.
    void closeBox() {
        if (!boxFrame_) return;
        // The step to the next block leaves the frame only from its last position, so the cursor
        // goes there first.
        cursor_ = boxFrame_->lastCursorPosition();
        cursor_.movePosition(QTextCursor::NextBlock);
        boxFrame_ = nullptr;
        box_.reset();
        first_ = true;
    }

    // An empty table returns before closeBox(), so it does not interrupt an open text box. The
    // column count is the largest sum of spans in a row: rows with spans 2+1 and 1+1+1+1 give 4.
    void table(const Table& t) {
        if (t.rows.empty()) return;
        closeBox();
        int columns = 1;
        for (const auto& row : t.rows) {
            int sum = 0;
            for (const Cell& c : row) sum += std::max(1, c.span);
            columns = std::max(columns, sum);
        }
        columns = std::min(columns, kMaxColumns);
        if (first_)
            first_ = false;
        else
            cursor_.insertBlock();
        QTextTableFormat tf;
        tf.setBorderCollapse(true);
        tf.setCellPadding(formatLength(4));
        QTextTable* table = cursor_.insertTable(static_cast<int>(t.rows.size()), columns, tf);
        for (int r = 0; r < static_cast<int>(t.rows.size()); ++r) {
            int column = 0;
            for (const Cell& c : t.rows[static_cast<std::size_t>(r)]) {
                if (column >= columns) break;
                // Cuts a span at the table's edge: at column 3 of 4, a span of 5 becomes 1. The
                // check above keeps the upper bound at 1 or more, which std::clamp needs.
                const int span = std::clamp(c.span, 1, columns - column);
                if (span > 1) table->mergeCells(r, column, 1, span);
                // Fetched after the merge, so that the cursor stands in the merged cell. That cell
                // already holds one block, which takes the first paragraph's format.
                QTextCursor at = table->cellAt(r, column).firstCursorPosition();
                bool firstInCell = true;
                for (const Paragraph& p : c.paragraphs) {
                    if (firstInCell) {
                        at.setBlockFormat(p.format);
                        firstInCell = false;
                    } else {
                        at.insertBlock(p.format);
                    }
                    runs(at, p);
                }
                column += span;
            }
        }
        // first_ stays false here, unlike after a box: the block after the table is left empty and
        // the next content opens its own.
        cursor_ = table->lastCursorPosition();
        cursor_.movePosition(QTextCursor::NextBlock);
    }

    // Declared before cursor_, which is constructed from it.
    std::unique_ptr<QTextDocument> doc_;
    QTextCursor cursor_;
    bool first_ = true;  // the block at the cursor is still unused
    int images_ = 0;
    std::optional<DocTextBox> box_;  // of the open text box
    // Owned by the document; null while no box is open.
    QTextFrame* boxFrame_ = nullptr;
};

// Word's and other word processors' space between a text box's outline and its text.
constexpr double kBoxPadding = 4;  // points

// Depth first, so blocks come out in document order. Each iterator step is either a child frame,
// which is entered, or a block.
void collectBlocks(const QTextFrame::iterator& begin, const QTextFrame::iterator& end, std::vector<QTextBlock>& into) {
    for (auto it = begin; it != end; ++it) {
        if (const QTextFrame* child = it.currentFrame())
            collectBlocks(child->begin(), child->end(), into);
        else if (it.currentBlock().isValid())
            into.push_back(it.currentBlock());
    }
}

}  // namespace

std::vector<QTextBlock> blocksOf(const QTextTableCell& cell) {
    std::vector<QTextBlock> blocks;
    collectBlocks(cell.begin(), cell.end(), blocks);
    return blocks;
}

// Only neighbouring text runs join: "ab" and "cd" in one format become "abcd", while a picture
// between them keeps them apart.
void append(Paragraph& paragraph, Run run) {
    if (!run.picture && !paragraph.runs.empty() && !paragraph.runs.back().picture &&
        paragraph.runs.back().format == run.format) {
        paragraph.runs.back().text += run.text;
        return;
    }
    paragraph.runs.push_back(std::move(run));
}

// In a text area of 400 points, a box 300 wide at 150 moves left to 100, and the frame width is
// stored as 400, since it includes the left margin. A missing or zero width fills the area if its
// width is known, else no width is set.
QTextFrameFormat boxFrame(const DocTextBox& box, double contentWidth) {
    QTextFrameFormat f;
    f.setProperty(AttributedText::kTextBox, true);
    const auto finite = [](double v, double fallback) { return std::isfinite(v) ? v : fallback; };
    double width = box.width ? std::max(finite(*box.width, 0), 0.0) : 0;
    double left = std::max(finite(box.left, 0), 0.0);
    if (contentWidth > 0) {
        if (width <= 0 || width > contentWidth) width = contentWidth;
        // The width was limited just above, so the upper bound cannot fall below zero.
        left = std::clamp(left, 0.0, contentWidth - width);
    }
    // Sets all four margins, so it must come before the left margin or it would wipe it out.
    f.setMargin(0);
    f.setLeftMargin(formatLength(left));
    if (width > 0) f.setWidth(QTextLength(QTextLength::FixedLength, formatLength(left + width)));
    f.setPadding(formatLength(kBoxPadding));
    if (box.fill)
        f.setBackground(
            QColor::fromRgbF(float(box.fill->r), float(box.fill->g), float(box.fill->b), float(box.fill->a)));
    // An outline needs a colour and a positive, finite width, and is drawn at most 20 points
    // thick. Otherwise the border is switched off explicitly, which boxOf() reads back as no
    // outline.
    if (box.outline && box.outlineWidth > 0 && std::isfinite(box.outlineWidth)) {
        f.setBorder(formatLength(std::min(box.outlineWidth, 20.0)));
        f.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        f.setBorderBrush(QColor::fromRgbF(float(box.outline->r), float(box.outline->g), float(box.outline->b),
                                          float(box.outline->a)));
    } else {
        f.setBorder(0);
        f.setBorderStyle(QTextFrameFormat::BorderStyle_None);
    }
    return f;
}

std::optional<DocTextBox> boxOf(const QTextFrameFormat& f) {
    if (!f.boolProperty(AttributedText::kTextBox)) return std::nullopt;
    const auto color = [](const QBrush& brush) -> std::optional<DocColor> {
        if (brush.style() == Qt::NoBrush) return std::nullopt;
        // Converted to RGB first, so that colours held in another model give usable components.
        const QColor c = brush.color().toRgb();
        return DocColor{c.redF(), c.greenF(), c.blueF(), c.alphaF()};
    };
    DocTextBox box;
    box.fill = color(f.background());
    if (f.border() > 0 && f.borderStyle() != QTextFrameFormat::BorderStyle_None) {
        box.outline = color(f.borderBrush());
        box.outlineWidth = AttributedText::pointsFrom(f.border());
    }
    box.left = AttributedText::pointsFrom(f.leftMargin());
    // Undoes the sum made in boxFrame(): a stored width of 400 with a left margin of 100 gives
    // 300. Any other length type leaves the width unset.
    if (f.width().type() == QTextLength::FixedLength)
        box.width = std::max(AttributedText::pointsFrom(f.width().rawValue()) - box.left, 0.0);
    return box;
}

// Qt measures from the start of the line, the model from the edge of the text area: with a first
// line at 36, a stop at 100 becomes 64, and one at 20 would be -16 and is dropped.
QList<QTextOption::Tab> tabPositions(const std::vector<DocTabStop>& stops, double firstLineStart) {
    QList<QTextOption::Tab> tabs;
    for (const DocTabStop& stop : stops) {
        const double at = stop.position - firstLineStart;
        if (!std::isfinite(at) || at <= 0) continue;
        const QTextOption::TabType type = stop.kind == DocTabStop::Kind::right    ? QTextOption::RightTab
                                          : stop.kind == DocTabStop::Kind::center ? QTextOption::CenterTab
                                                                                  : QTextOption::LeftTab;
        tabs << QTextOption::Tab(formatLength(at), type);
    }
    return tabs;
}

std::vector<DocTabStop> tabStopsOf(const QTextBlockFormat& format) {
    std::vector<DocTabStop> stops;
    // Left margin plus text indent is where the first line starts; adding it turns 64 back into
    // 100 for a start of 36.
    const double start = AttributedText::pointsFrom(format.leftMargin() + format.textIndent());
    for (const QTextOption::Tab& tab : format.tabPositions()) {
        DocTabStop stop;
        stop.position = AttributedText::pointsFrom(tab.position) + start;
        // Qt's delimiter tabs have no case of their own here and come back as left stops.
        stop.kind = tab.type == QTextOption::RightTab    ? DocTabStop::Kind::right
                    : tab.type == QTextOption::CenterTab ? DocTabStop::Kind::center
                                                         : DocTabStop::Kind::left;
        stops.push_back(stop);
    }
    return stops;
}

// Each call uses a fresh Builder, and the caller owns the document it returns.
std::unique_ptr<QTextDocument> build(const std::vector<Block>& blocks, const QFont& defaultFont) {
    return Builder(defaultFont).run(blocks);
}

}  // namespace zelk::AttributedBuilder
