// The text editor's window offscreen: the format bar's actions (one undo step each), the
// save control's state, the close question's three answers, the find bar, the banner and the
// Markdown preview.
#include "ZelkEditors/Text/TextEditorWindow.h"

#include "EditorTestSupport.h"
#include "ZelkEditors/Framework/EditorCoordinator.h"
#include "ZelkEditors/Framework/EditorPanel.h"
#include "ZelkEditors/Framework/EditorWindows.h"
#include "ZelkEditors/Framework/ToolBar.h"
#include "ZelkEditors/Text/PagedDocumentView.h"
#include "support/WordPackage.h"

#include <QGraphicsTextItem>
#include <QLabel>
#include <QMenu>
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

// Each test works on a real file in a temporary directory. path_ names the file opened last, so
// bytes() reads that one. The notices that saving raises collect in runner_, and tests count them.
class TextEditorWindowTest : public ::testing::Test {
protected:
    // Panels go here, before the fixture's members are destroyed, because each was made with a
    // reference to coordinator_. A panel that a test has already deleted left its QPointer null,
    // and deleting null does nothing.
    void TearDown() override {
        for (const QPointer<EditorPanel>& panel : panels_) delete panel.data();
    }
    // The bytes are written first, so the panel loads them from disk as it would a user's file.
    // The write is checked with EXPECT because ASSERT cannot be used in a function that returns a
    // value. Opening the same name again starts over from the given bytes.
    EditorPanel* open(const QString& name, const QByteArray& bytes) {
        path_ = dir_.filePath(name);
        EXPECT_TRUE(testing::writeFile(path_, bytes));
        EditorPanel* panel = TextEditorWindow::makePanel(path_, coordinator_);
        panels_.emplace_back(panel);
        return panel;
    }
    // Null when the panel's content is some other widget.
    static TextEditorView* view(EditorPanel* panel) { return qobject_cast<TextEditorView*>(panel->content()); }
    // A file that can't be read gives an empty array, so a comparison with expected text fails
    // instead of crashing.
    QByteArray bytes() const {
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The question the panel shows, once it is there.
    static QMessageBox* question(EditorPanel* panel) {
        QMessageBox* box = nullptr;
        // The wait runs the event loop, and the box is looked up anew on each pass because it may
        // not exist yet on the first.
        const bool shown = QTest::qWaitFor([&] {
            box = panel->findChild<QMessageBox*>();
            return box && box->isVisible();
        });
        // On a timeout box may still point to a question that exists but is hidden, so the wait's
        // result decides.
        return shown ? box : nullptr;
    }
    // Buttons are found by their exact visible text, so these tests also pin the wording of the
    // answers. A label that isn't there fails the test at once rather than leaving it to wait for
    // an answer.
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
    // Takes the address of runner_, so runner_ has to stay declared above it.
    EditorCoordinator coordinator_{&runner_};
    std::vector<QPointer<EditorPanel>> panels_;
};

// Two paragraphs, so that a list can be seen to span both. The size \fs26 is in half points, which
// makes 13 pt: one step larger is the 14 expected below.
const QByteArray kRTF = "{\\rtf1\\ansi\\deff0 {\\fonttbl{\\f0 Helvetica;}}\\f0\\fs26 First line\\par Second line\\par}";

TEST_F(TextEditorWindowTest, EachFormatActionActsOnTheSelectionAsOneUndoStep) {
    struct Case {
        const char* name;
        std::function<void(QTextEdit&)> action;
        std::function<bool(const QTextDocument&)> applied;
    };
    // The first run of the first paragraph stands for the whole selection, which every action
    // below is given.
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
             // Both paragraphs must belong to the same list object. Two lists of one item each
             // would look numbered too, but would both start at 1.
             return d.begin().textList() && d.begin().next().textList() == d.begin().textList() &&
                    d.begin().textList()->format().style() == QTextListFormat::ListDecimal;
         }},
        {"centre", [](QTextEdit& e) { TextFormat::align(e, Qt::AlignHCenter); },
         [](const QTextDocument& d) { return d.begin().blockFormat().alignment() == Qt::AlignHCenter; }},
    };
    // A fresh panel for each case, so the undo stack holds nothing but that case's action.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorPanel* panel = open(QStringLiteral("letter.rtf"), kRTF);
        QTextEdit* edit = view(panel)->editor();
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        // Taken before the action, as HTML, so that formatting is compared along with the text.
        const QString before = edit->document()->toHtml();
        c.action(*edit);
        EXPECT_TRUE(c.applied(*edit->document()));
        EXPECT_TRUE(view(panel)->model()->dirty());
        // Exactly one undo. Heading 1 changes the block level, the size and the weight, and if
        // these were separate steps, one undo would leave some behind and the HTML would differ.
        edit->document()->undo();
        EXPECT_EQ(edit->document()->toHtml().toStdString(), before.toStdString());
        // A second press takes a toggle off again.
        delete panel;
    }
    // The list toggles off on its second press.
    EditorPanel* panel = open(QStringLiteral("list.rtf"), kRTF);
    QTextEdit* edit = view(panel)->editor();
    edit->selectAll();
    // The same call with the same argument makes the list and then removes it. The selection is
    // made once and still covers both paragraphs for the second press.
    TextFormat::list(*edit, false);
    ASSERT_NE(edit->document()->begin().textList(), nullptr);
    TextFormat::list(*edit, false);
    EXPECT_EQ(edit->document()->begin().textList(), nullptr);
}

TEST_F(TextEditorWindowTest, TheControlsFollowTheFormatAndAreNamedForScreenReaders) {
    // The formatting buttons are expected only for the rich kinds, RTF and HTML. Plain text and
    // Markdown go without, and Markdown alone gets the preview.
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
            // The panel is never shown in this test, so isVisible() would be false for every
            // button. isVisibleTo asks whether the button would appear if the panel did.
            if (!button->isVisibleTo(panel)) continue;
            EXPECT_FALSE(button->accessibleName().isEmpty());
            // A screen reader must say what a sighted user can read, either the button's text or
            // its tooltip.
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
    // A new cursor on a document starts at position 0, so the insertion lands before "one" and
    // leaves the editor's own cursor alone.
    QTextCursor cursor(edit->document());
    cursor.insertText(QStringLiteral("zero "));
    EXPECT_TRUE(save->isEnabled());
    // Shift+Return starts a line, as Return does.
    edit->moveCursor(QTextCursor::End);
    QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
    panel->onSave();
    // "zero " before "one\n" gives "zero one\n", and the key press at the very end adds the second
    // newline. A soft line break would have been saved as another character.
    EXPECT_EQ(bytes(), QByteArray("zero one\n\n"));
    EXPECT_FALSE(save->isEnabled());
    // One notice in all, so the earlier save of the clean text really added none.
    ASSERT_EQ(runner_.notices.size(), 1u);
    EXPECT_EQ(runner_.notices[0].title, u8("保存しました"));
    EXPECT_EQ(runner_.notices[0].detail, QStringLiteral("notes.txt"));
}

TEST_F(TextEditorWindowTest, AFileThatCannotBeOpenedSaysSoAndClosesWithoutAsking) {
    // A .docx file is a zip package, and these bytes are not one, so loading fails.
    EditorPanel* panel = open(QStringLiteral("broken.docx"), "no zip");
    EXPECT_NE(control<QLabel>(panel, u8("開けませんでした")), nullptr);
    // The view and its save button exist even after a failed load, but there is no editor, so
    // callers must check for null.
    EXPECT_EQ(view(panel)->editor(), nullptr);
    EXPECT_FALSE(view(panel)->saveButton()->isEnabled());
    bool closes = false;
    // The callback has to run before confirmClose returns: nothing here runs the event loop before
    // closes is read.
    panel->confirmClose([&](bool yes) { closes = yes; });
    EXPECT_TRUE(closes);
}

TEST_F(TextEditorWindowTest, TheCloseQuestionSavesKeepsOrDiscards) {
    // Cancel and discard leave the same bytes on disk and differ only in whether the window may
    // close, so both values are checked.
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
        // Empty until the question is answered. A plain bool could not tell "not yet" from the
        // "no" that cancelling gives.
        std::optional<bool> answer;
        panel->confirmClose([&](bool yes) { answer = yes; });
        QMessageBox* box = question(panel);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), u8("「close.txt」への変更を保存しますか?"));
        choose(box, u8(c.button));
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.closes);
        // Read only after the answer has come, so for the save button the file must already be
        // written when the callback runs.
        EXPECT_EQ(bytes(), c.onDisk);
        delete panel;
    }
    // A clean window closes without asking.
    EditorPanel* clean = open(QStringLiteral("clean.txt"), "text\n");
    bool closes = false;
    // Answered at once, with no message box made at all, as the two checks below show.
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
    // The old file is removed first because QFile::rename does not replace an existing one.
    // Afterwards path_ names a different file from the one the panel loaded.
    ASSERT_TRUE(QFile::rename(other, path_));
    std::optional<bool> answer;
    panel->confirmClose([&](bool yes) { answer = yes; });
    QMessageBox* box = question(panel);
    ASSERT_NE(box, nullptr);
    choose(box, u8("保存"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }));
    // A failed save counts as "don't close", even though the user chose to save.
    EXPECT_FALSE(*answer);
    EXPECT_EQ(bytes(), QByteArray("other\n"));
    // The text stays marked as edited, so the change is neither lost nor taken for saved.
    EXPECT_TRUE(view(panel)->model()->dirty());
    ASSERT_EQ(runner_.notices.size(), 1u);
    EXPECT_FALSE(runner_.notices[0].done);
    EXPECT_EQ(runner_.notices[0].title, u8("保存できませんでした"));
}

TEST_F(TextEditorWindowTest, ALossyDocumentSaysWhyAndSavesACopy) {
    EditorPanel* panel = open(QStringLiteral("page.html"), "<p>本文</p>");
    // The banner is there from opening, before any edit, so the user knows beforehand where a save
    // will go.
    QLabel* banner = view(panel)->banner();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->text(), u8("この書類にはこの形式の細かい書式が含まれます。元のファイルを守るため、保存は「(編集済み)」の"
                                 "別ファイルになります。"));
    QTextCursor(view(panel)->editor()->document()).insertText(QStringLiteral("追記"));
    view(panel)->saveButton()->click();
    ASSERT_EQ(runner_.notices.size(), 1u);
    EXPECT_EQ(runner_.notices[0].title, u8("コピーとして保存しました"));
    EXPECT_EQ(runner_.notices[0].detail, u8("page (編集済み).html"));
    // path_ still names the original, which must keep its bytes. The edited text went to the file
    // named in the notice.
    EXPECT_EQ(bytes(), u8("<p>本文</p>").toUtf8());
}

// The text holds the search word twice on one line, with marked-up words between, so that a second
// search has somewhere to go.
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
    // Counted in the source text, the first match covers 7 to 9 and the second 17 to 19. The
    // position must therefore grow; a search that stayed put or started over would not pass.
    const int first = shown->editor()->textCursor().position();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_GT(shown->editor()->textCursor().position(), first);
    // True means the cancel was used up, here by closing the find bar.
    EXPECT_TRUE(panel->onCancel());
    EXPECT_TRUE(shown->findBar()->isHidden());

    control<ToolButton>(panel, u8("プレビュー"))->click();
    // The button and the preview pane share one name, so the type asked for decides which is
    // found.
    auto* preview = control<QTextBrowser>(panel, u8("プレビュー"));
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_TRUE(preview->toPlainText().contains(u8("見出し")));
    // The heading's text is there but its mark is not, which shows that the Markdown was rendered
    // and not just copied.
    EXPECT_FALSE(preview->toPlainText().contains(QLatin1Char('#')));
}

TEST_F(TextEditorWindowTest, EditOpenOpensTheTextEditorForEveryTextKind) {
    EditorWindows::registerAll(coordinator_);
    for (const char* name : {"a.txt", "b.md", "c.rtf", "d.html"}) {
        SCOPED_TRACE(name);
        path_ = dir_.filePath(QString::fromLatin1(name));
        // The RTF case needs real RTF content; for the other kinds a single letter will do.
        ASSERT_TRUE(testing::writeFile(path_, name[0] == 'c' ? kRTF : QByteArray("x")));
        EXPECT_TRUE(coordinator_.open(QStringLiteral("edit.open"), {path_}, Rect{}));
    }
    // Four different paths give four panels; none is reused for another file.
    EXPECT_EQ(coordinator_.openPanels().size(), 4u);
}

// ---- Word files, shown as pages

QByteArray letter() {
    // The page size is in twentieths of a point: 11906 is 595.3 pt wide, which is A4. As plain
    // text "First line" takes positions 0 to 9, the paragraph break 10, and "Second line" starts
    // at 11. The tests below count on these positions.
    test::WordPackage package;
    package.body = QStringLiteral("<w:p><w:r><w:t>First line</w:t></w:r></w:p><w:p><w:r><w:t>Second line</w:t></w:r></w:p>"
                                  "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>");
    return package.build();
}

// Null for a document that is not shown as pages.
QGraphicsTextItem* pagesText(EditorPanel* panel) {
    PagedDocumentView* pages = qobject_cast<TextEditorView*>(panel->content())->paged();
    return pages ? pages->textItem() : nullptr;
}

TEST_F(TextEditorWindowTest, AWordFileOpensAsPagesAndTheFormatBarActsOnTheirSelection) {
    EditorPanel* panel = open(QStringLiteral("letter.docx"), letter());
    TextEditorView* shown = view(panel);
    ASSERT_NE(shown->paged(), nullptr);
    // A Word file has the paged view in place of the plain editor, so code that works on the text
    // must ask which of the two is there.
    EXPECT_EQ(shown->editor(), nullptr);
    EXPECT_EQ(shown->paged()->pageCount(), 1);
    // Laying the pages out is no edit, and nothing for Ctrl+Z to take back.
    EXPECT_FALSE(shown->model()->dirty());
    EXPECT_FALSE(shown->model()->document()->isUndoAvailable());
    EXPECT_FALSE(shown->saveButton()->isEnabled());
    // An A4 page fits the window at 100 %.
    EXPECT_DOUBLE_EQ(shown->model()->zoom(), 1.0);
    ASSERT_NE(shown->zoomButton(), nullptr);
    EXPECT_EQ(shown->zoomButton()->text(), QStringLiteral("100%"));
    EXPECT_EQ(shown->zoomButton()->accessibleName(), u8("表示の大きさ"));

    QGraphicsTextItem* item = pagesText(panel);
    QTextCursor all(item->document());
    all.setPosition(6);
    all.setPosition(10, QTextCursor::KeepAnchor);  // "line"
    item->setTextCursor(all);
    control<ToolButton>(panel, u8("太字"))->click();
    // A cursor's character format is that of the character before it, so 8 asks about the "i" of
    // "line" and 3 about the "r" of "First".
    const auto boldAt = [&](int position) {
        QTextCursor at(item->document());
        at.setPosition(position);
        return at.charFormat().fontWeight() == QFont::Bold;
    };
    EXPECT_TRUE(boldAt(8));
    EXPECT_FALSE(boldAt(3));
    EXPECT_TRUE(shown->model()->dirty());
    EXPECT_TRUE(shown->saveButton()->isEnabled());
    item->document()->undo();
    EXPECT_FALSE(boldAt(8));
    // The bold is put back because the reopened file is checked for it at the end.
    item->document()->redo();

    // With nothing selected the button sets what is typed next.
    QTextCursor end(item->document());
    end.movePosition(QTextCursor::End);
    // An empty selection at the end of the text, so the italic button has no characters to change.
    item->setTextCursor(end);
    control<ToolButton>(panel, u8("斜体"))->click();
    ASSERT_TRUE(testing::showActive(panel));
    // The keys go to the paged view, which has to pass them on to the text item.
    QTest::keyClicks(shown->paged(), QStringLiteral(" more"));
    EXPECT_TRUE(item->document()->lastBlock().text().endsWith(QStringLiteral(" more")));
    QTextCursor typed(item->document());
    typed.movePosition(QTextCursor::End);
    EXPECT_TRUE(typed.charFormat().fontItalic());

    panel->onSave();
    EXPECT_FALSE(shown->model()->dirty());
    ASSERT_EQ(runner_.notices.size(), 1u);
    EXPECT_EQ(runner_.notices[0].title, u8("保存しました"));
    // A second model reads the file from disk, so the checks below see what was written and not
    // what the open window remembers.
    TextEditorModel reopened(path_);
    ASSERT_FALSE(reopened.loadFailed());
    EXPECT_EQ(reopened.document()->toPlainText(), QStringLiteral("First line\nSecond line more"));
    QTextCursor line(reopened.document());
    // The same place in "line" as before, so the bold survived both the save and the load.
    line.setPosition(8);
    EXPECT_EQ(line.charFormat().fontWeight(), QFont::Bold);
}

TEST_F(TextEditorWindowTest, TheZoomMenuSetsThePagesAndCtrlWheelZoomsOnlyThePages) {
    EditorPanel* panel = open(QStringLiteral("zoom.docx"), letter());
    TextEditorView* shown = view(panel);
    ASSERT_NE(shown->zoomButton(), nullptr);
    QStringList labels;
    for (const QAction* item : shown->zoomButton()->menu()->actions()) labels << item->text();
    EXPECT_EQ(labels, QStringList({"50%", "75%", "100%", "125%", "150%", "200%"}));
    // Counted from 0, the fifth entry is 150%. The choice must reach both the model and the paged
    // view.
    shown->zoomButton()->menu()->actions().at(4)->trigger();
    EXPECT_DOUBLE_EQ(shown->model()->zoom(), 1.5);
    EXPECT_DOUBLE_EQ(shown->paged()->zoom(), 1.5);
    EXPECT_EQ(shown->zoomButton()->text(), QStringLiteral("150%"));
    // A zoom change is no edit.
    EXPECT_FALSE(shown->model()->dirty());

    ASSERT_TRUE(testing::showActive(panel));
    QWidget* viewport = shown->paged()->viewport();
    const QPointF middle(viewport->width() / 2.0, viewport->height() / 2.0);
    // One notch of the wheel away from the user is an angle of 120. Ctrl is held, which makes it a
    // zoom instead of a scroll.
    QWheelEvent wheel(middle, viewport->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    EXPECT_GT(shown->paged()->zoom(), 1.5);
    // The wheel changes only the view's own zoom, so the button keeps showing the value last
    // chosen from the menu.
    EXPECT_EQ(shown->zoomButton()->text(), QStringLiteral("150%"));

    // A text file has no zoom menu.
    EXPECT_EQ(view(open(QStringLiteral("plain.txt"), "x\n"))->zoomButton(), nullptr);
}

TEST(TextEditorWindowZoom, APageStartsAsLargeAsFitsBetweenHalfAndFull) {
    // The window's width less 24 is divided by the page's width plus 72, and the result is kept
    // between 0.5 and 1. For A4 that is 736 / 667.3, about 1.1, so 1. For a page of 3000 it is 796
    // / 3072, about 0.26, so 0.5.
    struct Case {
        double page;
        double window;
        double zoom;
    };
    const Case cases[] = {
        {595.3, 760, 1.0},                    // A4
        {1000, 1112, 1.0},                    // (1112 - 24) / 1072 is above 1
        {1000, 820, (820.0 - 24) / 1072},     // about 0.74
        {3000, 820, 0.5},                     // never below half
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(TextEditorWindow::initialZoom(c.page, c.window), c.zoom) << c.page;
    EXPECT_EQ(TextEditorWindow::zoomLabel(1.0), QStringLiteral("100%"));
    EXPECT_EQ(TextEditorWindow::zoomLabel(0.7425), QStringLiteral("74%"));
    // 12.5 rounds up to 13, while 74.25 above goes down to 74.
    EXPECT_EQ(TextEditorWindow::zoomLabel(0.125), QStringLiteral("13%"));
}

TEST_F(TextEditorWindowTest, TheFindBarAndTheCloseQuestionWorkOnThePages) {
    EditorPanel* panel = open(QStringLiteral("find.docx"), letter());
    ASSERT_TRUE(testing::showActive(panel));
    TextEditorView* shown = view(panel);
    QTest::keyClick(shown->paged(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(shown->findBar()->isVisible());
    control<QLineEdit>(panel, u8("検索"))->setText(QStringLiteral("line"));
    // Called directly here, where the Markdown test presses Return in the field.
    ASSERT_TRUE(shown->findNext());
    QGraphicsTextItem* item = pagesText(panel);
    EXPECT_EQ(item->textCursor().selectedText(), QStringLiteral("line"));
    EXPECT_EQ(item->textCursor().selectionStart(), 6);
    ASSERT_TRUE(shown->findNext());
    // "Second line" starts at 11 and its "line" seven characters later, at 18. Matches are counted
    // through the whole document, not within a paragraph.
    EXPECT_EQ(item->textCursor().selectionStart(), 18);
    EXPECT_TRUE(panel->onCancel());
    EXPECT_TRUE(shown->findBar()->isHidden());

    // Goes in at position 0, before "First line", and makes the document edited so that closing
    // has something to ask.
    QTextCursor(item->document()).insertText(QStringLiteral("Typed "));
    std::optional<bool> answer;
    panel->confirmClose([&](bool yes) { answer = yes; });
    QMessageBox* box = question(panel);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), u8("「find.docx」への変更を保存しますか?"));
    choose(box, u8("保存"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    // Read back from disk, to show that saving from the question wrote the Word file before the
    // answer came.
    TextEditorModel reopened(path_);
    EXPECT_TRUE(reopened.document()->toPlainText().startsWith(QStringLiteral("Typed First line")));
}

}  // namespace
}  // namespace zelk
