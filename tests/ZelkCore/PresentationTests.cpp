// Presentations through the engine: the deck as a document for every document writer and
// for copying text, and its pictures taken out into a folder beside it.
#include "ZelkCore/Engine/Engine.h"

#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkCore/TempFolder.h"
#include "ZelkOffice/Docx/DocxReader.h"
#include "ZelkShared/Localization/Localization.h"
#include "ZelkShared/Localization/StringFormat.h"
#include "support/PptxPackage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>

using namespace zelk;
using namespace zelk::pptxtest;
using zelk::test::TempFolder;

namespace {

// Looks the text up in the translations, so the expectations follow the language the engine
// answers in.
QString text(const char* japanese) { return QString::fromStdString(L(japanese)); }

// Uses lstat, so a symbolic link would show its own mode and not that of its target. The mask
// drops the file type and keeps the permission bits with setuid, setgid and sticky. A failed call
// is recorded and gives 0, as the structure starts zeroed.
mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// Builds a deck of two slides: a title with a body of two paragraphs, and a title with a free text
// box. The first slide also has notes with a phrase of their own, so that their text can be
// recognised if it reaches an output.
QByteArray deck() {
    PptxPackage package;
    PptxSlide first{title(QStringLiteral("四半期の報告")) +
                    shape(QStringLiteral("type=\"body\" idx=\"1\""), xfrm(20, 100),
                          para(QStringLiteral("売上が伸びました")) + para(QStringLiteral("Costs fell")))};
    first.notes = shape(QStringLiteral("type=\"body\""), {}, para(QStringLiteral("speaker notes stay out")));
    package.slides = {first, {title(QStringLiteral("Next steps")) + textBox(QStringLiteral("Hire"), 20, 100)}};
    return package.build();
}

// Returns nothing when pdftotext is not installed, which callers take as a reason not to look
// inside. If the tool is there but fails, the result is an empty string, which is still checked
// and fails.
std::optional<QString> pdfText(const QString& path) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) return std::nullopt;
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, "-"});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(Presentations, ConvertToEveryDocumentFormatWithoutTheNotes) {
    TempFolder dir;
    const QString source = dir.put(QStringLiteral("報告.pptx"), deck());
    struct Case {
        const char* action;
        const char* output;
        const char* format;
    };
    const Case cases[] = {
        {"to.md", "報告.md", "Markdown"},
        {"to.txt", "報告.txt", "テキスト"},
        {"to.docx", "報告.docx", "Word"},
        {"to.pdf", "報告.pdf", "PDF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const EngineResult result = Engine().run(c.action, {source});
        ASSERT_EQ(result.outputs, std::vector<QString>{dir.path(QString::fromUtf8(c.output))});
        const QString& out = result.outputs.front();
        std::optional<QString> content;
        // Each format needs its own way back to text: a .docx is a compressed package and goes
        // through the reader, a PDF through the external tool, and the others are UTF-8 already.
        if (out.endsWith(QLatin1String(".docx")))
            content = DocxReader::modelFromData(TempFolder::read(out)).plainText();
        else if (out.endsWith(QLatin1String(".pdf")))
            content = pdfText(out);
        else
            content = QString::fromUtf8(TempFolder::read(out));
        if (!content) continue;  // no pdftotext to look into the PDF
        for (const char* expected : {"四半期の報告", "売上が伸びました", "Costs fell", "Next steps", "Hire"})
            EXPECT_TRUE(content->contains(QString::fromUtf8(expected))) << content->toStdString();
        // Checked for each format that could be read back, because the notes belong to the speaker
        // and not to the document.
        EXPECT_FALSE(content->contains(QStringLiteral("speaker notes"))) << content->toStdString();
        if (QString::fromUtf8(c.action) == QLatin1String("to.md")) {
            // A slide's title becomes a second-level heading and a paragraph of its body a list
            // item.
            EXPECT_TRUE(content->contains(QStringLiteral("## 四半期の報告"))) << content->toStdString();
            EXPECT_TRUE(content->contains(QStringLiteral("- 売上が伸びました"))) << content->toStdString();
        }
    }
    const EngineResult copied = Engine().run("util.copytext", {source});
    ASSERT_TRUE(copied.clipboardText);
    // Nothing may precede the first slide's title, such as a slide number or a file name.
    EXPECT_TRUE(copied.clipboardText->startsWith(QStringLiteral("四半期の報告")))
        << copied.clipboardText->toStdString();
    EXPECT_TRUE(copied.clipboardText->contains(QStringLiteral("Hire")));
}

TEST(Presentations, ADamagedDeckFailsWithItsUserText) {
    TempFolder dir;
    // A ZIP archive keeps its directory at the end, so the first 200 bytes still look like a
    // package at the start but list no entries.
    const QString source = dir.put(QStringLiteral("bad.pptx"), deck().left(200));
    try {
        Engine().run("to.md", {source});
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(ErrorText::describe(e), text("ファイルが壊れているか、対応していない形式です"));
    }
    EXPECT_EQ(dir.entries(), QStringList{QStringLiteral("bad.pptx")});
}

// A package whose entry names are changed byte for byte after it is built, for names that
// our own ZIP writer would not write (backslashes).
QByteArray withMedia(const std::vector<std::pair<QByteArray, QByteArray>>& media) {
    // Callers write '|' where a backslash belongs. It is carried through the build as '#' and
    // swapped in the finished archive.
    PptxPackage package;
    package.slides = {{textBox(QStringLiteral("x"), 0, 0)}};
    for (const auto& [name, bytes] : media)
        package.files.emplace_back(QString::fromUtf8(name).replace('|', '#'), bytes);
    // One byte replaces one byte, so the name lengths and offsets stored in the archive stay
    // right, and the name changes alike at the entry and in the directory.
    QByteArray zip = package.build();
    return zip.replace('#', '\\');
}

TEST(Presentations, ExtractedPicturesGetPlainNamesInsideTheirFolder) {
    TempFolder dir;
    const QByteArray longStem = QString(150, QChar(0x3042)).toUtf8();  // 450 bytes
    // Each picture's content is its number, so the result shows which entry became which file. The
    // names cover climbing paths, a hidden file, a blank stem, control characters, a right-to-left
    // override, names differing only in case and an overlong stem. The last entry lies outside
    // ppt/ and must not be taken.
    const QString source = dir.put(QStringLiteral("deck.pptx"), withMedia({
                                                                    {"ppt/media/image1.png", "1"},
                                                                    {"ppt/media/..|..|..|escape.png", "2"},
                                                                    {"ppt/media/.hidden.png", "3"},
                                                                    {"ppt/media/ .png", "4"},
                                                                    {"ppt/media/ctl\x01\x7f.png", "5"},
                                                                    {"ppt/media/photo\u202Egnp.exe.jpeg", "6"},
                                                                    {"ppt/media/dup.png", "7"},
                                                                    {"ppt/slides/DUP.png", "8"},
                                                                    {"ppt/media/UPPER.JPG", "9"},
                                                                    {"ppt/media/" + longStem + ".gif", "10"},
                                                                    {"word/media/outside.png", "x"},
                                                                }));
    // A private deck gives private pictures.
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0600), 0);
    const EngineResult result = Engine().run("pdf.extractimages", {source});
    EXPECT_EQ(result.message, text("画像を取り出しました"));
    const QString folder = dir.path(QStringLiteral("deck (") + text("画像") + QLatin1Char(')'));
    ASSERT_EQ(result.outputs, std::vector<QString>{folder});
    EXPECT_EQ(result.detail, QFileInfo(folder).fileName());
    // Nothing beside the deck but the folder, and nothing in it but plain files.
    EXPECT_EQ(dir.entries(),
              (QStringList{QStringLiteral("deck (") + text("画像") + QLatin1Char(')'), QStringLiteral("deck.pptx")}));

    // A name may have 200 bytes at most, and the cut falls between characters: 65 of three bytes
    // plus the extension make 199, while a 66th would make 202.
    const QString longName = QString(65, QChar(0x3042)) + QStringLiteral(".gif");  // 195 + 4 bytes
    std::map<QString, QByteArray> files;
    // Hidden entries and folders are listed too, so a leftover dot file or an unexpected subfolder
    // would make the comparison fail.
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        files[name] = TempFolder::read(folder + QLatin1Char('/') + name);
    // Only the part after the last separator counts, leading dots and invisible characters go, and
    // a blank stem becomes "image". DUP.png meets dup.png on file systems that ignore case, so it
    // gets a number; the extension is written in lower case.
    const std::map<QString, QByteArray> expected = {
        {QStringLiteral("image1.png"), "1"}, {QStringLiteral("escape.png"), "2"},
        {QStringLiteral("hidden.png"), "3"}, {QStringLiteral("image.png"), "4"},
        {QStringLiteral("ctl.png"), "5"},    {QStringLiteral("photognp.exe.jpeg"), "6"},
        {QStringLiteral("dup.png"), "7"},    {QStringLiteral("DUP 2.png"), "8"},
        {QStringLiteral("UPPER.jpg"), "9"},  {longName, "10"},
    };
    EXPECT_EQ(files, expected);
    for (const auto& [name, bytes] : files) {
        EXPECT_LE(name.toUtf8().size(), 200) << name.toStdString();
        EXPECT_EQ(modeOf(folder + QLatin1Char('/') + name), 0600u) << name.toStdString();
    }
    // The folder is as private as the deck, but its owner also needs the execute bit to enter it.
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST(Presentations, ExtractingFromADeckWithoutPicturesWritesNothing) {
    TempFolder dir;
    const QString source = dir.put(QStringLiteral("plain.pptx"), deck());
    // Finding no pictures is an answer and not an error: the run returns normally with a message,
    // and no empty folder is made.
    const EngineResult result = Engine().run("pdf.extractimages", {source});
    EXPECT_EQ(result.message, text("画像が見つかりませんでした"));
    EXPECT_TRUE(result.outputs.empty());
    EXPECT_EQ(dir.entries(), QStringList{QStringLiteral("plain.pptx")});
}

TEST(Presentations, CancelledExtractionLeavesNoFolder) {
    TempFolder dir;
    const QString source =
        dir.put(QStringLiteral("deck.pptx"),
                withMedia({{"ppt/media/a.png", "1"}, {"ppt/media/b.png", "2"}, {"ppt/media/c.png", "3"}}));
    int polls = 0;
    // The fifth question cancels the run. Whatever had been extracted by then must be removed
    // together with its folder, which the check below confirms.
    EXPECT_THROW(Engine().run("pdf.extractimages", {source}, {}, [&] { return ++polls > 4; }), EngineError);
    EXPECT_EQ(dir.entries(), QStringList{QStringLiteral("deck.pptx")});
}

}  // namespace
