// Thirty Word files made by different programs (LibreOffice, the Word library of Debian's
// Python, Word's own template, our converting writer, hand-built parts), each opened for
// editing and saved untouched: every part but the main one comes back byte for byte, the
// main part byte for byte outside its body and element for element inside it; the Word
// library reads every result, and LibreOffice lays each out on as many pages as the file it
// came from. Edited once each, they still open in both.

#include "ZelkDoc/Model/DocModel.h"
#include "ZelkOffice/Docx/DocxWriter.h"
#include "ZelkOffice/DocxEdit/DocxDocument.h"
#include "ZelkOffice/DocxEdit/Internal/DocxMainPart.h"
#include "ZelkOffice/Package/XNode.h"
#include "support/Pictures.h"
#include "support/WordPackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace zelk {
namespace {

using test::para;
using test::run;
using test::WordPackage;

const QString kPython = QStringLiteral("/usr/bin/python3");

bool hasWordLibrary() {
    if (!QFileInfo(kPython).isExecutable()) return false;
    QProcess probe;
    probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import docx")});
    return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// Writes one document per variant into the folder: argv[1] the folder, argv[2] a PNG.
const char* const kVariants = R"(
import os, sys
from docx import Document
from docx.shared import Pt, Inches, RGBColor, Cm
from docx.enum.text import WD_ALIGN_PARAGRAPH, WD_COLOR_INDEX, WD_UNDERLINE
from docx.enum.section import WD_ORIENT, WD_SECTION
from docx.oxml import OxmlElement
from docx.oxml.ns import qn
out, png = sys.argv[1], sys.argv[2]
def save(d, name): d.save(os.path.join(out, 'py-' + name + '.docx'))

d = Document()
d.add_heading('Report', 0)
p = d.add_paragraph('Plain, '); r = p.add_run('bold'); r.bold = True
r = p.add_run(' red italic'); r.italic = True; r.font.color.rgb = RGBColor(0xFF, 0, 0); r.font.size = Pt(14)
for t in ['first', 'second']: d.add_paragraph(t, style='List Number')
d.add_paragraph('point', style='List Bullet')
d.add_paragraph('deeper', style='List Bullet 2')
d.add_page_break()
d.add_paragraph('The end')
save(d, 'report')

d = Document()
for style in ['Title', 'Subtitle', 'Heading 1', 'Heading 2', 'Quote', 'Intense Quote', 'Caption', 'No Spacing']:
    d.add_paragraph(style + ' text', style=style)
d.core_properties.title = 'Styles'
save(d, 'styles')

d = Document()
t = d.add_table(rows=3, cols=3); t.style = 'Light Grid Accent 1'
for i in range(3):
    for j in range(3): t.cell(i, j).text = '%d%d' % (i, j)
t.cell(0, 0).merge(t.cell(0, 1)).text = 'wide'
t.cell(1, 2).merge(t.cell(2, 2)).text = 'tall'
inner = t.cell(2, 0).add_table(rows=2, cols=2)
for i in range(2):
    for j in range(2): inner.cell(i, j).text = 'in%d%d' % (i, j)
d.add_paragraph('after the table')
save(d, 'tables')

d = Document()
d.add_paragraph('portrait page')
s = d.add_section(WD_SECTION.NEW_PAGE)
s.orientation = WD_ORIENT.LANDSCAPE; s.page_width, s.page_height = s.page_height, s.page_width
s.header.is_linked_to_previous = False
s.header.paragraphs[0].text = 'landscape header'
d.add_paragraph('landscape page')
d.sections[0].footer.paragraphs[0].text = 'first footer'
save(d, 'sections')

d = Document()
p = d.add_paragraph()
r = p.add_run('Arial '); r.font.name = 'Arial'
r = p.add_run('明朝の文字 '); r._element.get_or_add_rPr().get_or_add_rFonts().set(qn('w:eastAsia'), 'ＭＳ 明朝')
r = p.add_run('marked '); r.font.highlight_color = WD_COLOR_INDEX.YELLOW
r = p.add_run('caps '); r.font.all_caps = True
r = p.add_run('hidden '); r.font.hidden = True
r = p.add_run('double'); r.font.underline = WD_UNDERLINE.DOUBLE
p = d.add_paragraph('indented and spaced')
p.paragraph_format.left_indent = Cm(2); p.paragraph_format.first_line_indent = Cm(-1)
p.paragraph_format.space_before = Pt(18); p.paragraph_format.line_spacing = 1.5
save(d, 'runs')

d = Document()
d.add_paragraph('two pictures')
d.add_paragraph().add_run().add_picture(png, width=Inches(2))
d.add_paragraph().add_run().add_picture(png, width=Cm(3), height=Cm(3))
save(d, 'pictures')

d = Document()
p = d.add_paragraph('see ')
link = OxmlElement('w:hyperlink')
link.set(qn('r:id'), d.part.relate_to('https://example.com/', 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink', is_external=True))
r = OxmlElement('w:r'); t = OxmlElement('w:t'); t.text = 'the site'; r.append(t); link.append(r); p._p.append(link)
p = d.add_paragraph('footer field below')
f = d.sections[0].footer.paragraphs[0]
fld = OxmlElement('w:fldSimple'); fld.set(qn('w:instr'), 'PAGE')
r = OxmlElement('w:r'); t = OxmlElement('w:t'); t.text = '1'; r.append(t); fld.append(r); f._p.append(fld)
save(d, 'links')

d = Document()
for i in range(300): d.add_paragraph('Paragraph %d of a long document, with enough words to wrap onto a second line now and then.' % i)
save(d, 'long')
)";

// Reads every file named on the command line; fails on the first it cannot read.
const char* const kReadAll = R"(
import sys
from docx import Document
for path in sys.argv[1:]:
    d = Document(path)
    print(path, len(d.paragraphs), len(d.tables))
)";

std::vector<DocModel> writerModels() {
    const auto text = [](const char* s) { return DocParagraph::fromText(QString::fromUtf8(s)); };
    std::vector<DocModel> models;
    DocModel plain;
    plain.title = QStringLiteral("Plain");
    plain.blocks = {DocBlock::heading(1, text("見出し")), DocBlock::paragraph(text("本文の段落です。")),
                    DocBlock::paragraph(DocParagraph({DocRun(QStringLiteral("a ")), [] {
                                                          DocRun bold(QStringLiteral("bold"));
                                                          bold.bold = true;
                                                          return bold;
                                                      }()}))};
    models.push_back(plain);
    DocModel lists;
    lists.blocks = {
        DocBlock::listItem(DocListItem{true, 0, 1, text("one")}), DocBlock::listItem(DocListItem{true, 1, {}, text("one.a")}),
        DocBlock::listItem(DocListItem{false, 0, {}, text("dot")}), DocBlock::quote(text("quoted")),
        DocBlock::code(QStringLiteral("int main() {}\n"), QStringLiteral("c"))};
    models.push_back(lists);
    DocTable table;
    table.headerRows = 1;
    table.rows = {{DocTableCell::fromText(QStringLiteral("名前")), DocTableCell::fromText(QStringLiteral("値"))},
                  {DocTableCell::fromText(QStringLiteral("a")), DocTableCell::fromText(QStringLiteral("1"))}};
    DocModel tables;
    tables.blocks = {DocBlock::table(table), DocBlock::pageBreak(), DocBlock::paragraph(text("after"))};
    models.push_back(tables);
    DocModel pictures;
    pictures.blocks = {
        DocBlock::image(DocImage::make(testpictures::encoded(testpictures::filled(40, 20, Qt::yellow)), DocImageFormat::png,
                                       40, 20, std::nullopt, std::nullopt, QStringLiteral("図"))),
        DocBlock::horizontalRule(), DocBlock::paragraph(text("終わり"))};
    models.push_back(pictures);
    DocModel many;
    for (int i = 0; i < 120; ++i) many.blocks.push_back(DocBlock::paragraph(text("繰り返しの段落、二ページ目に届くまで。")));
    models.push_back(many);
    DocModel mixed;
    mixed.bodyFontName = QStringLiteral("HiraginoSans-W3");
    mixed.blocks = {DocBlock::heading(2, text("Mixed")), DocBlock::table(table), DocBlock::listItem(DocListItem{true, 0, 3, text("three")})};
    models.push_back(mixed);
    return models;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << "cannot read " << path.toStdString();
    return file.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

void canonical(const XNode& node, QString& out) {
    out += QLatin1Char('<') + node.tag;
    QStringList attrs;
    for (const auto& [name, value] : node.attrs) attrs << name + QLatin1Char('=') + value;
    attrs.sort();
    out += QLatin1Char(' ') + attrs.join(QLatin1Char(' ')) + QLatin1Char('>');
    out += node.tag == QLatin1String("w:t") || node.tag == QLatin1String("w:instrText") ? node.text : node.text.trimmed();
    for (const XNode& child : node.children) canonical(child, out);
    out += QStringLiteral("</>");
}

std::string canonicalBody(const QByteArray& xml) {
    const XNode root = XNode::parse(xml, QStringLiteral("main"));
    const XNode* body = root.child(QStringLiteral("w:body"));
    QString out;
    if (body) canonical(*body, out);
    return out.toStdString();
}

void expectRoundTrip(const QByteArray& opened, const QByteArray& saved, const QString& main) {
    const ZipReader before(opened);
    const ZipReader after(saved);
    EXPECT_EQ(after.entryNames(), before.entryNames());
    for (const QString& name : before.entryNames()) {
        if (name.compare(main, Qt::CaseInsensitive) == 0) continue;
        const std::optional<ZipEntry> entry = after.entry(name);
        ASSERT_TRUE(entry) << name.toStdString();
        EXPECT_TRUE(after.data(*entry) == before.data(*before.entry(name))) << "part " << name.toStdString();
    }
    const QByteArray was = before.data(*before.entry(main));
    const QByteArray now = after.data(*after.entry(main));
    const std::optional<DocxMainPart::Body> a = DocxMainPart::findBody(was);
    const std::optional<DocxMainPart::Body> b = DocxMainPart::findBody(now);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(now.left(b->contentStart) == was.left(a->contentStart));
    EXPECT_TRUE(now.mid(b->contentEnd) == was.mid(a->contentEnd));
    EXPECT_EQ(canonicalBody(now), canonicalBody(was));
}

std::optional<int> pages(const QString& pdf) {
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), pdf});
    if (!qpdf.waitForFinished(60000) || qpdf.exitCode() != 0) return std::nullopt;
    bool ok = false;
    const int n = qpdf.readAllStandardOutput().trimmed().toInt(&ok);
    return ok ? std::optional(n) : std::nullopt;
}

TEST(DocxEditInterop, UntouchedSavesOfThirtyFilesOpenAsBefore) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir folder(dir.path());
    ASSERT_TRUE(folder.mkpath(QStringLiteral("in")) && folder.mkpath(QStringLiteral("out")));
    const QString in = folder.filePath(QStringLiteral("in"));
    const QString out = folder.filePath(QStringLiteral("out"));

    // The files, made by each program.
    const QString fixtures = QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/");
    for (const char* name : {"docx/structure.docx", "docx/notes-table.docx", "docx/picture-textbox.docx"})
        QFile::copy(fixtures + QLatin1String(name), in + QStringLiteral("/lo-") + QFileInfo(QLatin1String(name)).fileName());
    for (const QFileInfo& f : QDir(fixtures + QStringLiteral("docxedit")).entryInfoList({QStringLiteral("*.docx")}))
        QFile::copy(f.filePath(), in + QLatin1Char('/') + f.fileName());
    int i = 0;
    for (const DocModel& model : writerModels())
        ASSERT_TRUE(writeFile(in + QStringLiteral("/writer-%1.docx").arg(++i), DocxWriter::data(model)));
    WordPackage hand;
    hand.body = para(run("hand-built")) + QStringLiteral("<w:sdt><w:sdtContent>") + para(run("in a control")) +
                QStringLiteral("</w:sdtContent></w:sdt><w:bookmarkStart w:id=\"0\" w:name=\"b\"/>") + para(run("after")) +
                QStringLiteral("<w:bookmarkEnd w:id=\"0\"/>");
    ASSERT_TRUE(writeFile(in + QStringLiteral("/hand-wrappers.docx"), hand.build()));
    WordPackage unprefixed;
    unprefixed.rawDocument = "<?xml version=\"1.0\"?>\n<document xmlns=\"http://schemas.openxmlformats.org/wordprocessingml/"
                             "2006/main\">\n <body>\n  <p><r><t>unprefixed</t></r></p>\n </body>\n</document>\n";
    ASSERT_TRUE(writeFile(in + QStringLiteral("/hand-unprefixed.docx"), unprefixed.build()));
    WordPackage pretty;
    pretty.rawDocument = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<w:document" + QByteArray(test::kWordNamespaces) +
                         ">\r\n  <w:body>\r\n    <w:p>\r\n      <w:r><w:t xml:space=\"preserve\"> </w:t></w:r>\r\n    </w:p>\r\n"
                         "    <w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:t>pretty</w:t></w:r></w:p>\r\n"
                         "  </w:body>\r\n</w:document>\r\n";
    ASSERT_TRUE(writeFile(in + QStringLiteral("/hand-pretty.docx"), pretty.build()));
    if (!hasWordLibrary()) GTEST_SKIP() << "python3-docx is not installed";
    const QString png = folder.filePath(QStringLiteral("p.png"));
    ASSERT_TRUE(testpictures::filled(60, 30, Qt::blue).save(png));
    QProcess python;
    python.start(kPython, {QStringLiteral("-c"), QString::fromUtf8(kVariants), in, png});
    ASSERT_TRUE(python.waitForFinished(120000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QFile::copy(QStringLiteral("/usr/lib/python3/dist-packages/docx/templates/default.docx"), in + QStringLiteral("/word-template.docx"));

    const QFileInfoList files = QDir(in).entryInfoList({QStringLiteral("*.docx")}, QDir::Files, QDir::Name);
    EXPECT_GE(files.size(), 30);
    QStringList saved;
    for (const QFileInfo& file : files) {
        SCOPED_TRACE(file.fileName().toStdString());
        const QByteArray bytes = readFile(file.filePath());
        const DocxDocument document(bytes);
        const DocxSaveResult result = document.save(*document.attributed());
        // Only tracked changes send an untouched save to a copy.
        EXPECT_EQ(result.inPlace(), !document.hasTrackedChanges()) << result.lossyReasons.join(',').toStdString();
        expectRoundTrip(bytes, result.bytes, document.mainPart());
        const QString target = out + QLatin1Char('/') + file.fileName();
        ASSERT_TRUE(writeFile(target, result.bytes));
        saved << target;

        // And edited: a mark typed into the first paragraph with text, that paragraph
        // centred, a new paragraph at the end.
        QTextDocument& text = *document.attributed();
        for (QTextBlock b = text.begin(); b.isValid(); b = b.next()) {
            if (b.text().trimmed().isEmpty()) continue;
            QTextCursor cursor(b);
            cursor.insertText(QStringLiteral("★"));
            QTextBlockFormat centred = cursor.blockFormat();
            centred.setAlignment(Qt::AlignHCenter);
            cursor.setBlockFormat(centred);
            break;
        }
        QTextCursor end(&text);
        end.movePosition(QTextCursor::End);
        end.insertBlock();
        end.insertText(QStringLiteral("追加の段落"));
        const DocxSaveResult edited = document.save(text);
        const DocxDocument again(edited.bytes);
        EXPECT_TRUE(again.attributed()->toPlainText().contains(QStringLiteral("追加の段落")));
        ASSERT_TRUE(writeFile(out + QStringLiteral("/edited-") + file.fileName(), edited.bytes));
        saved << out + QStringLiteral("/edited-") + file.fileName();
    }

    // The Word library reads every result.
    QProcess reader;
    reader.start(kPython, QStringList{QStringLiteral("-c"), QString::fromUtf8(kReadAll)} + saved);
    ASSERT_TRUE(reader.waitForFinished(120000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();

    // LibreOffice lays out each result on as many pages as its original.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty())
        GTEST_SKIP() << "LibreOffice or qpdf is not installed";
    for (const QString& side : {in, out}) {
        QStringList args{QStringLiteral("-env:UserInstallation=file://") + folder.filePath(QStringLiteral("profile")),
                         QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                         QStringLiteral("--outdir"), side + QStringLiteral("/pdf")};
        for (const QFileInfo& file : files) args << side + QLatin1Char('/') + file.fileName();
        QProcess office;
        office.start(soffice, args);
        ASSERT_TRUE(office.waitForFinished(600000)) << "LibreOffice did not finish";
    }
    {
        // Every edited result opens and lays out too.
        QStringList args{QStringLiteral("-env:UserInstallation=file://") + folder.filePath(QStringLiteral("profile")),
                         QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                         QStringLiteral("--outdir"), out + QStringLiteral("/edited-pdf")};
        for (const QFileInfo& file : files) args << out + QStringLiteral("/edited-") + file.fileName();
        QProcess office;
        office.start(soffice, args);
        ASSERT_TRUE(office.waitForFinished(600000)) << "LibreOffice did not finish";
    }
    for (const QFileInfo& file : files) {
        SCOPED_TRACE(file.fileName().toStdString());
        const QString pdf = QFileInfo(file.fileName()).completeBaseName() + QStringLiteral(".pdf");
        EXPECT_TRUE(pages(out + QStringLiteral("/edited-pdf/edited-") + pdf).value_or(0) >= 1) << "edited, no PDF";
        const std::optional<int> before = pages(in + QStringLiteral("/pdf/") + pdf);
        const std::optional<int> after = pages(out + QStringLiteral("/pdf/") + pdf);
        ASSERT_TRUE(before && after) << "LibreOffice made no PDF";
        EXPECT_EQ(*after, *before);
    }
}

}  // namespace
}  // namespace zelk
