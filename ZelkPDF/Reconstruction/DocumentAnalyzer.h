#pragma once
// The analysis of one PDF document for one reconstruction or workbook export: the shared
// style table, the analysed pages and what was learnt about the document as a whole. Used
// from one thread.

#include "ZelkPDF/Content/TextModel.h"
#include "ZelkPDF/Reconstruction/Records.h"

#include <memory>
#include <vector>

namespace zelk {

class DocumentAnalyzer {
public:
    explicit DocumentAnalyzer(PDFReconstructionOptions options)
        : styles(std::make_shared<StyleTable>()), options(std::move(options)) {}

    // Every page of the document in reading order: one flow per analysed page, each opening
    // with the page's start. Reads the pages and changes nothing.
    std::vector<Flow> flows() const;

    // Every glyph style of the document is interned here; shared with the builders.
    const std::shared_ptr<StyleTable> styles;
    const PDFReconstructionOptions options;
    // One record per readable page, in page order.
    std::vector<PageAnalysis> pages;
    // The text size that carries the most characters; the size tolerance of reading order.
    double layoutBodySize = 10.0;
    bool isSlideDeck = false;
};

}  // namespace zelk
