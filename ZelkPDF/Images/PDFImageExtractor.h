#pragma once
// Every distinct raster image of a PDF, page by page, as pictures ready for the document
// model: each page's content scanned for images only, each image decoded, repeats dropped
// (the same stream drawn again, or other streams whose pictures encode to the same bytes),
// each picture given the size at which it is first seen on the page.

#include "ZelkDoc/Model/DocModel.h"

#include <functional>
#include <vector>

namespace zelk {

class PdfDocument;

namespace PDFImageExtractor {

struct PageImage {
    // The page on which the image is first drawn, from 0.
    int pageIndex = 0;
    // Its pixel size, and as display size the visible part of its first drawing in points.
    DocImage image;

    bool operator==(const PageImage&) const = default;
};

// In page order and, within a page, in drawing order. Never fails: what cannot be read is
// left out. `beforePage`, when given, is called with each page index before that page is
// read (for progress; it may throw to stop).
std::vector<PageImage> images(const PdfDocument& document, const std::function<void(int page)>& beforePage = {});

}  // namespace PDFImageExtractor

}  // namespace zelk
