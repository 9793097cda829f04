/*
 * Checks a small floating notice from three sides: where it is placed, how its controller shows
 * and hides it over time, and what its view lays out and paints. The controller exposes a model
 * and a window that draws from it. A test fills the model or calls showDone or showFailed, then
 * lets the event loop turn, because appearing and hiding finish on later turns. Things that must
 * happen are polled for with a time limit; things that must not happen get a fixed pause before
 * the check. The last test saves each look as pictures and samples their alpha.
 */
#include "ZelkApp/Notices/FrostedBackdrop.h"
#include "ZelkApp/Notices/HUDController.h"
#include "ZelkApp/Notices/HUDView.h"
#include "ZelkShared/Localization/Localization.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>

namespace zelk {
namespace {

using Screen = ScreenCoordinates::Screen;
using namespace std::chrono_literals;

// Coordinates grow upwards, so "below" means a smaller y. For the first case x is the anchor's
// centre less half the width, 632 - 100 = 532, and y is 500 + 4 - 60 = 444.
TEST(HUDPlacement, HangsBelowTheAnchorAndStaysInsideTheVisibleFrame) {
    // Two displays: the primary one and one to its right; menu bar and dock leave 25 and
    // 70 of the primary's height free.
    const Screen primary{Rect(0, 0, 1440, 900), Rect(0, 70, 1440, 805)};
    const Screen second{Rect(1440, 0, 1920, 1080), Rect(1440, 0, 1920, 1055)};
    const std::vector<Screen> screens{primary, second};
    const Size size{200, 60};
    struct Case {
        const char* name;
        Rect anchor;
        Rect frame;
    };
    // Near the bottom, 90 + 4 - 60 = 34 would fall under the visible bottom at 70, so the window
    // goes above: 90 + 82 - 4 = 168. The right edge gives 1440 - 200 - 4 = 1236, and on the second
    // display 3360 - 200 - 4 = 3156.
    const Case cases[] = {
        {"middle: centred below, 4 overlap", Rect(600, 500, 64, 82), Rect(532, 444, 200, 60)},
        {"near the bottom: above, 4 overlap", Rect(600, 90, 64, 82), Rect(532, 168, 200, 60)},
        {"left edge: 4 from the edge", Rect(0, 500, 20, 20), Rect(4, 444, 200, 60)},
        {"right edge: 4 from the edge", Rect(1430, 500, 10, 10), Rect(1236, 444, 200, 60)},
        {"second display", Rect(3300, 500, 64, 82), Rect(3156, 444, 200, 60)},
        {"no display meets: main display", Rect(-5000, 500, 2, 2), Rect(4, 444, 200, 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HUDController::placement(size, c.anchor, screens, primary), c.frame);
    }
    // A visible frame too small for the window: its top bound wins.
    EXPECT_EQ(HUDController::placement(size, Rect(10, 10, 2, 2), {Screen{Rect(0, 0, 100, 40), Rect(0, 0, 100, 40)}},
                                       std::nullopt),
              Rect(-104, -24, 200, 60));
}

// Each test gets a fresh controller whose order-out delay is cut to 20 ms; the other delays keep
// their defaults unless a test sets its own Timing.
class HUDControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller_ = std::make_unique<HUDController>();
        HUDController::Timing timing;
        timing.orderOut = 20ms;
        controller_->setTiming(timing);
        controller_->onHidden = [this] { ++hidden_; };
        controller_->anchor = Rect(300, 300, 2, 2);
    }

    // Fills the model completely before present(), so the window has its text and its Cancel
    // button from the start.
    void startWorking() {
        HUDModel& model = controller_->model();
        model.setState(HUDModel::State::working);
        model.setTitle(QStringLiteral("PDF に変換"));
        model.setDetail(QStringLiteral("報告書.docx"));
        model.setCanCancel(true);
        model.onCancel = [this] { ++cancelled_; };
        controller_->present();
    }

    // Clicks the middle of whichever button the current layout holds, Cancel or Undo. The layout
    // is asked anew each time because the button's place depends on the model.
    void click() {
        const QRectF button = controller_->panel()->layout().button;
        ASSERT_FALSE(button.isEmpty());
        QTest::mouseClick(controller_->panel(), Qt::LeftButton, {}, button.center().toPoint());
    }

    std::unique_ptr<HUDController> controller_;
    int hidden_ = 0;
    int cancelled_ = 0;
};

TEST_F(HUDControllerTest, PresentShowsAFloatingWindowThatTakesNoFocus) {
    // Remembered before anything is shown, so that the later comparison proves the active window
    // did not change, whether or not there was one.
    QWidget* before = QApplication::activeWindow();
    startWorking();
    HUDView* panel = controller_->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    const Qt::WindowFlags flags = panel->windowFlags();
    // Qt::Tool is made of several bits; testFlag is true only when all of them are set, so a plain
    // window or dialog would not pass.
    for (const Qt::WindowType flag :
         {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(QApplication::activeWindow(), before);
    // Visible on the next turn of the loop, so it animates in.
    EXPECT_FALSE(controller_->model().visible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller_->model().visible(); }, 2000));
    // A second present reuses the window.
    controller_->present();
    EXPECT_EQ(controller_->panel(), panel);
    // Working never hides by itself; Cancel only reports.
    EXPECT_FALSE(controller_->pendingHide().has_value());
    // The button is Cancel here. The click must reach the callback and leave the notice up, as the
    // owner of the work decides when it ends.
    click();
    EXPECT_EQ(cancelled_, 1);
    EXPECT_TRUE(controller_->model().visible());
}

TEST_F(HUDControllerTest, ResultsHideAfterTheirOwnDelays) {
    struct Case {
        const char* name;
        std::function<void(HUDController&)> show;
        HUDModel::State state;
        bool canUndo;
        std::chrono::milliseconds delay;
    };
    // Undo is offered according to the callback: a callable that does nothing still counts and
    // gives 6000 ms, while an empty one gives no button and 2400 ms.
    const Case cases[] = {
        {"done with undo", [](HUDController& c) { c.showDone(QStringLiteral("完了"), std::nullopt, [] {}); },
         HUDModel::State::done, true, 6000ms},
        {"done", [](HUDController& c) { c.showDone(QStringLiteral("完了"), std::nullopt, {}); }, HUDModel::State::done,
         false, 2400ms},
        {"failed", [](HUDController& c) { c.showFailed(QStringLiteral("できませんでした"), QStringLiteral("x")); },
         HUDModel::State::failed, false, 5000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new controller for each case keeps the default delays and carries no state or pending
        // hide over from the case before.
        HUDController controller;
        controller.anchor = Rect(300, 300, 2, 2);
        // Switched on first, so that finding it off afterwards proves the result itself withdraws
        // Cancel.
        controller.model().setCanCancel(true);
        c.show(controller);
        EXPECT_EQ(controller.model().state(), c.state);
        EXPECT_EQ(controller.model().canUndo(), c.canUndo);
        EXPECT_FALSE(controller.model().canCancel());
        EXPECT_EQ(controller.pendingHide(), c.delay);
    }
}

TEST_F(HUDControllerTest, AutomaticHideOrdersOutAndReportsOnce) {
    // This Timing replaces the fixture's as a whole, so orderOut has to be shortened again here.
    // It is set before showDone, which schedules the hide.
    HUDController::Timing timing;
    timing.done = 10ms;
    timing.orderOut = 10ms;
    controller_->setTiming(timing);
    controller_->showDone(QStringLiteral("完了"), std::nullopt, {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return hidden_ == 1; }, 2000));
    EXPECT_FALSE(controller_->panel()->isVisible());
    // Five times either delay, long enough for a second report to show up if one were still
    // scheduled.
    QTest::qWait(50);
    EXPECT_EQ(hidden_, 1);
}

TEST_F(HUDControllerTest, UndoRunsTheCallbackThenHides) {
    std::vector<std::string> order;
    // Takes the place of the fixture's counter, so that both events land in one list and their
    // order can be compared.
    controller_->onHidden = [&] { order.push_back("hidden"); };
    controller_->showDone(QStringLiteral("回転しました"), std::nullopt, [&] {
        order.push_back("undo");
        EXPECT_TRUE(controller_->panel()->isVisible());
    });
    // The notice becomes visible only on a later turn of the loop; clicking earlier would make the
    // check for its disappearance below pass without proof.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller_->model().visible(); }, 2000));
    click();
    EXPECT_FALSE(controller_->model().visible());
    // The click cancels the 6000 ms wait of a result with undo; were it left pending, a second
    // hide could follow the one the click began.
    EXPECT_FALSE(controller_->pendingHide().has_value());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller_->panel()->isVisible(); }, 2000));
    QTest::qWait(50);
    EXPECT_EQ(order, (std::vector<std::string>{"undo", "hidden"}));
}

TEST_F(HUDControllerTest, AResultWithinTheFadeBringsTheSameWindowBack) {
    startWorking();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller_->model().visible(); }, 2000));
    HUDView* panel = controller_->panel();
    controller_->hide();
    // Comes in the same turn as hide(), before the 20 ms order-out can fire, and has to call that
    // order-out off.
    controller_->showDone(QStringLiteral("完了"), std::nullopt, {});
    // Longer than the 20 ms order-out but far shorter than the 2400 ms of a plain result, so a
    // window gone by now could only be the work of the earlier hide.
    QTest::qWait(100);
    EXPECT_EQ(controller_->panel(), panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(controller_->model().visible());
    EXPECT_EQ(hidden_, 0);
}

TEST_F(HUDControllerTest, DestroyedControllerNeitherHidesNorReports) {
    HUDController::Timing timing;
    timing.done = 5ms;
    controller_->setTiming(timing);
    controller_->showDone(QStringLiteral("完了"), std::nullopt, {});
    // Destroyed while the 5 ms hide is still pending. The pause that follows gives a leftover
    // timer its chance to fire; the counter lives in the fixture and can still be read.
    controller_.reset();
    QTest::qWait(60);
    EXPECT_EQ(hidden_, 0);
}

TEST(HUDViewLayout, ColumnAndButtonFollowTheModel) {
    HUDModel model;
    model.setTitle(QStringLiteral("PDF に変換"));
    // The view is built once and the model changed afterwards; each later layout() has to reflect
    // the model as it is then.
    HUDView view(model);
    const HUDView::Layout single = view.layout();
    EXPECT_TRUE(single.detailLines.isEmpty());
    EXPECT_TRUE(single.button.isEmpty());
    EXPECT_EQ(single.mark.size(), QSizeF(22, 22));
    // 12 outside and 14 or 10 inside the capsule.
    EXPECT_EQ(single.capsule.topLeft(), QPointF(12, 12));
    EXPECT_EQ(single.mark.left(), 26);
    // The mark starts at 12 + 14 = 26 and is 22 wide; with a gap of 10 the text column starts at
    // 58.
    EXPECT_EQ(single.column.left(), 26 + 22 + 10);
    EXPECT_EQ(single.size.width(), int(std::ceil(single.capsule.width() + 24)));

    // 120 wide characters cannot fit in 260, so the title is cut at its end with an ellipsis.
    model.setTitle(QString(120, QChar(u'変')));
    const HUDView::Layout longTitle = view.layout();
    EXPECT_LE(longTitle.column.width(), 260);
    EXPECT_TRUE(longTitle.title.endsWith(QChar(0x2026)));

    const QString name =
        QStringLiteral("とても長いファイル名の報告書_2025年度_第3四半期_営業部_最終版_修正済み_確認待ち_") +
        QString(60, QChar(u'x')) + QStringLiteral("_end.docx");
    model.setDetail(name);
    const HUDView::Layout detail = view.layout();
    ASSERT_EQ(detail.detailLines.size(), 2);
    // The two lines are joined because the ellipsis may stand on either. Both the beginning and
    // the suffix must survive, so the cut falls in the middle.
    const QString shown = detail.detailLines.join(QString());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("とても長い")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("_end.docx")));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_GT(detail.capsule.height(), single.capsule.height());

    // Undo wins over Cancel.
    model.setCanCancel(true);
    // Taken while only Cancel is offered. A different width once both are offered shows that the
    // button has changed its label.
    const double cancelWidth = view.layout().button.width();
    model.setCanUndo(true);
    bool undone = false, cancelled = false;
    model.onUndo = [&] { undone = true; };
    model.onCancel = [&] { cancelled = true; };
    const QRectF undo = view.layout().button;
    EXPECT_NE(undo.width(), cancelWidth);
    // The view is never shown or laid out by a controller here, so it needs its size before a
    // click at the button's centre can land on it.
    view.resize(view.sizeHint());
    QTest::mouseClick(&view, Qt::LeftButton, {}, undo.center().toPoint());
    EXPECT_TRUE(undone);
    EXPECT_FALSE(cancelled);
}

TEST(HUDViewLayout, ShortDetailStaysWholeOnOneLine) {
    const QFont font = HUDView::detailFont();
    EXPECT_EQ(HUDView::detailLines(QStringLiteral("a.pdf"), font, 260), QStringList{QStringLiteral("a.pdf")});
    // An empty text still yields one line from this function; having no detail lines at all, as in
    // the test above, is decided by the layout.
    EXPECT_EQ(HUDView::detailLines(QString(), font, 260).size(), 1);
}

// The three looks, as pictures beside the test program, each also laid over a backdrop
// so that the translucent plate can be judged.
TEST(HUDPictures, WorkingDoneAndFailedLooks) {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/artefacts");
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        const char* name;
        std::function<void(HUDModel&)> fill;
    };
    const Case cases[] = {
        {"working",
         [](HUDModel& m) {
             m.setState(HUDModel::State::working);
             m.setTitle(QStringLiteral("PDF に変換"));
             m.setDetail(QStringLiteral("2025年度 営業報告書.docx"));
             m.setProgress(0.4);
             m.setCanCancel(true);
         }},
        {"done",
         [](HUDModel& m) {
             m.setState(HUDModel::State::done);
             m.setTitle(QStringLiteral("右に回転しました"));
             m.setDetail(QStringLiteral("photo.jpeg"));
             m.setCanUndo(true);
         }},
        {"failed",
         [](HUDModel& m) {
             m.setState(HUDModel::State::failed);
             m.setTitle(QString::fromStdString(L("できませんでした")));
             m.setDetail(QStringLiteral(
                 "このファイルはパスワードで保護されています。とても長い説明文がここに続いて二行目で省略されます。"
                 "さらに続く文章があり、中ほどが省略されて末尾が見えます。末尾"));
         }},
    };
    // Three looks with and without a compositor make six stems, each saved plain and over a
    // gradient: twelve pictures. The alpha checks hold for both settings.
    for (const bool compositor : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            HUDModel model;
            c.fill(model);
            model.setVisible(true);
            HUDView view(model);
            view.setCompositor(compositor);
            view.settle();
            view.resize(view.sizeHint());
            const QImage picture = view.grab().toImage();
            ASSERT_FALSE(picture.isNull());
            const QString stem = folder + QStringLiteral("/hud-") + QLatin1String(c.name) +
                                 (compositor ? QStringLiteral("-translucent") : QStringLiteral("-flat"));
            ASSERT_TRUE(picture.save(stem + QStringLiteral(".png")));

            // A new QImage has undefined contents, so the gradient must cover all of it before the
            // picture is blended on top.
            QImage over(picture.size(), QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&over);
            QLinearGradient gradient(0, 0, over.width(), over.height());
            gradient.setColorAt(0, QColor(40, 90, 160));
            gradient.setColorAt(1, QColor(230, 140, 60));
            painter.fillRect(over.rect(), gradient);
            painter.drawImage(0, 0, picture);
            painter.end();
            ASSERT_TRUE(over.save(stem + QStringLiteral("-over.png")));

            // Transparent margin outside, opaque enough inside the capsule.
            EXPECT_EQ(qAlpha(picture.pixel(2, 2)), 0);
            const QPoint inside = view.layout().capsule.center().toPoint() + QPoint(0, 0);
            EXPECT_GT(qAlpha(picture.pixel(inside)), 180);
        }
    }
}

}  // namespace
}  // namespace zelk
