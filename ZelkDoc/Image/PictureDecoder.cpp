/*
 * Decodes a picture at no more than a wanted size, holding a single source row at a time where the
 * format allows it. decodeToFit works out the target size, then picks a path from the leading
 * bytes. PngReader and TiffReader share one shape: start() checks the header and reports the size,
 * then rows() fills a row owned by the caller and hands it on. shrunk() joins either reader to
 * BoxShrink, which sums rows and writes an output row whenever a new band begins. Call start()
 * first and rows() once, since the input position only moves forward. A picture refused by start()
 * goes on to Qt; a failure among the rows ends in nothing.
 */
#include "ZelkDoc/Image/PictureDecoder.h"

#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Image/Internal/Webp.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zelk::PictureDecoder {

namespace {

// ---- PNG, row by row

struct PngInput {
    // Borrowed from the caller's byte array, which must outlive the reader.
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
};

// libpng's read callback must deliver exactly `count` bytes or not return at all, so a short input
// ends in png_error, which jumps out through fail().
void readBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    // `at` never passes `size`, so this subtraction cannot wrap, whereas `at + count` might. With
    // 100 bytes and `at` at 90, a request for 20 finds 10 left and fails.
    if (input->size - input->at < count) png_error(png, "truncated");
    std::memcpy(out, input->data + input->at, count);
    input->at += count;
}

// Errors leave through the jump buffer of the function that is reading; warnings are
// dropped, as Qt's reader drops them.
[[noreturn]] void fail(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }
void ignore(png_structp, png_const_charp) {}

// libpng keeps the address of `input_` from start() on, and the object owns both libpng structs,
// so it can be neither copied nor assigned.
class PngReader {
public:
    // Either struct may come back null. Nothing is reported here; start() tests both before it
    // touches libpng.
    explicit PngReader(const QByteArray& data) {
        input_ = {reinterpret_cast<const unsigned char*>(data.constData()), static_cast<std::size_t>(data.size()), 0};
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignore);
        if (png_) info_ = png_create_info_struct(png_);
    }
    ~PngReader() {
        if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
    }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    // Reads the header and asks for 8-bit RGBA rows. The C++ objects of this call all exist
    // before the jump buffer is armed, so a jump back leaves nothing behind.
    bool start(std::uint32_t& width, std::uint32_t& height, bool& interlaced) {
        if (!png_ || !info_) return false;
        // setjmp returns 0 when armed and non-zero when fail() jumps back. The buffer holds only
        // while this call is on the stack, which is why rows() arms it again.
        if (setjmp(png_jmpbuf(png_))) return false;
        png_set_read_fn(png_, &input_, readBytes);
        // Lifts libpng's own default limit on each side. The pixel count is bounded instead by the
        // isWithinLimits check that decodeToFit makes first.
        png_set_user_limits(png_, 0x7FFFFFFF, 0x7FFFFFFF);
        png_read_info(png_, info_);
        width = png_get_image_width(png_, info_);
        height = png_get_image_height(png_, info_);
        interlaced = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 length = 0;
        // The profile pointer belongs to libpng, so the bytes are copied to outlive its structs.
        if (png_get_iCCP(png_, info_, &name, &compression, &profile, &length) && profile && length > 0)
            icc_ = QByteArray(reinterpret_cast<const char*>(profile), qsizetype(length));
        // These four requests bring all colour types to four bytes a pixel: palettes and small
        // greys are expanded and tRNS becomes alpha, 16-bit samples lose their low byte, grey is
        // repeated in three channels, and pictures without alpha get an opaque 0xFF.
        png_set_expand(png_);
        png_set_strip_16(png_);
        png_set_gray_to_rgb(png_);
        png_set_filler(png_, 0xFF, PNG_FILLER_AFTER);
        // Must follow the requests above: only now does the row size reported by libpng include
        // them.
        png_read_update_info(png_, info_);
        // The caller's row buffer holds width * 4 bytes, so any other row size is refused before a
        // row is written. A width of 1000 must give 4000.
        return png_get_rowbytes(png_, info_) == std::size_t(width) * 4;
    }

    // Reads `count` rows into `row` one after the other, handing each to `take`.
    template <class Take>
    bool rows(std::uint32_t count, unsigned char* row, Take& take) {
        // Armed afresh because start() has returned. The row buffer and `take` belong to the
        // caller, so a jump out of png_read_row skips no destructor here.
        if (setjmp(png_jmpbuf(png_))) return false;
        for (std::uint32_t y = 0; y < count; ++y) {
            // One call gives one finished row only when the PNG is not interlaced; the caller
            // checks that flag from start() first.
            png_read_row(png_, row, nullptr);
            take(y, row);
        }
        return true;
    }

    // The ICC profile the PNG carries, once start() has read the header.
    const QByteArray& icc() const { return icc_; }

private:
    QByteArray icc_;
    PngInput input_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// Averages the rows of a w × h picture down to the target, premultiplied, as they come.
class BoxShrink {
public:
    // The target must not exceed the source on either side, or some output columns or rows would
    // receive no samples.
    BoxShrink(std::uint32_t w, std::uint32_t h, QSize target)
        : h_(h),
          target_(target),
          image_(target, QImage::Format_ARGB32_Premultiplied),
          column_(w),
          sums_(std::size_t(target.width()) * 4, 0),
          counts_(std::size_t(target.width()), 0) {
        // Maps each source column to its output column once, in 64 bits so the product cannot
        // overflow. Ten columns into four gives 0 0 0 1 1 2 2 2 3 3, so the boxes differ by at
        // most one column.
        for (std::uint32_t x = 0; x < w; ++x)
            column_[x] = static_cast<int>(std::uint64_t(x) * std::uint64_t(target.width()) / w);
    }

    // The image is null when its memory could not be had; ask before the first row, since flush()
    // writes into it.
    bool ok() const { return !image_.isNull(); }

    // Rows must arrive from top to bottom: a change of band is what closes the previous output
    // row, and a band visited twice would be overwritten.
    void operator()(std::uint32_t y, const unsigned char* row) {
        const int band = static_cast<int>(std::uint64_t(y) * std::uint64_t(target_.height()) / h_);
        if (band != band_) {
            flush();
            band_ = band;
        }
        for (std::size_t x = 0; x < column_.size(); ++x) {
            const unsigned char* p = row + 4 * x;
            // Colour is weighted by its alpha, so a fully transparent pixel adds nothing of its
            // hidden colour to the average but still counts towards the coverage.
            const std::uint64_t a = p[3];
            std::uint64_t* s = &sums_[std::size_t(column_[x]) * 4];
            s[0] += p[0] * a;
            s[1] += p[1] * a;
            s[2] += p[2] * a;
            s[3] += a;
            ++counts_[std::size_t(column_[x])];
        }
    }

    // No later row closes the last band, so it is written here.
    QImage finish() {
        flush();
        return image_;
    }

private:
    void flush() {
        // Before the first row there is no band to write.
        if (band_ < 0) return;
        auto* out = reinterpret_cast<QRgb*>(image_.scanLine(band_));
        for (int x = 0; x < target_.width(); ++x) {
            // At least 1, so that a column without samples cannot divide by zero.
            const std::uint64_t n = std::max<std::uint64_t>(counts_[std::size_t(x)], 1);
            const std::uint64_t* s = &sums_[std::size_t(x) * 4];
            // Colour sums carry an extra factor of 255 from the alpha weight, alpha sums do not;
            // hence the two scales. Half the divisor is added to round. One opaque white and one
            // transparent pixel: colour (65025 + 255) / 510 = 128 and alpha (255 + 1) / 2 = 128, a
            // valid premultiplied pixel.
            const auto channel = [n](std::uint64_t sum, std::uint64_t scale) {
                return static_cast<int>(std::min<std::uint64_t>((sum + n * scale / 2) / (n * scale), 255));
            };
            out[x] = qRgba(channel(s[0], 255), channel(s[1], 255), channel(s[2], 255), channel(s[3], 1));
        }
        // The sums are reused, so the next band must start from zero.
        std::fill(sums_.begin(), sums_.end(), 0);
        std::fill(counts_.begin(), counts_.end(), 0);
    }

    std::uint32_t h_;
    QSize target_;
    QImage image_;
    std::vector<int> column_;
    std::vector<std::uint64_t> sums_;
    std::vector<std::uint64_t> counts_;
    // The output row being gathered; -1 until the first row comes.
    int band_ = -1;
};

// ---- TIFF, a scanline at a time

struct TiffInput {
    const unsigned char* data = nullptr;
    std::uint64_t size = 0;
    std::uint64_t at = 0;
};

// Unlike the PNG callback, this may return fewer bytes than asked: with 10 left of 100, a request
// for 20 gives 10. A position at or past the end, which tiffSeek allows, gives 0.
tmsize_t tiffRead(thandle_t h, void* out, tmsize_t count) {
    auto* input = static_cast<TiffInput*>(h);
    if (count <= 0 || input->at >= input->size) return 0;
    const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(count), input->size - input->at);
    std::memcpy(out, input->data + input->at, n);
    input->at += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return 0; }
// Offsets are unsigned, so a backward seek arrives as a huge number and relies on the addition
// wrapping: -4 from the end of 100 bytes lands on 96. The result is not bounded here; tiffRead
// tests it.
toff_t tiffSeek(thandle_t h, toff_t offset, int whence) {
    auto* input = static_cast<TiffInput*>(h);
    const std::uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? input->at : input->size;
    input->at = base + offset;
    return input->at;
}
// The bytes belong to the caller, so closing releases nothing.
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<TiffInput*>(h)->size; }
// A non-zero result tells libtiff the message was dealt with, so it does not go on to the
// process-wide handlers.
int tiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The first picture of a TIFF as 8-bit RGBA rows with straight alpha, read one scanline at
// a time. Taken: stripped (not tiled) pictures of interleaved 8-bit samples, grey with or
// without alpha, RGB with or without alpha and palettes, and 1-bit grey; compressions that
// libtiff decodes by scanline (JPEG-compressed pictures are left to Qt).
class TiffReader {
public:
    // The handlers are set for this handle alone, leaving libtiff's global ones untouched. In the
    // mode, "m" turns off memory mapping, so no map callbacks are given. A failed open leaves
    // `tif_` null for start() to find.
    explicit TiffReader(const QByteArray& data) {
        input_ = {reinterpret_cast<const unsigned char*>(data.constData()), static_cast<std::uint64_t>(data.size()), 0};
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, tiffQuiet, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, tiffQuiet, nullptr);
        tif_ = TIFFClientOpenExt("picture", "rm", &input_, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, nullptr,
                                 nullptr, options);
        TIFFOpenOptionsFree(options);
    }
    ~TiffReader() {
        if (tif_) TIFFClose(tif_);
    }
    TiffReader(const TiffReader&) = delete;
    TiffReader& operator=(const TiffReader&) = delete;

    bool start(std::uint32_t& width, std::uint32_t& height) {
        if (!tif_ || TIFFIsTiled(tif_)) return false;
        std::uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG;
        // The Defaulted calls supply the TIFF default when a tag is absent, such as one bit and
        // one sample. Width, height and photometric have no usable default, so a file without them
        // is refused below.
        TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &compression);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bits_);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &samples_);
        if (!TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &height) ||
            !TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric_))
            return false;
        if (compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG || width == 0 || height == 0)
            return false;
        // With separate planes a scanline would hold one sample kind only; with a single sample
        // the two layouts are the same.
        if (samples_ > 1 && planar != PLANARCONFIG_CONTIG) return false;

        // An extra sample is alpha when the file says so; an RGB picture of four samples that
        // says nothing has premultiplied alpha, as libtiff reads it.
        std::uint16_t extras = 0;
        std::uint16_t* kinds = nullptr;
        if (TIFFGetField(tif_, TIFFTAG_EXTRASAMPLES, &extras, &kinds) && extras == 1 && kinds) {
            // An extra sample of any other kind leaves `alpha_` at none: convert() then steps over
            // it and the picture is opaque.
            if (kinds[0] == EXTRASAMPLE_ASSOCALPHA) alpha_ = Alpha::premultiplied;
            if (kinds[0] == EXTRASAMPLE_UNASSALPHA) alpha_ = Alpha::straight;
        } else if (extras == 0 && photometric_ == PHOTOMETRIC_RGB && samples_ == 4) {
            alpha_ = Alpha::premultiplied;
        }

        const bool grey = photometric_ == PHOTOMETRIC_MINISBLACK || photometric_ == PHOTOMETRIC_MINISWHITE;
        bool taken = false;
        if (bits_ == 1) taken = grey && samples_ == 1;
        if (bits_ == 8) {
            if (grey) taken = samples_ == 1 || samples_ == 2;
            if (photometric_ == PHOTOMETRIC_RGB) taken = samples_ == 3 || samples_ == 4;
            if (photometric_ == PHOTOMETRIC_PALETTE && samples_ == 1) {
                // The map has 256 entries of 16 bits at this depth, so any sample byte is a valid
                // index. The high byte is kept: 0xFFFF becomes 255.
                std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
                taken = TIFFGetField(tif_, TIFFTAG_COLORMAP, &r, &g, &b) && r && g && b;
                for (int i = 0; taken && i < 256; ++i) palette_[std::size_t(i)] = qRgb(r[i] >> 8, g[i] >> 8, b[i] >> 8);
            }
        }
        // An alpha sample must follow the colour samples within the pixel: a file may declare
        // one that is not there.
        const std::uint16_t colours = photometric_ == PHOTOMETRIC_RGB ? 3 : 1;
        // Without this, one-sample grey declaring alpha would make convert() read p[1], the next
        // pixel's value, and at the end of the row a byte past it.
        if (alpha_ != Alpha::none && bits_ == 8 && photometric_ != PHOTOMETRIC_PALETTE && samples_ <= colours)
            taken = false;
        if (!taken) return false;
        const tmsize_t line = TIFFScanlineSize(tif_);
        // convert() reads this many bytes without checking again. Bits are rounded up to bytes: 10
        // pixels of one bit need (10 + 7) / 8 = 2.
        if (line <= 0 || std::uint64_t(line) < (std::uint64_t(width) * samples_ * bits_ + 7) / 8) return false;
        line_.resize(static_cast<std::size_t>(line));
        width_ = width;
        return true;
    }

    // Reads `count` rows one after the other as RGBA into `row`, handing each to `take`.
    template <class Take>
    bool rows(std::uint32_t count, unsigned char* row, Take& take) {
        for (std::uint32_t y = 0; y < count; ++y) {
            // Going down in order lets libtiff continue within a compressed strip instead of
            // decoding it again from its start.
            if (TIFFReadScanline(tif_, line_.data(), y, 0) < 0) return false;
            convert(row);
            take(y, row);
        }
        return true;
    }

private:
    enum class Alpha { none, straight, premultiplied };

    // Turns the scanline in `line_` into straight-alpha RGBA, the form BoxShrink expects, relying
    // on the layouts start() accepted.
    void convert(unsigned char* out) const {
        const unsigned char* in = line_.data();
        const bool inverted = photometric_ == PHOTOMETRIC_MINISWHITE;
        for (std::uint32_t x = 0; x < width_; ++x, out += 4) {
            unsigned char r = 0, g = 0, b = 0, a = 0xFF;
            if (bits_ == 1) {
                // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted down by 5.
                const bool set = (in[x / 8] >> (7 - x % 8)) & 1;
                r = g = b = (set != inverted) ? 0xFF : 0;
            } else if (photometric_ == PHOTOMETRIC_PALETTE) {
                const QRgb c = palette_[in[x]];
                r = static_cast<unsigned char>(qRed(c));
                g = static_cast<unsigned char>(qGreen(c));
                b = static_cast<unsigned char>(qBlue(c));
            } else {
                const unsigned char* p = in + std::size_t(x) * samples_;
                const bool colour = photometric_ == PHOTOMETRIC_RGB;
                r = p[0];
                g = colour ? p[1] : p[0];
                b = colour ? p[2] : p[0];
                if (inverted) r = g = b = static_cast<unsigned char>(0xFF - r);
                if (alpha_ != Alpha::none) a = p[colour ? 3 : 1];
                // Premultiplied colour is divided out again because BoxShrink multiplies by alpha
                // itself. Zero would divide by zero and 0xFF changes nothing. For colour 64 at
                // alpha 128: (16320 + 64) / 128 = 128. The cap at 255 covers files whose colour
                // exceeds their alpha.
                if (alpha_ == Alpha::premultiplied && a != 0 && a != 0xFF) {
                    const auto straight = [a](unsigned char c) {
                        return static_cast<unsigned char>(std::min(255, (c * 255 + a / 2) / a));
                    };
                    r = straight(r);
                    g = straight(g);
                    b = straight(b);
                }
            }
            out[0] = r;
            out[1] = g;
            out[2] = b;
            out[3] = a;
        }
    }

    TiffInput input_;
    TIFF* tif_ = nullptr;
    std::uint16_t bits_ = 1;
    std::uint16_t samples_ = 1;
    std::uint16_t photometric_ = PHOTOMETRIC_MINISWHITE;
    Alpha alpha_ = Alpha::none;
    std::array<QRgb, 256> palette_{};
    std::vector<unsigned char> line_;
    std::uint32_t width_ = 0;
};

// ---- everything else, through Qt

std::optional<QImage> viaQt(const QByteArray& data, const QSize& source, const QSize& target) {
    // Declared before the reader, which holds a pointer to it and so must be destroyed first.
    QBuffer buffer;
    if (!ImageCodec::openForQt(buffer, data)) return std::nullopt;
    QImageReader reader(&buffer);
    // Stored orientation is left unapplied, so that width and height match declaredSize and the
    // target worked out from it.
    reader.setAutoTransform(false);
    if (!ImageCodec::isWithinLimits(reader)) return std::nullopt;
    if (target != source) reader.setScaledSize(target);
    QImage image;
    if (!reader.read(&image) || image.isNull()) return std::nullopt;
    // Catches a result that differs from the size asked for, so the caller still gets the target.
    if (image.size() != target) image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

bool isPng(const QByteArray& data) { return ImageCodec::sniff(data) == DocImageFormat::png; }

// Byte order mark and the number 42 in that order. The literals keep their zero byte, since their
// length comes from the array. BigTIFF has another number and goes to Qt.
bool isTiff(const QByteArray& data) {
    return data.size() >= 4 &&
           (data.startsWith(QByteArrayLiteral("II*\0")) || data.startsWith(QByteArrayLiteral("MM\0*")));
}

// The rows of a reader averaged down to `target` as they are read; nothing when reading fails.
template <class Reader>
std::optional<QImage> shrunk(Reader& reader, std::uint32_t width, std::uint32_t height, QSize target) {
    BoxShrink shrink(width, height, target);
    if (!shrink.ok()) return std::nullopt;
    std::vector<unsigned char> row(std::size_t(width) * 4);
    // Rows already averaged are dropped on failure; a half-filled picture is never returned.
    if (!reader.rows(height, row.data(), shrink)) return std::nullopt;
    return shrink.finish();
}

}  // namespace

// Also nothing when the format cannot tell its size before decoding, which decodeToFit handles as
// a case of its own.
std::optional<QSize> declaredSize(const QByteArray& data) {
    if (data.isEmpty()) return std::nullopt;
    QBuffer buffer;
    if (!ImageCodec::openForQt(buffer, data)) return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    return size;
}

std::optional<QImage> decodeToFit(const QByteArray& data, QSize limit, std::int64_t wholePixels) {
    if (limit.isEmpty() || data.isEmpty()) return std::nullopt;
    // Comes before any decoding, as both the whole decode and the row readers depend on this
    // bound.
    if (!ImageCodec::isWithinLimits(data)) return std::nullopt;
    const std::optional<QSize> source = declaredSize(data);
    if (!source) {
        // No size before decoding: decoded as it is, then fitted.
        std::optional<QImage> image = ImageCodec::decode(data);
        if (!image) return std::nullopt;
        // Scaling to the limit may enlarge, so the result is bounded by the picture's own size:
        // 200 × 100 in a limit of 1000 × 1000 becomes 1000 × 500, then 200 × 100 again.
        const QSize fitted = image->size().boundedTo(image->size().scaled(limit, Qt::KeepAspectRatio));
        if (fitted != image->size())
            *image = image->scaled(fitted.expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return image;
    }
    // A very thin picture can round to zero on one side: 10000 × 2 in 100 × 100 gives a height of
    // 0, raised to 1.
    const QSize target = source->boundedTo(source->scaled(limit, Qt::KeepAspectRatio)).expandedTo(QSize(1, 1));
    // Past this point the target is smaller on at least one side and larger on neither, as
    // BoxShrink requires.
    if (target == *source) return ImageCodec::decode(data);

    if (isPng(data)) {
        PngReader reader(data);
        std::uint32_t width = 0, height = 0;
        bool interlaced = false;
        // The target was derived from the size Qt declared, so a reader that sees another size is
        // not used.
        if (reader.start(width, height, interlaced) && !interlaced && QSize(int(width), int(height)) == *source) {
            std::optional<QImage> image = shrunk(reader, width, height, target);
            // The colours stay the picture's own.
            if (image && !reader.icc().isEmpty()) image->setColorSpace(QColorSpace::fromIccProfile(reader.icc()));
            // A PNG that breaks off among its rows ends here as nothing, without a second try
            // through Qt.
            return image;
        }
        // An interlaced PNG needs its whole picture in memory to be read: Qt does it.
    } else if (isTiff(data)) {
        TiffReader reader(data);
        std::uint32_t width = 0, height = 0;
        if (reader.start(width, height) && QSize(int(width), int(height)) == *source)
            return shrunk(reader, width, height, target);
    } else if (Webp::looksLikeWebp(data)) {
        // Scaled while decoded; an animation is left to Qt.
        if (std::optional<QImage> image = Webp::decodeAt(data, target)) return image;
    }
    // Qt decodes a JPEG at a reduced scale; everything else whole, then scales it.
    const bool whole = ImageCodec::sniff(data) != DocImageFormat::jpeg;
    // Multiplied in 64 bits, as 70,000 × 70,000 would overflow an int. A JPEG is exempt because
    // its decoder need not produce the full size.
    if (whole && std::int64_t(source->width()) * source->height() > wholePixels) return std::nullopt;
    return viaQt(data, *source, target);
}

}  // namespace zelk::PictureDecoder
