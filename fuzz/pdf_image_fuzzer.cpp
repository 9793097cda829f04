// The image decoder over the image XObjects of a PDF: every image drawn on the first four
// pages (with the colour spaces its page names), then every other image stream among the
// document's first 256 objects. The seeds are small PDFs with uncompressed objects, so that
// mutations land on image dictionaries and sample data rather than on Flate data.
#include "ZelkPDF/Content/GraphicsScanner.h"
#include "ZelkPDF/Content/Internal/Qpdf.h"
#include "ZelkPDF/Content/TextModel.h"
#include "ZelkPDF/Images/PDFImageDecoder.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"
#include "ZelkPlatform/Pdf/PdfNative.h"

#include <algorithm>
#include <cstdint>
#include <set>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::unique_ptr<zelk::PdfDocument> document = zelk::PdfDocument::open(bytes);
    if (!document) return 0;
    std::set<std::int64_t> tried;
    for (int i = 0; i < std::min(document->pageCount(), 4); ++i) {
        const std::optional<zelk::PdfPage> page = document->page(i);
        if (!page) continue;
        const zelk::PageGraphics graphics = zelk::GraphicsScanner::scan(*page, zelk::PageGeometry::of(*page), false);
        for (const zelk::ImagePlacement& placement : graphics.images)
            if (tried.insert(placement.key).second) (void)zelk::PDFImageDecoder::decode(placement);
    }
    QPDF* qpdf = zelk::PdfNative::qpdf(*document);
    if (!qpdf) return 0;
    try {
        std::vector<QPDFObjectHandle> objects = qpdf->getAllObjects();
        if (objects.size() > 256) objects.resize(256);
        for (QPDFObjectHandle& object : objects) {
            if (!object.isStream()) continue;
            QPDFObjectHandle dict = object.getDict();
            if (zelk::PdfObjects::name(dict.getKey("/Subtype")) != "Image") continue;
            const std::int64_t key = zelk::PdfObjects::identity(object);
            if (!tried.insert(key).second) continue;
            zelk::ImagePlacement placement;
            placement.stream = zelk::PdfObjects::ref(object);
            placement.key = key;
            placement.isMask = dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue();
            (void)zelk::PDFImageDecoder::decode(placement);
        }
    } catch (const std::exception&) {
        // qpdf refusing to list a damaged document's objects ends the input.
    }
    return 0;
}
