#include "ZelkDoc/Image/PictureDecoder.h"

#include "ZelkDoc/Image/ImageCodec.h"

#include <QBuffer>
#include <QImageReader>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zelk::PictureDecoder {

namespace {

// ---- PNG, row by row

struct PngInput {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
};

void readBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    if (input->size - input->at < count) png_error(png, "truncated");
    std::memcpy(out, input->data + input->at, count);
    input->at += count;
}

// Errors leave through the jump buffer of the function that is reading; warnings are
// dropped, as Qt's reader drops them.
[[noreturn]] void fail(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }
void ignore(png_structp, png_const_charp) {}

class PngReader {
public:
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
        if (setjmp(png_jmpbuf(png_))) return false;
        png_set_read_fn(png_, &input_, readBytes);
        png_set_user_limits(png_, 0x7FFFFFFF, 0x7FFFFFFF);
        png_read_info(png_, info_);
        width = png_get_image_width(png_, info_);
        height = png_get_image_height(png_, info_);
        interlaced = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
        png_set_expand(png_);
        png_set_strip_16(png_);
        png_set_gray_to_rgb(png_);
        png_set_filler(png_, 0xFF, PNG_FILLER_AFTER);
        png_read_update_info(png_, info_);
        return png_get_rowbytes(png_, info_) == std::size_t(width) * 4;
    }

    // Reads `count` rows into `row` one after the other, handing each to `take`.
    template <class Take>
    bool rows(std::uint32_t count, unsigned char* row, Take& take) {
        if (setjmp(png_jmpbuf(png_))) return false;
        for (std::uint32_t y = 0; y < count; ++y) {
            png_read_row(png_, row, nullptr);
            take(y, row);
        }
        return true;
    }

private:
    PngInput input_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// Averages the rows of a w × h picture down to the target, premultiplied, as they come.
class BoxShrink {
public:
    BoxShrink(std::uint32_t w, std::uint32_t h, QSize target)
        : h_(h),
          target_(target),
          image_(target, QImage::Format_ARGB32_Premultiplied),
          column_(w),
          sums_(std::size_t(target.width()) * 4, 0),
          counts_(std::size_t(target.width()), 0) {
        for (std::uint32_t x = 0; x < w; ++x)
            column_[x] = static_cast<int>(std::uint64_t(x) * std::uint64_t(target.width()) / w);
    }

    bool ok() const { return !image_.isNull(); }

    void operator()(std::uint32_t y, const unsigned char* row) {
        const int band = static_cast<int>(std::uint64_t(y) * std::uint64_t(target_.height()) / h_);
        if (band != band_) {
            flush();
            band_ = band;
        }
        for (std::size_t x = 0; x < column_.size(); ++x) {
            const unsigned char* p = row + 4 * x;
            const std::uint64_t a = p[3];
            std::uint64_t* s = &sums_[std::size_t(column_[x]) * 4];
            s[0] += p[0] * a;
            s[1] += p[1] * a;
            s[2] += p[2] * a;
            s[3] += a;
            ++counts_[std::size_t(column_[x])];
        }
    }

    QImage finish() {
        flush();
        return image_;
    }

private:
    void flush() {
        if (band_ < 0) return;
        auto* out = reinterpret_cast<QRgb*>(image_.scanLine(band_));
        for (int x = 0; x < target_.width(); ++x) {
            const std::uint64_t n = std::max<std::uint64_t>(counts_[std::size_t(x)], 1);
            const std::uint64_t* s = &sums_[std::size_t(x) * 4];
            const auto channel = [n](std::uint64_t sum, std::uint64_t scale) {
                return static_cast<int>(std::min<std::uint64_t>((sum + n * scale / 2) / (n * scale), 255));
            };
            out[x] = qRgba(channel(s[0], 255), channel(s[1], 255), channel(s[2], 255), channel(s[3], 1));
        }
        std::fill(sums_.begin(), sums_.end(), 0);
        std::fill(counts_.begin(), counts_.end(), 0);
    }

    std::uint32_t h_;
    QSize target_;
    QImage image_;
    std::vector<int> column_;
    std::vector<std::uint64_t> sums_;
    std::vector<std::uint64_t> counts_;
    int band_ = -1;
};

// ---- everything else, through Qt

std::optional<QImage> viaQt(const QByteArray& data, const QSize& source, const QSize& target) {
    QBuffer buffer;
    buffer.setData(data);
    if (!ImageCodec::chunksWithinData(data) || !buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    if (!ImageCodec::isWithinLimits(reader)) return std::nullopt;
    if (target != source) reader.setScaledSize(target);
    QImage image;
    if (!reader.read(&image) || image.isNull()) return std::nullopt;
    if (image.size() != target) image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

bool isPng(const QByteArray& data) { return ImageCodec::sniff(data) == DocImageFormat::png; }

}  // namespace

std::optional<QSize> declaredSize(const QByteArray& data) {
    if (data.isEmpty()) return std::nullopt;
    QBuffer buffer;
    buffer.setData(data);
    if (!ImageCodec::chunksWithinData(data) || !buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    return size;
}

std::optional<QImage> decodeToFit(const QByteArray& data, QSize limit) {
    if (limit.isEmpty() || data.isEmpty()) return std::nullopt;
    if (!ImageCodec::isWithinLimits(data)) return std::nullopt;
    const std::optional<QSize> source = declaredSize(data);
    if (!source) {
        // No size before decoding: decoded as it is, then fitted.
        std::optional<QImage> image = ImageCodec::decode(data);
        if (!image) return std::nullopt;
        const QSize fitted = image->size().boundedTo(image->size().scaled(limit, Qt::KeepAspectRatio));
        if (fitted != image->size())
            *image = image->scaled(fitted.expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return image;
    }
    const QSize target = source->boundedTo(source->scaled(limit, Qt::KeepAspectRatio)).expandedTo(QSize(1, 1));
    if (target == *source) return ImageCodec::decode(data);

    if (isPng(data)) {
        PngReader reader(data);
        std::uint32_t width = 0, height = 0;
        bool interlaced = false;
        if (reader.start(width, height, interlaced) && !interlaced && QSize(int(width), int(height)) == *source) {
            BoxShrink shrink(width, height, target);
            if (!shrink.ok()) return std::nullopt;
            std::vector<unsigned char> row(std::size_t(width) * 4);
            if (!reader.rows(height, row.data(), shrink)) return std::nullopt;
            return shrink.finish();
        }
        // An interlaced PNG needs its whole picture in memory to be read: Qt does it.
    }
    return viaQt(data, *source, target);
}

}  // namespace zelk::PictureDecoder
