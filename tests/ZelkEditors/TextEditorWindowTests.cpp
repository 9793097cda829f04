// The text editor's window offscreen: the format bar's actions (one undo step each), the
// save control's state, the close question's three answers, the find bar, the banner and the
// Markdown preview.
#include "ZelkEditors/Text/TextEditorWindow.h"

#include "EditorTestSupport.h"
#include "ZelkEditors/Framework/EditorCoordinator.h"
#include "ZelkEditors/Framework/EditorPanel.h"
#include "ZelkEditors/Framework/EditorWindows.h"
#include "ZelkEditors/Framework/ToolBar.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTextList>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zelk {
namespace {

using testing::control;
using testing::u8;

class TextEditorWindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const QPointer<EditorPanel>& panel : panels_) delete panel.data();
    }
    EditorPanel* open(const QString& name, const QByteArray& bytes) {
        path_ = dir_.filePath(name);
        EXPECT_TRUE(testing::writeFile(path_, bytes));
        EditorPanel* panel = TextEditorWindow::makePanel(path_, coordinator_);
        panels_.emplace_back(panel);
        return panel;
    }
    static TextEditorView* view(EditorPanel* panel) { return qobject_cast<TextEditorView*>(panel->content()); }
    QByteArray bytes() const {
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The question the panel shows, once it is there.
    static QMessageBox* question(EditorPanel* panel) {
        QMessageBox* box = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            box = panel->findChild<QMessageBox*>();
            return box && box->isVisible();
        });
        return shown ? box : nullptr;
    }
    static void choose(QMessageBox* box, const QString& label) {
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == label) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << label.toStdString();
    }

    QTemporaryDir dir_;
    QString path_;
    testing::FakeRunner runner_;
    EditorCoordinator coordinator_{&runner_};
    std::vector<QPointer<EditorPanel>> panels_;
};

const QByteArray kRTF = "{\\rtf1\\ansi\\deff0 {\\fonttbl{\\f0 Helvetica;}}\\f0\\fs26 First line\\par Second line\\par}";

TEST_F(TextEditorWindowTest, EachFormatActionActsOnTheSelectionAsOneUndoStep) {
    struct Case {
        const char* name;
        std::function<void(QTextEdit&)> action;
        std::function<bool(const QTextDocument&)> applied;
    };
    const auto firstRun = [](const QTextDocument& document) { return document.begin().begin().fragment().charFormat(); };
    const Case cases[] = {
        {"heading 1", [](QTextEdit& e) { TextFormat::setBlock(e, 1); },
         [&](const QTextDocument& d) {
             return d.begin().blockFormat().headingLevel() == 1 && firstRun(d).fontPointSize() == 24 &&
                    firstRun(d).fontWeight() == QFont::Bold;
         }},
        {"bold", [](QTextEdit& e) { TextFormat::toggle(e, TextFormat::Trait::bold); },
         [&](const QTextDocument& d) { return firstRun(d).fontWeight() == QFont::Bold; }},
        {"italic", [](QTextEdit& e) { TextFormat::toggle(e, TextFormat::Trait::italic); },
         [&](const QTextDocument& d) { return firstRun(d).fontItalic(); }},
        {"underline", [](QTextEdit& e) { TextFormat::toggle(e, TextFormat::Trait::underline); },
         [&](const QTextDocument& d) { return firstRun(d).fontUnderline(); }},
        {"larger", [](QTextEdit& e) { TextFormat::size(e, 1); },
         [&](const QTextDocument& d) { return firstRun(d).fontPointSize() == 14; }},
        {"colour", [](QTextEdit& e) { TextFormat::color(e, Qt::red); },
         [&](const QTextDocument& d) { return firstRun(d).foreground().color() == QColor(Qt::red); }},
        {"numbered list", [](QTextEdit& e) { TextFormat::list(e, true); },
         [](const QTextDocument& d) {
             return d.begin().textList() && d.begin().next().textList() == d.begin().textList() &&
                    d.begin().textList()->format().style() == QTextListFormat::ListDecimal;
         }},
        {"centre", [](QTextEdit& e) { TextFormat::align(e, Qt::AlignHCenter); },
         [](const QTextDocument& d) { return d.begin().blockFormat().alignment() == Qt::AlignHCenter; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorPanel* panel = open(QStringLiteral("letter.rtf"), kRTF);
        QTextEdit* edit = view(panel)->editor();
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        const QString before = edit->document()->toHtml();
        c.action(*edit);
        EXPECT_TRUE(c.applied(*edit->document()));
        EXPECT_TRUE(view(panel)->model()->dirty());
        edit->document()->undo();
        EXPECT_EQ(edit->document()->toHtml().toStdString(), before.toStdString());
        // A second press takes a toggle off again.
        delete panel;
    }
    // The list toggles off on its second press.
    EditorPanel* panel = open(QStringLiteral("list.rtf"), kRTF);
    QTextEdit* edit = view(panel)->editor();
    edit->selectAll();
    TextFormat::list(*edit, false);
    ASSERT_NE(edit->document()->begin().textList(), nullptr);
    TextFormat::list(*edit, false);
    EXPECT_EQ(edit->document()->begin().textList(), nullptr);
}

TEST_F(TextEditorWindowTest, TheControlsFollowTheFormatAndAreNamedForScreenReaders) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool formatBar;
        bool preview;
    };
    const Case cases[] = {
        {"notes.txt", "plain\n", false, false},
        {"readme.md", "# Title\n", false, true},
        {"letter.rtf", kRTF, true, false},
        {"page.html", "<p>x</p>", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorPanel* panel = open(QString::fromLatin1(c.name), c.bytes);
        EXPECT_EQ(panel->title(), QString::fromLatin1(c.name));
        EXPECT_EQ(control<ToolButton>(panel, u8("太字")) != nullptr, c.formatBar);
        EXPECT_EQ(control<ToolButton>(panel, u8("番号付きリスト")) != nullptr, c.formatBar);
        EXPECT_EQ(control<ToolButton>(panel, u8("プレビュー")) != nullptr, c.preview);
        for (QToolButton* button : panel->findChildren<QToolButton*>()) {
            if (!button->isVisibleTo(panel)) continue;
            EXPECT_FALSE(button->accessibleName().isEmpty());
            EXPECT_TRUE(button->accessibleName() == button->text() || button->accessibleName() == button->toolTip());
        }
    }
}

TEST_F(TextEditorWindowTest, SaveIsOfferedOnlyForAnEditedTextAndCtrlSSaves) {
    EditorPanel* panel = open(QStringLiteral("notes.txt"), "one\n");
    QToolButton* save = view(panel)->saveButton();
    EXPECT_FALSE(save->isEnabled());
    panel->onSave();  // Ctrl+S on a clean text writes nothing
    EXPECT_TRUE(runner_.notices.empty());

    QTextEdit* edit = view(panel)->editor();
    QTextCursor cursor(edit->document());
    cursor.insertText(QStringLiteral("zero "));
    EXPECT_TRUE(save->isEnabled());
    // Shift+Return starts a line, as Return does.
    edit->moveCursor(QTextCursor::End);
    QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
    panel->onSave();
    EXPECT_EQ(bytes(), QByteArray("zero one\n\n"));
    EXPECT_FALSE(save->isEnabled());
    ASSERT_EQ(runner_.notices.size(), 1u);
    EXPECT_EQ(runner_.notices[0].title, u8("保存しました"));
    EXPECT_EQ(runner_.notices[0].detail, QStringLiteral("notes.txt"));
}

TEST_F(TextEditorWindowTest, AFileThatCannotBeOpenedSaysSoAndClosesWithoutAsking) {
    EditorPanel* panel = open(QStringLiteral("broken.docx"), "no zip");
    EXPECT_NE(control<QLabel>(panel, u8("開けませんでした")), nullptr);
    EXPECT_EQ(view(panel)->editor(), nullptr);
    EXPECT_FALSE(view(panel)->saveButton()->isEnabled());
    bool closes = false;
    panel->confirmClose([&](bool yes) { closes = yes; });
    EXPECT_TRUE(closes);
}

TEST_F(TextEditorWindowTest, TheCloseQuestionSavesKeepsOrDiscards) {
    struct Case {
        const char* button;
        bool closes;
        QByteArray onDisk;
    };
    const Case cases[] = {
        {"保存", true, "edited text\n"},
        {"キャンセル", false, "text\n"},
        {"保存しない", true, "text\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        EditorPanel* panel = open(QStringLiteral("close.txt"), "text\n");
        ASSERT_TRUE(testing::showActive(panel));
        QTextCursor(view(panel)->editor()->document()).insertText(QStringLiteral("edited "));
        std::optional<bool> answer;
        panel->confirmClose([&](bool yes) { answer = yes; });
        QMessageBox* box = question(panel);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), u8("「close.txt」への変更を保存しますか?"));
        choose(box, u8(c.button));
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.closes);
        EXPECT_EQ(bytes(), c.onDisk);
        delete panel;
    }
    // A clean window closes without asking.
    EditorPanel* clean = open(QStringLiteral("clean.txt"), "text\n");
    bool closes = false;
    clean->confirmClose([&](bool yes) { closes = yes; });
    EXPECT_TRUE(closes);
    EXPECT_EQ(clean->findChild<QMessageBox*>(), nullptr);
}

TEST_F(TextEditorWindowTest, ASaveThatFailsFromTheCloseQuestionKeepsTheWindowOpenAndEdited) {
    EditorPanel* panel = open(QStringLiteral("swapped.txt"), "text\n");
    ASSERT_TRUE(testing::showActive(panel));
    QTextCursor(view(panel)->editor()->document()).insertText(QStringLiteral("edited "));
    // Another file put in its place meanwhile (made while the first still exists, so it is
    // surely another) is never written over.
    const QString other = dir_.filePath(QStringLiteral("other.txt"));
    ASSERT_TRUE(testing::writeFile(other, "other\n"));
    ASSERT_TRUE(QFile::remove(path_));
    ASSERT_TRUE(QFile::rename(other, path_));
    std::optional<bool> answer;
    panel->confirmClose([&](bool yes) { answer = yes; });
    QMessageBox* box = question(panel);
    ASSERT_NE(box, nullptr);
    choose(box, u8("保存"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    EXPECT_EQ(bytes(), QByteArray("other\n"));
    EXPECT_TRUE(view(panel)->model()->dirty());
    ASSERT_EQ(runner_.notices.size(), 1u);
    EXPECT_FALSE(runner_.notices[0].done);
    EXPECT_EQ(runner_.notices[0].title, u8("保存できませんでした"));
}

TEST_F(TextEditorWindowTest, ALossyDocumentSaysWhyAndSavesACopy) {
    EditorPanel* panel = open(QStringLiteral("page.html"), "<p>本文</p>");
    QLabel* banner = view(panel)->banner();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->text(), u8("この書類にはこの形式の細かい書式が含まれます。元のファイルを守るため、保存は「(編集済み)」の"
                                 "別ファイルになります。"));
    QTextCursor(view(panel)->editor()->document()).insertText(QStringLiteral("追記"));
    view(panel)->saveButton()->click();
    ASSERT_EQ(runner_.notices.size(), 1u);
    EXPECT_EQ(runner_.notices[0].title, u8("コピーとして保存しました"));
    EXPECT_EQ(runner_.notices[0].detail, u8("page (編集済み).html"));
    EXPECT_EQ(bytes(), u8("<p>本文</p>").toUtf8());
}

TEST_F(TextEditorWindowTest, CtrlFFindsAndThePreviewShowsTheTextAsItWasSwitchedOn) {
    EditorPanel* panel = open(QStringLiteral("readme.md"), "# 見出し\n\n本文の**太字**と本文\n");
    ASSERT_TRUE(testing::showActive(panel));
    TextEditorView* shown = view(panel);
    EXPECT_TRUE(shown->findBar()->isHidden());
    QTest::keyClick(shown->editor(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(shown->findBar()->isVisible());
    auto* field = control<QLineEdit>(panel, u8("検索"));
    ASSERT_NE(field, nullptr);
    field->setText(u8("本文"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(shown->editor()->textCursor().selectedText(), u8("本文"));
    const int first = shown->editor()->textCursor().position();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_GT(shown->editor()->textCursor().position(), first);
    EXPECT_TRUE(panel->onCancel());
    EXPECT_TRUE(shown->findBar()->isHidden());

    control<ToolButton>(panel, u8("プレビュー"))->click();
    auto* preview = control<QTextBrowser>(panel, u8("プレビュー"));
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_TRUE(preview->toPlainText().contains(u8("見出し")));
    EXPECT_FALSE(preview->toPlainText().contains(QLatin1Char('#')));
}

TEST_F(TextEditorWindowTest, EditOpenOpensTheTextEditorForEveryTextKind) {
    EditorWindows::registerAll(coordinator_);
    for (const char* name : {"a.txt", "b.md", "c.rtf", "d.html"}) {
        SCOPED_TRACE(name);
        path_ = dir_.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(testing::writeFile(path_, name[0] == 'c' ? kRTF : QByteArray("x")));
        EXPECT_TRUE(coordinator_.open(QStringLiteral("edit.open"), {path_}, Rect{}));
    }
    EXPECT_EQ(coordinator_.openPanels().size(), 4u);
}

}  // namespace
}  // namespace zelk
