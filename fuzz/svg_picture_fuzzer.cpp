// SVG pictures as every reader meets them: the guard that writes them again without
// references outside themselves, then the picture path of a document (its declared size, the
// conversion at the size drawn, the whole decode). Inputs that do not begin as XML are taken
// as the inside of an <svg> element.
#include "ZelkDoc/Image/DocumentPictures.h"
#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Image/PictureDecoder.h"
#include "ZelkDoc/Image/SvgGuard.h"

#include <QSize>

#include <cstdint>

namespace {

constexpr std::int64_t maxFuzzPixels = 4'000'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (!zelk::SvgGuard::looksLikeSvg(bytes))
        bytes =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"32\" "
            "height=\"32\">" +
            bytes + "</svg>";
    (void)zelk::SvgGuard::readable(bytes);
    const std::optional<QSize> declared = zelk::PictureDecoder::declaredSize(bytes);
    if (declared && std::int64_t(declared->width()) * declared->height() > maxFuzzPixels) return 0;
    zelk::DocumentPictures pictures;
    (void)pictures.picture(
        QStringLiteral("p"), [&bytes] { return std::optional(bytes); }, zelk::Size{40, 30});
    (void)zelk::PictureDecoder::decodeToFit(bytes, QSize(48, 32));
    (void)zelk::ImageCodec::decode(bytes);
    return 0;
}
