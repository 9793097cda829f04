#pragma once
// Word documents (DOCX, DOCM, DOTX) into the document model.
//
// Two stages: the package's styles, numbering, theme fonts and properties are parsed into
// the format-near types of DocxStyles.h, DocxNumbering.h, DocxTheme.h and DocxProperties.h;
// the body is then walked once and mapped onto DocModel blocks.
//
// Mapped
//   [X] paragraphs and runs: bold, italic, underline, strike-through, colour, highlight
//       (highlight name, else run shading), size, font name (explicit, theme and East Asian
//       fonts resolved; the East Asian characters of a run take its East Asian font, all
//       others its Latin font, each part a run of its own); sizes and fonts equal to the
//       body's are left to the body
//   [X] footnotes and endnotes: a mark run where they are referred to, the notes in the
//       order of their first reference (one sequence for both kinds), their paragraphs
//       read like a cell's, with their own parts' links; a custom mark is numbered too
//   [X] styles through the basedOn chain over the document defaults; character styles
//   [X] alignment, left indent and tab stops of paragraphs (clear stops honoured, decimal
//       stops as right ones, at most 64)
//   [X] headings: outline level (1 to 9, deeper than 6 shown as 6; "body text" is none),
//       else a "heading N" style name in the chain; "Title" styled paragraphs are level 1
//   [X] title: core properties, else the first non-empty Title-styled paragraph
//   [X] quotes: paragraphs whose style chain reaches "Quote" or "Intense Quote" (by name or
//       id), one quote block each; their indents are left to the style
//   [X] code: consecutive paragraphs whose style chain reaches "Source Code" or "HTML
//       Preformatted" form one code block, lines joined by line feeds, line breaks inside a
//       paragraph kept, final line feeds dropped; no language
//   [X] horizontal rules: a paragraph without text whose only border is the bottom one
//   [X] list items: numbering instance and level, ordered unless the level's format is
//       "bullet", numbers counted per instance with start overrides and restarts of
//       deeper levels
//   [X] tables: column spans, vertical merges (continued cells empty), header rows, grid
//       widths in points (the cells' widths in twips where the grid has none that fit);
//       nested tables flattened into the cell's paragraphs
//   [X] pictures of inline and anchored drawings, through the pixel guard, sized by the
//       drawing's extent, with the description (else title) as alternative text
//   [X] page breaks: page-break runs, page-break-before, section breaks that start a page
//   [X] text boxes (DrawingML and VML): their blocks after the paragraph that anchors them,
//       their paragraphs in the shape's box (solid fill, outline, width, horizontal offset or
//       alignment); framed paragraphs (w:framePr) in a box of the frame's width, place and
//       shading
//   [X] hyperlinks with an http, https or mailto target; other targets keep their text only
//   [X] tracked changes as accepted: insertions and moves read, deletions left out
//   [X] fields: the result as last stored; instructions are not shown
//   [X] page size of the first section, body font size and name (defaults + Normal style)
// Partial
//   [-] paragraphs split at an inline picture or page break: the parts after the first
//       are plain paragraphs
//   [-] lists, headings, quotes and code inside table cells become plain cell paragraphs;
//       rules in cells are left out, pictures stand above their paragraph's text
//   [-] symbol characters (w:sym) mapped for the common bullet codes only
// Dropped
//   [ ] headers, footers, comments
//   [ ] equations, charts, SmartArt, embedded objects, VML pictures
//   [ ] list labels of numbered headings, superscript and subscript, caps, hidden text
//   [ ] empty paragraphs

#include "ZelkDoc/Model/DocModel.h"
#include "ZelkOffice/Package/ZipReader.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace zelk::DocxReader {

// Larger main parts are refused as tooLarge before they are parsed.
inline constexpr qsizetype maxMainPartSize = 268'435'456;

// Throws OfficeError: what the ZIP layer throws (notAZip, encryptedOrLegacyOffice for an
// encrypted or legacy Word file, ...), missingPart, malformedXML for the main part,
// invalidDocument for a main part that is no Word document or has no body, tooLarge.
// Damaged auxiliary parts, pictures and links are skipped, never thrown.
DocModel modelFromData(const QByteArray& data);

// Every entry under `folder` (matched against the lower-cased path) whose lower-cased
// extension is an Office picture extension, as (last path component, bytes), in archive
// order. A read error of an entry propagates.
std::vector<std::pair<QString, QByteArray>> mediaImages(const ZipReader& zip, const QString& folder);

}  // namespace zelk::DocxReader
