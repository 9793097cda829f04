#pragma once
// HEIF and AVIF files through libheif, for the image layer only. A file that was read is
// never written back: libheif would save its container without the image data. Writing
// always builds a new context from pixels.

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <optional>

namespace zelk::Heif {

bool looksLikeHeif(const QByteArray& data);

struct Header {
    // The primary image's size as the container declares it (before its own rotation).
    std::int64_t width = 0;
    std::int64_t height = 0;
    // Width and height after the container's rotation.
    bool rotatesSides = false;
    int topLevelImages = 0;
    bool hasAlpha = false;
};

// Parses the container without decoding pixels.
std::optional<Header> header(const QByteArray& data);

// The primary image, 8 bits a channel, with its ICC profile as the colour space. With
// `transformed` the container's rotation and mirroring are applied (the picture as shown),
// without it the pixels are as stored. Nothing when the container is unreadable, the size
// is beyond the pixel limit or decoding fails.
std::optional<QImage> decode(const QByteArray& data, bool transformed);

// The Exif block of the primary image, from its TIFF header on; empty when there is none.
QByteArray exif(const QByteArray& data);

// Whether libheif has an HEVC encoder here.
bool canEncode();

// A new HEIC file of one image at `quality` (0...1), with the image's colour space as its
// ICC profile and the given Exif (TIFF header on) and XMP blocks when not empty.
std::optional<QByteArray> encode(const QImage& image, double quality, const QByteArray& exif = {},
                                 const QByteArray& xmp = {});

}  // namespace zelk::Heif
