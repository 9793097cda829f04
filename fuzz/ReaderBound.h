#pragma once
// Qt's image readers allocate a picture whose size they learn only while decoding (a BMP of a
// negative height, for one) up to the codec's allocation limit, which real use raises to what
// the pixel guard allows: a few header bytes then cost a gigabyte. The picture targets keep
// every decode small instead, so each lowers that limit once the codec has raised it.
#include "ZelkDoc/Image/ImageCodec.h"

#include <QImageReader>

#include <cstdint>

namespace zelk::fuzzing {

inline void boundReaders(std::int64_t maxPixels) {
    // Any reading through the codec raises Qt's limit (once); then it comes down to what
    // maxPixels of 16-bit RGBA take.
    (void)ImageCodec::isWithinLimits(QByteArrayLiteral("BM"));
    QImageReader::setAllocationLimit(static_cast<int>(maxPixels * 8 / (1 << 20)) + 1);
}

}  // namespace zelk::fuzzing
