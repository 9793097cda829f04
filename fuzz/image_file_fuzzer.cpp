// Image files as the image operations and the document pictures read them: the probe of
// the header (our own PNG header check, libheif's for HEIF, Qt's readers for the rest), the
// size check, the decode with JPEG's reduced scales, and the picture fitted to a small size
// (PNG row by row into the box average). Pictures declaring more than 4,000,000 pixels are
// probed only: decoding costs time in proportion to the pixels up to the guard, and the guard
// itself is covered by the unit tests. A picture whose size is learnt only while decoding is
// held to the same bound through Qt's allocation limit.
#include "ReaderBound.h"
#include "ZelkDoc/Image/ImageError.h"
#include "ZelkDoc/Image/ImageFile.h"
#include "ZelkDoc/Image/PictureDecoder.h"

#include <QSize>

#include <cstdint>

namespace {

constexpr std::int64_t maxFuzzPixels = 4'000'000;

bool small(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= maxFuzzPixels && height <= maxFuzzPixels &&
           width * height <= maxFuzzPixels;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelk::fuzzing::boundReaders(maxFuzzPixels);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const std::optional<zelk::ImageProbe> probe = zelk::ImageFile::probe(bytes)) {
        try {
            zelk::ImageFile::checkSize(*probe);
            if (small(probe->width, probe->height)) (void)zelk::ImageFile::decode(bytes, *probe, 16);
        } catch (const zelk::ImageError&) {}
    }
    if (const std::optional<QSize> declared = zelk::PictureDecoder::declaredSize(bytes);
        !declared || small(declared->width(), declared->height()))
        (void)zelk::PictureDecoder::decodeToFit(bytes, QSize(48, 32));
    return 0;
}
