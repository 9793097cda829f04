// The coordinator: which window an "edit." action opens, bringing an open editor forward,
// the editors' menu, save notices and the quit question.
#include "ZelkEditors/Framework/EditorCoordinator.h"

#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkEditors/Framework/EditorPanel.h"

#include "EditorTestSupport.h"
#include "support/PdfFixtures.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

namespace zelk {
namespace {

using testing::FakeRunner;
using testing::u8;

// The editors depend on the kind of file, the three prompts do not. No route at all means that no
// window exists for the pair, while a route without a mode means a window that has no modes to
// choose from. Opening without a special action starts a PDF in view and an image in adjust.
TEST(EditorRoutes, KindAndActionChooseTheWindow) {
    using W = EditorWindow;
    using M = EditorMode;
    struct Case {
        const char* name;
        FileKind kind;
        const char* action;
        std::optional<EditorRoute> route;
    };
    const Case cases[] = {
        {"PDF open", FileKind::pdf, "edit.open", EditorRoute{W::pdfEditor, M::view}},
        {"PDF crop", FileKind::pdf, "edit.crop", EditorRoute{W::pdfEditor, M::crop}},
        {"PDF pages", FileKind::pdf, "edit.pages", EditorRoute{W::pdfEditor, M::pages}},
        {"image open", FileKind::image, "edit.open", EditorRoute{W::imageEditor, M::adjust}},
        {"image crop", FileKind::image, "edit.crop", EditorRoute{W::imageEditor, M::crop}},
        {"image pages", FileKind::image, "edit.pages", std::nullopt},
        {"Word", FileKind::word, "edit.open", EditorRoute{W::textEditor, std::nullopt}},
        {"RTF", FileKind::rtf, "edit.open", EditorRoute{W::textEditor, std::nullopt}},
        {"Markdown", FileKind::markdown, "edit.open", EditorRoute{W::textEditor, std::nullopt}},
        {"plain text", FileKind::text, "edit.open", EditorRoute{W::textEditor, std::nullopt}},
        {"HTML", FileKind::html, "edit.open", EditorRoute{W::textEditor, std::nullopt}},
        {"Word crop", FileKind::word, "edit.crop", std::nullopt},
        {"spreadsheet", FileKind::spreadsheet, "edit.open", std::nullopt},
        {"CSV", FileKind::csv, "edit.open", std::nullopt},
        {"presentation", FileKind::presentation, "edit.open", std::nullopt},
        {"resize, any kind", FileKind::other, "edit.resize", EditorRoute{W::resizePrompt, std::nullopt}},
        {"password, any kind", FileKind::image, "edit.password", EditorRoute{W::passwordPrompt, std::nullopt}},
        {"watermark, any kind", FileKind::word, "edit.watermark", EditorRoute{W::watermarkPrompt, std::nullopt}},
        {"unknown", FileKind::pdf, "edit.other", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // route() is called without a coordinator, so the choice depends on these two arguments
        // and on no open window.
        EXPECT_EQ(EditorCoordinator::route(c.kind, QString::fromLatin1(c.action)), c.route);
    }
}

// Runs a real coordinator against a fake runner that records calls, notices and errors. One editor
// alone is registered, for PDF files; the tests use built_ to see when a window was really made
// and dirty_ to give it unsaved changes.
class EditorCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        coordinator_ = std::make_unique<EditorCoordinator>(&runner_);
        // A stand-in PDF editor: a panel with a text field, dirty on request.
        coordinator_->registerEditor(EditorWindow::pdfEditor, [this](const QString& file,
                                                                     std::optional<EditorMode> mode,
                                                                     EditorCoordinator&) {
            // Recorded when a window is built, not when one is asked for, so an open that reuses a
            // window leaves built_ as it was.
            built_.push_back({file, mode});
            auto* panel = new EditorPanel(QSize(600, 400), QFileInfo(file).fileName());
            panel->setContent(new QTextEdit);
            // Reads dirty_ at the moment of asking, so setting it once makes every open PDF window
            // dirty, those opened earlier included.
            panel->isDirty = [this] { return dirty_; };
            return panel;
        });
    }

    // Writes a valid one-page PDF and returns its path. A second call with the same name writes
    // the same file again.
    QString pdf(const QString& name) {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(testing::writeFile(path, zelk::testing::pdfOfPages({zelk::testing::textPage(200, 200, "x")})));
        return path;
    }

    struct Built {
        QString file;
        std::optional<EditorMode> mode;
    };
    QTemporaryDir dir_;
    FakeRunner runner_;
    // Declared after runner_, whose address it holds, and so destroyed before it.
    std::unique_ptr<EditorCoordinator> coordinator_;
    std::vector<Built> built_;
    bool dirty_ = false;
};

TEST_F(EditorCoordinatorTest, AnOpenEditorIsBroughtForwardForTheSameFileEvenThroughAnotherPath) {
    const QString path = pdf(QStringLiteral("doc.pdf"));
    ASSERT_TRUE(coordinator_->open(QStringLiteral("edit.open"), {path}, Rect(10, 10, 2, 2)));
    ASSERT_EQ(coordinator_->openPanels().size(), 1u);
    EditorPanel* panel = coordinator_->openPanels()[0];
    // The panel keeps the path in the form in which it was given.
    EXPECT_EQ(panel->fileURL, std::optional<QString>(path));
    EXPECT_TRUE(panel->isVisible());
    ASSERT_EQ(built_.size(), 1u);
    EXPECT_EQ(built_[0].mode, std::optional<EditorMode>(EditorMode::view));

    // The folder "sub" is never made, so the path cannot be followed on disk step by step; the
    // coordinator has to reduce it as text to find that it is the same file.
    const QString roundabout = dir_.path() + QStringLiteral("/./sub/../doc.pdf");
    // Asks for another mode than the open window has. The window comes forward as it is, because
    // its builder is not run again.
    ASSERT_TRUE(coordinator_->open(QStringLiteral("edit.crop"), {roundabout}, Rect(10, 10, 2, 2)));
    EXPECT_EQ(coordinator_->openPanels().size(), 1u);
    EXPECT_EQ(built_.size(), 1u) << "no second window, and the mode is not changed";

    panel->performClose();
    // A closed panel leaves the list at once, so the next open of the same file builds a new
    // window, this time in the mode asked for.
    EXPECT_TRUE(coordinator_->openPanels().empty());
    ASSERT_TRUE(coordinator_->open(QStringLiteral("edit.pages"), {path}, Rect(10, 10, 2, 2)));
    ASSERT_EQ(built_.size(), 2u);
    EXPECT_EQ(built_[1].mode, std::optional<EditorMode>(EditorMode::pages));

    // A window closed just before quitting, whose queued release the event loop never
    // reaches, goes with the coordinator (its drawing threads must stop before exit).
    const QPointer<EditorPanel> last = coordinator_->openPanels()[0];
    last->performClose();
    // No event loop has run since the close, so the closed panel must still exist here. Without
    // this check the last one could pass for the wrong reason.
    ASSERT_TRUE(last);
    coordinator_.reset();
    EXPECT_FALSE(last);
}

// The return value says whether the action was dealt with, not whether a window opened. False
// means that a route exists but no builder is registered for it. A kind without a route gives true
// and leaves a line in the log, and an empty list of files gives true as well.
TEST_F(EditorCoordinatorTest, AnEditorThatIsNotThereYetIsUnsupportedAndAKindWithoutOneOnlyLogs) {
    const QString picture = dir_.filePath(QStringLiteral("p.png"));
    ASSERT_TRUE(testing::writeFile(picture, "x"));
    // Pictures do have a route to the image editor, but SetUp() registers the PDF editor alone.
    EXPECT_FALSE(coordinator_->open(QStringLiteral("edit.crop"), {picture}, Rect(0, 0, 2, 2)));
    EXPECT_TRUE(coordinator_->openPanels().empty());

    const QString sheet = dir_.filePath(QStringLiteral("t.xlsx"));
    ASSERT_TRUE(testing::writeFile(sheet, "x"));
    EXPECT_TRUE(coordinator_->open(QStringLiteral("edit.open"), {sheet}, Rect(0, 0, 2, 2)));
    EXPECT_TRUE(coordinator_->openPanels().empty());
    // The single entry also shows that the missing image editor above logged nothing.
    EXPECT_EQ(runner_.errors, std::vector<QString>{QStringLiteral("no editor for edit.open spreadsheet")});
    EXPECT_TRUE(coordinator_->open(QStringLiteral("edit.open"), {}, Rect(0, 0, 2, 2))) << "no file: nothing";
}

// Both prompts are handed the same three files; what reaches the runner shows how many of them
// each one uses.
TEST_F(EditorCoordinatorTest, PromptsGetTheFilesTheirActionTakes) {
    const std::vector<QString> files{pdf(QStringLiteral("1.pdf")), pdf(QStringLiteral("2.pdf")),
                                     pdf(QStringLiteral("3.pdf"))};
    for (const char* action : {"edit.password", "edit.watermark"}) {
        ASSERT_TRUE(coordinator_->open(QString::fromLatin1(action), files, Rect(0, 0, 2, 2)));
        EditorPanel* panel = coordinator_->openPanels().back();
        ASSERT_TRUE(testing::showActive(panel));
        // Relies on the prompt putting the focus in its first field once it is active, which the
        // assertion after it confirms.
        auto* first = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_TRUE(first);
        if (QString::fromLatin1(action) == QLatin1String("edit.password")) {
            // The password has to be the same in both fields. The watermark prompt gets no typing
            // at all and still sends its call on Return.
            QTest::keyClicks(first, QStringLiteral("pw"));
            QTest::keyClicks(testing::control<QLineEdit>(panel, u8("確認のためもう一度")), QStringLiteral("pw"));
        }
        QTest::keyClick(first, Qt::Key_Return);
    }
    // The calls stand in the order of the loop, password first, so the indexes below depend on it.
    ASSERT_EQ(runner_.calls.size(), 2u);
    EXPECT_EQ(runner_.calls[0].files, std::vector<QString>{files[0]}) << "the password prompt takes the first file";
    EXPECT_EQ(runner_.calls[1].files, files);
}

TEST_F(EditorCoordinatorTest, EditorWindowsShowTheMenuAndItsItemsActOnTheFocusedText) {
    ASSERT_TRUE(coordinator_->open(QStringLiteral("edit.open"), {pdf(QStringLiteral("m.pdf"))}, Rect(0, 0, 2, 2)));
    EditorPanel* panel = coordinator_->openPanels().back();
    ASSERT_TRUE(testing::showActive(panel));
    QMenuBar* bar = panel->menuBar();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    // Keyed by title, so the comparison covers titles and shortcuts but not the order of the
    // items.
    std::map<QString, QKeySequence> items;
    for (QAction* menu : bar->actions())
        for (QAction* action : menu->menu()->actions())
            if (!action->isSeparator()) items[action->text()] = action->shortcut();
    const std::map<QString, QKeySequence> expected{
        {u8("Vantrel を終了"), QKeySequence(QStringLiteral("Ctrl+Q"))},
        {u8("取り消す"), QKeySequence(QStringLiteral("Ctrl+Z"))},
        {u8("やり直す"), QKeySequence(QStringLiteral("Ctrl+Shift+Z"))},
        {u8("カット"), QKeySequence(QStringLiteral("Ctrl+X"))},
        {u8("コピー"), QKeySequence(QStringLiteral("Ctrl+C"))},
        {u8("ペースト"), QKeySequence(QStringLiteral("Ctrl+V"))},
        {u8("すべてを選択"), QKeySequence(QStringLiteral("Ctrl+A"))},
        {u8("太字"), QKeySequence(QStringLiteral("Ctrl+B"))},
        {u8("斜体"), QKeySequence(QStringLiteral("Ctrl+I"))},
        {u8("下線"), QKeySequence(QStringLiteral("Ctrl+U"))},
    };
    EXPECT_EQ(items, expected);

    auto* text = panel->findChild<QTextEdit*>();
    ASSERT_TRUE(text);
    // The menu acts on whatever text has the focus, so without this its items would have nothing
    // to work on.
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("word"));
    // Looks the item up by its shown title in all the menus. A title that does not exist triggers
    // nothing, and the expectation after it fails.
    const auto trigger = [&](const char* title) {
        for (QAction* menu : bar->actions())
            for (QAction* action : menu->menu()->actions())
                if (action->text() == u8(title)) action->trigger();
    };
    // The order matters: bold and cut both work on the selection made here. Cutting all of it
    // leaves the field empty, and one undo then takes back the cut and brings "word" back.
    trigger("すべてを選択");
    trigger("太字");
    EXPECT_EQ(text->textCursor().charFormat().fontWeight(), QFont::Bold);
    trigger("カット");
    EXPECT_TRUE(text->toPlainText().isEmpty());
    trigger("取り消す");
    EXPECT_EQ(text->toPlainText(), QStringLiteral("word"));

    // A prompt keeps the keys of the menu but shows no bar.
    ASSERT_TRUE(coordinator_->open(QStringLiteral("edit.watermark"), {pdf(QStringLiteral("w.pdf"))}, Rect(0, 0, 2, 2)));
    EditorPanel* prompt = coordinator_->openPanels().back();
    ASSERT_TRUE(testing::showActive(prompt));
    // The bar must exist even though it is hidden.
    ASSERT_TRUE(prompt->menuBar());
    EXPECT_FALSE(prompt->menuBar()->isVisible());
    // The actions hang on the panel itself as well, which lets their shortcuts work while the bar
    // is not visible.
    EXPECT_FALSE(prompt->actions().isEmpty());
}

TEST_F(EditorCoordinatorTest, SaveNoticesSitThirtyAboveTheBottomCentreOfTheWindow) {
    ASSERT_TRUE(coordinator_->open(QStringLiteral("edit.open"), {pdf(QStringLiteral("s.pdf"))}, Rect(0, 0, 2, 2)));
    EditorPanel* panel = coordinator_->openPanels().back();
    const Rect frame = panel->globalFrame();
    // The anchor is 2 × 2, so half its width is taken off the middle: a frame from x 100 to 700
    // has its middle at 400 and the anchor at 399. With y upwards, minY() is the bottom edge and
    // 30 more lies above it.
    const Rect anchor(frame.midX() - 1, frame.minY() + 30, 2, 2);
    EXPECT_EQ(EditorCoordinator::saveNoticeAnchor(frame), anchor);

    // A success carries its title from the caller and here no detail. A failure takes nothing but
    // the error: its title is fixed and the detail is the description of the error. Both stand at
    // the same anchor.
    coordinator_->showDone(u8("保存しました"), std::nullopt, *panel);
    coordinator_->showFailure(EngineError::unsupported(), *panel);
    ASSERT_EQ(runner_.notices.size(), 2u);
    EXPECT_TRUE(runner_.notices[0].done);
    EXPECT_EQ(runner_.notices[0].title, u8("保存しました"));
    EXPECT_EQ(runner_.notices[0].anchor, anchor);
    EXPECT_FALSE(runner_.notices[1].done);
    EXPECT_EQ(runner_.notices[1].title, u8("保存できませんでした"));
    EXPECT_EQ(runner_.notices[1].detail, std::optional<QString>(ErrorText::describe(EngineError::unsupported())));
    EXPECT_EQ(runner_.notices[1].anchor, anchor);
}

TEST_F(EditorCoordinatorTest, QuittingAsksOnlyWhileWindowsHoldUnsavedChangesAndCountsThem) {
    int quits = 0;
    // Counts the requests instead of ending the program, which would take the test with it.
    coordinator_->quit = [&] { ++quits; };
    coordinator_->requestQuit();
    EXPECT_EQ(quits, 1) << "nothing open: no question";

    // Two editors and a prompt are open from here on, so the count of 2 further down shows that
    // the prompt is left out.
    for (const char* name : {"a.pdf", "b.pdf"})
        ASSERT_TRUE(coordinator_->open(QStringLiteral("edit.open"), {pdf(QString::fromLatin1(name))}, Rect(0, 0, 2, 2)));
    ASSERT_TRUE(coordinator_->open(QStringLiteral("edit.watermark"), {pdf(QStringLiteral("c.pdf"))}, Rect(0, 0, 2, 2)));
    coordinator_->requestQuit();
    EXPECT_EQ(quits, 2) << "clean editors: no question";

    dirty_ = true;
    // Setting dirty_ is enough for both editors, since their isDirty reads it when asked.
    EXPECT_EQ(coordinator_->dirtyCount(), 2) << "the prompt has no unsaved changes";
    struct Case {
        const char* name;
        const char* button;
        int quits;
    };
    // The numbers are running totals, not counts per case. Two quits have gone through already, so
    // cancelling leaves 2 and quitting without saving makes 3; the cases cannot be swapped.
    const Case cases[] = {{"cancel keeps everything", "キャンセル", 2}, {"quit without saving", "保存せずに終了", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString asked;
        QStringList buttons;
        // The question is modal, so requestQuit() does not return until it is answered. The answer
        // has to be queued beforehand and is given from within the question's own event loop.
        QTimer::singleShot(0, [&] {
            (void)QTest::qWaitFor([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); });
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // If no question appears, asked stays empty and the comparison below reports it.
            if (!box) return;
            asked = box->text();
            // The labels are gathered in a loop of their own, before any click, because a click
            // closes the box.
            for (QAbstractButton* button : box->buttons()) buttons << button->text();
            for (QAbstractButton* button : box->buttons())
                if (button->text() == u8(c.button)) button->click();
        });
        coordinator_->requestQuit();
        EXPECT_EQ(asked, u8("保存していない変更が 2 件あります"));
        EXPECT_TRUE(buttons.contains(u8("キャンセル")) && buttons.contains(u8("保存せずに終了")));
        EXPECT_EQ(quits, c.quits);
        // All three windows are still there in both cases: agreeing calls quit and closes nothing
        // by itself.
        EXPECT_EQ(coordinator_->openPanels().size(), 3u);
    }
}

}  // namespace
}  // namespace zelk
