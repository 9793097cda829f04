// Pictures of figures rendered from the page, and images cut down to their visible part.
#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkPDF/Reconstruction/DocumentAnalyzer.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"
#include "support/PdfFixtures.h"

#include <gtest/gtest.h>

#include <QColor>

#include <random>

namespace zelk {
namespace {

using Raster = std::optional<std::pair<Rect, DocumentAnalyzer::PixelSize>>;

TEST(FigureRaster, RegionOnThePageAndItsPixels) {
    const Size page{300, 200};
    struct Case {
        const char* name;
        Rect rect;
        Size page;
        Raster raster;
    };
    // Regions are clipped to the page first and then measured, at two pixels per point. At least 4
    // pt must remain each way, so 296.1 to 300 is too little and 296 to 300 just enough. In the
    // rounding case 10.25 pt gives 20.5 pixels and must become 21, where rounding to even would
    // give 20. Above 40,000,000 pixels the region is refused, not scaled down.
    const Case cases[] = {
        {"100 x 50 pt", Rect(10, 10, 100, 50), page, {{Rect(10, 10, 100, 50), {200, 100}}}},
        {"wholly off the page", Rect(310, 10, 50, 50), page, std::nullopt},
        {"3.9 pt of it on the page", Rect(296.1, 10, 50, 50), page, std::nullopt},
        {"4 pt of it on the page", Rect(296, 10, 50, 50), page, {{Rect(296, 10, 4, 50), {8, 100}}}},
        {"20 pt beyond the edge", Rect(-20, 150, 100, 70), page, {{Rect(0, 150, 80, 50), {160, 100}}}},
        {"3.9 pt high", Rect(0, 0, 100, 3.9), page, std::nullopt},
        {"half pixels round away from zero", Rect(0, 0, 10.25, 10.75), page, {{Rect(0, 0, 10.25, 10.75), {21, 22}}}},
        {"36,000,000 pixels", Rect(0, 0, 3000, 3000), {3300, 3300}, {{Rect(0, 0, 3000, 3000), {6000, 6000}}}},
        {"40,000,000 pixels", Rect(0, 0, 4000, 2500), {5000, 5000}, {{Rect(0, 0, 4000, 2500), {8000, 5000}}}},
        {"40,960,000 pixels", Rect(0, 0, 3200, 3200), {3300, 3300}, std::nullopt},
        {"not a number", Rect(std::nan(""), 0, 10, 10), page, std::nullopt},
        {"null", Rect::null(), page, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DocumentAnalyzer::figureRaster(c.rect, c.page), c.raster);
    }
}

// A page of 300 × 200 pt, white but for a red box at (50, 40)–(150, 90) in analysis space
// and, at (170, 10)–(290, 130), a square of 64 × 64 random colours.
QByteArray drawingPdf() {
    // The fixed seed gives the same page on every run.
    std::mt19937 random(7);
    std::string hex;
    const char* digits = "0123456789ABCDEF";
    // Three bytes per pixel, each written as two hex digits with the high one first, as the
    // ASCIIHex filter of the inline image reads them.
    for (int i = 0; i < 64 * 64 * 3; ++i) {
        const unsigned v = random() & 0xFF;
        hex += digits[v >> 4];
        hex += digits[v & 15];
    }
    // PDF counts y from the bottom of the 200 pt page, while analysis space counts from the top.
    // The box at 110 to 160 therefore lies at 40 to 90, and the image at 70 to 190 lies at 10 to
    // 130. The `q` and `Q` pair confines the image's scaling to the image.
    const std::string content =
        "1 0 0 rg 50 110 100 50 re f\nq 120 0 0 120 170 70 cm BI /W 64 /H 64 /CS /RGB /BPC 8 "
        "/F /AHx ID " +
        hex + "> EI Q";
    return testing::pdfOfPages({{"/MediaBox [0 0 300 200]", content}});
}

TEST(FigureRaster, RenderedRegions) {
    const std::unique_ptr<PdfDocument> doc = PdfDocument::open(drawingPdf());
    ASSERT_TRUE(doc);
    const PdfPage page = *doc->page(0);
    const PageGeometry geo = PageGeometry::of(page);

    // The box with 10 pt of white around it on the left and the top, to beyond the bottom edge.
    const std::optional<DocImage> box = DocumentAnalyzer::renderRegion(page, geo, Rect(40, 30, 100, 190));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->format, DocImageFormat::png);
    EXPECT_EQ(box->pixelWidth, 200);
    EXPECT_EQ(box->pixelHeight, 340);
    EXPECT_EQ(box->displayWidth, 100);
    EXPECT_EQ(box->displayHeight, 170);
    const std::optional<QImage> pixels = ImageCodec::decode(box->data);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(QColor(pixels->pixel(10, 10)), QColor(Qt::white));
    // The red box starts 10 pt into the region both ways, so pixel 20 is its first column and row;
    // the probes at 19 check that the edge is not shifted. It runs past the region's right side,
    // hence red at 199, and ends at y = 90, making 119 its last row.
    EXPECT_EQ(QColor(pixels->pixel(30, 30)), QColor(Qt::red));
    EXPECT_EQ(QColor(pixels->pixel(19, 30)), QColor(Qt::white));
    EXPECT_EQ(QColor(pixels->pixel(30, 19)), QColor(Qt::white));
    EXPECT_EQ(QColor(pixels->pixel(199, 119)), QColor(Qt::red));
    EXPECT_EQ(QColor(pixels->pixel(100, 200)), QColor(Qt::white));

    // Many colours over more than 40,000 pixels look like a photograph.
    const std::optional<DocImage> photo = DocumentAnalyzer::renderRegion(page, geo, Rect(170, 10, 120, 120));
    ASSERT_TRUE(photo);
    // At 57,600 pixels this is smaller than the 68,000 of the box above, which stayed PNG, so it
    // is the variety of colours that decides between them.
    EXPECT_EQ(photo->format, DocImageFormat::jpeg);
    EXPECT_EQ(ImageCodec::sniff(photo->data), DocImageFormat::jpeg);
    EXPECT_EQ(photo->pixelWidth, 240);

    EXPECT_FALSE(DocumentAnalyzer::renderRegion(page, geo, Rect(320, 20, 90, 90)));
    EXPECT_FALSE(DocumentAnalyzer::renderRegion(page, geo, Rect(0, 0, 3.9, 90)));
}

// A picture whose pixel in column x has the red value x mod 256 and the green value x / 256.
PDFImageDecoder::Decoded picture(DocImageFormat format, int width, int height, bool alpha = false) {
    // Red repeats every 256 columns and green rises by 60 with each repeat, so the two together
    // tell which source column a cropped pixel came from.
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgba(x % 256, x / 256 * 60, y % 256, alpha ? 128 : 255));
    return {*ImageCodec::encode(image, format, 1.0), format, width, height};
}

TEST(FigureRaster, CroppedImages) {
    const PDFImageDecoder::Decoded png = picture(DocImageFormat::png, 1000, 100);
    // Drawn 500 pt wide, of which the right 200 pt show: pixel columns 600 to 999.
    const auto right = DocumentAnalyzer::crop(png, Rect(50, 50, 500, 50), Rect(350, 50, 200, 50));
    ASSERT_TRUE(right);
    EXPECT_EQ(right->format, DocImageFormat::png);
    EXPECT_EQ(right->width, 400);
    EXPECT_EQ(right->height, 100);
    const std::optional<QImage> cut = ImageCodec::decode(right->data);
    ASSERT_TRUE(cut);
    EXPECT_EQ(qRed(cut->pixel(0, 0)), 600 % 256);
    EXPECT_EQ(qGreen(cut->pixel(0, 0)), 120);
    EXPECT_EQ(qRed(cut->pixel(399, 0)), 999 % 256);

    // Parts are rounded out to whole pixels, and cut only where they lie on the image.
    const auto lower = DocumentAnalyzer::crop(png, Rect(0, 0, 500, 50), Rect(10.2, 25.2, 100, 40));
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->width, 201);
    EXPECT_EQ(lower->height, 50);

    const PDFImageDecoder::Decoded jpeg = picture(DocImageFormat::jpeg, 200, 100);
    const auto jpegCut = DocumentAnalyzer::crop(jpeg, Rect(0, 0, 200, 100), Rect(0, 0, 100, 100));
    ASSERT_TRUE(jpegCut);
    EXPECT_EQ(jpegCut->format, DocImageFormat::jpeg);
    // Checks the bytes as well as the declared format, since the two are set separately.
    EXPECT_EQ(ImageCodec::sniff(jpegCut->data), DocImageFormat::jpeg);

    const auto alphaCut =
        DocumentAnalyzer::crop(picture(DocImageFormat::png, 200, 100, true), Rect(0, 0, 200, 100), Rect(0, 0, 50, 50));
    ASSERT_TRUE(alphaCut);
    EXPECT_EQ(alphaCut->format, DocImageFormat::png);
    // The cut must keep its transparency, which JPEG could not hold.
    EXPECT_TRUE(ImageCodec::decode(alphaCut->data)->hasAlphaChannel());

    struct Case {
        const char* name;
        Rect drawn;
        Rect visible;
    };
    // Each of these leaves no usable part. A height of zero gives no scale from points to pixels,
    // and 1.5 pt is only 3 pixels, too few to keep.
    const Case nothing[] = {
        {"drawn with no height", Rect(0, 0, 500, 0), Rect(0, 0, 100, 0)},
        {"3 pixels wide", Rect(0, 0, 500, 50), Rect(0, 0, 1.5, 50)},
        {"3 pixels high", Rect(0, 0, 500, 50), Rect(0, 0, 100, 1.5)},
        {"beside the image", Rect(0, 0, 500, 50), Rect(600, 0, 100, 50)},
        {"not a number", Rect(0, 0, 500, 50), Rect(std::nan(""), 0, 100, 50)},
    };
    for (const Case& c : nothing) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(DocumentAnalyzer::crop(png, c.drawn, c.visible));
    }
    // The declared format and size look plausible but the bytes do not decode, so the result must
    // be empty.
    EXPECT_FALSE(DocumentAnalyzer::crop({QByteArray("not an image"), DocImageFormat::png, 10, 10}, Rect(0, 0, 10, 10),
                                        Rect(0, 0, 5, 5)));
}

}  // namespace
}  // namespace zelk
