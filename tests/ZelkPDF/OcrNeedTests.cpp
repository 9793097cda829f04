// Whether a page needs text recognition: the counts and shares on hand-made page records,
// then the whole test on real pages (text, a scan, a scan that already has its text layer).
#include "ZelkPDF/Ocr/PDFOCR.h"
#include "ZelkPDF/Operations/PDFPageFactory.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include "QpdfPages.h"
#include "support/PdfFixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>

namespace zelk {
namespace {

using namespace PDFOCR;

PageGeometry pageOf(double width, double height) { return PageGeometry{AffineTransform{}, {width, height}}; }

ImagePlacement imageAt(const Rect& rect, bool mask = false) {
    ImagePlacement image;
    image.rect = rect;
    image.drawnRect = rect;
    image.isMask = mask;
    return image;
}

TextRun runOf(Point start, Point end, int glyphs, int mode = 0, int wide = 0) {
    TextRun run;
    run.start = start;
    run.end = end;
    run.glyphCount = glyphs;
    run.renderMode = mode;
    run.wideCount = wide;
    return run;
}

// `count` glyphs of `text` side by side on the baseline at y, from x, each 10 wide.
std::vector<Glyph> glyphRow(const QString& text, int count, double x, double y) {
    std::vector<Glyph> out;
    for (int i = 0; i < count; ++i) out.push_back(Glyph{text, Rect(x + 10 * i, y - 9, 10, 11), 0, {}, false, -1});
    return out;
}

TEST(OcrNeed, VisibleCharactersAreScalarsThatShow) {
    struct Case {
        const char* name;
        QString text;
        int count;
    };
    const Case cases[] = {
        {"empty", QString(), 0},
        {"white space and line breaks", QStringLiteral(" \t\n\r\u00A0\u3000\u2028"), 0},
        {"object replacement", QStringLiteral("\uFFFC"), 0},
        {"letters", QStringLiteral("ab c\nd"), 4},
        {"composed of two scalars", QStringLiteral("e\u0301"), 2},
        {"outside the basic plane", QString::fromUcs4(U"\U00020B9F\U0001F600"), 2},
        {"Japanese", QStringLiteral("日本語。"), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visibleCharacterCount(c.text), c.count);
    }
}

TEST(OcrNeed, APageLacksTextWhenAPictureOrPathsCoverIt) {
    const PageGeometry geo = pageOf(100, 200);
    struct Case {
        const char* name;
        int visible;
        std::vector<ImagePlacement> images;
        int paths;
        bool needs;
    };
    const Case cases[] = {
        {"24 characters over a full scan", 24, {imageAt({0, 0, 100, 200})}, 0, false},
        {"23 characters over a full scan", 23, {imageAt({0, 0, 100, 200})}, 0, true},
        {"a picture of exactly 80 %", 0, {imageAt({0, 0, 100, 160})}, 0, true},
        {"a picture just under 80 %", 0, {imageAt({0, 0, 100, 159.9})}, 0, false},
        {"only the part on the page counts", 0, {imageAt({-50, 0, 100, 200})}, 0, false},
        {"a picture larger than the page", 0, {imageAt({-50, -50, 300, 300})}, 0, true},
        {"the largest picture decides", 0, {imageAt({0, 0, 100, 100}), imageAt({0, 0, 100, 170})}, 0, true},
        {"pictures are not added up", 0, {imageAt({0, 0, 100, 100}), imageAt({0, 100, 100, 100})}, 0, false},
        {"a mask never counts", 0, {imageAt({0, 0, 100, 200}, true)}, 0, false},
        {"a picture off the page", 0, {imageAt({200, 0, 100, 200})}, 0, false},
        {"300 paths and no text", 0, {}, 300, true},
        {"299 paths", 0, {}, 299, false},
        {"300 paths and one character", 1, {}, 300, false},
        {"an empty page", 0, {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageGraphics graphics;
        graphics.images = c.images;
        graphics.paintedPaths = c.paths;
        EXPECT_EQ(needsOCR(c.visible, graphics, geo), c.needs);
    }
}

TEST(OcrNeed, ATextLayerIsUnreadableWhenItMissesWhatTheContentDraws) {
    // A run of 20 glyphs along y = 100 from x 0 to 200, with as many glyphs of the layer
    // there as `present`.
    struct Case {
        const char* name;
        std::vector<TextRun> runs;
        std::vector<Glyph> glyphs;
        bool unreadable;
    };
    const auto run20 = [](double y) { return runOf({0, y}, {200, y}, 20); };
    const auto layer = [](int count, double y) { return glyphRow(QStringLiteral("a"), count, 0, y); };
    auto join = [](std::vector<Glyph> a, const std::vector<Glyph>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"every glyph in the layer", {run20(100), run20(200)}, join(layer(20, 100), layer(20, 200)), false},
        {"nothing in the layer", {run20(100), run20(200)}, {}, true},
        {"39 drawn glyphs are never judged", {run20(100), runOf({0, 200}, {190, 200}, 19)}, {}, false},
        // 12 of 40 missing: exactly 30 %.
        {"exactly 30 % missing", {run20(100), run20(200)}, join(layer(20, 100), layer(8, 200)), true},
        {"29 % missing: 12 of 41",
         {run20(100), runOf({0, 200}, {210, 200}, 21)},
         join(layer(20, 100), layer(9, 200)),
         false},
        {"invisible and clipping text are ignored",
         {runOf({0, 100}, {200, 100}, 20, 3), runOf({0, 200}, {200, 200}, 20, 7), run20(300)},
         {},
         false},
        // Vertical writing is judged down its column, not along a baseline it does not have.
        {"a vertical run missing from the layer", {runOf({100, 0}, {100, 400}, 40)}, {}, true},
        {"a vertical run found down its column",
         {runOf({100, 0}, {100, 400}, 40)},
         [] {
             std::vector<Glyph> column;
             for (int i = 0; i < 40; ++i) column.push_back(Glyph{QStringLiteral("日"), Rect(95, 10.0 * i, 10, 10), 0, {}, false, -1});
             return column;
         }(),
         false},
        {"a diagonal run is not judged", {runOf({0, 0}, {300, 300}, 40)}, {}, false},
        // poppler's layer holds nothing outside the crop box: text drawn there is not missing.
        {"runs outside the crop box are not counted",
         {run20(100), run20(200), runOf({0, 900}, {200, 900}, 20), runOf({700, 100}, {900, 100}, 20)},
         join(layer(20, 100), layer(20, 200)),
         false},
        {"a slight slope is horizontal", {runOf({0, 100}, {400, 119}, 40)}, {}, true},
        {"one-glyph runs are ignored",
         [] {
             std::vector<TextRun> runs;
             for (int i = 0; i < 50; ++i) runs.push_back(runOf({0, 10.0 * i}, {10, 10.0 * i}, 1));
             return runs;
         }(),
         {},
         false},
        {"glyphs far from the baseline do not match",
         {run20(100), run20(200)},
         join(layer(20, 130), layer(20, 230)),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageGraphics graphics;
        graphics.textRuns = c.runs;
        EXPECT_EQ(textIsUnreadable(c.glyphs, graphics, Size{612, 792}), c.unreadable);
    }
}

TEST(OcrNeed, TwoByteCodesCountAsBadWhenTheyComeOutAsNoCJK) {
    // 40 glyphs in all: a run of 10 two-byte codes, and a run of 30 single-byte ones of which
    // the layer misses 6. So the page is unreadable exactly when the first run adds 6 bad.
    struct Case {
        const char* name;
        int cjkGlyphs;
        int latinGlyphs;
        bool unreadable;
    };
    const Case cases[] = {
        // Fewer CJK glyphs than half the codes: the codes without one are bad, 10 - 4.
        {"four CJK and six Latin glyphs", 4, 6, true},
        {"four CJK glyphs alone", 4, 0, true},
        {"no CJK glyph", 0, 10, true},
        // Half of them or more: judged by missing glyphs instead.
        {"five CJK and five Latin glyphs", 5, 5, false},
        {"five CJK glyphs alone", 5, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageGraphics graphics;
        graphics.textRuns = {runOf({0, 100}, {100, 100}, 10, 0, 10), runOf({0, 200}, {300, 200}, 30)};
        std::vector<Glyph> glyphs = glyphRow(QStringLiteral("日"), c.cjkGlyphs, 0, 100);
        const std::vector<Glyph> latin = glyphRow(QStringLiteral("x"), c.latinGlyphs, 10.0 * c.cjkGlyphs, 100);
        glyphs.insert(glyphs.end(), latin.begin(), latin.end());
        const std::vector<Glyph> rest = glyphRow(QStringLiteral("a"), 24, 0, 200);
        glyphs.insert(glyphs.end(), rest.begin(), rest.end());
        EXPECT_EQ(textIsUnreadable(glyphs, graphics, Size{612, 792}), c.unreadable);
    }
}

// A scanned page: a picture of the page's full size.
QByteArray scannedPage() {
    QImage picture(850, 1100, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter(&picture).fillRect(100, 100, 400, 40, Qt::black);
    return PDFPageFactory::page(picture)->data();
}

// The scanned page with an invisible text layer of `text` over it.
QByteArray scannedPageWithLayer(const std::string& text) {
    QPDF pdf;
    const QByteArray scan = scannedPage();
    pdf.processMemoryFile("scan", scan.constData(), static_cast<std::size_t>(scan.size()));
    QPDFPageObjectHelper page = QPDFPageDocumentHelper(pdf).getAllPages().front();
    QPDFObjectHandle resources = page.getAttribute("/Resources", true);
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/Fx", pdf.makeIndirectObject(QPDFObjectHandle::parse(
                                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")));
    resources.replaceKey("/Font", fonts);
    page.addPageContents(QPDFObjectHandle::newStream(&pdf, "BT 3 Tr /Fx 12 Tf 40 300 Td (" + text + ") Tj ET"), false);
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

TEST(OcrNeed, WholeTestOnRealPages) {
    using testing::pdfOfPages;
    using testing::textPage;
    struct Case {
        const char* name;
        QByteArray pdf;
        bool needs;
    };
    const Case cases[] = {
        {"a page of text", pdfOfPages({textPage(612, 792, "A page of text with enough letters to count")}), false},
        {"an empty page", pdfOfPages({textPage(612, 792, "")}), false},
        {"a scan", scannedPage(), true},
        // Its invisible layer is text of the page: 24 visible characters are enough.
        {"a scan with a layer of 24 characters", scannedPageWithLayer("Recognised text of the scan!"), false},
        {"a scan with a layer of 5 characters", scannedPageWithLayer("Hello"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto document = PdfDocument::open(c.pdf);
        ASSERT_TRUE(document);
        ASSERT_EQ(document->pageCount(), 1);
        EXPECT_EQ(pageNeedsOCR(*document->page(0)), c.needs);
    }
}

// LibreOffice's subset fonts put the space at a code of their own (05 in this file) and map
// it to U+0020 in the ToUnicode map: the padding of aligned columns is no visible text.
TEST(OcrNeed, AlignedColumnsFromLibreOfficeHaveReadableText) {
    QFile file(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/pdf/aligned-columns.pdf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto document = PdfDocument::open(file.readAll());
    ASSERT_TRUE(document);
    ASSERT_GE(document->pageCount(), 1);
    for (int i = 0; i < document->pageCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(pageNeedsOCR(*document->page(i)));
    }
    const QString text = document->page(0)->text();
    for (const char* word : {"Inventory", "Warehouse", "juniper", "north", "south"})
        EXPECT_TRUE(text.contains(QLatin1String(word))) << word;
}

TEST(OcrNeed, InvisibleTextIsTextInRenderingModeThree) {
    PageGraphics graphics;
    EXPECT_FALSE(hasInvisibleText(graphics));
    graphics.textRuns = {runOf({0, 0}, {10, 0}, 2, 0), runOf({0, 0}, {10, 0}, 2, 7)};
    EXPECT_FALSE(hasInvisibleText(graphics));
    graphics.textRuns.push_back(runOf({0, 0}, {0, 0}, 0, 3));
    EXPECT_FALSE(hasInvisibleText(graphics)) << "a run of blanks only";
    graphics.textRuns.push_back(runOf({0, 0}, {10, 0}, 1, 3));
    EXPECT_TRUE(hasInvisibleText(graphics));
}

}  // namespace
}  // namespace zelk
