#include "ZelkDoc/Image/ImageCodec.h"

#include "ZelkDoc/Image/Internal/Heif.h"
#include "ZelkDoc/Image/SvgGuard.h"
#include "ZelkDoc/Model/SafeInt.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>

#include <png.h>

#include <algorithm>
#include <csetjmp>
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

// ---- PNG written through libpng

void appendBytes(png_structp png, png_bytep data, png_size_t count) {
    static_cast<QByteArray*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
}
void flushNothing(png_structp) {}
// Errors leave through the jump buffer of writePng; warnings are dropped.
[[noreturn]] void pngFailed(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }
void pngWarned(png_structp, png_const_charp) {}

constexpr png_uint_32 kDotsPerMeter = 3780;

class PngWriteStruct {
public:
    PngWriteStruct() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarned);
        if (png) info = png_create_info_struct(png);
    }
    ~PngWriteStruct() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
    PngWriteStruct(const PngWriteStruct&) = delete;
    PngWriteStruct& operator=(const PngWriteStruct&) = delete;
    png_structp png = nullptr;
    png_infop info = nullptr;
};

// Grey, RGB and RGBA pictures of 8 bits a sample without a colour profile, the pictures a
// conversion makes by the hundred: every row Paeth-filtered and deflated at level 4. The
// files come out about the size of Qt's writer (every filter tried on every row, level 6)
// in a third to half of its time. Nothing for other pictures, which Qt writes with their
// profile or palette.
std::optional<QByteArray> writePng(const QImage& source) {
    if (source.colorSpace().isValid()) return std::nullopt;
    QImage image;
    int colorType = PNG_COLOR_TYPE_RGB;
    bool fromRgb32 = false;
    switch (source.format()) {
        case QImage::Format_Grayscale8:
            image = source;
            colorType = PNG_COLOR_TYPE_GRAY;
            break;
        case QImage::Format_RGB888:
            image = source;
            break;
        case QImage::Format_RGB32:
            // Rows go in as they are, libpng dropping the filler byte and turning the order:
            // no copy of the picture (a page drawn at 300 dpi is 35 MB).
            image = source;
            fromRgb32 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
            if (!fromRgb32) image = source.convertToFormat(QImage::Format_RGB888);
            break;
        case QImage::Format_RGBX8888:
            image = source.convertToFormat(QImage::Format_RGB888);
            break;
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
        case QImage::Format_RGBA8888:
        case QImage::Format_RGBA8888_Premultiplied:
            image = source.convertToFormat(QImage::Format_RGBA8888);
            colorType = PNG_COLOR_TYPE_RGB_ALPHA;
            break;
        default:
            return std::nullopt;
    }
    if (image.isNull()) return std::nullopt;
    const auto width = static_cast<png_uint_32>(image.width());
    const auto height = static_cast<png_uint_32>(image.height());

    // Every C++ object of this function exists before the jump buffer is armed, so a jump
    // back leaves nothing behind.
    QByteArray out;
    PngWriteStruct writer;
    if (!writer.png || !writer.info) return std::nullopt;
    png_structp png = writer.png;
    png_infop info = writer.info;
    if (setjmp(png_jmpbuf(png))) return std::nullopt;
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_set_compression_level(png, 4);
    png_set_IHDR(png, info, width, height, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    // Only the pixels go in: the resolution is 96 dpi whatever the source says, as Qt's
    // writer records it for the bare pictures that encode() hands it.
    png_set_pHYs(png, info, kDotsPerMeter, kDotsPerMeter, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    if (fromRgb32) {
        // 0xffRRGGBB in memory, low byte first: B, G, R and the filler.
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    }
    for (png_uint_32 y = 0; y < height; ++y) png_write_row(png, image.constScanLine(static_cast<int>(y)));
    png_write_end(png, info);
    return out;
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
    if (!openForQt(buffer, data)) return true;
    QImageReader reader(&buffer);
    return isWithinLimits(reader);
}

bool openForQt(QBuffer& buffer, const QByteArray& data) {
    if (!chunksWithinData(data)) return false;
    const std::optional<QByteArray> readable = SvgGuard::readable(data);
    if (!readable) return false;
    buffer.setData(*readable);
    return buffer.open(QIODevice::ReadOnly);
}

std::optional<QImage> decode(const QByteArray& data) {
    if (data.isEmpty()) return std::nullopt;
    if (Heif::looksLikeHeif(data)) return Heif::decode(data, false);

    QBuffer buffer;
    if (!openForQt(buffer, data)) return std::nullopt;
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
    if (format == DocImageFormat::png)
        if (std::optional<QByteArray> bytes = writePng(image)) return bytes;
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
    if (const auto format = sniff(bytes)) {
        QBuffer buffer;
        if (openForQt(buffer, bytes)) {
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
