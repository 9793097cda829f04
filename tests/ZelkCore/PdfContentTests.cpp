// The engine's PDF operations on page content, read back through poppler.
#include "ZelkCore/Engine/Engine.h"
#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkCore/TempFolder.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"
#include "ZelkShared/Localization/Localization.h"
#include "support/PdfFixtures.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <poppler-qt6.h>

#include <QBuffer>
#include <QPainter>
#include <QRegularExpression>

using namespace zelk;
using zelk::test::TempFolder;
using zelk::testing::PageSpec;
using zelk::testing::pdfOfPages;
using zelk::testing::textPage;

namespace {

QString text(const char* japanese) { return QString::fromStdString(L(japanese)); }

struct Word {
    QString text;
    QRectF box;
};

// The words poppler reads on page `index`, with their boxes in the shown page (points, from
// the top left).
std::vector<Word> words(const QByteArray& pdf, int index) {
    std::vector<Word> out;
    auto doc = Poppler::Document::loadFromData(pdf);
    if (!doc) return out;
    auto page = doc->page(index);
    if (!page) return out;
    for (const auto& box : page->textList()) out.push_back({box->text(), box->boundingBox()});
    return out;
}

class PdfContent : public ::testing::Test {
protected:
    EngineResult run(std::string_view action, const QString& file, EngineOptions options = {}) {
        return Engine(std::move(options)).run(action, {file});
    }
    QString failure(std::string_view action, const QString& file, EngineOptions options = {}) {
        try {
            run(action, file, std::move(options));
        } catch (const std::exception& e) {
            return ErrorText::describe(e);
        }
        return QStringLiteral("(no failure)");
    }
    TempFolder dir;
};

}  // namespace

// Each page shows its own number, upright and centred near the bottom of the page as shown,
// also on sideways pages and on a crop box away from the media box; what the page's own
// content leaves in its graphics state does not reach the number.
TEST_F(PdfContent, PageNumbersReadBackUprightOnEveryPage) {
    const std::vector<PageSpec> pages = {
        {"/MediaBox [0 0 612 792]", "BT /F1 12 Tf 72 700 Td (Body) Tj ET"},
        {"/MediaBox [0 0 612 792] /Rotate 90", ""},
        {"/MediaBox [0 0 612 792] /Rotate 270", ""},
        {"/MediaBox [0 0 600 800] /CropBox [100 200 400 600]", ""},
        // Leaves a huge scale and white fill behind, unbalanced.
        {"/MediaBox [0 0 300 300] /Rotate 180", "q 1 1 1 rg 5 0 0 5 0 0 cm"},
    };
    const QString source = dir.put("doc.pdf", pdfOfPages(pages));
    const EngineResult result = run("pdf.pagenumbers", source);
    EXPECT_EQ(result.message, text("ページ番号を付けました"));
    ASSERT_EQ(result.outputs.size(), 1u);
    const QByteArray out = TempFolder::read(result.outputs.front());
    auto doc = PdfDocument::open(out);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->pageCount(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Size shown = doc->page(i)->displaySize();
        QString number;
        QRectF box;
        for (const Word& w : words(out, i))
            if (w.box.top() > shown.height / 2) {
                number += w.text + QLatin1Char(' ');
                box = box.isNull() ? w.box : box.united(w.box);
            }
        EXPECT_EQ(number.trimmed(), QStringLiteral("%1 / 5").arg(i + 1));
        // Upright: a line wider than high, centred, its middle 31 pt above the bottom edge.
        EXPECT_GT(box.width(), box.height());
        EXPECT_NEAR(box.center().x(), shown.width / 2, 2.0);
        EXPECT_NEAR(shown.height - box.center().y(), 31, 3.0);
        // Rendered: the number is grey on white, not hidden under the page's own state.
        const auto image = doc->page(i)->render(72);
        ASSERT_TRUE(image);
        int grey = 0;
        for (int y = static_cast<int>(box.top()); y < static_cast<int>(box.bottom()); ++y)
            for (int x = static_cast<int>(box.left()); x < static_cast<int>(box.right()); ++x)
                grey += qGray(image->pixel(x, y)) < 200;
        EXPECT_GT(grey, 5);
    }
    EXPECT_TRUE(doc->page(0)->text().contains(QStringLiteral("Body")));
}

TEST_F(PdfContent, WatermarkExtractsAsTypedAndIsSharedByEveryPage) {
    const QString source = dir.put("doc.pdf", pdfOfPages({textPage(612, 792, "Body"),
                                                          {"/MediaBox [0 0 792 612] /Rotate 90", ""},
                                                          {"/MediaBox [0 0 600 800] /CropBox [50 50 350 450]", ""}}));
    EXPECT_EQ(failure("pdf.watermark", source), text("透かしの文字が空です"));
    EngineOptions empty;
    empty.watermarkText = QString();
    EXPECT_EQ(failure("pdf.watermark", source, empty), text("透かしの文字が空です"));
    EXPECT_EQ(dir.entries(), QStringList{QStringLiteral("doc.pdf")});

    EngineOptions options;
    options.watermarkText = QStringLiteral("社外秘 見本");
    const EngineResult result = run("pdf.watermark", source, options);
    EXPECT_EQ(result.message, text("透かしを入れました"));
    ASSERT_EQ(result.outputs.size(), 1u);
    EXPECT_TRUE(QFileInfo(result.outputs.front()).fileName().contains(text("透かし")));
    const QByteArray out = TempFolder::read(result.outputs.front());
    auto doc = PdfDocument::open(out);
    ASSERT_TRUE(doc);
    for (int i = 0; i < doc->pageCount(); ++i) {
        SCOPED_TRACE(i);
        // Diagonal text comes out a character a line; poppler leaves out the blank.
        QString all = doc->page(i)->text();
        all.remove(QRegularExpression(QStringLiteral("\\s")));
        EXPECT_TRUE(all.contains(QStringLiteral("社外秘見本"))) << all.toStdString();
        // Faint: the middle of the page is light grey at most.
        const auto image = doc->page(i)->render(36);
        ASSERT_TRUE(image);
        int darkest = 255;
        for (int y = 0; y < image->height(); ++y)
            for (int x = 0; x < image->width(); ++x) darkest = std::min(darkest, qGray(image->pixel(x, y)));
        if (i > 0) {
            EXPECT_GT(darkest, 150);
        }
        EXPECT_LT(darkest, 250);
    }
    EXPECT_TRUE(doc->page(0)->text().contains(QStringLiteral("Body")));
    // One form for all pages: the file holds the drawn text once.
    EXPECT_EQ(out.count("/ZelkWatermark"), 3);
    EXPECT_LE(out.count("/Subtype /Form"), 1 + out.count("/Subtype/Form"));
}

// ---- compression

namespace {

// A photograph-like picture: smooth colour ramps with fine noise, the same every run.
QImage photo(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = static_cast<int>((seed >> 16) % 24);
            row[3 * x] = static_cast<uchar>((x * 200 / width + noise) % 256);
            row[3 * x + 1] = static_cast<uchar>((y * 200 / height + noise) % 256);
            row[3 * x + 2] = static_cast<uchar>(((x + y) * 100 / (width + height) + noise) % 256);
        }
    }
    return image;
}

std::string flate(const QByteArray& data) {
    const QByteArray z = qCompress(data, 6);
    // qCompress puts the length in front of the zlib stream.
    return std::string(z.constData() + 4, static_cast<size_t>(z.size() - 4));
}

std::string samples(const QImage& image) {
    QByteArray bytes;
    const int row = image.width() * (image.format() == QImage::Format_Grayscale8 ? 1 : 3);
    for (int y = 0; y < image.height(); ++y) bytes.append(reinterpret_cast<const char*>(image.constScanLine(y)), row);
    return flate(bytes);
}

std::string jpeg(const QImage& image, int quality) {
    return zelk::testpictures::encoded(image, "JPEG", quality).toStdString();
}

// Two pages of text over photographs (one stored with Flate, one as JPEG, one with a soft
// mask), and pictures that must stay as they are: a flat-coloured drawing and a CMYK image.
struct PicturePdf {
    QByteArray bytes;
};
PicturePdf picturePdf() {
    using zelk::testing::RawPdf;
    PicturePdf out;
    RawPdf pdf;
    const int catalog = pdf.reserve(), tree = pdf.reserve();
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const QImage big = photo(900, 1125), wide = photo(1125, 844);
    const int flatePhoto = pdf.add(RawPdf::stream(
        "/Type /XObject /Subtype /Image /Width 900 /Height 1125 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Filter /FlateDecode",
        samples(big)));
    const int jpegPhoto = pdf.add(RawPdf::stream(
        "/Type /XObject /Subtype /Image /Width 1125 /Height 844 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Filter /DCTDecode",
        jpeg(wide, 97)));
    QImage grey = photo(800, 800).convertToFormat(QImage::Format_Grayscale8);
    const int mask = pdf.add(RawPdf::stream(
        "/Type /XObject /Subtype /Image /Width 800 /Height 800 /ColorSpace /DeviceGray /BitsPerComponent 8 "
        "/Filter /FlateDecode",
        samples(grey)));
    const int masked = pdf.add(RawPdf::stream(
        "/Type /XObject /Subtype /Image /Width 800 /Height 800 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Filter /FlateDecode /SMask " +
            std::to_string(mask) + " 0 R",
        samples(photo(800, 800))));
    QImage flat(1000, 1000, QImage::Format_RGB888);
    flat.fill(Qt::blue);
    QPainter(&flat).fillRect(100, 100, 400, 400, Qt::yellow);
    const int drawing = pdf.add(RawPdf::stream(
        "/Type /XObject /Subtype /Image /Width 1000 /Height 1000 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Filter /FlateDecode",
        samples(flat)));
    QByteArray cmykSamples(600 * 600 * 4, '\0');
    for (qsizetype i = 0; i < cmykSamples.size(); ++i) cmykSamples[i] = static_cast<char>((i * 7919) % 251);
    const int cmyk = pdf.add(RawPdf::stream(
        "/Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace /DeviceCMYK /BitsPerComponent 8 "
        "/Filter /FlateDecode",
        flate(cmykSamples)));
    const auto page = [&](const std::string& xobjects, const std::string& content) {
        const int c = pdf.add(RawPdf::stream("", content));
        return pdf.add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792] /Contents " +
                       std::to_string(c) + " 0 R /Resources << /Font << /F1 " + std::to_string(font) +
                       " 0 R >> /XObject << " + xobjects + " >> >> >>");
    };
    const auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
    const int p1 = page("/A " + ref(flatePhoto) + " /D " + ref(drawing),
                        "q 612 0 0 792 0 0 cm /A Do Q q 200 0 0 200 50 50 cm /D Do Q "
                        "BT /F1 24 Tf 72 700 Td (Quarterly figures) Tj ET");
    const int p2 = page("/B " + ref(jpegPhoto) + " /M " + ref(masked) + " /K " + ref(cmyk),
                        "q 612 0 0 459 0 333 cm /B Do Q q 200 0 0 200 300 50 cm /M Do Q "
                        "q 100 0 0 100 50 50 cm /K Do Q BT /F1 18 Tf 72 300 Td (Second page text) Tj ET");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + ref(p1) + " " + ref(p2) + "] /Count 2 >>");
    out.bytes = pdf.bytes(catalog);
    return out;
}

}  // namespace

TEST_F(PdfContent, EveryLevelShrinksPicturesAndKeepsTheText) {
    const PicturePdf input = picturePdf();
    const QString source = dir.put("pictures.pdf", input.bytes);
    auto before = PdfDocument::open(input.bytes);
    ASSERT_TRUE(before);
    qsizetype previous = input.bytes.size();
    for (const char* action : {"pdf.compress.light", "pdf.compress.standard", "pdf.compress.strong"}) {
        SCOPED_TRACE(action);
        const EngineResult result = run(action, source);
        EXPECT_EQ(result.message, text("圧縮しました"));
        ASSERT_EQ(result.outputs.size(), 1u);
        const QByteArray out = TempFolder::read(result.outputs.front());
        // Each level smaller than the one before it.
        EXPECT_LT(out.size(), previous);
        previous = out.size();
        auto after = PdfDocument::open(out);
        ASSERT_TRUE(after);
        ASSERT_EQ(after->pageCount(), 2);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(after->page(i)->text(), before->page(i)->text());
        // The soft mask stays.
        EXPECT_TRUE(out.contains("/SMask"));
        // The page still looks like the original: the middle of page 1 keeps its colour.
        const QImage a = *before->page(0)->render(20), b = *after->page(0)->render(20);
        const QRgb pa = a.pixel(a.width() / 2, a.height() / 2), pb = b.pixel(b.width() / 2, b.height() / 2);
        EXPECT_NEAR(qRed(pa), qRed(pb), 30);
        EXPECT_NEAR(qGreen(pa), qGreen(pb), 30);
        // The flat drawing keeps its exact colours (its yellow square's middle at 110, 190 pt),
        // and so does the CMYK picture (50, 50 pt and 100 pt wide on page 2).
        const QImage fa = *before->page(0)->render(72), fb = *after->page(0)->render(72);
        EXPECT_EQ(fb.pixel(110, 792 - 190), fa.pixel(110, 792 - 190));
        EXPECT_EQ(fb.pixel(200, 792 - 80), fa.pixel(200, 792 - 80));
        const QImage ca = *before->page(1)->render(72), cb = *after->page(1)->render(72);
        for (int x = 55; x < 145; x += 10) EXPECT_EQ(cb.pixel(x, 792 - 100), ca.pixel(x, 792 - 100)) << x;
    }
}

TEST_F(PdfContent, ATextOnlyPdfHasNothingToGain) {
    const QString source = dir.put("text.pdf", pdfOfPages({textPage(612, 792, "Only text here")}));
    for (const char* action : {"pdf.compress.light", "pdf.compress.strong"}) {
        SCOPED_TRACE(action);
        EXPECT_EQ(failure(action, source), text("これ以上小さくできませんでした"));
    }
    EXPECT_EQ(dir.entries(), QStringList{QStringLiteral("text.pdf")});
}

// ---- flattening

namespace {

int darkPixels(const QImage& image, QColor target, int tolerance) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += std::abs(c.red() - target.red()) <= tolerance && std::abs(c.green() - target.green()) <= tolerance &&
                 std::abs(c.blue() - target.blue()) <= tolerance;
        }
    return n;
}

}  // namespace

// Ink, highlight and free text, each once with an appearance stream of its producer and once
// without one: afterwards no annotation is left but the link, and the page looks as it did
// with the annotations shown.
TEST_F(PdfContent, FlatteningDrawsAnnotationsInAndKeepsLinks) {
    using zelk::testing::RawPdf;
    RawPdf pdf;
    const int catalog = pdf.reserve(), tree = pdf.reserve(), pageNo = pdf.reserve();
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int content =
        pdf.add(RawPdf::stream("", "BT /F1 20 Tf 72 700 Td (Marked text line) Tj ET 0.5 g 300 100 50 50 re f"));
    const std::string parent = " /P " + std::to_string(pageNo) + " 0 R";
    const int apInk =
        pdf.add(RawPdf::stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 1 RG 4 w 10 10 m 90 90 l S"));
    std::vector<int> annots = {
        // Producer appearances: a blue stroke, shown through the appearance.
        pdf.add("<< /Type /Annot /Subtype /Ink /Rect [50 500 150 600] /InkList [[60 510 140 590]] /C [0 0 1]"
                " /AP << /N " +
                std::to_string(apInk) + " 0 R >>" + parent + " >>"),
        // Without appearances: drawn by us.
        pdf.add("<< /Type /Annot /Subtype /Ink /Rect [200 500 300 600] /InkList [[210 510 290 590 290 510]]"
                " /C [1 0 0] /BS << /W 3 >>" +
                parent + " >>"),
        pdf.add("<< /Type /Annot /Subtype /Highlight /Rect [70 695 280 725]"
                " /QuadPoints [70 725 280 725 70 695 280 695] /C [1 1 0]" +
                parent + " >>"),
        pdf.add("<< /Type /Annot /Subtype /FreeText /Rect [350 400 550 450] /Contents (Note here)"
                " /DA (/Helv 14 Tf 0 0.5 0 rg)" +
                parent + " >>"),
        pdf.add("<< /Type /Annot /Subtype /Link /Rect [72 690 300 720] /Border [0 0 0]"
                " /A << /S /URI /URI (https://example.com/) >>" +
                parent + " >>"),
    };
    std::string refs;
    for (int a : annots) refs += std::to_string(a) + " 0 R ";
    pdf.set(pageNo, "<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792] /Contents " +
                        std::to_string(content) + " 0 R /Resources << /Font << /F1 " + std::to_string(font) +
                        " 0 R >> >> /Annots [" + refs + "] >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + std::to_string(pageNo) + " 0 R] /Count 1 >>");
    const QString source = dir.put("notes.pdf", pdf.bytes(catalog));

    const EngineResult result = run("pdf.flatten", source);
    EXPECT_EQ(result.message, text("注釈を統合しました"));
    ASSERT_EQ(result.outputs.size(), 1u);
    EXPECT_TRUE(QFileInfo(result.outputs.front()).fileName().contains(text("統合")));
    const QByteArray out = TempFolder::read(result.outputs.front());

    auto after = Poppler::Document::loadFromData(out);
    ASSERT_TRUE(after);
    auto page = after->page(0);
    // Only the link is left, and it still leads where it did.
    const auto left = page->annotations();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front()->subType(), Poppler::Annotation::ALink);
    const auto links = page->links();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(static_cast<const Poppler::LinkBrowse*>(links.front().get())->url(),
              QStringLiteral("https://example.com/"));
    EXPECT_TRUE(page->text(QRectF(0, 0, 612, 792)).contains(QStringLiteral("Marked text line")));
    EXPECT_TRUE(page->text(QRectF(0, 0, 612, 792)).contains(QStringLiteral("Note here")));

    // The look: what each annotation drew is now in the page.
    const QImage image = page->renderToImage(72, 72);
    const QImage inkByProducer = image.copy(50, 792 - 600, 100, 100), inkOurs = image.copy(200, 792 - 600, 100, 100);
    EXPECT_GT(darkPixels(inkByProducer, Qt::blue, 60), 100);
    EXPECT_GT(darkPixels(inkOurs, Qt::red, 60), 100);
    // Highlighted: yellow around the text, the text still dark on it.
    const QImage line = image.copy(70, 792 - 725, 210, 30);
    EXPECT_GT(darkPixels(line, Qt::yellow, 40), 1000);
    EXPECT_GT(darkPixels(line, Qt::black, 80), 50);
    EXPECT_GT(darkPixels(image.copy(350, 792 - 450, 200, 50), QColor(0, 128, 0), 60), 20);
    // The page's own drawing is untouched.
    EXPECT_EQ(image.pixelColor(325, 792 - 125), QColor(128, 128, 128));
}

// A text field shows its value in the page afterwards, and the form is gone: also when the
// form does not ask for appearances and the widget has none (viewers draw its value anyway),
// and for a Japanese value.
TEST_F(PdfContent, FlatteningDrawsFormFieldsWithTheirValues) {
    struct Case {
        const char* needAppearances;
        const char* value;
        QString shown;
    };
    const Case cases[] = {
        {" /NeedAppearances true", "(Filled In Value)", QStringLiteral("Filled In Value")},
        {"", "(Filled In Value)", QStringLiteral("Filled In Value")},
        {" /NeedAppearances true", "<FEFF5C717530592A90CE>", QStringLiteral("山田太郎")},
        {"", "<FEFF5C717530592A90CE>", QStringLiteral("山田太郎")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.needAppearances) + " " + c.value);
        using zelk::testing::RawPdf;
        RawPdf pdf;
        const int catalog = pdf.reserve(), tree = pdf.reserve(), pageNo = pdf.reserve();
        const int helv = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        const int field =
            pdf.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V " + std::string(c.value) +
                    " /Rect [72 600 372 630] /DA (/Helv 14 Tf 0 g) /P " + std::to_string(pageNo) + " 0 R >>");
        const int content = pdf.add(RawPdf::stream("", ""));
        pdf.set(pageNo, "<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792] /Contents " +
                            std::to_string(content) + " 0 R /Annots [" + std::to_string(field) + " 0 R] >>");
        pdf.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R /AcroForm << /Fields [" +
                             std::to_string(field) + " 0 R]" + c.needAppearances + " /DR << /Font << /Helv " +
                             std::to_string(helv) + " 0 R >> >> /DA (/Helv 0 Tf 0 g) >> >>");
        pdf.set(tree, "<< /Type /Pages /Kids [" + std::to_string(pageNo) + " 0 R] /Count 1 >>");
        const QString source = dir.put(QStringLiteral("form%1.pdf").arg(++n), pdf.bytes(catalog));
        const EngineResult result = run("pdf.flatten", source);
        ASSERT_EQ(result.outputs.size(), 1u);
        const QByteArray out = TempFolder::read(result.outputs.front());
        auto doc = Poppler::Document::loadFromData(out);
        ASSERT_TRUE(doc);
        EXPECT_TRUE(doc->page(0)->annotations().empty());
        EXPECT_EQ(doc->formType(), Poppler::Document::NoForm);
        EXPECT_TRUE(doc->page(0)->text(QRectF(0, 0, 612, 792)).contains(c.shown));
    }
}
