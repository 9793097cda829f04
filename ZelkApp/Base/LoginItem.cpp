/*
 * Switches starting at login on and off by writing or removing one desktop entry. The file itself
 * is the only state, so a query looks at the disk. The program path is quoted before the folder is
 * made, so a path that cannot be quoted stops the registration with nothing changed.
 */
#include "ZelkApp/Base/LoginItem.h"

#include "ZelkDoc/Files/AtomicFile.h"
#include "ZelkShared/Bridge/Bridge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace zelk::LoginItem {

QString standardFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString entryPath(const QString& folder) {
    return folder + QLatin1Char('/') + QString::fromLatin1(Bridge::appBundleID.data(), Bridge::appBundleID.size()) +
           QStringLiteral(".desktop");
}

// Two layers of escaping, the key file's last because it also doubles the backslashes of the
// quoting: /opt/a$b becomes "/opt/a\$b", then "/opt/a\\$b". A backslash in the path ends up as
// four, and "%" as "%%".
QString execValue(const QString& program) {
    if (!program.startsWith(QLatin1Char('/'))) return {};
    QString quoted = QStringLiteral("\"");
    for (const QChar ch : program) {
        if (ch == u'\n' || ch == u'\r' || ch.unicode() < 0x20) return {};
        // Inside double quotes these four take a backslash; "%" is doubled for field codes.
        if (ch == u'"' || ch == u'`' || ch == u'$' || ch == u'\\') quoted += QLatin1Char('\\');
        if (ch == u'%') quoted += QLatin1Char('%');
        quoted += ch;
    }
    quoted += QLatin1Char('"');
    // The value is a string of the key file, whose own escape for a backslash applies on top.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return quoted;
}

void registerApp(const QString& folder, const QString& program) {
    const QString exec = execValue(program);
    if (exec.isEmpty()) throw Error("the program path cannot be started from an autostart entry");
    if (!QDir().mkpath(folder)) throw Error("cannot create the folder " + folder.toStdString());

    const QByteArray entry = QByteArrayLiteral(
                                 "[Desktop Entry]\n"
                                 "Type=Application\n"
                                 "Name=Vantrel\n"
                                 "Exec=") +
                             exec.toUtf8() +
                             QByteArrayLiteral(
                                 "\n"
                                 "Icon=org.vantrel.Vantrel\n"
                                 "Terminal=false\n"
                                 "NoDisplay=true\n"
                                 "X-GNOME-Autostart-enabled=true\n");
    if (const auto reason = AtomicFile::write(entryPath(folder), entry)) throw Error(reason->toStdString());
}

void unregisterApp(const QString& folder) {
    QFile file(entryPath(folder));
    // exists() follows links and is false for one whose target is gone, so isSymLink() is asked
    // too; such a link is still removed.
    if (!QFileInfo::exists(file.fileName()) && !QFileInfo(file.fileName()).isSymLink()) return;
    if (!file.remove()) throw Error(file.errorString().toStdString());
}

// Tells only whether the file is there; its Exec line may name another program.
bool isRegistered(const QString& folder) { return QFileInfo::exists(entryPath(folder)); }

}  // namespace zelk::LoginItem
