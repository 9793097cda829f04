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
// Text boxes -> a QTextFrame below the root (never a table) marked kTextBox, holding one block
// per paragraph of the box. Tab stops of a paragraph of the model are its tab positions,
// measured from where its first line starts, as above.
//
// Rule blocks. Qt has no per-edge block borders. A rule is a paragraph holding one space with
// kRuleBlock set; it is drawn by Qt's trailing horizontal ruler
// (QTextFormat::BlockTrailingHorizontalRulerWidth, 100 percent) at the bottom of the block,
// in the paint context's QPalette::Dark, which the PDF renderer sets to white level 0.7.
//
// Attachments -> QTextImageFormat whose name is a document resource (QTextDocument::
// ImageResource) holding the decoded QImage; width and height give the shown size.
//
// Notes. A note's reference mark is the note's number with QTextCharFormat::AlignSuperScript
// and kNoteMark. The notes follow the body below a rule block, one block per paragraph at 0.8
// of the body size, the first of each note opening with its raised number (kNoteMark too) and
// a blank; each of their blocks carries kNoteText, the rule above them kNoteText -1. The RTF
// writer writes the marked notes as notes of the page; the readers of RTF and OpenDocument
// text set the same keys (without the rule), and model() reads them back as notes.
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
    // int, on the first paragraph of a section: the section's index in DocModel::pageTexts,
    // whose headers and footers the pages from this paragraph's on show.
    kSectionStart = QTextFormat::UserProperty + 6,
    // bool true, on a table cell's format: the cell goes on with the text of the cell above it,
    // a row too long to be laid out at once set as several: no line between them.
    kCellContinues = QTextFormat::UserProperty + 7,
    // bool true, on a table's format: its last row goes on in the next table, which is the
    // next part of the same table: no line below it.
    kTableContinues = QTextFormat::UserProperty + 8,
    // bool true, on a frame's format: the frame is a text box (DocTextBox) whose paragraphs
    // it holds; its background is the box's fill, its border the outline, its left margin
    // the box's place and its width the box's width with that margin.
    kTextBox = QTextFormat::UserProperty + 9,
    // std::vector<DocPageTexts>, on the root frame's format: the running texts of the pages,
    // for readers of paged sources whose text has headers and footers (ODT).
    kPageTexts = QTextFormat::UserProperty + 10,
    // int, on a table's format: the table is a later part of the table right before it, a
    // table too long to be laid out at once, and its first rows (this many) repeat that
    // table's header rows, to stand again at the top of the pages this part runs onto.
    kTableHeaderCopy = QTextFormat::UserProperty + 11,
    // int, char: the text is the reference mark of the note of this index (0 for the first
    // note the text refers to).
    kNoteMark = QTextFormat::UserProperty + 12,
    // int, block: the paragraph is one of the text of the note of this index, after the body;
    // -1 on the rule above the notes.
    kNoteText = QTextFormat::UserProperty + 13,
    // bool true: a paragraph that runs over a page's end leaves at least two of its lines on
    // each page, or moves to the next page whole (a word processor's widow and orphan control).
    kKeepTwoLines = QTextFormat::UserProperty + 14,
    // bool true, block: the paragraph ends on the page where the one after it (or the table
    // after it) begins, moving to the next page with it (a word processor's keep with next).
    kKeepWithNext = QTextFormat::UserProperty + 15,
    // bool true, block: the paragraph does not run over a page's end; it moves to the next
    // page whole, unless it begins a page.
    kKeepTogether = QTextFormat::UserProperty + 16,

    // The "ZelkDocx" family: a Word document opened for editing in place
    // (ZelkOffice/DocxEdit). The reader sets them, the writer reads them back; no other layer
    // removes them. "XML text" is an element as the reader serialised it (empty elements in
    // the short form). Where AppKit would hold a key on the paragraph mark, we hold it on the
    // block format, since a QTextBlock has no mark character.

    // QString, block: the paragraph's w:pPr as XML text, empty when it had none.
    kDocxPPr = QTextFormat::UserProperty + 100,
    // QString, block: the paragraph fingerprint taken when the document was read.
    kDocxPSig = QTextFormat::UserProperty + 101,
    // QString, char: the run's w:rPr as XML text, empty when it had none.
    kDocxRPr = QTextFormat::UserProperty + 102,
    // QString, char: the run fingerprint taken when the document was read.
    kDocxRSig = QTextFormat::UserProperty + 103,
    // QString, char (and block, for a block shown as a placeholder): XML that the writer
    // emits instead of the characters (or the paragraph) that carry it.
    kDocxRaw = QTextFormat::UserProperty + 104,
    // bool true, char: text the reader inserted (list labels with their separator, the form
    // feed of a page break before a paragraph); never written.
    kDocxSynthetic = QTextFormat::UserProperty + 105,
    // QString, char: the relationship id of the hyperlink around the run.
    kDocxLinkID = QTextFormat::UserProperty + 106,
    // double, char: the Word-like single line height of the run's font, points.
    kDocxLineHeight = QTextFormat::UserProperty + 107,
    // DocxParagraphBorders (ZelkOffice/DocxEdit/DocxEditModel.h), block: the borders the
    // paged view draws; Qt draws none itself.
    kDocxBorders = QTextFormat::UserProperty + 108,
    // QStringList, char: the inline elements around the piece as read (hyperlinks with all
    // their attributes, smart tags, custom XML), each as its start tag and properties,
    // outermost first; the writer opens them again around the piece.
    kDocxWrappers = QTextFormat::UserProperty + 109,
    // QString, image char: the whole w:r of a picture read from the document.
    kDocxRunXML = QTextFormat::UserProperty + 110,
    // QString, block and table: the XML text of the element the block or table was read
    // from, written back as it is while the content is unchanged.
    kDocxSource = QTextFormat::UserProperty + 111,
    // QByteArray, block and table: the content signature taken when reading ended.
    kDocxContentSig = QTextFormat::UserProperty + 112,
    // int, block and table: the place in reading order; a copy pasted elsewhere
    // repeats it, so the writer writes the kept XML only once.
    kDocxOrdinal = QTextFormat::UserProperty + 113,
    // QString, block and table: the wrappers the item was read inside (content controls,
    // custom XML, a table nested in a cell), as ids joined by "/", outermost first.
    kDocxGroups = QTextFormat::UserProperty + 114,
    // QString, block and table: block-level XML read before the item (bookmarks, comment
    // ranges between paragraphs), and the wrapper path at which it stood.
    kDocxBefore = QTextFormat::UserProperty + 115,
    kDocxBeforePath = QTextFormat::UserProperty + 116,
    // QString, block and table: the same for XML after the last item of its container.
    kDocxAfter = QTextFormat::UserProperty + 117,
    kDocxAfterPath = QTextFormat::UserProperty + 118,
    // int, block: how the paragraph was numbered: 1 its own w:numPr, 2 numbering from its
    // style, 4 the reader put a list label before it.
    kDocxNumbering = QTextFormat::UserProperty + 119,
    // QString, table: the w:tblPr and w:tblGrid as XML text (absent when the table had none).
    kDocxTblPr = QTextFormat::UserProperty + 120,
    kDocxTblGrid = QTextFormat::UserProperty + 121,
    // QStringList, table: per row, the XML text of its w:tblPrEx and w:trPr ("" for none).
    kDocxRowPr = QTextFormat::UserProperty + 122,
    // QString, table: why the table cannot be rebuilt without loss once it is edited (rows
    // inside content controls, a nested table); empty when it can.
    kDocxTableLoss = QTextFormat::UserProperty + 123,
    // QString, cell: the w:tcPr as XML text. bool, cell: the cell stands for a w:tc; Qt's
    // grid cells that no w:tc covers lack it.
    kDocxTcPr = QTextFormat::UserProperty + 124,
    kDocxCell = QTextFormat::UserProperty + 125,
    // QStringList, cell: for a cell that spans rows (a vertical merge), the w:tcPr of each
    // w:tc that continued it, row by row from the second ("" for none).
    kDocxMergedTcPr = QTextFormat::UserProperty + 126,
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
