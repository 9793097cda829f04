#pragma once
// Still WebP pictures through libwebp, decoded at a reduced size: libwebp scales while it
// decodes, so memory is the result's, where Qt's reader decodes the whole picture first.

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

namespace zelk::Webp {

bool looksLikeWebp(const QByteArray& data);

// The picture at exactly `size` (any size up to the stored one), with its alpha when it has
// one. Nothing for an animation, a damaged file or an empty size; the caller checks the
// stored size against the pixel guard first.
std::optional<QImage> decodeAt(const QByteArray& data, QSize size);

}  // namespace zelk::Webp
