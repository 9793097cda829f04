// Word files made by other programs, opened for editing: LibreOffice's (tests/fixtures), the
// Word library of Debian's Python (made while the test runs) and the Word-made template that
// library ships.

#include "ZelkDoc/Attributed/AttributedText.h"
#include "ZelkOffice/DocxEdit/DocxDocument.h"
#include "support/Pictures.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QTextTableCell>

#include <gtest/gtest.h>

namespace zelk {
namespace {

using namespace AttributedText;

// Renders one block so that text comparisons also show what the editor stores in formats. Text
// marked synthetic, such as list labels, is put in angle brackets; raw placeholders made of
// zero-width spaces become one middle dot per character, which makes them visible and countable.
QString blockText(const QTextBlock& block) {
    QString out;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        // Pictures come first, because the text of their fragment is just an object replacement
        // character. One that carries its run XML is shown with its size in points, another as
        // kept.
        if (format.isImageFormat()) {
            const QTextImageFormat image = format.toImageFormat();
            out += image.hasProperty(kDocxRunXML) ? QStringLiteral("[picture %1x%2]")
                                                        .arg(qRound(pointsFrom(image.width())))
                                                        .arg(qRound(pointsFrom(image.height())))
                                                  : QStringLiteral("[kept]");
            continue;
        }
        const QString text = fragment.text();
        if (format.hasProperty(kDocxSynthetic))
            out += QLatin1Char('<') + text + QLatin1Char('>');
        else if (format.hasProperty(kDocxRaw) && text == QString(QChar(0x200B)).repeated(text.size()))
            out += QString(QChar(0xB7)).repeated(text.size());
        else
            out += text;
    }
    return out;
}

// Paragraphs, tables and cells, one a line; Qt's empty blocks beside tables left out.
std::string dump(const QTextDocument& doc) {
    QStringList lines;
    // A frame iterator stops at either a child frame or a block, so tables and paragraphs come out
    // in document order.
    for (auto it = doc.rootFrame()->begin(); !it.atEnd(); ++it) {
        if (const auto* table = qobject_cast<const QTextTable*>(it.currentFrame())) {
            lines << QStringLiteral("table %1x%2").arg(table->rows()).arg(table->columns());
            for (int r = 0; r < table->rows(); ++r) {
                for (int c = 0; c < table->columns(); ++c) {
                    const QTextTableCell cell = table->cellAt(r, c);
                    // cellAt returns the merged cell for each position it covers. Printing it at
                    // its top left corner alone avoids repeats: for a 1x2 span at 0,0 the position
                    // 0,1 reports column 0 and is skipped.
                    if (cell.row() != r || cell.column() != c) continue;
                    QStringList texts;
                    for (auto in = cell.begin(); !in.atEnd(); ++in)
                        if (in.currentBlock().isValid()) texts << blockText(in.currentBlock());
                    const QString span = cell.rowSpan() > 1 || cell.columnSpan() > 1
                                             ? QStringLiteral(" %1x%2").arg(cell.rowSpan()).arg(cell.columnSpan())
                                             : QString();
                    lines << QStringLiteral("  %1,%2%3: ").arg(r).arg(c).arg(span) + texts.join(QStringLiteral(" ¶ "));
                }
            }
        } else if (const QTextBlock block = it.currentBlock(); block.isValid()) {
            // The length includes the block separator, so 1 means no text. An empty paragraph with
            // an ordinal is still printed as an empty line, as after the table in
            // notes-table.docx.
            if (!block.blockFormat().hasProperty(kDocxOrdinal) && block.length() <= 1) continue;
            lines << blockText(block);
        }
    }
    return lines.join(QLatin1Char('\n')).toStdString();
}

// A failed open is recorded as a test failure, and the caller goes on with empty bytes.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << "cannot read " << path.toStdString();
    return file.readAll();
}

// Keeps a header or footer that is absent apart from one that is present but empty.
std::string plain(const std::shared_ptr<const QTextDocument>& text) {
    return text ? text->toPlainText().toStdString() : std::string("(none)");
}

// Gives the format of the first fragment that contains the whole text. Text split over two
// fragments is not found; that adds a failure and returns a default format.
QTextCharFormat formatOf(const QTextDocument& doc, const QString& text) {
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text().contains(text)) return it.fragment().charFormat();
    ADD_FAILURE() << "no fragment holds " << text.toStdString();
    return {};
}

TEST(DocxEditFileTest, LibreOfficeDocuments) {
    struct Case {
        const char* path;
        const char* text;
        const char* header;
        const char* footer;
    };
    // Expected dumps. Spans are written as rows x columns, so 1x2 is one row high and two columns
    // wide. U+2028 is a line break inside a paragraph and \f a page break. In the last footer
    // U+E010 and U+E011 hold the places of the page number and the page count.
    const Case cases[] = {
        {"docx/structure.docx",
         "Chapter\nIntro with bold text.\nSection\n<1.>one\n<2.>two\n<a)>two.a\nbetween\n<1.>again one\n<•>dot\n"
         "table 3x3\n  0,0 1x2: wide\n  0,2: h3\n  1,0 2x1: tall\n  1,1: b2\n  1,2: b3\n  2,1: c2\n  2,2: c3\n"
         "\fAfter the break\n日本語の段落です。",
         "(none)", "(none)"},
        // Footnote references are kept as they are, not shown; Word documents end in a
        // paragraph, after the table here.
        {"docx/notes-table.docx",
         "Body text· and more·.\nfirst line\u2028second line\n日本語と italic の混在\n"
         "table 1x3\n  0,0: Description of the work\n  0,1: mid\n  0,2: 9 ¶ 10\n",
         "(none)", "(none)"},
        {"docx/picture-textbox.docx", "Picture follows[picture 144x72]\nAnchor[kept]\nLast", "(none)", "(none)"},
        // Made from sources/lists-table-fields.fodt beside it (make-fixtures.sh).
        {"docxedit/lists-table-fields.docx",
         "Opening blue bold words.\n<I.>alpha\n<a)>alpha one\n<b)>alpha two\n<II.>beta\n"
         "table 2x3\n  0,0 1x2: span two\n  0,2 2x1: down\n  1,0: x\n  1,1: y\nright aligned",
         "LibreOffice header", "\uE010 of \uE011"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const DocxDocument document(readFile(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/") + c.path));
        EXPECT_EQ(dump(*document.attributed()), c.text);
        const std::optional<DocxHeaderFooter>& hf = document.headerFooter();
        // A document without header data and one whose header is null both come out as "(none)".
        EXPECT_EQ(hf ? plain(hf->header) : "(none)", c.header);
        EXPECT_EQ(hf ? plain(hf->footer) : "(none)", c.footer);
        EXPECT_FALSE(document.hasTrackedChanges());
    }
    const DocxDocument lists(readFile(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/docxedit/lists-table-fields.docx")));
    const QTextCharFormat blue = formatOf(*lists.attributed(), QStringLiteral("blue bold"));
    EXPECT_TRUE(blue.font().bold());
    EXPECT_EQ(blue.foreground().color(), QColor(0, 0, 255));
    // 1417 twentieths of a point, the unit of margins in Word files.
    EXPECT_DOUBLE_EQ(lists.page().marginLeft, 70.85);
    // Filling in page 2 of 7 replaces both placeholders of the stored footer.
    EXPECT_EQ(lists.headerFooter()->footerFor(2, 7)->toPlainText(), QStringLiteral("2 of 7"));
    QTextBlock right = lists.attributed()->lastBlock();
    EXPECT_EQ(right.text(), QStringLiteral("right aligned"));
    // The mask removes vertical flags, which would spoil the comparison.
    EXPECT_EQ(right.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
}

// Debian's own interpreter: the python3 first on PATH may not see Debian's packages.
const QString kPython = QStringLiteral("/usr/bin/python3");

// Tries the import itself instead of looking for a package. A missing interpreter, a timeout, a
// crash or a failed import gives false; the exit status is checked as well because the exit code
// means nothing after a crash.
bool hasWordLibrary() {
    if (!QFileInfo(kPython).isExecutable()) return false;
    QProcess probe;
    probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import docx")});
    return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// Run with -c, so sys.argv[1] is the output path and sys.argv[2] the picture. The page field is
// built from XML elements with "1" as its stored result, a number the later footer check must not
// get back.
const char* const kWordScript = R"(
import sys
from docx import Document
from docx.shared import Pt, Inches, RGBColor
from docx.enum.text import WD_ALIGN_PARAGRAPH
from docx.oxml import OxmlElement
from docx.oxml.ns import qn
out, png = sys.argv[1], sys.argv[2]
d = Document()
d.add_heading('Report', level=1)
p = d.add_paragraph('Plain, ')
r = p.add_run('bold'); r.bold = True
p.add_run(', ')
r = p.add_run('red italic'); r.italic = True; r.font.color.rgb = RGBColor(0xFF, 0, 0); r.font.size = Pt(14)
p.alignment = WD_ALIGN_PARAGRAPH.CENTER
for t in ['first', 'second']:
    d.add_paragraph(t, style='List Number')
d.add_paragraph('point', style='List Bullet')
t = d.add_table(rows=3, cols=3)
t.style = 'Table Grid'
for i in range(3):
    for j in range(3):
        t.cell(i, j).text = '%d%d' % (i, j)
t.cell(0, 0).merge(t.cell(0, 1)).text = 'wide'
t.cell(1, 2).merge(t.cell(2, 2)).text = 'tall'
d.add_paragraph().add_run().add_picture(png, width=Inches(2))
section = d.sections[0]
section.header.paragraphs[0].text = 'Header text'
footer = section.footer.paragraphs[0]
footer.add_run('Page ')
field = OxmlElement('w:fldSimple'); field.set(qn('w:instr'), 'PAGE')
r = OxmlElement('w:r'); t = OxmlElement('w:t'); t.text = '1'; r.append(t); field.append(r)
footer._p.append(field)
d.add_page_break()
d.add_paragraph('The end')
d.save(out)
)";

TEST(DocxEditFileTest, DocumentsOfTheWordLibrary) {
    if (!hasWordLibrary()) GTEST_SKIP() << "python3-docx is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath(QStringLiteral("p.png"));
    const QString out = dir.filePath(QStringLiteral("made.docx"));
    // At 40 by 20 pixels the picture is twice as wide as high, so the script's width of two inches
    // gives the 144x72 points expected below.
    ASSERT_TRUE(testpictures::filled(40, 20, Qt::blue).save(png));
    QProcess process;
    process.start(kPython, {QStringLiteral("-c"), QString::fromUtf8(kWordScript), out, png});
    ASSERT_TRUE(process.waitForFinished(120000));
    // The interpreter's error output goes into the message, since a failing script is otherwise
    // hard to trace.
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    const DocxDocument document(readFile(out));
    // List Number and List Bullet number their paragraphs through the style's numbering.
    EXPECT_EQ(dump(*document.attributed()),
              "Report\nPlain, bold, red italic\n<1.\t>first\n<2.\t>second\n<•\t>point\n"
              "table 3x3\n  0,0 1x2: wide\n  0,2: 02\n  1,0: 10\n  1,1: 11\n  1,2 2x1: tall\n  2,0: 20\n  2,1: 21\n"
              "[picture 144x72]\n\f\nThe end");
    const QTextDocument& doc = *document.attributed();
    const QTextCharFormat red = formatOf(doc, QStringLiteral("red italic"));
    EXPECT_TRUE(red.font().italic());
    EXPECT_DOUBLE_EQ(red.font().pointSizeF(), 14);
    EXPECT_EQ(red.foreground().color(), QColor(255, 0, 0));
    EXPECT_TRUE(formatOf(doc, QStringLiteral("bold")).font().bold());
    // The block after the heading is the centred paragraph.
    EXPECT_EQ(doc.begin().next().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // The heading style of Word's template: larger and bold.
    EXPECT_GT(formatOf(doc, QStringLiteral("Report")).font().pointSizeF(), 12);
    // A fatal check, because the lines after it dereference the optional.
    ASSERT_TRUE(document.headerFooter());
    EXPECT_EQ(plain(document.headerFooter()->header), "Header text");
    // Page 4 replaces the stored "1"; the page count of 9 is not used by this footer.
    EXPECT_EQ(document.headerFooter()->footerFor(4, 9)->toPlainText(), QStringLiteral("Page 4"));
    // Word's template: Letter paper.
    EXPECT_DOUBLE_EQ(document.page().width, 612);
    EXPECT_DOUBLE_EQ(document.page().height, 792);
}

// Opens a document without any text, where page size and main part still have to be read.
TEST(DocxEditFileTest, TheWordMadeTemplateOfTheWordLibrary) {
    const QString path = QStringLiteral("/usr/lib/python3/dist-packages/docx/templates/default.docx");
    if (!QFileInfo::exists(path)) GTEST_SKIP() << "python3-docx is not installed";
    const DocxDocument document(readFile(path));
    EXPECT_EQ(document.attributed()->toPlainText(), QString());
    EXPECT_DOUBLE_EQ(document.page().width, 612);
    EXPECT_FALSE(document.hasTrackedChanges());
    EXPECT_EQ(document.mainPart(), QStringLiteral("word/document.xml"));
}

}  // namespace
}  // namespace zelk
