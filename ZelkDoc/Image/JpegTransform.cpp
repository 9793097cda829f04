/*
 * Turns or mirrors a JPEG by rearranging its compressed blocks through TurboJPEG, without decoding
 * to pixels and compressing again. An Orientation selects the operation, and the result is a new
 * byte array.
 */
#include "ZelkDoc/Image/JpegTransform.h"

#include <turbojpeg.h>

#include <memory>

namespace zelk::JpegTransform {

namespace {

struct HandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

// Maps an Exif orientation to the operation that makes such a picture upright: 6 needs a quarter
// turn clockwise. 1 needs none.
int operationFor(Orientation step) {
    switch (step.exifValue()) {
        case 2:
            return TJXOP_HFLIP;
        case 3:
            return TJXOP_ROT180;
        case 4:
            return TJXOP_VFLIP;
        case 5:
            return TJXOP_TRANSPOSE;
        case 6:
            return TJXOP_ROT90;
        case 7:
            return TJXOP_TRANSVERSE;
        case 8:
            return TJXOP_ROT270;
        default:
            return TJXOP_NONE;
    }
}

}  // namespace

std::optional<QByteArray> apply(const QByteArray& jpeg, Orientation step) {
    if (jpeg.isEmpty()) return std::nullopt;
    const std::unique_ptr<void, HandleDeleter> handle(tjInitTransform());
    if (!handle) return std::nullopt;
    tjtransform transform{};
    transform.op = operationFor(step);
    // Exact or nothing: a partial block on a moved edge would have to be trimmed or left
    // in place, and either loses or scrambles pixels.
    transform.options = TJXOPT_PERFECT;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // With blocks 16 pixels wide, mirroring a picture 1001 pixels wide fails here, and the caller
    // gets nothing.
    const int status = tjTransform(handle.get(), reinterpret_cast<const unsigned char*>(jpeg.constData()),
                                   static_cast<unsigned long>(jpeg.size()), 1, &out, &outSize, &transform, 0);
    // TurboJPEG allocates the buffer, so tjFree must release it. It is owned before the status is
    // tested, which covers failures too.
    const std::unique_ptr<unsigned char, decltype(&tjFree)> owned(out, &tjFree);
    if (status != 0 || !out || outSize == 0) return std::nullopt;
    // Copies the bytes, as the buffer is freed on return.
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(outSize));
}

}  // namespace zelk::JpegTransform
