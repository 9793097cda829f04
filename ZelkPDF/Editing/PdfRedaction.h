#pragma once
// Burning in the redaction marks of the PDF editor (annotations that carry `key`): every page that carries a mark is drawn at
// 300 dpi, each mark's rectangle painted opaque black in that picture whatever the mark's own
// appearance says, and the page replaced in place by a page showing only the picture. The
// page loses its annotations, thumbnail, private data, metadata and form fields, and the text
// the marks covered is taken out of every other place in the file that carries it: outline
// titles, the structure tree, form values, the document information and its XMP metadata.
// Threads: as PdfDocument.

#include "ZelkPlatform/Pdf/PdfDocument.h"

#include <memory>

namespace zelk::PdfRedaction {

// The most pixels a burnt page may have.
inline constexpr double kMaxPixels = 300'000'000;

// The number of marks on all pages.
int count(const PdfDocument& document, const QString& key);
// A copy of `document` with its marks burnt in; `document` is left as it is. Throws
// EngineError::failed when a page cannot be drawn or replaced, or is too large to draw.
std::unique_ptr<PdfDocument> burnIn(const PdfDocument& document, const QString& key);

}  // namespace zelk::PdfRedaction
