#pragma once
// The analysis of one PDF document for one reconstruction or workbook export: the shared
// style table, the analysed pages and what was learnt about the document as a whole. Used
// from one thread.

#include "ZelkPDF/Content/TextModel.h"
#include "ZelkPDF/Images/PDFImageDecoder.h"
#include "ZelkPDF/Reconstruction/Records.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zelk {

class PdfPage;

class DocumentAnalyzer {
public:
    explicit DocumentAnalyzer(PDFReconstructionOptions options)
        : styles(std::make_shared<StyleTable>()), options(std::move(options)) {}

    // Every page of the document in reading order: one flow per analysed page, each opening
    // with the page's start. Reads the pages and changes nothing.
    std::vector<Flow> flows() const;

    // The largest picture of a figure, in pixels; also the limit of each side.
    static constexpr std::int64_t kMaxFigurePixels = 40'000'000;

    struct PixelSize {
        std::int64_t width = 0;
        std::int64_t height = 0;
        bool operator==(const PixelSize&) const = default;
    };
    // The part of `rect` on a page of `pageSize` and its pixels at 144 dpi (2 a point); nothing
    // when that part is under 4 pt either way or the picture exceeds kMaxFigurePixels.
    static std::optional<std::pair<Rect, PixelSize>> figureRaster(const Rect& rect, Size pageSize);

    // A region of the page (in its analysis space) drawn over white at 144 dpi, PNG or, when
    // it looks like a photograph, JPEG, shown at the size of its part on the page. Nothing
    // where figureRaster gives nothing (so nothing is drawn or allocated then) or drawing or
    // encoding fails. Only the size of `geo` is read.
    static std::optional<DocImage> renderRegion(const PdfPage& page, const PageGeometry& geo, const Rect& rect);

    // The visible part of an image drawn whole at `drawn`, in the image's own format (PNG with
    // its alpha); nothing when `drawn` has no area, the image does not decode or the part is
    // under 4 pixels either way.
    static std::optional<PDFImageDecoder::Decoded> crop(const PDFImageDecoder::Decoded& image, const Rect& drawn,
                                                        const Rect& visible);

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
