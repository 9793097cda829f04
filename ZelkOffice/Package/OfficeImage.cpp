/*
 * Wraps ImageCodec and PictureDecoder for picture bytes from Office packages and adapts ZIP
 * entries to the loader type of DocumentPictures. Bytes that cannot be used come back as an empty
 * optional, so a caller can leave out one picture and go on with the document.
 */
#include "ZelkOffice/Package/OfficeImage.h"

#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Image/PictureDecoder.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/ZipReader.h"

#include <cmath>

namespace zelk::OfficeImage {
namespace {

bool usable(std::optional<double> side) { return side && std::isfinite(*side) && *side > 0; }

}  // namespace

// The set is built on the first call and lives until the program ends. Its lookup is
// case-sensitive, so an extension has to be lower-cased before it is looked up.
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
    // Both sides count or neither does: a width of 200 with a missing, zero or NaN height passes
    // no size at all, so the codec never gets one side alone.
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

DocumentPictures::Load entryLoader(const ZipReader& zip, const ZipEntry& entry) {
    // The entry is copied into the loader but the reader is only referenced. Only an OfficeError
    // becomes an empty result; other exceptions, such as a failed allocation, pass through.
    return [&zip, entry]() -> std::optional<QByteArray> {
        try {
            return zip.data(entry);
        } catch (const OfficeError&) {
            return std::nullopt;
        }
    };
}

}  // namespace zelk::OfficeImage
