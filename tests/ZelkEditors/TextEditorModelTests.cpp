// The text editor's document: every format opens and saves, in place and as a copy, and a
// plain-text file keeps its encoding, byte-order mark and line ends, or is never overwritten.
#include "ZelkEditors/Text/TextEditorModel.h"

#include "ZelkCore/Files/SafeWrite.h"
#include "ZelkDoc/Attributed/AttributedText.h"
#include "ZelkOffice/Package/ZipReader.h"
#include "support/WordPackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace zelk {
namespace {

using Encoding = TextEditorModel::Encoding;
using LineEnd = TextEditorModel::LineEnd;

// Fixture for the model tests. GoogleTest builds a new fixture object for each test, so each one
// starts with an empty directory of its own. A test writes a file, opens a model on its path,
// edits through a QTextCursor on the model's document, saves, and then judges the result by what
// is on disk as well as by the model's own answers.
class TextEditorModelTest : public ::testing::Test {
protected:
    // The QFile closes when it goes out of scope on return, so the bytes are flushed before a
    // caller opens a model on the path. An existing file of that name is truncated.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // A file that cannot be opened reads as an empty array, so a missing file shows up as a failed
    // comparison with the expected bytes.
    static QByteArray read(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll();
    }
    // A new cursor stands at position 0, so a second call puts its text before that of the first:
    // "x" and then "y" give "yx…".
    static void typeAtStart(TextEditorModel& model, const QString& text) {
        QTextCursor cursor(model.document());
        cursor.insertText(text);
    }
    // The name expected for the first copy of a file. Later copies carry a number before the
    // extension, which this helper does not build.
    QString copyPath(const QString& stem, const QString& ext) const {
        return dir_.filePath(stem + QStringLiteral(" (編集済み).") + ext);
    }

    // Removed with everything in it when the fixture is destroyed, so copies left by a test need
    // no clean-up.
    QTemporaryDir dir_;
};

// ---- plain text: encodings, marks and line ends survive an in-place save

struct PlainCase {
    // Serves as both the stem of the file and the trace label, so it has to differ between cases
    // and be valid in a file name.
    const char* name;
    QByteArray bytes;
    Encoding encoding;
    bool bom;
    LineEnd lineEnd;
    // "あ" in the file's encoding, inserted after the mark.
    QByteArray typed;
    // Length of the byte-order mark at the head of the bytes, 0 when there is none. It is the
    // offset where the typed bytes are expected and has to agree with the bom flag.
    qsizetype bomSize;
};

TEST_F(TextEditorModelTest, PlainTextKeepsEncodingMarkAndLineEnds) {
    // Each row pairs a file's bytes with what the model must detect in them. The empty file has
    // nothing to detect and pins the defaults: UTF-8, no mark, LF. After typing it holds just the
    // three bytes e38182, with no line end added.
    const PlainCase cases[] = {
        {"utf8-lf", QByteArray::fromHex("e697a5e69cace8aa9e0ae3818be381aa0a"), Encoding::utf8, false, LineEnd::lf,
         QByteArray::fromHex("e38182"), 0},
        {"utf8-bom-crlf", QByteArray::fromHex("efbbbfe697a5e69cace8aa9e0d0ae3818be381aa"), Encoding::utf8, true,
         LineEnd::crlf, QByteArray::fromHex("e38182"), 3},
        {"utf8-cr", QByteArray("one\rtwo\r"), Encoding::utf8, false, LineEnd::cr, QByteArray::fromHex("e38182"), 0},
        {"utf16le", QByteArray::fromHex("fffee5652c679e8a0d000a004b306a30"), Encoding::utf16LE, true, LineEnd::crlf,
         QByteArray::fromHex("4230"), 2},
        {"utf16be", QByteArray::fromHex("feff65e5672c8a9e000a304b306a"), Encoding::utf16BE, true, LineEnd::lf,
         QByteArray::fromHex("3042"), 2},
        {"shiftjis-crlf", QByteArray::fromHex("93fa967b8cea0d0a82a982c80d0a"), Encoding::shiftJIS, false,
         LineEnd::crlf, QByteArray::fromHex("82a0"), 0},
        {"eucjp", QByteArray::fromHex("c6fccbdcb8ec0aa4aba4ca"), Encoding::eucJP, false, LineEnd::lf,
         QByteArray::fromHex("a4a2"), 0},
        {"empty", QByteArray(), Encoding::utf8, false, LineEnd::lf, QByteArray::fromHex("e38182"), 0},
        // A no-break space and a line separator are characters of the line, not a blank and
        // a line feed.
        {"nbsp-ls", QByteArray::fromHex("61c2a062e280a8630a"), Encoding::utf8, false, LineEnd::lf,
         QByteArray::fromHex("e38182"), 0},
    };
    for (const PlainCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QString::fromLatin1(c.name) + QStringLiteral(".txt"), c.bytes);
        TextEditorModel model(path);
        ASSERT_FALSE(model.loadFailed());
        EXPECT_EQ(model.layout(), TextEditorModel::Layout::plain);
        EXPECT_EQ(model.encoding(), c.encoding);
        EXPECT_EQ(model.hadBOM(), c.bom);
        EXPECT_EQ(model.lineEnd(), c.lineEnd);
        EXPECT_FALSE(model.lossyReason().has_value()) << model.lossyReason().value_or(QString()).toStdString();
        // The mark is kept as a property of the file and not as a character of the document. Were
        // U+FEFF left in the text, typing at position 0 would land in front of it.
        EXPECT_FALSE(model.document()->toPlainText().startsWith(QChar(0xFEFF)));
        // Filling the document while loading must not count as an edit. The flag turns on with the
        // first insertion and off again after the save.
        EXPECT_FALSE(model.dirty());

        typeAtStart(model, QStringLiteral("あ"));
        EXPECT_TRUE(model.dirty());
        const TextEditorModel::SaveResult saved = model.save(false);
        EXPECT_FALSE(saved.asCopy);
        EXPECT_EQ(saved.path, path);
        EXPECT_FALSE(model.dirty());
        QByteArray expected = c.bytes;
        // The expected file is the original with the typed bytes spliced in behind the mark and
        // nothing else changed. For utf16le, fffe e565… becomes fffe 4230 e565…, while for a file
        // without a mark the bytes go to the very front.
        expected.insert(c.bomSize, c.typed);
        EXPECT_EQ(read(path).toHex().toStdString(), expected.toHex().toStdString());
        // One entry, hidden files counted, means that the save left neither a copy nor a temporary
        // file behind. The count holds for every case only because the file is removed at the end
        // of each round.
        EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        QFile::remove(path);
    }
}

// ---- plain text that would not come back as it was read: every save goes to a copy

TEST_F(TextEditorModelTest, TextThatDoesNotComeBackIsSavedAsACopy) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QString reason;
        // The copy's bytes after typing "x" at the start.
        QByteArray copy;
    };
    // In the mixed case the first line ends in CRLF and the second in LF. The copy uses CRLF for
    // both, and the last line, which had no line end, gets none.
    const Case cases[] = {
        // A broken UTF-8 byte: the copy holds U+FFFD where it was.
        {"broken", QByteArray::fromHex("e697a5ff0a"), QStringLiteral("読み取れない文字"),
         QByteArray::fromHex("78e697a5efbfbd0a")},
        // An odd UTF-16 byte after the mark.
        {"utf16-odd", QByteArray::fromHex("fffe410042"), QStringLiteral("読み取れない文字"),
         QByteArray::fromHex("fffe78004100fdff")},
        {"mixed", QByteArray("a\r\nb\nc"), QStringLiteral("混在した改行コード"), QByteArray("xa\r\nb\r\nc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QString::fromLatin1(c.name) + QStringLiteral(".txt"), c.bytes);
        TextEditorModel model(path);
        ASSERT_TRUE(model.lossyReason().has_value());
        EXPECT_EQ(*model.lossyReason(), c.reason);
        typeAtStart(model, QStringLiteral("x"));
        // Asked to save in place, the model still writes a copy.
        const TextEditorModel::SaveResult saved = model.save(false);
        EXPECT_TRUE(saved.asCopy);
        EXPECT_EQ(saved.path, copyPath(QString::fromLatin1(c.name), QStringLiteral("txt")));
        // The original must stay byte for byte as it was, although the caller asked for a save in
        // place.
        EXPECT_EQ(read(path), c.bytes);
        EXPECT_EQ(read(saved.path).toHex().toStdString(), c.copy.toHex().toStdString());
        // A save to a copy also counts as saved, even though the model's own file was not written.
        EXPECT_FALSE(model.dirty());
        // A second save gets a name of its own.
        typeAtStart(model, QStringLiteral("y"));
        EXPECT_TRUE(model.save(false).path.endsWith(QStringLiteral(" (編集済み) 2.txt")));
    }
}

// The encoding can hold the file as it was read, so nothing is lossy at loading; only the typed
// character forces the copy. The decision therefore has to be made at each save and not once when
// the file is opened.
TEST_F(TextEditorModelTest, TypedTextOutsideTheEncodingGoesToAUtf8CopyAndSaysSo) {
    const QByteArray bytes = QByteArray::fromHex("93fa967b8cea0d0a");
    const QString path = write(QStringLiteral("sjis.txt"), bytes);
    TextEditorModel model(path);
    ASSERT_EQ(model.encoding(), Encoding::shiftJIS);
    typeAtStart(model, QStringLiteral("😀"));
    const TextEditorModel::SaveResult saved = model.save(false);
    EXPECT_TRUE(saved.asCopy);
    ASSERT_TRUE(saved.note.has_value());
    EXPECT_TRUE(saved.note->contains(QStringLiteral("Shift-JIS")));
    EXPECT_EQ(read(path), bytes);
    // Only the encoding changes in the copy: the CRLF of the original is still there.
    EXPECT_EQ(read(saved.path), QStringLiteral("😀日本語\r\n").toUtf8());
    // The model keeps its encoding: once the character is gone, the file is saved in place.
    QTextCursor cursor(model.document());
    // The emoji takes two UTF-16 units, and NextCharacter steps over the pair as one, so the
    // selection holds the whole character and no half of it stays behind.
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.insertText(QStringLiteral("あ"));
    EXPECT_FALSE(model.save(false).asCopy);
    // 82a0 is あ in Shift-JIS, followed by the original bytes. The earlier copy changed neither the
    // model's path nor its encoding.
    EXPECT_EQ(read(path), QByteArray::fromHex("82a093fa967b8cea0d0a"));
}

TEST_F(TextEditorModelTest, InsertedLineBreaksTakeTheFilesLineEnd) {
    const QString path = write(QStringLiteral("crlf.txt"), "end\r\n");
    TextEditorModel model(path);
    ASSERT_EQ(model.lineEnd(), LineEnd::crlf);
    // Pasted text with every kind of line end; each becomes the file's own.
    typeAtStart(model, QStringLiteral("a\nb\r\nc\rd "));
    EXPECT_FALSE(model.save(false).asCopy);
    // Three breaks come from the inserted text and the fourth was in the file. The document holds
    // them all as block ends, so how each was spelled when inserted is gone by the time of the
    // save.
    EXPECT_EQ(read(path), QByteArray("a\r\nb\r\nc\r\nd end\r\n"));
}

TEST_F(TextEditorModelTest, SaveAsCopyLeavesTheFileAndKeepsTheExtensionAsWritten) {
    const QString path = write(QStringLiteral("Notes.TXT"), "old\n");
    TextEditorModel model(path);
    typeAtStart(model, QStringLiteral("new "));
    // Nothing here is lossy, so the argument alone asks for the copy.
    const TextEditorModel::SaveResult saved = model.save(true);
    EXPECT_EQ(saved.path, copyPath(QStringLiteral("Notes"), QStringLiteral("TXT")));
    EXPECT_EQ(read(path), QByteArray("old\n"));
    EXPECT_EQ(read(saved.path), QByteArray("new old\n"));
    // The model stays with the file it opened; a later save in place would go there and not to the
    // copy.
    EXPECT_EQ(model.path(), path);
}

TEST_F(TextEditorModelTest, AFileSwappedAfterOpeningIsNotOverwritten) {
    const QString path = write(QStringLiteral("a.md"), "# Title\n");
    TextEditorModel model(path);
    EXPECT_EQ(model.kind(), FileKind::markdown);
    const QString other = write(QStringLiteral("other.md"), "other\n");
    // The old file is removed first because QFile::rename does not replace an existing one.
    // Afterwards the path is the same but a different file lies behind it, so a check of the path
    // alone would not notice.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(other, path));
    typeAtStart(model, QStringLiteral("x"));
    EXPECT_THROW(model.save(false), SafeWrite::FileReplaced);
    EXPECT_EQ(read(path), QByteArray("other\n"));
    // A save that throws must leave the document marked as edited, or the typed text would pass
    // for saved.
    EXPECT_TRUE(model.dirty());
}

TEST_F(TextEditorModelTest, UnreadableFilesFailToLoadAndRefuseToSave) {
    const QString damaged = write(QStringLiteral("damaged.docx"), "not a zip");
    // Two ways to fail: a file that is there but is no Word package, and a path where there is no
    // file.
    for (const QString& path : {damaged, dir_.filePath(QStringLiteral("missing.txt"))}) {
        TextEditorModel model(path);
        EXPECT_TRUE(model.loadFailed());
        // The fallback to an empty string makes one check cover both a missing message and an
        // empty one.
        EXPECT_FALSE(model.loadError().value_or(QString()).isEmpty());
        EXPECT_TRUE(model.document()->isEmpty());
        // After a failed load the document is empty, so a save that went through would replace the
        // user's file with nothing.
        EXPECT_THROW(model.save(false), std::exception);
    }
    EXPECT_EQ(read(damaged), QByteArray("not a zip"));
}

// ---- the rich formats

TEST_F(TextEditorModelTest, HtmlIsAlwaysSavedAsACopyOfTheProgramsOwnPage) {
    const QByteArray page = "<html><head><title>t</title></head><body><h1>見出し</h1><p>本文</p></body></html>";
    const QString path = write(QStringLiteral("page.html"), page);
    TextEditorModel model(path);
    EXPECT_EQ(model.layout(), TextEditorModel::Layout::rich);
    // An optional without a value is unequal to any string, so this also checks that a reason is
    // given.
    EXPECT_EQ(model.lossyReason(), QStringLiteral("この形式の細かい書式"));
    EXPECT_TRUE(model.document()->toPlainText().contains(QStringLiteral("本文")));
    typeAtStart(model, QStringLiteral("追記"));
    const TextEditorModel::SaveResult saved = model.save(false);
    EXPECT_TRUE(saved.asCopy);
    EXPECT_EQ(read(path), page);
    const QString written = QString::fromUtf8(read(saved.path));
    // The source page is titled "t" and the copy "page", after the file's stem: the page is
    // written anew and not patched.
    EXPECT_TRUE(written.contains(QStringLiteral("<title>page</title>")));
    EXPECT_TRUE(written.contains(QStringLiteral("追記")));
}

TEST_F(TextEditorModelTest, RtfIsSavedInPlaceUnlessItHoldsAPicture) {
    const QString path = write(QStringLiteral("letter.RTF"), "{\\rtf1\\ansi\\deff0 {\\fonttbl{\\f0 Times;}}Hello\\par}");
    TextEditorModel model(path);
    ASSERT_FALSE(model.loadFailed()) << model.loadError().value_or(QString()).toStdString();
    EXPECT_EQ(model.layout(), TextEditorModel::Layout::paged);
    EXPECT_FALSE(model.lossyReason().has_value());
    typeAtStart(model, QStringLiteral("日本 "));
    EXPECT_FALSE(model.save(false).asCopy);
    // The result is read back through a second model and compared as text, which leaves the writer
    // free in how it spells the Japanese characters in RTF.
    TextEditorModel reopened(path);
    EXPECT_TRUE(reopened.document()->toPlainText().startsWith(QStringLiteral("日本 Hello")));

    // A 1 × 1 PNG.
    const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
    // RTF carries picture data as hexadecimal text, hence toHex inside the pict group.
    const QString pictured = write(QStringLiteral("picture.rtf"), "{\\rtf1\\ansi Hi{\\pict\\pngblip\\picw1\\pich1 " +
                                                                       png.toHex() + "}\\par}");
    TextEditorModel withPicture(pictured);
    ASSERT_FALSE(withPicture.loadFailed());
    // The file still loads; the picture only makes it lossy.
    EXPECT_EQ(withPicture.lossyReason(), QStringLiteral("画像"));
}

// ---- Word

TEST_F(TextEditorModelTest, TextTypedAfterAKeptBlockBecomesAParagraphOfItsOwn) {
    test::WordPackage package;
    package.body = QStringLiteral("<w:altChunk r:id=\"rIdX\"/><w:p><w:r><w:t>after</w:t></w:r></w:p>");
    const QString path = write(QStringLiteral("kept.docx"), package.build());
    TextEditorModel model(path);
    ASSERT_FALSE(model.loadFailed()) << model.loadError().value_or(QString()).toStdString();
    const QTextBlock kept = model.document()->begin();
    // The rest of the test relies on the altChunk being the first block and carrying the raw
    // property, so it stops here if that does not hold.
    ASSERT_TRUE(kept.blockFormat().hasProperty(AttributedText::kDocxRaw));
    QTextCursor cursor(model.document());
    // A block's length includes its separator, so this is the last position inside the block,
    // behind its content. One further would be the start of the next paragraph.
    cursor.setPosition(kept.position() + kept.length() - 1);
    // A cursor's character format comes from the text beside it. Passing it through typingFormat
    // before the insertion keeps the typed word from being taken for part of the kept block.
    cursor.setCharFormat(TextEditorModel::typingFormat(cursor.charFormat()));
    cursor.insertText(QStringLiteral("typed"));
    EXPECT_FALSE(model.save(false).asCopy);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const ZipReader zip(file.readAll());
    const QString xml = QString::fromUtf8(zip.data(*zip.entry(QStringLiteral("word/document.xml"))));
    const qsizetype chunk = xml.indexOf(QStringLiteral("<w:altChunk r:id=\"rIdX\"/>"));
    const qsizetype typed = xml.indexOf(QStringLiteral(">typed<"));
    // indexOf gives -1 for text that is not found, and together the three checks catch that for
    // each piece: chunk must be at least 0, typed must lie beyond it, and a lost "after" would put
    // -1 on the right of the last comparison.
    EXPECT_GE(chunk, 0) << xml.toStdString();
    EXPECT_GT(typed, chunk) << xml.toStdString();
    EXPECT_LT(typed, xml.indexOf(QStringLiteral(">after<")));
}

// Tests whose files are made and read back by python-docx, so that the model's Word output is
// judged by a reader other than its own. They are skipped where Python or the module is not
// installed.
class WordFiles : public TextEditorModelTest {
protected:
    void SetUp() override {
        if (!QFileInfo(python_).isExecutable()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
        if (run({QStringLiteral("-c"), QStringLiteral("import docx")}).exitCode() != 0)
            GTEST_SKIP() << "python3-docx is not installed";
    }
    // Each call destroys the process of the call before, so a returned reference is valid only
    // until the next run. Read its exit code and output first.
    QProcess& run(const QStringList& arguments) {
        process_ = std::make_unique<QProcess>();
        process_->start(python_, arguments);
        process_->waitForFinished(60000);
        return *process_;
    }
    const QString python_ = QStringLiteral("/usr/bin/python3");
    std::unique_ptr<QProcess> process_;
};

TEST_F(WordFiles, TypedTextAtTheStartIsReadBackWithTheTable) {
    const QString path = dir_.filePath(QStringLiteral("report.docx"));
    QProcess& made = run({QStringLiteral("-c"),
                          QStringLiteral("import sys, docx\n"
                                         "d = docx.Document()\n"
                                         "d.add_paragraph('最初の段落')\n"
                                         "t = d.add_table(rows=2, cols=2)\n"
                                         "t.cell(0, 0).text = 'A'\n"
                                         "t.cell(1, 1).text = 'D'\n"
                                         "d.add_paragraph('終わり')\n"
                                         "d.save(sys.argv[1])\n"),
                          path});
    // Has to come before the next run, which would leave this reference dangling.
    ASSERT_EQ(made.exitCode(), 0) << made.readAllStandardError().toStdString();
    TextEditorModel model(path);
    ASSERT_FALSE(model.loadFailed()) << model.loadError().value_or(QString()).toStdString();
    EXPECT_EQ(model.layout(), TextEditorModel::Layout::paged);
    EXPECT_FALSE(model.lossyReason().has_value());
    QTextCursor cursor(model.document());
    cursor.setCharFormat(TextEditorModel::typingFormat(cursor.charFormat()));
    cursor.insertText(QStringLiteral("追加 "));
    EXPECT_FALSE(model.save(false).asCopy);
    // With -c, Python puts "-c" in sys.argv[0], so the path arrives as sys.argv[1].
    QProcess& readBack = run({QStringLiteral("-c"),
                              QStringLiteral("import sys, docx\n"
                                             "d = docx.Document(sys.argv[1])\n"
                                             "print(d.paragraphs[0].text)\n"
                                             "print(len(d.tables), d.tables[0].cell(0, 0).text, d.tables[0].cell(1, 1).text)\n"
                                             "print(d.paragraphs[-1].text)\n"),
                              path});
    ASSERT_EQ(readBack.exitCode(), 0) << readBack.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(readBack.readAllStandardOutput()).split(u'\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("追加 最初の段落"));
    // One table, then the texts of its first and last cells: the typed text has not disturbed the
    // table behind it.
    EXPECT_EQ(lines[1], QStringLiteral("1 A D"));
    EXPECT_EQ(lines[2], QStringLiteral("終わり"));
}

TEST_F(WordFiles, TextTypedAfterAListLabelOrAKeptBlockIsWritten) {
    const QString path = dir_.filePath(QStringLiteral("list.docx"));
    QProcess& made = run({QStringLiteral("-c"),
                          QStringLiteral("import sys, docx\n"
                                         "d = docx.Document()\n"
                                         "d.add_paragraph('項目', style='List Number')\n"
                                         "d.save(sys.argv[1])\n"),
                          path});
    ASSERT_EQ(made.exitCode(), 0) << made.readAllStandardError().toStdString();
    TextEditorModel model(path);
    ASSERT_FALSE(model.loadFailed());
    // The cursor at the start of the block sits after the reader's label: its format is the
    // label's, which typing must not take over.
    QTextCursor cursor(model.document()->begin());
    // The part of the block's text before 項目: a text of "1. 項目" would give "1. ", and one of just
    // 項目 an empty label.
    const QString label = model.document()->begin().text().section(QStringLiteral("項目"), 0, 0);
    cursor.setPosition(model.document()->begin().position() + int(label.size()));
    // Behind a label, the cursor reports the format of the character before it, which is the
    // label's and so marked synthetic. With no label there is nothing to mark, and the check
    // passes.
    EXPECT_TRUE(cursor.charFormat().hasProperty(AttributedText::kDocxSynthetic) || label.isEmpty());
    cursor.setCharFormat(TextEditorModel::typingFormat(cursor.charFormat()));
    cursor.insertText(QStringLiteral("新"));
    model.save(false);
    QProcess& readBack = run({QStringLiteral("-c"),
                              QStringLiteral("import sys, docx\nprint(docx.Document(sys.argv[1]).paragraphs[0].text)\n"),
                              path});
    // The label is absent because python-docx reports only text stored in the paragraph. The
    // expected string also shows that the typed character was not dropped along with the label,
    // and that the save went to this path and not to a copy.
    EXPECT_EQ(QString::fromUtf8(readBack.readAllStandardOutput()).trimmed(), QStringLiteral("新項目"));
}

}  // namespace
}  // namespace zelk
