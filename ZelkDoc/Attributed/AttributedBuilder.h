#pragma once
// The shape that the rich-text readers (RTF, ODT) collect a document in before it becomes
// attributed text: paragraphs of formatted runs and pictures, and tables of such paragraphs.
// build() lays them into a QTextDocument the way the rest of ZelkDoc/Attributed reads it.

#include "ZelkDoc/Model/DocModel.h"

#include <QString>
#include <QTextFormat>
#include <QTextOption>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QTextBlock;
class QTextDocument;
class QTextTableCell;

namespace zelk::AttributedBuilder {

// A picture as the document's pictures prepared it (DocumentPictures): its coded bytes, which
// the document holds as they are and which are decoded only when laid out.
struct Picture {
    DocImage image;
    double width = 0;   // points
    double height = 0;  // points
};

struct Run {
    QString text;
    QTextCharFormat format;
    std::optional<Picture> picture;
};

struct Paragraph {
    std::vector<Run> runs;
    QTextBlockFormat format;
    // Consecutive paragraphs with the same box stand in one text box frame.
    std::optional<DocTextBox> box;
};

struct Cell {
    std::vector<Paragraph> paragraphs;
    int span = 1;
};

struct Table {
    std::vector<std::vector<Cell>> rows;
};

using Block = std::variant<Paragraph, Table>;

// Adds `run` to the paragraph, joining it to the last run when both are text in one format.
void append(Paragraph& paragraph, Run run);

std::unique_ptr<QTextDocument> build(const std::vector<Block>& blocks, const QFont& defaultFont);

// The frame of a text box (kTextBox), placed within a text area this wide in points (0 when
// the width is not known: the box stays where it is asked to be).
QTextFrameFormat boxFrame(const DocTextBox& box, double contentWidth);
// The box of a frame that boxFrame() made; nothing for other frames.
std::optional<DocTextBox> boxOf(const QTextFrameFormat& format);

// A paragraph's tab stops as Qt's tab positions, for a paragraph whose first line starts this
// far (points) from the text area's edge, and back; stops before the line's start are left out.
QList<QTextOption::Tab> tabPositions(const std::vector<DocTabStop>& stops, double firstLineStart);
std::vector<DocTabStop> tabStopsOf(const QTextBlockFormat& format);

// Every block of a table cell in order, the blocks of tables nested in it included: how the
// readers of attributed text see a cell.
std::vector<QTextBlock> blocksOf(const QTextTableCell& cell);

}  // namespace zelk::AttributedBuilder
