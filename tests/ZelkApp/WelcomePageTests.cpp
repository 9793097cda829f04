/*
 * Checks the three permission rows of a WelcomePage against a faked system: what each row shows
 * for a given status, and what a click on its button asks for or explains. A test fills in the
 * probe of a PageFixture, then calls build(), which makes a PermissionMonitor over that probe and
 * shows the page in a window. State travels from the probe through the monitor to the rows. The
 * placement answer can arrive later, so tests wait for it before reading the row.
 */
#include "SettingsWindowTestsSupport.h"

#include "ZelkApp/Base/StatusStrings.h"
#include "ZelkApp/SettingsWindow/PermissionMonitor.h"
#include "ZelkApp/SettingsWindow/WelcomePage.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace zelk {
namespace {

using Status = Permissions::AutomationStatus;
using testing::FakeProbe;
using testing::TempSettings;

// The values index page->rows(), so they must follow the order of the rows on the page.
enum Step { extensionStep = 0, accessibilityStep = 1, placementStep = 2 };

struct PageFixture {
    FakeProbe probe;
    TempSettings temp;
    // Declared after probe and temp, which it is built on, so it is destroyed before them.
    std::unique_ptr<PermissionMonitor> monitor;
    std::unique_ptr<QWidget> window;
    // Owned by window as its Qt parent, so it dangles once window is reset.
    WelcomePage* page = nullptr;

    // The monitor reads its first state from the probe, so set that up first.
    void build(bool waitForPlacement = true) {
        monitor = std::make_unique<PermissionMonitor>(probe, *temp.settings);
        window = std::make_unique<QWidget>();
        page = new WelcomePage(*monitor, *temp.settings, window.get());
        window->show();
        if (waitForPlacement) settle();
    }
    // ASSERT_TRUE returns from settle() alone: a timeout marks the test as failed, but the caller
    // carries on.
    void settle() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor->checkingAutomation(); }));
    }
    PermissionRow* row(Step step) const { return page->rows()[step]; }
    // Null while there is no box. Tests call this right after a click, so a box has to be a
    // descendant of window and must not block the click from returning.
    QMessageBox* explanation() const { return window->findChild<QMessageBox*>(); }

    // Lets a running query finish first, then deletes the page ahead of the monitor it was given.
    // A timeout is ignored here, as a fatal assertion cannot be used in a destructor.
    ~PageFixture() {
        if (monitor) (void)QTest::qWaitFor([&] { return !monitor->checkingAutomation(); });
        window.reset();
    }
};

TEST(WelcomePage, RowsFollowTheFakedStatus) {
    const QString allow = StatusStrings::text("許可する…");
    const QString openSettings = StatusStrings::text("設定を開く…");
    struct Case {
        const char* name;
        bool extension;
        bool trusted;
        Status placement;
        bool done[3];
        QString placementButton;
    };
    // Only granted marks placement as done, and only denied switches its button to openSettings.
    // The last case still expects allow, because the text is compared even when the button is
    // hidden.
    const Case cases[] = {
        {"nothing yet", false, false, Status::unknown, {false, false, false}, allow},
        {"placement not determined", true, false, Status::notDetermined, {true, false, false}, allow},
        {"placement absent", false, true, Status::denied, {false, true, false}, openSettings},
        {"everything", true, true, Status::granted, {true, true, true}, allow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageFixture f;
        f.probe.extension = c.extension;
        f.probe.trusted = c.trusted;
        f.probe.placement = c.placement;
        f.build();  // showing the page refreshes the monitor
        for (int step = 0; step < 3; ++step) {
            SCOPED_TRACE(step);
            PermissionRow* row = f.row(static_cast<Step>(step));
            EXPECT_EQ(row->data().done, c.done[step]);
            // isVisible() also needs the window to be shown, which build() has done.
            EXPECT_EQ(row->button()->isVisible(), !c.done[step]);
            EXPECT_EQ(row->doneMark()->isVisible(), c.done[step]);
        }
        EXPECT_EQ(f.row(placementStep)->button()->text(), c.placementButton);
        EXPECT_EQ(f.row(extensionStep)->button()->text(), openSettings);
        EXPECT_EQ(f.row(accessibilityStep)->button()->text(), allow);
    }
}

TEST(WelcomePage, PlacementButtonAsksUntilRefusedThenExplains) {
    PageFixture f;
    f.probe.holdQueries = true;  // before the first answer
    // While the query is held, checkingAutomation() stays true and settle() would time out, hence
    // false.
    f.build(false);
    EXPECT_EQ(f.monitor->automation(), Status::unknown);
    EXPECT_EQ(f.row(placementStep)->button()->text(), StatusStrings::text("許可する…"));
    // Set before the hold is lifted, so the answer settle() waits for is the refusal.
    f.probe.placement = Status::denied;
    f.probe.holdQueries = false;
    f.settle();

    // The answer of the first query came in: absent.
    ASSERT_EQ(f.row(placementStep)->button()->text(), StatusStrings::text("設定を開く…"));
    QTest::mouseClick(f.row(placementStep)->button(), Qt::LeftButton);
    QMessageBox* box = f.explanation();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QLatin1String("gvfs-daemons")));
    EXPECT_EQ(f.probe.askingQueries, 0) << "a refused permission is not asked for again";
}

TEST(WelcomePage, PlacementButtonRequestsWhileNotRefused) {
    PageFixture f;
    f.probe.placement = Status::unknown;
    f.build();
    // The monitor still holds unknown from build(), so the row turns done only if the click leads
    // to a new query.
    f.probe.placement = Status::granted;  // what asking finds
    QTest::mouseClick(f.row(placementStep)->button(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.row(placementStep)->data().done; }));
    // The query made during build() does not count as asking; the click accounts for this one.
    EXPECT_EQ(f.probe.askingQueries, 1);
    EXPECT_EQ(f.explanation(), nullptr);
}

TEST(WelcomePage, AccessibilityButtonTurnsSupportOnOrSaysWhatToDo) {
    struct Case {
        const char* name;
        bool wayland;
        bool promptGrants;
        bool done;
        const char* explanation;  // the text shown afterwards, or nullptr for none
    };
    // The Wayland case has promptGrants true yet expects done false: there a granted prompt does
    // not complete the row, and the box explains instead.
    const Case cases[] = {
        {"X11, support turned on", false, true, true, nullptr},
        {"X11, support stays off", false, false, false,
         "支援技術をオンにできませんでした。デスクトップの設定の「アクセシビリティ」でオンにしてください。"},
        {"Wayland", true, true, false,
         "ログアウトし、ログイン画面で X11 のセッション (「GNOME on Xorg」など) を選んでください。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageFixture f;
        f.probe.wayland = c.wayland;
        f.probe.promptGrants = c.promptGrants;
        f.build();
        EXPECT_EQ(f.row(accessibilityStep)->data().detail,
                  c.wayland
                      ? StatusStrings::text("長押しメニューは X11 のセッションでだけ使えます。Wayland では動きません。")
                      : StatusStrings::text("デスクトップの支援技術 (AT-SPI) をオンにします。"));
        // Nothing waits after this click, so the prompt, the row's new state and the box must all
        // be there when mouseClick returns.
        QTest::mouseClick(f.row(accessibilityStep)->button(), Qt::LeftButton);
        EXPECT_EQ(f.probe.prompts, 1);
        EXPECT_EQ(f.row(accessibilityStep)->data().done, c.done);
        QMessageBox* box = f.explanation();
        if (!c.explanation) {
            EXPECT_EQ(box, nullptr);
        } else {
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), StatusStrings::text(c.explanation));
        }
    }
}

TEST(WelcomePage, ExtensionButtonNamesTheExtensionFolder) {
    PageFixture f;
    f.build();
    QTest::mouseClick(f.row(extensionStep)->button(), Qt::LeftButton);
    QMessageBox* box = f.explanation();
    ASSERT_NE(box, nullptr);
    // Compared with the folder the probe reports, so the box has to show that path and not a fixed
    // one.
    EXPECT_TRUE(box->text().contains(f.probe.fileManagerExtensionFolder()));
    EXPECT_TRUE(box->text().contains(QLatin1String("scripts/run")));
}

}  // namespace
}  // namespace zelk
