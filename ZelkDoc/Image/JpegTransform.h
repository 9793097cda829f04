#pragma once
// Lossless turns and mirrors of JPEG files: the compressed blocks are moved, never decoded
// and encoded again, and every marker (Exif, ICC profile, comments) is copied as it was.

#include "ZelkDoc/Image/Orientation.h"

#include <QByteArray>

#include <optional>

namespace zelk::JpegTransform {

// The file with its stored pixels turned by `step`. Nothing when the data is no JPEG, or
// when the image's size leaves partial blocks on an edge that the step would move (the
// transform would then not be exact).
std::optional<QByteArray> apply(const QByteArray& jpeg, Orientation step);

}  // namespace zelk::JpegTransform
