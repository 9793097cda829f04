// The analysis of whole PDFs built with qpdf: which drawn images a page keeps, the progress
// of the analysis, the layout body size and the slide-deck verdict.
#include "ZelkPDF/Operations/PDFPageFactory.h"
#include "ZelkPDF/Operations/PdfPageOps.h"
#include "ZelkPDF/Reconstruction/DocumentAnalyzer.h"
#include "ZelkPDF/Reconstruction/PDFReconstructor.h"
#include "ZelkPlatform/Ocr/TextRecognizer.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include "QpdfPages.h"
#include "support/FakeOcr.h"
#include "support/ScanFixtures.h"

#include <gtest/gtest.h>

#include <QFile>

#include <set>
#include <thread>

namespace zelk {
namespace {

using testing::QpdfPages;

PDFReconstructionOptions withImages(bool images = true) {
    return PDFReconstructionOptions(images, false, true, false, {}, false);
}

QPDFObjectHandle gray(QpdfPages& pages, int w, int h, char value = '\x40') {
    return pages.stream(std::string(static_cast<std::size_t>(w * h), value),
                        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                            std::to_string(h) + " /ColorSpace /DeviceGray /BitsPerComponent 8 >>");
}

// Resources with Helvetica as /F1 and the given images.
QPDFObjectHandle resources(QpdfPages& pages, std::initializer_list<std::pair<const char*, QPDFObjectHandle>> images) {
    QPDFObjectHandle font =
        pages.object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    return QpdfPages::dict({{"Font", QpdfPages::dict({{"F1", font}})}, {"XObject", QpdfPages::dict(images)}});
}

// `count` glyphs of text in lines of at most 40, at `size` points from the top of a page of
// `height` points.
std::string text(int count, double size = 10, double height = 792) {
    std::string out = "BT /F1 " + std::to_string(size) + " Tf ";
    double y = height - 72;
    for (int done = 0; done < count; done += 40, y -= 1.4 * size)
        out += "1 0 0 1 72 " + std::to_string(y) + " Tm (" + std::string(std::size_t(std::min(40, count - done)), 'x') +
               ") Tj ";
    return out + "ET ";
}

std::string draw(double x, double y, double w, double h, const char* name = "A") {
    return "q " + std::to_string(w) + " 0 0 " + std::to_string(h) + " " + std::to_string(x) + " " + std::to_string(y) +
           " cm /" + name + " Do Q ";
}

struct Analysed {
    std::unique_ptr<PdfDocument> document;
    std::unique_ptr<DocumentAnalyzer> analyzer;
    std::vector<double> progress;
};

Analysed analyse(QpdfPages& pages, const PDFReconstructionOptions& options = withImages()) {
    Analysed a;
    a.document = PdfDocument::open(pages.bytes());
    a.analyzer = std::make_unique<DocumentAnalyzer>(options);
    if (a.document) a.analyzer->analyze(*a.document, [&a](double v) { a.progress.push_back(v); });
    return a;
}

TEST(PageAnalysis, DrawnImagesKeptByTheirVisibleSize) {
    struct Case {
        const char* name;
        double w, h;
        bool kept;
    };
    const Case cases[] = {
        {"24 x 6 points", 24, 6, true},
        {"23.9 x 23.9 points", 23.9, 23.9, false},
        {"30 x 5.9 points", 30, 5.9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QpdfPages pages;
        pages.addPage({text(40) + draw(100, 300, c.w, c.h), resources(pages, {{"A", gray(pages, 8, 8)}})});
        const Analysed a = analyse(pages);
        ASSERT_EQ(a.analyzer->pages.size(), 1u);
        const auto& images = a.analyzer->pages[0].images;
        ASSERT_EQ(images.size(), c.kept ? 1u : 0u);
        if (!c.kept) continue;
        // Shown at its size on the page, coded at its own pixel size.
        EXPECT_NEAR(images[0].atom.image.displayWidth, c.w, 0.01);
        EXPECT_NEAR(images[0].atom.image.displayHeight, c.h, 0.01);
        EXPECT_EQ(images[0].atom.image.pixelWidth, 8);
        EXPECT_NEAR(images[0].atom.rect.minY(), 792 - 300 - c.h, 0.01);
    }
}

TEST(PageAnalysis, APageSizedPictureBehindTextIsABackground) {
    struct Case {
        const char* name;
        int glyphs;
        bool kept;
    };
    const Case cases[] = {{"24 glyphs of text", 24, false}, {"23 glyphs of text", 23, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QpdfPages pages;
        pages.addPage({draw(0, 0, 612, 700) + text(c.glyphs), resources(pages, {{"A", gray(pages, 8, 8)}})});
        const Analysed a = analyse(pages);
        ASSERT_EQ(a.analyzer->pages.size(), 1u);
        EXPECT_EQ(a.analyzer->pages[0].images.size(), c.kept ? 1u : 0u);
    }
}

TEST(PageAnalysis, OneImageAPlaceAndOneImageAStream) {
    QpdfPages pages;
    QPDFObjectHandle a = gray(pages, 8, 8), b = gray(pages, 8, 8, '\x90');
    pages.addPage({text(40) + draw(100, 300, 50, 50) + draw(100, 300, 50, 50) + draw(300, 300, 50, 50) +
                       draw(100, 300, 50, 50, "B"),
                   resources(pages, {{"A", a}, {"B", b}})});
    const Analysed analysed = analyse(pages);
    const auto& images = analysed.analyzer->pages.at(0).images;
    // The same stream twice at one place is one image; at another place, another with the
    // same hash; another stream at the first place is an image of its own.
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].hash, images[1].hash);
    EXPECT_EQ(images[0].atom.image.data, images[1].atom.image.data);
    EXPECT_NE(images[0].hash, images[2].hash);
}

TEST(PageAnalysis, PlacesAreTellApartByPositionAndStreamTogether) {
    // A position folded into one number with the stream's key made two different drawings
    // look like one: (1 × 31) XOR key equals (0 × 31) XOR (key XOR 31).
    QpdfPages pages;
    pages.addPage({text(40) + draw(100, 300, 50, 50), resources(pages, {{"A", gray(pages, 8, 8)}})});
    const std::unique_ptr<PdfDocument> document = PdfDocument::open(pages.bytes());
    ASSERT_TRUE(document);
    DocumentAnalyzer analyzer(withImages());
    DocumentAnalyzer::Prepared prepared = analyzer.prepare(*document->page(0));
    ASSERT_EQ(prepared.graphics.images.size(), 1u);
    ImagePlacement first = prepared.graphics.images[0];
    first.rect = first.drawnRect = Rect(0, 0, 50, 50);
    ImagePlacement second = first;
    second.rect = second.drawnRect = Rect(1, 0, 50, 50);
    second.key = first.key ^ 31;
    prepared.graphics.images = {first, second};
    EXPECT_EQ(analyzer.analyzePage(prepared).images.size(), 2u);
}

TEST(PageAnalysis, WithoutImagesNoImageIsDecoded) {
    QpdfPages pages;
    pages.addPage({text(40) + draw(100, 300, 50, 50), resources(pages, {{"A", gray(pages, 8, 8)}})});
    const Analysed a = analyse(pages, withImages(false));
    EXPECT_TRUE(a.analyzer->pages.at(0).images.empty());
    EXPECT_FALSE(a.analyzer->pages.at(0).lines.empty());
}

TEST(DocumentAnalysis, DrawnImagesDecodedBesideTheAnalysisLandInTheirPlaces) {
    // Enough pages for the threads that decode beside the analysis: each page shows one
    // image whole, one half off the page (cut to the half that shows) and one that does not
    // decode. The whole analysis gives each page what analysing it alone gives, in order.
    QpdfPages pages;
    for (int i = 0; i < 6; ++i) {
        const QPDFObjectHandle broken = pages.stream(
            std::string(10, 'x'),
            "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 "
            "/Filter /FlateDecode >>");
        pages.addPage({text(40) + draw(100, 300, 60, 60, "A") + draw(-50, 500, 100, 100, "B") +
                           draw(300, 300, 60, 60, "C"),
                       resources(pages, {{"A", gray(pages, 8, 8, static_cast<char>(0x10 + i))},
                                         {"B", gray(pages, 8, 8, static_cast<char>(0x60 + i))},
                                         {"C", broken}})});
    }
    const Analysed a = analyse(pages);
    ASSERT_EQ(a.analyzer->pages.size(), 6u);
    DocumentAnalyzer alone(withImages());
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const PageAnalysis expected = alone.analyzePage(alone.prepare(*a.document->page(i)));
        const auto& got = a.analyzer->pages[static_cast<std::size_t>(i)].images;
        ASSERT_EQ(expected.images.size(), 2u);
        ASSERT_EQ(got.size(), expected.images.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].atom.rect, expected.images[k].atom.rect);
            EXPECT_EQ(got[k].atom.image, expected.images[k].atom.image);
            EXPECT_EQ(got[k].hash, expected.images[k].hash);
        }
        EXPECT_EQ(got[1].atom.image.pixelWidth, 4);
    }
}

TEST(DocumentAnalysis, ProgressRisesPageByPageToTheEnd) {
    QpdfPages pages;
    for (int i = 0; i < 4; ++i) pages.addPage({text(60), resources(pages, {})});
    const Analysed a = analyse(pages);
    ASSERT_EQ(a.analyzer->pages.size(), 4u);
    const std::vector<double> expected = {0.1, 0.325, 0.55, 0.775, 1.0};
    ASSERT_EQ(a.progress.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(a.progress[i], expected[i], 1e-9) << i;
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(a.analyzer->pages[i].index, static_cast<std::int64_t>(i));
}

TEST(DocumentAnalysis, CancellingStopsBetweenPages) {
    QpdfPages pages;
    for (int i = 0; i < 6; ++i) pages.addPage({text(60), resources(pages, {})});
    const std::unique_ptr<PdfDocument> document = PdfDocument::open(pages.bytes());
    DocumentAnalyzer analyzer(withImages());
    int asked = 0;
    double last = 0;
    analyzer.analyze(
        *document, [&](double v) { last = v; }, [&] { return ++asked > 8; });
    // Six pages prepared, then two analysed before the ninth question stopped it.
    EXPECT_EQ(analyzer.pages.size(), 2u);
    EXPECT_LT(last, 1.0);
}

TEST(DocumentAnalysis, SlideDecksAreMostlyLandscapeAndLargeOrMadeByAPresentationProgram) {
    struct Case {
        const char* name;
        int landscape;
        double widthRatio;
        double size;
        const char* creator;
        bool deck;
    };
    const Case cases[] = {
        {"ten landscape pages at 16 pt", 10, 1.5, 16, nullptr, true},
        {"ten landscape pages at 15.5 pt", 10, 1.5, 15.5, nullptr, false},
        {"made with PowerPoint, small text", 10, 1.5, 10, "Microsoft PowerPoint", true},
        {"made with impress, any case", 10, 1.5, 10, "impress", true},
        {"six of ten landscape", 6, 1.5, 16, nullptr, true},
        {"five of ten landscape", 5, 1.5, 16, nullptr, false},
        {"1.14 times as wide is not landscape", 10, 1.14, 16, nullptr, false},
        {"1.16 times as wide is", 10, 1.16, 16, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QpdfPages pages;
        for (int i = 0; i < 10; ++i) {
            const double h = 400, w = i < c.landscape ? c.widthRatio * h : h / 1.3;
            QpdfPages::Page page{text(30, c.size, h), resources(pages, {})};
            page.mediaBox = "[0 0 " + std::to_string(w) + " " + std::to_string(h) + "]";
            pages.addPage(page);
        }
        if (c.creator)
            pages.qpdf().getTrailer().replaceKey(
                "/Info", pages.object(std::string("<< /Creator (") + c.creator + ") /Producer (qpdf) >>"));
        const Analysed a = analyse(pages);
        ASSERT_EQ(a.analyzer->pages.size(), 10u);
        EXPECT_EQ(a.analyzer->layoutBodySize, c.size);
        EXPECT_EQ(a.analyzer->isSlideDeck, c.deck);
    }
}

TEST(DocumentAnalysis, TheBodySizeIsMeasuredAfterHeadersAndFootersAreGone) {
    // A running header of three 9 pt lines carries more characters than the 10 pt body.
    QpdfPages pages;
    std::string header = "BT /F1 9 Tf ";
    for (int y : {770, 758, 746})
        header += "1 0 0 1 72 " + std::to_string(y) + " Tm (" + std::string(45, 'h') + ") Tj ";
    header += "ET ";
    for (int i = 0; i < 4; ++i) pages.addPage({header + text(120), resources(pages, {})});
    const Analysed a = analyse(pages);
    ASSERT_EQ(a.analyzer->pages.size(), 4u);
    EXPECT_EQ(a.analyzer->pages[0].lines.size(), 3u);
    EXPECT_EQ(a.analyzer->layoutBodySize, 10.0);
}

// A scanned A4 page (a picture of printed lines as its only content) and a page of text.
QByteArray scanThenText() {
    const std::unique_ptr<PdfDocument> scan =
        PDFPageFactory::page(testing::scanOf({{QStringLiteral("日本語の文書"), 72, 100, 18}}, 150).image);
    QpdfPages pages;
    pages.addPage({text(200), resources(pages, {})});
    const std::unique_ptr<PdfDocument> typed = PdfDocument::open(pages.bytes());
    return PdfPageOps::combine({scan.get(), typed.get()});
}

struct Recognised {
    std::unique_ptr<PdfDocument> document;
    std::unique_ptr<DocumentAnalyzer> analyzer;
    std::vector<double> progress;
};

Recognised recognise(const QByteArray& pdf, const testing::FakeOcr& ocr, bool ocrWhenNeeded = true) {
    Recognised r;
    r.document = PdfDocument::open(pdf);
    r.analyzer = std::make_unique<DocumentAnalyzer>(
        PDFReconstructionOptions(true, ocrWhenNeeded, true, false, {QStringLiteral("ja-JP")}, true));
    r.analyzer->recognitionService = &ocr;
    if (r.document) r.analyzer->analyze(*r.document, [&r](double v) { r.progress.push_back(v); });
    return r;
}

void expectProgress(const std::vector<double>& seen, const std::vector<double>& expected) {
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1e-9) << i;
}

TEST(DocumentAnalysis, AScannedPageTakesItsRecognisedTextAndLosesItsScan) {
    testing::FakeOcr ocr;
    ocr.lines = {{QStringLiteral("日 本 語 の 文 書"), Rect(0.12, 0.12, 0.3, 0.03)},
                 {QStringLiteral("Recognised text"), Rect(0.12, 0.2, 0.35, 0.03)}};
    const Recognised r = recognise(scanThenText(), ocr);
    ASSERT_EQ(r.analyzer->pages.size(), 2u);
    const PageAnalysis& scan = r.analyzer->pages[0];
    EXPECT_TRUE(scan.ocr);
    EXPECT_TRUE(scan.images.empty());
    EXPECT_TRUE(scan.tables.empty());
    QStringList texts;
    for (const TextLine& l : scan.lines) {
        QString t;
        for (const Glyph& g : l.glyphs()) t += (g.spaceBefore ? QStringLiteral(" ") : QString()) + g.text;
        texts.push_back(t);
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("日本語の文書"), QStringLiteral("Recognised text")}));
    // Only the scan went to recognition, on a thread of the pool, never on the one analysing;
    // the typed page keeps its own text.
    EXPECT_EQ(ocr.recognitions, 1);
    const std::set<std::thread::id> recognising = ocr.recognisingThreads();
    EXPECT_EQ(recognising.size(), 1u);
    EXPECT_FALSE(recognising.count(std::this_thread::get_id()));
    EXPECT_FALSE(r.analyzer->pages[1].ocr);
    // Recognition takes most of the way: 0.02 prepared, 0.82 recognised, then the pages.
    expectProgress(r.progress, {0.02, 0.82, 0.91, 1.0});
}

TEST(DocumentAnalysis, RecognisedTurnedAndVerticalScansReadLineByLineInOrder) {
    // The recognised lines of a scan turned a quarter or written in columns run down the
    // page (up it, turned the other way): their glyphs follow them, so each line stays one
    // line and the lines come in the order they were written, whichever way the page lies.
    const OcrService& ocr = OcrService::standard();
    const std::vector<QString> have = ocr.supportedLanguages();
    for (const char* tag : {"ja-JP", "en-US"})
        if (std::find(have.begin(), have.end(), QString::fromLatin1(tag)) == have.end())
            GTEST_SKIP() << "skipped: no tesseract language data for " << tag;
    if (!ocr.makeLayoutDetector()) GTEST_SKIP() << "skipped: no tesseract orientation data (tesseract-ocr-osd)";

    const QStringList english = {"The quick brown fox jumps over the lazy dog", "near the river bank. Every morning",
                                 "the baker opens his shop and sells bread"};
    std::vector<testing::ScanLine> lines;
    for (qsizetype i = 0; i < english.size(); ++i) lines.push_back({english[i], 60, 80 + 30 * double(i), 14});
    const QStringList japanese = {QStringLiteral("縦書きの日本語の文章です。"),
                                  QStringLiteral("吾輩は猫である。名前はまだ無い。"),
                                  QStringLiteral("どこで生れたかとんと見当がつかぬ。")};
    struct Case {
        const char* name;
        QImage image;
        QStringList expected;
    };
    const Case cases[] = {
        {"turned clockwise", testing::scanOf(lines, 180, 595, 220).image.transformed(QTransform().rotate(90)), english},
        {"turned counter-clockwise", testing::scanOf(lines, 180, 595, 220).image.transformed(QTransform().rotate(270)),
         english},
        {"upside down", testing::scanOf(lines, 180, 595, 220).image.transformed(QTransform().rotate(180)), english},
        {"vertical Japanese", testing::verticalScanOf({japanese.begin(), japanese.end()}, 16, 180, 595, 460).image,
         japanese},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<PdfDocument> scan = PDFPageFactory::page(c.image);
        ASSERT_TRUE(scan);
        const DocModel model = PDFReconstructor::model(
            *scan, PDFReconstructionOptions(false, true, true, false,
                                            {QStringLiteral("ja-JP"), QStringLiteral("en-US")}, true));
        const QString text = model.plainText();
        // Each line whole and apart from the others (not glued into one run of words), in order.
        const QStringList found = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(found.size(), c.expected.size()) << text.toStdString();
        for (qsizetype i = 0; i < found.size(); ++i)
            EXPECT_GE(testing::characterRecall(c.expected[i], found[i]), 0.9) << found[i].toStdString();
    }
}

TEST(DocumentAnalysis, WithoutRecognitionAScanKeepsItsOwnScarceText) {
    testing::FakeOcr ocr;
    ocr.lines = {{QStringLiteral("never asked"), Rect(0.1, 0.1, 0.3, 0.03)}};
    const Recognised r = recognise(scanThenText(), ocr, false);
    ASSERT_EQ(r.analyzer->pages.size(), 2u);
    EXPECT_FALSE(r.analyzer->pages[0].ocr);
    EXPECT_TRUE(r.analyzer->pages[0].lines.empty());
    // The scan is an image of a page with no text.
    EXPECT_EQ(r.analyzer->pages[0].images.size(), 1u);
    EXPECT_EQ(ocr.recognitions, 0);
    expectProgress(r.progress, {0.1, 0.55, 1.0});
}

TEST(DocumentAnalysis, RecognitionThatFindsNothingLeavesThePageAsItWas) {
    testing::FakeOcr ocr;
    const Recognised r = recognise(scanThenText(), ocr);
    ASSERT_EQ(r.analyzer->pages.size(), 2u);
    EXPECT_FALSE(r.analyzer->pages[0].ocr);
    EXPECT_EQ(r.analyzer->pages[0].images.size(), 1u);
    ocr.languages.clear();
    // Without language data nothing is recognised and progress still ends at 1.
    const Recognised none = recognise(scanThenText(), ocr);
    EXPECT_FALSE(none.analyzer->pages.at(0).ocr);
    EXPECT_EQ(none.progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(none.progress.begin(), none.progress.end()));
}


// Real pages of every kind (Japanese, vertical writing, ruled and aligned tables, columns,
// headers repeated on facing pages), `rounds` times over, with a scan first and in the middle.
QByteArray longMixedDocument(int rounds) {
    std::vector<std::unique_ptr<PdfDocument>> parts;
    for (const char* name : {"jp-report.pdf", "ruled-form.pdf", "jp-vertical.pdf", "two-column.pdf",
                             "facing-headers.pdf", "aligned-columns.pdf", "ruled-statement.pdf", "ligatures.pdf"}) {
        QFile f(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/pdf/") + QString::fromUtf8(name));
        if (f.open(QIODevice::ReadOnly)) parts.push_back(PdfDocument::open(f.readAll()));
        if (!parts.empty() && !parts.back()) parts.pop_back();
    }
    const std::unique_ptr<PdfDocument> scan = PdfDocument::open(scanThenText());
    std::vector<PdfDocument*> order;
    for (int r = 0; r < rounds; ++r) {
        if (r == 0 || r == rounds / 2) order.push_back(scan.get());
        for (const auto& part : parts) order.push_back(part.get());
    }
    return PdfPageOps::combine(order);
}

// The document analysed as one thread does, step by step through the analyser's own steps.
std::unique_ptr<DocumentAnalyzer> analysedStepByStep(const PdfDocument& document,
                                                     const PDFReconstructionOptions& options,
                                                     const OcrService& ocr) {
    auto analyzer = std::make_unique<DocumentAnalyzer>(options);
    analyzer->recognitionService = &ocr;
    std::vector<DocumentAnalyzer::Prepared> prepared;
    GraphicsScanner::Fonts fonts;
    for (int i = 0; i < document.pageCount(); ++i) {
        const std::optional<PdfPage> page = document.page(i);
        if (!page) continue;
        prepared.push_back(analyzer->prepare(*page, fonts));
        DocumentAnalyzer::Prepared& last = prepared.back();
        if (!(options.ocrWhenNeeded && (last.scanned || last.unreadable)))
            analyzer->detect(last, nullptr, prepared.size() - 1);
    }
    std::vector<std::size_t> toRecognise;
    if (options.ocrWhenNeeded)
        for (std::size_t k = 0; k < prepared.size(); ++k)
            if (prepared[k].scanned || prepared[k].unreadable) toRecognise.push_back(k);
    const auto recognised = analyzer->recognize(prepared, toRecognise, {});
    for (std::size_t k = 0; k < prepared.size(); ++k) {
        const auto lines = recognised.find(k);
        analyzer->pages.push_back(
            analyzer->analyzePage(prepared[k], lines == recognised.end() ? nullptr : &lines->second));
    }
    if (options.removeRunningHeadersFooters) analyzer->removeRunningHeadersFooters();
    analyzer->layoutBodySize = DocumentAnalyzer::dominantSize(analyzer->pages);
    return analyzer;
}

TEST(DocumentAnalysis, ALongDocumentWithoutPicturesAnalysedOnThreadsIsAnalysedAsOnOne) {
    // Pages analysed apart and taken in page order: the same pages, the same styles in the
    // same order, and recognition still for the scans alone, whether recognition is wanted
    // or not.
    const QByteArray pdf = longMixedDocument(5);
    testing::FakeOcr ocr;
    ocr.lines = {{QStringLiteral("日 本 語 の 文 書"), Rect(0.12, 0.12, 0.3, 0.03)},
                 {QStringLiteral("Recognised text"), Rect(0.12, 0.2, 0.35, 0.03)}};
    for (const bool recognising : {true, false}) {
        SCOPED_TRACE(recognising ? "recognising" : "not recognising");
        const PDFReconstructionOptions options(false, recognising, true, false, {QStringLiteral("ja-JP")}, false);
        const std::unique_ptr<PdfDocument> document = PdfDocument::open(pdf);
        ASSERT_TRUE(document);
        ASSERT_GE(document->pageCount(), 40);
        const int before = ocr.recognitions;
        const std::unique_ptr<DocumentAnalyzer> expected = analysedStepByStep(*document, options, ocr);
        const int asked = ocr.recognitions - before;
        EXPECT_EQ(asked, recognising ? 2 : 0);

        DocumentAnalyzer threaded(options);
        threaded.recognitionService = &ocr;
        std::vector<double> progress;
        threaded.analyze(*document, [&](double v) { progress.push_back(v); });
        EXPECT_EQ(ocr.recognitions - before - asked, asked);
        ASSERT_EQ(threaded.pages.size(), expected->pages.size());
        for (std::size_t k = 0; k < threaded.pages.size(); ++k)
            EXPECT_TRUE(threaded.pages[k] == expected->pages[k]) << "page " << k;
        EXPECT_EQ(threaded.pages.at(0).ocr, recognising);
        EXPECT_TRUE(threaded.styles->styles == expected->styles->styles);
        EXPECT_EQ(threaded.layoutBodySize, expected->layoutBodySize);
        // The text of the whole document alike.
        EXPECT_EQ(DocumentAnalyzer::lineKey(threaded.pages.at(1).lines.at(0)),
                  DocumentAnalyzer::lineKey(expected->pages.at(1).lines.at(0)));
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(progress.back(), 1.0);
    }
}

TEST(DocumentAnalysis, CancellingALongDocumentOnThreadsStopsSoon) {
    const std::unique_ptr<PdfDocument> document = PdfDocument::open(longMixedDocument(8));
    ASSERT_TRUE(document);
    const PDFReconstructionOptions options(false, false, true, false, {}, false);
    // Cancelled once the first pages are in; the threads stop between pages and the
    // analysis returns without the rest of the document.
    DocumentAnalyzer analyzer(options);
    double last = 0;
    analyzer.analyze(
        *document, [&](double v) { last = v; }, [&] { return last > 0; });
    EXPECT_GE(analyzer.pages.size(), 1u);
    EXPECT_LT(analyzer.pages.size(), static_cast<std::size_t>(document->pageCount()));
    EXPECT_LT(last, 1.0);
    // Cancelled from the start: nothing.
    DocumentAnalyzer none(options);
    none.analyze(*document, {}, [] { return true; });
    EXPECT_TRUE(none.pages.empty());
}

}  // namespace
}  // namespace zelk
