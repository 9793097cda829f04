/*
 * Checks Settings against real files in a temporary folder: defaults, change signals, the single
 * copy from a legacy file, unusable numbers and the login item. A stored value is proven by
 * opening a second Settings on the same locations. Files that a test prepares have to be written
 * before the Settings object is made, because the copy from the legacy file is decided then. The
 * last test covers the quoting of the program path without the fixture.
 */
#include "ZelkApp/Base/Log.h"
#include "ZelkApp/Base/LogTesting.h"
#include "ZelkApp/Base/LoginItem.h"
#include "ZelkApp/Base/Settings.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <memory>

namespace zelk {
namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // Gives the same paths on every call, so separate Settings objects share their files. None of
    // the folders below "config" exists at the start, and the blank in the program path makes
    // quoting in the login item visible.
    Settings::Locations locations() const {
        return {dir_.filePath(QStringLiteral("config/vantrel/vantrel.conf")),
                dir_.filePath(QStringLiteral("config/com.qv.zelk.conf")),
                dir_.filePath(QStringLiteral("config/autostart")), QStringLiteral("/opt/Vantrel apps/vantrel")};
    }
    std::unique_ptr<Settings> make() const { return std::make_unique<Settings>(locations()); }

    void writeLegacy(const QString& key, const QVariant& value) const {
        // The QSettings object is local on purpose: its destructor writes the value out, so the
        // file is complete when the function returns.
        QSettings legacy(locations().legacyFile, QSettings::IniFormat);
        legacy.setValue(key, value);
    }
    // Plays the part of an earlier session. Call it before make(), because an existing setting of
    // its own changes how the legacy file is treated.
    void writeOwn(const QString& key, const QVariant& value) const {
        QSettings own(locations().settingsFile, QSettings::IniFormat);
        own.setValue(key, value);
    }

    QTemporaryDir dir_;
};

// Settings whose defaults must not reach the file merely by being read.
const QStringList kTableKeys{QStringLiteral("pressEnabled"),   QStringLiteral("pressDelay"),
                             QStringLiteral("pressInWindows"), QStringLiteral("showMenuBarIcon"),
                             QStringLiteral("imageDPI"),       QStringLiteral("placeNextToOriginal"),
                             QStringLiteral("revealOutputs"),  QStringLiteral("onboarded")};

TEST_F(SettingsTest, DefaultsAreServedButNotWrittenUntilChanged) {
    auto settings = make();
    EXPECT_TRUE(settings->pressEnabled());
    EXPECT_EQ(settings->pressDelay(), 0.5);
    EXPECT_TRUE(settings->pressInWindows());
    EXPECT_TRUE(settings->showMenuBarIcon());
    EXPECT_EQ(settings->imageDPI(), 200.0);
    EXPECT_TRUE(settings->placeNextToOriginal());
    EXPECT_FALSE(settings->revealOutputs());
    EXPECT_FALSE(settings->boolValue(QStringLiteral("onboarded")));
    EXPECT_FALSE(settings->boolValue(QStringLiteral("verboseLog")));
    // Comes after the getters above, so it also shows that asking for a default does not store it.
    for (const QString& key : kTableKeys) EXPECT_FALSE(settings->isStored(key)) << key.toStdString();

    // Changing one setting stores that one alone; the image resolution still comes from its
    // default. The new object in the last check reads 0.8 from the file and not from memory.
    settings->setPressDelay(0.8);
    EXPECT_TRUE(settings->isStored(QStringLiteral("pressDelay")));
    EXPECT_FALSE(settings->isStored(QStringLiteral("imageDPI")));
    EXPECT_EQ(make()->pressDelay(), 0.8);
}

// Which changes are announced to the press monitor and the status item. The press
// switch for windows is announced like its neighbours, or the monitor would never see it.
TEST_F(SettingsTest, ChangesAreStoredAndTheMonitoredOnesAnnounced) {
    // `change` applies one setting, `check` recognises its new value, and `announced` tells
    // whether zelkSettingsChanged is due in addition to changed.
    struct Case {
        const char* name;
        std::function<void(Settings&)> change;
        std::function<bool(const Settings&)> check;
        bool announced;
    };
    // Every new value differs from its default, for example 0.3 against 0.5 for the delay, so
    // `check` cannot pass on a setting that was not changed.
    const Case cases[] = {
        {"pressEnabled off", [](Settings& s) { s.setPressEnabled(false); },
         [](const Settings& s) { return !s.pressEnabled(); }, true},
        {"pressDelay", [](Settings& s) { s.setPressDelay(0.3); },
         [](const Settings& s) { return s.pressDelay() == 0.3; }, true},
        {"pressInWindows off", [](Settings& s) { s.setPressInWindows(false); },
         [](const Settings& s) { return !s.pressInWindows(); }, true},
        {"showMenuBarIcon off", [](Settings& s) { s.setShowMenuBarIcon(false); },
         [](const Settings& s) { return !s.showMenuBarIcon(); }, true},
        {"imageDPI", [](Settings& s) { s.setImageDPI(300); }, [](const Settings& s) { return s.imageDPI() == 300; },
         false},
        {"placeNextToOriginal off", [](Settings& s) { s.setPlaceNextToOriginal(false); },
         [](const Settings& s) { return !s.placeNextToOriginal(); }, false},
        {"revealOutputs on", [](Settings& s) { s.setRevealOutputs(true); },
         [](const Settings& s) { return s.revealOutputs(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from the defaults; otherwise the values stored by earlier cases would
        // still be in force.
        QFile::remove(locations().settingsFile);
        auto settings = make();
        // The spies are attached after construction, so they count just the signals of the one
        // change below.
        QSignalSpy announced(settings.get(), &Settings::zelkSettingsChanged);
        QSignalSpy changed(settings.get(), &Settings::changed);
        c.change(*settings);
        EXPECT_EQ(announced.count(), c.announced ? 1 : 0);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_TRUE(c.check(*settings));
        // Asks a new object, which has to find the value in the file.
        EXPECT_TRUE(c.check(*make())) << "not stored";
    }
}

TEST_F(SettingsTest, LegacySettingsAreCopiedOnce) {
    writeLegacy(QStringLiteral("pressDelay"), 0.7);
    // A key that the tests' getters do not know, to show that the whole legacy file is taken over
    // and not a fixed list.
    writeLegacy(QStringLiteral("someOldKey"), QStringLiteral("kept"));
    {
        // The block ends the first Settings object before the files are altered for the second
        // start.
        auto settings = make();
        EXPECT_EQ(settings->pressDelay(), 0.7);
        EXPECT_TRUE(settings->boolValue(QStringLiteral("legacyDefaultsMigrated")));
        QSettings own(locations().settingsFile, QSettings::IniFormat);
        EXPECT_EQ(own.value(QStringLiteral("someOldKey")).toString(), QStringLiteral("kept"));
    }
    // A later change of the legacy file, or a setting removed since, is not copied again.
    writeLegacy(QStringLiteral("pressDelay"), 0.9);
    {
        // Destroying this object at the end of the block writes the removal to the file before
        // make() reads it.
        QSettings own(locations().settingsFile, QSettings::IniFormat);
        own.remove(QStringLiteral("pressDelay"));
    }
    // The default 0.5 and neither 0.9 nor 0.7: the mark left by the first start prevents another
    // copy, even though the key is now missing.
    EXPECT_EQ(make()->pressDelay(), 0.5);
}

TEST_F(SettingsTest, NothingIsCopiedWhenTheApplicationHasSettingsOfItsOwn) {
    writeLegacy(QStringLiteral("pressDelay"), 0.7);
    // A single setting is enough to count as settings of its own, even one that the legacy file
    // does not contain.
    writeOwn(QStringLiteral("revealOutputs"), true);
    auto settings = make();
    EXPECT_EQ(settings->pressDelay(), 0.5);
    EXPECT_TRUE(settings->revealOutputs());
    // The mark is set although nothing was copied, so the question is settled for later starts
    // too.
    EXPECT_TRUE(settings->boolValue(QStringLiteral("legacyDefaultsMigrated")));
}

// Stored numbers are kept as they are; their users fall back to the default only for
// values that cannot work at all.
TEST_F(SettingsTest, UnusableNumbersFallBackWhereTheyAreUsed) {
    struct Case {
        const char* name;
        QString stored;
        double delay;
        double dpi;
    };
    // The same text goes into both settings. A finite number above zero is used as it is, so 0.7
    // is accepted even as a resolution; zero, negative, infinite and unreadable values give 0.5
    // for the delay and 200 for the resolution.
    const Case cases[] = {
        {"ordinary", QStringLiteral("0.7"), 0.7, 0.7},     {"out of range but usable", QStringLiteral("5"), 5, 5},
        {"zero", QStringLiteral("0"), 0.5, 200},           {"negative", QStringLiteral("-1"), 0.5, 200},
        {"not a number", QStringLiteral("nan"), 0.5, 200}, {"infinite", QStringLiteral("inf"), 0.5, 200},
        {"text", QStringLiteral("slow"), 0.5, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must precede writeOwn(), which would otherwise add to what the previous case left.
        QFile::remove(locations().settingsFile);
        writeOwn(QStringLiteral("pressDelay"), c.stored);
        writeOwn(QStringLiteral("imageDPI"), c.stored);
        auto settings = make();
        EXPECT_EQ(settings->effectivePressDelay(), c.delay);
        EXPECT_EQ(settings->effectiveImageDPI(), c.dpi);
    }
    QFile::remove(locations().settingsFile);
    // imageDPI() gives the stored number and effectiveImageDPI() the usable one: for -5 the first
    // returns -5, whereas the second would return 200.
    writeOwn(QStringLiteral("imageDPI"), QStringLiteral("-5"));
    EXPECT_EQ(make()->imageDPI(), -5) << "the stored value itself is kept";
}

TEST_F(SettingsTest, LoginItemIsCreatedAndRemoved) {
    auto settings = make();
    QSignalSpy changed(settings.get(), &Settings::changed);
    settings->setLaunchAtLogin(true);
    EXPECT_TRUE(settings->launchAtLogin());
    // Read from disk and not through Settings, because the desktop session will read the file
    // itself.
    QFile entry(LoginItem::entryPath(locations().autostartFolder));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    entry.close();
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // The line breaks on both sides make sure that the whole line matches and that the key stands
    // at its start. The quotes keep the blank in the folder name from splitting the path into two
    // arguments.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/Vantrel apps/vantrel\"\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));

    settings->setLaunchAtLogin(false);
    EXPECT_FALSE(settings->launchAtLogin());
    // exists() looks at the disk again, so this sees the removal although `entry` was opened
    // earlier.
    EXPECT_FALSE(entry.exists());
    settings->setLaunchAtLogin(false);  // nothing to remove is no failure
    // One signal for each of the three calls, including the last, which changed nothing.
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(SettingsTest, FailedLoginItemIsLoggedAndStillAnnounced) {
    QTemporaryDir logs;
    Log::Testing::setFilePath(logs.filePath(QStringLiteral("vantrel.log")));
    // The autostart folder lies below "config", and no folder can be made below a plain file. The
    // entry therefore cannot be written, whatever rights the user has.
    QFile blocker(dir_.filePath(QStringLiteral("config")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folders should be
    blocker.close();
    Settings settings(locations());
    QSignalSpy changed(&settings, &Settings::changed);
    settings.setLaunchAtLogin(true);
    // The signal comes despite the failure, so a listener can read the state again;
    // launchAtLogin() then reports false, the real state, and not the value asked for.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(settings.launchAtLogin());
    // Needed before reading, so the error line has reached the file.
    Log::Testing::flush();
    QFile log(logs.filePath(QStringLiteral("vantrel.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("ERROR login item: ")));
    Log::Testing::setFilePath(std::nullopt);
}

TEST(LoginItemExec, ProgramPathIsQuotedForTheExecKey) {
    struct Case {
        const char* name;
        QString program;
        QString exec;
    };
    // Two layers of escaping apply. Quoting for Exec puts a backslash before a quote, dollar,
    // backtick or backslash, and the string rules of desktop entries then double every backslash.
    // A quote thus gets two backslashes in front, and a single backslash ends up as four. A
    // percent sign is doubled because it starts a field code. A line feed would begin a new key in
    // the file, so such a path gives no value at all, as does a relative one.
    const Case cases[] = {
        {"plain", QStringLiteral("/usr/bin/vantrel"), QStringLiteral("\"/usr/bin/vantrel\"")},
        {"blank", QStringLiteral("/opt/my apps/vantrel"), QStringLiteral("\"/opt/my apps/vantrel\"")},
        {"quote dollar and backtick", QStringLiteral("/a\"b$c`d"), QStringLiteral("\"/a\\\\\"b\\\\$c\\\\`d\"")},
        {"backslash", QStringLiteral("/a\\b"), QStringLiteral("\"/a\\\\\\\\b\"")},
        {"percent", QStringLiteral("/a%ub"), QStringLiteral("\"/a%%ub\"")},
        {"line feed refused", QStringLiteral("/a\nExec=/bin/sh"), QString()},
        {"relative refused", QStringLiteral("vantrel"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoginItem::execValue(c.program), c.exec);
    }
}

}  // namespace
}  // namespace zelk
