/*
 * Recognises WebP by its container header and decodes a still picture straight into the memory of
 * a QImage at the requested size. The header is read first, so an animation or a request to
 * enlarge is refused before pixel memory is allocated.
 */
#include "ZelkDoc/Image/Internal/Webp.h"

#include <webp/decode.h>

#include <cstdint>

namespace zelk::Webp {

bool looksLikeWebp(const QByteArray& data) {
    // Bytes 4 to 7 hold the length of the RIFF chunk and are not compared.
    return data.size() >= 12 && data.startsWith("RIFF") && data.mid(8, 4) == "WEBP";
}

std::optional<QImage> decodeAt(const QByteArray& data, QSize size) {
    if (!looksLikeWebp(data) || size.isEmpty()) return std::nullopt;
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    const auto length = static_cast<std::size_t>(data.size());
    if (WebPGetFeatures(bytes, length, &config.input) != VP8_STATUS_OK || config.input.has_animation)
        return std::nullopt;
    if (size.width() > config.input.width || size.height() > config.input.height) return std::nullopt;
    QImage image(size, config.input.has_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) return std::nullopt;
    // Qt's 32-bit formats are B, G, R, A in memory on a little-endian machine.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    config.options.use_scaling = 1;
    config.options.scaled_width = size.width();
    config.options.scaled_height = size.height();
    config.output.colorspace = MODE_BGRA;
    // libwebp writes into the QImage's own buffer, so the image must stay alive and unshared until
    // decoding ends.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = static_cast<int>(image.bytesPerLine());
    config.output.u.RGBA.size = static_cast<std::size_t>(image.sizeInBytes());
    const VP8StatusCode status = WebPDecode(bytes, length, &config);
    // Called on success and failure alike; external memory is not freed by it, so the image keeps
    // its pixels.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return std::nullopt;
    return image;
}

}  // namespace zelk::Webp
