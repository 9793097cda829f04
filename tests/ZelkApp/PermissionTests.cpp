/*
 * Checks how permission states are read, published and logged. PermissionMonitor and Permissions
 * run against a fake probe whose answers, delays and counters the test controls, while
 * SystemPermissionProbe is given plain values, a temporary folder tree and a private session bus.
 * A monitor's refresh() compares the probe's answers with those it holds and signals a difference;
 * the placement answer arrives later from a worker, so the tests wait with qWaitFor, which keeps
 * the main event loop running. The log's file and sink outlive a single test, so the tests that
 * redirect them put them back at the end.
 */
#include "SettingsWindowTestsSupport.h"
#include "ZelkApp/Base/LogTesting.h"

#include "ZelkApp/Base/Log.h"
#include "ZelkApp/SettingsWindow/PermissionMonitor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <optional>

namespace zelk {
namespace {

using Status = Permissions::AutomationStatus;
using testing::FakeProbe;
using testing::TempSettings;

TEST(PermissionMonitor, StartsFromTheProbeAndAnnouncesOnlyChanges) {
    FakeProbe probe;
    probe.trusted = false;
    probe.extension = true;
    TempSettings temp;
    PermissionMonitor monitor(probe, *temp.settings);
    EXPECT_FALSE(monitor.accessibility());
    EXPECT_TRUE(monitor.finderExtension());
    EXPECT_EQ(monitor.automation(), Status::unknown);

    // The spies are attached after construction, so the counts below cover what refresh()
    // publishes and not the first reading of the probe.
    QSignalSpy posted(temp.settings.get(), &Settings::zelkSettingsChanged);
    QSignalSpy trust(&monitor, &PermissionMonitor::accessibilityChanged);
    QSignalSpy extension(&monitor, &PermissionMonitor::finderExtensionChanged);

    monitor.refresh();
    EXPECT_EQ(posted.count(), 0);
    EXPECT_EQ(trust.count(), 0);

    // Accessibility granted while the window is up: one notification, then quiet.
    probe.trusted = true;
    // The first call sees false become true and signals; the second finds the same answer, so both
    // counts must stay at 1.
    monitor.refresh();
    monitor.refresh();
    EXPECT_TRUE(monitor.accessibility());
    EXPECT_EQ(trust.count(), 1);
    EXPECT_EQ(posted.count(), 1);

    // The extension switching off and on is published without the notification.
    probe.extension = false;
    monitor.refresh();
    probe.extension = true;
    monitor.refresh();
    // True to false and back to true makes two changes. The settings notification still stands at
    // 1, left from the accessibility change, because the extension does not post it.
    EXPECT_EQ(extension.count(), 2);
    EXPECT_EQ(posted.count(), 1);
    // The refreshes also started a placement query, which is allowed to end before the probe and
    // the monitor go out of scope.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !monitor.checkingAutomation(); }));
}

TEST(PermissionMonitor, PlacementQueryRunsOffTheMainThreadOneAtATime) {
    FakeProbe probe;
    probe.placement = Status::granted;
    // Holding the query open before the first refresh keeps the in-between state in place long
    // enough to check it.
    probe.holdQueries = true;
    TempSettings temp;
    PermissionMonitor monitor(probe, *temp.settings);
    QSignalSpy changed(&monitor, &PermissionMonitor::automationChanged);

    // Showing, becoming active and a tick in quick succession.
    monitor.refresh();
    monitor.refresh();
    monitor.refresh();
    EXPECT_TRUE(monitor.checkingAutomation());
    // A count of 1 shows that the worker has reached the probe. As it is held there, the status
    // checked next must still be unknown.
    EXPECT_TRUE(QTest::qWaitFor([&] { return probe.silentQueries == 1; }));
    EXPECT_EQ(monitor.automation(), Status::unknown);

    probe.holdQueries = false;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !monitor.checkingAutomation(); }));
    EXPECT_EQ(monitor.automation(), Status::granted);
    // Three refreshes led to one query: the two that came while it was running neither started
    // another nor left one queued for afterwards. The asking count of 0 shows that a refresh never
    // uses the query that may prompt the user.
    EXPECT_EQ(probe.silentQueries, 1);
    EXPECT_EQ(probe.askingQueries, 0);
    EXPECT_EQ(changed.count(), 1);

    // The same answer again publishes nothing.
    monitor.refresh();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !monitor.checkingAutomation(); }));
    // The second count proves that the probe really was asked again, so the unchanged signal count
    // comes from comparing answers and not from skipping the query.
    EXPECT_EQ(probe.silentQueries, 2);
    EXPECT_EQ(changed.count(), 1);
}

TEST(PermissionMonitor, GoingAwayWithAQueryPendingIsSafe) {
    FakeProbe probe;
    probe.holdQueries = true;
    TempSettings temp;
    // Held by pointer so that the test can destroy the monitor at a chosen moment, while the query
    // is still inside the probe.
    auto monitor = std::make_unique<PermissionMonitor>(probe, *temp.settings);
    monitor->refresh();
    EXPECT_TRUE(QTest::qWaitFor([&] { return probe.silentQueries == 1; }));
    // The main thread is about to block in the monitor's destructor, so another thread has to
    // release the query. The short sleep lets destruction begin first; a release before it could
    // let the query end early and leave the case untested.
    QThread* releaser = QThread::create([&] {
        QThread::msleep(20);
        probe.holdQueries = false;
    });
    releaser->start();
    monitor.reset();  // waits for the worker; its answer is dropped
    // A QThread must not be deleted while it runs, and its function uses the local probe by
    // reference.
    releaser->wait();
    delete releaser;
    // Delivers whatever the worker may have posted to the main thread, so that a late answer aimed
    // at the destroyed monitor would show up here.
    QCoreApplication::processEvents();
}

TEST(PermissionMonitor, RequestRecordsTheAnswerLogsItAndRefreshes) {
    QTemporaryDir dir;
    const QString logFile = dir.filePath(QStringLiteral("vantrel.log"));
    Log::Testing::setFilePath(logFile);
    Log::Testing::setSystemLogSink([](int, std::string_view) {});

    FakeProbe probe;
    probe.placement = Status::denied;
    TempSettings temp;
    PermissionMonitor monitor(probe, *temp.settings);
    monitor.requestAutomation();
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.automation() == Status::denied; }));
    EXPECT_EQ(probe.askingQueries, 1);
    // The request's answer is followed by a refresh (and its silent query).
    EXPECT_TRUE(QTest::qWaitFor([&] { return probe.silentQueries == 1 && !monitor.checkingAutomation(); }));

    // Log lines must be in the file before it is read back.
    Log::Testing::flush();
    QFile file(logFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("INFO  automation: denied\n"));
    // The redirection is undone before the temporary folder, and the log file in it, is removed at
    // the end of the test.
    Log::Testing::setSystemLogSink(nullptr);
    Log::Testing::setFilePath(std::nullopt);
}

TEST(Permissions, RequestCompletesOnceOnTheMainThreadAfterLogging) {
    QTemporaryDir dir;
    const QString logFile = dir.filePath(QStringLiteral("vantrel.log"));
    Log::Testing::setFilePath(logFile);
    Log::Testing::setSystemLogSink([](int, std::string_view) {});

    struct Case {
        const char* name;
        Status answer;
        const char* line;
    };
    const Case cases[] = {
        {"present", Status::granted, "automation: granted"},
        {"absent", Status::denied, "automation: denied"},
        {"unknown", Status::unknown, "automation: unknown"},
    };
    // The log file is shared by the rounds and keeps earlier lines, which does no harm because
    // each case looks for a different status. The probe is new in each round, so its counter
    // starts afresh.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProbe probe;
        probe.placement = c.answer;
        int calls = 0;
        std::optional<Status> got;
        bool onMainThread = false;
        // The callback writes to this round's locals by reference, so the round has to wait for it
        // before they go out of scope.
        Permissions::requestFinderAutomation(probe, [&](Status status) {
            ++calls;
            got = status;
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return calls > 0; }));
        // The wait above ends at the first call. Another pass through the event loop gives a
        // wrongly repeated call the chance to arrive before the count is compared with 1.
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(got, c.answer);
        EXPECT_TRUE(onMainThread);
        EXPECT_EQ(probe.askingQueries, 1);
        Log::Testing::flush();
        QFile file(logFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains(c.line));
    }
    Log::Testing::setSystemLogSink(nullptr);
    Log::Testing::setFilePath(std::nullopt);
}

TEST(SystemPermissionProbe, SessionKind) {
    struct Case {
        const char* name;
        const char* sessionType;
        const char* display;
        const char* waylandDisplay;
        bool x11;
    };
    // A named session type decides by itself: "wayland" with display ":0" is not X11, even though
    // Xwayland offers a display. The displays are consulted when no type is named, and then a
    // Wayland display outweighs an X one.
    const Case cases[] = {
        {"x11 session", "x11", ":0", "", true},
        {"wayland session with Xwayland", "wayland", ":0", "wayland-0", false},
        {"wayland named though DISPLAY is set", "wayland", ":0", "", false},
        {"no session type, X display only", "", ":1", "", true},
        {"no session type, Wayland display", "", ":1", "wayland-0", false},
        {"tty", "tty", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            SystemPermissionProbe::isX11Session(QString::fromLatin1(c.sessionType), QString::fromLatin1(c.display),
                                                QString::fromLatin1(c.waylandDisplay)),
            c.x11);
    }
}

TEST(SystemPermissionProbe, PlacementFromDesktopIconsAndMetadataService) {
    // An empty optional means that no answer was had, which is different from a definite no.
    struct Case {
        const char* name;
        std::optional<bool> desktopIcons;
        std::optional<bool> metadata;
        Status expected;
    };
    // One yes from either source is enough for granted, even if the other is missing. Without a
    // yes, the metadata answer decides: false gives denied, whether the desktop icons answer is
    // false or missing, and no answer from either gives unknown rather than denied.
    const Case cases[] = {
        {"desktop icons extension enabled", true, false, Status::granted},
        {"metadata service only", false, true, Status::granted},
        {"no GNOME Shell, metadata service", std::nullopt, true, Status::granted},
        {"neither", false, false, Status::denied},
        {"no GNOME Shell, no metadata service", std::nullopt, false, Status::denied},
        {"bus did not answer", std::nullopt, std::nullopt, Status::unknown},
        {"extension enabled, metadata not asked", true, std::nullopt, Status::granted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SystemPermissionProbe::placementStatus(c.desktopIcons, c.metadata), c.expected);
    }
}

// The row says allowed only when it holds: our module is a regular file in the folder the
// installed file manager loads, and that file manager is installed.
TEST(SystemPermissionProbe, ExtensionCountsOnlyWhereAnInstalledFileManagerLoadsIt) {
    QTemporaryDir prefix;
    const QString folder = prefix.filePath(QStringLiteral("lib/x86_64-linux-gnu/nautilus/extensions-4"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(prefix.filePath(QStringLiteral("bin"))));
    // The program's path is worked out from the folder's path alone: bin/nautilus under the same
    // prefix is expected here although no such file exists yet.
    const QString program = SystemPermissionProbe::fileManagerOf(folder);
    EXPECT_EQ(program, prefix.filePath(QStringLiteral("bin/nautilus")));
    SystemPermissionProbe probe(folder, program);
    const QString module = folder + QLatin1Char('/') + SystemPermissionProbe::extensionFileName();
    // Creates an empty file, since its contents play no part here, and sets its permissions
    // explicitly so that they don't depend on the process's umask.
    const auto put = [](const QString& path, QFile::Permissions permissions) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        EXPECT_TRUE(file.setPermissions(permissions));
    };

    // From here each step changes one condition and asks the same probe again, so the answer has
    // to come from the disk at each call and not from a value kept since construction.
    EXPECT_FALSE(probe.fileManagerExtensionEnabled()) << "nothing installed";
    put(module, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_FALSE(probe.fileManagerExtensionEnabled()) << "the module without a file manager to load it";
    put(program, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_FALSE(probe.fileManagerExtensionEnabled()) << "a file manager that cannot run";
    ASSERT_TRUE(QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_TRUE(probe.fileManagerExtensionEnabled());
    // The file has to go first, because the folder made next takes the same name. The file manager
    // stays runnable, so the kind of entry is the one thing that can turn the answer to false.
    ASSERT_TRUE(QFile::remove(module));
    ASSERT_TRUE(QDir(folder).mkdir(SystemPermissionProbe::extensionFileName()));
    EXPECT_FALSE(probe.fileManagerExtensionEnabled()) << "a folder of that name is no extension";
    EXPECT_EQ(probe.fileManagerExtensionFolder(), folder);

    struct Case {
        const char* name;
        QString folder;
        QString program;
    };
    // The prefix is what stands before the library folder, with or without an architecture level:
    // /opt/gnome/lib64/nautilus/extensions-4 leads to /opt/gnome/bin/nautilus. A folder for
    // another extension version yields no program.
    const Case cases[] = {
        {"multiarch", "/usr/lib/x86_64-linux-gnu/nautilus/extensions-4", "/usr/bin/nautilus"},
        {"plain lib", "/opt/gnome/lib64/nautilus/extensions-4", "/opt/gnome/bin/nautilus"},
        {"another folder", "/usr/lib/nautilus/extensions-3.0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SystemPermissionProbe::fileManagerOf(c.folder), c.program);
    }
}

}  // namespace
}  // namespace zelk

namespace zelk {
namespace {

// The real probes against a private session bus of this test's own, in a fresh process
// (the session bus connection is made once per process). The bus offers the services
// installed on this machine: the accessibility bus launcher and the metadata service.
TEST(SystemPermissionProbeDeathTest, AnswersFromAPrivateSessionBus) {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() ||
        !QFileInfo::exists(QStringLiteral("/usr/share/dbus-1/services/org.a11y.Bus.service")) ||
        !QFileInfo::exists(QStringLiteral("/usr/share/dbus-1/services/org.gtk.vfs.Metadata.service")))
        GTEST_SKIP() << "skipped: dbus-daemon, the accessibility bus (at-spi2-core) or the metadata service "
                        "(gvfs-daemons) is not installed";
    // In this style the child process runs the test program again from the start instead of
    // continuing from a fork, so it has no session bus connection yet and picks up the private
    // bus's address set below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code: 10 if the bus did not start or print its address,
    // otherwise a sum of 1 (trusted before the prompt), 2 (not trusted after it) and 4 (placement
    // not granted), so 6 means that the last two checks failed. The address has to be in the
    // environment before the probe first uses the bus. As _exit runs no destructors, the bus is
    // ended by hand beforehand.
    EXPECT_EXIT(
        {
            QProcess bus;
            bus.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
            if (!bus.waitForStarted() || !bus.waitForReadyRead(5000)) _exit(10);
            const QByteArray address = bus.readLine().trimmed();
            qputenv("DBUS_SESSION_BUS_ADDRESS", address);
            qputenv("XDG_SESSION_TYPE", "x11");
            SystemPermissionProbe probe(QStringLiteral("/nonexistent"), QStringLiteral("/nonexistent/nautilus"));
            int status = 0;
            // Nothing is running on the new bus: reading does not start the launcher.
            if (probe.accessibilityTrusted()) status |= 1;
            // Turning support on starts the accessibility bus and sets the property.
            probe.promptAccessibility();
            if (!probe.accessibilityTrusted()) status |= 2;
            // The metadata service can be started on this bus.
            if (probe.finderAutomation(false) != Permissions::AutomationStatus::granted) status |= 4;
            bus.kill();
            bus.waitForFinished();
            _exit(status);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zelk
