/*
 * Turns a picture into indexed pixels and streams them through giflib into a byte array. The
 * picture is first brought to sRGB ARGB32, because both palette builders read its rows as plain
 * QRgb values. The exact palette is tried first, and its empty result is the signal to fall back
 * to median cut. Both builders keep one contract: one index per pixel, row by row without padding,
 * and the transparent entry last. The giflib calls then follow the order of the blocks in the
 * file: screen, transparency, image, rows, trailer.
 */
#include "ZelkDoc/Image/Internal/Gif.h"

#include <QColorSpace>

#include <gif_lib.h>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zelk::Gif {

namespace {

constexpr int kMaxSide = 65535;
// An index is one byte, so 256 entries, numbered 0 to 255, are the most it can address.
constexpr int kMaxColours = 256;

// giflib's write callback. It must return the number of bytes taken: giflib treats any other
// number as a failed write.
int appendTo(GifFileType* gif, const GifByteType* data, int size) {
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size);
    return size;
}

// GIF has no partial alpha, so the cut falls between 127 (transparent) and 128 (opaque).
bool transparentAt(QRgb pixel) { return qAlpha(pixel) < 128; }

// The picture as palette indices with its palette; the transparent index, when one is used,
// is the last entry.
struct Indexed {
    std::vector<GifByteType> pixels;
    std::vector<GifColorType> palette;
    // -1 means that no pixel is transparent; encode() then writes no transparency block.
    int transparent = -1;
};

// Every colour its own entry: nothing when there are more than the palette holds.
std::optional<Indexed> exactPalette(const QImage& image) {
    Indexed out;
    out.pixels.reserve(static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()));
    std::unordered_map<QRgb, GifByteType> index;
    bool anyTransparent = false;
    // A pass of its own, because the number of entries left for colours must be known before the
    // first one is handed out.
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (transparentAt(row[x])) anyTransparent = true;
    }
    const std::size_t room = anyTransparent ? kMaxColours - 1 : kMaxColours;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (transparentAt(row[x])) {
                out.pixels.push_back(0);  // set below, once the palette is complete
                continue;
            }
            // Alpha is forced to 255 so that one colour at different opacities shares an entry:
            // 0xC8102030 and 0xFF102030 both become 0xFF102030.
            const QRgb colour = row[x] | 0xFF000000u;
            auto it = index.find(colour);
            if (it == index.end()) {
                // Tested before inserting: a picture with exactly `room` colours still passes, the
                // next new colour gives up. This also keeps each index within a byte.
                if (index.size() == room) return std::nullopt;
                // The size before the insertion is the new index, which is also where the colour
                // lands in the palette below.
                it = index.emplace(colour, static_cast<GifByteType>(index.size())).first;
                out.palette.push_back({static_cast<GifByteType>(qRed(colour)), static_cast<GifByteType>(qGreen(colour)),
                                       static_cast<GifByteType>(qBlue(colour))});
            }
            out.pixels.push_back(it->second);
        }
    }
    if (anyTransparent) {
        // At most 255, since `room` kept one entry free.
        out.transparent = static_cast<int>(out.palette.size());
        out.palette.push_back({0, 0, 0});
        std::size_t i = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x, ++i)
                if (transparentAt(row[x])) out.pixels[i] = static_cast<GifByteType>(out.transparent);
        }
    }
    return out;
}

// Median cut to 256 colours, or 255 and the transparent one.
std::optional<Indexed> reducedPalette(const QImage& image) {
    const auto width = static_cast<unsigned>(image.width());
    const auto height = static_cast<unsigned>(image.height());
    const std::size_t count = static_cast<std::size_t>(width) * height;
    std::vector<GifByteType> red(count), green(count), blue(count);
    bool anyTransparent = false;
    std::size_t i = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x, ++i) {
            red[i] = static_cast<GifByteType>(qRed(row[x]));
            green[i] = static_cast<GifByteType>(qGreen(row[x]));
            blue[i] = static_cast<GifByteType>(qBlue(row[x]));
            anyTransparent = anyTransparent || transparentAt(row[x]);
        }
    }
    Indexed out;
    out.pixels.resize(count);
    // Goes in as the number of colours wanted and comes back as the number giflib produced, which
    // can be smaller.
    int colours = anyTransparent ? kMaxColours - 1 : kMaxColours;
    std::vector<GifColorType> palette(kMaxColours);
    if (GifQuantizeBuffer(width, height, &colours, red.data(), green.data(), blue.data(), out.pixels.data(),
                          palette.data()) != GIF_OK)
        return std::nullopt;
    // Cut to the entries in use, so that the transparent one appended below follows them directly.
    palette.resize(static_cast<std::size_t>(colours));
    out.palette = std::move(palette);
    if (anyTransparent) {
        out.transparent = static_cast<int>(out.palette.size());
        out.palette.push_back({0, 0, 0});
        i = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x, ++i)
                if (transparentAt(row[x])) out.pixels[i] = static_cast<GifByteType>(out.transparent);
        }
    }
    return out;
}

struct MapDeleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

}  // namespace

std::optional<QByteArray> encode(const QImage& source) {
    if (source.isNull() || source.width() > kMaxSide || source.height() > kMaxSide) return std::nullopt;
    // Not premultiplied, so the colour of a half-opaque pixel is read at full strength.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) return std::nullopt;
    // GIF colours are sRGB.
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace::SRgb);

    std::optional<Indexed> indexed = exactPalette(image);
    if (!indexed) indexed = reducedPalette(image);
    if (!indexed) return std::nullopt;

    // A colour table holds a power of two entries, at least two.
    int size = 2;
    while (size < static_cast<int>(indexed->palette.size())) size *= 2;
    // Five colours give a table of eight, the last three black. The padding goes behind the
    // transparent entry, so no index moves.
    indexed->palette.resize(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
    const std::unique_ptr<ColorMapObject, MapDeleter> map(GifMakeMapObject(size, indexed->palette.data()));
    if (!map) return std::nullopt;

    QByteArray bytes;
    int error = 0;
    // giflib keeps the address of `bytes` and appends through it until the handle is closed.
    GifFileType* gif = EGifOpen(&bytes, appendTo, &error);
    if (!gif) return std::nullopt;
    // Selects GIF89a, the version that has the transparency block. It must come before the screen
    // descriptor, which writes the version into the header.
    EGifSetGifVersion(gif, true);
    bool written = EGifPutScreenDesc(gif, image.width(), image.height(), 8, 0, map.get()) == GIF_OK;
    // The block applies to the image that follows it, so it has to be written before the image
    // descriptor.
    if (written && indexed->transparent >= 0) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.TransparentColor = indexed->transparent;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        written = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK;
    }
    // No local colour map, so the image uses the table of the screen descriptor; `false` means not
    // interlaced.
    written = written && EGifPutImageDesc(gif, 0, 0, image.width(), image.height(), false, nullptr) == GIF_OK;
    for (int y = 0; written && y < image.height(); ++y)
        written =
            EGifPutLine(gif,
                        indexed->pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width()),
                        image.width()) == GIF_OK;
    // Closing writes the trailer and frees the handle whatever happened before.
    written = EGifCloseFile(gif, &error) == GIF_OK && written;
    // A failure at any step, closing included, discards the bytes gathered so far.
    if (!written || bytes.isEmpty()) return std::nullopt;
    return bytes;
}

}  // namespace zelk::Gif
