// Searchable PDFs: the invisible layer laid over scanned pages (its text read back through
// the document layer and the text extractor, in place and in order), what stays of the page
// (size, content, links, outline, encryption), which pages get a layer, and every outcome
// that is no layer. Most tests use a fake recogniser; one runs the real one on a scan.
#include "ZelkPDF/Content/TextExtractor.h"
#include "ZelkPDF/Ocr/Internal/GlyphlessFont.h"
#include "ZelkPDF/Ocr/SearchablePDF.h"
#include "ZelkPDF/Operations/PDFPageFactory.h"
#include "ZelkPDF/Operations/PdfPageOps.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"
#include "ZelkPlatform/Pdf/PdfNative.h"

#include "support/FakeOcr.h"
#include "support/PdfFixtures.h"
#include "support/ScanFixtures.h"

#include <gtest/gtest.h>

#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>
#include <QRawFont>
#include <QRegularExpression>
#include <QTransform>

namespace zelk {
namespace {

using namespace PDFOCR;
using Outcome = SearchableResult::Outcome;
using testing::FakeLine;
using testing::FakeOcr;

// Serialises an edited QPDF to memory, so that a test can hand its hand-made changes to the code
// under test as an ordinary file.
QByteArray written(QPDF& pdf) {
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    // The buffer exists only once write() has run. QByteArray's pointer-and-size constructor
    // copies the bytes, so the result does not depend on the writer or the buffer, which both end
    // with this function.
    const auto buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

// A scanned A4 page: a picture of printed lines at 200 dpi as its only content.
QByteArray scannedPage(const std::vector<testing::ScanLine>& lines = {{"日本語の検索", 72, 100, 18},
                                                                      {"Searchable text", 72, 160, 18}}) {
    // The picture is the page's only content, so any text later read from such a page must come
    // from the added layer.
    return PDFPageFactory::page(testing::scanOf(lines, 200).image)->data();
}

// Lines the fake finds on every picture, boxes as shares of the page.
const std::vector<FakeLine> kLines = {
    {"日 本 語 の 検 索", Rect(0.12, 0.12, 0.3, 0.03)},
    {"Searchable text", Rect(0.12, 0.19, 0.35, 0.03)},
};

// A document of the given documents' pages in order.
QByteArray combined(const std::vector<QByteArray>& parts) {
    // Owns the opened parts while combine() works through the raw pointers in order. Growing the
    // vector moves the unique_ptrs but not the documents, so pointers taken earlier stay valid. A
    // part given twice is opened twice and gives two separate documents.
    std::vector<std::unique_ptr<PdfDocument>> documents;
    std::vector<PdfDocument*> order;
    for (const QByteArray& part : parts) {
        documents.push_back(PdfDocument::open(part));
        order.push_back(documents.back().get());
    }
    return PdfPageOps::combine(order);
}

// What one run gave: the result, and its bytes opened again as a document. The document stays null
// unless the outcome is madeSearchable, so tests must assert the outcome before they dereference
// it.
struct Made {
    SearchableResult result;
    std::unique_ptr<PdfDocument> document;
};

// Runs makeSearchable on the bytes with Japanese and English requested, then reopens the output
// from its bytes, so the tests check what was really saved and not the state of the source
// document. An empty cancelled function is passed on as it is; progress may be null.
Made searchable(const QByteArray& pdf, const OcrService& ocr, const std::function<bool()>& cancelled = {},
                std::vector<double>* progress = nullptr) {
    Made made;
    auto document = PdfDocument::open(pdf);
    // ASSERT_TRUE returns without a value and so cannot be used in a function that returns one.
    // The failure is recorded here and the next line leaves with a default result and no document.
    EXPECT_TRUE(document);
    if (!document) return made;
    made.result = makeSearchable(
        *document, {"ja-JP", "en-US"}, ocr,
        [&](double f) {
            // The callback is handed over in every run, but it stores the fractions only for tests
            // that gave a vector.
            if (progress) progress->push_back(f);
        },
        cancelled);
    if (made.result.outcome == Outcome::madeSearchable) made.document = PdfDocument::open(made.result.data);
    return made;
}

// Checks that the font's bytes are the same on each call, stay under 1 KiB and are accepted by
// Qt's font loader. At size 12 the ascent is 12 × 0.8 = 9.6 and the descent 12 × 0.2 = 2.4, which
// together fill the em exactly.
TEST(SearchablePDF, TheGlyphlessFontLoads) {
    const QByteArray font = GlyphlessFont::trueType();
    EXPECT_EQ(font, GlyphlessFont::trueType());
    EXPECT_LT(font.size(), 1024);
    const QRawFont raw(font, 12);
    // An invalid QRawFont has no useful metrics, so the test stops here and does not go on to
    // compare them.
    ASSERT_TRUE(raw.isValid());
    EXPECT_DOUBLE_EQ(raw.unitsPerEm(), 1000);
    EXPECT_NEAR(raw.ascent(), 12 * 0.8, 0.01);
    EXPECT_NEAR(raw.descent(), 12 * 0.2, 0.01);
}

// Follows one scan through the whole path: the counts in the result, the text as read, the place
// of the glyphs, the unchanged look of the page and the progress reports.
TEST(SearchablePDF, AScanGetsItsTextInvisiblyWhereItIsShown) {
    FakeOcr ocr;
    ocr.lines = kLines;
    std::vector<double> progress;
    const QByteArray source = scannedPage();
    const Made made = searchable(source, ocr, {}, &progress);
    ASSERT_EQ(made.result.outcome, Outcome::madeSearchable);
    EXPECT_EQ(made.result.pagesNeedingText, 1);
    EXPECT_EQ(made.result.pagesWithText, 1);
    ASSERT_TRUE(made.document);
    ASSERT_EQ(made.document->pageCount(), 1);
    const PdfPage page = *made.document->page(0);
    EXPECT_EQ(page.mediaBox(), PdfDocument::open(source)->page(0)->mediaBox());

    // The text reads as recognised, without the recogniser's blanks between Japanese
    // characters, line after line.
    EXPECT_EQ(page.text().simplified(), "日本語の検索 Searchable text");

    // Each line's characters spread over the line's box on the page.
    const PageGeometry geo = PageGeometry::of(page);
    StyleTable styles;
    const std::vector<Glyph> glyphs = TextExtractor::glyphs(page, geo, styles, {});
    // Blanks are not glyphs of their own: 6 Japanese characters, 10 letters of "Searchable" and 4
    // of "text" make 20. The indices below rest on this count, so it is asserted first.
    ASSERT_EQ(glyphs.size(), 20u);
    Rect first = Rect::null();
    // The union of the six Japanese glyphs is compared with the recognised box as a whole, so the
    // test does not fix how wide each single character is.
    for (std::size_t i = 0; i < 6; ++i) first = first.united(glyphs[i].rect);
    // The fake's boxes are shares of the page as shown. On a page of 595 × 842 points this one
    // would run from x = 71.4 to 249.9, with its middle at y = 101.04 + 12.63 = 113.67.
    const Rect expected(0.12 * geo.size.width, 0.12 * geo.size.height, 0.3 * geo.size.width, 0.03 * geo.size.height);
    EXPECT_NEAR(first.minX(), expected.minX(), 0.5);
    EXPECT_NEAR(first.maxX(), expected.maxX(), 0.5);
    // The vertical tolerance grows with the line: a tenth of its height, about 2.5 points for a
    // box 25 points high.
    EXPECT_NEAR(first.midY(), expected.midY(), 0.1 * expected.height());
    EXPECT_EQ(glyphs[6].text, "S");
    // Glyphs 6 to 15 spell "Searchable", so glyph 16 is the first one after the blank.
    EXPECT_TRUE(glyphs[16].spaceBefore || glyphs[16].text == "t");

    // It is invisible: the page looks as it did.
    const QImage before = *PdfDocument::open(source)->page(0)->render(36);
    const QImage after = *page.render(36);
    // QImage compares size and pixels, so even one pixel changed by the layer at this resolution
    // would fail the test.
    EXPECT_EQ(before, after);

    // back() on an empty vector is undefined, hence the assertion first. is_sorted accepts equal
    // neighbours: progress may stand still but must not go back, and it has to end at exactly 1.
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

// Guards against building a new page around the picture, which could lose the link, break the
// outline's destination or let the old content's transformation move the text.
TEST(SearchablePDF, PagesAreOverlaidNotReplaced) {
    // A scan with a link, an outline entry pointing at it, and content that leaves a
    // transformation in force at its end.
    const QByteArray scan = scannedPage();
    QPDF pdf;
    // QPDF reads from this memory without copying it. The array is declared before pdf and
    // therefore outlives it.
    pdf.processMemoryFile("scan", scan.constData(), static_cast<std::size_t>(scan.size()));
    QPDFPageObjectHelper page = QPDFPageDocumentHelper(pdf).getAllPages().front();
    // False appends the stream after the picture. It has no q and Q around it, so its scale of 3
    // and shift of 100 would also apply to a layer simply added behind it.
    page.addPageContents(QPDFObjectHandle::newStream(&pdf, "3 0 0 3 100 100 cm"), false);
    page.getObjectHandle().replaceKey(
        "/Annots", QPDFObjectHandle::parse("[<< /Type /Annot /Subtype /Link /Rect [50 50 200 80] /Border [0 0 0] "
                                           "/A << /S /URI /URI (https://example.com/scan) >> >>]"));
    // Both dictionaries are indirect objects because they refer to each other: the item names the
    // outline as its parent, and the outline names the item as first and last. Direct objects
    // cannot form such a loop.
    QPDFObjectHandle outline = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 1 >>"));
    QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (Scan) >>"));
    item.replaceKey("/Parent", outline);
    // The destination holds the page object itself, not a page number, so it goes on working only
    // if that object remains the page.
    item.replaceKey("/Dest", QPDFObjectHandle::newArray({page.getObjectHandle(), QPDFObjectHandle::newName("/Fit")}));
    outline.replaceKey("/First", item);
    outline.replaceKey("/Last", item);
    pdf.getRoot().replaceKey("/Outlines", outline);
    const QByteArray source = written(pdf);

    FakeOcr ocr;
    ocr.lines = kLines;
    const Made made = searchable(source, ocr);
    ASSERT_EQ(made.result.outcome, Outcome::madeSearchable);

    QPDF* out = PdfNative::qpdf(*made.document);
    QPDFPageObjectHelper outPage = PdfNative::pageObject(*made.document->page(0));
    QPDFObjectHandle annots = outPage.getObjectHandle().getKey("/Annots");
    ASSERT_TRUE(annots.isArray());
    ASSERT_EQ(annots.getArrayNItems(), 1);
    EXPECT_EQ(annots.getArrayItem(0).getKey("/A").getKey("/URI").getStringValue(), "https://example.com/scan");
    auto outlines = QPDFOutlineDocumentHelper(*out).getTopLevelOutlines();
    ASSERT_EQ(outlines.size(), 1u);
    // Equal object ids show that the outline still leads to the very page in the page tree, not to
    // a leftover copy of it.
    EXPECT_EQ(outlines.front().getDestPage().getObjGen(), outPage.getObjectHandle().getObjGen());

    // The layer sits where it would without the content's transformation.
    const PageGeometry geo = PageGeometry::of(*made.document->page(0));
    StyleTable styles;
    const std::vector<Glyph> glyphs = TextExtractor::glyphs(*made.document->page(0), geo, styles, {});
    ASSERT_FALSE(glyphs.empty());
    // With the transformation still in force, a glyph meant for x = 71.4 on a 595-point page would
    // land at 3 × 71.4 + 100 = 314.2, far outside the tolerance of half a point.
    EXPECT_NEAR(glyphs.front().rect.minX(), 0.12 * geo.size.width, 0.5);
    EXPECT_EQ(made.document->page(0)->text().simplified(), "日本語の検索 Searchable text");
}

// Uses the recogniser's call counter to show which pages are skipped: a page that brings its own
// text must neither be recognised nor changed.
TEST(SearchablePDF, OnlyPagesThatNeedTextGetALayer) {
    using testing::pdfOfPages;
    using testing::textPage;
    const QByteArray text = pdfOfPages({textPage(595, 842, "A born-digital page with its own text layer")});
    // The scan stands between two text pages, so a layer put on the wrong page would show up in
    // the text of its neighbours.
    const QByteArray mixed = combined({text, scannedPage(), text});
    FakeOcr ocr;
    ocr.lines = kLines;
    const Made made = searchable(mixed, ocr);
    ASSERT_EQ(made.result.outcome, Outcome::madeSearchable);
    EXPECT_EQ(made.result.pagesNeedingText, 1);
    EXPECT_EQ(ocr.recognitions.load(), 1);
    ASSERT_EQ(made.document->pageCount(), 3);
    EXPECT_EQ(made.document->page(0)->text().simplified(), "A born-digital page with its own text layer");
    EXPECT_EQ(made.document->page(1)->text().simplified(), "日本語の検索 Searchable text");
    EXPECT_EQ(made.document->page(2)->text().simplified(), "A born-digital page with its own text layer");

    // Run again, the layer is there: it already has text, nothing is recognised.
    FakeOcr again;
    again.lines = kLines;
    // The output of the first run is the input here, so the added layer itself must count as text.
    // Otherwise a repeated run would lay a second copy over it.
    EXPECT_EQ(searchable(made.result.data, again).result.outcome, Outcome::alreadyHasText);
    EXPECT_EQ(again.recognitions.load(), 0);

    // A born-digital document already has text, and its pages are only tested.
    std::vector<double> progress;
    EXPECT_EQ(searchable(combined({text, text}), ocr, {}, &progress).result.outcome, Outcome::alreadyHasText);
    // This fake already served the first run, so its counter still stands at 1 from there. A 2
    // would mean that a text page had been recognised.
    EXPECT_EQ(ocr.recognitions.load(), 1);
    // Two pages give two reports, one for each page tested, as no recognition follows.
    ASSERT_EQ(progress.size(), 2u);

    // Blank pages have no text and nothing to recognise.
    EXPECT_EQ(searchable(pdfOfPages({{"/MediaBox [0 0 595 842]", ""}}), ocr).result.outcome, Outcome::nothingToDo);
}

// Boxes come as shares of the upright, cropped page but have to be written in the coordinates of
// the stored page. The cases cover both turns, a crop origin away from the corner, and the two
// together.
TEST(SearchablePDF, TurnedAndCroppedPagesGetTheirTextWhereItIsShown) {
    // The scan stored on its side and shown upright by /Rotate, or cut by a crop box away
    // from the media box's corner; the recogniser sees the page as shown.
    struct Case {
        const char* name;
        int rotate;
        const char* cropBox;
    };
    // Crop boxes are given in stored coordinates. [60 40 560 420] is 500 wide and 380 high; after
    // the quarter turn it is shown 380 wide and 500 high, the same shown size as [40 60 420 560]
    // without a turn.
    const Case cases[] = {
        {"turned right", 90, nullptr},
        {"turned left", 270, nullptr},
        {"cropped", 0, "[40 60 420 560]"},
        {"turned and cropped", 90, "[60 40 560 420]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage picture = testing::scanOf({{"Turned page", 72, 100, 18}}, 100).image;
        // QTransform turns clockwise for positive angles, and so does /Rotate. The picture is
        // stored turned the opposite way, -90 for 90 and +90 for 270, so that the two cancel out
        // and the page is shown upright.
        if (c.rotate != 0) picture = picture.transformed(QTransform().rotate(c.rotate == 90 ? -90 : 90));
        QPDF pdf;
        const QByteArray stored = PDFPageFactory::page(picture)->data();
        pdf.processMemoryFile("scan", stored.constData(), static_cast<std::size_t>(stored.size()));
        QPDFObjectHandle pageObject = QPDFPageDocumentHelper(pdf).getAllPages().front().getObjectHandle();
        pageObject.replaceKey("/Rotate", QPDFObjectHandle::newInteger(c.rotate));
        if (c.cropBox) pageObject.replaceKey("/CropBox", QPDFObjectHandle::parse(c.cropBox));
        FakeOcr ocr;
        ocr.lines = {{"Turned page", Rect(0.1, 0.1, 0.4, 0.05)}};
        QSize seen;
        // Notes the size of the picture handed to the recogniser and then returns the usual line,
        // so the test can tell whether the page was drawn as shown or as stored.
        ocr.linesFor = [&](const QImage& image) {
            seen = image.size();
            return ocr.lines;
        };
        const Made made = searchable(written(pdf), ocr);
        ASSERT_EQ(made.result.outcome, Outcome::madeSearchable);
        // In every case the shown page is taller than wide. A picture drawn without regard to
        // /Rotate would lie on its side.
        EXPECT_LT(seen.width(), seen.height()) << "the picture is upright";
        const PdfPage page = *made.document->page(0);
        const PageGeometry geo = PageGeometry::of(page);
        StyleTable styles;
        const std::vector<Glyph> glyphs = TextExtractor::glyphs(page, geo, styles, {});
        ASSERT_EQ(glyphs.size(), 10u);
        EXPECT_EQ(page.text().simplified(), "Turned page");
        // For the cropped pages, 380 × 500 points as shown, the text must begin at x = 38 and end
        // at 190, which is 0.1 + 0.4 = 0.5 of the width. Its middle lies at y = 62.5, since 0.1 +
        // 0.05 / 2 = 0.125, give or take 10 points.
        EXPECT_NEAR(glyphs.front().rect.minX(), 0.1 * geo.size.width, 0.5);
        EXPECT_NEAR(glyphs.back().rect.maxX(), 0.5 * geo.size.width, 0.5);
        EXPECT_NEAR(glyphs.front().rect.midY(), 0.125 * geo.size.height, 0.02 * geo.size.height);
    }
}

// One page that cannot be drawn must not stop the others: the ordinary scan behind it still gets
// its text, and the document still counts as made searchable.
TEST(SearchablePDF, APageTooLargeToDrawIsLeftAsItIs) {
    // A scan blown up to 10,000 × 8,000 points: 25,000 × 20,000 pixels at 180 dpi.
    const QByteArray scan = scannedPage();
    QPDF pdf;
    pdf.processMemoryFile("scan", scan.constData(), static_cast<std::size_t>(scan.size()));
    QPDFPageObjectHelper huge = QPDFPageDocumentHelper(pdf).getAllPages().front();
    huge.getObjectHandle().replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 10000 8000]"));
    // An image fills the unit square, so this matrix stretches it over the whole enlarged page.
    // Changing the media box alone would leave the picture at its old size in a corner.
    huge.getObjectHandle().replaceKey("/Contents",
                                      QPDFObjectHandle::newStream(&pdf, "q 10000 0 0 8000 0 0 cm /Im0 Do Q"));
    const QByteArray mixed = combined({written(pdf), scannedPage()});
    FakeOcr ocr;
    ocr.lines = kLines;
    const Made made = searchable(mixed, ocr);
    ASSERT_EQ(made.result.outcome, Outcome::madeSearchable);
    // The huge page counts as needing text but not as having got any, so the two counts differ.
    // The single recognition below shows that it never reached the recogniser.
    EXPECT_EQ(made.result.pagesNeedingText, 2);
    EXPECT_EQ(made.result.pagesWithText, 1);
    EXPECT_EQ(ocr.recognitions.load(), 1);
    EXPECT_TRUE(made.document->page(0)->text().simplified().isEmpty());
    EXPECT_EQ(made.document->page(1)->text().simplified(), "日本語の検索 Searchable text");
}

// Calls makeSearchable directly, because the helper searchable() opens its input without a
// password.
TEST(SearchablePDF, AnEncryptedDocumentStaysEncrypted) {
    auto plain = PdfDocument::open(scannedPage());
    const QByteArray locked = PdfPageOps::encrypted(*plain, "secret", "");
    auto document = PdfDocument::open(locked, QStringLiteral("secret"));
    ASSERT_TRUE(document && !document->isLocked());
    FakeOcr ocr;
    ocr.lines = kLines;
    const SearchableResult result = makeSearchable(*document, {"ja-JP"}, ocr);
    ASSERT_EQ(result.outcome, Outcome::madeSearchable);
    auto reopened = PdfDocument::open(result.data);
    ASSERT_TRUE(reopened);
    // Opening without the password still yields a document, but a locked one. The text can be read
    // only after unlock() with the same password as before.
    EXPECT_TRUE(reopened->isLocked());
    ASSERT_TRUE(reopened->unlock(QStringLiteral("secret")));
    EXPECT_EQ(reopened->page(0)->text().simplified(), "日本語の検索 Searchable text");
}

// Each row changes one thing about a run that would otherwise succeed, and names the outcome it
// must give. Whatever the reason, no bytes may come back.
TEST(SearchablePDF, OutcomesThatAreNoLayer) {
    const QByteArray scan = combined({scannedPage(), scannedPage()});
    struct Case {
        const char* name;
        std::function<void(FakeOcr&)> setUp;
        std::function<bool()> cancelled;
        Outcome outcome;
    };
    // Counts the calls of the cancelled functions below, which capture it by reference. It is
    // shared by all rows and therefore set back to 0 before each run.
    int polls = 0;
    const Case cases[] = {
        {"nothing recognised", [](FakeOcr& ocr) { ocr.lines = {}; }, {}, Outcome::noTextFound},
        {"only lines too small to place",
         [](FakeOcr& ocr) {
             // A width of 0.001 is about 0.6 points on a page 595 points wide. A line was found,
             // but as it cannot be placed the outcome is the same as for no line at all.
             ocr.lines = {{"tiny", Rect(0.1, 0.1, 0.001, 0.03)}};
         },
         {},
         Outcome::noTextFound},
        {"no language data", [](FakeOcr& ocr) { ocr.languages = {}; }, {}, Outcome::languagesMissing},
        {"data for other languages only",
         [](FakeOcr& ocr) {
             // Languages are available here, but neither of the two that searchable() requests.
             ocr.languages = {"fr-FR", "de-DE"};
         },
         {},
         Outcome::languagesMissing},
        {"data that cannot be loaded", [](FakeOcr& ocr) { ocr.failToMake = true; }, {}, Outcome::recognitionFailed},
        {"cancelled while pages are tested", {}, [&] { return ++polls > 1; }, Outcome::cancelled},
        {"cancelled during recognition", [](FakeOcr& ocr) { ocr.hold(); }, [&] { return ++polls > 3; },
         Outcome::cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeOcr ocr;
        ocr.lines = kLines;
        // Runs after the usual lines are set, so that a row can replace them, as the first two
        // rows do. The other order would undo their change.
        if (c.setUp) c.setUp(ocr);
        // Without this reset the last row would begin with the polls of the row before it and
        // cancel earlier than after its three allowed calls.
        polls = 0;
        const Made made = searchable(scan, ocr, c.cancelled);
        EXPECT_EQ(made.result.outcome, c.outcome);
        EXPECT_TRUE(made.result.data.isEmpty());
    }
}

// Runs the installed recogniser on a picture of known text. Recognition may misread a character,
// so the text is held to a share of 0.9 and not to equality.
TEST(SearchablePDF, ARealScanBecomesSearchable) {
    const std::vector<QString> have = OcrService::standard().supportedLanguages();
    // Both languages must be installed. GTEST_SKIP returns from the test at the first one missing,
    // so a machine without the data reports a skip and not a failure.
    for (const char* tag : {"ja-JP", "en-US"})
        if (std::find(have.begin(), have.end(), QString::fromLatin1(tag)) == have.end())
            GTEST_SKIP() << "skipped: no tesseract language data for " << tag
                         << " (tesseract-ocr-jpn, tesseract-ocr-eng)";
    const QString japanese = QStringLiteral("検索できる日本語の文書です");
    const QString english = QStringLiteral("Invisible text over a scanned page");
    const QByteArray source = scannedPage({{japanese, 72, 100, 16}, {english, 72, 150, 16}});
    const Made made = searchable(source, OcrService::standard());
    ASSERT_EQ(made.result.outcome, Outcome::madeSearchable);
    const QString text = made.document->page(0)->text();
    EXPECT_GE(testing::characterRecall(japanese + english, text), 0.9) << text.toStdString();
    // No blank between two Japanese characters.
    const QList<uint> scalars = text.toUcs4();
    // Runs from the second character to the last but one, so both neighbours exist; texts of fewer
    // than three characters are not entered. Only a blank with a CJK character on both sides
    // fails: the one between the Japanese and the English line is allowed.
    for (qsizetype i = 1; i + 1 < scalars.size(); ++i)
        EXPECT_FALSE(scalars[i] == ' ' && CharClass::isCJK(scalars[i - 1]) && CharClass::isCJK(scalars[i + 1]))
            << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("日本語"))) << text.toStdString();
}

// An upside-down scan, a Russian one and a Greek one, for which no data is installed: the
// first two get their words, the third no text, and the result says which script it was.
TEST(SearchablePDF, TurnedAndForeignScansGetTheirWordsOrSayWhatIsMissing) {
    const OcrService& ocr = OcrService::standard();
    const std::vector<QString> have = ocr.supportedLanguages();
    for (const char* tag : {"ja-JP", "en-US", "ru-RU"})
        if (std::find(have.begin(), have.end(), QString::fromLatin1(tag)) == have.end())
            GTEST_SKIP() << "skipped: no tesseract language data for " << tag;
    // The detector comes back empty without its own data, and the turned and foreign pages below
    // depend on it.
    if (!ocr.makeLayoutDetector()) GTEST_SKIP() << "skipped: no tesseract orientation data (tesseract-ocr-osd)";
    const auto page = [](const std::vector<QString>& lines, int turn) {
        std::vector<testing::ScanLine> scan;
        for (std::size_t i = 0; i < lines.size(); ++i) scan.push_back({lines[i], 72, 100 + 30 * double(i), 14});
        return PDFPageFactory::page(testing::scanOf(scan, 200).image.transformed(QTransform().rotate(turn)))->data();
    };
    const std::vector<QString> english = {"Every morning the baker opens his shop", "and sells fresh bread to the village"};
    const std::vector<QString> russian = {"Просим заполнить эту форму разборчиво", "и полностью, фамилия и имя заявителя"};
    const std::vector<QString> greek = {"Η γρήγορη καφέ αλεπού πηδάει πάνω", "από τον τεμπέλη σκύλο δίπλα στο ποτάμι"};
    const std::vector<QString> columns = {"縦書きの日本語の文章です。", "吾輩は猫である。名前はまだ無い。",
                                          "どこで生れたかとんと見当がつかぬ。"};
    const QByteArray vertical = PDFPageFactory::page(testing::verticalScanOf(columns, 16, 200).image)->data();
    // The helper requests only Japanese and English, so the Russian page can get its words only if
    // the script found on a page adds to the languages used.
    const Made made = searchable(combined({page(english, 180), page(russian, 0), page(greek, 0), vertical}), ocr);
    ASSERT_EQ(made.result.outcome, Outcome::madeSearchable);
    // Three of the four pages get text. The Greek one is counted and its script named, but it does
    // not spoil the outcome for the rest.
    EXPECT_EQ(made.result.pagesWithText, 3);
    EXPECT_EQ(made.result.pagesMissingData, 1);
    EXPECT_EQ(made.result.missingScripts, std::vector<QString>{"Greek"});
    const QString first = made.document->page(0)->text();
    EXPECT_GE(testing::characterRecall(english[0] + english[1], first), 0.9) << first.toStdString();
    const QString second = made.document->page(1)->text();
    EXPECT_GE(testing::characterRecall(russian[0] + russian[1], second), 0.9) << second.toStdString();
    // The Greek page must stay without text, not be filled with look-alike letters read with
    // another language's data.
    EXPECT_EQ(made.document->page(2)->text().trimmed(), QString());
    // The columns read one after the other, from the right.
    const QString fourth = made.document->page(3)->text();
    EXPECT_GE(testing::characterRecall(columns[0] + columns[1] + columns[2], fourth), 0.9) << fourth.toStdString();

    // With Greek as the only page nothing is left to add, so the missing script becomes the
    // outcome itself and no bytes are returned. The quarter turn shows that the script is named
    // for a turned page too.
    const Made none = searchable(page(greek, 90), ocr);
    EXPECT_EQ(none.result.outcome, Outcome::scriptMissing);
    EXPECT_EQ(none.result.missingScripts, std::vector<QString>{"Greek"});
    EXPECT_TRUE(none.result.data.isEmpty());
}

// A page of vertical Japanese that LibreOffice set, scanned as it lies and turned a quarter
// turn: its columns read back in order.
TEST(SearchablePDF, AVerticalJapanesePageFromLibreOfficeReadsBackItsColumns) {
    const OcrService& ocr = OcrService::standard();
    const std::vector<QString> have = ocr.supportedLanguages();
    if (std::find(have.begin(), have.end(), QStringLiteral("ja-JP")) == have.end())
        GTEST_SKIP() << "skipped: no tesseract language data for ja-JP (tesseract-ocr-jpn)";
    if (!ocr.makeLayoutDetector()) GTEST_SKIP() << "skipped: no tesseract orientation data (tesseract-ocr-osd)";
    const QString folder = QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/pdf/");
    QFile source(folder + QStringLiteral("sources/jp-vertical.fodt"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // Collects the expected text from the document's source. Within this test the name hides the
    // helper function written().
    QString written;
    // Takes only paragraphs without markup inside, as the text may not contain "<". They are
    // joined without separators.
    const QRegularExpression paragraph(QStringLiteral("<text:p>([^<]*)</text:p>"));
    for (const QRegularExpressionMatch& match : paragraph.globalMatch(QString::fromUtf8(source.readAll())))
        written += match.captured(1);
    // If the pattern found nothing, the comparison below would have no text to look for. This
    // stops the test with a clear cause.
    ASSERT_GT(written.size(), 200);
    QFile pdf(folder + QStringLiteral("jp-vertical.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const auto printed = PdfDocument::open(pdf.readAll());
    ASSERT_TRUE(printed);
    // Drawing the page to a picture drops the PDF's own text, so whatever is read back later must
    // come from recognition.
    const std::optional<QImage> picture = printed->page(0)->render(200);
    ASSERT_TRUE(picture);
    const QImage grey = picture->convertToFormat(QImage::Format_Grayscale8);
    // The same picture is tried as it lies and turned clockwise by 90 degrees, where the vertical
    // columns lie as horizontal rows until the turn is recognised.
    for (const int turn : {0, 90}) {
        SCOPED_TRACE(turn);
        const Made made = searchable(PDFPageFactory::page(grey.transformed(QTransform().rotate(turn)))->data(), ocr);
        ASSERT_EQ(made.result.outcome, Outcome::madeSearchable);
        const QString text = made.document->page(0)->text();
        EXPECT_GE(testing::characterRecall(written, text), 0.95) << text.toStdString();
    }
}

}  // namespace
}  // namespace zelk
