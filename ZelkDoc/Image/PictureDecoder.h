#pragma once
// Pictures decoded for the size at which they are drawn. A document's picture may declare
// far more pixels than its page can show (a few kilobytes of PNG can hold 17,000 × 17,000):
// decoding it whole and scaling it when drawn would take gigabytes. Here a PNG larger than
// the wanted size is read row by row and averaged down as it is read, so that memory is the
// result and one row whatever the stored size; a TIFF of the common layouts likewise, a
// scanline at a time; a JPEG is decoded at the nearest of its own reduced scales; a still
// WebP at the wanted size, which libwebp scales to as it decodes; other formats are decoded
// whole and scaled by Qt. No state; any thread.

#include "ZelkDoc/Model/SafeInt.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstdint>
#include <optional>

namespace zelk::PictureDecoder {

// The pixel size the data's header declares, or nothing; nothing is decoded.
std::optional<QSize> declaredSize(const QByteArray& data);

// The first picture of the data, no larger than `limit` (its aspect ratio kept, never
// enlarged). Nothing when it cannot be decoded, when the limit is empty, or when the
// declared size is beyond the pixel guard (ImageCodec::isWithinLimits), and when a picture
// larger than the limit can only be decoded whole and declares more than `wholePixels`.
std::optional<QImage> decodeToFit(const QByteArray& data, QSize limit,
                                  std::int64_t wholePixels = SafeInt::maxImagePixels);

}  // namespace zelk::PictureDecoder
