// Text recognition through the engine: "pdf.ocr" file by file, "img.ocr" into a text file,
// and copying an image's text. Most tests run a fake recogniser through a registry of their
// own; the real one runs on a scan and a photographed page (skipped without language data),
// and without data it fails with its message.
#include "ZelkCore/Engine/Engine.h"
#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkCore/Operations/TextRecognition.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkCore/TempFolder.h"
#include "ZelkPDF/Content/TextModel.h"
#include "ZelkPDF/Operations/PDFPageFactory.h"
#include "ZelkPDF/Operations/PdfPageOps.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"
#include "ZelkShared/Localization/Localization.h"
#include "ZelkShared/Localization/StringFormat.h"
#include "support/FakeOcr.h"
#include "support/PdfFixtures.h"
#include "support/Pictures.h"
#include "support/ScanFixtures.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTransform>

#include <random>

using namespace zelk;
using zelk::test::TempFolder;
using zelk::testing::FakeOcr;

namespace {

// Puts scans, pictures and born-digital PDFs built in memory into a TempFolder, runs an engine
// action on them, then compares messages, output names, contents and folder listings. The fixture
// tests fill a registry of their own with actions bound to a FakeOcr, whose lines, languages and
// failure flag a test may change between runs, so a change stays in force until it is undone. The
// TextRecognitionReal tests use a real service instead, and most of them skip when its data is not
// installed. Expected messages go through the same localisation lookup as the program's, so the
// comparisons do not depend on the language in use.
QString text(const char* japanese) { return QString::fromStdString(L(japanese)); }

// The memory output has to be chosen before write(). The QByteArray made from pointer and size
// copies the bytes, so the result stays valid once the writer and its buffer are gone.
QByteArray written(QPDF& pdf) {
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

// Written without blanks between the characters, unlike the same sentence in kLines. A test that
// finds this form in an output therefore also shows that the recogniser's blanks were taken out.
const QString kJapanese = QStringLiteral("検索できる日本語の文書です");
const QString kEnglish = QStringLiteral("Invisible text over a scanned page");

// A scanned page of the two known lines, with a link over the English one.
QByteArray scannedPdf() {
    // Kept in a named variable declared before the QPDF: processMemoryFile() does not copy the
    // bytes, and qpdf reads objects from them as they are needed, up to the final write.
    const QByteArray scan =
        PDFPageFactory::page(zelk::testing::scanOf({{kJapanese, 72, 100, 16}, {kEnglish, 72, 150, 16}}, 200).image)
            ->data();
    QPDF pdf;
    pdf.processMemoryFile("scan", scan.constData(), static_cast<std::size_t>(scan.size()));
    // The link gives the page something besides its picture. AScanBecomesASearchableCopyBesideIt
    // reads its URI back, so a copy that rebuilt the page and lost /Annots would be noticed.
    QPDFPageDocumentHelper(pdf).getAllPages().front().getObjectHandle().replaceKey(
        "/Annots", QPDFObjectHandle::parse("[<< /Type /Annot /Subtype /Link /Rect [72 680 400 700] /Border [0 0 0] "
                                           "/A << /S /URI /URI (https://example.com/) >> >>]"));
    return written(pdf);
}

// One A4 page (595 by 842 points) that already has text. Alone it makes "pdf.ocr" fail; among
// other files or pages it is passed over without reaching the recogniser.
QByteArray bornDigitalPdf() {
    return zelk::testing::pdfOfPages({zelk::testing::textPage(595, 842, "A born-digital page with its own text")});
}

using zelk::testpictures::encoded;

// The text the fake finds on every picture: the recogniser's blanks between Japanese
// characters included.
const std::vector<zelk::testing::FakeLine> kLines = {
    {"検 索 で き る 日 本 語 の 文 書 で す", Rect(0.12, 0.11, 0.45, 0.03)},
    {"Invisible text over a scanned page", Rect(0.12, 0.17, 0.55, 0.03)},
};

// The argument "-" sends the text to standard output instead of a file. The wait ends after 30
// seconds, and whatever was printed by then is returned. Callers check first that the program is
// installed, since the path found would otherwise be empty.
QString pdftotext(const QString& pdf) {
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")), {pdf, QStringLiteral("-")});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The order of the members matters: the registered actions work on `ocr` itself, which is how a
// test can change it after registration. Being declared first, it is destroyed after the registry.
// GoogleTest builds a new fixture for each test, so changes to the fake do not reach the next one.
class TextRecognitionTest : public ::testing::Test {
protected:
    TextRecognitionTest() {
        ocr.lines = kLines;
        registerTextRecognition(registry, ocr);
    }

    // Builds a new Engine for each call over the fixture's registry, so nothing is carried from
    // run to run except the fake and the files. Exceptions pass through to the caller.
    EngineResult run(std::string_view action, const std::vector<QString>& files,
                     const Engine::Cancelled& cancelled = {}) {
        return Engine(EngineOptions{}, &registry).run(action, files, {}, cancelled);
    }
    // Gives the described error of a run that throws, or a fixed marker when the run succeeds. An
    // EXPECT_EQ against a message then fails with the marker in its output, and an EXPECT_NE
    // against the marker means "it failed somehow".
    QString failure(std::string_view action, const QString& file) {
        try {
            run(action, {file});
        } catch (const std::exception& e) {
            return ErrorText::describe(e);
        }
        return QStringLiteral("(no failure)");
    }

    FakeOcr ocr;
    Registry registry;
    TempFolder dir;
};

TEST_F(TextRecognitionTest, AScanBecomesASearchableCopyBesideIt) {
    const QByteArray scan = scannedPdf();
    const QString source = dir.put("scan.pdf", scan);
    const EngineResult result = run("pdf.ocr", {source});
    EXPECT_EQ(result.message, text("検索できる PDF にしました"));
    ASSERT_EQ(result.outputs.size(), 1u);
    // The copy takes the source's base name with the localised word in brackets: scan.pdf becomes
    // "scan (文字認識).pdf" where the text is Japanese.
    EXPECT_EQ(result.outputs.front(), dir.path("scan (" + text("文字認識") + ").pdf"));
    EXPECT_TRUE(result.backups.empty());
    EXPECT_EQ(TempFolder::read(source), scan) << "the source is left as it was";

    const auto before = PdfDocument::open(TempFolder::read(source));
    const auto after = PdfDocument::open(TempFolder::read(result.outputs.front()));
    ASSERT_TRUE(after);
    ASSERT_EQ(after->pageCount(), 1);
    // The page must keep its size: the copy adds text to the page and does not lay it out anew.
    EXPECT_EQ(after->page(0)->mediaBox(), before->page(0)->mediaBox());
    // Read with qpdf directly to reach the annotation's dictionary. `out` has to stay alive while
    // `pdf` is used, because qpdf does not copy it.
    QPDF pdf;
    const QByteArray out = TempFolder::read(result.outputs.front());
    pdf.processMemoryFile("out", out.constData(), static_cast<std::size_t>(out.size()));
    QPDFObjectHandle annots = QPDFPageDocumentHelper(pdf).getAllPages().front().getObjectHandle().getKey("/Annots");
    ASSERT_TRUE(annots.isArray());
    EXPECT_EQ(annots.getArrayItem(0).getKey("/A").getKey("/URI").getStringValue(), "https://example.com/");

    // GTEST_SKIP leaves the test here, so the checks above have already run; without pdftotext
    // just the extraction below is lost.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "skipped: pdftotext is not installed (poppler-utils)";
    // A separate program reads the text back, so the check does not rest on the project's own PDF
    // reader. The fake returned "検 索 で き る …", and the match with kJapanese needs the blanks gone,
    // while the English line must keep its spaces.
    const QString extracted = pdftotext(result.outputs.front());
    EXPECT_TRUE(extracted.contains(kJapanese)) << extracted.toStdString();
    EXPECT_TRUE(extracted.contains(kEnglish)) << extracted.toStdString();
}

TEST_F(TextRecognitionTest, WhatIsNoSearchableCopy) {
    struct Case {
        const char* name;
        QByteArray pdf;
        // Changes the fake for this case. The first case leaves it empty, which the loop tests
        // for, since calling an empty std::function throws.
        std::function<void(FakeOcr&)> setUp;
        QString failure;
    };
    const Case cases[] = {
        {"a born-digital PDF", bornDigitalPdf(), {}, text("この PDF にはすでに文字があります")},
        {"a scan without text", scannedPdf(), [](FakeOcr& o) { o.lines = {}; }, text("文字が見つかりませんでした")},
        {"no language data", scannedPdf(), [](FakeOcr& o) { o.languages = {}; }, text("文字認識できませんでした")},
        {"data that cannot be loaded", scannedPdf(), [](FakeOcr& o) { o.failToMake = true; },
         text("文字認識できませんでした")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the fake back to its working state before each case. Without this the empty lines
        // of "a scan without text" would still be set in the cases after it.
        ocr.lines = kLines;
        ocr.languages = {"ja-JP", "en-US"};
        ocr.failToMake = false;
        if (c.setUp) c.setUp(ocr);
        // A new folder for each case, so that the listing at the end shows the traces of this run
        // alone.
        TempFolder folder;
        const QString source = folder.put("file.pdf", c.pdf);
        try {
            run("pdf.ocr", {source});
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& e) {
            EXPECT_EQ(ErrorText::describe(e), c.failure);
        }
        // The listing includes hidden entries, so a temporary file left behind by the failed run
        // would show up as well.
        EXPECT_EQ(folder.entries(), QStringList{"file.pdf"}) << "nothing written";
    }
}

TEST_F(TextRecognitionTest, SeveralPdfsFileByFile) {
    const QString scan = dir.put("a.pdf", scannedPdf());
    // The file that fails stands between two that work: the third output proves that the run went
    // on after the failure.
    const QString digital = dir.put("b.pdf", bornDigitalPdf());
    const QString second = dir.put("c.pdf", scannedPdf());
    const EngineResult result = run("pdf.ocr", {scan, digital, second});
    EXPECT_EQ(result.outputs.size(), 2u);
    // The total comes first in this format and the successes second: 3 files, 2 done.
    EXPECT_EQ(result.message,
              QString::fromStdString(formatString(L("%d 件中 %d 件できました"), {FormatArg(3), FormatArg(2)})));
    ASSERT_TRUE(result.detail);
    EXPECT_TRUE(result.detail->contains("b.pdf")) << result.detail->toStdString();
    // One recognition for each one-page scan. A third would mean that the born-digital page had
    // been sent to the recogniser too.
    EXPECT_EQ(ocr.recognitions.load(), 2);
}

TEST_F(TextRecognitionTest, CancelStopsALongScan) {
    // Builds one PDF of twelve scanned pages. combine() takes plain pointers, so `parts` owns the
    // documents until it has returned; both vectors end with the lambda.
    const QByteArray twelve = [] {
        const QByteArray page = scannedPdf();
        std::vector<std::unique_ptr<PdfDocument>> parts;
        std::vector<PdfDocument*> order;
        for (int i = 0; i < 12; ++i) {
            parts.push_back(PdfDocument::open(page));
            order.push_back(parts.back().get());
        }
        return PdfPageOps::combine(order);
    }();
    const QString source = dir.put("long.pdf", twelve);
    ocr.hold();
    int polls = 0;
    try {
        // Answers false to the first 20 polls and true from the 21st on, so the cancel comes after
        // the run has started. If the engine asked 20 times or fewer, the run would end normally
        // and the next line would report it.
        run("pdf.ocr", {source}, [&] { return ++polls > 20; });
        ADD_FAILURE() << "not cancelled";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.kind(), EngineError::Kind::cancelled);
    }
    // Fewer than twelve recognitions show that the run stopped before the last page was read, and
    // the listing shows that no partial copy stayed behind.
    EXPECT_LT(ocr.recognitions.load(), 12);
    EXPECT_EQ(dir.entries(), QStringList{"long.pdf"});
}

// A long recognition counts its pages as they are read: from none of all that need it to
// all of them, never backwards; a born-digital page among them is not counted.
TEST_F(TextRecognitionTest, PagesAreCountedAsTheyAreRecognised) {
    const QByteArray scan = scannedPdf(), digital = bornDigitalPdf();
    std::vector<std::unique_ptr<PdfDocument>> parts;
    std::vector<PdfDocument*> order;
    // Five pages, the second born-digital, so four need recognition and the total reported must be
    // 4.
    for (const QByteArray* page : {&scan, &digital, &scan, &scan, &scan}) {
        parts.push_back(PdfDocument::open(*page));
        order.push_back(parts.back().get());
    }
    const QString source = dir.put("five.pdf", PdfPageOps::combine(order));
    std::vector<std::pair<int, int>> counted;
    Engine(EngineOptions{}, &registry).run("pdf.ocr", {source}, {}, {}, [&](int done, int total) {
        counted.emplace_back(done, total);
    });
    ASSERT_FALSE(counted.empty());
    // The first report comes before a page is done and the last after the fourth, so a progress
    // display starts at nothing and ends full.
    EXPECT_EQ(counted.front(), std::make_pair(0, 4));
    EXPECT_EQ(counted.back(), std::make_pair(4, 4));
    // Compares each report with the one before it. Equal counts are allowed, since the same state
    // may be reported twice; a drop is not.
    for (std::size_t i = 1; i < counted.size(); ++i) EXPECT_GE(counted[i].first, counted[i - 1].first);

    // Of several files none is counted: the notice shows how many files there are.
    counted.clear();
    const QString second = dir.put("one.pdf", scan);
    Engine(EngineOptions{}, &registry).run("pdf.ocr", {source, second}, {}, {}, [&](int done, int total) {
        counted.emplace_back(done, total);
    });
    EXPECT_TRUE(counted.empty());
}

TEST_F(TextRecognitionTest, AnEncryptedPdfStaysEncrypted) {
    // Opens without a password (owner password only), as most protected scans do.
    const auto plain = PdfDocument::open(scannedPdf());
    // The empty user password lets the file open without asking, while the owner password still
    // makes it an encrypted file.
    const QString source = dir.put("locked.pdf", PdfPageOps::encrypted(*plain, "", "owner"));
    const EngineResult result = run("pdf.ocr", {source});
    ASSERT_EQ(result.outputs.size(), 1u);
    const auto out = PdfDocument::open(TempFolder::read(result.outputs.front()));
    ASSERT_TRUE(out);
    // The copy must be encrypted like its source and still open without a password, as the open()
    // above gives none; its text is then read through that document.
    EXPECT_TRUE(out->isEncrypted());
    EXPECT_TRUE(out->page(0)->text().contains(kJapanese));
}

TEST_F(TextRecognitionTest, AnImageGivesItsTextInAFileAndOnTheClipboard) {
    // A blank picture is enough, because the fake gives its lines whatever the picture shows.
    QImage picture(800, 600, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QString photo = dir.put("photo.jpg", encoded(picture, "JPEG"));

    const EngineResult made = run("img.ocr", {photo});
    EXPECT_EQ(made.message, text("文字認識しました"));
    ASSERT_EQ(made.outputs.size(), 1u);
    EXPECT_EQ(made.outputs.front(), dir.path("photo.txt"));
    // The file ends with a line break and the clipboard text below does not. Both have the blanks
    // between Japanese characters removed and the English spaces kept.
    EXPECT_EQ(TempFolder::read(made.outputs.front()),
              (QStringLiteral("検索できる日本語の文書です\nInvisible text over a scanned page\n")).toUtf8());

    const EngineResult copied = run("util.copytext", {photo});
    EXPECT_EQ(copied.message, text("テキストをコピーしました"));
    EXPECT_EQ(copied.clipboardText, "検索できる日本語の文書です\nInvisible text over a scanned page");

    // From here on the runs must fail. photo.txt in the listing below is the output of the first
    // run, with nothing added by the failed ones.
    ocr.lines = {};
    EXPECT_EQ(failure("img.ocr", photo), text("文字が見つかりませんでした"));
    EXPECT_EQ(failure("util.copytext", photo), text("文字が見つかりませんでした"));
    EXPECT_EQ(dir.entries(), (QStringList{"photo.jpg", "photo.txt"}));
    ocr.lines = kLines;
    // Languages are present, but not the expected ones, and the message must be the same as with
    // no language data at all.
    ocr.languages = {"fr-FR"};
    EXPECT_EQ(failure("img.ocr", photo), text("文字認識できませんでした"));
    const QString broken = dir.put("broken.png", "not an image");
    ocr.languages = {"ja-JP"};
    // Checks that an unreadable picture fails, without fixing the wording of the message.
    EXPECT_NE(failure("img.ocr", broken), "(no failure)");
}

// ---- the real recogniser

std::string missingLanguageData() {
    // Returns the reason for skipping, which names the first missing language, or an empty string
    // when both are there. The tests call it first and skip on any text.
    const std::vector<QString> have = OcrService::standard().supportedLanguages();
    for (const char* tag : {"ja-JP", "en-US"})
        if (std::find(have.begin(), have.end(), QString::fromLatin1(tag)) == have.end())
            return std::string("skipped: no tesseract language data for ") + tag +
                   " (tesseract-ocr-jpn, tesseract-ocr-eng)";
    return {};
}

// A page photographed: off-white paper lit unevenly, turned a little, soft, as a JPEG.
QByteArray photographedPage() {
    const zelk::testing::Scan scan = zelk::testing::scanOf({{QStringLiteral("写真に撮ったページの文字"), 40, 60, 18},
                                                            {QStringLiteral("Photographed page text"), 40, 110, 18}},
                                                           150, 420, 200);
    QImage photo(scan.image.size(), QImage::Format_RGB32);
    // The image starts with undefined pixels, so the gradient must cover it before the blend mode
    // changes; multiplying into it first would mix in whatever the memory held.
    QPainter painter(&photo);
    QLinearGradient light(0, 0, photo.width(), photo.height());
    light.setColorAt(0, QColor(236, 230, 214));
    light.setColorAt(1, QColor(198, 192, 178));
    painter.fillRect(photo.rect(), light);
    // Multiplying lets the paper show through the white of the scan and keeps the ink dark: white
    // (255) over a red value of 236 leaves 236, black leaves 0.
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moves the origin to the centre, turns by 1.2 degrees and moves it back. A plain rotate would
    // turn the page about its top left corner and shift the far side.
    painter.translate(photo.width() / 2.0, photo.height() / 2.0);
    painter.rotate(1.2);
    painter.translate(-photo.width() / 2.0, -photo.height() / 2.0);
    // Scaling to 80 percent and back to full size blurs the edges while the picture keeps its
    // dimensions: 1000 pixels go to 800 and return to 1000.
    painter.drawImage(0, 0,
                      scan.image.scaled(scan.image.size() * 0.8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .scaled(scan.image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // Finishes the drawing before the image is encoded.
    painter.end();
    return encoded(photo, "JPEG", 80);
}

TEST(TextRecognitionReal, APhotographedPageGivesItsText) {
    if (const std::string why = missingLanguageData(); !why.empty()) GTEST_SKIP() << why;
    TempFolder dir;
    const QString photo = dir.put("page.jpg", photographedPage());
    const EngineResult result = Engine().run("img.ocr", {photo});
    ASSERT_EQ(result.outputs.size(), 1u);
    const QByteArray bytes = TempFolder::read(result.outputs.front());
    const QString recognised = QString::fromUtf8(bytes);
    // Bytes that are not valid UTF-8 turn into replacement characters when decoded, so encoding
    // the string again would give different bytes.
    EXPECT_EQ(recognised.toUtf8(), bytes) << "UTF-8";
    // Leaves room for a few misread characters in a poor picture; one whole word is still required
    // below.
    EXPECT_GE(
        zelk::testing::characterRecall(QStringLiteral("写真に撮ったページの文字Photographed page text"), recognised),
        0.85)
        << recognised.toStdString();
    EXPECT_TRUE(recognised.contains(QStringLiteral("Photographed"))) << recognised.toStdString();
}

TEST(TextRecognitionReal, AScanThroughTheStandardEngine) {
    if (const std::string why = missingLanguageData(); !why.empty()) GTEST_SKIP() << why;
    TempFolder dir;
    const QString source = dir.put("scan.pdf", scannedPdf());
    const EngineResult result = Engine().run("pdf.ocr", {source});
    ASSERT_EQ(result.outputs.size(), 1u);
    const auto out = PdfDocument::open(TempFolder::read(result.outputs.front()));
    const QString recognised = out->page(0)->text();
    // The bar is higher than for the photograph, since this scan is straight and evenly lit.
    EXPECT_GE(zelk::testing::characterRecall(kJapanese + kEnglish, recognised), 0.9) << recognised.toStdString();
    // Works on code points, so that a character stored as a surrogate pair counts as one
    // neighbour. The bounds give each tested position a character on both sides: "日 本" fails, a
    // space between English words passes, and a text shorter than three is not entered.
    const QList<uint> scalars = recognised.toUcs4();
    for (qsizetype i = 1; i + 1 < scalars.size(); ++i)
        EXPECT_FALSE(scalars[i] == ' ' && CharClass::isCJK(scalars[i - 1]) && CharClass::isCJK(scalars[i + 1]))
            << recognised.toStdString();
}

TEST(TextRecognitionReal, WithoutLanguageDataTheActionFailsWithItsMessage) {
    // An empty folder as the data path stands for a machine without language data, whatever is
    // installed here. The service is declared before the registry whose actions use it, so it
    // outlives them.
    QTemporaryDir empty;
    const auto service = OcrService::tesseract(empty.path());
    Registry registry;
    registerTextRecognition(registry, *service);
    TempFolder dir;
    const QString scan = dir.put("scan.pdf", scannedPdf());
    // The picture has no text, yet the message expected is the one for missing language data, not
    // the one for finding no text.
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QString image = dir.put("image.png", encoded(picture, "PNG"));
    for (const auto& [action, file] : std::vector<std::pair<const char*, QString>>{
             {"pdf.ocr", scan}, {"img.ocr", image}, {"util.copytext", image}}) {
        SCOPED_TRACE(action);
        try {
            Engine(EngineOptions{}, &registry).run(action, {file});
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& e) {
            EXPECT_EQ(ErrorText::describe(e), text("文字認識できませんでした"));
        }
    }
    EXPECT_EQ(dir.entries(), (QStringList{"image.png", "scan.pdf"}));
}

// A scan in a script without installed data (Greek here) says which script lacks data; one
// with readable pages gets their text and says how many pages were left without.
TEST(TextRecognitionReal, AScriptWithoutDataIsNamedNotWrittenAsGibberish) {
    if (const std::string why = missingLanguageData(); !why.empty()) GTEST_SKIP() << why;
    // Without orientation data no detector is made, and the script of a page could not be told, so
    // the test has nothing to check.
    if (!OcrService::standard().makeLayoutDetector())
        GTEST_SKIP() << "skipped: no tesseract orientation data (tesseract-ocr-osd)";
    const QImage greek =
        zelk::testing::scanOf({{QStringLiteral("Η γρήγορη καφέ αλεπού πηδάει πάνω"), 72, 100, 14},
                               {QStringLiteral("από τον τεμπέλη σκύλο δίπλα στο ποτάμι"), 72, 130, 14}},
                              200)
            .image;
    // Turned upside down, so its text can be read only if the page's orientation is detected
    // first.
    const QImage english =
        zelk::testing::scanOf({{QStringLiteral("Every morning the baker opens his shop"), 72, 100, 14},
                               {QStringLiteral("and sells fresh bread to the village"), 72, 130, 14}},
                              200)
            .image.transformed(QTransform().rotate(180));
    TempFolder dir;
    const QString greekPdf = dir.put("greek.pdf", PDFPageFactory::page(greek)->data());
    const QString greekImage = dir.put("greek.png", encoded(greek, "PNG"));
    // The script's name is itself localised before it goes into the sentence. The same text is
    // expected from the three actions and, further down, in the detail of the mixed file.
    const QString message =
        QString::fromStdString(formatString(L("%@を読むための言語データがありません"), {FormatArg(L("ギリシャ文字"))}));
    for (const auto& [action, file] : std::vector<std::pair<const char*, QString>>{
             {"pdf.ocr", greekPdf}, {"img.ocr", greekImage}, {"util.copytext", greekImage}}) {
        SCOPED_TRACE(action);
        try {
            Engine().run(action, {file});
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& e) {
            EXPECT_EQ(ErrorText::describe(e), message);
        }
    }

    // An upside-down English page and the Greek one: the first is read, the second named.
    const std::unique_ptr<PdfDocument> englishPage = PDFPageFactory::page(english);
    const std::unique_ptr<PdfDocument> greekPage = PDFPageFactory::page(greek);
    // Takes plain pointers; the two documents stay owned by the variables above. The English page
    // comes first, so it is page 0 of the output.
    const QString mixed = dir.put("mixed.pdf", PdfPageOps::combine({englishPage.get(), greekPage.get()}));
    const EngineResult result = Engine().run("pdf.ocr", {mixed});
    ASSERT_EQ(result.outputs.size(), 1u);
    const auto out = PdfDocument::open(TempFolder::read(result.outputs.front()));
    const QString recognised = out->page(0)->text();
    EXPECT_GE(zelk::testing::characterRecall(QStringLiteral("Every morning the baker opens his shop"
                                                            "and sells fresh bread to the village"),
                                             recognised),
              0.9)
        << recognised.toStdString();
    // One readable page is enough for an output, so the Greek page is reported in the detail of a
    // successful result and not by an exception.
    ASSERT_TRUE(result.detail);
    EXPECT_TRUE(result.detail->contains(message)) << result.detail->toStdString();
}

}  // namespace
