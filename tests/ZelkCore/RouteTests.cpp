// The standard routes on real files: every reader and writer of the table, end to end.
#include "ZelkCore/Engine/Engine.h"

#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkCore/TempFolder.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/ZipWriter.h"
#include "ZelkShared/Localization/Localization.h"

#include "ZelkOffice/Docx/DocxReader.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace zelk;
using zelk::test::TempFolder;

namespace {

// A minimal Word package; `sectPr` is put at the end of the body as written.
QByteArray docx(const QString& bodyText, const QString& sectPr = {}) {
    // The time is a constant in UTC, so neither the clock nor the time zone of the machine gets
    // into the package through it.
    ZipWriter zip(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    // The Override has to name the same part that is added below as word/document.xml. The rels
    // and xml defaults cover the other entries by extension.
    zip.add("[Content_Types].xml",
            R"(<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>
</Types>)",
            true);
    // Readers find the main document by following this root relationship, so its Target must stay
    // equal to the entry name of the document part.
    zip.add("_rels/.rels",
            R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>
</Relationships>)",
            true);
    // Each package starts with the same heading, so its plain text is the heading, a blank line,
    // then bodyText. The outline level sits on the paragraph itself because the package has no
    // styles part to define Heading1. Neither argument is escaped: bodyText must hold no raw & or
    // <. Both go into one arg call, so a "%2" inside bodyText would stay as text.
    QString document = QStringLiteral(
                           R"(<?xml version="1.0" encoding="UTF-8"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>
<w:p><w:pPr><w:pStyle w:val="Heading1"/><w:outlineLvl w:val="0"/></w:pPr><w:r><w:t>見出し</w:t></w:r></w:p>
<w:p><w:r><w:t>%1</w:t></w:r></w:p>%2</w:body></w:document>)")
                           .arg(bodyText, sectPr);
    zip.add("word/document.xml", document.toUtf8(), true);
    return zip.finalize();
}

// The picture travels inside the HTML as base64, so a test page needs no second file beside it.
// Its pixels are half transparent (alpha 128 of 255).
QString pngDataURI() {
    const QByteArray png =
        zelk::testpictures::encoded(zelk::testpictures::filled(4, 3, QColor(255, 0, 0, 128), QImage::Format_ARGB32));
    return "data:image/png;base64," + QString::fromLatin1(png.toBase64());
}

// Output of a poppler tool, or nothing when the tool is not installed.
std::optional<QString> popplerTool(const QString& tool, const QStringList& arguments) {
    // A missing tool gives nullopt, which lets a caller skip. A tool that is there but fails gives
    // an engaged, empty string, so the caller's text checks fail instead of being skipped.
    if (QStandardPaths::findExecutable(tool).isEmpty()) return std::nullopt;
    QProcess process;
    process.start(tool, arguments);
    // waitForFinished is false both when the process could not start and when it ran past 30
    // seconds.
    if (!process.waitForFinished(30'000) || process.exitCode() != 0) return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString contentOf(const QString& path) {
    if (path.endsWith(".pdf")) {
        // The final "-" sends the text to standard output, where popplerTool collects it, and
        // "-enc UTF-8" matches the decoding done there.
        auto text = popplerTool("pdftotext", {"-enc", "UTF-8", path, "-"});
        return text ? *text : QString::fromUtf8(TempFolder::read(path));
    }
    // A written Word file is checked by what our reader finds in it.
    if (path.endsWith(".docx")) return DocxReader::modelFromData(TempFolder::read(path)).plainText();
    return QString::fromUtf8(TempFolder::read(path));
}

}  // namespace

TEST(StandardRoutes, EveryConversionWritesItsOutputBesideTheSource) {
    TempFolder dir;
    const QString html = QStringLiteral(
        "<html><head><title>頁</title></head><body><h1>見出し</h1>"
        "<p>ウェブの本文 &amp; more</p></body></html>");
    // The expected text is a fragment to be found in the output, not the whole of it, so page
    // headers or surrounding markup do not matter. The output name is compared exactly.
    struct Case {
        const char* name;
        const char* source;
        QByteArray bytes;
        const char* action;
        const char* output;
        const char* expected;
    };
    // The rows cover alternative extensions too: docm and an upper-case DOTX carry the same
    // package bytes as docx, so what they test is the choice of reader by name. In "text to md"
    // the source is plain text, so its "#" must come out escaped and not turn into a heading.
    const Case cases[] = {
        {"docx to pdf", "報告.docx", docx("報告書の本文です"), "to.pdf", "報告.pdf", "報告書の本文です"},
        {"docx to md", "報告.docx", docx("報告書の本文です"), "to.md", "報告.md", "# 見出し\n\n報告書の本文です"},
        {"docx to txt", "報告.docx", docx("報告書の本文です"), "to.txt", "報告.txt", "報告書の本文です"},
        {"docx to html", "報告.docx", docx("報告書の本文です"), "to.html", "報告.html", "<p>報告書の本文です</p>"},
        {"docm to txt", "macro.docm", docx("マクロ付き"), "to.txt", "macro.txt", "マクロ付き"},
        {"dotx to txt", "template.DOTX", docx("ひな形"), "to.txt", "template.txt", "ひな形"},
        {"markdown to pdf", "readme.md", "# 題\n\n**太字**の段落", "to.pdf", "readme.pdf", "太字の段落"},
        {"markdown to txt", "readme.markdown", "- one\n- two", "to.txt", "readme.txt", "two"},
        {"markdown to html", "readme.mkd", "*em*", "to.html", "readme.html", "<em>em</em>"},
        {"text to pdf", "memo.txt", "メモの一行目\n\n二段落目", "to.pdf", "memo.pdf", "二段落目"},
        {"text to md", "memo.txt", "# not a heading", "to.md", "memo.md", "\\# not a heading"},
        {"text to html", "memo.txt", "a < b", "to.html", "memo.html", "<p>a &lt; b</p>"},
        {"html to pdf", "page.html", html.toUtf8(), "to.pdf", "page.pdf", "ウェブの本文 & more"},
        {"html to md", "page.htm", html.toUtf8(), "to.md", "page.md", "# 見出し"},
        {"html to txt", "page.xhtml", html.toUtf8(), "to.txt", "page.txt", "ウェブの本文 & more"},
        {"markdown to docx", "readme.md", "# 題\n\n**太字**の段落", "to.docx", "readme.docx", "題\n\n太字の段落"},
        {"text to docx", "memo.txt", "メモの一行目\n\n二段落目", "to.docx", "memo.docx", "二段落目"},
        {"html to docx", "page.html", html.toUtf8(), "to.docx", "page.docx", "ウェブの本文 & more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString source = dir.put(c.source, c.bytes);
        EngineResult result = Engine().run(c.action, {source});
        // This has to be an ASSERT: the lines below take the front of the outputs, which would be
        // undefined on an empty list.
        ASSERT_EQ(result.outputs, std::vector<QString>{dir.path(c.output)});
        EXPECT_TRUE(contentOf(result.outputs.front()).contains(QString::fromUtf8(c.expected)))
            << contentOf(result.outputs.front()).toStdString();
        EXPECT_EQ(result.detail, QString::fromUtf8(c.output));

        // The same conversion again never replaces the first output.
        EngineResult again = Engine().run(c.action, {source});
        // The expected second name puts " 2" before the last extension: "報告.pdf" becomes "報告
        // 2.pdf".
        QString second = dir.path(QString::fromUtf8(c.output)).replace(QRegularExpression("\\.(\\w+)$"), " 2.\\1");
        EXPECT_EQ(again.outputs, std::vector<QString>{second});
        // Every round removes its two outputs and its source, so the check after the loop sees
        // just what a conversion left behind by mistake.
        QFile::remove(result.outputs.front());
        QFile::remove(second);
        QFile::remove(source);
    }
    EXPECT_TRUE(dir.entries().isEmpty()) << dir.entries().join(", ").toStdString();
}

TEST(StandardRoutes, PdfOfAWordDocumentUsesItsPageSizeElseA4) {
    TempFolder dir;
    // 8391 x 11906 twentieths of a point: A5.
    QString a5 = dir.put("a5.docx", docx("小さい紙", R"(<w:sectPr><w:pgSz w:w="8391" w:h="11906"/></w:sectPr>)"));
    QString plain = dir.put("plain.docx", docx("ふつうの紙"));
    // Both files go through one run, which shows that the page size of the first does not carry
    // over to the second. The checks below rely on outputs coming in the order of the sources.
    EngineResult result = Engine().run("to.pdf", {a5, plain});
    ASSERT_EQ(result.outputs.size(), 2u);
    auto info = popplerTool("pdfinfo", {result.outputs[0]});
    if (!info) GTEST_SKIP() << "skipped: pdfinfo (poppler-utils) is not installed";
    // 8391 / 20 = 419.55 and 11906 / 20 = 595.3 points.
    EXPECT_TRUE(info->contains(QRegularExpression("Page size:\\s+419.55 x 595.3 pts"))) << info->toStdString();
    // The result is dereferenced without a check because the call above has already shown that
    // pdfinfo is installed. 595.28 x 841.89 points is A4, used when the document has no sectPr.
    EXPECT_TRUE(
        popplerTool("pdfinfo", {result.outputs[1]})->contains(QRegularExpression("Page size:\\s+595.28 x 841.89 pts")));
    EXPECT_TRUE(contentOf(result.outputs[0]).contains("小さい紙"));
}

TEST(StandardRoutes, SavedWordFixtureBecomesAPdfWithItsText) {
    TempFolder dir;
    const QByteArray saved = TempFolder::read(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/docx/structure.docx"));
    ASSERT_FALSE(saved.isEmpty());
    // The fixture is copied into the temporary folder because the PDF is written beside its
    // source, which would otherwise be the source tree.
    QString source = dir.put("structure.docx", saved);
    EngineResult result = Engine().run("to.pdf", {source});
    ASSERT_EQ(result.outputs, std::vector<QString>{dir.path("structure.pdf")});
    auto text = popplerTool("pdftotext", {"-enc", "UTF-8", result.outputs.front(), "-"});
    if (!text) GTEST_SKIP() << "skipped: pdftotext (poppler-utils) is not installed";
    for (const char* expected : {"Chapter", "Intro with bold text.", "Section", "two.a", "between"})
        EXPECT_TRUE(text->contains(expected)) << expected << "\n" << text->toStdString();
    // Whole points are fixed and decimals are left open, so differently rounded A4 sizes such as
    // 595.28 and 595.3 both pass.
    EXPECT_TRUE(popplerTool("pdfinfo", {result.outputs.front()})
                    ->contains(QRegularExpression("Page size:\\s+595\\.\\d+ x 841\\.\\d+ pts")));
}

TEST(StandardRoutes, MarkdownPicturesGoToAFolderNamedAfterTheOutput) {
    TempFolder dir;
    // The space in the file name is deliberate: it must stay a space in the folder name on disk
    // but become %20 in the Markdown link, where a bare space would end the target.
    QString page = dir.put("Q3 report.html", ("<p>図</p><img alt=\"Logo\" src=\"" + pngDataURI() + "\">").toUtf8());
    EngineResult result = Engine().run("to.md", {page});
    ASSERT_EQ(result.outputs, std::vector<QString>{dir.path("Q3 report.md")});
    EXPECT_TRUE(contentOf(result.outputs.front()).contains("![Logo](Q3%20report_images/image-001.png)"));
    EXPECT_EQ(dir.entries("Q3 report_images"), QStringList{"image-001.png"});
    // A null QImage means the file could not be decoded, so this checks the content of the picture
    // and not just its name.
    EXPECT_FALSE(QImage(dir.path("Q3 report_images/image-001.png")).isNull());
}

TEST(StandardRoutes, CopyTextTakesWordTextAndHtml) {
    TempFolder dir;
    QString word = dir.put("a.docx", docx("ワードの文"));
    QString text = dir.put("b.txt", "plain");
    QString page = dir.put("c.html", "<p>page</p>");
    QString markdown = dir.put("d.md", "**md**");
    EngineResult result = Engine().run("util.copytext", {word, text, page, markdown});
    // The texts follow the order of the arguments with a blank line between them. The Word file
    // gives two blocks, its heading and its body, and the Markdown file loses its asterisks.
    EXPECT_EQ(result.clipboardText, "見出し\n\nワードの文\n\nplain\n\npage\n\nmd");
    EXPECT_TRUE(result.outputs.empty());
}

TEST(StandardRoutes, BadInputFailsThatFileWithItsUserText) {
    TempFolder dir;
    struct Case {
        const char* name;
        const char* file;
        std::optional<QByteArray> bytes;  // nothing: the file does not exist
        const char* action;
        QString expected;
    };
    // The text goes through L, as the rows below do for theirs, so the comparison follows the
    // current language instead of a fixed one.
    const QString damaged = QString::fromStdString(L("ファイルが壊れているか、対応していない形式です"));
    // Cutting the package to 100 bytes removes the central directory, which a zip file keeps at
    // its end, while the start still looks like a zip. The last two rows use readable files: there
    // the action itself is refused, as source and target format are the same.
    const Case cases[] = {
        {"missing file", "gone.docx", std::nullopt, "to.pdf", ErrorText::describe(DocIOError::unreadable("gone.docx"))},
        {"text named docx", "fake.docx", QByteArray("just text"), "to.pdf", damaged},
        {"truncated package", "cut.docx", docx("x").left(100), "to.txt", damaged},
        {"legacy Word file cut short", "old.doc", QByteArray("\xD0\xCF\x11\xE0"), "to.pdf",
         ErrorText::describe(DocIOError::unreadable("old.doc"))},
        {"markdown to its own format", "same.md", QByteArray("x"), "to.md",
         QString::fromStdString(L("すでにこの形式です"))},
        {"same format", "same.txt", QByteArray("x"), "to.txt", QString::fromStdString(L("すでにこの形式です"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString path = c.bytes ? dir.put(c.file, *c.bytes) : dir.path(c.file);
        QString good = dir.put("good.html", "<p>good</p>");
        // Alone, the bad file makes the run throw. The catch takes std::exception because the rows
        // fail with different error types, and describe turns each into the text a user sees.
        try {
            Engine().run(c.action, {path});
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_EQ(ErrorText::describe(e), c.expected);
        }
        // With a file that converts, the run is a partial success naming the bad file.
        EngineResult partial = Engine().run(c.action, {path, good});
        EXPECT_EQ(partial.detail, QString::fromUtf8(c.file) + ": " + c.expected);
        EXPECT_EQ(partial.outputs.size(), 1u);
        // The good file and its output go first, so that the listing below can hold at most the
        // bad source, or nothing where that file never existed.
        for (const QString& o : partial.outputs) QFile::remove(o);
        QFile::remove(good);
        // Nothing is written for the bad file, and no temporary file is left.
        EXPECT_EQ(dir.entries(), c.bytes ? QStringList{QString::fromUtf8(c.file)} : QStringList{});
        QFile::remove(path);
    }
}

// A long PDF stops between its pages when the run is cancelled while it renders: nothing is
// written, no temporary file stays, and the run ends cancelled.
TEST(StandardRoutes, CancelledPdfStopsBetweenPagesAndWritesNothing) {
    TempFolder dir;
    QByteArray lines;
    for (int i = 0; i < 400; ++i) lines += "line " + QByteArray::number(i) + "\n";
    const QString source = dir.put("long.txt", lines);

    // The engine reports 0.4 when the model is read and 0.8 when it is rendered: a poll in
    // between comes from the renderer, and only that one answers "cancelled".
    double progress = 0;
    int pollsWhileRendering = 0;
    // The counter stands last in the condition, so polls outside the window neither count nor
    // cancel. Within it the first poll makes the count 1 and answers false, and the second makes
    // it 2 and answers true. Waiting for the second shows that the renderer asks again after it
    // has begun.
    auto cancelled = [&] { return progress >= 0.4 && progress < 0.8 && ++pollsWhileRendering >= 2; };
    try {
        Engine().run(
            "to.pdf", {source}, [&](double f) { progress = f; }, cancelled);
        ADD_FAILURE() << "the run was not cancelled";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.kind(), EngineError::Kind::cancelled);
    }
    // Exactly 2 means the first "cancelled" answer was obeyed: another poll while progress stood
    // in the window would have raised the count.
    EXPECT_EQ(pollsWhileRendering, 2);
    EXPECT_EQ(dir.entries(), QStringList{"long.txt"});

    // Not cancelled, the same file makes a PDF of several pages.
    EngineResult result = Engine().run("to.pdf", {source}, {}, [] { return false; });
    ASSERT_EQ(result.outputs.size(), 1u);
    EXPECT_EQ(dir.entries(), (QStringList{"long.pdf", "long.txt"}));
}
