#pragma once
// Image files as the image operations see them: what a file is (read from its header
// alone), its pixels decoded behind the pixel guard (with shrink-on-load for JPEG), and
// pixels encoded as PNG, JPEG, HEIC, TIFF, GIF, WebP or BMP. No metadata is handled here
// (ImageMetadata does that); no state, callable from any thread.

#include "ZelkDoc/Image/ImageError.h"
#include "ZelkDoc/Image/ImageMetadata.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>

namespace zelk {

enum class ImageFormat { png, jpeg, heif, tiff, gif, webp, bmp, other };

struct ImageProbe {
    ImageFormat format = ImageFormat::other;
    // The stored size of the first (for HEIF the primary) image; 0 when the header says none.
    std::int64_t width = 0;
    std::int64_t height = 0;
    // Pages of a TIFF, frames of a GIF or WebP, top-level images of a HEIF; 1 otherwise.
    int imageCount = 1;

    bool operator==(const ImageProbe&) const = default;
};

namespace ImageFile {

// Nothing when no reader recognises the data.
std::optional<ImageProbe> probe(const QByteArray& data);

// Throws ImageError::noSize when the header declares no size and ImageError::tooLarge when it
// declares more than SafeInt::maxImagePixels: nothing is decoded for either.
void checkSize(const ImageProbe& probe);

struct Decoded {
    QImage image;
    // The HEIF container's own rotation is already applied (its Exif orientation, if any,
    // is only a copy of it); every other format comes as stored.
    bool containerOriented = false;
};

// The first image of the file, after checkSize. `atLeastLongEdge` lets a JPEG be decoded at
// 1/2, 1/4 or 1/8 of its size as long as its long edge stays at least that long (0: full
// size). CMYK JPEGs come out as RGB through their ICC profile. Throws ImageError.
// A PNG of eight bits a channel or fewer, not interlaced, whose long edge is more than twice
// `atLeastLongEdge` is read row by row and averaged down as it is read to a long edge of
// twice that, so that memory holds the result and one row, whatever the stored size; a still
// WebP likewise is decoded straight at that size.
Decoded decode(const QByteArray& data, const ImageProbe& probe, std::int64_t atLeastLongEdge = 0);
// The bytes that decode() with the same arguments holds at its peak: the pixels it makes
// times the bytes of a pixel (eight for sixteen bits a channel). Nothing is decoded, so an
// operation can weigh what it is about to cost against its bound first.
std::int64_t decodedBytes(const QByteArray& data, const ImageProbe& probe, std::int64_t atLeastLongEdge = 0);

struct EncodeOptions {
    // 0...1, for the lossy formats.
    double quality = 0.9;
    // JPEG progressive with optimised Huffman tables; PNG at the highest zlib level.
    bool smallest = false;
};

// Whether `format` has an encoder here (HEIC needs libheif's HEVC encoder).
bool canEncode(ImageFormat format);
// The pixels in `format`, with the image's colour space as ICC profile and, when given, the
// metadata (nothing else of the source travels). Formats without alpha get the picture on
// white. Metadata that cannot be written leaves the file without it. Throws
// ImageError::unwritable.
QByteArray encode(const QImage& image, ImageFormat format, const EncodeOptions& options = {},
                  const ImageMetadata* metadata = nullptr);

// The file-name extension of a format, as the conversions name it ("jpeg", "heic", "tiff").
QString extension(ImageFormat format);
// The format's name for messages ("PNG", "JPEG", "HEIC", "TIFF").
QString displayName(ImageFormat format);
// The name for messages of the format the data is in, also of one outside ImageFormat ("PBM",
// "XBM"); empty when no reader recognises the data.
QString displayName(const QByteArray& data);

// The picture composed over white, opaque.
QImage onWhite(const QImage& image);

}  // namespace ImageFile

}  // namespace zelk
