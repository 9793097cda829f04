#include "ZelkPDF/Images/PDFImageExtractor.h"

#include "ZelkPDF/Content/GraphicsScanner.h"
#include "ZelkPDF/Content/TextModel.h"
#include "ZelkPDF/Images/PDFImageDecoder.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include <unordered_map>
#include <unordered_set>

namespace zelk::PDFImageExtractor {

std::vector<PageImage> images(const PdfDocument& document, const std::function<void(int page)>& beforePage) {
    std::vector<PageImage> out;
    std::unordered_set<std::int64_t> seenStreams;
    // Pictures met so far by content hash. Equal hashes are compared byte for byte: the hash
    // samples large data, so two different pictures may share one.
    std::unordered_map<std::uint64_t, std::vector<QByteArray>> seenPictures;
    for (int index = 0; index < document.pageCount(); ++index) {
        if (beforePage) beforePage(index);
        const std::optional<PdfPage> page = document.page(index);
        if (!page) continue;
        const PageGraphics graphics = GraphicsScanner::scan(*page, PageGeometry::of(*page), false);
        for (const ImagePlacement& placement : graphics.images) {
            if (placement.isMask) continue;
            if (placement.pixelWidth < 8 || placement.pixelHeight < 8) continue;
            // A stream is tried once, at its first drawing, whether or not it decodes.
            if (!seenStreams.insert(placement.key).second) continue;
            const std::optional<PDFImageDecoder::Decoded> decoded = PDFImageDecoder::decode(placement);
            if (!decoded) continue;
            std::vector<QByteArray>& same = seenPictures[ContentHash::hash(decoded->data)];
            bool repeat = false;
            for (const QByteArray& earlier : same)
                if (earlier == decoded->data) repeat = true;
            if (repeat) continue;
            same.push_back(decoded->data);
            out.push_back({index, DocImage::make(decoded->data, decoded->format, decoded->width, decoded->height,
                                                 placement.rect.width(), placement.rect.height())});
        }
    }
    return out;
}

}  // namespace zelk::PDFImageExtractor
