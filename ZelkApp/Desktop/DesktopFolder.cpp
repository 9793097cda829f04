/*
 * Works out the home and Desktop folders from the environment, the user database and
 * user-dirs.dirs. path() passes home() and the configuration folder to resolve(), which reads the
 * file, has fromUserDirs() parse it and then follows symbolic links. home() and path() keep their
 * first answer for the life of the process, so later environment changes have no effect on them.
 */
#include "ZelkApp/Desktop/DesktopFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace zelk::DesktopFolder {

namespace {

QString homeFromUserDatabase() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0) size = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    passwd record{};
    passwd* found = nullptr;
    // ERANGE means the buffer was too small. It doubles up to 1 MiB; if that is still too small,
    // the user counts as having no record.
    while (getpwuid_r(getuid(), &record, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found || !found->pw_dir || !*found->pw_dir) return {};
    return QFile::decodeName(found->pw_dir);
}

bool skipBlanks(const QByteArray& line, qsizetype& at) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    return at < line.size();
}

}  // namespace

QString chooseHome(const QString& variable, const QString& recorded) {
    if (QDir::isAbsolutePath(variable)) return QDir::cleanPath(variable);
    return recorded;
}

QString home() {
    static const QString folder = [] {
        const QString chosen = chooseHome(qEnvironmentVariable("HOME"), homeFromUserDatabase());
        return chosen.isEmpty() ? QDir::homePath() : chosen;
    }();
    return folder;
}

QString fromUserDirs(const QByteArray& userDirs, const QString& home) {
    static const QByteArray key = "XDG_DESKTOP_DIR";
    static const QByteArray homeVariable = "$HOME";
    QString desktop = home + QStringLiteral("/Desktop");
    // Each valid line replaces the result of the one before. With home /home/u, the value
    // "$HOME/Work/" is cut to Work/ and then Work, giving /home/u/Work.
    for (const QByteArray& line : userDirs.split('\n')) {
        qsizetype at = 0;
        if (!skipBlanks(line, at) || line.mid(at, key.size()) != key) continue;
        at += key.size();
        if (!skipBlanks(line, at) || line[at] != '=') continue;
        ++at;
        if (!skipBlanks(line, at) || line[at] != '"') continue;
        ++at;
        QByteArray value = line.mid(at);
        bool relative = false;
        if (value.startsWith(homeVariable)) {
            value.remove(0, homeVariable.size());
            // $HOME must be followed by a slash or the closing quote, so "$HOMEDIR/x" is skipped,
            // while a bare "$HOME" names the home folder itself.
            if (value.startsWith('/'))
                value.remove(0, 1);
            else if (!value.isEmpty() && value[0] != '"')
                continue;
            relative = true;
        } else if (!value.startsWith('/')) {
            continue;
        }
        const qsizetype quote = value.lastIndexOf('"');
        if (quote >= 0) value.truncate(quote);
        // The size check keeps a lone "/" as the root folder.
        if (value.size() > 1 && value.endsWith('/')) value.chop(1);
        const QString text = QFile::decodeName(value);
        desktop = relative ? (text.isEmpty() ? home : home + QLatin1Char('/') + text) : text;
    }
    return desktop;
}

QString resolve(const QString& home, const QString& configHome) {
    QFile file(configHome + QStringLiteral("/user-dirs.dirs"));
    QByteArray text;
    if (file.open(QIODevice::ReadOnly)) text = file.read(1 << 16);
    const QString named = QDir::cleanPath(fromUserDirs(text, home));
    const QString canonical = QFileInfo(named).canonicalFilePath();
    // canonicalFilePath() is empty for a folder that does not exist; the cleaned path then stands
    // in.
    return canonical.isEmpty() ? named : canonical;
}

QString path() {
    static const QString desktop = [] {
        QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (!QDir::isAbsolutePath(config)) config = home() + QStringLiteral("/.config");
        return resolve(home(), config);
    }();
    return desktop;
}

QString comparable(const QString& path) { return QDir::cleanPath(path).normalized(QString::NormalizationForm_C); }

}  // namespace zelk::DesktopFolder
