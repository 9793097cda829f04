// PDF conversions through the engine on real files: every document and spreadsheet format
// beside the source, copying the reconstructed text, the answers for a PDF without content,
// an untrusted title, cancellation and the progress of a run.
#include "ZelkCore/Engine/Engine.h"

#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkCore/Internal/Text.h"
#include "ZelkCore/TempFolder.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkOffice/Docx/DocxReader.h"
#include "ZelkOffice/Docx/Internal/DocxFiles.h"
#include "ZelkOffice/Package/ZipReader.h"
#include "ZelkOffice/Xlsx/Internal/XlsxFiles.h"
#include "ZelkOffice/Xlsx/XlsxReader.h"
#include "ZelkPDF/Operations/PDFPageFactory.h"
#include "ZelkPlatform/Base/PreferredLanguageTesting.h"
#include "ZelkPlatform/Ocr/TextRecognizer.h"
#include "support/PdfFixtures.h"
#include "support/ScanFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

using namespace zelk;
using zelk::test::TempFolder;

namespace {

// The path is joined from string literals at compile time, so ZELK_SOURCE_DIR has to be a literal
// itself; the tests then find their PDFs whatever the working directory is.
QByteArray fixture(const char* name) {
    return TempFolder::read(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/pdf/") + QString::fromUtf8(name));
}

// Runs one action on a fresh engine and gives the text a user would see for the exception. When
// the run succeeds it returns "no error", so a comparison with an expected message fails readably
// instead of passing by accident.
QString failureText(const char* action, const QString& path) {
    try {
        Engine().run(action, {path});
    } catch (const std::exception& e) {
        return ErrorText::describe(e);
    }
    return QStringLiteral("no error");
}

// Lists files and folders by name, which lets callers compare with a fixed list. Hidden entries
// are left out, and a folder that does not exist gives an empty list, not an error.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

// Reduces a document to its headings as (level, plain text) pairs in document order. Only the
// top-level blocks are looked at, so a heading nested in another block would not be counted.
std::vector<std::pair<std::int64_t, QString>> headings(const DocModel& model) {
    std::vector<std::pair<std::int64_t, QString>> out;
    for (const DocBlock& b : model.blocks)
        if (const auto* h = b.as<DocBlock::Heading>()) out.emplace_back(h->level, h->paragraph.plainText());
    return out;
}

// Sets the preferred language to Japanese for each test, since expectations such as the sheet name
// ページ3 are written out as Japanese literals. TearDown has to clear the setting again, or it would
// carry over into later tests of the same process.
class PdfRoutes : public ::testing::Test {
protected:
    void SetUp() override { setPreferredLanguageForTesting("ja-JP"); }
    void TearDown() override { setPreferredLanguageForTesting(std::nullopt); }
};

}  // namespace

TEST_F(PdfRoutes, EveryDocumentFormatIsWrittenBesideTheSource) {
    TempFolder dir;
    // The Japanese file name is deliberate ground for the test: each output must keep the stem 報告
    // and change only the extension.
    const QString source = dir.put(QStringLiteral("報告.pdf"), fixture("jp-report.pdf"));
    struct Case {
        const char* action;
        const char* output;
    };
    const Case cases[] = {
        {"to.docx", "報告.docx"}, {"to.md", "報告.md"},   {"to.html", "報告.html"},
        {"to.txt", "報告.txt"},   {"to.rtf", "報告.rtf"},
    };
    // The runs share one folder and their outputs differ only in extension, so all five files are
    // still there for the content checks after the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const EngineResult result = Engine().run(c.action, {source});
        // This has to stop the test on a mismatch, because the next line takes the front of the
        // list, which is undefined for an empty one.
        ASSERT_EQ(result.outputs, std::vector<QString>{dir.path(QString::fromUtf8(c.output))});
        EXPECT_FALSE(TempFolder::read(result.outputs.front()).isEmpty());
    }

    // The document's structure reaches each format.
    const DocModel word = DocxReader::model(dir.path(QStringLiteral("報告.docx")));
    EXPECT_EQ(word.title, QStringLiteral("業務報告書"));
    const auto found = headings(word);
    // Guards the index below: found[2] is the third heading and needs at least three entries.
    ASSERT_GE(found.size(), 3u);
    // Level 2 is the same level that shows up as "##" in the Markdown, and section 2.1 one step
    // deeper as <h3> in the HTML, so the formats are checked against one heading structure.
    EXPECT_EQ(found[2], (std::pair<std::int64_t, QString>{2, QStringLiteral("1. はじめに")}));
    const QString markdown = QString::fromUtf8(TempFolder::read(dir.path(QStringLiteral("報告.md"))));
    // The line breaks on both sides pin the complete line. A heading one level deeper, "### 1.
    // はじめに", would not match, nor would one with more text after it.
    EXPECT_TRUE(markdown.contains(QStringLiteral("\n## 1. はじめに\n")));
    // The table must arrive as one Markdown row with the figures as printed, "12,400" and "108%";
    // the spreadsheet test expects the same row as numbers.
    EXPECT_TRUE(markdown.contains(QStringLiteral("| 東京 | 12,400 | 108% |")));
    const QString html = QString::fromUtf8(TempFolder::read(dir.path(QStringLiteral("報告.html"))));
    EXPECT_TRUE(html.contains(QStringLiteral("<title>業務報告書</title>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<h3>2.1 売上の推移</h3>")));
    const QString text = QString::fromUtf8(TempFolder::read(dir.path(QStringLiteral("報告.txt"))));
    // The phrase is found only if no line break was left inside it, so this also shows that the
    // lines of a paragraph are joined.
    EXPECT_TRUE(text.contains(QStringLiteral("名古屋支店は前年を下回った")));
    // A line in the form of a printed page number must not end up among the paragraphs.
    EXPECT_FALSE(text.contains(QStringLiteral("- 2 -")));
    EXPECT_TRUE(TempFolder::read(dir.path(QStringLiteral("報告.rtf"))).startsWith("{\\rtf1"));
}

TEST_F(PdfRoutes, MarkdownTakesThePicturesIntoItsFolder) {
    TempFolder dir;
    const QString source = dir.put(QStringLiteral("letter.pdf"), fixture("logo-pages.pdf"));
    const EngineResult result = Engine().run("to.md", {source});
    ASSERT_EQ(result.outputs, std::vector<QString>{dir.path(QStringLiteral("letter.md"))});
    // The logo of every page, once.
    const QStringList pictures = entries(dir.path(QStringLiteral("letter_images")));
    // One file is expected although the document has three chapter headings, so a repeated logo
    // must not be written again. The check also guards front() below.
    ASSERT_EQ(pictures.size(), 1);
    const QString markdown = QString::fromUtf8(TempFolder::read(result.outputs.front()));
    // The link is relative to the Markdown file and names the file that was really written, so the
    // two can be moved together.
    EXPECT_TRUE(markdown.contains(QStringLiteral("](letter_images/") + pictures.front() + u')'));
    // "## Chapter" contains "# Chapter" too, so this counts the chapter headings without fixing
    // their level.
    EXPECT_EQ(markdown.count(QStringLiteral("# Chapter")), 3);
}

TEST_F(PdfRoutes, SpreadsheetsGetOneSheetAPage) {
    TempFolder dir;
    const QString source = dir.put(QStringLiteral("報告.pdf"), fixture("jp-report.pdf"));
    const EngineResult excel = Engine().run("to.xlsx", {source});
    ASSERT_EQ(excel.outputs, std::vector<QString>{dir.path(QStringLiteral("報告.xlsx"))});
    EXPECT_EQ(excel.message, trf("%@ に変換しました", QStringLiteral("Excel")));
    const Workbook book = XlsxReader::read(excel.outputs.front());
    // Has to hold before sheets[2] is read: one sheet for each of the three pages, the last one
    // named after page 3.
    ASSERT_EQ(book.sheets.size(), 3u);
    EXPECT_EQ(book.sheets[2].name, QStringLiteral("ページ3"));
    // The row is searched for in the whole sheet, so the test does not depend on what stands above
    // the table. Equality needs exactly three cells of the right kind: "12,400" must have become
    // the number 12400 and "108%" the number 1.08, not text.
    bool tokyo = false;
    for (const auto& row : book.sheets[2].rows)
        tokyo = tokyo || row == std::vector<CellValue>{CellValue::text(QStringLiteral("東京")),
                                                       CellValue::number(12400), CellValue::number(1.08)};
    EXPECT_TRUE(tokyo);

    const EngineResult csv = Engine().run("to.csv", {source});
    // A CSV file holds a single table, so each page gets a file of its own, with the page name in
    // parentheses after the stem and the files listed in page order.
    EXPECT_EQ(csv.outputs, (std::vector<QString>{dir.path(QStringLiteral("報告 (ページ1).csv")),
                                                 dir.path(QStringLiteral("報告 (ページ2).csv")),
                                                 dir.path(QStringLiteral("報告 (ページ3).csv"))}));
    // The amount is written without its thousands separator, as a comma inside it would split the
    // cell in two.
    EXPECT_TRUE(QString::fromUtf8(TempFolder::read(csv.outputs[2])).contains(QStringLiteral("東京,12400,1.08")));
}

TEST_F(PdfRoutes, APdfWithoutTablesOrTextGivesNoSpreadsheet) {
    TempFolder dir;
    // The page only fills a blue square of 80 by 80 points. It has content, but neither text nor a
    // table for a spreadsheet to take.
    const QString source =
        dir.put(QStringLiteral("drawing.pdf"),
                zelk::testing::pdfOfPages({{"/MediaBox [0 0 300 300]", "0 0 1 rg 10 10 80 80 re f"}}));
    EXPECT_EQ(failureText("to.xlsx", source), tr("表や文字が見つかりませんでした"));
    EXPECT_EQ(failureText("to.csv", source), tr("表や文字が見つかりませんでした"));
    // After both failures the source is alone in the folder: no empty workbook or CSV file is left
    // behind.
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("drawing.pdf")});
}

TEST_F(PdfRoutes, CopyingTextPutsTheReconstructedTextOnTheClipboard) {
    TempFolder dir;
    const QString source = dir.put(QStringLiteral("paper.pdf"), fixture("two-column.pdf"));
    const EngineResult result = Engine().run("util.copytext", {source});
    // The text is optional in the result, so its presence is asserted before it is dereferenced
    // below.
    ASSERT_TRUE(result.clipboardText);
    EXPECT_EQ(result.message, tr("テキストをコピーしました"));
    // Copying answers through clipboardText alone; it names no output file, and the folder check
    // at the end confirms that none was written.
    EXPECT_TRUE(result.outputs.empty());
    // Paragraphs whole, hyphenated words joined, columns one after the other.
    const QString& text = *result.clipboardText;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Reading Order in Two Columns\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("reading configuration interpretation")));
    EXPECT_LT(text.indexOf(QStringLiteral("2 Related Work")), text.indexOf(QStringLiteral("3 Method")));
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("paper.pdf")});
}

TEST_F(PdfRoutes, TextOutputsKeepTheWordsOfFiguresThatPicturesWouldHold) {
    // A pie chart labelled North, West and South: a picture in Markdown, words in the text.
    TempFolder dir;
    const QString source = dir.put(QStringLiteral("charts.pdf"), fixture("vector-charts.pdf"));
    const EngineResult text = Engine().run("to.txt", {source});
    ASSERT_EQ(text.outputs.size(), 1u);
    const QString written = QString::fromUtf8(TempFolder::read(text.outputs.front()));
    const EngineResult copied = Engine().run("util.copytext", {source});
    ASSERT_TRUE(copied.clipboardText);
    // Both texts go through the same checks, because the text file and the clipboard have to keep
    // the chart's labels as well as the sentences around it.
    for (const QString& got : {written, *copied.clipboardText})
        for (const char* word : {"North", "West", "South", "Sales grew", "margin improved"})
            EXPECT_TRUE(got.contains(QString::fromUtf8(word))) << word;
    const EngineResult markdown = Engine().run("to.md", {source});
    // Fails for a missing folder as well as for an empty one, since both give an empty list. It
    // shows that the same PDF does yield a picture in Markdown.
    EXPECT_FALSE(entries(dir.path(QStringLiteral("charts_images"))).isEmpty());
}

TEST_F(PdfRoutes, TheTitleIsTheFilesTextAndNeverANameOrMarkup) {
    TempFolder dir;
    // In a PDF string parentheses delimit the value, so those inside the title are escaped with a
    // backslash, which C++ needs doubled. The title mixes markup, an ampersand and quotes, and
    // ends in a file extension.
    const QString source =
        dir.put(QStringLiteral("memo.pdf"),
                zelk::testing::pdfOfPages({zelk::testing::textPage(400, 400, "Some text")}, {},
                                          "/Title (<img src=x onerror=alert\\(1\\)> & \"more\".docx)"));
    const EngineResult html = Engine().run("to.html", {source});
    ASSERT_EQ(html.outputs, std::vector<QString>{dir.path(QStringLiteral("memo.html"))});
    const QString page = QString::fromUtf8(TempFolder::read(html.outputs.front()));
    // The extension is gone and each special character is escaped once: < becomes &lt;, & becomes
    // &amp; and the quotes become &quot;. Escaping twice would give &amp;lt; and fail here.
    EXPECT_TRUE(
        page.contains(QStringLiteral("<title>&lt;img src=x onerror=alert(1)&gt; &amp; &quot;more&quot;</title>")))
        << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("<img src=x")));

    const EngineResult word = Engine().run("to.docx", {source});
    ASSERT_EQ(word.outputs, std::vector<QString>{dir.path(QStringLiteral("memo.docx"))});
    // The package part is read raw first, because a reader would undo the escaping and hide a
    // mistake in it.
    const ZipReader zip(TempFolder::read(word.outputs.front()));
    const std::optional<ZipEntry> entry = zip.entry(QStringLiteral("docProps/core.xml"));
    ASSERT_TRUE(entry);
    const QString core = QString::fromUtf8(zip.data(*entry));
    // The expected text stops before the quotes, which XML allows unescaped in element text, so
    // either way of writing them passes.
    EXPECT_TRUE(core.contains(QStringLiteral("&lt;img src=x onerror=alert(1)&gt; &amp;"))) << core.toStdString();
    // Read back through the reader, the title is the plain text again, without the .docx ending.
    EXPECT_EQ(DocxReader::model(word.outputs.front()).title, QStringLiteral("<img src=x onerror=alert(1)> & \"more\""));
}

TEST_F(PdfRoutes, ProgressNeverGoesBackAndCancellingWritesNothing) {
    TempFolder dir;
    const QString source = dir.put(QStringLiteral("報告.pdf"), fixture("jp-report.pdf"));
    std::vector<double> seen;
    Engine().run("to.md", {source}, [&](double v) { seen.push_back(v); });
    // Five reports are the least that make the order check meaningful, and they guarantee that
    // front() and back() exist.
    ASSERT_GE(seen.size(), 5u);
    // Equal neighbours pass: progress may stand still, but it may not fall.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 1);

    // Cancelled while the pages are analysed.
    for (const char* action : {"to.docx", "to.xlsx", "util.copytext"}) {
        SCOPED_TRACE(action);
        int asked = 0;
        bool cancelled = false;
        try {
            // The first four questions are answered with no, the fifth and all later ones with
            // yes, so the run has begun when it is told to stop. The empty third argument means
            // that no progress is reported.
            Engine().run(action, {source}, {}, [&] { return ++asked > 4; });
        } catch (const EngineError& e) {
            // An EngineError of another kind leaves the flag false and fails the check below, so
            // an ordinary failure cannot pass for a cancellation.
            cancelled = e.kind() == EngineError::Kind::cancelled;
        }
        EXPECT_TRUE(cancelled);
    }
    // The Markdown file comes from the completed run above. The cancelled runs must add neither a
    // .docx nor an .xlsx, not even a partial one.
    EXPECT_EQ(entries(dir.path()), (QStringList{QStringLiteral("報告.md"), QStringLiteral("報告.pdf")}));
}

TEST_F(PdfRoutes, APdfIsAlreadyAPdfAndADamagedOneIsUnreadable) {
    TempFolder dir;
    const QString source = dir.put(QStringLiteral("a.pdf"), fixture("jp-report.pdf"));
    EXPECT_EQ(failureText("to.pdf", source), tr("すでにこの形式です"));
    // The header is that of a PDF but no object follows, so the failure has to come from reading
    // the file, not from its name or first bytes.
    const QString damaged = dir.put(QStringLiteral("b.pdf"), "%PDF-1.7\nnot really");
    // The expected text is built from the file name without its folder, so the message must not
    // show the full path.
    EXPECT_EQ(failureText("to.docx", damaged),
              ErrorText::describe(std::make_exception_ptr(DocIOError::unreadable(QStringLiteral("b.pdf")))));
}

TEST_F(PdfRoutes, AScannedPdfBecomesTextThroughRecognition) {
    // Recognition depends on language data installed on the machine. Both languages are needed for
    // the mixed page, and the test is skipped, not failed, when one is missing.
    const std::vector<QString> have = OcrService::standard().supportedLanguages();
    for (const char* tag : {"ja-JP", "en-US"})
        if (std::find(have.begin(), have.end(), QString::fromLatin1(tag)) == have.end())
            GTEST_SKIP() << "skipped: no tesseract language data for " << tag
                         << " (tesseract-ocr-jpn, tesseract-ocr-eng)";
    const QString japanese = QStringLiteral("スキャンした書類の文字");
    const QString english = QStringLiteral("Scanned document text");
    const zelk::testing::Scan scan = zelk::testing::scanOf({{japanese, 72, 100, 20}, {english, 72, 160, 20}}, 200);
    TempFolder dir;
    // The page is made from the scanned image, so the words have to come from recognition.
    const QString source = dir.put(QStringLiteral("scan.pdf"), PDFPageFactory::page(scan.image)->data());
    std::vector<double> seen;
    const EngineResult result = Engine().run("to.txt", {source}, [&](double v) { seen.push_back(v); });
    ASSERT_EQ(result.outputs, std::vector<QString>{dir.path(QStringLiteral("scan.txt"))});
    const QString text = QString::fromUtf8(TempFolder::read(result.outputs.front()));
    // Recognition may miss single characters, so nine tenths of them are enough; an exact
    // comparison would depend on the installed language data.
    EXPECT_GE(zelk::testing::characterRecall(japanese + english, text), 0.9) << text.toStdString();
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

// Lists whose labels are letters and Roman numerals in parentheses or with a stop, as
// LibreOffice prints them (list-labels.pdf), keep those labels in every format.
TEST_F(PdfRoutes, ListsKeepTheirOwnLabels) {
    TempFolder dir;
    const QString source = dir.put(QStringLiteral("terms.pdf"), fixture("list-labels.pdf"));
    // Runs an action and gives the path of its one output. A lambda with a return value cannot use
    // ASSERT, so it records the failure and returns an empty path instead of reading the front of
    // an empty list.
    const auto output = [&](const char* action) {
        const EngineResult result = Engine().run(action, {source});
        EXPECT_EQ(result.outputs.size(), 1u);
        return result.outputs.empty() ? QString() : result.outputs.front();
    };
    struct Case {
        const char* action;
        QStringList expected;  // in this order
    };
    // Text and Markdown share this list: Markdown, too, must show "(a)" or "d." literally and not
    // renumber the items as 1, 2, 3.
    const QStringList asWritten = {"(a) the seller delivers the goods", "(b) the buyer pays the price",
                                   "(c) either party may end the contract", "(i) half on signing",
                                   "(ii) half on delivery", "d. notices are written", "e. the law of the seller applies",
                                   "1. read the terms", "2. sign both copies"};
    // HTML carries the labels in list attributes instead: type "a" for letters, "i" for Roman
    // numerals, and start 4 for the list that begins at "d.", the fourth letter. Plain numbers are
    // the default and need no attribute.
    const Case cases[] = {
        {"to.txt", asWritten},
        {"to.md", asWritten},
        {"to.html",
         {"<ol type=\"a\">", "the seller delivers", "<ol type=\"i\">", "half on signing", "<ol start=\"4\" type=\"a\">",
          "notices are written", "<ol>", "read the terms"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const QString text = QString::fromUtf8(TempFolder::read(output(c.action)));
        // Each search starts after the previous hit, so the entries must appear in the given
        // order. A missing entry leaves the position alone, and the entries after it are still
        // judged.
        qsizetype at = 0;
        for (const QString& expected : c.expected) {
            const qsizetype found = text.indexOf(expected, at);
            EXPECT_GE(found, 0) << expected.toStdString() << "\nin\n" << text.toStdString();
            if (found >= 0) at = found + expected.size();
        }
    }

    // In Word each list numbers in its own format.
    const ZipReader zip(TempFolder::read(output("to.docx")));
    const auto entry = zip.entry(QStringLiteral("word/numbering.xml"));
    ASSERT_TRUE(entry);
    const QString numbering = QString::fromUtf8(zip.data(*entry));
    // In a level's text %1 stands for its number: "(%1)" in lower letters from 1 prints (a), in
    // lower Roman (i), and "%1." from 4 prints d. The three elements are matched as one string, so
    // they must belong to the same level.
    for (const char* level : {"<w:start w:val=\"1\"/><w:numFmt w:val=\"lowerLetter\"/><w:lvlText w:val=\"(%1)\"/>",
                              "<w:start w:val=\"1\"/><w:numFmt w:val=\"lowerRoman\"/><w:lvlText w:val=\"(%1)\"/>",
                              "<w:start w:val=\"4\"/><w:numFmt w:val=\"lowerLetter\"/><w:lvlText w:val=\"%1.\"/>"}) {
        EXPECT_TRUE(numbering.contains(QLatin1String(level))) << level << "\n" << numbering.toStdString();
    }
}
