// Image operations: in-process timings of the resampler, and the helpers of bench/run-images.
//
//   bench_images                          Google Benchmark timings
//   bench_images --generate W H FILE      writes a photograph-like JPEG (smooth shading,
//                                         edges and fine texture) at quality 95
//   bench_images --ssim A B               prints the mean SSIM of two pictures of one size
//                                         (luma, 8 × 8 windows every 4 pixels)
#include "ZelkDoc/Image/ImageFile.h"
#include "ZelkDoc/Image/Resample.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace zelk;

namespace {

// The fixed seed and the row by row order give the same picture for the same size at each run, so
// results can be compared.
QImage photoLike(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(2024);
    for (int y = 0; y < height; ++y) {
        // Format_RGB32 stores four bytes per pixel, which is what makes the cast to QRgb valid.
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double v = static_cast<double>(y) / height;
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width;
            // Sky-like shading, a few hard edges, and grain of a few levels.
            double r = 90 + 120 * v + 30 * std::sin(u * 9 + v * 4);
            double g = 110 + 80 * std::sin(u * 3.1) * std::cos(v * 2.3) + 40 * v;
            double b = 200 - 120 * v + 25 * std::cos(u * 17);
            // Splits the picture into 23 by 17 cells and darkens red and green where column plus
            // row is a multiple of 5. At u = 0.1, v = 0.2 the cell is 2 and 3, sum 5, so it is
            // darkened.
            if ((static_cast<int>(u * 23) + static_cast<int>(v * 17)) % 5 == 0) r *= 0.6, g *= 0.7;
            // bounded(13) gives 0 to 12, so the grain runs from -6 to 6. All three channels get
            // the same value.
            const double grain = static_cast<double>(random.bounded(13)) - 6;
            // qRgb keeps only the low eight bits, so without the limits 260 would wrap round to 4.
            auto clamp = [](double c) { return static_cast<int>(std::lround(std::fmin(255, std::fmax(0, c)))); };
            row[x] = qRgb(clamp(r + grain), clamp(g + grain), clamp(b + grain));
        }
    }
    return image;
}

int generate(int width, int height, const char* path) {
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(ImageFile::encode(photoLike(width, height), ImageFormat::jpeg, {0.95, false}));
    return 0;
}

// One value per pixel, row by row without padding: pixel (i, j) is at j * width + i. The weights
// add up to 1, so the range stays 0 to 255.
std::vector<double> luma(const QImage& image) {
    // The rows are read as QRgb below, so other pixel formats are converted first.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    std::vector<double> y(static_cast<std::size_t>(rgb.width()) * static_cast<std::size_t>(rgb.height()));
    for (int j = 0; j < rgb.height(); ++j) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(j));
        for (int i = 0; i < rgb.width(); ++i)
            y[static_cast<std::size_t>(j) * static_cast<std::size_t>(rgb.width()) + static_cast<std::size_t>(i)] =
                0.299 * qRed(row[i]) + 0.587 * qGreen(row[i]) + 0.114 * qBlue(row[i]);
    }
    return y;
}

// Gives a null image when the file cannot be opened or probed, so the caller needs to check only
// that.
QImage load(const char* path) {
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    const std::optional<ImageProbe> probe = ImageFile::probe(bytes);
    if (!probe) return {};
    return ImageFile::decode(bytes, *probe).image;
}

int ssim(const char* a, const char* b) {
    const QImage x = load(a), y = load(b);
    // Equal sizes are required because one index addresses the same pixel in both luma lists.
    if (x.isNull() || y.isNull() || x.size() != y.size()) {
        std::fprintf(stderr, "pictures missing or of different sizes\n");
        return 1;
    }
    const std::vector<double> p = luma(x), q = luma(y);
    const int w = x.width(), h = x.height();
    // These keep the quotient defined for flat windows: two black ones give c1 * c2 / (c1 * c2) =
    // 1.
    const double c1 = 6.5025, c2 = 58.5225;  // (0.01 * 255)^2, (0.03 * 255)^2
    double total = 0;
    long windows = 0;
    // Only whole windows count. A width of 16 gives starts at 0, 4 and 8; a width of 10 gives only
    // 0, leaving out the last two columns.
    for (int j = 0; j + 8 <= h; j += 4)
        for (int i = 0; i + 8 <= w; i += 4) {
            double mp = 0, mq = 0, vp = 0, vq = 0, cov = 0;
            for (int dj = 0; dj < 8; ++dj)
                for (int di = 0; di < 8; ++di) {
                    const std::size_t k = static_cast<std::size_t>(j + dj) * static_cast<std::size_t>(w) +
                                          static_cast<std::size_t>(i + di);
                    mp += p[k];
                    mq += q[k];
                }
            mp /= 64;
            mq /= 64;
            // A second pass, since the deviations need the finished means.
            for (int dj = 0; dj < 8; ++dj)
                for (int di = 0; di < 8; ++di) {
                    const std::size_t k = static_cast<std::size_t>(j + dj) * static_cast<std::size_t>(w) +
                                          static_cast<std::size_t>(i + di);
                    vp += (p[k] - mp) * (p[k] - mp);
                    vq += (q[k] - mq) * (q[k] - mq);
                    cov += (p[k] - mp) * (q[k] - mq);
                }
            // The sample variance of 64 values divides by 63.
            vp /= 63;
            vq /= 63;
            cov /= 63;
            // For identical windows both factors above equal those below, giving exactly 1 up to
            // rounding.
            total += ((2 * mp * mq + c1) * (2 * cov + c2)) / ((mp * mp + mq * mq + c1) * (vp + vq + c2));
            ++windows;
        }
    // A picture under 8 pixels wide or high has no window and prints 0.00000.
    std::printf("%.5f\n", windows ? total / static_cast<double>(windows) : 0.0);
    return 0;
}

void BM_Lanczos3000To2048(benchmark::State& state) {
    // Made outside the loop, so only the resampling is timed. 2048 by 1365 keeps the 3:2 shape, as
    // 2000 * 2048 / 3000 is 1365.3.
    const QImage source = photoLike(3000, 2000);
    for (auto _ : state) benchmark::DoNotOptimize(Resample::lanczos(source, 2048, 1365));
}
BENCHMARK(BM_Lanczos3000To2048)->Unit(benchmark::kMillisecond);

void BM_DecodeJpegAtHalf(benchmark::State& state) {
    const QByteArray jpeg = ImageFile::encode(photoLike(6000, 4000), ImageFormat::jpeg, {0.92, false});
    // Probed once ahead of the loop, so that the timing holds the decoding alone.
    const ImageProbe probe = *ImageFile::probe(jpeg);
    for (auto _ : state) benchmark::DoNotOptimize(ImageFile::decode(jpeg, probe, 2048));
}
BENCHMARK(BM_DecodeJpegAtHalf)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // The helper modes need the exact argument count and return before Google Benchmark reads the
    // arguments.
    if (argc == 5 && std::string(argv[1]) == "--generate")
        return generate(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    if (argc == 4 && std::string(argv[1]) == "--ssim") return ssim(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
