/*
 * Probes, decodes and encodes image files held in memory. probe() reports format, size and image
 * count; decode() takes that probe and has checkSize() refuse a missing or excessive size before
 * any pixels are decoded. JPEG goes through libjpeg-turbo, HEIF through its own codec and the rest
 * through Qt, with a reduced-size path for large PNG and still WebP pictures. decodedBytes()
 * estimates the memory of the same decode, so the two must choose sizes by the same rules.
 * encode() adds metadata to the finished bytes, except for HEIF, which takes it while encoding.
 */
#include "ZelkDoc/Image/ImageFile.h"

#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Image/Internal/Gif.h"
#include "ZelkDoc/Image/Internal/Heif.h"
#include "ZelkDoc/Image/Internal/Webp.h"
#include "ZelkDoc/Image/PictureDecoder.h"
#include "ZelkDoc/Model/SafeInt.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <lcms2.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace zelk::ImageFile {

namespace {

// Maps the names Qt's readers report. A format without an entry of its own becomes other, which
// decode() can still read through Qt.
ImageFormat formatNamed(const QByteArray& name) {
    if (name == "png") return ImageFormat::png;
    if (name == "jpeg" || name == "jpg") return ImageFormat::jpeg;
    if (name == "tiff" || name == "tif") return ImageFormat::tiff;
    if (name == "gif") return ImageFormat::gif;
    if (name == "webp") return ImageFormat::webp;
    if (name == "bmp") return ImageFormat::bmp;
    return ImageFormat::other;
}

// ---- JPEG through libjpeg-turbo: DCT scaling, CMYK, the ICC profile

struct TjDeleter {
    // unique_ptr calls this only for a non-null handle, so a failed tjInitDecompress needs no
    // cleanup.
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

struct JpegMarkers {
    // The profile's chunks joined together; empty when the file carries none.
    QByteArray icc;
    bool adobe = false;  // an Adobe APP14 segment: CMYK samples are stored inverted
};

// Walks the segments before the first scan: the ICC profile's chunks (APP2, in sequence
// order) and whether an Adobe segment is present.
JpegMarkers jpegMarkers(const QByteArray& data) {
    JpegMarkers found;
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    const std::size_t size = static_cast<std::size_t>(data.size());
    std::map<int, QByteArray> chunks;
    // Starts behind the two-byte start-of-image marker. Each turn needs four bytes: the marker and
    // the length that follows it.
    std::size_t i = 2;
    while (i + 4 <= size && p[i] == 0xFF) {
        const unsigned char marker = p[i + 1];
        // These markers (start of image, restart, TEM) stand alone without a length field, so
        // reading one would misplace every later step.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            i += 2;
            continue;
        }
        // At start of scan the entropy-coded data begins, which cannot be walked by lengths; at
        // end of image nothing follows.
        if (marker == 0xDA || marker == 0xD9) break;
        // The length counts its own two bytes but not the marker: 16 means a body of 14. A segment
        // that claims to reach past the data ends the walk, and what was found before it stands.
        const std::size_t length = be16(p + i + 2);
        if (length < 2 || i + 2 + length > size) break;
        const unsigned char* body = p + i + 4;
        const std::size_t bodySize = length - 2;
        // The 14 bytes before the profile data are the 12-byte signature, the chunk's number and
        // the chunk count. Chunks are keyed by number, so a repeated number replaces the earlier
        // chunk.
        if (marker == 0xE2 && bodySize > 14 && std::memcmp(body, "ICC_PROFILE\0", 12) == 0)
            chunks[body[12]] =
                QByteArray(reinterpret_cast<const char*>(body + 14), static_cast<qsizetype>(bodySize - 14));
        if (marker == 0xEE && bodySize >= 5 && std::memcmp(body, "Adobe", 5) == 0) found.adobe = true;
        i += 2 + length;
    }
    // The map iterates in ascending chunk number, which restores the profile even when its
    // segments are out of order in the file.
    for (const auto& [index, chunk] : chunks) found.icc += chunk;
    return found;
}

// CMYK samples to RGB32: through the file's CMYK profile into sRGB when it has one, else by
// the plain formula.
QImage cmykToRgb(const std::vector<unsigned char>& cmyk, int width, int height, const JpegMarkers& markers) {
    QImage out(width, height, QImage::Format_RGB32);
    if (out.isNull()) return out;
    // A profile that does not open, or that is not for CMYK, leaves the transform null, and the
    // rows below fall back to the formula.
    cmsHPROFILE source =
        markers.icc.isEmpty()
            ? nullptr
            : cmsOpenProfileFromMem(markers.icc.constData(), static_cast<cmsUInt32Number>(markers.icc.size()));
    cmsHTRANSFORM transform = nullptr;
    if (source && cmsGetColorSpace(source) == cmsSigCmykData) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        // The reversed input type undoes Adobe's inversion inside the transform. BGRA is how a
        // QRgb lies in memory on a little-endian machine, so rows can be written straight into the
        // image.
        transform = cmsCreateTransform(source, markers.adobe ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb, TYPE_BGRA_8,
                                       INTENT_PERCEPTUAL, 0);
        // Little CMS allows the profiles to be closed once the transform exists; only the
        // transform has to live through the rows.
        cmsCloseProfile(srgb);
    }
    if (source) cmsCloseProfile(source);
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = cmyk.data() + static_cast<std::size_t>(y) * row;
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        if (transform) {
            cmsDoTransform(transform, in, dst, static_cast<cmsUInt32Number>(width));
            // The transform does not write the fourth byte, which Qt expects to be 0xFF in this
            // format.
            for (int x = 0; x < width; ++x) dst[x] |= 0xFF000000u;
            continue;
        }
        for (int x = 0; x < width; ++x, in += 4) {
            // Ink amounts 0...255; inverted files store 255 minus the amount.
            const int c = markers.adobe ? 255 - in[0] : in[0];
            const int m = markers.adobe ? 255 - in[1] : in[1];
            const int yy = markers.adobe ? 255 - in[2] : in[2];
            const int k = markers.adobe ? 255 - in[3] : in[3];
            // Each channel is the light that both its ink and black let through: with c = 100 and
            // k = 55 red is 155 × 200 / 255 = 121, and full black gives 0 whatever the other inks.
            dst[x] = qRgb((255 - c) * (255 - k) / 255, (255 - m) * (255 - k) / 255, (255 - yy) * (255 - k) / 255);
        }
    }
    if (transform) {
        cmsDeleteTransform(transform);
        // Only the transform's output is known to be sRGB; pixels from the formula stay untagged.
        out.setColorSpace(QColorSpace::SRgb);
    }
    return out;
}

// Decodes a JPEG at full size when atLeastLongEdge is zero or less, otherwise possibly reduced.
// Every failure leaves as an ImageError, and the handle is freed on each way out.
QImage decodeJpeg(const QByteArray& data, std::int64_t atLeastLongEdge) {
    const TjHandle handle(tjInitDecompress());
    if (!handle) throw ImageError(ImageError::Kind::unreadable);
    auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const auto size = static_cast<unsigned long>(data.size());
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes, size, &width, &height, &subsampling, &colourspace) != 0)
        throw ImageError(ImageError::Kind::unreadable);
    // The limit applies to the declared size, before scaling, so asking for a small result does
    // not let an oversized file through.
    if (!SafeInt::isReasonablePixelSize(width, height, SafeInt::maxImagePixels))
        throw ImageError(ImageError::Kind::tooLarge);

    // The strongest DCT scaling that keeps the long edge at least as long as asked.
    tjscalingfactor scale{1, 1};
    if (atLeastLongEdge > 0) {
        const int longEdge = std::max(width, height);
        // Denominators run from the strongest reduction down, and the first that fits wins. For a
        // long edge of 4000 and 900 asked, 1/8 gives 500, too short, and 1/4 gives 1000, which is
        // taken. If even 1/2 is too short, the scale stays 1.
        for (int denom : {8, 4, 2}) {
            const tjscalingfactor candidate{1, denom};
            if (TJSCALED(longEdge, candidate) >= atLeastLongEdge) {
                scale = candidate;
                break;
            }
        }
    }
    const int outWidth = TJSCALED(width, scale);
    const int outHeight = TJSCALED(height, scale);

    const JpegMarkers markers = jpegMarkers(data);
    // Shared by both branches below; the buffer must hold outHeight rows of the given pitch.
    auto decoded = [&](unsigned char* into, int pitch, int pixelFormat) {
        if (tjDecompress2(handle.get(), bytes, size, into, outWidth, pitch, outHeight, pixelFormat, 0) == 0)
            return true;
        // A damaged tail is a warning: the rows decoded so far stand, the rest is grey.
        return tjGetErrorCode(handle.get()) == TJERR_WARNING;
    };

    QImage image;
    // libjpeg-turbo does not convert these two to RGB itself, so the CMYK samples are fetched
    // first and converted here. This branch returns before the profile is attached below, since a
    // CMYK profile cannot describe RGB pixels.
    if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK) {
        std::vector<unsigned char> cmyk(static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(outHeight) * 4);
        if (!decoded(cmyk.data(), outWidth * 4, TJPF_CMYK)) throw ImageError(ImageError::Kind::unreadable);
        image = cmykToRgb(cmyk, outWidth, outHeight, markers);
        if (image.isNull()) throw ImageError(ImageError::Kind::unreadable);
        return image;
    }
    const bool grey = colourspace == TJCS_GRAY;
    image = QImage(outWidth, outHeight, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (image.isNull()) throw ImageError(ImageError::Kind::unreadable);
    // Chosen so that each pixel lands as a QRgb in either byte order: blue first on little-endian
    // machines, the padding byte first on big-endian ones.
    const int pixelFormat = grey ? TJPF_GRAY : (Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? TJPF_BGRX : TJPF_XRGB);
    if (!decoded(image.bits(), static_cast<int>(image.bytesPerLine()), pixelFormat))
        throw ImageError(ImageError::Kind::unreadable);
    if (!grey)  // the padding byte is alpha to Qt
        for (int y = 0; y < outHeight; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < outWidth; ++x) row[x] |= 0xFF000000u;
        }
    if (!markers.icc.isEmpty()) {
        // A profile Qt cannot use is dropped, and the picture is still returned, without a colour
        // space.
        const QColorSpace space = QColorSpace::fromIccProfile(markers.icc);
        if (space.isValid()) image.setColorSpace(space);
    }
    return image;
}

// ---- encoders

// The same pixels without the text entries a decoded image may carry.
QImage bare(const QImage& image) {
    // Built on the source's own pixel memory, so the result may be used only while the source
    // lives; writeWithQt() uses it within one expression. The row stride is passed along because
    // rows may be padded.
    QImage copy(image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format());
    copy.setColorTable(image.colorTable());
    copy.setColorSpace(image.colorSpace());
    copy.setDotsPerMeterX(image.dotsPerMeterX());
    copy.setDotsPerMeterY(image.dotsPerMeterY());
    return copy;
}

// Writes through Qt's encoder named by format. It never returns empty bytes: a buffer, writer or
// empty-output failure throws unwritable.
QByteArray writeWithQt(const QImage& image, const QByteArray& format, const EncodeOptions& options) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) throw ImageError(ImageError::Kind::unwritable);
    QImageWriter writer(&buffer, format);
    if (format == "jpeg" || format == "webp") {
        // WebP stops at 99 because Qt's WebP writer takes 100 as a request for lossless output. A
        // quality of 0.88 becomes 88 for both formats.
        writer.setQuality(static_cast<int>(SafeInt::round(options.quality * 100.0, 0, format == "webp" ? 99 : 100)));
        if (format == "jpeg" && options.smallest) {
            // Optimised Huffman tables and progressive scans shrink the file without touching the
            // quality, at the price of encoding time.
            writer.setOptimizedWrite(true);
            writer.setProgressiveScanWrite(true);
        }
    } else if (format == "png") {
        if (options.smallest) writer.setQuality(0);  // zlib level 9
    } else if (format == "tiff") {
        writer.setCompression(1);  // LZW
    }
    if (!writer.write(bare(image))) throw ImageError(ImageError::Kind::unwritable);
    buffer.close();
    if (bytes.isEmpty()) throw ImageError(ImageError::Kind::unwritable);
    return bytes;
}

// The size in a PNG's IHDR, read directly: Qt's reader gives none when the file ends after
// its header, yet that header alone is what the guard must judge.
std::optional<QSize> pngDeclaredSize(const QByteArray& data) {
    // The 24 bytes are the signature (8), the chunk's length (4) and type (4), then width and
    // height (4 each).
    if (data.size() < 24 || !data.startsWith("\x89PNG\r\n\x1a\n") || data.mid(12, 4) != "IHDR") return std::nullopt;
    auto be32 = [&](qsizetype at) {
        std::uint32_t v = 0;
        // The cast to an unsigned byte matters: where char is signed, a byte of 0x80 or more would
        // otherwise be sign-extended and overwrite the higher bits. The bytes 00 00 04 00 give
        // 1024.
        for (qsizetype i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(data[at + i]);
        return v;
    };
    // A zero side is passed on as it is; checkSize() later reports it as noSize.
    const std::uint32_t width = be32(16), height = be32(20);
    // PNG allows at most 2^31 - 1 a side; anything beyond is no PNG.
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return std::nullopt;
    return QSize(static_cast<int>(width), static_cast<int>(height));
}

}  // namespace

// Returns nothing for empty or unreadable data. An oversized picture is still described rather
// than refused, since judging the size is left to checkSize().
std::optional<ImageProbe> probe(const QByteArray& data) {
    if (data.isEmpty()) return std::nullopt;
    if (Heif::looksLikeHeif(data)) {
        const std::optional<Heif::Header> header = Heif::header(data);
        if (!header) return std::nullopt;
        return ImageProbe{ImageFormat::heif, header->width, header->height, std::max(header->topLevelImages, 1)};
    }
    // A PNG header is judged by itself, also when nothing follows it.
    if (const std::optional<QSize> declared = pngDeclaredSize(data))
        return ImageProbe{ImageFormat::png, declared->width(), declared->height(), 1};

    QBuffer buffer;
    if (!ImageCodec::openForQt(buffer, data)) return std::nullopt;
    QImageReader reader(&buffer);
    ImageCodec::isWithinLimits(reader);  // lifts Qt's own allocation limit once
    if (!reader.canRead()) return std::nullopt;
    ImageProbe found;
    found.format = formatNamed(reader.format());
    const QSize size = reader.size();
    // Without a declared size the two fields keep their initial values.
    if (size.isValid()) {
        found.width = size.width();
        found.height = size.height();
    }
    // Qt's TIFF reader miscounts its pages once it has been asked anything else: a fresh one.
    QBuffer counting;
    if (!ImageCodec::openForQt(counting, data)) return std::nullopt;
    QImageReader counter(&counting, reader.format());
    // Qt answers 0 for formats without animation and -1 on an error; both count as one image.
    found.imageCount = std::max(counter.imageCount(), 1);
    return found;
}

// Throws noSize or tooLarge and returns quietly otherwise. decode() calls it first, so a probe
// that was never checked is still judged there.
void checkSize(const ImageProbe& probe) {
    if (probe.width <= 0 || probe.height <= 0) throw ImageError(ImageError::Kind::noSize);
    if (!SafeInt::isReasonablePixelSize(probe.width, probe.height, SafeInt::maxImagePixels))
        throw ImageError(ImageError::Kind::tooLarge);
}

namespace {

// ---- decoding at the size an operation needs

struct PngHeader {
    // Bits per sample, not per pixel: an 8-bit RGBA picture has 8 here.
    int bitDepth = 0;
    bool interlaced = false;
};

// The bit depth and interlacing of a PNG's header, or nothing for anything else.
std::optional<PngHeader> pngHeader(const QByteArray& data) {
    // 29 bytes reach just past the interlace byte at offset 28; the bit depth stands at 24,
    // directly behind width and height.
    if (data.size() < 29 || ImageCodec::sniff(data) != DocImageFormat::png || data.mid(12, 4) != "IHDR")
        return std::nullopt;
    return PngHeader{static_cast<unsigned char>(data[24]), data[28] != 0};
}

// The size a PNG is read at row by row, or a still WebP decoded at, for an operation that
// needs at least `atLeastLongEdge`; nothing when it is read whole.
std::optional<QSize> pngRowSize(const QByteArray& data, const ImageProbe& probe, std::int64_t atLeastLongEdge) {
    if (atLeastLongEdge <= 0) return std::nullopt;
    if (probe.format == ImageFormat::png) {
        const std::optional<PngHeader> header = pngHeader(data);
        // PNGs of more than 8 bits a sample and interlaced ones are read whole; an interlaced
        // picture's rows are spread over several passes, so it cannot be reduced row by row.
        if (!header || header->bitDepth > 8 || header->interlaced) return std::nullopt;
    } else if (probe.format != ImageFormat::webp || !Webp::looksLikeWebp(data) || probe.imageCount > 1) {
        return std::nullopt;
    }
    const std::int64_t longEdge = std::max(probe.width, probe.height);
    // The picture is kept at twice the edge asked for. With 1000 asked, 6000 × 4000 is read at
    // 2000 × 1333; with 3000 asked, the 6000 edge is not above the wanted 6000 and the file is
    // read whole.
    const std::int64_t wanted = 2 * atLeastLongEdge;
    // The upper bound also keeps the casts to int below in range, as wanted is smaller than the
    // long edge here.
    if (longEdge <= wanted || longEdge > 100'000'000) return std::nullopt;
    const QSize stored(static_cast<int>(probe.width), static_cast<int>(probe.height));
    // A very thin picture could scale to a side of 0, so each side is held at 1 or more.
    return stored.scaled(QSize(static_cast<int>(wanted), static_cast<int>(wanted)), Qt::KeepAspectRatio)
        .expandedTo(QSize(1, 1));
}

// The JPEG scale decodeJpeg() picks for that long edge.
int jpegDenominator(std::int64_t longEdge, std::int64_t atLeastLongEdge) {
    // Must round up as TJSCALED does, or decodedBytes() would estimate a different size from the
    // one decoded: 3001 at 1/8 is 376, not 375.
    if (atLeastLongEdge <= 0) return 1;
    for (int denom : {8, 4, 2})
        if ((longEdge + denom - 1) / denom >= atLeastLongEdge) return denom;
    return 1;
}

}  // namespace

// Estimates the pixel memory of decode() called with the same arguments. An unknown side counts as
// 1, so the result is never zero.
std::int64_t decodedBytes(const QByteArray& data, const ImageProbe& probe, std::int64_t atLeastLongEdge) {
    const std::int64_t width = std::max<std::int64_t>(probe.width, 1), height = std::max<std::int64_t>(probe.height, 1);
    if (const std::optional<QSize> rows = pngRowSize(data, probe, atLeastLongEdge))
        return std::int64_t(rows->width()) * rows->height() * 4;
    if (probe.format == ImageFormat::jpeg) {
        // A 4000 × 3000 JPEG with 900 asked is taken at 1/4: 1000 × 750 × 4 = 3,000,000 bytes.
        // Grey pictures are counted at four bytes a pixel too, although they decode to one.
        const std::int64_t denom = jpegDenominator(std::max(width, height), atLeastLongEdge);
        return ((width + denom - 1) / denom) * ((height + denom - 1) / denom) * 4;
    }
    const std::optional<PngHeader> header = pngHeader(data);
    // A 16-bit PNG counts eight bytes a pixel, as it decodes to 16-bit channels; everything else
    // counts four.
    return width * height * (header && header->bitDepth > 8 ? 8 : 4);
}

namespace {

// A picture averaged down without a transparent pixel is opaque, as its source was.
QImage opaqueWhenItIs(QImage image) {
    // Reads each row as QRgb, so the picture must have 32-bit pixels with alpha in the top byte.
    // The first pixel that is not fully opaque returns the picture unchanged.
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(row[x]) != 255) return image;
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// Takes the probe of the same data, whose format selects the path. A result may be larger than
// atLeastLongEdge, and paths that cannot reduce ignore it, so callers must not count on an exact
// size.
Decoded decode(const QByteArray& data, const ImageProbe& probe, std::int64_t atLeastLongEdge) {
    checkSize(probe);
    if (probe.format == ImageFormat::heif) {
        std::optional<QImage> image = Heif::decode(data, true);
        if (!image) throw ImageError(ImageError::Kind::unreadable);
        // The flag is true on this path alone, matching the true passed to the HEIF decoder; the
        // Qt path switches auto-transform off and returns false.
        return {std::move(*image), true};
    }
    if (probe.format == ImageFormat::jpeg) return {decodeJpeg(data, atLeastLongEdge), false};
    // When the reduced decode gives nothing, control falls through to the full read below instead
    // of failing.
    if (const std::optional<QSize> rows = pngRowSize(data, probe, atLeastLongEdge))
        if (std::optional<QImage> image = PictureDecoder::decodeToFit(data, *rows); image && !image->isNull())
            return {opaqueWhenItIs(std::move(*image)), false};

    QBuffer buffer;
    if (!ImageCodec::openForQt(buffer, data)) throw ImageError(ImageError::Kind::unreadable);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    // A second check, on the size this reader itself reports, since the probe was supplied by the
    // caller.
    if (!ImageCodec::isWithinLimits(reader)) throw ImageError(ImageError::Kind::tooLarge);
    QImage image;
    if (!reader.read(&image) || image.isNull()) throw ImageError(ImageError::Kind::unreadable);
    // A file whose pixels disagree with its header is judged by what was decoded.
    if (!SafeInt::isReasonablePixelSize(image.width(), image.height(), SafeInt::maxImagePixels))
        throw ImageError(ImageError::Kind::tooLarge);
    // Palette and one-bit pictures leave as 32-bit pixels, with an alpha channel only when the
    // colour table holds transparency.
    if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono ||
        image.format() == QImage::Format_MonoLSB)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return {std::move(image), false};
}

bool canEncode(ImageFormat format) {
    switch (format) {
        case ImageFormat::heif:
            return Heif::canEncode();
        case ImageFormat::png:
        case ImageFormat::jpeg:
        case ImageFormat::tiff:
        case ImageFormat::gif:
        case ImageFormat::bmp:
            return true;
        case ImageFormat::webp:
            // Qt's WebP support is a separate plugin, so the answer depends on what is installed
            // at run time.
            return QImageWriter::supportedImageFormats().contains("webp");
        default:
            return false;
    }
}

// Flattens transparency for formats written without it. An opaque picture comes back as it is, and
// a null one when memory for the copy cannot be had.
QImage onWhite(const QImage& image) {
    if (!image.hasAlphaChannel()) return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    if (flat.isNull()) return flat;
    flat.fill(Qt::white);
    // The painter copies colour values without converting them, so the new picture must carry the
    // same colour space to look the same.
    flat.setColorSpace(image.colorSpace());
    flat.setDotsPerMeterX(image.dotsPerMeterX());
    flat.setDotsPerMeterY(image.dotsPerMeterY());
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    // Ends painting before the picture is returned, since a paint device must not be handed on
    // while a painter is active on it.
    painter.end();
    return flat;
}

// Throws unwritable for a null picture, a format without an encoder or a failed write. A null
// metadata pointer means none is written.
QByteArray encode(const QImage& image, ImageFormat format, const EncodeOptions& options,
                  const ImageMetadata* metadata) {
    if (image.isNull()) throw ImageError(ImageError::Kind::unwritable);
    QByteArray bytes;
    switch (format) {
        case ImageFormat::heif: {
            std::optional<QByteArray> heic =
                Heif::encode(image, options.quality, metadata ? metadata->exifBlock() : QByteArray(),
                             metadata ? metadata->xmpPacket() : QByteArray());
            if (!heic) throw ImageError(ImageError::Kind::unwritable);
            // Returns directly: the metadata went in with the pixels, and the step after the
            // switch must not add it twice.
            return *heic;
        }
        case ImageFormat::png:
            bytes = writeWithQt(image, "png", options);
            break;
        case ImageFormat::jpeg: {
            QImage flat = onWhite(image);
            // Grey pictures stay single-channel; any other layout, such as 16-bit colour, becomes
            // RGB32 before the writer sees it.
            if (flat.format() != QImage::Format_Grayscale8 && flat.format() != QImage::Format_RGB32)
                flat = flat.convertToFormat(QImage::Format_RGB32);
            bytes = writeWithQt(flat, "jpeg", options);
            break;
        }
        case ImageFormat::tiff:
            bytes = writeWithQt(image, "tiff", options);
            break;
        case ImageFormat::webp:
            bytes = writeWithQt(image, "webp", options);
            break;
        case ImageFormat::bmp:
            bytes = writeWithQt(onWhite(image), "bmp", options);
            break;
        case ImageFormat::gif: {
            std::optional<QByteArray> gif = Gif::encode(image);
            if (!gif) throw ImageError(ImageError::Kind::unwritable);
            bytes = std::move(*gif);
            break;
        }
        default:
            throw ImageError(ImageError::Kind::unwritable);
    }
    if (metadata && !metadata->isEmpty()) {
        // Works on a copy, so a failed metadata write leaves the encoded picture intact, and it is
        // returned without the metadata instead of as an error.
        QByteArray withMetadata = bytes;
        if (metadata->writeInto(withMetadata)) bytes = std::move(withMetadata);
    }
    return bytes;
}

// HEIF files get "heic"; other falls out of the switch and shares "png".
QString extension(ImageFormat format) {
    switch (format) {
        case ImageFormat::png:
            return QStringLiteral("png");
        case ImageFormat::jpeg:
            return QStringLiteral("jpeg");
        case ImageFormat::heif:
            return QStringLiteral("heic");
        case ImageFormat::tiff:
            return QStringLiteral("tiff");
        case ImageFormat::gif:
            return QStringLiteral("gif");
        case ImageFormat::webp:
            return QStringLiteral("webp");
        case ImageFormat::bmp:
            return QStringLiteral("bmp");
        case ImageFormat::other:
            break;
    }
    return QStringLiteral("png");
}

// The extension in capitals, so jpeg gives "JPEG" and heif gives "HEIC".
QString displayName(ImageFormat format) { return extension(format).toUpper(); }

QString displayName(const QByteArray& data) {
    const std::optional<ImageProbe> found = probe(data);
    if (!found) return {};
    // A format without its own entry would read "PNG" by way of extension(), so Qt is asked for
    // its real name instead.
    if (found->format != ImageFormat::other) return displayName(found->format);
    QBuffer buffer;
    if (!ImageCodec::openForQt(buffer, data)) return {};
    return QString::fromLatin1(QImageReader::imageFormat(&buffer)).toUpper();
}

}  // namespace zelk::ImageFile
