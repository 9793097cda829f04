#include "ZelkDoc/Attributed/AttributedBuilder.h"

#include "ZelkDoc/Attributed/AttributedText.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <algorithm>

namespace zelk::AttributedBuilder {

namespace {

using AttributedText::formatLength;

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
        return std::move(doc_);
    }

private:
    void nextBlock(const QTextBlockFormat& format) {
        if (first_) {
            cursor_.setBlockFormat(format);
            first_ = false;
        } else {
            cursor_.insertBlock(format);
        }
    }

    void runs(QTextCursor& at, const Paragraph& p) {
        for (const Run& run : p.runs) {
            if (!run.picture) {
                if (!run.text.isEmpty()) at.insertText(run.text, run.format);
                continue;
            }
            const QString name = QStringLiteral("rich-text-image:%1").arg(++images_);
            doc_->addResource(QTextDocument::ImageResource, QUrl(name), QVariant::fromValue(run.picture->image));
            QTextImageFormat f;
            f.setName(name);
            f.setWidth(formatLength(run.picture->width));
            f.setHeight(formatLength(run.picture->height));
            at.insertImage(f);
        }
    }

    void paragraph(const Paragraph& p) {
        nextBlock(p.format);
        runs(cursor_, p);
    }

    void table(const Table& t) {
        if (t.rows.empty()) return;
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
                const int span = std::clamp(c.span, 1, columns - column);
                if (span > 1) table->mergeCells(r, column, 1, span);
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
        cursor_ = table->lastCursorPosition();
        cursor_.movePosition(QTextCursor::NextBlock);
    }

    std::unique_ptr<QTextDocument> doc_;
    QTextCursor cursor_;
    bool first_ = true;
    int images_ = 0;
};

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

void append(Paragraph& paragraph, Run run) {
    if (!run.picture && !paragraph.runs.empty() && !paragraph.runs.back().picture &&
        paragraph.runs.back().format == run.format) {
        paragraph.runs.back().text += run.text;
        return;
    }
    paragraph.runs.push_back(std::move(run));
}

std::unique_ptr<QTextDocument> build(const std::vector<Block>& blocks, const QFont& defaultFont) {
    return Builder(defaultFont).run(blocks);
}

}  // namespace zelk::AttributedBuilder
