#pragma once
// Attributed text is a QTextDocument. This header is the one place that says how each
// feature of our attributed text is carried by Qt, and it declares every key that Qt has no
// property for. No other file picks QTextFormat::UserProperty numbers.
//
// Lengths. Format lengths (margins, indents, tab positions, border widths, padding, image
// sizes) are in Qt's units of 1/96 inch. The document layout scales some of them to its paint
// device and takes others (block margins and indents) as device pixels, so a layout for
// drawing runs on a device of 96 dpi. Our model and the PDF pages speak points: every length
// passes through formatLength()/pointsFrom(). Font sizes are point sizes.
//
// Paragraphs. One paragraph is one QTextBlock. A paragraph's closing line feed is the block
// boundary; its formatting is the block's char format (QTextCursor::setBlockCharFormat),
// which also sizes an empty paragraph. A line feed inside a run's text is a line break inside
// its paragraph: it is written as U+2028 LINE SEPARATOR, which breaks the line without the
// spacing of a new paragraph.
//
// Code: one block per line, its runs in the monospaced font (the "Menlo-Regular" entry of
// ZelkPlatform/Fonts.h) on a background of white level 0.5 at alpha 0.12.
//
// Paragraph style -> QTextBlockFormat:
//   alignment            setAlignment; natural is Qt::AlignLeft, which follows the text's
//                        direction as AppKit's natural alignment does
//   space before/after   topMargin/bottomMargin. Qt collapses the bottom margin of a block with
//                        the top margin of the next (the larger wins) where AppKit adds them.
//   line height multiple setLineHeight(percent, QTextBlockFormat::ProportionalHeight)
//   head indent          leftMargin
//   first-line indent    textIndent = first-line head indent - head indent (Qt's text indent is
//                        relative to the left margin)
//   tab stops            setTabPositions, left tabs. Qt measures a stop from the start of the
//                        line, AppKit from the text area's edge: a stop is stored as its
//                        AppKit position minus the first-line head indent.
//   header level         setHeadingLevel (the heading's level, limited to the range of int)
//
// Text lists. Qt's QTextList draws its own marker, while our paragraphs already hold theirs
// (a tab, the marker text and a tab at the start of the text). List paragraphs are therefore
// plain blocks with the list's indents and tab stops, and the list itself is recorded in two
// keys below: kListLevel (how many lists the paragraph is nested in, level + 1) and
// kListMarkerFormat (the marker format, "{decimal}", "{disc}" or "{circle}"). The bullet of
// "{disc}" is U+2022, that of "{circle}" U+25E6.
//
// Text tables -> QTextTable without cell spacing, table border or cell borders; its columns
// are the grid positions where some cell begins or ends (grid columns that no cell boundary
// separates are one column), with the model's column widths as fixed widths scaled down to
// the text area, else a width of 100 percent. kTableGrid and kTableGridColor on the table's
// format give the lines around every cell, which the PDF renderer draws for the whole table
// in one pass (Qt's collapsed cell borders cost a lookup of the neighbouring cells for every
// edge, at every layout and every paint). A cell (QTextTableCellFormat: padding, background)
// holds one block per paragraph, each with its alignment. Spans are merged cells. Header
// rows are bold cells on their background; QTextTableFormat::headerRowCount is set only for
// a table whose header repeats (DocTable::repeatHeader), as Qt repeats those rows at the top
// of every page a table runs onto. A table is followed
// by an empty paragraph. Where a table stands first, Qt keeps an empty block before it (a
// document always begins with a block).
//
// Rule blocks. Qt has no per-edge block borders. A rule is a paragraph holding one space with
// kRuleBlock set; it is drawn by Qt's trailing horizontal ruler
// (QTextFormat::BlockTrailingHorizontalRulerWidth, 100 percent) at the bottom of the block,
// in the paint context's QPalette::Dark, which the PDF renderer sets to white level 0.7.
//
// Attachments -> QTextImageFormat whose name is a document resource (QTextDocument::
// ImageResource) holding the decoded QImage; width and height give the shown size.
//
// Notes. A note's reference mark is the note's number with QTextCharFormat::AlignSuperScript.
// The notes follow the body below a rule block, one block per paragraph at 0.8 of the body
// size, the first of each note opening with its raised number and a blank.
//
// Links -> QTextCharFormat anchor with anchorHref. Colours: foreground and background brushes
// in sRGB with alpha. The platform's secondary label colour is black at alpha 0.5.
//
// Page breaks: kPageBreak on the block format of the paragraph that starts a new page (for a
// table, on its first cell's block; a marked block anywhere in a table starts the page with
// the table, as Qt cannot break a table before a cell). Each marked paragraph starts a page of
// its own, also when two marked paragraphs stand next to each other.

#include <QTextFormat>

namespace zelk::AttributedText {

// Every key Qt lacks. The "ZelkDocx" family of the DOCX editor takes numbers from 100 on.
enum Key : int {
    // "ZelkPageBreak", bool true: the paragraph begins a new page.
    kPageBreak = QTextFormat::UserProperty + 0,
    // int: the number of text lists the paragraph stands in (list level + 1).
    kListLevel = QTextFormat::UserProperty + 1,
    // QString: the marker format of the innermost list, "{decimal}", "{disc}" or "{circle}".
    kListMarkerFormat = QTextFormat::UserProperty + 2,
    // bool true: the paragraph is a rule block (a 0.75 pt bottom border, white level 0.7, the
    // width of the text area).
    kRuleBlock = QTextFormat::UserProperty + 3,
    // double, on a table's format: the width in points of the lines around every cell.
    kTableGrid = QTextFormat::UserProperty + 4,
    // QColor, on a table's format: the colour of those lines.
    kTableGridColor = QTextFormat::UserProperty + 5,
};

// The raw name of kPageBreak as files and other layers spell it.
inline constexpr const char* kPageBreakName = "ZelkPageBreak";

inline constexpr const char* kMarkerDecimal = "{decimal}";
inline constexpr const char* kMarkerDisc = "{disc}";
inline constexpr const char* kMarkerCircle = "{circle}";

// Points to Qt format units (1/96 inch) and back.
constexpr double formatLength(double points) { return points * 96.0 / 72.0; }
constexpr double pointsFrom(double formatUnits) { return formatUnits * 72.0 / 96.0; }

}  // namespace zelk::AttributedText
