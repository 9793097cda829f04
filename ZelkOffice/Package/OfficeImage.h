#pragma once
// Pictures in and out of Office packages: which media files count as pictures, the PNG
// and JPEG bytes a package may carry as they are, and re-encoding of everything else.

#include "ZelkDoc/Image/DocumentPictures.h"
#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Model/DocModel.h"

#include <QByteArray>
#include <QSet>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>

namespace zelk {
class ZipReader;
struct ZipEntry;
}  // namespace zelk

namespace zelk::OfficeImage {

struct PixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The bytes a package stores and their pixel size.
using Prepared = ImageCodec::Coded;

// Lower-case file-name extensions of the pictures Office packages hold in their media.
const QSet<QString>& imageExtensions();

// png for at least 8 bytes beginning 89 50 4E 47; jpeg for bytes beginning FF D8 FF.
std::optional<DocImageFormat> sniff(const QByteArray& data);

// The first image's pixel size from its header, or nothing when it cannot be read.
std::optional<PixelSize> pixelSize(const QByteArray& data);

// PNG or JPEG bytes with a readable size as they are; anything else decoded and re-encoded
// as PNG; nothing when decoding or encoding fails.
std::optional<Prepared> prepare(const DocImage& image);

// Picture bytes as a DocImage, prepared as above (nothing when undecodable, empty or of zero
// size). Display size: the given points when both are finite and positive, else the pixel
// size x 0.75. The alternative text is trimmed; an empty one gives none.
std::optional<DocImage> docImage(const QByteArray& data, std::optional<double> widthPt, std::optional<double> heightPt,
                                 const std::optional<QString>& alt);

// The bytes of a package entry for DocumentPictures: nothing when it cannot be inflated. The
// package must outlive the loader.
DocumentPictures::Load entryLoader(const ZipReader& zip, const ZipEntry& entry);

}  // namespace zelk::OfficeImage
