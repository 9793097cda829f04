// A PDF's pages as reconstruction reads them: the content interpreter with vectors, the
// text layer's glyphs, segments and lines, and every placed image decoded. At most the
// first eight pages, so that one input stays quick.
#include "ZelkPDF/Content/GraphicsScanner.h"
#include "ZelkPDF/Content/TextExtractor.h"
#include "ZelkPDF/Content/TextModel.h"
#include "ZelkPDF/Images/PDFImageDecoder.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::unique_ptr<zelk::PdfDocument> document = zelk::PdfDocument::open(bytes);
    if (!document) return 0;
    for (int i = 0; i < std::min(document->pageCount(), 8); ++i) {
        const std::optional<zelk::PdfPage> page = document->page(i);
        if (!page) continue;
        const zelk::PageGeometry geo = zelk::PageGeometry::of(*page);
        const zelk::PageGraphics graphics = zelk::GraphicsScanner::scan(*page, geo, true);
        zelk::StyleTable styles;
        const std::vector<zelk::Glyph> glyphs = zelk::TextExtractor::glyphsWithScan(*page, geo, styles, graphics);
        std::vector<zelk::Segment> segments = zelk::TextExtractor::segments(glyphs, styles, 0.8);
        zelk::TextExtractor::removeRuby(segments, styles);
        (void)zelk::TextExtractor::lines(std::move(segments), i, styles);
        for (const zelk::ImagePlacement& placement : graphics.images) (void)zelk::PDFImageDecoder::decode(placement);
    }
    return 0;
}
