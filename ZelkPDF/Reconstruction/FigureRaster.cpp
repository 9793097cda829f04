// Pictures for the reconstruction: a figure's region rendered from the page, and the visible
// part cut out of an image that the page shows only in part.

#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPDF/Reconstruction/DocumentAnalyzer.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

namespace zelk {

namespace {

constexpr double kPixelsPerPoint = 2.0;
constexpr std::int64_t kMaxSide = 1'000'000;

}  // namespace

std::optional<std::pair<Rect, DocumentAnalyzer::PixelSize>> DocumentAnalyzer::figureRaster(const Rect& rect,
                                                                                           Size pageSize) {
    const Rect r = rect.intersected(Rect(0, 0, pageSize.width, pageSize.height));
    if (r.isNull() || !(r.width() >= 4) || !(r.height() >= 4)) return std::nullopt;
    const PixelSize px{SafeInt::round(kPixelsPerPoint * r.width(), 0, kMaxSide),
                       SafeInt::round(kPixelsPerPoint * r.height(), 0, kMaxSide)};
    if (px.width < 1 || px.height < 1 || px.width > kMaxFigurePixels || px.height > kMaxFigurePixels ||
        px.width * px.height > kMaxFigurePixels)
        return std::nullopt;
    return std::pair{r, px};
}

std::optional<DocImage> DocumentAnalyzer::renderRegion(const PdfPage& page, const PageGeometry& geo, const Rect& rect) {
    const auto raster = figureRaster(rect, geo.size);
    if (!raster) return std::nullopt;
    const Rect& r = raster->first;
    // The page draws the region at the same scale and rounding, so the picture has the size
    // checked above.
    const std::optional<QImage> image = page.renderRegion(r, kPixelsPerPoint);
    if (!image || image->isNull() || image->width() != raster->second.width || image->height() != raster->second.height)
        return std::nullopt;
    const std::optional<PDFImageDecoder::Decoded> encoded =
        PDFImageDecoder::encode(*image, PDFImageDecoder::looksPhotographic(*image), false);
    if (!encoded) return std::nullopt;
    DocImage out;
    out.data = encoded->data;
    out.format = encoded->format;
    out.pixelWidth = encoded->width;
    out.pixelHeight = encoded->height;
    out.displayWidth = r.width();
    out.displayHeight = r.height();
    return out;
}

std::optional<PDFImageDecoder::Decoded> DocumentAnalyzer::crop(const PDFImageDecoder::Decoded& image, const Rect& drawn,
                                                               const Rect& visible) {
    if (drawn.isNull() || !(drawn.width() > 0) || !(drawn.height() > 0)) return std::nullopt;
    const std::optional<QImage> decoded = ImageCodec::decode(image.data);
    if (!decoded || decoded->isNull()) return std::nullopt;
    const double sx = decoded->width() / drawn.width(), sy = decoded->height() / drawn.height();
    const Rect px = Rect((visible.minX() - drawn.minX()) * sx, (visible.minY() - drawn.minY()) * sy,
                         visible.width() * sx, visible.height() * sy)
                        .integral();
    if (px.isNull() || !(px.width() >= 4) || !(px.height() >= 4)) return std::nullopt;
    // Only what lies on the image is cut.
    const Rect cut = px.intersected(Rect(0, 0, decoded->width(), decoded->height()));
    if (cut.isEmpty()) return std::nullopt;
    const auto whole = [](double v) { return static_cast<int>(SafeInt::round(v, 0, 1'000'000'000)); };
    const QImage part = decoded->copy(whole(cut.minX()), whole(cut.minY()), whole(cut.width()), whole(cut.height()));
    if (part.isNull()) return std::nullopt;
    const bool png = image.format == DocImageFormat::png;
    return PDFImageDecoder::encode(part, image.format == DocImageFormat::jpeg, png && part.hasAlphaChannel());
}

}  // namespace zelk
