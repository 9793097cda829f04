#pragma once
// OpenDocument text (ODT) into attributed text (QTextDocument, the vocabulary of
// ZelkDoc/Attributed/AttributedText.h), streamed over content.xml with the styles of
// styles.xml and content.xml.
//
// Mapped: headings with their outline level; paragraphs with alignment, margins, first-line
// indent and page breaks before them; spans with weight, slant, underline, line-through,
// size, font, colour and background, through the style's parents; links; lists with their
// nesting, bullets or numbers (counted per list, "start-value" honoured) written as the
// "\t1.\t" marker; tables with column spans, rows spanned downwards as empty cells below;
// pictures of the package (frames as characters or paragraphs) behind the pixel guard;
// spaces, tabs and line breaks; paragraph styles' tab stops; notes after the body, numbered
// as their citation; text boxes after the paragraph that holds them, in a frame with the
// fill, line, width and place of their graphic style (kTextBox); the headers and footers
// of the first paragraph's master page (styles.xml), with their page number and count
// fields, on the root frame (kPageTexts). Dropped: annotations, tracked changes, forms,
// shapes other than pictures.

#include <QByteArray>
#include <QString>

#include <memory>

class QTextDocument;

namespace zelk::OdtReader {

// Throws OfficeError for a damaged package or part (missingPart for a package without
// content.xml).
std::unique_ptr<QTextDocument> attributed(const QByteArray& package);

}  // namespace zelk::OdtReader
