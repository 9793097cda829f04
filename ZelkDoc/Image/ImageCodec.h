#pragma once
// Picture decoding and PNG/JPEG encoding behind the system's pixel-count guard.
// No state; every function may be called from any thread.

#include "ZelkDoc/Model/DocModel.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <optional>

class QImageReader;

class QBuffer;

namespace zelk::ImageCodec {

// False only when the first image's declared size is known and exceeds
// SafeInt::maxImagePixels (inclusive limit). An unknown size passes. Reads only the
// header; the reader can still read the image afterwards, and Qt's own allocation limit
// is then raised so that this guard, not Qt, decides (a finite backstop stays).
bool isWithinLimits(QImageReader& source);
bool isWithinLimits(const QByteArray& data);

// False for PNG data with a chunk before IEND that declares more bytes than the data holds;
// true for anything else. Qt's PNG reader allocates a declared text chunk whole (up to 2 GB)
// before it finds the bytes missing and fails, so every reading through Qt asks this first.
bool chunksWithinData(const QByteArray& data);

// Sets the buffer to what Qt may read of the data and opens it for reading: every reading
// through Qt goes by here. False for PNG data beyond chunksWithinData and for an SVG that
// SvgGuard refuses; an SVG is handed over without its references outside itself.
bool openForQt(QBuffer& buffer, const QByteArray& data);

// The first image of the data as stored (no orientation applied), or nothing.
std::optional<QImage> decode(const QByteArray& data);

// PNG ignores the quality; JPEG writes it (0...1) as the only setting.
std::optional<QByteArray> encode(const QImage& image, DocImageFormat format, double quality);

// The one way picture bytes from a document become a model picture. The bytes must decode
// within the pixel guard (a PNG or JPEG kept as it is is checked from its header). Without
// `keepCoded` the picture is re-encoded: JPEG at 0.88 when opaque, PNG otherwise; with it,
// PNG and JPEG bytes stay as they are and anything else becomes PNG. A side without a given
// display size shows at its pixel size × `displayScale` points (0.5 for 144 pixels an inch,
// 0.75 for 96). Nothing when the bytes are empty, undecodable or beyond the guard.
struct PictureOptions {
    double displayScale = 0.5;
    bool keepCoded = false;
};
std::optional<DocImage> picture(const QByteArray& bytes, const PictureOptions& options,
                                std::optional<double> displayWidth = std::nullopt,
                                std::optional<double> displayHeight = std::nullopt);

// PNG and JPEG bytes with a readable header size as they are; anything else decoded and
// re-encoded as PNG. The pixel size comes with the bytes.
struct Coded {
    QByteArray data;
    DocImageFormat format = DocImageFormat::png;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const Coded&) const = default;
};
std::optional<Coded> keepOrReencode(const QByteArray& bytes);

// png for at least 8 bytes beginning 89 50 4E 47; jpeg for bytes beginning FF D8 FF.
std::optional<DocImageFormat> sniff(const QByteArray& data);

// JPEG for an opaque bitmap, PNG otherwise, unless preferJPEG says; quality 0.88.
std::optional<DocImage> docImage(const QImage& image, std::optional<double> displayWidth = std::nullopt,
                                 std::optional<double> displayHeight = std::nullopt,
                                 std::optional<bool> preferJPEG = std::nullopt);

}  // namespace zelk::ImageCodec
