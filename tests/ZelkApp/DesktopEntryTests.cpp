// The desktop entry that handles vantrel: links starts the installed program, the one the
// file manager's extension and the login item start, never a program inside this clone.
#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace zelk {
namespace {

QString script(const char* name) { return QStringLiteral(ZELK_SOURCE_DIR "/scripts/") + QLatin1String(name); }

// Runs a script of scripts/ with the user's folders in `home`; its standard output.
QString run(const QTemporaryDir& home, const char* name, const QStringList& arguments = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("bash"), QStringList{script(name)} + arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString execLine(const QTemporaryDir& home) {
    QFile entry(home.filePath(QStringLiteral("data/applications/org.vantrel.Vantrel.desktop")));
    if (!entry.open(QIODevice::ReadOnly)) return {};
    for (const QString& line : QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("Exec="))) return line;
    return {};
}

TEST(DesktopEntry, StartsTheInstalledProgram) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString installed = run(home, "installed-program");
    ASSERT_TRUE(installed.endsWith(QStringLiteral("/bin/vantrel"))) << installed.toStdString();
    EXPECT_FALSE(installed.startsWith(QStringLiteral(ZELK_SOURCE_DIR)));

    struct Case {
        const char* name;
        QStringList arguments;
        QString exec;
    };
    const Case cases[] = {
        // What scripts/run installs: the default, the installed program.
        {"the installed program", {}, QStringLiteral("Exec=\"%1\" %u").arg(installed)},
        {"a program whose path needs quoting",
         {QStringLiteral("/opt/my apps/100%/$v/vantrel")},
         QStringLiteral("Exec=\"/opt/my apps/100%%/\\\\$v/vantrel\" %u")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (void)run(home, "install-desktop-entry", c.arguments);
        EXPECT_EQ(execLine(home), c.exec);
    }
    EXPECT_TRUE(
        QFile::exists(home.filePath(QStringLiteral("data/icons/hicolor/scalable/apps/org.vantrel.Vantrel.svg"))));

    // scripts/run installs the entry of exactly that program and starts it.
    QFile runScript(script("run"));
    ASSERT_TRUE(runScript.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(runScript.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("program=\"$(\"$root/scripts/installed-program\")\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"$root/scripts/install-desktop-entry\" \"$program\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("exec \"$program\" \"$@\"")));
}

}  // namespace
}  // namespace zelk
