#include "ZelkPlatform/Pdf/PdfDocument.h"
#include "ZelkPlatform/Pdf/PdfDocumentTesting.h"
#include "ZelkPlatform/Pdf/PdfNative.h"

#include "support/Cost.h"
#include "support/PdfFixtures.h"

#include <gtest/gtest.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFWriter.hh>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace zelk;
using zelk::testing::PageSpec;
using zelk::testing::pdfOfPages;
using zelk::testing::RawPdf;
using zelk::testing::textPage;

namespace {

QByteArray encrypted(const QByteArray& plain, const std::string& user, const std::string& owner, int method = 6) {
    QPDF qpdf;
    qpdf.processMemoryFile("plain", plain.constData(), static_cast<size_t>(plain.size()));
    QPDFWriter writer(qpdf);
    writer.setOutputMemory();
    if (method == 6)
        writer.setR6EncryptionParameters(user.c_str(), owner.c_str(), true, true, true, true, true, true, qpdf_r3p_full,
                                         true);
    else
        writer.setR4EncryptionParametersInsecure(user.c_str(), owner.c_str(), true, true, true, true, true, true,
                                                 qpdf_r3p_full, true, true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

// A black 20 x 10 pt block at (x, y) of PDF page space.
std::string block(double x, double y) { return "0 g " + std::to_string(x) + " " + std::to_string(y) + " 20 10 re f"; }

// The bounding box of the dark pixels of an image.
Rect darkBounds(const QImage& image) {
    int minX = image.width(), minY = image.height(), maxX = -1, maxY = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    if (maxX < 0) return Rect::null();
    return Rect(minX, minY, maxX - minX + 1, maxY - minY + 1);
}

}  // namespace

TEST(PdfDocument, BoxesAndRotationAsTheRendererReadsThem) {
    struct Case {
        const char* name;
        std::string pagesEntries;
        std::string pageEntries;
        Rect media, crop;
        int rotation;
    };
    const Rect letter(0, 0, 612, 792);
    const Case cases[] = {
        {"plain", "", "/MediaBox [0 0 300 400]", {0, 0, 300, 400}, {0, 0, 300, 400}, 0},
        {"inherited media box and rotation",
         "/MediaBox [0 0 500 200] /Rotate 90",
         "",
         {0, 0, 500, 200},
         {0, 0, 500, 200},
         90},
        {"page overrides the inherited rotation",
         "/Rotate 90",
         "/MediaBox [0 0 300 400] /Rotate 180",
         {0, 0, 300, 400},
         {0, 0, 300, 400},
         180},
        {"inverted corners",
         "",
         "/MediaBox [300 400 0 0] /CropBox [250 350 50 50]",
         {0, 0, 300, 400},
         {50, 50, 200, 300},
         0},
        {"crop box offset in the media box",
         "",
         "/MediaBox [0 0 600 800] /CropBox [100 150 400 650]",
         {0, 0, 600, 800},
         {100, 150, 300, 500},
         0},
        {"crop box partly outside is clipped",
         "",
         "/MediaBox [0 0 600 800] /CropBox [-50 700 300 900]",
         {0, 0, 600, 800},
         {0, 700, 300, 100},
         0},
        {"crop box longer than the media box takes its extent",
         "",
         "/MediaBox [0 0 600 800] /CropBox [100 0 800 400]",
         {0, 0, 600, 800},
         {0, 0, 600, 400},
         0},
        {"inherited crop box",
         "/CropBox [10 20 110 220]",
         "/MediaBox [0 0 600 800]",
         {0, 0, 600, 800},
         {10, 20, 100, 200},
         0},
        {"missing media box is Letter", "", "", letter, letter, 0},
        {"all-zero media box is ignored",
         "/MediaBox [0 0 300 300]",
         "/MediaBox [0 0 0 0]",
         {0, 0, 300, 300},
         {0, 0, 300, 300},
         0},
        {"box with a non-number is ignored",
         "/MediaBox [0 0 300 300]",
         "/MediaBox [0 0 /x 10]",
         {0, 0, 300, 300},
         {0, 0, 300, 300},
         0},
        {"negative rotation", "", "/MediaBox [0 0 300 400] /Rotate -90", {0, 0, 300, 400}, {0, 0, 300, 400}, 270},
        {"rotation past a full turn",
         "",
         "/MediaBox [0 0 300 400] /Rotate 450",
         {0, 0, 300, 400},
         {0, 0, 300, 400},
         90},
        {"rotation not a multiple of 90",
         "",
         "/MediaBox [0 0 300 400] /Rotate 45",
         {0, 0, 300, 400},
         {0, 0, 300, 400},
         0},
        {"real rotation is not an integer",
         "/Rotate 180",
         "/MediaBox [0 0 300 400] /Rotate 90.0",
         {0, 0, 300, 400},
         {0, 0, 300, 400},
         180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = PdfDocument::open(pdfOfPages({{c.pageEntries, ""}}, c.pagesEntries));
        ASSERT_TRUE(doc);
        auto page = doc->page(0);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->mediaBox(), c.media);
        EXPECT_EQ(page->cropBox(), c.crop);
        EXPECT_EQ(page->rotation(), c.rotation);
        const bool sideways = c.rotation == 90 || c.rotation == 270;
        const Size shown = sideways ? Size{c.crop.height(), c.crop.width()} : c.crop.size;
        EXPECT_EQ(page->displaySize(), shown);
        // poppler shows the same page.
        Poppler::Page* native = PdfNative::qtPage(*page);
        ASSERT_TRUE(native);
        EXPECT_NEAR(native->pageSizeF().width(), shown.width, 1e-6);
        EXPECT_NEAR(native->pageSizeF().height(), shown.height, 1e-6);
    }
}

// The crop-box transform puts a mark where the rendering shows it.
TEST(PdfDocument, CropBoxTransformMatchesTheRendering) {
    for (int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        // A mark near the crop box's lower left corner, 30 pt in and 40 pt up.
        const std::string entries =
            "/MediaBox [0 0 400 500] /CropBox [50 60 350 460] /Rotate " + std::to_string(rotation);
        auto doc = PdfDocument::open(pdfOfPages({{entries, block(80, 100)}}));
        ASSERT_TRUE(doc);
        const PdfPage page = *doc->page(0);
        const AffineTransform t = page.cropBoxTransform();
        // The crop box lands on the first quadrant.
        EXPECT_EQ(t.apply(page.cropBox()), Rect(Point{0, 0}, page.displaySize()));
        const Rect mark = t.apply(Rect(80, 100, 20, 10));
        const auto image = page.render(72);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), page.pixelSize(72).width);
        EXPECT_EQ(image->height(), page.pixelSize(72).height);
        const Rect seen = darkBounds(*image);
        ASSERT_FALSE(seen.isNull());
        // Pixels count from the top; the transform's y grows upwards.
        const double top = page.displaySize().height - mark.maxY();
        EXPECT_NEAR(seen.minX(), mark.minX(), 1.0);
        EXPECT_NEAR(seen.minY(), top, 1.0);
        EXPECT_NEAR(seen.width(), mark.width(), 1.0);
        EXPECT_NEAR(seen.height(), mark.height(), 1.0);
    }
}

TEST(PdfDocument, OpensOnlyWhatIsAPdf) {
    RawPdf loop;
    const int catalog = loop.reserve();
    const int a = loop.reserve();
    const int b = loop.reserve();
    const int leaf = loop.add("<< /Type /Page /Parent " + std::to_string(a) + " 0 R /MediaBox [0 0 100 100] >>");
    loop.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(a) + " 0 R >>");
    // A page, then a node whose only kid is the root again.
    loop.set(a, "<< /Type /Pages /Kids [" + std::to_string(leaf) + " 0 R " + std::to_string(b) + " 0 R] /Count 2 >>");
    loop.set(b,
             "<< /Type /Pages /Kids [" + std::to_string(a) + " 0 R] /Count 1 /Parent " + std::to_string(a) + " 0 R >>");
    RawPdf noPages;
    noPages.set(noPages.reserve(), "<< /Type /Catalog >>");

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("just some text, no PDF here\n")},
        {"header only", QByteArray("%PDF-1.7\n")},
        {"page tree that loops", loop.bytes(catalog)},
        {"no page tree", noPages.bytes(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PdfDocument::open(c.bytes));
    }
}

TEST(PdfDocument, DamagedCrossReferenceIsRepaired) {
    QByteArray bytes = pdfOfPages({textPage(300, 300, "A"), textPage(300, 300, "B")});
    // Wrong offsets in every cross-reference entry.
    bytes.replace("0000000", "0000001");
    auto doc = PdfDocument::open(bytes);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pageCount(), 2);
    EXPECT_TRUE(doc->page(1)->text().contains(QStringLiteral("B")));
}

TEST(PdfDocument, PagesByIndex) {
    auto doc = PdfDocument::open(pdfOfPages({textPage(300, 300, "one"), textPage(200, 100, "two")}));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pageCount(), 2);
    EXPECT_FALSE(doc->page(-1));
    EXPECT_FALSE(doc->page(2));
    ASSERT_TRUE(doc->page(1));
    EXPECT_EQ(doc->page(1)->index(), 1);
    EXPECT_EQ(doc->page(1)->mediaBox(), Rect(0, 0, 200, 100));
    EXPECT_TRUE(doc->page(0)->text().contains(QStringLiteral("one")));
    EXPECT_TRUE(doc->page(1)->text().contains(QStringLiteral("two")));
}

TEST(PdfDocument, TextOfTurnedAndCroppedPages) {
    const std::string words = "BT /F1 20 Tf 120 130 Td (Words) Tj ET";
    for (int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        const std::string turn = " /Rotate " + std::to_string(rotation);
        auto doc = PdfDocument::open(pdfOfPages({{"/MediaBox [0 0 612 792]" + turn, words},
                                                 {"/MediaBox [0 0 612 792] /CropBox [100 100 400 300]" + turn, words}},
                                                ""));
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->page(0)->text().trimmed(), QStringLiteral("Words"));
        EXPECT_EQ(doc->page(1)->text().trimmed(), QStringLiteral("Words"));
    }
}

TEST(PdfDocument, DocumentInformation) {
    // The title in UTF-16 with a byte-order mark: "日本".
    auto doc = PdfDocument::open(
        pdfOfPages({textPage(100, 100, "x")}, "", "/Title <FEFF65E5672C> /Creator (Writer) /Producer 12"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->title(), QStringLiteral("日本"));
    EXPECT_EQ(doc->creator(), QStringLiteral("Writer"));
    // Not text.
    EXPECT_EQ(doc->producer(), std::nullopt);
    auto bare = PdfDocument::open(pdfOfPages({textPage(100, 100, "x")}));
    EXPECT_EQ(bare->title(), std::nullopt);
}

TEST(PdfDocument, PasswordsOpenAndUnlock) {
    const QByteArray plain = pdfOfPages({textPage(300, 300, "secret")});
    struct Case {
        const char* name;
        std::string user, owner;
        int method;
        QString right;
    };
    const Case cases[] = {
        {"AES-256 user password", "user", "owner", 6, QStringLiteral("user")},
        {"AES-256 owner password", "user", "owner", 6, QStringLiteral("owner")},
        {"AES-256 non-ASCII password", "пароль日本", "o", 6, QStringLiteral("пароль日本")},
        {"older encryption, Latin letters", "caf\xe9", "o", 4, QStringLiteral("café")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray locked = encrypted(plain, c.user, c.owner, c.method);
        auto doc = PdfDocument::open(locked);
        ASSERT_TRUE(doc);
        EXPECT_TRUE(doc->isEncrypted());
        EXPECT_TRUE(doc->isLocked());
        EXPECT_EQ(doc->pageCount(), 0);
        EXPECT_FALSE(doc->page(0));
        EXPECT_TRUE(doc->data().isEmpty());
        EXPECT_FALSE(doc->reopened());
        EXPECT_FALSE(doc->unlock(QStringLiteral("wrong")));
        EXPECT_TRUE(doc->unlock(c.right));
        EXPECT_FALSE(doc->isLocked());
        ASSERT_EQ(doc->pageCount(), 1);
        EXPECT_TRUE(doc->page(0)->text().contains(QStringLiteral("secret")));
        // Opened again for another thread with the password that opened it.
        const std::unique_ptr<PdfDocument> reopened = doc->reopened();
        ASSERT_TRUE(reopened);
        EXPECT_FALSE(reopened->isLocked());
        ASSERT_EQ(reopened->pageCount(), 1);
        EXPECT_TRUE(reopened->page(0)->text().contains(QStringLiteral("secret")));

        auto direct = PdfDocument::open(locked, c.right);
        ASSERT_TRUE(direct);
        EXPECT_FALSE(direct->isLocked());
        auto wrong = PdfDocument::open(locked, QStringLiteral("nope"));
        ASSERT_TRUE(wrong);
        EXPECT_TRUE(wrong->isLocked());

        // Writing keeps the encryption.
        const QByteArray again = direct->data();
        ASSERT_FALSE(again.isEmpty());
        auto reread = PdfDocument::open(again);
        ASSERT_TRUE(reread);
        EXPECT_TRUE(reread->isLocked());
        EXPECT_TRUE(reread->unlock(c.right));
    }
}

TEST(PdfDocument, EmptyUserPasswordOpensWithoutAsking) {
    const QByteArray bytes = encrypted(pdfOfPages({textPage(300, 300, "open")}), "", "owner");
    for (const std::optional<QString>& pw : {std::optional<QString>(), std::optional<QString>(QStringLiteral("x"))}) {
        auto doc = PdfDocument::open(bytes, pw);
        ASSERT_TRUE(doc);
        EXPECT_TRUE(doc->isEncrypted());
        EXPECT_FALSE(doc->isLocked());
        EXPECT_TRUE(doc->unlock(QStringLiteral("anything")));
        EXPECT_TRUE(doc->page(0)->text().contains(QStringLiteral("open")));
    }
    auto plain = PdfDocument::open(pdfOfPages({textPage(300, 300, "x")}));
    EXPECT_FALSE(plain->isEncrypted());
}

TEST(PdfDocument, RenderingRefusesWhatItCannotDraw) {
    auto doc = PdfDocument::open(pdfOfPages({{"/MediaBox [0 0 14400 14400]", ""}, {"/MediaBox [0 0 100 50]", ""}}));
    ASSERT_TRUE(doc);
    const PdfPage huge = *doc->page(0);
    // 14400 pt at 600 dpi is 120,000 pixels a side: far above the guard, refused before
    // anything is allocated.
    EXPECT_EQ(huge.pixelSize(600), (PdfPage::PixelSize{120000, 120000}));
    EXPECT_FALSE(huge.render(600));
    EXPECT_FALSE(huge.renderRegion(Rect(0, 0, 14400, 14400), 600.0 / 72));
    const PdfPage small = *doc->page(1);
    for (double dpi : {0.0, -72.0, std::nan(""), HUGE_VAL}) EXPECT_FALSE(small.render(dpi)) << dpi;
    // An empty page is white.
    const auto white = small.render(144);
    ASSERT_TRUE(white);
    EXPECT_EQ(white->size(), QSize(200, 100));
    EXPECT_TRUE(darkBounds(*white).isNull());
    EXPECT_EQ(white->pixel(0, 0), qRgb(255, 255, 255));
}

TEST(PdfDocument, RenderedRegions) {
    // A mark at the page's top left corner: 20 x 10 pt at (0, 190) of a 100 x 200 pt page.
    auto doc = PdfDocument::open(pdfOfPages({{"/MediaBox [0 0 100 200]", block(0, 190)}}));
    ASSERT_TRUE(doc);
    const PdfPage page = *doc->page(0);
    const auto inside = page.renderRegion(Rect(0, 0, 50, 20), 2);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->size(), QSize(100, 40));
    EXPECT_EQ(darkBounds(*inside), Rect(0, 0, 40, 20));
    // Reaching 10 pt beyond the left and top edges: that part is white, the mark moves in.
    const auto beyond = page.renderRegion(Rect(-10, -10, 50, 30), 2);
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond->size(), QSize(100, 60));
    EXPECT_EQ(darkBounds(*beyond), Rect(20, 20, 40, 20));
    // Wholly off the page: all white.
    const auto off = page.renderRegion(Rect(500, 500, 10, 10), 1);
    ASSERT_TRUE(off);
    EXPECT_TRUE(darkBounds(*off).isNull());
}

// pdftoppm and our rendering give the same pixel sizes, also for sideways pages, an offset
// crop box and sizes that are no whole number of pixels.
TEST(PdfDocument, PixelSizesAgreeWithPdftoppm) {
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty()) GTEST_SKIP() << "pdftoppm is not installed";
    const std::vector<PageSpec> pages = {
        {"/MediaBox [0 0 612 792] /Rotate 90", ""},
        {"/MediaBox [0 0 612 792] /Rotate 270", ""},
        {"/MediaBox [0 0 600 800] /CropBox [100.3 150.7 400.1 650.9]", ""},
        {"/MediaBox [0 0 100.1 200.2] /Rotate 270", ""},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pages.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray bytes = pdfOfPages(pages);
    file.write(bytes);
    file.close();
    auto doc = PdfDocument::open(bytes);
    ASSERT_TRUE(doc);
    for (int dpi : {72, 150, 200}) {
        QProcess run;
        run.start(pdftoppm, {QStringLiteral("-cropbox"), QStringLiteral("-r"), QString::number(dpi),
                             QStringLiteral("-png"), path, dir.filePath(QStringLiteral("p%1").arg(dpi))});
        ASSERT_TRUE(run.waitForFinished(30000));
        for (int i = 0; i < doc->pageCount(); ++i) {
            SCOPED_TRACE(std::to_string(dpi) + " dpi, page " + std::to_string(i));
            const QImage theirs(dir.filePath(QStringLiteral("p%1-%2.png").arg(dpi).arg(i + 1)));
            ASSERT_FALSE(theirs.isNull());
            const auto ours = doc->page(i)->render(dpi);
            ASSERT_TRUE(ours);
            EXPECT_EQ(ours->size(), theirs.size());
        }
    }
}

// One document per thread: pages of the same bytes render at the same time and alike.
TEST(PdfDocument, DocumentsOfTheSameBytesRenderOnSeveralThreads) {
    std::vector<PageSpec> pages;
    for (int i = 0; i < 8; ++i) pages.push_back(textPage(300, 200, "page " + std::to_string(i)));
    const QByteArray bytes = pdfOfPages(pages);
    auto renderAll = [&bytes] {
        std::vector<QImage> out;
        auto doc = PdfDocument::open(bytes);
        for (int i = 0; doc && i < doc->pageCount(); ++i) out.push_back(doc->page(i)->render(72).value_or(QImage()));
        return out;
    };
    auto a = std::async(std::launch::async, renderAll);
    auto b = std::async(std::launch::async, renderAll);
    const std::vector<QImage> first = a.get(), second = b.get();
    ASSERT_EQ(first.size(), 8u);
    ASSERT_EQ(second.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(first[i], second[i]) << i;
}

TEST(PdfDocument, ChangedThroughQpdf) {
    auto doc = PdfDocument::open(pdfOfPages({textPage(300, 200, "a")}));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->page(0)->displaySize(), (Size{300, 200}));
    PdfNative::pageObject(*doc->page(0)).getObjectHandle().replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
    doc->contentChanged();
    EXPECT_EQ(doc->page(0)->rotation(), 90);
    // Opened again, it is the changed document.
    const std::unique_ptr<PdfDocument> again = doc->reopened();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->page(0)->rotation(), 90);
    const auto image = doc->page(0)->render(72);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(200, 300));
    // The text layer reads the same document.
    PopplerPage* glib = PdfNative::glibPage(*doc->page(0));
    ASSERT_TRUE(glib);
    double width = 0, height = 0;
    poppler_page_get_size(glib, &width, &height);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 200);
    gchar* text = poppler_page_get_text(glib);
    EXPECT_TRUE(QString::fromUtf8(text).contains(QLatin1Char('a')));
    g_free(text);
}

TEST(PdfDocument, AReleasedTextPageIsMadeAgainOnNextUse) {
    auto doc = PdfDocument::open(pdfOfPages({textPage(300, 200, "first"), textPage(300, 200, "second")}));
    ASSERT_TRUE(doc);
    const auto read = [&](int index) {
        gchar* text = poppler_page_get_text(PdfNative::glibPage(*doc->page(index)));
        const QString out = QString::fromUtf8(text).trimmed();
        g_free(text);
        return out;
    };
    EXPECT_EQ(read(0), QStringLiteral("first"));
    PdfNative::releaseGlibPage(*doc->page(0));
    // Releasing twice, or a page never made, is harmless.
    PdfNative::releaseGlibPage(*doc->page(0));
    PdfNative::releaseGlibPage(*doc->page(1));
    EXPECT_EQ(read(0), QStringLiteral("first"));
    EXPECT_EQ(read(1), QStringLiteral("second"));
}

// ---- drawing that never ends

namespace {

// A page whose Type 3 font draws, for each of 2,000 letters, a glyph that draws a form a
// thousand times: each one small, together two million drawings.
QByteArray type3Bomb() {
    RawPdf pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int form = pdf.add(RawPdf::stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 1 1 re f"));
    std::string draws;
    for (int i = 0; i < 1000; ++i) draws += "/G Do ";
    const int glyph = pdf.add(RawPdf::stream("", "1000 0 d0 " + draws));
    const int font = pdf.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                             "/CharProcs << /a " + std::to_string(glyph) +
                             " 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
                             "/Widths [1000] /Resources << /XObject << /G " + std::to_string(form) + " 0 R >> >> >>");
    const int content =
        pdf.add(RawPdf::stream("", "BT /T 1 Tf 10 10 Td (" + std::string(2000, 'a') + ") Tj ET"));
    const int page = pdf.add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 200 200] /Contents " +
                             std::to_string(content) + " 0 R /Resources << /Font << /T " + std::to_string(font) +
                             " 0 R >> >> >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    return pdf.bytes(catalog);
}

// A page with one link annotation whose appearance is the nested forms' first form.
QByteArray annotationBomb() {
    QByteArray nested = zelk::testing::nestedForms(9, 10);
    // The nested forms' page draws its first form; an annotation draws it instead.
    nested.replace("/Contents", "/Annots [<< /Type /Annot /Subtype /Square /Rect [0 0 200 200] /AP << /N 5 0 R >> >>] "
                                "/Contents");
    nested.replace("stream\n/X Do\nendstream", "stream\n     \nendstream");
    return nested;
}

// A page whose content stream is coded by `filter` (the bytes as they are).
QByteArray pageCodedWith(const std::string& filter, const std::string& bytes) {
    RawPdf pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int content = pdf.add(RawPdf::stream("/Filter " + filter, bytes));
    const int page = pdf.add("<< /Type /Page /Parent " + std::to_string(tree) +
                             " 0 R /MediaBox [0 0 200 200] /Contents " + std::to_string(content) +
                             " 0 R /Resources << /Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    return pdf.bytes(catalog);
}

// `text` as one literal run of run-length coding, and the end of the data.
std::string runLength(const std::string& text) { return char(text.size() - 1) + text + '\x80'; }

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Pages that would keep poppler drawing for hours (forms drawing each other, a Type 3 glyph
// drawing a form, an appearance made of nested forms, many pages over one content stream of
// millions of operators) are refused in a moment, before poppler reads them: they render to
// nothing and have no text. A page that draws forms within reason is kept.
TEST(PdfDocument, PagesThatAskEndlessDrawingAreRefusedBeforePopplerReadsThem) {
    struct Case {
        const char* name;
        QByteArray pdf;
        bool drawable;
    };
    const Case cases[] = {
        {"forms ten deep, each drawing the next ten times", zelk::testing::nestedForms(10, 10), false},
        {"forms forty deep, each drawing the next twice", zelk::testing::nestedForms(40, 2), false},
        {"forms drawn fifty thousand times without text", zelk::testing::nestedForms(3, 240, "0 0 1 1 re f"), false},
        {"a Type 3 glyph drawing a form a thousand times", type3Bomb(), false},
        {"an appearance of nested forms", annotationBomb(), false},
        {"three pages over one stream of four million operators", zelk::testing::pagesSharingContent(3, "n", 4'000'000),
         false},
        {"forms drawn a hundred times with their text", zelk::testing::nestedForms(3, 10), true},
        {"content coded as a JBIG2 picture", pageCodedWith("/JBIG2Decode", std::string(64, '\xff')), false},
        {"content in run-length coding",
         pageCodedWith("/RunLengthDecode", runLength("BT /F 12 Tf 10 10 Td (Hello) Tj ET")), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cost::Spent spent = cost::of([&] {
            const std::unique_ptr<PdfDocument> doc = PdfDocument::open(c.pdf);
            ASSERT_NE(doc, nullptr);
            // A copy opened on another thread counts first; the document then has its answers.
            const std::function<std::unique_ptr<PdfDocument>()> open = doc->reopener();
            ASSERT_TRUE(open);
            std::thread([&] {
                const std::unique_ptr<PdfDocument> copy = open();
                ASSERT_NE(copy, nullptr);
                for (int i = 0; i < copy->pageCount(); ++i) {
                    EXPECT_EQ(copy->page(i)->isDrawable(), c.drawable);
                    EXPECT_EQ(copy->page(i)->render(72).has_value(), c.drawable);
                }
            }).join();
            for (int i = 0; i < doc->pageCount(); ++i) {
                const PdfPage page = *doc->page(i);
                EXPECT_EQ(page.isDrawable(), c.drawable);
                EXPECT_EQ(page.render(72).has_value(), c.drawable);
                EXPECT_EQ(page.text().isEmpty(), !c.drawable);
                EXPECT_EQ(PdfNative::glibPage(page) != nullptr, c.drawable);
            }
        });
        // Poppler would take hours; the count takes well under a second.
        EXPECT_LT(spent.seconds, 3.0);
    }
}

// A damaged file that qpdf and poppler would mend apart (here qpdf finds no content on the
// page, poppler a JBIG2 picture that it decodes into millions of errors, seconds of text
// reading) is drawn and read by poppler as qpdf mended it, the reading its limits counted.
TEST(PdfDocument, ADamagedFileIsDrawnAsQpdfMendedIt) {
    QFile file(QStringLiteral(ZELK_SOURCE_DIR "/fuzz/corpus/pdf_page/damaged-content-read-as-jbig2.pdf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray damaged = file.readAll();
    const cost::Spent spent = cost::of([&] {
        const std::unique_ptr<PdfDocument> doc = PdfDocument::open(damaged);
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(doc->pageCount(), 1);
        EXPECT_TRUE(doc->page(0)->text().trimmed().isEmpty());
        EXPECT_TRUE(doc->page(0)->render(72).has_value());
    });
    EXPECT_LT(spent.seconds, 1.0);
}

// A page within the counts that still takes long to draw (a hundred thousand fills of the
// whole page, minutes of work) stops at the rendering budget, and at once when the thread's interruption
// asks; the interruption's scope ends with its object.
TEST(PdfDocument, SlowDrawingStopsAtItsBudgetOrWhenInterrupted) {
    const std::unique_ptr<PdfDocument> doc =
        PdfDocument::open(zelk::testing::pagesSharingContent(1, "0 0 612 792 re f", 100'000));
    ASSERT_NE(doc, nullptr);
    const PdfPage page = *doc->page(0);
    ASSERT_TRUE(page.isDrawable());

    setPdfRenderBudgetForTesting(std::chrono::milliseconds(300));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(page.render(150).has_value());
    EXPECT_FALSE(page.renderRegion(Rect(0, 0, 300, 300), 2).has_value());
    EXPECT_LT(secondsSince(start), 60.0);
    setPdfRenderBudgetForTesting(std::nullopt);

    int asked = 0;
    {
        // Stops once drawing is under way: the question is asked while poppler draws.
        const PdfInterruption interruption([&asked] { return ++asked > 3; });
        start = std::chrono::steady_clock::now();
        EXPECT_FALSE(page.render(150).has_value());
        EXPECT_LT(secondsSince(start), 60.0);
        EXPECT_GT(asked, 3);
        {
            const PdfInterruption inner([] { return false; });
            EXPECT_FALSE(PdfInterruption::requested());
        }
        EXPECT_TRUE(PdfInterruption::requested());
    }
    EXPECT_FALSE(PdfInterruption::requested());
}
