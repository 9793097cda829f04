#pragma once
// The pictures of one document as its reader meets them, whatever the format it reads. Each
// stored picture is read and judged once, however many times the document shows it. PNG and
// JPEG bytes are kept as they are, judged by their header alone, and decoded only when a
// writer lays them out, at the size they are drawn. Any other format becomes a PNG no larger
// than it is drawn (DocLimits::kPictureDensity pixels a point at the most), once for each size
// it is drawn at, within the document's bound on decoded pixels. Every reference counts
// against the document's bound on picture data, since every writer copies a picture once for
// each: a few kilobytes naming one picture a thousand times are refused, not a thousand
// pictures made. One object per document read; not shared between threads.

#include "ZelkDoc/Model/DocLimits.h"
#include "ZelkDoc/Model/DocModel.h"
#include "ZelkPlatform/Base/Geometry.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace zelk {

class DocumentPictures {
public:
    // The stored picture's bytes, or nothing when they cannot be read.
    using Load = std::function<std::optional<QByteArray>()>;

    // The picture stored under `key` (read with `load` the first time the key is met) drawn at
    // `drawn` points; without a size, at its stored pixel size × 0.75 points. Its display size
    // is `drawn` when given. Nothing when it cannot be read or decoded, when it declares more
    // pixels than the pixel guard allows, or when its conversion is beyond the bound on decoded
    // pixels. Counts the reference: see beyondBounds().
    std::optional<DocImage> picture(const QString& key, const Load& load, std::optional<Size> drawn);

    // Whether the references met so far hold more picture data than a document may
    // (DocLimits::maxPictureBytes): the reader then refuses the document as too large.
    bool beyondBounds() const { return referencedBytes_ > DocLimits::maxPictureBytes; }

    // The pixel size at which a picture of `stored` pixels drawn at `drawn` points (at its
    // pixel size × 0.75 when not given) is converted: DocLimits::kPictureDensity pixels a point
    // at the most, never enlarged, aspect ratio kept, and DocLimits::maxKeptPicturePixels in all.
    static QSize convertedSize(QSize stored, std::optional<Size> drawn);
    // The bytes decoded at no more than `size` (from convertedSize) and re-encoded as PNG, shown
    // at the `stored` pixel size × 0.75 points. Nothing when they do not decode, and when a
    // picture that can only be decoded whole declares more than DocLimits::maxKeptPicturePixels.
    static std::optional<DocImage> converted(const QByteArray& data, QSize stored, QSize size);

private:
    struct Stored {
        std::optional<DocImage> kept;  // PNG or JPEG as stored, or a picture of no declared size
        QByteArray other;              // any other format, converted for each size
        QSize size;                    // of `other`, as its header declares
        std::map<std::pair<int, int>, std::optional<DocImage>> converted;  // by pixel size
    };
    const std::optional<DocImage>& prepared(Stored& stored, std::optional<Size> drawn);

    std::map<QString, Stored> stored_;
    std::int64_t decodedPixels_ = 0;    // stored pixels of every conversion
    std::int64_t referencedBytes_ = 0;  // of every reference so far
};

}  // namespace zelk
