// The text editor in the running application on a private X11 desktop: "edit.open" as the
// file manager sends it opens the window, text is typed with the keyboard, Ctrl+S saves, and
// what lands on disk is read back as bytes (or by python-docx for Word).
//
// Under ctest every test runs in a process of its own, with a session of its own; run by
// hand, filter to this suite (the accessibility client of a process stays with the first
// session it met).
#include "support/AccessibleAudit.h"
#include "support/DesktopSession.h"
#include "support/DesktopSuite.h"

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <memory>

namespace zelk {
namespace {

using testing::Accessible;
using testing::DesktopSession;
using testing::Role;
using testing::u8;

class TextEditorDesktopTest : public testing::DesktopSuite<TextEditorDesktopTest> {
protected:
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Opens the editor on `path`, types `text` at the start of the document and saves with
    // Ctrl+S; the window is answered.
    Accessible editAndSave(const QString& path, const QString& text) {
        const QString name = QFileInfo(path).fileName();
        EXPECT_TRUE(session().request(QStringLiteral("edit.open"), {path}));
        const Accessible window = session().window(name);
        EXPECT_TRUE(window) << session().log().toStdString();
        if (!window) return window;
        const Accessible editor = DesktopSession::waitFor(window, Role::entry, name);
        EXPECT_TRUE(editor);
        EXPECT_TRUE(DesktopSession::waitUntil([&] { return editor.isFocused(); }));
        EXPECT_TRUE(session().key(QStringLiteral("ctrl+Home")));
        EXPECT_TRUE(session().type(text));
        EXPECT_TRUE(DesktopSession::waitUntil([&] { return editor.text().startsWith(text); }))
            << editor.text().toStdString();
        EXPECT_TRUE(session().key(QStringLiteral("ctrl+s")));
        return window;
    }
    // Closes the window with Ctrl+W; it is gone afterwards.
    void close(const QString& path) {
        EXPECT_TRUE(session().key(QStringLiteral("ctrl+w")));
        EXPECT_TRUE(session().windowGone(QFileInfo(path).fileName()));
    }

    // Whether python-docx can make and read Word files here.
    static bool hasPythonDocx() {
        QProcess probe;
        probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import docx")});
        return probe.waitForFinished(30000) && probe.exitCode() == 0;
    }
    // Runs `script` with python-docx on `path`; its output, or empty when it failed.
    static QString pythonDocx(const QString& script, const QString& path) {
        QProcess run;
        run.start(kPython, {QStringLiteral("-c"), QStringLiteral("import sys, docx\n") + script, path});
        if (!run.waitForFinished(60000) || run.exitCode() != 0) {
            ADD_FAILURE() << run.readAllStandardError().toStdString();
            return QString();
        }
        return QString::fromUtf8(run.readAllStandardOutput());
    }

    static inline const QString kPython = QStringLiteral("/usr/bin/python3");
};

TEST_F(TextEditorDesktopTest, MarkdownAndShiftJisTextAreSavedInPlaceInTheirOwnForm) {
    const QString markdown = write(QStringLiteral("notes.md"), "# Title\n\nBody\n");
    editAndSave(markdown, QStringLiteral("Hello "));
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return read(markdown) == "Hello # Title\n\nBody\n"; }))
        << read(markdown).toStdString();
    close(markdown);

    // 日本語 CRLF かな CRLF in Shift-JIS.
    const QByteArray sjis = QByteArray::fromHex("93fa967b8cea0d0a82a982c80d0a");
    const QString text = write(QStringLiteral("memo.txt"), sjis);
    editAndSave(text, QStringLiteral("Hi "));
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return read(text) == "Hi " + sjis; })) << read(text).toHex().toStdString();
    close(text);
}

TEST_F(TextEditorDesktopTest, BrokenUtf8IsSavedAsACopyAndAnEditedWindowAsksBeforeClosing) {
    const QByteArray broken = QByteArray::fromHex("6f6bff0a");
    const QString path = write(QStringLiteral("broken.txt"), broken);
    const Accessible window = editAndSave(path, QStringLiteral("x"));
    const QString copy = session().document(u8("broken (編集済み).txt"));
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return QFileInfo::exists(copy); })) << session().log().toStdString();
    EXPECT_EQ(read(copy), QByteArray::fromHex("786f6befbfbd0a"));
    EXPECT_EQ(read(path), broken);
    // The banner says why.
    EXPECT_TRUE(DesktopSession::find(window, Role::label,
                                     u8("この書類には読み取れない文字が含まれます。元のファイルを守るため、保存は「(編集"
                                        "済み)」の別ファイルになります。")));

    // Typed again: closing asks, and 保存しない closes without writing.
    ASSERT_TRUE(session().type(QStringLiteral("y")));
    ASSERT_TRUE(session().key(QStringLiteral("ctrl+w")));
    const Accessible discard = DesktopSession::waitFor(session().application(), Role::pushButton, u8("保存しない"));
    ASSERT_TRUE(discard) << session().log().toStdString();
    EXPECT_TRUE(DesktopSession::find(session().application(), Role::pushButton, u8("キャンセル")));
    ASSERT_TRUE(discard.press());
    EXPECT_TRUE(session().windowGone(QStringLiteral("broken.txt")));
    EXPECT_EQ(read(copy), QByteArray::fromHex("786f6befbfbd0a"));
    EXPECT_FALSE(QFileInfo::exists(session().document(u8("broken (編集済み) 2.txt"))));
}

TEST_F(TextEditorDesktopTest, AnHtmlPageIsSavedAsACopy) {
    const QByteArray page = "<html><body><p>Body</p></body></html>";
    const QString path = write(QStringLiteral("page.html"), page);
    editAndSave(path, QStringLiteral("New "));
    const QString copy = session().document(u8("page (編集済み).html"));
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return QFileInfo::exists(copy); })) << session().log().toStdString();
    EXPECT_TRUE(QString::fromUtf8(read(copy)).contains(QStringLiteral("New Body")));
    EXPECT_EQ(read(path), page);
    close(path);
}

TEST_F(TextEditorDesktopTest, AWordFileMadeByPythonDocxGetsTheTypedTextAtItsStart) {
    const QString python = QStringLiteral("/usr/bin/python3");
    QProcess probe;
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import docx")});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) GTEST_SKIP() << "python3-docx is not installed";
    const QString path = session().document(QStringLiteral("report.docx"));
    QProcess make;
    make.start(python, {QStringLiteral("-c"),
                        QStringLiteral("import sys, docx\n"
                                       "d = docx.Document()\n"
                                       "d.add_paragraph('First paragraph')\n"
                                       "t = d.add_table(rows=2, cols=2)\n"
                                       "t.cell(1, 1).text = 'D'\n"
                                       "d.save(sys.argv[1])\n"),
                        path});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    const QByteArray before = read(path);
    editAndSave(path, QStringLiteral("Typed "));
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return read(path) != before; })) << session().log().toStdString();
    QProcess check;
    check.start(python, {QStringLiteral("-c"),
                         QStringLiteral("import sys, docx\n"
                                        "d = docx.Document(sys.argv[1])\n"
                                        "print(d.paragraphs[0].text)\n"
                                        "print(len(d.tables), d.tables[0].cell(1, 1).text)\n"),
                         path});
    ASSERT_TRUE(check.waitForFinished(60000));
    ASSERT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(check.readAllStandardOutput()).split(u'\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("Typed First paragraph"));
    EXPECT_EQ(lines[1], QStringLiteral("1 D"));
    close(path);
}

// Every kind of file the text editor opens, as a screen reader meets the window: titled by
// the file's name, the document named by it too and holding the keyboard, every control and
// menu named by the label it shows, a picture-only button by its tooltip.
TEST_F(TextEditorDesktopTest, EveryControlIsNamedByItsLabelOrTooltipForEveryKindOfFile) {
    const QStringList format{u8("段落"),   u8("太字"),     u8("斜体"),     u8("下線"),           u8("取り消し線"),
                             u8("小さく"), u8("大きく"),   u8("文字の色"), u8("箇条書き"),       u8("番号付きリスト"),
                             u8("左揃え"), u8("中央揃え"), u8("右揃え")};
    const QStringList menus{QStringLiteral("Vantrel"), u8("編集"), u8("フォーマット")};
    QString word;
    if (hasPythonDocx()) {
        word = session().document(QStringLiteral("letter.docx"));
        pythonDocx(QStringLiteral("d = docx.Document()\nd.add_paragraph('Dear')\nd.save(sys.argv[1])\n"), word);
    }
    const struct {
        QString path;
        QStringList controls;  // before the document and the menus
    } cases[] = {
        {write(QStringLiteral("plain.txt"), "plain\n"), {u8("保存")}},
        {write(QStringLiteral("readme.md"), "# Read\n"), {u8("プレビュー"), u8("保存")}},
        {write(QStringLiteral("page.htm"), "<html><body><p>p</p></body></html>"), format + QStringList{u8("保存")}},
        {write(QStringLiteral("letter.rtf"), "{\\rtf1\\ansi\\deff0 {\\fonttbl {\\f0 Times;}}Dear\\par}"),
         format + QStringList{u8("表示の大きさ"), u8("保存")}},
        {word, format + QStringList{u8("表示の大きさ"), u8("保存")}},
    };
    for (const auto& c : cases) {
        if (c.path.isEmpty()) continue;  // no python-docx
        const QString name = QFileInfo(c.path).fileName();
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(session().request(QStringLiteral("edit.open"), {c.path}));
        const Accessible window = session().window(name);
        ASSERT_TRUE(window) << session().log().toStdString();
        const Accessible document = DesktopSession::waitFor(window, Role::entry, name, testing::kDesktopWaitMs);
        ASSERT_TRUE(document) << testing::auditTree(window);
        EXPECT_TRUE(DesktopSession::waitUntil([&] { return document.isFocused(); })) << testing::auditTree(window);
        std::vector<testing::AuditedControl> controls;
        const QStringList expected = c.controls + QStringList{name} + menus;
        EXPECT_TRUE(DesktopSession::waitUntil([&] {
            controls = testing::auditControls(window);
            return testing::auditNames(controls) == expected;
        })) << testing::auditDump(controls);
        for (const testing::AuditedControl& control : controls) {
            EXPECT_FALSE(control.name.isEmpty()) << control.role.toStdString();
            if (!control.description.isEmpty()) {
                EXPECT_EQ(control.name, control.description) << "a tooltip says what the name says";
            }
        }
        close(c.path);
    }
}

// A user who works only through a screen reader: types a word, selects it, presses 太字 on
// the format bar and 保存 by their names; the Word file has the word bold and the rest not.
TEST_F(TextEditorDesktopTest, AWordMadeBoldThroughTheFormatBarIsSavedBold) {
    if (!hasPythonDocx()) GTEST_SKIP() << "python3-docx is not installed";
    const QString path = session().document(QStringLiteral("bold.docx"));
    pythonDocx(QStringLiteral("d = docx.Document()\nd.add_paragraph('Plain')\nd.save(sys.argv[1])\n"), path);
    const QByteArray before = read(path);
    ASSERT_TRUE(session().request(QStringLiteral("edit.open"), {path}));
    const Accessible window = session().window(QStringLiteral("bold.docx"));
    ASSERT_TRUE(window) << session().log().toStdString();
    const Accessible document = DesktopSession::waitFor(window, Role::entry, QStringLiteral("bold.docx"));
    ASSERT_TRUE(document);
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return document.isFocused(); }));
    ASSERT_TRUE(session().key(QStringLiteral("ctrl+Home")));
    ASSERT_TRUE(session().type(QStringLiteral("Loud")));
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return document.text().startsWith(QStringLiteral("LoudPlain")); }))
        << document.text().toStdString();
    ASSERT_TRUE(session().key(QStringLiteral("shift+Home")));
    const Accessible bold = DesktopSession::find(window, Role::pushButton, u8("太字"));
    ASSERT_TRUE(bold) << testing::auditTree(window);
    ASSERT_TRUE(bold.press());
    const Accessible save = DesktopSession::find(window, Role::pushButton, u8("保存"));
    ASSERT_TRUE(save);
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return window.name() != QStringLiteral("bold.docx"); }))
        << "the window shows that it is edited";
    ASSERT_TRUE(save.press()) << testing::auditTree(session().application()) << session().log().toStdString();
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return read(path) != before; })) << session().log().toStdString();
    const QString runs = pythonDocx(
        QStringLiteral("for r in docx.Document(sys.argv[1]).paragraphs[0].runs: print(r.text, bool(r.bold))\n"), path);
    EXPECT_EQ(runs, QStringLiteral("Loud True\nPlain False\n"));
    close(path);
}

}  // namespace
}  // namespace zelk
