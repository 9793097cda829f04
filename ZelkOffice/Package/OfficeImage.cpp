#include "ZelkOffice/Package/OfficeImage.h"

#include "ZelkDoc/Image/ImageCodec.h"

#include <QBuffer>
#include <QImageReader>

#include <cmath>

namespace zelk::OfficeImage {
namespace {

std::optional<Prepared> fromBytes(const QByteArray& data) {
    auto coded = ImageCodec::keepOrReencode(data);
    if (!coded) return std::nullopt;
    return Prepared{std::move(coded->data), coded->format, coded->width, coded->height};
}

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
    if (data.isEmpty() || !ImageCodec::chunksWithinData(data)) return std::nullopt;
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0) return std::nullopt;
    return PixelSize{size.width(), size.height()};
}

std::optional<Prepared> prepare(const DocImage& image) { return fromBytes(image.data); }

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

}  // namespace zelk::OfficeImage
