// Word documents built here as small packages, converted through the engine as the user
// converts them: notes in every target, fonts per script, table geometry and line breaks in
// the PDF, and the same words as pandoc reads.

#include "ZelkCore/Engine/Engine.h"
#include "ZelkCore/TempFolder.h"
#include "ZelkOffice/Docx/DocxReader.h"
#include "ZelkOffice/Docx/DocxWriter.h"
#include "ZelkOffice/Package/ZipReader.h"
#include "ZelkOffice/Package/ZipWriter.h"
#include "ZelkShared/Catalog/Act.h"

#include <gtest/gtest.h>
#include <poppler-qt6.h>

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <memory>

using namespace zelk;
using zelk::test::TempFolder;

namespace {

const char* const kNamespaces =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

QString para(const QString& inner, const QString& pPr = {}) {
    return QStringLiteral("<w:p>") + (pPr.isEmpty() ? QString() : "<w:pPr>" + pPr + "</w:pPr>") + inner + "</w:p>";
}
QString run(const QString& text, const QString& rPr = {}) {
    return QStringLiteral("<w:r>") + (rPr.isEmpty() ? QString() : "<w:rPr>" + rPr + "</w:rPr>") +
           "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}
QString footnote(int id) { return QStringLiteral("<w:r><w:footnoteReference w:id=\"%1\"/></w:r>").arg(id); }
QString endnote(int id) { return QStringLiteral("<w:r><w:endnoteReference w:id=\"%1\"/></w:r>").arg(id); }

// A Word package of a body, optional styles and optional notes (inside w:footnotes and
// w:endnotes, after the separators that Word writes).
struct WordPackage {
    QString styles;
    QString body;
    QString footnotes;
    QString endnotes;

    QByteArray build() const {
        const auto xml = [](const QString& root, const QString& inner) {
            return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:%1%2>%3</w:%1>")
                .arg(root, QLatin1String(kNamespaces), inner);
        };
        const auto separators = [](const char* element) {
            return QStringLiteral(
                       "<w:%1 w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:%1>"
                       "<w:%1 w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/>"
                       "</w:r></w:p></w:%1>")
                .arg(QLatin1String(element));
        };
        const QString relationship = QStringLiteral(
            "<Relationship Id=\"%1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "relationships/%2\" Target=\"%3\"/>");
        ZipWriter zip(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
        zip.addText("[Content_Types].xml",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/"
                    "package/2006/content-types\"><Default Extension=\"rels\" ContentType=\"application/"
                    "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
                    "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
                    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
                    "<Override PartName=\"/word/footnotes.xml\" ContentType=\"application/vnd.openxmlformats-"
                    "officedocument.wordprocessingml.footnotes+xml\"/><Override PartName=\"/word/endnotes.xml\" "
                    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.endnotes+xml\"/>"
                    "<Override PartName=\"/word/styles.xml\" ContentType=\"application/vnd.openxmlformats-"
                    "officedocument.wordprocessingml.styles+xml\"/></Types>",
                    true);
        zip.addText(
            "_rels/.rels",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/"
            "package/2006/relationships\">" +
                relationship.arg("rId1", "officeDocument", "word/document.xml") + "</Relationships>",
            true);
        QString rels;
        if (!styles.isEmpty()) {
            rels += relationship.arg("rIdS", "styles", "styles.xml");
            zip.addText("word/styles.xml", xml("styles", styles), true);
        }
        if (!footnotes.isEmpty()) {
            rels += relationship.arg("rIdF", "footnotes", "footnotes.xml");
            zip.addText("word/footnotes.xml", xml("footnotes", separators("footnote") + footnotes), true);
        }
        if (!endnotes.isEmpty()) {
            rels += relationship.arg("rIdE", "endnotes", "endnotes.xml");
            zip.addText("word/endnotes.xml", xml("endnotes", separators("endnote") + endnotes), true);
        }
        zip.addText(
            "word/_rels/document.xml.rels",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/"
            "package/2006/relationships\">" +
                rels + "</Relationships>",
            true);
        zip.addText("word/document.xml", xml("document", "<w:body>" + body + "</w:body>"), true);
        return zip.finalize();
    }
};

// The footnote fixture: two footnotes and an endnote, referred to from two paragraphs.
WordPackage notesDocument() {
    const QString ownMark = QStringLiteral("<w:r><w:footnoteRef/></w:r>");
    WordPackage package;
    package.body = para(run("Intro text with a note") + footnote(1) + run(" and an endnote") + endnote(1) + run(".")) +
                   para(run("Another line") + footnote(2));
    package.footnotes =
        QStringLiteral("<w:footnote w:id=\"1\">%1</w:footnote><w:footnote w:id=\"2\">%2</w:footnote>")
            .arg(para(ownMark + run(" First note text.")), para(ownMark + run(" Second note, with more words.")));
    package.endnotes = QStringLiteral("<w:endnote w:id=\"1\">%1</w:endnote>")
                           .arg(para("<w:r><w:endnoteRef/></w:r>" + run(" Endnote text here.")));
    return package;
}

// The output of one action on the package, saved as report.docx.
QString convert(const TempFolder& dir, const WordPackage& package, std::string_view action) {
    const QString source = dir.put("report.docx", package.build());
    const EngineResult result = Engine().run(action, {source});
    EXPECT_EQ(result.outputs.size(), 1u);
    return result.outputs.empty() ? QString() : result.outputs.front();
}

std::unique_ptr<Poppler::Document> loadPDF(const QString& path) { return Poppler::Document::load(path); }

QString pdfText(const Poppler::Document& pdf) {
    QString text;
    for (int i = 0; i < pdf.numPages(); ++i) text += pdf.page(i)->text(QRectF()) + u'\n';
    return text;
}

// The words of page 0 with their boxes, in reading order.
std::vector<std::pair<QString, QRectF>> words(const Poppler::Document& pdf) {
    std::vector<std::pair<QString, QRectF>> out;
    for (const std::unique_ptr<Poppler::TextBox>& box : pdf.page(0)->textList())
        out.emplace_back(box->text(), box->boundingBox());
    return out;
}

QRectF boxOf(const std::vector<std::pair<QString, QRectF>>& list, const QString& word) {
    for (const auto& [text, box] : list)
        if (text == word) return box;
    ADD_FAILURE() << "no word " << word.toStdString();
    return {};
}

QStringList wordsOf(const QString& text) {
    static const QRegularExpression word(QStringLiteral("\\w+"), QRegularExpression::UseUnicodePropertiesOption);
    QStringList out;
    for (auto it = word.globalMatch(text); it.hasNext();) out << it.next().captured();
    return out;
}

TEST(WordDocuments, NotesReachEveryTarget) {
    struct Case {
        const char* name;
        std::string_view action;
        QStringList expected;  // in the output's text, in this order
    };
    const Case cases[] = {
        {"plain text",
         Act::toTXT,
         {"Intro text with a note[1] and an endnote[2].", "Another line[3]", "[1] First note text.",
          "[2] Endnote text here.", "[3] Second note, with more words."}},
        {"Markdown",
         Act::toMD,
         {"Intro text with a note[^1] and an endnote[^2].", "Another line[^3]", "[^1]: First note text.",
          "[^2]: Endnote text here.", "[^3]: Second note, with more words."}},
        {"HTML",
         Act::toHTML,
         {"note<sup><a href=\"#fn1\">1</a></sup> and an endnote<sup><a href=\"#fn2\">2</a></sup>.",
          "<li id=\"fn1\"><p>First note text.</p></li>", "<li id=\"fn2\"><p>Endnote text here.</p></li>",
          "<li id=\"fn3\"><p>Second note, with more words.</p></li>"}},
        {"PDF",
         Act::toPDF,
         {"Intro text with a note1 and an endnote2.", "Another line3", "1 First note text.", "2 Endnote text here.",
          "3 Second note, with more words."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const QString output = convert(dir, notesDocument(), c.action);
        QString text;
        if (c.action == Act::toPDF) {
            const std::unique_ptr<Poppler::Document> pdf = loadPDF(output);
            ASSERT_TRUE(pdf);
            text = pdfText(*pdf).simplified();
        } else {
            text = QString::fromUtf8(TempFolder::read(output));
        }
        qsizetype at = 0;
        for (const QString& expected : c.expected) {
            const qsizetype found = text.indexOf(expected, at);
            EXPECT_GE(found, 0) << expected.toStdString() << "\nin\n" << text.toStdString();
            if (found >= 0) at = found + expected.size();
        }
    }
}

// Reading the footnote fixture through pandoc and through our plain text gives the same
// words, notes and their numbers included.
TEST(WordDocuments, PlainTextHasTheWordsPandocReads) {
    const QString pandoc = QStandardPaths::findExecutable(QStringLiteral("pandoc"));
    if (pandoc.isEmpty()) GTEST_SKIP() << "pandoc is not installed";
    TempFolder dir;
    const QString ours = convert(dir, notesDocument(), Act::toTXT);
    QProcess process;
    process.start(pandoc, {QStringLiteral("-f"), QStringLiteral("docx"), QStringLiteral("-t"), QStringLiteral("plain"),
                           dir.path("report.docx")});
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QStringList theirs = wordsOf(QString::fromUtf8(process.readAllStandardOutput()));
    ASSERT_FALSE(theirs.isEmpty());
    EXPECT_EQ(wordsOf(QString::fromUtf8(TempFolder::read(ours))), theirs);
}

// An italic run holding Japanese and Latin text: the Latin words keep the document's Latin
// font in its italic face; only the Japanese characters take the Japanese font.
TEST(WordDocuments, LatinTextInAJapaneseRunKeepsItsItalicFace) {
    WordPackage package;
    package.styles = QStringLiteral(
        "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Liberation Serif\" w:hAnsi=\"Liberation Serif\" "
        "w:eastAsia=\"MS Mincho\"/><w:sz w:val=\"21\"/></w:rPr></w:rPrDefault></w:docDefaults>");
    package.body = para(run("日本語の文章と italic words と日本語。", "<w:i/>") + run(" plain", "<w:b/>"));
    TempFolder dir;
    const std::unique_ptr<Poppler::Document> pdf = loadPDF(convert(dir, package, Act::toPDF));
    ASSERT_TRUE(pdf);
    QStringList fonts;
    for (const Poppler::FontInfo& font : pdf->fonts()) fonts << font.name().section(u'+', -1);
    EXPECT_TRUE(fonts.contains(QStringLiteral("LiberationSerif-Italic"))) << fonts.join(u' ').toStdString();
    EXPECT_TRUE(fonts.contains(QStringLiteral("LiberationSerif-Bold"))) << fonts.join(u' ').toStdString();
    EXPECT_EQ(pdfText(*pdf).simplified(), QStringLiteral("日本語の文章と italic words と日本語。 plain"));
}

// A table of 20 grid columns keeps the widths of its grid: the wide first column holds its
// text on one line; a centred and a right-aligned cell stand where their alignment puts
// them.
TEST(WordDocuments, TableKeepsItsGridAndItsCellAlignment) {
    QString grid = QStringLiteral("<w:gridCol w:w=\"3000\"/>");
    for (int c = 1; c < 20; ++c) grid += QStringLiteral("<w:gridCol w:w=\"300\"/>");
    const auto row = [](const QString& first, const QString& jc) {
        QString out = QStringLiteral("<w:tr><w:tc>") +
                      para(run(first), jc.isEmpty() ? QString() : "<w:jc w:val=\"" + jc + "\"/>") +
                      QStringLiteral("</w:tc>");
        for (int c = 1; c < 20; ++c) out += QStringLiteral("<w:tc>") + para(run("x")) + QStringLiteral("</w:tc>");
        return out + QStringLiteral("</w:tr>");
    };
    WordPackage package;
    package.body = QStringLiteral("<w:tbl><w:tblGrid>") + grid + QStringLiteral("</w:tblGrid>") +
                   row("Supply and installation", {}) + row("Centred", "center") + row("Right", "right") +
                   QStringLiteral("</w:tbl>");
    TempFolder dir;
    const std::unique_ptr<Poppler::Document> pdf = loadPDF(convert(dir, package, Act::toPDF));
    ASSERT_TRUE(pdf);
    const auto list = words(*pdf);
    // The first column is 150 pt wide from the left margin at 60 pt, with 5.4 pt of margin
    // inside each side.
    const QRectF supply = boxOf(list, "Supply");
    const QRectF installation = boxOf(list, "installation");
    EXPECT_NEAR(supply.center().y(), installation.center().y(), 1);
    EXPECT_NEAR(supply.left(), 60 + 5.4, 1.5);
    EXPECT_NEAR(boxOf(list, "Centred").center().x(), 60 + 75, 1.5);
    EXPECT_NEAR(boxOf(list, "Right").right(), 60 + 150 - 5.4, 1.5);
}

// A line break inside a paragraph breaks the line only: the next line follows at the line's
// height, without the space that separates paragraphs (10 points after each, from the
// document defaults).
TEST(WordDocuments, LineBreakStaysInsideItsParagraph) {
    WordPackage package;
    package.styles = QStringLiteral(
        "<w:docDefaults><w:pPrDefault><w:pPr><w:spacing w:after=\"200\"/></w:pPr></w:pPrDefault></w:docDefaults>");
    package.body = para(run("first") + QStringLiteral("<w:r><w:br/></w:r>") + run("second")) + para(run("third"));
    TempFolder dir;
    const std::unique_ptr<Poppler::Document> pdf = loadPDF(convert(dir, package, Act::toPDF));
    ASSERT_TRUE(pdf);
    const auto list = words(*pdf);
    const double lineGap = boxOf(list, "second").top() - boxOf(list, "first").top();
    const double paragraphGap = boxOf(list, "third").top() - boxOf(list, "second").top();
    EXPECT_GT(lineGap, 5);
    EXPECT_LT(lineGap + 4, paragraphGap);
}

}  // namespace

// Superscript and subscript runs stay raised and lowered: in the PDF beside their line, in
// HTML as sup and sub, in Word as they were; Markdown and text keep their characters.
TEST(WordDocuments, SuperscriptAndSubscriptKeepTheirPlace) {
    WordPackage package;
    package.body = para(run("Area x") + run("2", "<w:vertAlign w:val=\"superscript\"/>") + run(" of H") +
                        run("2", "<w:vertAlign w:val=\"subscript\"/>") + run("O."));
    TempFolder dir;

    const QString html = QString::fromUtf8(TempFolder::read(convert(dir, package, Act::toHTML)));
    EXPECT_TRUE(html.contains("Area x<sup>2</sup> of H<sub>2</sub>O.")) << html.toStdString();
    const QString markdown = QString::fromUtf8(TempFolder::read(convert(dir, package, Act::toMD)));
    EXPECT_TRUE(markdown.contains("Area x2 of H2O.")) << markdown.toStdString();

    // Word files are not converted to Word: the model they read into is written again.
    const QByteArray docx = DocxWriter::data(DocxReader::modelFromData(package.build()));
    const ZipReader zip(docx);
    const auto entry = zip.entry(QStringLiteral("word/document.xml"));
    ASSERT_TRUE(entry);
    const QString word = QString::fromUtf8(zip.data(*entry));
    EXPECT_TRUE(word.contains("<w:vertAlign w:val=\"superscript\"/></w:rPr><w:t xml:space=\"preserve\">2"))
        << word.toStdString();
    EXPECT_TRUE(word.contains("<w:vertAlign w:val=\"subscript\"/></w:rPr><w:t xml:space=\"preserve\">2"))
        << word.toStdString();

    const std::unique_ptr<Poppler::Document> pdf = loadPDF(convert(dir, package, Act::toPDF));
    ASSERT_TRUE(pdf);
    // The words of the line: the raised 2 stands higher than the x, the lowered one lower
    // than the H, both smaller.
    const auto list = words(*pdf);
    std::vector<QRectF> twos;
    for (const auto& [text, box] : list)
        if (text == "2") twos.push_back(box);
    ASSERT_EQ(twos.size(), 2u);
    const QRectF x = boxOf(list, "x"), h = boxOf(list, "H");
    EXPECT_LT(twos[0].center().y(), x.center().y() - 2);
    EXPECT_LT(twos[0].height(), x.height());
    EXPECT_GT(twos[1].center().y(), h.center().y() + 2);
    EXPECT_LT(twos[1].height(), h.height());
}

// Headers and footers of a document made with python-docx and of the same document saved
// again by LibreOffice (tests/fixtures/docx/sources/make_headers.py): a title page of its own,
// even pages apart, page fields whose stored results (9, 99, 5) are not the page's, and a
// second section with a header of its own that keeps the first section's footer.
TEST(WordDocuments, HeadersAndFootersStandOnEveryPage) {
    // The text of each page, as LibreOffice prints the document.
    const std::vector<QStringList> pages = {
        {"Title page header", "Body of page 1."},
        {"Even header 2", "Body of page 2.", "Even footer"},
        {"Annual report", "Odd", "3", "Body of page 3.", "Page 3 of 5"},
        {"Even header 4", "Body of page 4.", "Even footer"},
        {"Appendix header", "Body of page 5, the appendix.", "Page 5 of 5"},
    };
    for (const char* name : {"headers-footers.docx", "headers-footers-lo.docx"}) {
        SCOPED_TRACE(name);
        TempFolder dir;
        QFile file(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/docx/") + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString source = dir.put("report.docx", file.readAll());
        const auto output = [&](std::string_view action) {
            const EngineResult result = Engine().run(action, {source});
            EXPECT_EQ(result.outputs.size(), 1u);
            return result.outputs.empty() ? QString() : result.outputs.front();
        };

        const std::unique_ptr<Poppler::Document> pdf = loadPDF(output(Act::toPDF));
        ASSERT_TRUE(pdf);
        ASSERT_EQ(pdf->numPages(), static_cast<int>(pages.size()));
        for (int i = 0; i < pdf->numPages(); ++i) {
            const QString text = pdf->page(i)->text(QRectF()).simplified();
            qsizetype at = 0;
            for (const QString& expected : pages[static_cast<std::size_t>(i)]) {
                const qsizetype found = text.indexOf(expected, at);
                EXPECT_GE(found, 0) << "page " << i + 1 << ": " << expected.toStdString() << " in " << text.toStdString();
                if (found >= 0) at = found + expected.size();
            }
            EXPECT_FALSE(text.contains(QStringLiteral("9"))) << text.toStdString();
            if (i == 0) {
                EXPECT_FALSE(text.contains(QStringLiteral("Page"))) << text.toStdString();
            }
        }
        // Drawn where they can be seen, in the margins above and below the text.
        const QImage third = pdf->page(2)->renderToImage(72, 72);
        const auto inked = [&](int top, int bottom) {
            int dark = 0;
            for (int y = std::max(top, 0); y < std::min(bottom, third.height()); ++y)
                for (int x = 0; x < third.width(); ++x) dark += qGray(third.pixel(x, y)) < 128;
            return dark;
        };
        EXPECT_GT(inked(0, 58), 40);
        EXPECT_GT(inked(third.height() - 58, third.height()), 40);

        // Outputs without pages keep the text once, the page fields left out.
        const QString html = QString::fromUtf8(TempFolder::read(output(Act::toHTML)));
        EXPECT_TRUE(html.contains(QStringLiteral("<header>\n<p>Annual report\tOdd</p>\n</header>"))) << html.toStdString();
        EXPECT_TRUE(html.contains(QStringLiteral("<footer>\n<p>Page of</p>\n</footer>"))) << html.toStdString();
        const QString markdown = QString::fromUtf8(TempFolder::read(output(Act::toMD)));
        EXPECT_TRUE(markdown.startsWith(QStringLiteral("Annual report\tOdd\n\nBody of page 1."))) << markdown.toStdString();
        EXPECT_TRUE(markdown.endsWith(QStringLiteral("appendix.\n\nPage of\n"))) << markdown.toStdString();
        const QString text = QString::fromUtf8(TempFolder::read(output(Act::toTXT)));
        EXPECT_TRUE(text.startsWith(QStringLiteral("Annual report\tOdd\n\nBody of page 1."))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("appendix.\n\nPage of\n"))) << text.toStdString();
        for (const QString& out : {html, markdown, text}) {
            EXPECT_FALSE(out.contains(DocPageTexts::kPageNumber) || out.contains(DocPageTexts::kPageCount));
        }
    }
}
