// The three prompts as a user drives them: opened by the coordinator for a request, typed
// into, confirmed or cancelled, with a runner that records what it is asked to run.
#include "ZelkCore/Engine/Engine.h"
#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkEditors/Framework/EditorCoordinator.h"
#include "ZelkEditors/Framework/EditorPanel.h"
#include "ZelkEditors/Framework/SecretText.h"
#include "ZelkPDF/Operations/PdfPageOps.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include "EditorTestSupport.h"
#include "support/PdfFixtures.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace zelk {
namespace {

using testing::control;
using testing::FakeRunner;
using testing::u8;

// The test framework builds a new fixture for each test, so the directory, the runner's record and
// the list of open panels start empty. That is why tests can read calls[0] as their own first run.
class PromptWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        coordinator_ = std::make_unique<EditorCoordinator>(&runner_);
    }
    // The coordinator goes first, while the runner it was given and the files its prompts were
    // opened for still exist.
    void TearDown() override { coordinator_.reset(); }

    // The write is checked with EXPECT because ASSERT can only be used in functions that return
    // nothing. The path is returned even if writing failed.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(testing::writeFile(path, bytes));
        return path;
    }
    QString pdf(const QString& name) {
        return file(name, zelk::testing::pdfOfPages({zelk::testing::textPage(300, 400, "Hello")}));
    }
    // Either password may be empty. With only an owner password the file is encrypted but opens
    // without asking, a case the remove prompt has to recognise too.
    QString protectedPdf(const QString& name, const QString& user, const QString& owner) {
        std::unique_ptr<PdfDocument> plain = PdfDocument::open(zelk::testing::pdfOfPages({zelk::testing::textPage(300, 400, "Hello")}));
        return file(name, PdfPageOps::encrypted(*plain, user, owner));
    }

    // Opens the prompt for `action` and shows it with the keyboard.
    EditorPanel* open(const QString& action, const std::vector<QString>& files) {
        // The count taken before the request shows whether exactly one panel was added. If not,
        // the result is null and the caller's ASSERT stops the test; otherwise the new panel is
        // the last in the list.
        const std::size_t before = coordinator_->openPanels().size();
        EXPECT_TRUE(coordinator_->open(action, files, Rect(300, 500, 2, 2)));
        const std::vector<EditorPanel*> panels = coordinator_->openPanels();
        if (panels.size() != before + 1) return nullptr;
        EditorPanel* panel = panels.back();
        // The window has to be active, because QApplication::focusWidget returns null without an
        // active window and the tests check which field has the keyboard.
        EXPECT_TRUE(testing::showActive(panel));
        return panel;
    }

    // Controls are looked up by their label or placeholder text, as a user would know them. The
    // result is null when there is no such control, and some tests use that to show that a field
    // is absent.
    QLineEdit* field(EditorPanel* panel, const char* name) { return control<QLineEdit>(panel, u8(name)); }
    QPushButton* button(EditorPanel* panel, const char* name) { return control<QPushButton>(panel, u8(name)); }
    // Only the pointer is compared and the panel is never touched, so this can be asked about a
    // prompt that has already closed.
    bool isOpen(EditorPanel* panel) {
        const std::vector<EditorPanel*> panels = coordinator_->openPanels();
        return std::find(panels.begin(), panels.end(), panel) != panels.end();
    }

    QTemporaryDir dir_;
    FakeRunner runner_;
    std::unique_ptr<EditorCoordinator> coordinator_;
};

TEST_F(PromptWindowTest, SettingAPasswordNeedsItTwiceAndSendsItUntrimmed) {
    const QString path = pdf(QStringLiteral("report.pdf"));
    // The second file is there to show that it is left out: the run recorded below holds only the
    // first path.
    EditorPanel* panel = open(QStringLiteral("edit.password"), {path, pdf(QStringLiteral("other.pdf"))});
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->title(), u8("パスワード"));
    EXPECT_TRUE(control<QLabel>(panel, u8("パスワードを設定")));
    EXPECT_TRUE(control<QLabel>(panel, u8("「report.pdf」を開くときにパスワードを求める複製を作ります。")))
        << "names the first file only, with its extension";
    QLineEdit* password = field(panel, "パスワード");
    QLineEdit* repeated = field(panel, "確認のためもう一度");
    QPushButton* set = button(panel, "設定");
    ASSERT_TRUE(password && repeated && set);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(QApplication::focusWidget(), password) << "the first field has the keyboard";
    // The label is looked up again on each call, because it comes and goes while the fields are
    // being typed into.
    const auto mismatchShows = [&] { return bool(control<QLabel>(panel, u8("一致しません"))); };

    EXPECT_FALSE(set->isEnabled());
    EXPECT_FALSE(mismatchShows());
    // The blanks at both ends are deliberate. Trimming anywhere on the way to the runner would
    // send "s3cret" and fail the comparison of options below.
    QTest::keyClicks(password, QStringLiteral(" s3cret "));
    EXPECT_FALSE(set->isEnabled());
    EXPECT_FALSE(mismatchShows()) << "nothing repeated yet";
    QTest::keyClicks(repeated, QStringLiteral(" s3cr"));
    EXPECT_TRUE(mismatchShows());
    EXPECT_FALSE(set->isEnabled());
    // Return does nothing while Set is disabled.
    QTest::keyClick(repeated, Qt::Key_Return);
    EXPECT_TRUE(runner_.calls.empty());
    QTest::keyClicks(repeated, QStringLiteral("et "));
    EXPECT_FALSE(mismatchShows());
    ASSERT_TRUE(set->isEnabled());

    // The frame is read before Return closes the prompt. The run's anchor is a 2 × 2 square about
    // its centre: a centre at (200, 150) gives Rect(199, 149, 2, 2).
    const Rect frame = panel->globalFrame();
    QTest::keyClick(repeated, Qt::Key_Return);
    ASSERT_EQ(runner_.calls.size(), 1u);
    const FakeRunner::Call& call = runner_.calls[0];
    EXPECT_EQ(call.action, QStringLiteral("pdf.encrypt"));
    EXPECT_EQ(call.files, std::vector<QString>{path});
    EXPECT_EQ(call.anchor, Rect(frame.midX() - 1, frame.midY() - 1, 2, 2)) << "where the prompt was";
    // Whole option sets are compared, so an option set by mistake fails the test just as a missing
    // password would.
    EngineOptions expected;
    expected.password = QStringLiteral(" s3cret ");
    EXPECT_EQ(call.options, expected) << "the one option, untrimmed; the owner password stays empty";
    EXPECT_FALSE(isOpen(panel));
    EXPECT_FALSE(panel->isVisible());
    // The closed prompt keeps nothing of it; the run's copy is its own.
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_TRUE(repeated->text().isEmpty());
    EXPECT_TRUE(runner_.errors.empty());
}

TEST_F(PromptWindowTest, AProtectedPdfOpensTheRemovePromptAlsoWithAnOwnerPasswordOnly) {
    struct Case {
        const char* name;
        const char* user;
        const char* owner;
    };
    // The second file can be opened without a password and still must lead to the remove prompt.
    // The choice therefore depends on the file being protected, not on whether opening it asks for
    // something.
    const Case cases[] = {{"user password", "open-me", ""}, {"owner password only", "", "owner-only"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = protectedPdf(QString::fromLatin1(c.name) + QStringLiteral(".pdf"), u8(c.user), u8(c.owner));
        EditorPanel* panel = open(QStringLiteral("edit.password"), {path});
        ASSERT_TRUE(panel);
        EXPECT_TRUE(control<QLabel>(panel, u8("パスワードを解除")));
        EXPECT_FALSE(field(panel, "確認のためもう一度")) << "one field only";
        QPushButton* remove = button(panel, "解除");
        ASSERT_TRUE(remove);
        EXPECT_FALSE(remove->isEnabled());
        // A key click without Shift types a lower-case letter, hence the "a" expected in the
        // options. It matches neither file's password: the prompt passes on what was typed without
        // trying it, and the runner here only records.
        QTest::keyClick(field(panel, "パスワード"), Qt::Key_A);
        EXPECT_TRUE(remove->isEnabled()) << "one character is enough";
        EXPECT_FALSE(control<QLabel>(panel, u8("一致しません")));
        remove->click();
        ASSERT_FALSE(runner_.calls.empty());
        // Both rows add to the same record, so the latest call is the one that belongs to this
        // row.
        EXPECT_EQ(runner_.calls.back().action, QStringLiteral("pdf.decrypt"));
        EXPECT_EQ(runner_.calls.back().options.password, std::optional<QString>(QStringLiteral("a")));
    }
}

// The prompt checks only the form: a file gone meanwhile opens the set prompt, and the
// engine is the one that reports it.
TEST_F(PromptWindowTest, APromptForAVanishedFileSetsAndTheEngineReportsTheFailure) {
    const QString gone = dir_.filePath(QStringLiteral("gone.pdf"));
    EditorPanel* panel = open(QStringLiteral("edit.password"), {gone});
    ASSERT_TRUE(panel);
    EXPECT_TRUE(control<QLabel>(panel, u8("パスワードを設定")));
    QTest::keyClicks(field(panel, "パスワード"), QStringLiteral("pw"));
    QTest::keyClicks(field(panel, "確認のためもう一度"), QStringLiteral("pw"));
    button(panel, "設定")->click();
    ASSERT_EQ(runner_.calls.size(), 1u);
    const FakeRunner::Call& call = runner_.calls[0];
    EXPECT_EQ(call.action, QStringLiteral("pdf.encrypt"));
    // The runner only recorded the request, so it is replayed on a real engine with the same
    // options, action and files to see the failure a user would get.
    const Engine engine(call.options);
    try {
        engine.run(call.action.toStdString(), call.files, {}, {});
        // Reached only if the run returns normally; without this line an engine that accepted the
        // missing file would pass the test unnoticed.
        ADD_FAILURE() << "the engine ran on a missing file";
    } catch (const std::exception& error) {
        // Any text will do. The wording belongs to ErrorText and is not fixed here.
        EXPECT_FALSE(ErrorText::describe(error).isEmpty());
    }
}

TEST_F(PromptWindowTest, TheWatermarkOpensWithItsTextAndBlanksAloneCannotBeConfirmed) {
    const std::vector<QString> files{pdf(QStringLiteral("a.pdf")), pdf(QStringLiteral("b.pdf"))};
    EditorPanel* panel = open(QStringLiteral("edit.watermark"), files);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->title(), u8("透かし"));
    EXPECT_TRUE(control<QLabel>(panel, u8("透かしを入れる")));
    EXPECT_TRUE(control<QLabel>(panel, u8("各ページの中央に斜めに薄く入れます。")));
    QLineEdit* text = field(panel, "例: 社外秘");
    QPushButton* add = button(panel, "入れる");
    ASSERT_TRUE(text && add);
    EXPECT_EQ(text->text(), u8("社外秘"));
    EXPECT_EQ(QApplication::focusWidget(), text);
    EXPECT_TRUE(add->isEnabled());

    struct Case {
        const char* name;
        const char* typed;
        bool enabled;
    };
    // The order matters: the last row leaves confirmable text in the field, and the Return after
    // the loop sends exactly that. A row with blanks only at the end would leave nothing to send.
    const Case cases[] = {
        {"empty", "", false},
        {"spaces", "   ", false},
        {"tab and ideographic space", "\t\u3000", false},
        {"Zs only", "\u2002\u00a0", false},
        {"text with blanks", " 社外秘\u3000", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // setText replaces the whole text and, unlike typing, does not emit textEdited. The button
        // must follow every change of the text, not only keystrokes.
        text->setText(u8(c.typed));
        EXPECT_EQ(add->isEnabled(), c.enabled);
    }
    QTest::keyClick(text, Qt::Key_Return);
    ASSERT_EQ(runner_.calls.size(), 1u);
    EXPECT_EQ(runner_.calls[0].action, QStringLiteral("pdf.watermark"));
    EXPECT_EQ(runner_.calls[0].files, files) << "every file gets the same text";
    EngineOptions expected;
    expected.watermarkText = u8(" 社外秘\u3000");
    EXPECT_EQ(runner_.calls[0].options, expected) << "sent as typed";
    EXPECT_FALSE(isOpen(panel));
}

TEST_F(PromptWindowTest, TwoRequestsForTheSameFileOpenTwoPrompts) {
    const QString path = pdf(QStringLiteral("same.pdf"));
    EditorPanel* first = open(QStringLiteral("edit.watermark"), {path});
    EditorPanel* second = open(QStringLiteral("edit.watermark"), {path});
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(coordinator_->openPanels().size(), 2u);
    EXPECT_FALSE(first->fileURL.has_value()) << "prompts are never reused";
    // Confirming one prompt must close that one alone, although both were opened for the same file
    // and action.
    button(first, "入れる")->click();
    EXPECT_TRUE(isOpen(second));
}

TEST_F(PromptWindowTest, TheSizePromptShowsTheUprightSizeAndSendsTheLongEdge) {
    const QImage stored = testpictures::filled(4000, 3000, Qt::darkYellow);
    // Orientation 6 is a quarter turn, so the stored 4000 × 3000 is shown as 3000 × 4000 and the
    // prompt opens at half of that, 1500 × 2000. The long edge is now the height.
    const QString turned = file(QStringLiteral("turned.jpg"), testpictures::jpegWithOrientation(stored, 6));
    // The second picture has a different size and shape on purpose: the prompt shows only the
    // first one's size, yet both go into the run.
    const QString other = file(QStringLiteral("other.png"), testpictures::encoded(testpictures::filled(10, 10, Qt::red)));
    EditorPanel* panel = open(QStringLiteral("edit.resize"), {turned, other});
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->title(), u8("サイズ"));
    EXPECT_TRUE(control<QLabel>(panel, u8("元のサイズ: 3000 × 4000 px。縦横の比率は保ちます。")));
    QLineEdit* width = field(panel, "幅");
    QLineEdit* height = field(panel, "高さ");
    QPushButton* resize = button(panel, "サイズ変更");
    ASSERT_TRUE(width && height && resize);
    EXPECT_EQ(width->text(), QStringLiteral("1500"));
    EXPECT_EQ(height->text(), QStringLiteral("2000"));
    EXPECT_EQ(QApplication::focusWidget(), width);

    // Selecting everything first makes the typed characters replace the old number instead of
    // being added to it.
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("abc"));
    EXPECT_FALSE(resize->isEnabled());
    EXPECT_EQ(height->text(), QStringLiteral("2000"));
    width->selectAll();
    // The keys arrive one at a time, so the height passes through 12 and 120 before it reaches 900
    // × 4000 / 3000 = 1200. That larger side is what gets sent, not the 900 typed.
    QTest::keyClicks(width, QStringLiteral("900"));
    EXPECT_EQ(height->text(), QStringLiteral("1200"));
    ASSERT_TRUE(resize->isEnabled());
    resize->click();
    ASSERT_EQ(runner_.calls.size(), 1u);
    EXPECT_EQ(runner_.calls[0].action, QStringLiteral("img.resize.custom"));
    EXPECT_EQ(runner_.calls[0].files, (std::vector<QString>{turned, other}));
    EngineOptions expected;
    expected.resizeLongEdge = 1200;
    EXPECT_EQ(runner_.calls[0].options, expected);
}

// A file that cannot be read still gets its prompt. Half of nothing is 0, and since a width of 0
// cannot be confirmed, no run can start from it.
TEST_F(PromptWindowTest, TheSizePromptOfAnUnreadableImageOpensAtZeroAndCannotBeConfirmed) {
    EditorPanel* panel = open(QStringLiteral("edit.resize"), {file(QStringLiteral("broken.jpg"), "not a picture")});
    ASSERT_TRUE(panel);
    EXPECT_TRUE(control<QLabel>(panel, u8("元のサイズ: 0 × 0 px。縦横の比率は保ちます。")));
    EXPECT_EQ(field(panel, "幅")->text(), QStringLiteral("0"));
    EXPECT_FALSE(button(panel, "サイズ変更")->isEnabled());
}

// Every way out but confirming runs nothing; Ctrl+S is taken by the panel and does nothing.
TEST_F(PromptWindowTest, EscapeCtrlWCancelAndTheCloseButtonRunNothing) {
    // One PDF serves the resize row as well, since the size prompt opens even for a file it cannot
    // read as a picture and this test never confirms.
    const QString path = pdf(QStringLiteral("x.pdf"));
    struct Case {
        const char* name;
        const char* action;
        std::function<void(EditorPanel*, QLineEdit*)> leave;
    };
    const Case cases[] = {
        {"Escape", "edit.watermark", [](EditorPanel*, QLineEdit* f) { QTest::keyClick(f, Qt::Key_Escape); }},
        {"Ctrl+W", "edit.password", [](EditorPanel*, QLineEdit* f) { QTest::keyClick(f, Qt::Key_W, Qt::ControlModifier); }},
        {"Cancel", "edit.resize",
         [](EditorPanel* p, QLineEdit*) { control<QPushButton>(p, u8("キャンセル"))->click(); }},
        {"close button", "edit.watermark", [](EditorPanel* p, QLineEdit*) { p->performClose(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorPanel* panel = open(QString::fromLatin1(c.action), {path});
        ASSERT_TRUE(panel);
        // The keys go to whichever field has the keyboard, as a user's would. This also works for
        // all three prompts without knowing their labels, and the check below stops the row if no
        // text field has it.
        auto* first = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_TRUE(first);
        QTest::keyClick(first, Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(isOpen(panel)) << "Ctrl+S is swallowed";
        c.leave(panel, first);
        EXPECT_FALSE(isOpen(panel));
        // The record is never cleared between rows, so this covers Ctrl+S and the way out of this
        // row and of those before it.
        EXPECT_TRUE(runner_.calls.empty());
    }
}

TEST_F(PromptWindowTest, WithoutARunnerConfirmingClosesAndRunsNothing) {
    auto runner = std::make_unique<FakeRunner>();
    // A separate coordinator is used because its runner has to be destroyed while the prompt is
    // open, which the fixture's own runner member cannot be.
    EditorCoordinator orphan(runner.get());
    ASSERT_TRUE(orphan.open(QStringLiteral("edit.watermark"), {pdf(QStringLiteral("w.pdf"))}, Rect(10, 10, 2, 2)));
    EditorPanel* panel = orphan.openPanels().back();
    ASSERT_TRUE(testing::showActive(panel));
    // The runner must go after the prompt has opened and before it is confirmed. The button then
    // has nobody to hand the request to, and the prompt still has to close.
    runner.reset();
    control<QPushButton>(panel, u8("入れる"))->click();
    EXPECT_TRUE(orphan.openPanels().empty());
}

TEST(SecretText, WipingBlanksEveryCopyThatSharesTheCharactersButNotADetachedOne) {
    QString typed = QString::fromUtf8("s3cret-パス");
    // Copying a QString shares its characters until one side is changed, so this copy and the
    // typed text use the same storage. The detached copy has to be made before the wipe, while
    // there is still something to copy.
    const QString shared = typed;
    const QString detached = SecretText::detachedCopy(typed);
    // constData does not detach, so this points at the shared storage itself and shows later what
    // the wipe wrote there.
    const QChar* storage = shared.constData();
    SecretText::wipe(typed);
    EXPECT_TRUE(typed.isEmpty());
    // The length stays at 9, seven ASCII characters and two kana. The wipe overwrites the
    // characters in place and empties only the string it was given.
    EXPECT_EQ(shared.size(), 9);
    for (qsizetype i = 0; i < shared.size(); ++i) EXPECT_EQ(storage[i], QChar(u'\0'));
    EXPECT_EQ(detached, QString::fromUtf8("s3cret-パス"));
    // A literal is read-only: it is only let go of.
    QString literal = QStringLiteral("fixed");
    SecretText::wipe(literal);
    EXPECT_TRUE(literal.isEmpty());
}

}  // namespace
}  // namespace zelk
