#pragma once
// Picture decoding and PNG/JPEG encoding behind the system's pixel-count guard.
// No state; every function may be called from any thread.

#include "ZelkDoc/Model/DocModel.h"

#include <QByteArray>
#include <QImage>

#include <optional>

class QImageReader;

namespace zelk::ImageCodec {

// False only when the first image's declared size is known and exceeds
// SafeInt::maxImagePixels (inclusive limit). An unknown size passes. Reads only the
// header; the reader can still read the image afterwards, and Qt's own allocation limit
// is then raised so that this guard, not Qt, decides (a finite backstop stays).
bool isWithinLimits(QImageReader& source);
bool isWithinLimits(const QByteArray& data);

// The first image of the data as stored (no orientation applied), or nothing.
std::optional<QImage> decode(const QByteArray& data);

// PNG ignores the quality; JPEG writes it (0...1) as the only setting.
std::optional<QByteArray> encode(const QImage& image, DocImageFormat format, double quality);

// JPEG for an opaque bitmap, PNG otherwise, unless preferJPEG says; quality 0.88.
std::optional<DocImage> docImage(const QImage& image, std::optional<double> displayWidth = std::nullopt,
                                 std::optional<double> displayHeight = std::nullopt,
                                 std::optional<bool> preferJPEG = std::nullopt);

}  // namespace zelk::ImageCodec
