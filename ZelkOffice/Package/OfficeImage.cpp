#include "ZelkOffice/Package/OfficeImage.h"

#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Image/PictureDecoder.h"
#include "ZelkDoc/Model/DocLimits.h"
#include "ZelkDoc/Model/SafeInt.h"

#include <cmath>

namespace zelk::OfficeImage {
namespace {

bool usable(std::optional<double> side) { return side && std::isfinite(*side) && *side > 0; }

}  // namespace

const QSet<QString>& imageExtensions() {
    static const QSet<QString> extensions = {
        QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("jpe"),
        QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("tif"),  QStringLiteral("tiff"),
        QStringLiteral("emf"), QStringLiteral("wmf"), QStringLiteral("svg"),  QStringLiteral("webp"),
    };
    return extensions;
}

std::optional<DocImageFormat> sniff(const QByteArray& data) { return ImageCodec::sniff(data); }

std::optional<PixelSize> pixelSize(const QByteArray& data) {
    const std::optional<QSize> size = PictureDecoder::declaredSize(data);
    if (!size) return std::nullopt;
    return PixelSize{size->width(), size->height()};
}

std::optional<Prepared> prepare(const DocImage& image) { return ImageCodec::keepOrReencode(image.data); }

std::optional<DocImage> docImage(const QByteArray& data, std::optional<double> widthPt, std::optional<double> heightPt,
                                 const std::optional<QString>& alt) {
    const bool given = usable(widthPt) && usable(heightPt);
    std::optional<DocImage> image =
        ImageCodec::picture(data, {.displayScale = 0.75, .keepCoded = true}, given ? widthPt : std::nullopt,
                            given ? heightPt : std::nullopt);
    if (!image) return std::nullopt;
    if (alt) {
        const QString trimmed = alt->trimmed();
        if (!trimmed.isEmpty()) image->altText = trimmed;
    }
    return image;
}

QSize convertedSize(QSize stored, std::optional<Size> drawn) {
    if (stored.isEmpty()) return {};
    const Size points = drawn ? *drawn : Size{stored.width() * 0.75, stored.height() * 0.75};
    // Whole pixels, the last one only when a real part of it is drawn.
    const auto pixels = [](double side) {
        const double value = std::isfinite(side) ? side * DocLimits::kPictureDensity : 1.0;
        return static_cast<int>(SafeInt::round(std::ceil(value - 1e-6), 1, 100'000));
    };
    QSize size =
        stored.boundedTo(stored.scaled(QSize(pixels(points.width), pixels(points.height)), Qt::KeepAspectRatio))
            .expandedTo(QSize(1, 1));
    const double area = double(size.width()) * size.height();
    if (area > double(DocLimits::maxKeptPicturePixels)) {
        const double f = std::sqrt(double(DocLimits::maxKeptPicturePixels) / area);
        size = QSize(static_cast<int>(SafeInt::round(std::floor(size.width() * f), 1, 100'000)),
                     static_cast<int>(SafeInt::round(std::floor(size.height() * f), 1, 100'000)));
    }
    return size;
}

std::optional<DocImage> converted(const QByteArray& data, QSize stored, QSize size) {
    const std::optional<QImage> image = PictureDecoder::decodeToFit(data, size, DocLimits::maxKeptPicturePixels);
    if (!image || image->isNull()) return std::nullopt;
    std::optional<QByteArray> png = ImageCodec::encode(*image, DocImageFormat::png, 1.0);
    if (!png || png->isEmpty()) return std::nullopt;
    return DocImage::make(std::move(*png), DocImageFormat::png, image->width(), image->height(), stored.width() * 0.75,
                          stored.height() * 0.75);
}

}  // namespace zelk::OfficeImage
