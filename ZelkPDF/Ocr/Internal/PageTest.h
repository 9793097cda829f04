#pragma once
// The need test of one page with what the searchable-PDF writer also wants to know, from one
// scan of the page.

#include "ZelkPDF/Content/GraphicsScanner.h"

#include <cstdint>

namespace zelk {

class PdfPage;

namespace PDFOCR {

struct PageTest {
    // What pageNeedsOCR() answers.
    bool needsText = false;
    bool hasInvisibleText = false;
};

PageTest testPage(const PdfPage& page);

// Glyphs drawn by the runs that textIsUnreadable() judges.
std::int64_t judgedGlyphCount(const PageGraphics& graphics, Size pageSize);

}  // namespace PDFOCR

}  // namespace zelk
