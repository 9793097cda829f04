// The engine's PDF operations on whole pages and the pages as pictures, on PDFs written here
// (by hand, through qpdf and through our own PDF writer) and on image fixtures.
#include "ZelkCore/Engine/Engine.h"
#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkCore/EngineFixture.h"
#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkCore/Files/SafeWrite.h"
#include "ZelkCore/TempFolder.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkPDF/Operations/PDFPageFactory.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"
#include "ZelkShared/Localization/Localization.h"
#include "ZelkShared/Localization/StringFormat.h"
#include "support/PdfFixtures.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <poppler-qt6.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>
#include <chrono>
#include <functional>

using namespace zelk;
using zelk::test::TempFolder;
using zelk::testing::PageSpec;
using zelk::testing::pdfOfPages;
using zelk::testing::textPage;

namespace {

QString text(const char* japanese) { return QString::fromStdString(L(japanese)); }

// Encrypts a PDF in memory. An empty user password gives a file that is encrypted yet opens
// without asking, which is how the tests tell "encrypted" from "locked". The input is read in
// place by qpdf, so it has to outlive the QPDF object, as it does here.
QByteArray encrypted(const QByteArray& plain, const std::string& user, const std::string& owner) {
    QPDF qpdf;
    qpdf.processMemoryFile("plain", plain.constData(), static_cast<size_t>(plain.size()));
    QPDFWriter writer(qpdf);
    writer.setOutputMemory();
    // Every permission is granted and the metadata is encrypted too, so the passwords are what
    // decides whether a test file can be read.
    writer.setR6EncryptionParameters(user.c_str(), owner.c_str(), true, true, true, true, true, true, qpdf_r3p_full,
                                     true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    // QByteArray copies the bytes here, which it must, since the writer's buffer is released when
    // the function returns.
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

QByteArray png(int width, int height, QColor color = Qt::red) {
    return zelk::testpictures::encoded(zelk::testpictures::filled(width, height, color, QImage::Format_ARGB32));
}

// What a test needs to know of each page of a written PDF.
struct PageFacts {
    QString text;
    // The crop box in points before rotation: a 500 x 200 page turned by 90 degrees is still 500 x
    // 200 here, with the turn in `rotation`.
    Size size;
    int rotation = 0;
    bool operator==(const PageFacts&) const = default;
};
// GoogleTest finds this by name and prints readable pages in a failed comparison, such as "B1
// 612x792 @270", instead of raw bytes.
void PrintTo(const PageFacts& p, std::ostream* os) {
    *os << p.text.trimmed().toStdString() << " " << p.size.width << "x" << p.size.height << " @" << p.rotation;
}

// Reads the facts back page by page. A file that does not open, or is still locked, gives an empty
// list, so a comparison with the expected pages fails instead of the test crashing.
std::vector<PageFacts> facts(const QByteArray& bytes, const std::optional<QString>& password = std::nullopt) {
    std::vector<PageFacts> out;
    auto doc = PdfDocument::open(bytes, password);
    if (!doc || doc->isLocked()) return out;
    for (int i = 0; i < doc->pageCount(); ++i) {
        const PdfPage page = *doc->page(i);
        out.push_back({page.text().trimmed(), page.cropBox().size, page.rotation()});
    }
    return out;
}

class PdfOperations : public zelk::test::EngineFixture {};

// A null argument leaves its option unset, while "" sets it to an empty string. The tests use
// both, since no password and an empty one are separate inputs to the engine.
EngineOptions withPassword(const char* password, const char* owner = nullptr) {
    EngineOptions options;
    if (password) options.password = QString::fromUtf8(password);
    if (owner) options.ownerPassword = QString::fromUtf8(owner);
    return options;
}

}  // namespace

// ---- combining

TEST_F(PdfOperations, CombiningKeepsEveryPageInOrderWithItsSizeAndRotation) {
    const QString a =
        dir.put("a.pdf", pdfOfPages({textPage(300, 400, "A1"),
                                     {"/MediaBox [0 0 500 200] /Rotate 90", "BT /F1 20 Tf 50 50 Td (A2) Tj ET"}}));
    // Rotation and media box inherited from the page tree must come along.
    const QString b =
        dir.put("b.pdf", pdfOfPages({{"", "BT /F1 20 Tf 50 50 Td (B1) Tj ET"}}, "/MediaBox [0 0 612 792] /Rotate 270"));
    // 1000 x 500 pixels become a page of 500 x 250 points, the long side being halved.
    const QString picture = dir.put("c.png", png(1000, 500));
    // Both actions have to give the same document. The first output stays in the folder, so the
    // second run meets a taken name and may answer with one ending in " 2.pdf".
    for (std::string_view action : {std::string_view("multi.topdf"), std::string_view("pdf.merge")}) {
        SCOPED_TRACE(std::string(action));
        // The order given differs from the order of the names, so a result sorted by name would be
        // caught. The output takes its name from the first file, b.pdf.
        const EngineResult result = run(action, {b, picture, a});
        EXPECT_EQ(result.message, text("PDF にまとめました"));
        ASSERT_EQ(result.outputs.size(), 1u);
        EXPECT_TRUE(result.outputs.front().endsWith(QStringLiteral("b (") + text("結合") + QStringLiteral(").pdf")) ||
                    result.outputs.front().contains(QStringLiteral(" 2.pdf")))
            << result.outputs.front().toStdString();
        // Sizes are unrotated. B1 has neither a box nor a rotation of its own, so 612 x 792 and
        // 270 show that the values of its page tree were carried over.
        const std::vector<PageFacts> expected = {
            {QStringLiteral("B1"), {612, 792}, 270},
            {QString(), {500, 250}, 0},
            {QStringLiteral("A1"), {300, 400}, 0},
            {QStringLiteral("A2"), {500, 200}, 90},
        };
        EXPECT_EQ(facts(TempFolder::read(result.outputs.front())), expected);
        auto doc = PdfDocument::open(TempFolder::read(result.outputs.front()));
        EXPECT_EQ(doc->creator(), QStringLiteral("Vantrel"));
    }
}

// Links between pages of a file go to the same pages in the combined document: to a named
// destination, by a go-to action, and to a page given as such. Split pages keep the link to
// themselves and go nowhere else.
TEST_F(PdfOperations, LinksGoToTheirPagesAfterCombiningAndSplitting) {
    using zelk::testing::RawPdf;
    RawPdf pdf;
    // The objects refer to each other in both directions, pages to their tree and links to their
    // pages, so the numbers are reserved first and the contents set afterwards.
    const int catalog = pdf.reserve(), tree = pdf.reserve(), first = pdf.reserve(), second = pdf.reserve();
    const std::string p1 = std::to_string(first) + " 0 R", p2 = std::to_string(second) + " 0 R";
    const int named = pdf.add("<< /Type /Annot /Subtype /Link /Rect [10 10 50 50] /Dest (there) >>");
    const int action =
        pdf.add("<< /Type /Annot /Subtype /Link /Rect [60 10 100 50] /A << /S /GoTo /D [" + p2 + " /Fit] >> >>");
    const int self = pdf.add("<< /Type /Annot /Subtype /Link /Rect [110 10 150 50] /Dest [" + p1 + " /Fit] >>");
    const int empty = pdf.add(RawPdf::stream("", ""));
    for (const int page : {first, second})
        pdf.set(page, "<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 200 200] /Contents " +
                          std::to_string(empty) + " 0 R" +
                          (page == first ? " /Annots [" + std::to_string(named) + " 0 R " + std::to_string(action) +
                                               " 0 R " + std::to_string(self) + " 0 R]"
                                         : std::string()) +
                          " >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + p1 + " " + p2 + "] /Count 2 >>");
    // The name tree resolves "there" to the second page. The first page's links therefore go to
    // page 2 by name, to page 2 by action and to page 1 itself, which sorts to {1, 2, 2}.
    pdf.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R /Names << /Dests << /Names [(there) [" +
                         p2 + " /XYZ 0 200 0]] >> >> >>");
    const QString a = dir.put("a.pdf", pdf.bytes(catalog)), b = dir.put("b.pdf", pdf.bytes(catalog));

    // The page number (from 1) each link of `page` goes to, 0 for none.
    const auto targets = [](const QByteArray& bytes, int page) {
        std::vector<int> out;
        auto doc = Poppler::Document::loadFromData(bytes);
        if (!doc) return out;
        for (const std::unique_ptr<Poppler::Link>& link : doc->page(page)->links()) {
            const auto* go = dynamic_cast<const Poppler::LinkGoto*>(link.get());
            out.push_back(go ? go->destination().pageNumber() : 0);
        }
        // Sorted because the test is about where the links go, not the order in which poppler
        // lists them.
        std::sort(out.begin(), out.end());
        return out;
    };
    const EngineResult combined = run("pdf.merge", {a, b});
    ASSERT_EQ(combined.outputs.size(), 1u);
    const QByteArray merged = TempFolder::read(combined.outputs.front());
    EXPECT_EQ(targets(merged, 0), (std::vector<int>{1, 2, 2}));
    // Both files define the name "there". Page 3 is the first page of b.pdf, and its named link
    // must reach page 4; if the two names were mixed up, it would lead to page 2 of the first
    // file.
    EXPECT_EQ(targets(merged, 2), (std::vector<int>{3, 4, 4}));

    const EngineResult split = run("pdf.split", {a});
    ASSERT_EQ(split.outputs.size(), 2u);
    const std::vector<int> own = targets(TempFolder::read(split.outputs.front()), 0);
    // Only the link of the page to itself may still lead to page 1. The other two pointed at a
    // page this file no longer has, and whether they are dropped or remain without a target is
    // left open.
    EXPECT_EQ(std::count(own.begin(), own.end(), 1), 1);
    // The source's own links are as they were.
    EXPECT_EQ(targets(TempFolder::read(a), 0), (std::vector<int>{1, 2, 2}));
}

TEST_F(PdfOperations, CombiningFailsWholeOnABadFileAndWritesNothing) {
    const QString good = dir.put("good.pdf", pdfOfPages({textPage(300, 300, "x")}));
    struct Case {
        const char* name;
        QByteArray bytes;
        QString fileName;
        QString message;
    };
    const Case cases[] = {
        {"damaged PDF", QByteArray("%PDF-1.7\nnothing else"), QStringLiteral("bad.pdf"),
         ErrorText::describe(DocIOError::unreadable(QStringLiteral("bad.pdf")))},
        {"locked PDF", encrypted(pdfOfPages({textPage(100, 100, "y")}), "u", "o"), QStringLiteral("locked.pdf"),
         ErrorText::describe(DocIOError::encrypted())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bad = dir.put(c.fileName, c.bytes);
        // Taken after the bad file is put down, so the comparison below shows only what the run
        // itself added or removed.
        const QStringList before = dir.entries();
        // The good file comes first, so the run has a usable page before it meets the bad one and
        // must still write nothing.
        EXPECT_EQ(failure("multi.topdf", {good, bad}), c.message);
        EXPECT_EQ(dir.entries(), before);
    }
}

TEST(PDFPageFactory, PageSizeFollowsTheImage) {
    struct Case {
        const char* name;
        double width, height;
        Size page;
    };
    // The long side is halved and held between 420 and 842 points, and the short side follows in
    // proportion but keeps at least 1. So 600 x 400 would give 300, is raised to 420 and ends as
    // 420 x 280; 3000 x 1 would be 842 x 0.28 and becomes 842 x 1.
    const Case cases[] = {
        {"long side halved", 1000, 500, {500, 250}},
        {"small image grows to 420", 600, 400, {420, 280}},
        {"large image shrinks to 842", 4000, 3000, {842, 631.5}},
        {"a sliver keeps one point", 3000, 1, {842, 1}},
        {"portrait", 1200, 1600, {600, 800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PDFPageFactory::pageSize(c.width, c.height), c.page);
    }
}

TEST_F(PdfOperations, AnImageBecomesAPageUprightAndWhole) {
    // Stored 64 x 48, shown turned by its Exif orientation: 48 x 64.
    const QString photo =
        dir.put("turned.jpg", TempFolder::read(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/images/"
                                                                              "orientation6-gps.jpg")));
    const EngineResult result = run("to.pdf", {photo});
    ASSERT_EQ(result.outputs.size(), 1u);
    EXPECT_TRUE(result.outputs.front().endsWith(QStringLiteral("/turned.pdf")));
    auto doc = PdfDocument::open(TempFolder::read(result.outputs.front()));
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->pageCount(), 1);
    // The upright picture is 48 x 64. Half of 64 is below the minimum, so the long side becomes
    // 420 and the short one 48 * 420 / 64 = 315. Had the orientation been ignored, the page would
    // lie on its side.
    EXPECT_EQ(doc->page(0)->mediaBox(), Rect(0, 0, 315, 420));

    // A transparent picture keeps its transparency: the page shows white through it.
    QImage half(40, 40, QImage::Format_ARGB32);
    half.fill(Qt::transparent);
    // The painter is a temporary and ends with this statement, so the picture is finished before
    // it is made into a page. The left half is black and the right half stays transparent.
    QPainter(&half).fillRect(0, 0, 20, 40, Qt::black);
    auto page = PDFPageFactory::page(half);
    ASSERT_TRUE(page);
    // The 40-pixel picture makes a page of 420 points, so this resolution draws it at about 40
    // pixels again. The samples at x = 5 and x = 35 then fall well inside the black and the
    // transparent half.
    const auto shown = page->page(0)->render(72.0 / 420 * 40);
    ASSERT_TRUE(shown);
    EXPECT_LT(qGray(shown->pixel(5, 20)), 40);
    EXPECT_GT(qGray(shown->pixel(35, 20)), 230);

    const QString junk = dir.put("junk.png", QByteArray("not a picture"));
    // An unreadable picture must fail with the same message here as in an operation on images,
    // whatever that message is.
    EXPECT_EQ(failure("to.pdf", {junk}), failure("img.rotate.right", {junk}));
}

TEST_F(PdfOperations, EveryPageOfATiffBecomesAPageAndAnAnimationItsFirstFrame) {
    const auto fixture = [](const char* name) {
        return TempFolder::read(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/images/") + QString::fromUtf8(name));
    };
    // The colour at the middle of each page of a written PDF.
    const auto colours = [](const QString& pdf) {
        std::vector<QRgb> out;
        auto doc = PdfDocument::open(TempFolder::read(pdf));
        if (!doc) return out;
        for (int i = 0; i < doc->pageCount(); ++i) {
            const auto shown = doc->page(i)->render(7.2);  // dots an inch: 42 x 28 pixels
            // A page that fails to draw adds no colour, so it shows up as a wrong count in the
            // ASSERT on the sizes below.
            if (shown) out.push_back(shown->pixel(shown->width() / 2, shown->height() / 2));
        }
        return out;
    };
    // Wide limits rather than exact colours, so that small shifts from encoding and drawing do not
    // matter.
    const auto red = [](QRgb c) { return qRed(c) > 200 && qBlue(c) < 80; };
    const auto blue = [](QRgb c) { return qBlue(c) > 200 && qRed(c) < 80; };
    struct Case {
        const char* name;
        std::vector<const char*> files;
        const char* action;
        // One check for each expected page, in order. The TIFF counts for two and the animation
        // for one, so the two files together need three.
        std::vector<std::function<bool(QRgb)>> pages;
    } cases[] = {
        {"a two-page TIFF", {"pages.tiff"}, "to.pdf", {red, blue}},
        {"a TIFF among other files", {"pages.tiff", "anim.gif"}, "multi.topdf", {red, blue, red}},
        {"an animation", {"anim.gif"}, "to.pdf", {red}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, since pages.tiff and anim.gif come up in more than one of them
        // and earlier outputs would take the names.
        TempFolder folder;
        std::vector<QString> paths;
        for (const char* f : c.files) paths.push_back(folder.put(QString::fromUtf8(f), fixture(f)));
        const EngineResult result = run(c.action, paths);
        ASSERT_EQ(result.outputs.size(), 1u);
        const std::vector<QRgb> shown = colours(result.outputs.front());
        ASSERT_EQ(shown.size(), c.pages.size());
        for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_TRUE(c.pages[i](shown[i])) << "page " << i + 1;
    }
}

// ---- splitting

TEST_F(PdfOperations, SplittingGivesOnePagePerFileNamedInPageOrder) {
    std::vector<PageSpec> pages;
    // Text and width both differ from page to page: P1 is 201 points wide and P11 is 211. A
    // swapped or repeated page cannot pass.
    for (int i = 1; i <= 11; ++i) pages.push_back(textPage(200 + i, 300, "P" + std::to_string(i)));
    // The rotation stands on the page tree only, so each split file has to take it along with its
    // page.
    const QString source = dir.put("book.pdf", pdfOfPages(pages, "/Rotate 90"));
    const EngineResult result = run("pdf.split", {source});
    EXPECT_EQ(result.message, text("ページを分割しました"));
    ASSERT_EQ(result.outputs.size(), 11u);
    QStringList names;
    for (std::size_t i = 0; i < result.outputs.size(); ++i) {
        const QString& out = result.outputs[i];
        names << QFileInfo(out).fileName();
        const std::vector<PageFacts> expected = {
            {QStringLiteral("P%1").arg(i + 1), {200.0 + static_cast<double>(i) + 1, 300}, 90}};
        EXPECT_EQ(facts(TempFolder::read(out)), expected) << out.toStdString();
    }
    // The numbers are padded to the digits of the page count. With 11 pages the first is "01";
    // unpadded, "11" would sort before "2" and the files would not list in page order.
    EXPECT_EQ(names.front(), QStringLiteral("book (ページ 01).pdf"));
    EXPECT_EQ(names.back(), QStringLiteral("book (ページ 11).pdf"));
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(sorted, names);
}

// Pages are written as they are split; a run cancelled after some of them were written
// takes them away again.
TEST_F(PdfOperations, ACancelledSplitLeavesNoPageBehind) {
    std::vector<PageSpec> pages(30, textPage(100, 100, "page"));
    const QString source = dir.put("book.pdf", pdfOfPages(pages));
    // Atomic so that the count holds even if the callback is polled from more than one thread.
    std::atomic<int> polls{0};
    EXPECT_THROW(
        {
            try {
                // Twelve polls answer false and later ones true, which lets the run get some way
                // into the 30 pages before it is stopped.
                run("pdf.split", {source}, {}, [&polls] { return ++polls > 12; });
            } catch (const EngineError& e) {
                EXPECT_EQ(e.kind(), EngineError::Kind::cancelled);
                // The kind is checked in the handler, and the error is then thrown on so that
                // EXPECT_THROW still sees it.
                throw;
            }
        },
        EngineError);
    EXPECT_GT(polls.load(), 12);
    EXPECT_EQ(dir.entries(), QStringList{QStringLiteral("book.pdf")});
}

// A small file of very many pages is refused before anything is written.
TEST_F(PdfOperations, SplittingIsRefusedBeyondTwoThousandPages) {
    // One page over the limit of 2,000, so the test pins the boundary itself.
    const std::vector<PageSpec> pages(2'001, PageSpec{"/MediaBox [0 0 100 100]", ""});
    const QString source = dir.put("many.pdf", pdfOfPages(pages));
    EXPECT_EQ(failure("pdf.split", source),
              QString::fromStdString(formatString(L("%d ページを超える PDF は分割できません"), {2'000})));
    EXPECT_EQ(dir.entries(), QStringList{"many.pdf"});
}

// ---- turning in place

TEST_F(PdfOperations, TurningRewritesInPlaceAndUndoBringsTheOriginalBack) {
    // The first page takes its 0 from the tree, and the second has 270 of its own.
    const QByteArray original =
        pdfOfPages({textPage(300, 400, "a"), {"/MediaBox [0 0 300 400] /Rotate 270", ""}}, "/Rotate 0");
    struct Case {
        const char* action;
        std::vector<int> rotations;
    };
    // Turns add to the rotation already there and wrap at 360: right gives 0 + 90 = 90 and 270 +
    // 90 = 0, left gives 0 - 90 = 270 and 270 - 90 = 180.
    const Case cases[] = {{"pdf.rotate.right", {90, 0}}, {"pdf.rotate.left", {270, 180}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const QString path = dir.put("turn.pdf", original);
        const EngineResult result = run(c.action, {path});
        EXPECT_EQ(result.message, text("回転しました"));
        ASSERT_EQ(result.backups.size(), 1u);
        EXPECT_EQ(result.outputs, std::vector<QString>{path});
        std::vector<int> seen;
        for (const PageFacts& page : facts(TempFolder::read(path))) seen.push_back(page.rotation);
        EXPECT_EQ(seen, c.rotations);
        // Restoring has to give back the exact bytes, not just the old rotation, and leave nothing
        // but the PDF in the folder.
        SafeWrite::restore(result.backups.front());
        EXPECT_EQ(TempFolder::read(path), original);
        EXPECT_EQ(dir.entries(), QStringList{QStringLiteral("turn.pdf")});
    }
}

TEST_F(PdfOperations, TurningKeepsEncryptionAndLeavesBadFilesAsTheyWere) {
    // Encrypted with an empty user password: opens without asking, stays encrypted.
    const QString open = dir.put("open.pdf", encrypted(pdfOfPages({textPage(300, 300, "e")}), "", "owner"));
    run("pdf.rotate.right", {open});
    // Opened without a password on purpose: the rewritten file must still open without asking,
    // while the check below shows that its encryption was kept.
    auto doc = PdfDocument::open(TempFolder::read(open));
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->isEncrypted());
    EXPECT_EQ(doc->page(0)->rotation(), 90);

    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    };
    const Case cases[] = {
        {"locked", encrypted(pdfOfPages({textPage(100, 100, "y")}), "user", "o"),
         ErrorText::describe(DocIOError::encrypted())},
        {"damaged", QByteArray("%PDF-1.4\n1 0 obj <<"),
         ErrorText::describe(DocIOError::unreadable(QStringLiteral("bad.pdf")))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.put("bad.pdf", c.bytes);
        const QStringList before = dir.entries();
        EXPECT_EQ(failure("pdf.rotate.left", {path}), c.message);
        // The file is turned in place, so a failure must leave its bytes untouched as well as add
        // nothing beside it.
        EXPECT_EQ(TempFolder::read(path), c.bytes);
        EXPECT_EQ(dir.entries(), before);
    }
}

// ---- passwords

TEST_F(PdfOperations, AProtectedCopyOpensOnlyWithItsPassword) {
    const QString source = dir.put("plain.pdf", pdfOfPages({textPage(300, 300, "hidden")}));
    // Missing options and an empty password are refused alike, before any copy is written.
    EXPECT_EQ(failure("pdf.encrypt", {source}), text("パスワードが空です"));
    EXPECT_EQ(failure("pdf.encrypt", {source}, withPassword("")), text("パスワードが空です"));
    EXPECT_EQ(dir.entries(), QStringList{QStringLiteral("plain.pdf")});

    struct Case {
        const char* name;
        const char* user;
        const char* owner;
        std::vector<const char*> opening;
    };
    // The first case leaves the owner password unset and the third sets it to an empty string.
    // Both copies must open with the user password. The third also takes a password outside ASCII
    // through the whole way as UTF-8.
    const Case cases[] = {
        {"one password", "geheim", nullptr, {"geheim"}},
        {"owner password of its own", "user-pw", "owner-pw", {"user-pw", "owner-pw"}},
        {"Japanese password", "ひみつ", "", {"ひみつ"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EngineResult result = run("pdf.encrypt", {source}, withPassword(c.user, c.owner));
        EXPECT_EQ(result.message, text("パスワードを設定しました"));
        ASSERT_EQ(result.outputs.size(), 1u);
        EXPECT_TRUE(QFileInfo(result.outputs.front()).fileName().startsWith(QStringLiteral("plain (保護)")));
        const QByteArray bytes = TempFolder::read(result.outputs.front());
        // poppler: locked without the password, open with each of them.
        auto poppler = Poppler::Document::loadFromData(bytes);
        ASSERT_TRUE(poppler);
        EXPECT_TRUE(poppler->isLocked());
        for (const char* pw : c.opening) {
            // The same word is offered as owner and as user password, so it opens the file
            // whichever of the two it is.
            auto unlocked = Poppler::Document::loadFromData(bytes, pw, pw);
            ASSERT_TRUE(unlocked);
            EXPECT_FALSE(unlocked->isLocked()) << pw;
            EXPECT_TRUE(facts(bytes, QString::fromUtf8(pw)).front().text.contains(QStringLiteral("hidden")));
        }
        // qpdf: AES-256.
        QPDF qpdf;
        EXPECT_ANY_THROW(qpdf.processMemoryFile("x", bytes.constData(), static_cast<size_t>(bytes.size()), "wrong"));
        QPDF opened;
        opened.processMemoryFile("x", bytes.constData(), static_cast<size_t>(bytes.size()), c.opening.front());
        int R = 0, P = 0;
        EXPECT_TRUE(opened.isEncrypted(R, P));
        // Revision 6 is the security handler that goes with AES-256 in PDF 2.0. P receives the
        // permission bits, which are not tested here.
        EXPECT_EQ(R, 6);
        // Removed so that the next case starts without the earlier copy in its way.
        Files::removeAll(result.outputs.front());
    }
}

TEST_F(PdfOperations, RemovingThePassword) {
    const QString locked = dir.put("locked.pdf", encrypted(pdfOfPages({textPage(300, 300, "inside")}), "pw", "own"));
    // An empty password, one in the wrong case and a plain wrong one all get the same answer. So
    // does leaving the password out, below.
    for (const char* wrong : {"", "PW", "nope"}) {
        EXPECT_EQ(failure("pdf.decrypt", {locked}, withPassword(wrong)), text("パスワードが違います")) << wrong;
    }
    EXPECT_EQ(failure("pdf.decrypt", {locked}), text("パスワードが違います"));
    EXPECT_EQ(dir.entries(), QStringList{QStringLiteral("locked.pdf")});

    struct Case {
        const char* name;
        QByteArray bytes;
        const char* password;
    };
    const Case cases[] = {
        {"user password", TempFolder::read(locked), "pw"},
        {"owner password", TempFolder::read(locked), "own"},
        // Opens without a password: copied whatever was typed.
        {"encrypted but not locked", encrypted(pdfOfPages({textPage(300, 300, "inside")}), "", "own"), "whatever"},
        {"not encrypted at all", pdfOfPages({textPage(300, 300, "inside")}), "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.put(QStringLiteral("case.pdf"), c.bytes);
        const EngineResult result = run("pdf.decrypt", {path}, withPassword(c.password));
        EXPECT_EQ(result.message, text("パスワードを解除しました"));
        ASSERT_EQ(result.outputs.size(), 1u);
        // The exact name can be expected because each case removes its output at the end, so no
        // number is ever added.
        EXPECT_EQ(QFileInfo(result.outputs.front()).fileName(), QStringLiteral("case (解除).pdf"));
        auto doc = PdfDocument::open(TempFolder::read(result.outputs.front()));
        ASSERT_TRUE(doc);
        EXPECT_FALSE(doc->isEncrypted());
        EXPECT_TRUE(doc->page(0)->text().contains(QStringLiteral("inside")));
        Files::removeAll(result.outputs.front());
    }
}

// ---- pages as pictures

TEST_F(PdfOperations, PagesBecomePicturesAtTheSettingsResolution) {
    // The third page shows only its crop box, 150 x 200 points, and lies sideways, so it appears
    // as 200 x 150. Its mark starts at 110, 110, inside the box, and must come out whole.
    const QByteArray pdf = pdfOfPages({
        {"/MediaBox [0 0 300 200]", "0 g 10 10 50 50 re f"},
        {"/MediaBox [0 0 300 200] /Rotate 90", "0 g 10 10 50 50 re f"},
        {"/MediaBox [0 0 400 500] /CropBox [100 100 250 300] /Rotate 270", "0 g 110 110 50 50 re f"},
    });
    const QString source = dir.put("deck.pdf", pdf);
    EngineOptions options;
    // Two pixels to the point, which keeps the expected sizes whole numbers.
    options.imageDPI = 144;
    struct Case {
        const char* action;
        const char* extension;
    };
    for (const Case& c : {Case{"to.png", "png"}, Case{"to.jpeg", "jpeg"}, Case{"to.tiff", "tiff"}}) {
        SCOPED_TRACE(c.action);
        const EngineResult result = run(c.action, {source}, options);
        ASSERT_EQ(result.outputs.size(), 1u);
        const QString folder = result.outputs.front();
        // Several pages go into a folder named after the PDF, and that folder is the one output.
        EXPECT_EQ(QFileInfo(folder).fileName(), QStringLiteral("deck"));
        const QStringList pictures = QDir(folder).entryList(QDir::Files, QDir::Name);
        const QString ext = QString::fromLatin1(c.extension);
        ASSERT_EQ(pictures, (QStringList{QStringLiteral("ページ 1.") + ext, QStringLiteral("ページ 2.") + ext,
                                         QStringLiteral("ページ 3.") + ext}));
        // Width and height after cropping and turning, doubled: 300 x 200 gives 600 x 400, the
        // same page turned gives 400 x 600, and the cropped one 400 x 300.
        const std::vector<QSize> sizes = {{600, 400}, {400, 600}, {400, 300}};
        for (int i = 0; i < 3; ++i) {
            const QImage image(folder + QLatin1Char('/') + pictures[i]);
            ASSERT_FALSE(image.isNull()) << pictures[i].toStdString();
            EXPECT_EQ(image.size(), sizes[static_cast<std::size_t>(i)]) << i;
            // The 50 pt mark is drawn (100 x 100 pixels at 144 dpi), the rest is white.
            int dark = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128;
            // Counting dark pixels finds a mark that is missing, cut off or scaled wrongly
            // wherever it lies on the page. The margin of 300 leaves room for soft edges and JPEG
            // noise.
            EXPECT_NEAR(dark, 100 * 100, 300) << i;
        }
        Files::removeAll(folder);
    }
    // One page: a file beside the PDF.
    const QString single = dir.put("one.pdf", pdfOfPages({textPage(72, 36, "x")}));
    const EngineResult one = run("to.png", {single}, options);
    ASSERT_EQ(one.outputs.size(), 1u);
    EXPECT_TRUE(one.outputs.front().endsWith(QStringLiteral("/one.png")));
    EXPECT_EQ(QImage(one.outputs.front()).size(), QSize(144, 72));
}

TEST_F(PdfOperations, PicturesOfAPageTooLargeOrACancelledRunLeaveNothing) {
    EngineOptions options;
    options.imageDPI = 600;
    // 14,400 pt at 600 dpi: 14.4 billion pixels, refused before anything is drawn.
    const QString huge =
        dir.put("huge.pdf", pdfOfPages({{"/MediaBox [0 0 100 100]", ""}, {"/MediaBox [0 0 14400 14400]", ""}}));
    // The first page is small and could be drawn. The message names page 2, and no picture of page
    // 1 may be left behind.
    EXPECT_EQ(failure("to.png", {huge}, options),
              QString::fromStdString(formatString(L("%d ページ目を画像にできませんでした"), {FormatArg(2)})));
    EXPECT_EQ(dir.entries(), QStringList{QStringLiteral("huge.pdf")});

    std::vector<PageSpec> pages(40, textPage(100, 100, "page"));
    const QString many = dir.put("many.pdf", pdfOfPages(pages));
    std::atomic<int> polls{0};
    EXPECT_THROW(
        {
            try {
                run("to.png", {many}, options, [&polls] { return ++polls > 3; });
            } catch (const EngineError& e) {
                EXPECT_EQ(e.kind(), EngineError::Kind::cancelled);
                throw;
            }
        },
        EngineError);
    // The exact list rules out a half-filled folder for many.pdf as well as single pictures.
    EXPECT_EQ(dir.entries(), (QStringList{QStringLiteral("huge.pdf"), QStringLiteral("many.pdf")}));
}

// Pages that would keep poppler drawing without end fail at once, and a page that is slow
// to draw stops as soon as the run is cancelled, drawn on the run's thread (one page) or on
// the workers (many), so that the run ends as cancelled and writes nothing.
TEST_F(PdfOperations, PicturesOfEndlessPagesFailOrAreCancelledAtOnce) {
    const auto since = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    EngineOptions options;
    options.imageDPI = 150;
    const QString nested = dir.put("nested.pdf", zelk::testing::nestedForms(10, 10));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failure("to.png", {nested}, options),
              QString::fromStdString(formatString(L("%d ページ目を画像にできませんでした"), {FormatArg(1)})));
    // A generous bound for slow machines. It only has to tell a page given up early from one that
    // is drawn to the end.
    EXPECT_LT(since(start), 15.0);

    struct Case {
        const char* name;
        int pages;
    };
    for (const Case c : {Case{"one page", 1}, Case{"four pages on the workers", 4}}) {
        SCOPED_TRACE(c.name);
        // The page count is part of the name, so the two cases cannot mistake each other's files
        // for their own output.
        const QString slow = dir.put(QStringLiteral("slow%1.pdf").arg(c.pages),
                                     zelk::testing::pagesSharingContent(c.pages, "0 0 612 792 re f", 100'000));
        std::atomic<int> polls{0};
        start = std::chrono::steady_clock::now();
        EXPECT_THROW(
            {
                try {
                    // The thirty-first poll cancels. Drawing has to notice that within a page,
                    // since with a single page there is no next one to stop at.
                    run("to.png", {slow}, options, [&polls] { return ++polls > 30; });
                } catch (const EngineError& e) {
                    EXPECT_EQ(e.kind(), EngineError::Kind::cancelled);
                    throw;
                }
            },
            EngineError);
        EXPECT_LT(since(start), 15.0);
        // One page would give a picture beside the PDF and several would give a folder, so both
        // names are checked in both cases.
        EXPECT_FALSE(dir.entries().contains(QStringLiteral("slow%1.png").arg(c.pages)));
        EXPECT_FALSE(dir.entries().contains(QStringLiteral("slow%1").arg(c.pages)));
    }
}

TEST_F(PdfOperations, DocumentsBecomePicturesThroughOurOwnPdf) {
    // A text document, not a PDF: it has to be laid out as pages before it can be drawn, and with
    // one page the result is a single file.
    const QString note = dir.put("note.md", QByteArray("# Title\n\nSome text on the only page.\n"));
    EngineOptions options;
    options.imageDPI = 72;
    const EngineResult result = run("to.jpeg", {note}, options);
    EXPECT_EQ(result.message,
              QString::fromStdString(formatString(L("%@ に変換しました"), {FormatArg(std::string("JPEG"))})));
    ASSERT_EQ(result.outputs.size(), 1u);
    const QImage page(result.outputs.front());
    ASSERT_FALSE(page.isNull());
    // An A4 page (595.28 x 841.89 pt) at 72 dpi.
    EXPECT_EQ(page.size(), QSize(596, 842));
}

// The pictures agree with pdftoppm's in number and size, for sideways pages and an offset crop box.
TEST_F(PdfOperations, PicturesMatchPdftoppm) {
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    // The comparison needs the tool on the machine, so without it the test is skipped rather than
    // failed.
    if (pdftoppm.isEmpty()) GTEST_SKIP() << "pdftoppm is not installed";
    // The third crop box has fractional corners and measures 411.1 x 511.1 points, about 570.97 x
    // 709.86 pixels at 100 dpi. Its size therefore depends on how the edges are rounded, which is
    // what is compared.
    const QString source = dir.put("cmp.pdf", pdfOfPages({
                                                  {"/MediaBox [0 0 612 792] /Rotate 90", ""},
                                                  {"/MediaBox [0 0 612 792] /Rotate 270", ""},
                                                  {"/MediaBox [0 0 600 800] /CropBox [33.3 44.4 444.4 555.5]", ""},
                                              }));
    EngineOptions options;
    options.imageDPI = 100;
    const EngineResult result = run("to.png", {source}, options);
    QProcess peer;
    // With -cropbox the tool draws the crop box instead of the media box, and the resolution
    // equals the one set above. Without either, the sizes could not agree.
    peer.start(pdftoppm, {QStringLiteral("-cropbox"), QStringLiteral("-r"), QStringLiteral("100"),
                          QStringLiteral("-png"), source, dir.path(QStringLiteral("peer"))});
    ASSERT_TRUE(peer.waitForFinished(30000));
    const QStringList ours = QDir(result.outputs.front()).entryList(QDir::Files, QDir::Name);
    const QStringList theirs = QDir(dir.path()).entryList({QStringLiteral("peer-*.png")}, QDir::Files, QDir::Name);
    // The loop below uses one index for both lists, so they must be equally long. With three pages
    // each, sorting by name puts the same page at the same index.
    ASSERT_EQ(ours.size(), theirs.size());
    for (int i = 0; i < ours.size(); ++i)
        EXPECT_EQ(QImage(result.outputs.front() + QLatin1Char('/') + ours[i]).size(),
                  QImage(dir.path(theirs[i])).size())
            << i;
}
