#pragma once
// The pages of an open PdfDocument as the PDF editor reorganises them: turning, removing,
// moving, blank pages, duplicates and pages copied in from other documents, and the crop box.
// Every change goes through qpdf and ends with PdfDocument::contentChanged(). Indices are
// from 0 in document order; an index without a page changes nothing and answers false.
//
// Pages copied from another document keep reading their streams from it until the document
// is written: the caller keeps the source alive as long as the target (see copyPages).
// Threads: as PdfDocument.

#include "ZelkPlatform/Base/Geometry.h"

#include <set>
#include <vector>

namespace zelk {

class PdfDocument;

namespace PdfPages {

// The size of a blank page that has no neighbour: A4 portrait.
inline constexpr Size kDefaultBlankSize{595.28, 841.89};

// (rotation + degrees) reduced into 0...359.
int normalizedRotation(int rotation, int degrees);
bool rotate(PdfDocument& document, int page, int degrees);
bool remove(PdfDocument& document, int page);
// Moves the pages at `sources` (positions before the move), in ascending order, into the
// gap before `destination` (also counted before the move; the page count means the end).
void move(PdfDocument& document, const std::set<int>& sources, int destination);
// An empty page of `size` with its media box at the origin, at min(index, page count).
bool insertBlank(PdfDocument& document, int index, Size size);
// A copy of the page right after it, its annotations copied too (not shared with the page
// it came from) and its form fields made its own.
bool duplicate(PdfDocument& document, int page);
// Copies every page of `source` into `document` from `index` (clamped to the page count) on,
// their annotations and form fields brought along; the number of pages copied. `source`
// must stay alive as long as `document`.
int copyPages(PdfDocument& document, const PdfDocument& source, int index);
// Sets or (with a null rectangle) drops the page's crop box, in page space.
bool setCropBox(PdfDocument& document, int page, const Rect& box);
// Whether the page carries a crop box that differs from its media box.
bool hasCropBox(const PdfDocument& document, int page);

}  // namespace PdfPages

}  // namespace zelk
