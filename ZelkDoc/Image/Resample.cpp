#include "ZelkDoc/Image/Resample.h"

#include <QColorSpace>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <numbers>
#include <system_error>
#include <thread>
#include <vector>

namespace zelk::Resample {

namespace {

constexpr double kLobes = 3.0;

double lanczosWeight(double x) {
    x = std::abs(x);
    if (x < 1e-9) return 1.0;
    if (x >= kLobes) return 0.0;
    const double px = std::numbers::pi * x;
    return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// For every output position, the first input index and the normalised weights of the
// inputs it takes.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;  // `stride` per output
    int stride = 0;
};

Taps taps(int inSize, int outSize) {
    Taps t;
    const double scale = static_cast<double>(inSize) / outSize;
    const double stretch = std::max(scale, 1.0);  // widen the filter when shrinking
    const double support = kLobes * stretch;
    t.stride = static_cast<int>(std::ceil(support)) * 2 + 1;
    t.first.resize(static_cast<std::size_t>(outSize));
    t.count.resize(static_cast<std::size_t>(outSize));
    t.weights.assign(static_cast<std::size_t>(outSize) * static_cast<std::size_t>(t.stride), 0.0f);
    std::vector<double> w(static_cast<std::size_t>(t.stride));
    for (int o = 0; o < outSize; ++o) {
        const double centre = (o + 0.5) * scale - 0.5;
        int lo = static_cast<int>(std::ceil(centre - support));
        int hi = static_cast<int>(std::floor(centre + support));
        lo = std::max(lo, 0);
        hi = std::min(hi, inSize - 1);
        if (hi - lo + 1 > t.stride) hi = lo + t.stride - 1;
        double sum = 0;
        const int n = hi - lo + 1;
        for (int i = 0; i < n; ++i) {
            w[static_cast<std::size_t>(i)] = lanczosWeight((lo + i - centre) / stretch);
            sum += w[static_cast<std::size_t>(i)];
        }
        if (std::abs(sum) < 1e-12) {  // cannot happen with a centred filter; keep the nearest
            w.assign(w.size(), 0.0);
            w[0] = 1.0;
            sum = 1.0;
        }
        t.first[static_cast<std::size_t>(o)] = lo;
        t.count[static_cast<std::size_t>(o)] = n;
        float* dst = &t.weights[static_cast<std::size_t>(o) * static_cast<std::size_t>(t.stride)];
        for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(w[static_cast<std::size_t>(i)] / sum);
    }
    return t;
}

// Resamples the output rows [top, bottom) of `Channels` interleaved samples of type T. Each
// output row depends only on the input and the taps, so bands of rows can be made apart and
// give the same samples as one pass over the whole picture.
template <class T, std::size_t Channels>
void band(const QImage& in, uchar* outBits, qsizetype outStride, int outW, const Taps& across, const Taps& down,
          int top, int bottom) {
    constexpr float kMax = static_cast<float>((1 << (8 * sizeof(T))) - 1);
    const std::size_t rowFloats = static_cast<std::size_t>(outW) * Channels;

    // A ring of horizontally resampled input rows, as many as one output row needs.
    const int ringSize = down.stride;
    std::vector<float> ring(static_cast<std::size_t>(ringSize) * rowFloats);
    std::vector<int> ringRow(static_cast<std::size_t>(ringSize), -1);

    auto rowAcross = [&](int y) -> const float* {
        const std::size_t slot = static_cast<std::size_t>(y % ringSize);
        float* dst = &ring[slot * rowFloats];
        if (ringRow[slot] == y) return dst;
        ringRow[slot] = y;
        const T* src = reinterpret_cast<const T*>(in.constScanLine(y));
        for (int x = 0; x < outW; ++x) {
            const int first = across.first[static_cast<std::size_t>(x)];
            const int n = across.count[static_cast<std::size_t>(x)];
            const float* w = &across.weights[static_cast<std::size_t>(x) * static_cast<std::size_t>(across.stride)];
            std::array<float, Channels> acc{};
            const T* p = src + static_cast<std::size_t>(first) * Channels;
            for (int i = 0; i < n; ++i, p += Channels)
                for (std::size_t c = 0; c < Channels; ++c) acc[c] += w[i] * static_cast<float>(p[c]);
            for (std::size_t c = 0; c < Channels; ++c) dst[static_cast<std::size_t>(x) * Channels + c] = acc[c];
        }
        return dst;
    };

    std::vector<float> acc(rowFloats);
    std::vector<const float*> rows(static_cast<std::size_t>(down.stride));
    for (int y = top; y < bottom; ++y) {
        const int first = down.first[static_cast<std::size_t>(y)];
        const int n = down.count[static_cast<std::size_t>(y)];
        const float* w = &down.weights[static_cast<std::size_t>(y) * static_cast<std::size_t>(down.stride)];
        for (int i = 0; i < n; ++i) rows[static_cast<std::size_t>(i)] = rowAcross(first + i);
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int i = 0; i < n; ++i) {
            const float wi = w[i];
            const float* r = rows[static_cast<std::size_t>(i)];
            for (std::size_t k = 0; k < rowFloats; ++k) acc[k] += wi * r[k];
        }
        T* dst = reinterpret_cast<T*>(outBits + static_cast<qsizetype>(y) * outStride);
        for (std::size_t k = 0; k < rowFloats; ++k) dst[k] = static_cast<T>(std::clamp(acc[k] + 0.5f, 0.0f, kMax));
    }
}

// Below this many input samples a picture is resampled on the calling thread: starting
// threads would cost more than they save.
constexpr std::int64_t kSamplesPerThread = 1 << 19;

// The output rows split into bands, one a thread. `threads` 0: as many as the picture's size
// earns, up to the processors.
template <class T, std::size_t Channels>
void run(const QImage& in, QImage& out, int threads) {
    const Taps across = taps(in.width(), out.width());
    const Taps down = taps(in.height(), out.height());
    const int outH = out.height();
    if (threads <= 0) {
        const std::int64_t samples = static_cast<std::int64_t>(in.width()) * in.height() +
                                     static_cast<std::int64_t>(out.width()) * outH;
        const auto cores = static_cast<std::int64_t>(std::max(1, QThread::idealThreadCount()));
        threads = static_cast<int>(std::clamp<std::int64_t>(samples / kSamplesPerThread, 1, cores));
    }
    // Each band redoes the horizontal pass of the few input rows it shares with the next.
    threads = std::clamp(threads, 1, std::max(1, outH / 8));
    // The rows are written through one pointer taken here: scanLine() from several threads
    // would race on the image's bookkeeping.
    uchar* const bits = out.bits();
    const qsizetype stride = out.bytesPerLine();
    const int outW = out.width();
    if (threads == 1) {
        band<T, Channels>(in, bits, stride, outW, across, down, 0, outH);
        return;
    }
    const auto edge = [&](int k) { return static_cast<int>(static_cast<std::int64_t>(outH) * k / threads); };
    std::atomic<bool> outOfMemory{false};
    const auto make = [&](int k) {
        try {
            band<T, Channels>(in, bits, stride, outW, across, down, edge(k), edge(k + 1));
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threads - 1));
    try {
        for (int k = 1; k < threads; ++k) workers.emplace_back(make, k);
    } catch (const std::system_error&) {
        // No more threads to be had: this thread makes the bands that were not started.
        for (int k = static_cast<int>(workers.size()) + 1; k < threads; ++k) make(k);
    }
    make(0);
    for (std::thread& worker : workers) worker.join();
    if (outOfMemory) throw std::bad_alloc();
}

// Premultiplied colour may not exceed its alpha after ringing.
template <class T>
void clampToAlpha(QImage& image, int alphaIndex) {
    for (int y = 0; y < image.height(); ++y) {
        T* p = reinterpret_cast<T*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x, p += 4) {
            const T a = p[alphaIndex];
            for (int c = 0; c < 4; ++c)
                if (c != alphaIndex && p[c] > a) p[c] = a;
        }
    }
}

// 16-bit alpha is premultiplied here, not by Qt: its RGBA64 to premultiplied conversion
// multiplies the alpha channel by itself as well.
void premultiply64(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        auto* p = reinterpret_cast<std::uint16_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x, p += 4) {
            const std::uint32_t a = p[3];
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint16_t>((p[c] * a + 32767) / 65535);
        }
    }
}

void unpremultiply64(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        auto* p = reinterpret_cast<std::uint16_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x, p += 4) {
            const std::uint32_t a = p[3];
            for (int c = 0; c < 3; ++c)
                p[c] = a == 0 ? 0
                              : static_cast<std::uint16_t>(std::min<std::uint32_t>((p[c] * 65535u + a / 2) / a, 65535));
        }
    }
}

}  // namespace

QImage lanczos(const QImage& image, int width, int height, int threads) {
    if (image.isNull() || width <= 0 || height <= 0) return {};
    const bool alpha = image.hasAlphaChannel();
    const bool deep = image.depth() > 32 || image.format() == QImage::Format_Grayscale16;
    QImage::Format work;
    if (image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16)
        work = image.format();
    else if (deep)
        work = alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
    else
        work = alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;

    QImage in = image.format() == work ? image : image.convertToFormat(work);
    if (in.isNull()) return {};
    if (work == QImage::Format_RGBA64) {
        in.detach();
        premultiply64(in);
    }
    QImage out(width, height, work);
    if (out.isNull()) return {};
    switch (work) {
        case QImage::Format_Grayscale8:
            run<std::uint8_t, 1>(in, out, threads);
            break;
        case QImage::Format_Grayscale16:
            run<std::uint16_t, 1>(in, out, threads);
            break;
        case QImage::Format_RGBA64:
            run<std::uint16_t, 4>(in, out, threads);
            clampToAlpha<std::uint16_t>(out, 3);
            unpremultiply64(out);
            break;
        case QImage::Format_RGBX64:
            run<std::uint16_t, 4>(in, out, threads);
            break;
        case QImage::Format_ARGB32_Premultiplied:
            run<std::uint8_t, 4>(in, out, threads);
            // 0xAARRGGBB in a native-endian word: alpha is the highest byte.
            clampToAlpha<std::uint8_t>(out, Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 3 : 0);
            break;
        default:
            run<std::uint8_t, 4>(in, out, threads);
            break;
    }
    out.setColorSpace(image.colorSpace());
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    return out;
}

}  // namespace zelk::Resample
