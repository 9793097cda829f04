#pragma once
// PowerPoint presentations (PPTX, Transitional or Strict) into the document model: the
// visible slides in presentation order, separated by horizontal rules, each with its titles
// first and then its text, tables and pictures in reading order.
//
// Mapped
//   [X] slide list of the presentation part; slides with show="0" skipped
//   [X] titles (title and centred-title placeholders) as level-2 headings leading the slide;
//       the first one is the document title when the core properties have none
//   [X] text shapes and placeholders: paragraphs and list items (bullet characters and
//       pictures, automatic numbering with counters per level, inherited bullets of body
//       placeholders), alignment, bold, italic, underline, strike-through, colour,
//       highlight, East Asian and Latin font names, line breaks, fields' current text
//   [X] hyperlinks through external relationships, passed through the link filter
//   [X] reading order: rows of shapes whose tops lie within 7 pt of the row's first shape,
//       left to right; document order when any shape has no position. Positions of
//       placeholders without their own frame come from the layout, else the master
//   [X] groups (their own transform not applied) and alternate content (first choice)
//   [X] tables: horizontal and vertical merges, column spans, header row, grid widths
//   [X] pictures through the pixel guard, sized by their frame, with their description
//   [X] speaker notes as quotations, on request
// Dropped
//   [ ] date, footer, slide-number and header placeholders
//   [ ] charts, diagrams, embedded objects, connection shapes, linked pictures
//   [ ] text sizes, theme colours, the slide size, transitions, comments

#include "ZelkDoc/Model/DocModel.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace zelk::PptxReader {

// Groups and alternate content nested deeper than this are refused as malformedXML.
inline constexpr int maxShapeNesting = 256;

// Throws OfficeError: what the ZIP layer throws (notAZip, encryptedOrLegacyOffice, ...),
// missingPart for a missing presentation or slide part, malformedXML for the presentation,
// a slide or their relationships (or shapes nested too deep), invalidDocument when the main
// part is no presentation. Unreachable slides and damaged layouts, masters, notes and
// pictures are skipped.
DocModel readData(const QByteArray& data, bool includeNotes);

// The pictures stored under "ppt/" of the package, as (last path component, bytes) in archive
// order. The names are the package's own: a caller that makes files of them must make them
// safe first. Throws as the ZIP layer for the archive and entries.
std::vector<std::pair<QString, QByteArray>> mediaImagesFromData(const QByteArray& data);

}  // namespace zelk::PptxReader
