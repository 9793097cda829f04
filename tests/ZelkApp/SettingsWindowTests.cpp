/*
 * Drives the real settings window over a fake permission probe and temporary settings, and reads
 * the outcome from its widgets. Each test or table row builds its own WindowFixture, so no tab,
 * timer or stored value carries over. The probe raises no signal when its answers change; the
 * window learns of them by reading again, which makes the `trustReads` counter the measure of
 * whether a refresh ran. Timer-driven steps need the event loop, so they wait through QTest.
 */
#include "SettingsWindowTestsSupport.h"

#include "ZelkApp/Base/StatusStrings.h"
#include "ZelkApp/SettingsWindow/PermissionMonitor.h"
#include "ZelkApp/SettingsWindow/SettingsWindow.h"
#include "ZelkApp/SettingsWindow/WelcomePage.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QWidget>

#include <optional>

namespace zelk {
namespace {

using Tab = SettingsWindowController::Tab;
using testing::FakeProbe;
using testing::TempSettings;

// Member order is construction order: the monitor is built from the probe and settings, the
// controller from the settings and monitor. Reordering them would hand out references to objects
// not yet built.
struct WindowFixture {
    FakeProbe probe;
    TempSettings temp;
    PermissionMonitor monitor{probe, *temp.settings};
    SettingsWindowController controller{*temp.settings, monitor, false};

    ~WindowFixture() {
        // Closing comes first because it stops the refresh timer, so no tick fires during the wait
        // below.
        controller.window()->close();
        // Let a placement query that is still out come back before the monitor goes.
        (void)QTest::qWaitFor([&] { return !monitor.checkingAutomation(); });
    }
};

TEST(SettingsWindow, ThreeTabsTitleTheWindow) {
    WindowFixture f;
    QTabWidget* tabs = f.controller.tabs();
    // Other tests cast Tab values to tab indexes, so this order has to match the enum.
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), StatusStrings::text("はじめに"));
    EXPECT_EQ(tabs->tabText(1), StatusStrings::text("一般"));
    EXPECT_EQ(tabs->tabText(2), StatusStrings::text("情報"));
    EXPECT_EQ(f.controller.window()->width(), SettingsWindowController::kWidth);

    f.controller.show(Tab::general);
    EXPECT_EQ(f.controller.window()->windowTitle(), StatusStrings::text("一般"));
    f.controller.show(Tab::about);
    EXPECT_EQ(f.controller.window()->windowTitle(), StatusStrings::text("情報"));
    // Measured again after switching, since pages with different contents must not change the
    // width.
    EXPECT_EQ(f.controller.window()->width(), SettingsWindowController::kWidth);
}

TEST(SettingsWindow, ShowKeepsTheLastTabUnlessOneIsGiven) {
    WindowFixture f;
    QTabWidget* tabs = f.controller.tabs();
    f.controller.show();
    EXPECT_EQ(tabs->currentIndex(), static_cast<int>(Tab::welcome)) << "the first showing is on Welcome";
    f.controller.show(Tab::about);
    EXPECT_EQ(tabs->currentIndex(), static_cast<int>(Tab::about));
    // Goes past show(), whose last argument was About. Reopening must therefore follow the tab
    // widget's current tab and not the tab last asked for.
    tabs->setCurrentIndex(static_cast<int>(Tab::general));  // the user picks General
    f.controller.window()->close();
    f.controller.show();
    EXPECT_EQ(tabs->currentIndex(), static_cast<int>(Tab::general));
    EXPECT_TRUE(f.controller.window()->isVisible());
}

TEST(SettingsWindow, RefreshesWhileShownAndStopsWhenClosed) {
    WindowFixture f;
    EXPECT_FALSE(f.controller.refreshing());
    // Building the fixture may already have read the probe, so counts are compared with a baseline
    // and not with zero.
    const int before = f.probe.trustReads;
    f.controller.show();
    EXPECT_TRUE(f.controller.refreshing());
    EXPECT_GT(f.probe.trustReads, before) << "showing refreshes at once";

    // Shown again while visible: refreshed again, still the one timer.
    const int shown = f.probe.trustReads;
    f.controller.show(Tab::about);
    EXPECT_GT(f.probe.trustReads, shown);
    EXPECT_TRUE(f.controller.refreshing());

    // A 10 ms interval keeps the test short. Waiting for more than `ticking + 1` asks for at least
    // two further reads, so one late read is not enough.
    f.controller.refreshTimer().setInterval(10);
    const int ticking = f.probe.trustReads;
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.probe.trustReads > ticking + 1; }));

    // Minimised: ticks refresh nothing.
    f.controller.window()->showMinimized();
    // Lets the window state change arrive before the baseline is taken. The 60 ms that follow
    // leave room for about six ticks.
    QCoreApplication::processEvents();
    const int minimised = f.probe.trustReads;
    QTest::qWait(60);
    EXPECT_EQ(f.probe.trustReads, minimised);

    f.controller.window()->close();
    EXPECT_FALSE(f.controller.refreshing());
    EXPECT_FALSE(f.controller.window()->isVisible());
}

TEST(SettingsWindow, PermissionGrantedWhileShownReachesTheRowsAndPostsOnce) {
    WindowFixture f;
    QSignalSpy posted(f.temp.settings.get(), &Settings::zelkSettingsChanged);
    f.controller.refreshTimer().setInterval(10);
    f.controller.show(Tab::welcome);
    // Row 1 is the accessibility row, the one that follows the probe's `trusted`.
    PermissionRow* accessibility = f.controller.welcomePage()->rows()[1];
    EXPECT_FALSE(accessibility->data().done);

    f.probe.trusted = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return accessibility->data().done; }));
    // Being granted must be posted once, not at each refresh that finds it granted. At least three
    // more reads pass before the count is checked, so a repeated post would show.
    const int reads = f.probe.trustReads;
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.probe.trustReads > reads + 2; }));
    EXPECT_EQ(posted.count(), 1);
}

TEST(SettingsWindow, PageHeightLimit) {
    struct Case {
        const char* name;
        std::optional<double> visibleHeight;
        int expected;
    };
    // With no screen to measure, the limit must still be a usable height: the same 640 that 900
    // points give.
    const Case cases[] = {
        {"900 points", 900.0, 640},
        {"450 points", 450.0, 320},
        {"tall screen", 1400.0, 1040},
        {"no screen", std::nullopt, 640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SettingsWindowController::maxContentHeight(c.visibleHeight), c.expected);
    }
}

TEST(SettingsWindow, WelcomeAtLaunchUntilOnboardedWithBothPermissions) {
    struct Case {
        const char* name;
        bool onboarded;
        bool trusted;
        bool extension;
        bool shown;
    };
    // The page stays away in the last row alone, where all three conditions hold. The rows before
    // it show that neither onboarding nor both permissions are enough by themselves.
    const Case cases[] = {
        {"first launch", false, false, false, true},
        {"onboarded, nothing granted", true, false, false, true},
        {"onboarded, accessibility only", true, true, false, true},
        {"onboarded, extension only", true, false, true, true},
        {"everything granted, not onboarded", false, true, true, true},
        {"ready", true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f;
        f.temp.settings->setBoolValue(QStringLiteral("onboarded"), c.onboarded);
        f.probe.trusted = c.trusted;
        f.probe.extension = c.extension;
        // Starts on About so that ending on Welcome proves the call chose the tab; a fresh window
        // would be there anyway.
        f.controller.tabs()->setCurrentIndex(static_cast<int>(Tab::about));
        EXPECT_EQ(f.controller.showWelcomeIfNeeded(), c.shown);
        EXPECT_EQ(f.controller.window()->isVisible(), c.shown);
        if (c.shown) {
            EXPECT_EQ(f.controller.tabs()->currentIndex(), static_cast<int>(Tab::welcome));
        }
    }
}

TEST(SettingsWindow, StartButtonEndsOnboardingAndClosesTheWindow) {
    struct Case {
        const char* name;
        bool byReturnKey;
    };
    for (const Case& c : {Case{"clicked", false}, Case{"Return pressed", true}}) {
        SCOPED_TRACE(c.name);
        WindowFixture f;  // no permission granted: the button still works
        f.controller.show(Tab::welcome);
        QWidget* window = f.controller.window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // Return is sent to the window and not to the button, so the case passes only if the
        // window hands the key on to its start button. The window is activated first to have the
        // keyboard focus.
        if (c.byReturnKey) {
            window->activateWindow();
            QTest::keyClick(window, Qt::Key_Return);
        } else {
            QTest::mouseClick(f.controller.welcomePage()->startButton(), Qt::LeftButton);
        }
        EXPECT_TRUE(f.temp.settings->boolValue(QStringLiteral("onboarded")));
        // The pointer is still used after closing, so closing must hide the window without
        // deleting it.
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(f.controller.refreshing());
        // Next launch: still missing permissions, so the page comes back.
        EXPECT_TRUE(f.controller.showWelcomeIfNeeded());
    }
}

}  // namespace
}  // namespace zelk
