// The rich-text family: ODT and DOC as LibreOffice writes them, RTFD packages as TextEdit
// writes them, RTF with its pictures as LibreOffice reads it, and the routing and naming of
// reading (through the registry's readers) and writing.
#include "ZelkCore/Registry/Registry.h"
#include "ZelkDoc/Attributed/AttributedConverter.h"
#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkOffice/Package/ZipWriter.h"
#include "ZelkOffice/RichText/Internal/RichTextFiles.h"
#include "ZelkOffice/RichText/RichTextIO.h"
#include "ZelkPDF/Pagination/PDFRenderer.h"
#include "support/DocDump.h"

#include <gtest/gtest.h>
#include <poppler-qt6.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>

namespace zelk {
namespace {

// Checks rich-text reading and writing by comparing document models. Test input is a saved
// fixture, a ZIP package built in memory or a folder on disk; readModel passes it to the reader
// registered for its name, and the assertions then look at the blocks, notes, page texts and
// pictures of the resulting DocModel. The writing tests go the other way, from a model or
// QTextDocument to bytes, and mostly read the result back through the same readModel. Where
// soffice is needed but not installed, the tests leave out that part.
QByteArray fixture(const char* name) {
    QFile f(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/richtext/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// The fatal assertion needs a function that returns void, and it leaves only this function. A
// caller carries on after a failed put, so the failure shows up here first and then as whatever
// the reader makes of the missing file.
void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The file read as the engine reads it: by the registry's reader for its name.
DocModel readModel(const QString& path, const QByteArray& bytes) {
    // The lookup gets the path and not the bytes, so tests can pass a made-up name such as
    // "alt.odt" with bytes from memory. A package is passed the other way round, as a real path
    // with empty bytes.
    const ReaderEntry* reader = Registry::standard().reader(path);
    // This is a plain runtime_error and not a DocIOError, so a test that catches DocIOError to see
    // a format refused cannot mistake an unregistered name for that refusal.
    if (!reader) throw std::runtime_error("no reader for " + path.toStdString());
    const EngineOptions options;
    return reader->document(path, bytes, StepContext{options});
}

// A solid opaque picture. Tests recognise it later by its pixel size, and its lack of transparency
// matters to WrittenRtfEmbedsItsPictures, where such a picture has to come out as JPEG.
QByteArray png(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    return *ImageCodec::encode(image, DocImageFormat::png, 1);
}

// What the LibreOffice fixture holds, whichever of its formats it was saved in.
void expectLibreOfficeSample(const DocModel& m) {
    // Dumped before the first check so that a failed assertion can print the whole document and
    // not just the value that differs.
    const QString dump = docdump::blocks(m.blocks);
    // Fatal because the checks below index blocks up to 8; going on with a shorter list would read
    // past its end.
    ASSERT_GE(m.blocks.size(), 10u) << dump.toStdString();
    EXPECT_EQ(m.blocks[0].as<DocBlock::Heading>()->level, 1);
    EXPECT_EQ(m.blocks[0].as<DocBlock::Heading>()->paragraph.plainText(), QStringLiteral("第一章 概要"));
    EXPECT_EQ(m.blocks[2].as<DocBlock::Heading>()->level, 2);
    // The bold word is looked up by its text, not by position, so the check doesn't depend on how
    // many runs the reader splits the paragraph into before it.
    const auto& runs = m.blocks[1].as<DocBlock::Paragraph>()->paragraph.runs;
    const auto bold = std::find_if(runs.begin(), runs.end(), [](const DocRun& r) { return r.text == u"太字"; });
    ASSERT_NE(bold, runs.end()) << dump.toStdString();
    EXPECT_TRUE(bold->bold);
    EXPECT_EQ(m.blocks[5].as<DocListItem>()->level, 1);
    EXPECT_EQ(m.blocks[7].as<DocListItem>()->number, 2);
    const auto* table = m.blocks[8].as<DocTable>();
    ASSERT_NE(table, nullptr) << dump.toStdString();
    // A merged cell is one entry that carries its span: row 0 starts with a cell two columns wide,
    // while row 1 has separate cells, so index 1 there is its second column.
    EXPECT_EQ(table->rows[0][0].colSpan, 2);
    EXPECT_EQ(table->rows[1][1].text(), "b");
}

// Both formats must give the same model, so they share one set of expectations. A fatal failure
// leaves only the helper, so the other file is still checked, and the trace tells which one
// failed.
TEST(RichText, LibreOfficeFilesKeepHeadingsListsAndTables) {
    for (const char* name : {"libreoffice.odt", "libreoffice.rtf"}) {
        SCOPED_TRACE(name);
        expectLibreOfficeSample(readModel(QString::fromLatin1(name), fixture(name)));
    }
}

// A picture's alternative text is the title of its frame, else its description, as
// LibreOffice writes them after the image.
TEST(RichText, OdtPicturesTakeTheirFramesTitleAsAlternativeText) {
    // A fixed time stamp keeps the archive independent of the clock.
    ZipWriter zip(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    const QString frame = QStringLiteral(
        "<draw:frame svg:width=\"3cm\" svg:height=\"2cm\"><draw:image xlink:href=\"Pictures/a.png\"/>%1</draw:frame>");
    // Each frame has its own %1 filled before the three results go into the outer text. The first
    // frame has a title and a description, the second a description alone, and the third neither.
    zip.addText(QStringLiteral("content.xml"),
                QStringLiteral("<office:document-content "
                               "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                               "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
                               "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
                               "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><office:body><office:text>"
                               "<text:p>%1</text:p><text:p>%2</text:p><text:p>%3</text:p>"
                               "</office:text></office:body></office:document-content>")
                    .arg(frame.arg(QStringLiteral("<svg:title>A  photo</svg:title><svg:desc>Long words</svg:desc>")),
                         frame.arg(QStringLiteral("<svg:desc>Only described</svg:desc>")), frame.arg(QString())),
                true);
    // The entry's name has to match the xlink:href of the frames, since that is how the picture is
    // found in the package.
    zip.add(QStringLiteral("Pictures/a.png"), png(4, 3), true);
    const DocModel m = readModel(QStringLiteral("alt.odt"), zip.finalize());
    std::vector<std::optional<QString>> alts;
    for (const DocBlock& block : m.blocks)
        if (const DocImage* image = block.as<DocImage>()) alts.push_back(image->altText);
    // The title is written with two spaces and expected with one, so runs of white space collapse.
    // The frame without words must give no value at all, which differs from an empty string.
    const std::vector<std::optional<QString>> expected = {QStringLiteral("A photo"), QStringLiteral("Only described"),
                                                          std::nullopt};
    EXPECT_EQ(alts, expected) << docdump::blocks(m.blocks).toStdString();
}

// Footnotes and endnotes of an ODT file are the model's notes, each citation the mark where the
// text refers to it, also in a table cell.
TEST(RichText, OdtNotesAreNotes) {
    ZipWriter zip(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    // Covers a footnote with two paragraphs, an endnote, and a note in a table cell that has no
    // note-class. The citations in the file read 1, i and 3.
    zip.addText(
        QStringLiteral("content.xml"),
        QStringLiteral("<office:document-content "
                       "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                       "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                       "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\">"
                       "<office:body><office:text>"
                       "<text:p>One<text:note text:id=\"n1\" text:note-class=\"footnote\">"
                       "<text:note-citation>1</text:note-citation><text:note-body><text:p>Foot.</text:p>"
                       "<text:p>Second.</text:p></text:note-body></text:note> two"
                       "<text:note text:id=\"n2\" text:note-class=\"endnote\"><text:note-citation>i"
                       "</text:note-citation><text:note-body><text:p>End.</text:p></text:note-body></text:note>."
                       "</text:p><table:table><table:table-row><table:table-cell><text:p>Cell<text:note text:id=\"n3\">"
                       "<text:note-citation>3</text:note-citation><text:note-body><text:p>In a cell.</text:p>"
                       "</text:note-body></text:note></text:p></table:table-cell><table:table-cell><text:p>b"
                       "</text:p></table:table-cell></table:table-row></table:table>"
                       "<text:p>After.</text:p></office:text></office:body></office:document-content>"),
        true);
    const DocModel m = readModel(QStringLiteral("notes.odt"), zip.finalize());
    const QString dump = docdump::model(m);
    // Two paragraphs and the table make three blocks. The paragraphs inside the note bodies must
    // not turn up among them.
    ASSERT_EQ(m.blocks.size(), 3u) << dump.toStdString();
    const DocParagraph& text = m.blocks[0].as<DocBlock::Paragraph>()->paragraph;
    // The mark follows the note's place in the model's list and not the citation in the file: the
    // endnote cited as "i" is the second note and reads [2].
    EXPECT_EQ(text.plainText(), QStringLiteral("One[1] two[2].")) << dump.toStdString();
    const DocTable* table = m.blocks[1].as<DocTable>();
    ASSERT_NE(table, nullptr) << dump.toStdString();
    EXPECT_EQ(table->rows[0][0].text(), QStringLiteral("Cell[3]")) << dump.toStdString();
    // Notes of the body and of table cells share one list in document order, so the note in the
    // cell is third, as its mark [3] says.
    ASSERT_EQ(m.notes.size(), 3u) << dump.toStdString();
    ASSERT_EQ(m.notes[0].paragraphs.size(), 2u);
    EXPECT_EQ(m.notes[0].paragraphs[0].plainText(), QStringLiteral("Foot."));
    EXPECT_EQ(m.notes[0].paragraphs[1].plainText(), QStringLiteral("Second."));
    ASSERT_EQ(m.notes[1].paragraphs.size(), 1u);
    EXPECT_EQ(m.notes[1].paragraphs[0].plainText(), QStringLiteral("End."));
    ASSERT_EQ(m.notes[2].paragraphs.size(), 1u);
    EXPECT_EQ(m.notes[2].paragraphs[0].plainText(), QStringLiteral("In a cell."));
}

// Both parts that odt() writes are XML documents of their own, so each root element must declare
// the prefixes it uses. The table and xlink prefixes are not here; a test that needs them declares
// them itself.
const char* const kOdfNamespaces =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\"";

// Builds a small ODT package: styles go into styles.xml, where master pages belong, and automatic
// styles into content.xml beside the body. The arguments are handed to arg() in one call, which
// replaces the markers in a single pass, so a percent sign in the body isn't taken for a marker.
QByteArray odt(const QString& styles, const QString& automatic, const QString& body) {
    ZipWriter zip(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    zip.addText(QStringLiteral("styles.xml"),
                QStringLiteral("<office:document-styles %1>%2</office:document-styles>")
                    .arg(QLatin1String(kOdfNamespaces), styles),
                true);
    zip.addText(QStringLiteral("content.xml"),
                QStringLiteral("<office:document-content %1><office:automatic-styles>%2</office:automatic-styles>"
                               "<office:body><office:text>%3</office:text></office:body></office:document-content>")
                    .arg(QLatin1String(kOdfNamespaces), automatic, body),
                true);
    return zip.finalize();
}

// The master page's header and footer become the pages' running texts with their page fields;
// a first master page followed by another is the first page's, as a letter's is.
TEST(RichText, OdtMasterPagesGiveHeadersAndFooters) {
    // Standard has a header and a footer, First only a footer and Standard as its successor, and
    // Hidden a header that is not displayed. The page fields hold the stale texts 7 and 9, which
    // no check expects, so a reader that kept them as plain text would fail.
    const QString masters = QStringLiteral(
        "<office:master-styles><style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\">"
        "<style:header><text:p>Annual report</text:p></style:header>"
        "<style:footer><text:p>Page <text:page-number text:select-page=\"current\">7</text:page-number> of "
        "<text:page-count>9</text:page-count></text:p></style:footer></style:master-page>"
        "<style:master-page style:name=\"First\" style:next-style-name=\"Standard\"><style:footer>"
        "<text:p>Letterhead</text:p></style:footer></style:master-page>"
        "<style:master-page style:name=\"Hidden\"><style:header style:display=\"false\"><text:p>no</text:p>"
        "</style:header></style:master-page></office:master-styles>");
    struct Case {
        const char* name;
        QString automatic, body;
        QString header, footer;
        std::optional<QString> firstFooter;
    };
    // A paragraph chooses its master page through its style. The body's first paragraph uses P1,
    // so this puts the document's first page on First.
    const QString firstPage =
        QStringLiteral("<style:style style:name=\"P1\" style:family=\"paragraph\" style:master-page-name=\"First\"/>");
    const QString hidden =
        QStringLiteral("<style:style style:name=\"P1\" style:family=\"paragraph\" style:master-page-name=\"Hidden\"/>");
    // Header and footer are the same in both cases: when the document starts on First, the running
    // texts still come from its successor Standard, and First adds just the first page's footer.
    const Case cases[] = {
        {"default master page", QString(), "<text:p>Body</text:p>", "Annual report", "Page 3 of 10", std::nullopt},
        {"first page", firstPage, "<text:p text:style-name=\"P1\">Body</text:p>", "Annual report", "Page 3 of 10",
         QStringLiteral("Letterhead")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DocModel m = readModel(QStringLiteral("report.odt"), odt(masters, c.automatic, c.body));
        ASSERT_EQ(m.pageTexts.size(), 1u);
        const DocPageTexts& texts = m.pageTexts.front();
        ASSERT_EQ(texts.header.size(), 1u);
        ASSERT_EQ(texts.footer.size(), 1u);
        // Page 3 of 10 fills the fields with numbers that appear nowhere in the source, so "Page 3
        // of 10" can only come from real fields.
        EXPECT_EQ(DocPageTexts::filled(texts.header, 3, 10).front().plainText(), c.header);
        EXPECT_EQ(DocPageTexts::filled(texts.footer, 3, 10).front().plainText(), c.footer);
        // Fatal so that the two optionals are known to agree before the one from the model is
        // dereferenced below.
        ASSERT_EQ(texts.firstFooter.has_value(), c.firstFooter.has_value());
        if (c.firstFooter) {
            EXPECT_EQ(texts.firstFooter->front().plainText(), *c.firstFooter);
        }
        // The plain text of the model begins with the header, ahead of the body.
        EXPECT_EQ(m.plainText().trimmed().split(u'\n').front(), QStringLiteral("Annual report"));
        // Drawn on the page, as a Word file's are.
        const std::unique_ptr<Poppler::Document> pdf =
            Poppler::Document::loadFromData(PDFRenderer::pdfData(m, std::nullopt, false));
        // With a single page, the page drawn is also the first one, which the two checks below
        // rely on.
        ASSERT_TRUE(pdf && pdf->numPages() == 1);
        const QString page = pdf->page(0)->text(QRectF());
        // The default case fills its footer with the real numbers, "Page 1 of 1". The other case
        // must show "Letterhead" in its place.
        EXPECT_TRUE(page.contains(c.firstFooter ? *c.firstFooter : QStringLiteral("Page 1 of 1")))
            << page.toStdString();
        // First has no header, and the one from Standard must not appear on the first page in its
        // stead.
        EXPECT_EQ(page.contains(QStringLiteral("Annual report")), !c.firstFooter) << page.toStdString();
    }
    // Hidden has nothing to show, so there are no page texts at all; the texts of Standard,
    // defined in the same file, must not be used instead.
    EXPECT_TRUE(
        readModel(QStringLiteral("plain.odt"), odt(masters, hidden, "<text:p text:style-name=\"P1\">x</text:p>"))
            .pageTexts.empty());
}

// A frame's text box keeps the fill and line of its graphic style at the frame's width and
// place, its large bold text staying a paragraph of the box; a paragraph style's tab stops
// reach the paragraph, counted from its margin.
TEST(RichText, OdtTextBoxesKeepTheirFillAndParagraphsTheirTabStops) {
    // The frame's fill and line come from gr1 and the white bold text from T4. Sender combines a
    // left margin with a tab stop, because the position of the stop depends on both.
    const QString automatic = QStringLiteral(
        "<style:style style:name=\"gr1\" style:family=\"graphic\"><style:graphic-properties draw:stroke=\"solid\" "
        "svg:stroke-width=\"0cm\" svg:stroke-color=\"#000000\" draw:fill=\"solid\" draw:fill-color=\"#83caff\"/>"
        "</style:style><style:style style:name=\"T4\" style:family=\"text\"><style:text-properties "
        "fo:color=\"#ffffff\" fo:font-size=\"18pt\" fo:font-weight=\"bold\"/></style:style>"
        "<style:style style:name=\"Sender\" style:family=\"paragraph\"><style:paragraph-properties "
        "fo:margin-left=\"1in\"><style:tab-stops><style:tab-stop style:position=\"2in\" style:type=\"right\"/>"
        "</style:tab-stops></style:paragraph-properties></style:style>");
    const QString body = QStringLiteral(
        "<text:p text:style-name=\"Sender\"><draw:frame draw:style-name=\"gr1\" svg:width=\"1in\" svg:x=\"2in\">"
        "<draw:text-box><text:p><text:span text:style-name=\"T4\">LOGO</text:span></text:p></draw:text-box>"
        "</draw:frame><text:tab/>Sender</text:p><text:p>after</text:p>");
    const DocModel m = readModel(QStringLiteral("letter.odt"), odt(QString(), automatic, body));
    // Two paragraphs in the file become three blocks: the text of the box is a paragraph of its
    // own, placed after the one its frame stands in.
    ASSERT_EQ(m.blocks.size(), 3u) << docdump::blocks(m.blocks).toStdString();
    const DocParagraph* sender = &m.blocks[0].as<DocBlock::Paragraph>()->paragraph;
    const DocParagraph* logo = &m.blocks[1].as<DocBlock::Paragraph>()->paragraph;
    ASSERT_TRUE(sender && logo);
    ASSERT_EQ(sender->tabs.size(), 1u);
    // The stop lies 2 inches from the margin, which is itself 1 inch in: 3 inches, or 216 points.
    EXPECT_NEAR(sender->tabs[0].position, 216, 0.1);
    EXPECT_EQ(sender->tabs[0].kind, DocTabStop::Kind::right);
    EXPECT_FALSE(sender->box);
    EXPECT_EQ(logo->plainText(), "LOGO");
    ASSERT_TRUE(logo->box);
    // The line is solid with a width of 0cm, and must still count as an outline.
    ASSERT_TRUE(logo->box->fill && logo->box->outline);
    EXPECT_EQ(logo->box->fill->hex(), "83CAFF");
    // The frame is 1 inch wide at x 2 inches, so 72 and 144 points.
    EXPECT_NEAR(logo->box->width.value_or(0), 72, 0.1);
    EXPECT_NEAR(logo->box->left, 144, 0.1);
    // The box belongs to the paragraph inside the frame alone; neither the paragraph around it nor
    // the next one may take it over.
    EXPECT_FALSE(m.blocks[2].as<DocBlock::Paragraph>()->paragraph.box);
}

// A picture in a table cell stays in the cell, with the text of the cell below it.
TEST(RichText, OdtPicturesInTableCells) {
    ZipWriter zip(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    zip.addText(
        QStringLiteral("content.xml"),
        QStringLiteral("<office:document-content %1 xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                       "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><office:body><office:text>"
                       "<table:table><table:table-row><table:table-cell><text:p><draw:frame svg:width=\"3cm\" "
                       "svg:height=\"2cm\"><draw:image xlink:href=\"Pictures/a.png\"/></draw:frame></text:p>"
                       "<text:p>Caption</text:p></table:table-cell><table:table-cell><text:p>Text</text:p>"
                       "</table:table-cell></table:table-row></table:table>"
                       "</office:text></office:body></office:document-content>")
            .arg(QLatin1String(kOdfNamespaces)),
        true);
    zip.add(QStringLiteral("Pictures/a.png"), png(4, 3), true);
    const DocModel m = readModel(QStringLiteral("cell.odt"), zip.finalize());
    ASSERT_EQ(m.blocks.size(), 1u) << docdump::blocks(m.blocks).toStdString();
    const DocTable* table = m.blocks[0].as<DocTable>();
    ASSERT_TRUE(table);
    const std::vector<DocParagraph>& cell = table->rows[0][0].paragraphs;
    // The cell has two paragraphs in the file, one with just the picture and one with the caption.
    // They become one paragraph that carries the picture along with its text, so no empty
    // paragraph is left behind.
    ASSERT_EQ(cell.size(), 1u);
    EXPECT_EQ(cell[0].plainText(), "Caption");
    ASSERT_EQ(cell[0].pictures.size(), 1u);
    // 3 cm in points: 3 / 2.54 * 72, about 85.04. The picture's own 4 pixels don't matter, since
    // the size comes from the frame.
    EXPECT_NEAR(cell[0].pictures[0].displayWidth, 72 / 2.54 * 3, 0.1);
}

// RTF keeps no text boxes: a box's text stands on the box's colour, so that white text for a
// dark box stays readable.
TEST(RichText, RtfOfATextBoxKeepsItsTextOnTheFill) {
    DocRun white("LOGO");
    // Colour channels run from 0 to 1, so this is opaque white, which would vanish on a white page
    // without the fill.
    white.color = DocColor{1, 1, 1, 1};
    DocParagraph boxed({white});
    boxed.box = DocTextBox{DocColor{0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 1}, std::nullopt, 0.75, 72, 0};
    DocModel model;
    model.blocks = {DocBlock::paragraph(boxed)};
    const QByteArray rtf = RichTextIO::richText(model);
    // RTF's colour table counts channels from 0 to 255, so the fill 0x33, 0x66, 0x99 must appear
    // as 51, 102 and 153.
    EXPECT_TRUE(rtf.contains("\\red51\\green102\\blue153")) << rtf.toStdString();
    // This control word shades the background of characters, which is how the fill gets behind the
    // text without a box.
    EXPECT_TRUE(rtf.contains("\\chcbpat")) << rtf.toStdString();
}

TEST(RichText, DocGoesThroughLibreOfficeOrIsUnsupported) {
    const QByteArray doc = fixture("libreoffice.doc");
    if (!QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
        const DocModel m = readModel(QStringLiteral("old.doc"), doc);
        // The title comes from the name passed in, not from the fixture's own name, which is
        // libreoffice.doc.
        EXPECT_EQ(m.title, QStringLiteral("old"));
        expectLibreOfficeSample(m);
    }
    // Without LibreOffice on the path, the format is unsupported.
    const QByteArray path = qgetenv("PATH");
    // An existing but empty folder as the whole PATH makes the search for soffice fail even on a
    // machine that has it.
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toLocal8Bit());
    try {
        readModel(QStringLiteral("old.doc"), doc);
        // Reached only if the read didn't throw, which would mean that the format was accepted
        // without a converter.
        ADD_FAILURE() << "read without LibreOffice";
    } catch (const DocIOError& e) {
        EXPECT_EQ(e.kind(), DocIOError::Kind::unsupported);
    }
    // PATH belongs to the whole process, and other tests look for soffice through it, so the old
    // value has to come back.
    qputenv("PATH", path);
}

// TextEdit's package: TXT.rtf naming its attachment, which stays inside the package.
TEST(RichText, PackagesReadTheirAttachmentsAndNothingOutside) {
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("Note.rtfd"));
    QDir().mkpath(package);
    // The picture outside is 8 pixels wide and the one inside 6, so the width tells which of them
    // was read.
    put(dir.filePath(QStringLiteral("outside.png")), png(8, 8));
    put(package + QStringLiteral("/pic.png"), png(6, 4));
    // The link lies inside the package but leads out of it, so looking at the name alone would not
    // be enough to keep the reader inside.
    QFile::link(dir.filePath(QStringLiteral("outside.png")), package + QStringLiteral("/link.png"));
    // Three attachments between "Before" and "After": a file of the package, a path that climbs
    // out of it, and the link. The \'ac after each is the character that stands for the attachment
    // and must not remain as text.
    put(package + QStringLiteral("/TXT.rtf"),
        "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2639\n{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n"
        "\\pard\\f0\\fs24 Before\\\n{{\\NeXTGraphic pic.png \\width120 \\height80 \\appleattachmentpadding0}\\'ac}"
        "\\\n{{\\NeXTGraphic ../outside.png \\width120 \\height80}\\'ac}\\\n{{\\NeXTGraphic link.png}\\'ac}After}");
    const DocModel m = readModel(package, {});
    // "Before", the picture and "After". The two attachments that lead outside are dropped without
    // a block and without failing the read.
    ASSERT_EQ(m.blocks.size(), 3u) << docdump::blocks(m.blocks).toStdString();
    EXPECT_EQ(m.title, QStringLiteral("Note"));
    const auto* image = m.blocks[1].as<DocImage>();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth, 6);
    // The \width of 120 is in twips, 20 to a point, which gives 6 points.
    EXPECT_DOUBLE_EQ(image->displayWidth, 6);
    EXPECT_EQ(m.blocks[2].as<DocBlock::Paragraph>()->paragraph.plainText(), "After");
    // A package that isn't there is an error, not an empty document.
    EXPECT_THROW(readModel(dir.filePath(QStringLiteral("Missing.rtfd")), {}), DocIOError);
}

// Pictures go into the one RTF file, as PNG where they are transparent and JPEG otherwise,
// sized in twips; our reader and LibreOffice both find them there.
TEST(RichText, WrittenRtfEmbedsItsPictures) {
    QTemporaryDir dir;
    // Alpha 100 of 255 makes the picture translucent. JPEG can't store that, so this one has to
    // stay PNG.
    QImage clear(8, 6, QImage::Format_ARGB32);
    clear.fill(QColor(255, 0, 0, 100));
    DocModel pictured;
    // The sizes given to make are pixels first, then the size shown. The first picture is 10 by 10
    // pixels shown at 30 by 20 points, so mixing up the two would be noticed.
    pictured.blocks = {DocBlock::paragraph(DocParagraph::fromText(QStringLiteral("before the pictures"))),
                       DocBlock::image(DocImage::make(png(10, 10), DocImageFormat::png, 10, 10, 30, 20)),
                       DocBlock::image(DocImage::make(*ImageCodec::encode(clear, DocImageFormat::png, 1),
                                                      DocImageFormat::png, 8, 6, 8, 6))};
    const QString out = dir.filePath(QStringLiteral("out.rtf"));
    ASSERT_EQ(RichTextIO::writeRTF(pictured, out), out);
    // Nothing may stand beside the file, neither a package folder nor separate pictures.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"out.rtf"});
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray rtf = file.readAll();
    // The goal sizes are points times 20: 30 by 20 points are 600 by 400 twips. The source was
    // PNG, so jpegblip shows that it was encoded anew.
    EXPECT_TRUE(rtf.contains("{\\pict\\jpegblip\\picw10\\pich10\\picwgoal600\\pichgoal400"))
        << rtf.left(2000).toStdString();
    // Here 8 by 6 points are 160 by 120 twips.
    EXPECT_TRUE(rtf.contains("{\\pict\\pngblip\\picw8\\pich6\\picwgoal160\\pichgoal120"));
    EXPECT_FALSE(rtf.contains("NeXTGraphic"));

    const DocModel back = readModel(out, rtf);
    ASSERT_EQ(back.blocks.size(), 3u) << docdump::blocks(back.blocks).toStdString();
    const DocImage* first = back.blocks[1].as<DocImage>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pixelWidth, 10);
    EXPECT_DOUBLE_EQ(first->displayWidth, 30);
    EXPECT_DOUBLE_EQ(first->displayHeight, 20);
    ASSERT_NE(back.blocks[2].as<DocImage>(), nullptr);
    EXPECT_EQ(back.blocks[2].as<DocImage>()->format, DocImageFormat::png);

    // The checks above have run by now; skipping leaves out just those that need LibreOffice.
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        GTEST_SKIP() << "skipped: LibreOffice is not installed";
    // LibreOffice acts as a second, independent reader: it turns the RTF into ODT, and our own ODT
    // reader then shows which pictures it found.
    const std::optional<QByteArray> odt =
        RichTextIO::convertWithLibreOffice(rtf, QStringLiteral("out.rtf"), QStringLiteral("odt"));
    ASSERT_TRUE(odt);
    const DocModel opened = readModel(QStringLiteral("out.odt"), *odt);
    // Collected by kind and not by position, so paragraphs that LibreOffice adds around the
    // pictures make no difference.
    std::vector<const DocImage*> pictures;
    for (const DocBlock& block : opened.blocks)
        if (const DocImage* image = block.as<DocImage>()) pictures.push_back(image);
    ASSERT_EQ(pictures.size(), 2u) << docdump::blocks(opened.blocks).toStdString();
    EXPECT_EQ(pictures[0]->pixelWidth, 10);
    // The size has been through LibreOffice and back, so half a point of rounding is allowed,
    // where our own round trip above must be exact.
    EXPECT_NEAR(pictures[0]->displayWidth, 30, 0.5);
    EXPECT_NEAR(pictures[1]->displayHeight, 6, 0.5);
}

TEST(RichText, WritingChoosesTheFormatByExtension) {
    QTemporaryDir dir;
    QTextDocument text(QStringLiteral("plain words"));
    struct Case {
        const char* name;
        std::optional<QString> unsupported;
    };
    // The second value is the extension a refusal should name, or none where writing should work.
    // "x.XHTML" is expected as "xhtml" and "x.MD" must be written, so capitals in the extension
    // don't matter.
    const Case cases[] = {{"x.dotx", "dotx"},      {"x.XHTML", "xhtml"},    {"x.MD", std::nullopt},
                          {"x.odt", std::nullopt}, {"x.rtf", std::nullopt}, {"x.docx", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        try {
            RichTextIO::write(text, path);
            // Reached only when write didn't throw, so a format that should be refused fails here.
            EXPECT_FALSE(c.unsupported);
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            // Reading goes by the extension too, so the plain words come back only if the bytes
            // written really are in the format the name promises.
            const DocModel back = readModel(path, bytes);
            EXPECT_EQ(back.plainText(), "plain words");
        } catch (const DocIOError& e) {
            // A DocIOError from reading a supported file back also lands here, and then fails
            // because no refusal was expected.
            ASSERT_TRUE(c.unsupported);
            EXPECT_EQ(e.kind(), DocIOError::Kind::unsupported);
            EXPECT_EQ(e.payload(), *c.unsupported);
        }
    }
}

}  // namespace
}  // namespace zelk
