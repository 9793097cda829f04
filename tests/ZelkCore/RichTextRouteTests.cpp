// The rich-text family through the engine: RTF, RTFD, ODT and DOC into every target, and any
// document into one RTF file, its pictures embedded.
#include "ZelkCore/Engine/Engine.h"
#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkCore/TempFolder.h"
#include "ZelkOffice/Docx/DocxReader.h"
#include "ZelkOffice/Docx/DocxWriter.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>

using namespace zelk;
using zelk::test::TempFolder;

namespace {

QByteArray fixture(const char* name) {
    return TempFolder::read(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/richtext/") + QString::fromLatin1(name));
}

const QByteArray kRtf =
    "{\\rtf1\\ansi{\\fonttbl{\\f0 Helvetica;}}\\f0\\fs24 {\\b \\u26085?\\u26412?} words\\par second paragraph\\par}";

}  // namespace

TEST(RichTextRoutes, RichTextConvertsToEveryTarget) {
    TempFolder dir;
    struct Case {
        const char* name;
        const char* source;
        QByteArray bytes;
        const char* action;
        const char* output;
        const char* expected;
    };
    // The expected text is a part of the output, not all of it. In plain text a blank line
    // separates paragraphs, and in RTF a first-level heading is known by its outline level 0.
    const Case cases[] = {
        {"rtf to txt", "note.rtf", kRtf, "to.txt", "note.txt", "日本 words\n\nsecond paragraph"},
        {"rtf to md", "note.rtf", kRtf, "to.md", "note.md", "**日本** words"},
        {"rtf to html", "note.rtf", kRtf, "to.html", "note.html", "<strong>日本</strong> words"},
        {"odt to txt", "report.odt", fixture("libreoffice.odt"), "to.txt", "report.txt", "第一章 概要"},
        {"markdown to rtf", "readme.md", "# Title\n\ntext", "to.rtf", "readme.rtf", "\\outlinelevel0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = dir.put(c.source, c.bytes);
        const EngineResult result = Engine().run(c.action, {source});
        // Compares the whole list, so an extra output would fail as well as a wrong name.
        ASSERT_EQ(result.outputs, std::vector<QString>{dir.path(c.output)});
        EXPECT_TRUE(QString::fromUtf8(TempFolder::read(result.outputs.front())).contains(QString::fromUtf8(c.expected)))
            << TempFolder::read(result.outputs.front()).toStdString();
        // Clears the folder for the next case, since several of them share the name note.rtf.
        QFile::remove(result.outputs.front());
        QFile::remove(source);
    }
}

TEST(RichTextRoutes, OdtBecomesWordWithItsHeadingsAndTable) {
    TempFolder dir;
    const QString source = dir.put("report.odt", fixture("libreoffice.odt"));
    const EngineResult result = Engine().run("to.docx", {source});
    const DocModel m = DocxReader::modelFromData(TempFolder::read(result.outputs.front()));
    // Fatal because the next line reads the first block.
    ASSERT_FALSE(m.blocks.empty());
    EXPECT_EQ(m.blocks[0].kind(), DocBlock::Kind::heading);
    EXPECT_TRUE(std::any_of(m.blocks.begin(), m.blocks.end(),
                            [](const DocBlock& b) { return b.kind() == DocBlock::Kind::table; }));
    EXPECT_EQ(Engine().run("to.pdf", {source}).outputs, std::vector<QString>{dir.path("report.pdf")});
}

// Word's footnotes stay notes through RTF: written as notes of the page, read back as notes, and
// so notes again in the Word file made from the RTF.
TEST(RichTextRoutes, WordNotesStayNotesThroughRtf) {
    TempFolder dir;
    DocModel m;
    // Notes count from 0 in the model while their marks count from 1: note 0 reads [1]. The run's
    // note field is what ties the mark to its entry in m.notes.
    DocRun first(DocNote::mark(0));
    first.note = 0;
    DocRun second(DocNote::mark(1));
    second.note = 1;
    m.blocks = {
        DocBlock::paragraph(DocParagraph({DocRun(QStringLiteral("Body")), first, DocRun(QStringLiteral(" text")),
                                          second, DocRun(QStringLiteral("."))}))};
    // The second note has two paragraphs, to show that a break inside a note survives both
    // conversions and doesn't end the note.
    m.notes = {DocNote{{DocParagraph::fromText(QStringLiteral("The first note."))}},
               DocNote{{DocParagraph::fromText(QStringLiteral("The second note.")),
                        DocParagraph::fromText(QStringLiteral("Its second paragraph."))}}};
    const QString source = dir.put("noted.docx", DocxWriter::data(m));
    const EngineResult rtf = Engine().run("to.rtf", {source});
    ASSERT_EQ(rtf.outputs, std::vector<QString>{dir.path("noted.rtf")});
    EXPECT_EQ(TempFolder::read(rtf.outputs.front()).count("{\\footnote"), 2);
    // The way back writes noted.docx again. With the source still there, the output would get
    // another name and the check below would fail.
    QFile::remove(source);
    const EngineResult docx = Engine().run("to.docx", {rtf.outputs.front()});
    ASSERT_EQ(docx.outputs, std::vector<QString>{dir.path("noted.docx")});
    const DocModel back = DocxReader::modelFromData(TempFolder::read(docx.outputs.front()));
    ASSERT_EQ(back.blocks.size(), 1u);
    // The marks are back at their places in the text, and with a single block no note text has
    // leaked into the body.
    EXPECT_EQ(back.blocks[0].as<DocBlock::Paragraph>()->paragraph.plainText(), QStringLiteral("Body[1] text[2]."));
    ASSERT_EQ(back.notes.size(), 2u);
    ASSERT_EQ(back.notes[1].paragraphs.size(), 2u);
    EXPECT_EQ(back.notes[0].paragraphs[0].plainText(), QStringLiteral("The first note."));
    EXPECT_EQ(back.notes[1].paragraphs[1].plainText(), QStringLiteral("Its second paragraph."));
}

TEST(RichTextRoutes, PicturesAreEmbeddedInTheRtf) {
    TempFolder dir;
    // Translucent, so the RTF must hold it as PNG; the check below looks for pngblip with its 12
    // by 8 pixels.
    const QByteArray png =
        zelk::testpictures::encoded(zelk::testpictures::filled(12, 8, QColor(255, 0, 0, 100), QImage::Format_ARGB32));
    dir.put("pic.png", png);
    const QString source = dir.put("doc.md", "# Pictured\n\n![red](pic.png)\n");
    // The same conversion runs twice. The second must not overwrite the first and so is named "doc
    // 2.rtf".
    for (const char* expected : {"doc.rtf", "doc 2.rtf"}) {
        SCOPED_TRACE(expected);
        const EngineResult result = Engine().run("to.rtf", {source});
        ASSERT_EQ(result.outputs, std::vector<QString>{dir.path(expected)});
        EXPECT_TRUE(QFileInfo(result.outputs.front()).isFile());
        EXPECT_TRUE(TempFolder::read(result.outputs.front()).contains("{\\pict\\pngblip\\picw12\\pich8"));
    }
    // Neither run may leave a picture or folder of its own; pic.png is the one put there at the
    // start.
    EXPECT_EQ(dir.entries(), QStringList({"doc 2.rtf", "doc.md", "doc.rtf", "pic.png"}));
    // The file reads back as a document with its picture.
    const EngineResult text = Engine().run("util.copytext", {dir.path("doc.rtf")});
    // Just the heading: the picture adds nothing to the copied text, not even its alternative text
    // "red".
    EXPECT_EQ(text.clipboardText, QStringLiteral("Pictured"));
    EXPECT_EQ(Engine().run("to.html", {dir.path("doc.rtf")}).outputs, std::vector<QString>{dir.path("doc.html")});
    // The HTML carries the picture inside itself as base64, so it has no need of pic.png.
    EXPECT_TRUE(TempFolder::read(dir.path("doc.html")).contains("data:image/png;base64,"));
}

TEST(RichTextRoutes, DocConvertsWithLibreOfficeOrSaysItIsUnsupported) {
    TempFolder dir;
    const QString source = dir.put("old.doc", fixture("libreoffice.doc"));
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
        try {
            Engine().run("to.txt", {source});
            ADD_FAILURE() << "converted without LibreOffice";
        } catch (const std::exception& e) {
            // The message must name the format. It is made from the exception being handled, so
            // describe has to be called inside the catch block.
            EXPECT_TRUE(ErrorText::describe(std::current_exception()).contains(QStringLiteral("DOC")));
        }
        // Marks the test as skipped, since the conversion itself was not tried; the error message
        // has been checked by then.
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    }
    const EngineResult result = Engine().run("to.txt", {source});
    EXPECT_TRUE(QString::fromUtf8(TempFolder::read(result.outputs.front())).contains(QStringLiteral("第一章 概要")));
}
