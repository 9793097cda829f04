/*
 * Encodes filled pictures of known size at run time and checks what the image functions make of
 * the bytes: their format, their size in pixels, and the image a document ends up holding. PNG and
 * JPEG bytes are expected back untouched, while BMP bytes come out as PNG. Unreadable input is
 * expected as an empty result, not as an exception.
 */
#include "ZelkOffice/Package/OfficeImage.h"
#include "support/Pictures.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <limits>

namespace zelk {
namespace {

QByteArray encoded(int w, int h, const char* format) {
    return testpictures::encoded(testpictures::filled(w, h, QColor(10, 120, 200)), format);
}

TEST(OfficeImage, SniffAndPixelSize) {
    struct Case {
        const char* name;
        QByteArray data;
        std::optional<DocImageFormat> format;
        std::optional<OfficeImage::PixelSize> size;
    };
    // Format and size are found independently: a bare eight-byte PNG signature has a format but no
    // size, and a BMP has a size but no format. Four bytes of the signature are too few to count
    // as PNG.
    const Case cases[] = {
        {"PNG", encoded(30, 20, "PNG"), DocImageFormat::png, OfficeImage::PixelSize{30, 20}},
        {"JPEG", encoded(16, 9, "JPEG"), DocImageFormat::jpeg, OfficeImage::PixelSize{16, 9}},
        {"BMP", encoded(5, 4, "BMP"), std::nullopt, OfficeImage::PixelSize{5, 4}},
        {"PNG signature only", QByteArray::fromHex("89504E470D0A1A0A"), DocImageFormat::png, std::nullopt},
        {"PNG start too short", QByteArray::fromHex("89504E47"), std::nullopt, std::nullopt},
        {"JPEG start", QByteArray::fromHex("FFD8FF"), DocImageFormat::jpeg, std::nullopt},
        {"garbage", "not a picture", std::nullopt, std::nullopt},
        {"empty", QByteArray(), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OfficeImage::sniff(c.data), c.format);
        EXPECT_EQ(OfficeImage::pixelSize(c.data), c.size);
    }
    for (const char* ext : {"png", "jpeg", "jpg", "gif", "emf"})
        EXPECT_TRUE(OfficeImage::imageExtensions().contains(ext));
}

TEST(OfficeImage, PrepareKeepsPngAndJpegAndReencodesTheRest) {
    const QByteArray png = encoded(30, 20, "PNG");
    const QByteArray jpeg = encoded(16, 9, "JPEG");
    // The declared size of 1 x 1 is wrong on purpose: the result must carry 30 x 20, measured from
    // the bytes.
    const auto keptPng = OfficeImage::prepare(DocImage::make(png, DocImageFormat::png, 1, 1));
    ASSERT_TRUE(keptPng);
    EXPECT_EQ(*keptPng, (OfficeImage::Prepared{png, DocImageFormat::png, 30, 20}));
    // JPEG bytes labelled as PNG: what the bytes are wins over the label, and they are not encoded
    // again.
    const auto keptJpeg = OfficeImage::prepare(DocImage::make(jpeg, DocImageFormat::png, 1, 1));
    ASSERT_TRUE(keptJpeg);
    EXPECT_EQ(*keptJpeg, (OfficeImage::Prepared{jpeg, DocImageFormat::jpeg, 16, 9}));

    const auto fromBmp = OfficeImage::prepare(DocImage::make(encoded(5, 4, "BMP"), DocImageFormat::png, 0, 0));
    ASSERT_TRUE(fromBmp);
    EXPECT_EQ(fromBmp->format, DocImageFormat::png);
    EXPECT_EQ(OfficeImage::sniff(fromBmp->data), DocImageFormat::png);
    EXPECT_EQ(OfficeImage::pixelSize(fromBmp->data), (OfficeImage::PixelSize{5, 4}));

    // A PNG signature over broken data is neither kept nor decodable.
    EXPECT_FALSE(OfficeImage::prepare(DocImage::make(png.left(12), DocImageFormat::png, 1, 1)));
    EXPECT_FALSE(OfficeImage::prepare(DocImage::make("junk", DocImageFormat::png, 1, 1)));
}

TEST(OfficeImage, DocImageSizesAndAltText) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::optional<double> w, h;
        std::optional<QString> alt;
        double displayW, displayH;
        std::optional<QString> altText;
    };
    // A frame counts only if both sides are present, finite and above zero. Otherwise both are
    // dropped and the pixels are taken at 0.75 pt each, so 72 pt with no height gives 22.5 x 15.
    // Alternative text is trimmed at its ends, and blank text becomes none.
    const Case cases[] = {
        {"frame size", 72.0, 36.0, " 図 1 \n", 72.0, 36.0, QStringLiteral("図 1")},
        {"no frame", std::nullopt, std::nullopt, std::nullopt, 30 * 0.75, 20 * 0.75, std::nullopt},
        {"one side only", 72.0, std::nullopt, "", 30 * 0.75, 20 * 0.75, std::nullopt},
        {"zero side", 72.0, 0.0, "\t", 30 * 0.75, 20 * 0.75, std::nullopt},
        {"infinite side", inf, 10.0, std::nullopt, 30 * 0.75, 20 * 0.75, std::nullopt},
    };
    const QByteArray png = encoded(30, 20, "PNG");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = OfficeImage::docImage(png, c.w, c.h, c.alt);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->data, png);
        EXPECT_EQ(image->pixelWidth, 30);
        EXPECT_EQ(image->pixelHeight, 20);
        EXPECT_DOUBLE_EQ(image->displayWidth, c.displayW);
        EXPECT_DOUBLE_EQ(image->displayHeight, c.displayH);
        EXPECT_EQ(image->altText, c.altText);
    }
    // A usable frame size does not make up for data that cannot be read.
    EXPECT_FALSE(OfficeImage::docImage(QByteArray(), 10.0, 10.0, std::nullopt));
    EXPECT_FALSE(OfficeImage::docImage("junk", 10.0, 10.0, std::nullopt));
    // The BMP is stored as PNG, and its width of 8 pixels gives 8 x 0.75 = 6 pt.
    const auto bmp = OfficeImage::docImage(encoded(8, 6, "BMP"), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->format, DocImageFormat::png);
    EXPECT_DOUBLE_EQ(bmp->displayWidth, 6.0);
}

}  // namespace
}  // namespace zelk
