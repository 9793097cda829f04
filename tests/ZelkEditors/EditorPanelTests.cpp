// The editor window every editor and prompt shares: its keys, its ways of closing, the
// edited mark and where it appears.
#include "ZelkEditors/Framework/EditorPanel.h"

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace zelk {
namespace {

// A model whose change the edited mark follows.
class Counter : public QObject {
    Q_OBJECT
public:
    // The value changes before the signal goes out, so whoever reads the model on `changed` or
    // later finds the new number.
    void bump() {
        ++value;
        emit changed();
    }
    int value = 0;
signals:
    void changed();
};

// Each test gets a fresh panel holding one text field and one button, because key handling depends
// on which of the two has the focus. The callbacks just count, so a test can tell "ran once" from
// "ran twice".
class EditorPanelTest : public ::testing::Test {
protected:
    // The callbacks are set before the panel is shown, and showing comes last because the
    // simulated keys need an active window. If the panel never becomes active, the fatal assertion
    // here keeps the test body from running.
    void SetUp() override {
        panel_ = std::make_unique<EditorPanel>(QSize(500, 300), QStringLiteral("photo.jpg"));
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        field_ = new QLineEdit(content);
        button_ = new QPushButton(QStringLiteral("OK"), content);
        layout->addWidget(field_);
        layout->addWidget(button_);
        panel_->setContent(content);
        panel_->onClose = [this] { ++closes_; };
        panel_->onSave = [this] { ++saves_; };
        panel_->onUndo = [this] { ++undos_; };
        ASSERT_TRUE(testing::showActive(panel_.get()));
    }

    std::unique_ptr<EditorPanel> panel_;
    // Not owned here: the field and the button are children of the content widget and are deleted
    // with it.
    QLineEdit* field_ = nullptr;
    QPushButton* button_ = nullptr;
    int closes_ = 0;
    int saves_ = 0;
    int undos_ = 0;
};

TEST_F(EditorPanelTest, CtrlKeysCountOnlyWithCtrlAlone) {
    button_->setFocus();
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int saves;
        int undos;
    };
    // Every row must leave the panel open, which the loop checks after each key. Plain Ctrl+W is
    // therefore kept out of the table and pressed after it.
    const Case cases[] = {
        {"Ctrl+S saves", Qt::Key_S, Qt::ControlModifier, 1, 0},
        {"Ctrl+Shift+S does not", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, 0, 0},
        {"Ctrl+Alt+S does not", Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, 0, 0},
        {"S alone does not", Qt::Key_S, Qt::NoModifier, 0, 0},
        {"Ctrl+Z undoes the editor away from a field", Qt::Key_Z, Qt::ControlModifier, 0, 1},
        {"Ctrl+Alt+W does not close", Qt::Key_W, Qt::ControlModifier | Qt::AltModifier, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counters belong to the fixture and would otherwise add up from row to row.
        saves_ = undos_ = 0;
        QTest::keyClick(button_, c.key, c.modifiers);
        EXPECT_EQ(saves_, c.saves);
        EXPECT_EQ(undos_, c.undos);
        EXPECT_TRUE(panel_->isVisible());
    }
    QTest::keyClick(button_, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(panel_->isVisible());
    // `closes_` is not reset in the loop, so exactly 1 also shows that no row of the table
    // reported a close.
    EXPECT_EQ(closes_, 1);
}

TEST_F(EditorPanelTest, CtrlZInAFieldUndoesTheTypingNotTheEditor) {
    field_->setFocus();
    QTest::keyClicks(field_, QStringLiteral("abc"));
    QTest::keyClick(field_, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undos_, 0);
    // Checked as "no longer abc", which leaves open how many of the typed letters one undo takes
    // back.
    EXPECT_NE(field_->text(), QStringLiteral("abc")) << "the field undid its own typing";
    // Without the editor's undo, Ctrl+S is still taken.
    panel_->onSave = nullptr;
    // With `onSave` empty the key must neither call the empty function, which would throw, nor
    // reach the field as a typed letter.
    QTest::keyClick(field_, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(field_->text().endsWith(QLatin1Char('s')));
}

TEST_F(EditorPanelTest, EscapeAsksTheEditorFirstAndClosesWhenItDeclines) {
    bool takes = true;
    int asked = 0;
    // The answer decides what Escape does next: true means the editor used the key and the panel
    // stays, false lets the panel close. `takes` is captured by reference, so one handler gives
    // both answers.
    panel_->onCancel = [&] {
        ++asked;
        return takes;
    };
    QTest::keyClick(field_, Qt::Key_Escape);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(panel_->isVisible()) << "the editor took it (crop mode)";
    takes = false;
    QTest::keyClick(field_, Qt::Key_Escape);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(panel_->isVisible());
    EXPECT_EQ(closes_, 1);
}

TEST_F(EditorPanelTest, AUserCloseAsksAndOnCloseRunsOnceWhicheverPathCloses) {
    std::function<void(bool)> pending;
    int asked = 0;
    // The answer callback is stored instead of called, so the panel has to stay open and wait, as
    // it would behind a question to the user.
    panel_->confirmClose = [&](std::function<void(bool)> answer) {
        ++asked;
        pending = std::move(answer);
    };
    panel_->performClose();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(panel_->isVisible());
    pending(false);
    EXPECT_TRUE(panel_->isVisible()) << "the editor kept it open";
    // After a refusal the next attempt must ask again, and Ctrl+W must go through the same
    // question as `performClose()`.
    QTest::keyClick(field_, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(asked, 2);
    pending(true);
    EXPECT_FALSE(panel_->isVisible());
    EXPECT_EQ(closes_, 1);
    // Closed once; a late answer and another close do not report again.
    pending(true);
    panel_->closePanel();
    EXPECT_EQ(closes_, 1);
}

TEST_F(EditorPanelTest, AnAnswerGivenAtOnceClosesAndAProgrammaticCloseDoesNotAsk) {
    int asked = 0;
    // Here the answer arrives while `performClose()` is still running, the opposite of a stored
    // answer.
    panel_->confirmClose = [&](const std::function<void(bool)>& answer) {
        ++asked;
        answer(true);
    };
    // `closePanel()` skips the question but still reports the close through `onClose`.
    panel_->closePanel();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(closes_, 1);

    EditorPanel other(QSize(400, 300), QStringLiteral("b.pdf"));
    int otherCloses = 0;
    other.onClose = [&] { ++otherCloses; };
    // The copied handler still refers to the same `asked`. The first panel never asked, so the
    // count of 1 below comes from this panel alone.
    other.confirmClose = panel_->confirmClose;
    ASSERT_TRUE(testing::showActive(&other));
    other.performClose();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(other.isVisible());
    EXPECT_EQ(otherCloses, 1);
}

TEST_F(EditorPanelTest, ACompletionAfterThePanelIsGoneDoesNothing) {
    std::function<void(bool)> pending;
    panel_->confirmClose = [&](std::function<void(bool)> answer) { pending = std::move(answer); };
    panel_->performClose();
    // The panel is destroyed while its question is open. The stored answer must notice that and
    // not touch the dead panel, and the zero below shows that destruction does not count as a
    // close either.
    panel_.reset();
    pending(true);
    EXPECT_EQ(closes_, 0);
}

TEST_F(EditorPanelTest, TheEditedMarkFollowsTheModelOneTurnLater) {
    Counter model;
    int asked = 0;
    // The predicate says edited for odd values, so the mark can be followed both on and off by
    // counting.
    panel_->trackEdited(&model, &Counter::changed, [&] {
        ++asked;
        return model.value % 2 == 1;
    });
    EXPECT_FALSE(panel_->isWindowModified()) << "no mark before the first change";
    model.bump();
    // `bump()` emits at once, so a count of zero proves that the panel puts the reading off until
    // the event loop runs.
    EXPECT_EQ(asked, 0) << "not read while the change is still going on";
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel_->isWindowModified(); }));
    model.bump();
    model.bump();
    // The two changes bring two readings, 1 + 2 = 3. Both run after the value has reached 3, which
    // is odd, so the mark stays on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked == 3; }));
    EXPECT_TRUE(panel_->isWindowModified());
    EXPECT_EQ(panel_->keepAliveCount(), 1u);
    // `[*]` is Qt's placeholder for the edited mark; `windowTitle()` returns it as set, whether
    // the mark is shown or not.
    EXPECT_EQ(panel_->windowTitle(), QStringLiteral("photo.jpg[*]"));

    // Freed with steps still queued: they do not read the model.
    model.bump();
    // The change just made has its reading still queued. Once the panel is gone that reading must
    // be dropped, so the count stays at 3.
    panel_.reset();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 3);
}

TEST_F(EditorPanelTest, SetContentKeepsTheSizeAndATitleMayHoldTheMarkText) {
    const QSize before = panel_->size();
    auto* big = new QWidget;
    big->setMinimumSize(200, 100);
    panel_->setContent(big);
    EXPECT_EQ(panel_->size(), before);
    panel_->setTitle(QStringLiteral("a[*].pdf"));
    panel_->setWindowModified(false);
    EXPECT_EQ(panel_->title(), QStringLiteral("a[*].pdf"));
    // Qt shows a doubled `[*][*]` as the plain text `[*]`, so the one in the name is doubled and
    // the single one at the end remains the placeholder.
    EXPECT_EQ(panel_->windowTitle(), QStringLiteral("a[*][*].pdf[*]"));
}

TEST(EditorPanelPlacement, BesideTheAnchorOnItsScreenWithinMargins) {
    using Screen = ScreenCoordinates::Screen;
    // The first rectangle is the whole screen, the second its usable area. Y grows upwards, so the
    // first screen loses its top 25 units: 900 against 875.
    const Screen first{Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 875)};
    const Screen second{Rect(1440, 0, 1920, 1080), Rect(1440, 0, 1920, 1080)};
    struct Case {
        const char* name;
        Size size;
        Rect anchor;
        Rect expected;
    };
    // The window starts 14 beside the anchor (100 + 64 + 14 = 178) and its top edge lies 10 above
    // the anchor's (582 + 10 − 300 = 292). On the left it is 1300 − 14 − 900 = 386. If neither
    // side fits it is centred in the area: (1440 − 1200) / 2 = 120. For a window that is too tall
    // the top margin wins over the bottom one: 875 − 8 − 1000 = −133.
    const Case cases[] = {
        {"to the right", {500, 300}, Rect(100, 500, 64, 82), Rect(178, 292, 500, 300)},
        {"to the left near the right edge", {900, 300}, Rect(1300, 500, 64, 82), Rect(386, 292, 900, 300)},
        {"centred when neither side fits", {1200, 300}, Rect(700, 500, 64, 82), Rect(120, 292, 1200, 300)},
        {"taller than the area: top 8 below its top", {500, 1000}, Rect(100, 500, 64, 82), Rect(178, -133, 500, 1000)},
        {"kept 8 above the bottom", {500, 300}, Rect(100, 20, 2, 2), Rect(116, 8, 500, 300)},
        {"on the second screen", {500, 300}, Rect(2000, 500, 2, 2), Rect(2016, 212, 500, 300)},
        {"no screen meets the anchor: the main one", {500, 300}, Rect(-5000, 500, 2, 2), Rect(8, 212, 500, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditorPanel::placement(c.size, c.anchor, {first, second}, first), c.expected);
    }
    // No screens and no main one must still give a usable place: 102 + 14 = 116 across and 502 +
    // 10 − 300 = 212 up.
    EXPECT_EQ(EditorPanel::placement({500, 300}, Rect(100, 500, 2, 2), {}, std::nullopt), Rect(116, 212, 500, 300))
        << "without screens: 1440 x 900";
}

}  // namespace
}  // namespace zelk

#include "EditorPanelTests.moc"
