#include "ZelkDoc/Image/ImageCodec.h"

#include "ZelkDoc/Image/Internal/Heif.h"
#include "ZelkDoc/Model/SafeInt.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>

#include <cstring>
#include <memory>
#include <mutex>

namespace zelk::ImageCodec {

namespace {

// Qt refuses any decode above its own allocation limit (256 MB by default), which would
// stop pictures that our pixel guard lets through. The limit is raised to what the largest
// picture the guard accepts needs at 8 bytes a pixel (16-bit RGBA), and no further: it
// stays the backstop for sources that declare no size.
constexpr int kAllocationLimitMB = static_cast<int>((SafeInt::maxImagePixels * 8 + (1 << 20) - 1) / (1 << 20));

void raiseAllocationLimit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (QImageReader::allocationLimit() < kAllocationLimitMB) QImageReader::setAllocationLimit(kAllocationLimitMB);
    });
}

bool pixelCountAllowed(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0) return true;  // size unknown: the decoder decides
    if (width > SafeInt::maxImagePixels || height > SafeInt::maxImagePixels) return false;
    return width * height <= SafeInt::maxImagePixels;
}

}  // namespace

bool isWithinLimits(QImageReader& source) {
    raiseAllocationLimit();
    const QSize size = source.size();
    return pixelCountAllowed(size.width(), size.height());
}

bool chunksWithinData(const QByteArray& data) {
    if (sniff(data) != DocImageFormat::png) return true;
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    const auto size = static_cast<std::size_t>(data.size());
    // Each chunk: a 4-byte length, a 4-byte type, the data and a 4-byte CRC.
    for (std::size_t at = 8; at + 8 <= size;) {
        const std::uint64_t length = (std::uint64_t(p[at]) << 24) | (std::uint64_t(p[at + 1]) << 16) |
                                     (std::uint64_t(p[at + 2]) << 8) | std::uint64_t(p[at + 3]);
        if (std::memcmp(p + at + 4, "IEND", 4) == 0) return true;
        if (length + 12 > size - at) return false;
        at += static_cast<std::size_t>(length) + 12;
    }
    return true;
}

bool isWithinLimits(const QByteArray& data) {
    if (Heif::looksLikeHeif(data)) {
        const std::optional<Heif::Header> header = Heif::header(data);
        return !header || pixelCountAllowed(header->width, header->height);
    }
    QBuffer buffer;
    buffer.setData(data);
    if (!chunksWithinData(data) || !buffer.open(QIODevice::ReadOnly)) return true;
    QImageReader reader(&buffer);
    return isWithinLimits(reader);
}

std::optional<QImage> decode(const QByteArray& data) {
    if (data.isEmpty()) return std::nullopt;
    if (Heif::looksLikeHeif(data)) return Heif::decode(data, false);

    QBuffer buffer;
    buffer.setData(data);
    if (!chunksWithinData(data) || !buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    if (!isWithinLimits(reader)) return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.isNull()) return std::nullopt;
    return image;
}

std::optional<QByteArray> encode(const QImage& image, DocImageFormat format, double quality) {
    if (image.isNull()) return std::nullopt;
    // A view of the same pixels without the text entries the source may carry, so no
    // metadata of the original travels into the new file.
    QImage bare(image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format());
    bare.setColorTable(image.colorTable());
    bare.setColorSpace(image.colorSpace());

    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
    QImageWriter writer(&buffer, format == DocImageFormat::png ? QByteArrayLiteral("png") : QByteArrayLiteral("jpeg"));
    if (format == DocImageFormat::jpeg) writer.setQuality(static_cast<int>(SafeInt::round(quality * 100.0, 0, 100)));
    if (!writer.write(bare)) return std::nullopt;
    buffer.close();
    if (bytes.isEmpty()) return std::nullopt;
    return bytes;
}

std::optional<DocImage> docImage(const QImage& image, std::optional<double> displayWidth,
                                 std::optional<double> displayHeight, std::optional<bool> preferJPEG) {
    const bool opaque = !image.hasAlphaChannel();
    const DocImageFormat format = preferJPEG ? (*preferJPEG ? DocImageFormat::jpeg : DocImageFormat::png)
                                             : (opaque ? DocImageFormat::jpeg : DocImageFormat::png);
    std::optional<QByteArray> bytes = encode(image, format, 0.88);
    if (!bytes) return std::nullopt;
    return DocImage::make(std::move(*bytes), format, image.width(), image.height(), displayWidth, displayHeight);
}

std::optional<DocImageFormat> sniff(const QByteArray& data) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    if (data.size() >= 8 && p[0] == 0x89 && p[1] == 0x50 && p[2] == 0x4E && p[3] == 0x47) return DocImageFormat::png;
    if (data.size() >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return DocImageFormat::jpeg;
    return std::nullopt;
}

std::optional<Coded> keepOrReencode(const QByteArray& bytes) {
    if (bytes.isEmpty()) return std::nullopt;
    if (const auto format = sniff(bytes); format && chunksWithinData(bytes)) {
        QBuffer buffer;
        buffer.setData(bytes);
        if (buffer.open(QIODevice::ReadOnly)) {
            QImageReader reader(&buffer);
            reader.setAutoTransform(false);
            const QSize size = reader.size();
            if (size.isValid() && size.width() > 0 && size.height() > 0) {
                if (!isWithinLimits(reader)) return std::nullopt;
                return Coded{bytes, *format, size.width(), size.height()};
            }
        }
    }
    const auto decoded = decode(bytes);
    if (!decoded || decoded->isNull() || decoded->width() <= 0 || decoded->height() <= 0) return std::nullopt;
    auto png = encode(*decoded, DocImageFormat::png, 1.0);
    if (!png || png->isEmpty()) return std::nullopt;
    return Coded{std::move(*png), DocImageFormat::png, decoded->width(), decoded->height()};
}

std::optional<DocImage> picture(const QByteArray& bytes, const PictureOptions& options,
                                std::optional<double> displayWidth, std::optional<double> displayHeight) {
    const auto scaled = [&](std::optional<double> given, std::int64_t pixels) {
        return given.value_or(static_cast<double>(pixels) * options.displayScale);
    };
    if (options.keepCoded) {
        auto coded = keepOrReencode(bytes);
        if (!coded) return std::nullopt;
        const std::int64_t w = coded->width, h = coded->height;
        return DocImage::make(std::move(coded->data), coded->format, w, h, scaled(displayWidth, w),
                              scaled(displayHeight, h));
    }
    if (bytes.isEmpty()) return std::nullopt;
    const auto image = decode(bytes);
    if (!image || image->isNull()) return std::nullopt;
    return docImage(*image, scaled(displayWidth, image->width()), scaled(displayHeight, image->height()),
                    !image->hasAlphaChannel());
}

}  // namespace zelk::ImageCodec
