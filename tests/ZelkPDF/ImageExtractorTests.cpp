// The distinct images of a document, page by page: repeats, sizes, masks, and a LibreOffice
// export with a PNG with alpha and a GIF.
#include "ZelkPDF/Images/PDFImageExtractor.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include "QpdfPages.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

namespace zelk {
namespace {

using testing::QpdfPages;

// One byte per pixel and no row padding, so the data fills the declared size exactly. Two calls
// with the same size and value give separate streams with equal bytes, which the repeat cases
// depend on.
QPDFObjectHandle gray(QpdfPages& pages, int w, int h, char value = '\x40') {
    return pages.stream(std::string(static_cast<std::size_t>(w * h), value),
                        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                            std::to_string(h) + " /ColorSpace /DeviceGray /BitsPerComponent 8 >>");
}

// A document that fails to open gives an empty list, which the size assertions in the tests then
// report. The document is destroyed on return, before the tests read the image data.
std::vector<PDFImageExtractor::PageImage> extract(QpdfPages& pages) {
    const std::unique_ptr<PdfDocument> doc = PdfDocument::open(pages.bytes());
    if (!doc) return {};
    return PDFImageExtractor::images(*doc);
}

QPDFObjectHandle xobjects(std::initializer_list<std::pair<const char*, QPDFObjectHandle>> entries) {
    return QpdfPages::dict({{"XObject", QpdfPages::dict(entries)}});
}

TEST(ImageExtractor, RepeatsSizesAndMasks) {
    {
        SCOPED_TRACE("one image drawn three times: once, at its first drawing's size");
        QpdfPages pages;
        QPDFObjectHandle im = gray(pages, 10, 10);
        // cm scales the unit square that an image fills, so the first drawing is 50 by 40 points.
        // Q undoes this before the next one, which is 200 by 200; the last, unscaled, is 1 by 1.
        // Taking the largest or the last size would fail below.
        pages.addPage({"q 50 0 0 40 0 0 cm /A Do Q q 200 0 0 200 0 0 cm /A Do Q /A Do", xobjects({{"A", im}})});
        const auto images = extract(pages);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].pageIndex, 0);
        EXPECT_DOUBLE_EQ(images[0].image.displayWidth, 50);
        EXPECT_DOUBLE_EQ(images[0].image.displayHeight, 40);
        EXPECT_EQ(images[0].image.pixelWidth, 10);
    }
    {
        SCOPED_TRACE("drawn on pages 2 and 5: listed on page 2");
        QpdfPages pages;
        QPDFObjectHandle im = gray(pages, 10, 10);
        // i counts from 0, so 1 and 4 are pages 2 and 5. The other pages have the image in their
        // resources without drawing it: going by resources alone would report page 1.
        for (int i = 0; i < 5; ++i)
            pages.addPage({i == 1 || i == 4 ? "q 50 0 0 50 0 0 cm /A Do Q" : "", xobjects({{"A", im}})});
        const auto images = extract(pages);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].pageIndex, 1);
    }
    {
        SCOPED_TRACE("two streams of the same picture: the first; other pictures in drawing order");
        QpdfPages pages;
        // A, C and E remain. B has the bytes of A. D is 7 pixels wide and is dropped although its
        // 700 pixels outnumber the 64 of E. F is a stencil mask of the same size as E.
        pages.addPage(
            {"q 50 0 0 50 0 0 cm /A Do /B Do /C Do /D Do /E Do /F Do Q",
             xobjects({{"A", gray(pages, 10, 10)},
                       {"B", gray(pages, 10, 10)},
                       {"C", gray(pages, 10, 10, '\x80')},
                       {"D", gray(pages, 7, 100)},
                       {"E", gray(pages, 8, 8, '\x10')},
                       {"F", pages.stream("", "<< /Subtype /Image /Width 8 /Height 8 /ImageMask true >>")}})});
        const auto images = extract(pages);
        ASSERT_EQ(images.size(), 3u);
        EXPECT_EQ(images[1].image.pixelWidth, 10);
        EXPECT_EQ(images[2].image.pixelWidth, 8);
    }
    {
        // Pages are scanned without vectors: the clip comes from a form's box.
        SCOPED_TRACE("partly clipped: the visible part as display size, the full pixel size");
        QpdfPages pages;
        // The image is 100 by 50 points, but the form's box ends at x = 30 and leaves 30 by 50 in
        // view. The expected width is half a point more than that; the height, which the box does
        // not cut, is exactly 50.
        QPDFObjectHandle form = pages.form("q 100 0 0 50 0 0 cm /A Do Q", "/BBox [0 0 30 100]");
        form.getDict().replaceKey("/Resources", xobjects({{"A", gray(pages, 20, 10)}}));
        pages.addPage({"/Fm Do", xobjects({{"Fm", form}})});
        const auto images = extract(pages);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_DOUBLE_EQ(images[0].image.displayWidth, 30.5);
        EXPECT_DOUBLE_EQ(images[0].image.displayHeight, 50);
        EXPECT_EQ(images[0].image.pixelWidth, 20);
    }
    {
        SCOPED_TRACE("an image that cannot be decoded is left out; its soft mask is no picture of its own");
        QpdfPages pages;
        // PDF allows no bit depth of 7. This image is drawn first, so if it were kept it would
        // take index 0 from the masked one.
        QPDFObjectHandle broken = pages.stream("x", "<< /Subtype /Image /Width 10 /Height 10 /BitsPerComponent 7 >>");
        QPDFObjectHandle masked = gray(pages, 10, 10, '\x20');
        masked.getDict().replaceKey("/SMask", gray(pages, 10, 10, '\x7f'));
        pages.addPage({"q 50 0 0 50 0 0 cm /A Do /B Do Q", xobjects({{"A", broken}, {"B", masked}})});
        const auto images = extract(pages);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].image.format, DocImageFormat::png);
        // pixel() gives 0xAARRGGBB, so the shift leaves the alpha. The mask is 0x7f throughout, so
        // one point is enough; an ignored mask would give 0xff.
        EXPECT_EQ(QImage::fromData(images[0].image.data).pixel(5, 5) >> 24, 0x7fu);
    }
}

// A JPEG followed by `padding` bytes of zeros after its end, the one at `odd` (an odd offset
// into the padding) set: pictures that pass through as they are and differ only in a byte
// that the sampled hash does not read.
std::string paddedJpeg(std::size_t padding, std::optional<std::size_t> odd) {
    QImage small(16, 16, QImage::Format_RGB888);
    small.fill(QColor(10, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(small);
    std::string s(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // The parity of the changed byte counts from the start of the string, JPEG included. With
    // start 700 and odd 1,000,001 the sum 1,000,701 is odd and used as it is; with start 701 the
    // sum is even and moves up by one. The offset must stay below padding - 1 to leave room for
    // that step.
    const std::size_t start = s.size();
    s.append(padding, '\0');
    // The whole is then more than 2,000,000 bytes: every second byte is sampled.
    if (odd) s[start + *odd + ((start + *odd) % 2 == 0 ? 1 : 0)] = '\x01';
    return s;
}

TEST(ImageExtractor, PicturesWhoseSampledHashesMatchAreComparedInFull) {
    QpdfPages pages;
    const std::string dict =
        "<< /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode >>";
    pages.addPage({"q 50 0 0 50 0 0 cm /A Do /B Do /C Do Q",
                   xobjects({{"A", pages.stream(paddedJpeg(2'100'000, std::nullopt), dict)},
                             {"B", pages.stream(paddedJpeg(2'100'000, 1'000'001), dict)},
                             {"C", pages.stream(paddedJpeg(2'100'000, std::nullopt), dict)}})});
    const auto images = extract(pages);
    // A and B differ; C repeats A byte for byte.
    ASSERT_EQ(images.size(), 2u);
    EXPECT_NE(images[0].image.data, images[1].image.data);
    // Equal hashes prove the premise: without them A and B could be told apart by hash alone, and
    // the full comparison would go untested.
    EXPECT_EQ(ContentHash::hash(images[0].image.data), ContentHash::hash(images[1].image.data));
}

TEST(ImageExtractor, LibreOfficeExport) {
    QFile f(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/pdf/libreoffice.pdf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::unique_ptr<PdfDocument> doc = PdfDocument::open(f.readAll());
    ASSERT_TRUE(doc);
    const std::vector<PDFImageExtractor::PageImage> images = PDFImageExtractor::images(*doc);
    ASSERT_EQ(images.size(), 2u);
    // The PNG with alpha: JPEG data and a soft mask, so a PNG with the mask as alpha.
    EXPECT_EQ(images[0].image.format, DocImageFormat::png);
    EXPECT_EQ(images[0].image.pixelWidth, 64);
    EXPECT_EQ(images[0].image.pixelHeight, 48);
    const QImage alpha = QImage::fromData(images[0].image.data);
    // Column 32 is the middle of the picture; rows 1 and 46 lie near the top and bottom of its 48,
    // where the mask goes from nearly opaque to nearly clear.
    EXPECT_GT(qAlpha(alpha.pixel(32, 1)), 200);
    EXPECT_LT(qAlpha(alpha.pixel(32, 46)), 50);
    EXPECT_GT(qRed(alpha.pixel(32, 1)), 180);
    // The GIF: indexed, so PNG; yellow with a green disc.
    EXPECT_EQ(images[1].image.format, DocImageFormat::png);
    EXPECT_EQ(images[1].image.pixelWidth, 40);
    EXPECT_EQ(images[1].image.pixelHeight, 30);
    const QImage gif = QImage::fromData(images[1].image.data);
    // (1, 1) is in the yellow corner and (20, 15) is the centre of the 40 by 30 picture, inside
    // the disc.
    EXPECT_GT(qRed(gif.pixel(1, 1)), 240);
    EXPECT_GT(qGreen(gif.pixel(1, 1)), 240);
    EXPECT_LT(qBlue(gif.pixel(1, 1)), 16);
    EXPECT_LT(qRed(gif.pixel(20, 15)), 16);
    EXPECT_NEAR(qGreen(gif.pixel(20, 15)), 128, 8);
    // Shown 4.8 cm wide.
    EXPECT_NEAR(images[0].image.displayWidth, 4.8 / 2.54 * 72, 1);
}

}  // namespace
}  // namespace zelk
