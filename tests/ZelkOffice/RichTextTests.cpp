// The rich-text family: ODT and DOC as LibreOffice writes them, RTFD packages as TextEdit
// writes them, and the routing and naming of reading and writing.
#include "ZelkDoc/Attributed/AttributedConverter.h"
#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkOffice/RichText/RichTextIO.h"
#include "support/DocDump.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>

namespace zelk {
namespace {

// A function that returns a value cannot use ASSERT_TRUE, so a missing fixture is recorded as a
// failure and empty bytes are returned.
QByteArray fixture(const char* name) {
    QFile f(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/richtext/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// Replaces an existing file. The directory must already exist, as opening the file does not create
// it.
void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray png(int w, int h) {
    // This format has no alpha channel, so the picture is opaque; the test that expects a JPEG in
    // the written package depends on that.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    return *ImageCodec::encode(image, DocImageFormat::png, 1);
}

// What the LibreOffice fixture holds, whichever of its formats it was saved in.
void expectLibreOfficeSample(const DocModel& m) {
    const QString dump = docdump::blocks(m.blocks);
    // The indices used below go up to 8, so a shorter document has to stop the check here, with
    // its dump in the message.
    ASSERT_GE(m.blocks.size(), 10u) << dump.toStdString();
    EXPECT_EQ(m.blocks[0].as<DocBlock::Heading>()->level, 1);
    EXPECT_EQ(m.blocks[0].as<DocBlock::Heading>()->paragraph.plainText(), QStringLiteral("第一章 概要"));
    EXPECT_EQ(m.blocks[2].as<DocBlock::Heading>()->level, 2);
    const auto& runs = m.blocks[1].as<DocBlock::Paragraph>()->paragraph.runs;
    // The search compares the whole text of a run, so the bold word must form a run by itself;
    // joined with its neighbours it would not be found.
    const auto bold = std::find_if(runs.begin(), runs.end(), [](const DocRun& r) { return r.text == u"太字"; });
    ASSERT_NE(bold, runs.end()) << dump.toStdString();
    EXPECT_TRUE(bold->bold);
    EXPECT_EQ(m.blocks[5].as<DocListItem>()->level, 1);
    EXPECT_EQ(m.blocks[7].as<DocListItem>()->number, 2);
    const auto* table = m.blocks[8].as<DocTable>();
    ASSERT_NE(table, nullptr) << dump.toStdString();
    // The first cell spans two columns, while the second row still has a separate cell at index 1.
    EXPECT_EQ(table->rows[0][0].colSpan, 2);
    EXPECT_EQ(table->rows[1][1].text(), "b");
}

TEST(RichText, LibreOfficeFilesKeepHeadingsListsAndTables) {
    for (const char* name : {"libreoffice.odt", "libreoffice.rtf"}) {
        SCOPED_TRACE(name);
        // Both formats hold the same document and must give the same blocks, whichever reader
        // takes them.
        expectLibreOfficeSample(RichTextIO::readModel(QString::fromLatin1(name), fixture(name)));
    }
}

TEST(RichText, DocGoesThroughLibreOfficeOrIsUnsupported) {
    const QByteArray doc = fixture("libreoffice.doc");
    // This half runs only where soffice can be found on the path. Elsewhere it is skipped without
    // a message, and the test covers just the refusal below.
    if (!QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
        const DocModel m = RichTextIO::readModel(QStringLiteral("old.doc"), doc);
        // The title comes from the file name without its extension.
        EXPECT_EQ(m.title, QStringLiteral("old"));
        expectLibreOfficeSample(m);
    }
    // Without LibreOffice on the path, the format is unsupported.
    const QByteArray path = qgetenv("PATH");
    // An existing but empty directory becomes the whole path, so no search for a program can
    // succeed.
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toLocal8Bit());
    try {
        RichTextIO::readModel(QStringLiteral("old.doc"), doc);
        // Records the failure without leaving the test, so that the path is still restored at the
        // end.
        ADD_FAILURE() << "read without LibreOffice";
    } catch (const DocIOError& e) {
        EXPECT_EQ(e.kind(), DocIOError::Kind::unsupported);
    }
    // The environment belongs to the whole process, and tests that run later need the real path.
    qputenv("PATH", path);
}

// TextEdit's package: TXT.rtf naming its attachment, which stays inside the package.
TEST(RichText, PackagesReadTheirAttachmentsAndNothingOutside) {
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("Note.rtfd"));
    QDir().mkpath(package);
    // The two pictures differ in size, 8 by 8 outside and 6 by 4 inside, so the width read below
    // tells which one was taken.
    put(dir.filePath(QStringLiteral("outside.png")), png(8, 8));
    put(package + QStringLiteral("/pic.png"), png(6, 4));
    // The link lies inside the package but leads out of it, so looking at the name alone would not
    // reveal it.
    QFile::link(dir.filePath(QStringLiteral("outside.png")), package + QStringLiteral("/link.png"));
    // Three attachments are named: one inside, one through a parent directory and one through the
    // link. The first is given as 120 by 80 twentieths of a point, which is 6 by 4 points.
    put(package + QStringLiteral("/TXT.rtf"),
        "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2639\n{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n"
        "\\pard\\f0\\fs24 Before\\\n{{\\NeXTGraphic pic.png \\width120 \\height80 \\appleattachmentpadding0}\\'ac}"
        "\\\n{{\\NeXTGraphic ../outside.png \\width120 \\height80}\\'ac}\\\n{{\\NeXTGraphic link.png}\\'ac}After}");
    const DocModel m = RichTextIO::readModel(package, {});
    // The text before, the picture and the text after make three blocks; the other two attachments
    // must leave nothing behind.
    ASSERT_EQ(m.blocks.size(), 3u) << docdump::blocks(m.blocks).toStdString();
    EXPECT_EQ(m.title, QStringLiteral("Note"));
    const auto* image = m.blocks[1].as<DocImage>();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth, 6);
    EXPECT_DOUBLE_EQ(image->displayWidth, 6);
    EXPECT_EQ(m.blocks[2].as<DocBlock::Paragraph>()->paragraph.plainText(), "After");
    EXPECT_THROW(RichTextIO::readModel(dir.filePath(QStringLiteral("Missing.rtfd")), {}), DocIOError);
}

TEST(RichText, WrittenRtfBecomesAPackageWhenItHoldsPictures) {
    QTemporaryDir dir;
    DocModel text;
    text.blocks = {DocBlock::paragraph(DocParagraph::fromText(QStringLiteral("only words")))};
    const QString out = dir.filePath(QStringLiteral("out.rtf"));
    // The return value is the path really written, which matters once pictures change it.
    EXPECT_EQ(RichTextIO::writeRTF(text, out), out);
    EXPECT_TRUE(QFile::exists(out));

    DocModel pictured = text;
    pictured.blocks.push_back(DocBlock::image(DocImage::make(png(10, 10), DocImageFormat::png, 10, 10)));
    // Removed so that the check in the loop can show that a document with pictures leaves no plain
    // file at the requested path.
    QFile::remove(out);
    // The same path is asked for three times. Each package stays in place, so the next write has
    // to step on to a free number.
    for (const char* expected : {"out.rtfd", "out 2.rtfd", "out 3.rtfd"}) {
        SCOPED_TRACE(expected);
        const QString written = RichTextIO::writeRTF(pictured, out);
        EXPECT_EQ(written, dir.filePath(QString::fromLatin1(expected)));
        EXPECT_TRUE(QFile::exists(written + QStringLiteral("/TXT.rtf")));
        // An opaque picture goes as JPEG.
        EXPECT_TRUE(QFile::exists(written + QStringLiteral("/image1.jpeg")));
        EXPECT_FALSE(QFile::exists(out));
    }
    // Read back, the package keeps its picture.
    const DocModel back = RichTextIO::readModel(dir.filePath(QStringLiteral("out.rtfd")), {});
    // The paragraph and the picture come back as separate blocks, and the size in pixels survives
    // the change to JPEG.
    ASSERT_EQ(back.blocks.size(), 2u);
    EXPECT_EQ(back.blocks[1].as<DocImage>()->pixelWidth, 10);
}

TEST(RichText, WritingChoosesTheFormatByExtension) {
    QTemporaryDir dir;
    QTextDocument text(QStringLiteral("plain words"));
    struct Case {
        const char* name;
        // The extension the error must mention, in lower case even where the file name is in
        // capitals; empty when writing should succeed.
        std::optional<QString> unsupported;
    };
    const Case cases[] = {{"x.dotx", "dotx"},      {"x.XHTML", "xhtml"},    {"x.MD", std::nullopt},
                          {"x.odt", std::nullopt}, {"x.rtf", std::nullopt}, {"x.docx", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        try {
            RichTextIO::write(text, path);
            // Reached only when write() did not throw, so a case that expects a refusal fails
            // here.
            EXPECT_FALSE(c.unsupported);
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            // Reading back under the same name shows that the content matches the extension. An
            // error from this call also lands in the handler below and fails there, as no refusal
            // was expected.
            const DocModel back = RichTextIO::readModel(path, bytes);
            EXPECT_EQ(back.plainText(), "plain words");
        } catch (const DocIOError& e) {
            ASSERT_TRUE(c.unsupported);
            EXPECT_EQ(e.kind(), DocIOError::Kind::unsupported);
            EXPECT_TRUE(e.errorDescription().contains(*c.unsupported));
        }
    }
}

}  // namespace
}  // namespace zelk
