// The pixel steps of the image operations: the eight orientations and resampling.
#include "ZelkDoc/Image/Orientation.h"
#include "ZelkDoc/Image/Resample.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QPainter>

#include <cstdint>
#include <cstring>

using namespace zelk;

namespace {

// A 3 × 2 picture whose pixels are all different: where each lands says what was done.
QImage numbered() {
    QImage image(3, 2, QImage::Format_RGB32);
    // Red gives the column (0, 80, 160) and green the row (0, 200). All values fit in 8 bits, so
    // RGB32 keeps them exactly and pixels can be compared for equality: (2, 0) holds (160, 0, 7).
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) image.setPixel(x, y, qRgb(x * 80, y * 200, 7));
    return image;
}

}  // namespace

// Two neighbouring corners are needed to tell the eight orientations apart: values 1 and 5 both
// leave the top-left pixel at (0, 0), and the other corner separates them.
TEST(Orientation, EachExifValueShowsTheStoredPixelsAsAViewerDoes) {
    // Where the stored top-left pixel (0, 0) and top-right pixel (2, 0) end up.
    struct Case {
        int exif;
        QSize size;
        QPoint topLeftGoesTo;
        QPoint topRightGoesTo;
    } cases[] = {
        {1, {3, 2}, {0, 0}, {2, 0}}, {2, {3, 2}, {2, 0}, {0, 0}}, {3, {3, 2}, {2, 1}, {0, 1}},
        {4, {3, 2}, {0, 1}, {2, 1}}, {5, {2, 3}, {0, 0}, {0, 2}}, {6, {2, 3}, {1, 0}, {1, 2}},
        {7, {2, 3}, {1, 2}, {1, 0}}, {8, {2, 3}, {0, 2}, {0, 0}},
    };
    const QImage stored = numbered();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exif);
        const QImage shown = Orientation::fromExif(c.exif).apply(stored);
        EXPECT_EQ(shown.size(), c.size);
        // Value 6, a quarter turn clockwise, sends (0, 0) to (1, 0), the new top right, and (2, 0)
        // to (1, 2), straight below it.
        EXPECT_EQ(shown.pixel(c.topLeftGoesTo), stored.pixel(0, 0));
        EXPECT_EQ(shown.pixel(c.topRightGoesTo), stored.pixel(2, 0));
        // Values 5 to 8 turn 3 × 2 into 2 × 3, so a changed size means swapped sides. A square
        // picture could not show this.
        EXPECT_EQ(Orientation::fromExif(c.exif).swapsSides(), c.size != stored.size());
    }
}

TEST(Orientation, ComposingIsApplyingOneAfterTheOther) {
    const QImage stored = numbered();
    for (int first = 1; first <= 8; ++first)
        for (int second = 1; second <= 8; ++second) {
            SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(second));
            const Orientation a = Orientation::fromExif(first), b = Orientation::fromExif(second);
            // Turns and mirrorings do not commute, so all 64 ordered pairs are tried: a.then(b)
            // must mean a first, b second.
            EXPECT_EQ(a.then(b).apply(stored), b.apply(a.apply(stored)));
        }
    EXPECT_TRUE(Orientation::rotateRight().then(Orientation::rotateLeft()).isIdentity());
    // 0 and 9 lie just outside the range 1 to 8 and must fall back to the identity.
    EXPECT_EQ(Orientation::fromExif(0), Orientation::identity());
    EXPECT_EQ(Orientation::fromExif(9), Orientation::identity());
}

TEST(Resample, FlatColourStaysFlatInEveryDepth) {
    struct Case {
        const char* name;
        QImage::Format format;
        QColor colour;
    } cases[] = {
        {"opaque 8-bit", QImage::Format_RGB32, QColor(200, 100, 50)},
        {"alpha 8-bit", QImage::Format_ARGB32, QColor(200, 100, 50, 128)},
        {"alpha 16-bit", QImage::Format_RGBA64, QColor(200, 100, 50, 128)},
        {"opaque 16-bit", QImage::Format_RGBX64, QColor(200, 100, 50)},
        {"grey", QImage::Format_Grayscale8, QColor(90, 90, 90)},
        {"grey 16-bit", QImage::Format_Grayscale16, QColor(90, 90, 90)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither side shrinks by a whole factor (301 / 97 is about 3.10), so filter weights vary
        // from pixel to pixel. A flat colour survives if they still add up to one.
        QImage image(301, 199, c.format);
        image.fill(c.colour);
        image.setColorSpace(QColorSpace::DisplayP3);
        const QImage out = Resample::lanczos(image, 97, 64);
        // The size must hold before the reads below, which go as far as (96, 63).
        ASSERT_EQ(out.size(), QSize(97, 64));
        EXPECT_EQ(out.depth(), image.depth());
        EXPECT_EQ(out.hasAlphaChannel(), image.hasAlphaChannel());
        EXPECT_EQ(out.colorSpace(), image.colorSpace());
        // The corners matter because a filter that reaches past the picture there must make up for
        // the missing weight; the middle has its full reach.
        for (QPoint at : {QPoint(0, 0), QPoint(48, 31), QPoint(96, 63)}) {
            const QColor got = out.pixelColor(at);
            EXPECT_NEAR(got.red(), c.colour.red(), 1);
            EXPECT_NEAR(got.green(), c.colour.green(), 1);
            EXPECT_NEAR(got.alpha(), c.colour.alpha(), 1);
        }
    }
}

TEST(Resample, ShrinkingAveragesFineDetailInsteadOfDroppingIt) {
    // One-pixel stripes: a good filter gives the mean grey, sampling gives black or white.
    QImage stripes(400, 40, QImage::Format_RGB32);
    for (int x = 0; x < 400; ++x)
        for (int y = 0; y < 40; ++y) stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    // Four source columns, two black and two white, fall on one output pixel: a mean of 127.5.
    const QImage out = Resample::lanczos(stripes, 100, 10);
    for (int x = 5; x < 95; x += 10) EXPECT_NEAR(qRed(out.pixel(x, 5)), 128, 6) << x;
}

TEST(Resample, EdgesStayWhereTheyWere) {
    QImage half(200, 100, QImage::Format_RGB32);
    half.fill(Qt::black);
    // The painter is a temporary, so it ends at the semicolon and painting is finished before the
    // image is read.
    QPainter(&half).fillRect(100, 0, 100, 100, Qt::white);
    const QImage out = Resample::lanczos(half, 50, 25);
    // The edge at source column 100 belongs at 100 / 4 = 25. Pixels 22 and 27 have their centres
    // at source 90 and 110, equally far from it, and the limits leave room for slight ripple.
    EXPECT_LT(qRed(out.pixel(22, 12)), 8);
    EXPECT_GT(qRed(out.pixel(27, 12)), 247);
    EXPECT_TRUE(Resample::lanczos(half, 0, 10).isNull());
}

TEST(Resample, BandsOnSeveralThreadsGiveTheSamplesOfOne) {
    struct Case {
        const char* name;
        QImage::Format format;
        QSize in, out;
    } cases[] = {
        {"opaque shrink", QImage::Format_RGB32, {1201, 799}, {301, 97}},
        {"alpha shrink", QImage::Format_ARGB32, {640, 480}, {97, 203}},
        {"alpha 16-bit enlarge", QImage::Format_RGBA64, {120, 90}, {310, 251}},
        {"opaque 16-bit", QImage::Format_RGBX64, {300, 200}, {100, 400}},
        {"grey", QImage::Format_Grayscale8, {500, 500}, {333, 111}},
        {"grey 16-bit", QImage::Format_Grayscale16, {400, 300}, {150, 77}},
        {"one row", QImage::Format_RGB32, {300, 200}, {40, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(c.in, QImage::Format_ARGB32);
        // A fixed seed gives the same noise in each run; the unsigned arithmetic wraps without
        // undefined behaviour.
        std::uint32_t seed = 12345;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                seed = seed * 1103515245u + 12345u;
                image.setPixel(x, y, qRgba((x * 7 + static_cast<int>(seed >> 24)) & 255, (y * 5) & 255,
                                           static_cast<int>(seed >> 16) & 255, static_cast<int>(seed >> 8) & 255));
            }
        image = image.convertToFormat(c.format);
        const QImage one = Resample::lanczos(image, c.out.width(), c.out.height(), 1);
        ASSERT_EQ(one.size(), c.out);
        // Only pixel bytes are compared, as scan lines are padded to four bytes: a grey row of 333
        // pixels fills 333 of its 336 bytes.
        const auto bytes = static_cast<std::size_t>(one.width()) * static_cast<std::size_t>(one.depth() / 8);
        // 16 threads are more than the single output row of the last case.
        for (const int threads : {2, 3, 7, 16, 0}) {
            SCOPED_TRACE(threads);
            const QImage many = Resample::lanczos(image, c.out.width(), c.out.height(), threads);
            ASSERT_EQ(many.size(), one.size());
            ASSERT_EQ(many.format(), one.format());
            for (int y = 0; y < one.height(); ++y)
                ASSERT_EQ(std::memcmp(one.constScanLine(y), many.constScanLine(y), bytes), 0) << "row " << y;
        }
    }
}
