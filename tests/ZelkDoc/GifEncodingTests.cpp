// Pictures written as GIF and read back by Qt's own GIF reader (another decoder than the
// encoder's library).
#include "ZelkDoc/Image/ImageFile.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QRandomGenerator>

#include <cstdlib>
#include <set>

using namespace zelk;

namespace {

// A failed read gives a null image, and converting that gives a null image again, so a broken GIF
// shows up as a size mismatch in the caller. The conversion to ARGB32 makes pixel() carry the
// alpha the comparison needs.
QImage readBack(const QByteArray& gif) {
    QBuffer buffer;
    buffer.setData(gif);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    return reader.read().convertToFormat(QImage::Format_ARGB32);
}

// `colours` distinct opaque colours scattered at random, the left quarter transparent when asked.
QImage scattered(int width, int height, int colours, bool transparentPart) {
    QImage image(width, height, QImage::Format_ARGB32);
    // The fixed seed gives the same picture on each run.
    QRandomGenerator random(7);
    std::vector<QRgb> palette;
    // Red alone tells the first 256 entries apart, so `colours` up to 256 gives distinct colours.
    // Entry 255 is (255, 249, 35).
    for (int i = 0; i < colours; ++i) palette.push_back(qRgb(i % 256, (i * 7) % 256, (i / 256) * 40 + (i * 13) % 40));
    // The quarter is found by integer division: a width of 40 makes columns 0 to 9 transparent, a
    // width below 4 none.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           transparentPart && x < width / 4 ? qRgba(0, 0, 0, 0)
                                                            : palette[random.bounded(static_cast<quint32>(colours))]);
    return image;
}

// At 256 by 192 red takes 255 values and green 192, which makes 48,960 colours.
QImage gradient(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 128));
    return image;
}

std::set<QRgb> coloursOf(const QImage& image) {
    std::set<QRgb> found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) found.insert(image.pixel(x, y));
    return found;
}

}  // namespace

TEST(GifEncoding, PicturesOfAtMost256ColoursComeBackExactly) {
    struct Case {
        const char* name;
        QImage image;
    } cases[] = {
        {"two colours", scattered(16, 16, 2, false)},
        {"four colours and a transparent part", scattered(40, 30, 4, true)},
        // Random indices fill the code table many times over: the coder starts it afresh.
        {"256 colours of noise", scattered(300, 200, 256, false)},
        {"255 colours and transparency", scattered(120, 90, 255, true)},
        {"one pixel", scattered(1, 1, 1, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An ASSERT leaves the whole test, so the cases after a failing one do not run.
        ASSERT_TRUE(ImageFile::canEncode(ImageFormat::gif));
        const QByteArray gif = ImageFile::encode(c.image, ImageFormat::gif);
        ASSERT_TRUE(gif.startsWith("GIF89a"));
        EXPECT_EQ(ImageFile::probe(gif)->format, ImageFormat::gif);
        const QImage back = readBack(gif);
        // The loops below run over the size of `back`, so the sizes must agree before pixels of
        // the original are read at the same places.
        ASSERT_EQ(back.size(), c.image.size());
        int differing = 0;
        for (int y = 0; y < back.height(); ++y)
            for (int x = 0; x < back.width(); ++x) {
                const QRgb want = c.image.pixel(x, y);
                const QRgb got = back.pixel(x, y);
                // Under a fully transparent pixel the colour has no meaning and may differ; other
                // pixels must agree in alpha and colour.
                if (qAlpha(want) == 0 ? qAlpha(got) != 0 : got != want) ++differing;
            }
        EXPECT_EQ(differing, 0);
    }
}

TEST(GifEncoding, ManyColoursAreReducedTo256CloseToThePicture) {
    const QImage picture = gradient(256, 192);
    ASSERT_GT(coloursOf(picture).size(), 256u);
    const QImage back = readBack(ImageFile::encode(picture, ImageFormat::gif));
    ASSERT_EQ(back.size(), picture.size());
    EXPECT_LE(coloursOf(back).size(), 256u);
    long long error = 0;
    for (int y = 0; y < back.height(); ++y)
        for (int x = 0; x < back.width(); ++x) {
            const QRgb a = picture.pixel(x, y), b = back.pixel(x, y);
            error += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    // The mean difference for one channel of one pixel. For 256 by 192 the divisor is 147,456, so
    // the sum must stay below 1,179,648.
    EXPECT_LT(static_cast<double>(error) / (3.0 * back.width() * back.height()), 8.0);
}

TEST(GifEncoding, PicturesWiderThanGifAllowsAreRefused) {
    // GIF keeps the width in 16 bits, so 65,535 is the widest picture and 65,536 the first one
    // refused.
    EXPECT_THROW(ImageFile::encode(QImage(65536, 1, QImage::Format_RGB32), ImageFormat::gif), ImageError);
}
