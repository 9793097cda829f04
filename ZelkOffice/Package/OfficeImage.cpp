#include "ZelkOffice/Package/OfficeImage.h"

#include "ZelkDoc/Image/ImageCodec.h"

#include <QBuffer>
#include <QImageReader>

#include <cmath>

namespace zelk::OfficeImage {
namespace {

std::optional<Prepared> fromBytes(const QByteArray& data) {
    if (data.isEmpty()) return std::nullopt;
    if (const auto format = sniff(data)) {
        if (const auto size = pixelSize(data)) return Prepared{data, *format, size->width, size->height};
    }
    const auto decoded = ImageCodec::decode(data);
    if (!decoded || decoded->isNull() || decoded->width() <= 0 || decoded->height() <= 0) return std::nullopt;
    const auto png = ImageCodec::encode(*decoded, DocImageFormat::png, 1.0);
    if (!png || png->isEmpty()) return std::nullopt;
    return Prepared{*png, DocImageFormat::png, decoded->width(), decoded->height()};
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

std::optional<DocImageFormat> sniff(const QByteArray& data) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    if (data.size() >= 8 && p[0] == 0x89 && p[1] == 0x50 && p[2] == 0x4E && p[3] == 0x47) return DocImageFormat::png;
    if (data.size() >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return DocImageFormat::jpeg;
    return std::nullopt;
}

std::optional<PixelSize> pixelSize(const QByteArray& data) {
    if (data.isEmpty()) return std::nullopt;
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
    const auto prepared = fromBytes(data);
    if (!prepared || prepared->width <= 0 || prepared->height <= 0) return std::nullopt;
    double width = double(prepared->width) * 0.75;
    double height = double(prepared->height) * 0.75;
    if (usable(widthPt) && usable(heightPt)) {
        width = *widthPt;
        height = *heightPt;
    }
    std::optional<QString> altText;
    if (alt) {
        const QString trimmed = alt->trimmed();
        if (!trimmed.isEmpty()) altText = trimmed;
    }
    return DocImage::make(prepared->data, prepared->format, prepared->width, prepared->height, width, height, altText);
}

}  // namespace zelk::OfficeImage
