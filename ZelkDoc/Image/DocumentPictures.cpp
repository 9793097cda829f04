/*
 * Turns the pictures a document reader meets into model pictures, loading and judging each key
 * once and remembering the outcome, failures included. picture() fills the entry, prepared() picks
 * the kept bytes or one conversion per pixel size, and converted() decodes and re-encodes. Two
 * totals run across the calls: stored pixels spent on conversions, which stops further ones, and
 * bytes handed out, which is only counted here.
 */
#include "ZelkDoc/Image/DocumentPictures.h"

#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Image/PictureDecoder.h"
#include "ZelkDoc/Model/SafeInt.h"

#include <cmath>

namespace zelk {

std::optional<DocImage> DocumentPictures::picture(const QString& key, const Load& load, std::optional<Size> drawn) {
    if (drawn && !(std::isfinite(drawn->width) && std::isfinite(drawn->height) && drawn->width > 0 &&
                   drawn->height > 0))
        drawn.reset();
    // A failed load leaves an entry with neither kept nor other bytes, so later calls return
    // nothing without loading again.
    auto [at, fresh] = stored_.try_emplace(key);
    Stored& stored = at->second;
    if (fresh) {
        const std::optional<QByteArray> bytes = load();
        if (bytes && ImageCodec::isWithinLimits(*bytes)) {
            const std::optional<QSize> size = PictureDecoder::declaredSize(*bytes);
            if (ImageCodec::sniff(*bytes) || !size) {
                stored.kept = ImageCodec::picture(*bytes, {.displayScale = 0.75, .keepCoded = true});
            } else {
                stored.other = *bytes;
                stored.size = *size;
            }
        }
    }
    std::optional<DocImage> image = prepared(stored, drawn);
    if (!image) return std::nullopt;
    referencedBytes_ += image->data.size();
    if (drawn) {
        image->displayWidth = drawn->width;
        image->displayHeight = drawn->height;
    }
    return image;
}

const std::optional<DocImage>& DocumentPictures::prepared(Stored& stored, std::optional<Size> drawn) {
    if (stored.other.isEmpty()) return stored.kept;
    const QSize size = convertedSize(stored.size, drawn);
    auto [known, first] = stored.converted.try_emplace({size.width(), size.height()});
    if (!first) return known->second;
    // The charge is the stored size, not the target: a 4000 × 3000 picture converted for two sizes
    // costs 24 million pixels. A refused size keeps its empty entry and stays refused.
    const std::int64_t pixels = std::int64_t(stored.size.width()) * stored.size.height();
    if (pixels > DocLimits::maxDecodedPicturePixels - decodedPixels_) return known->second;
    decodedPixels_ += pixels;
    known->second = converted(stored.other, stored.size, size);
    return known->second;
}

QSize DocumentPictures::convertedSize(QSize stored, std::optional<Size> drawn) {
    if (stored.isEmpty()) return {};
    const Size points = drawn ? *drawn : Size{stored.width() * 0.75, stored.height() * 0.75};
    // Whole pixels, the last one only when a real part of it is drawn.
    const auto pixels = [](double side) {
        // The small tolerance absorbs rounding noise: 100.0000001 gives 100 pixels, 100.2 gives
        // 101.
        const double value = std::isfinite(side) ? side * DocLimits::kPictureDensity : 1.0;
        return static_cast<int>(SafeInt::round(std::ceil(value - 1e-6), 1, 100'000));
    };
    QSize size =
        stored.boundedTo(stored.scaled(QSize(pixels(points.width), pixels(points.height)), Qt::KeepAspectRatio))
            .expandedTo(QSize(1, 1));
    const double area = double(size.width()) * size.height();
    if (area > double(DocLimits::maxKeptPicturePixels)) {
        // Both sides shrink by the square root, so an area four times the limit halves each side;
        // rounding down keeps the product from creeping back over it.
        const double f = std::sqrt(double(DocLimits::maxKeptPicturePixels) / area);
        size = QSize(static_cast<int>(SafeInt::round(std::floor(size.width() * f), 1, 100'000)),
                     static_cast<int>(SafeInt::round(std::floor(size.height() * f), 1, 100'000)));
    }
    return size;
}

std::optional<DocImage> DocumentPictures::converted(const QByteArray& data, QSize stored, QSize size) {
    const std::optional<QImage> image = PictureDecoder::decodeToFit(data, size, DocLimits::maxKeptPicturePixels);
    if (!image || image->isNull()) return std::nullopt;
    std::optional<QByteArray> png = ImageCodec::encode(*image, DocImageFormat::png, 1.0);
    if (!png || png->isEmpty()) return std::nullopt;
    return DocImage::make(std::move(*png), DocImageFormat::png, image->width(), image->height(), stored.width() * 0.75,
                          stored.height() * 0.75);
}

}  // namespace zelk
