#include "ZelkCore/Files/SafeWrite.h"

#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkShared/Bridge/Bridge.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

namespace zelk::SafeWrite {

namespace {

constexpr std::time_t maxBackupAge = 86'400;

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// The file a path finally names, links followed; the file must exist.
QString resolved(const QString& path) {
    char buffer[PATH_MAX];
    if (::realpath(native(path).constData(), buffer) == nullptr) Files::throwErrno("resolve", path);
    return QFile::decodeName(buffer);
}

struct stat statOf(const QString& path) {
    struct stat st {};
    if (::stat(native(path).constData(), &st) != 0) Files::throwErrno("stat", path);
    return st;
}

void makeFolder(const QString& path, mode_t mode) {
    if (::mkdir(native(path).constData(), mode) != 0 && errno != EEXIST) Files::throwErrno("mkdir", path);
}

QString temporaryBeside(const QString& target, const QString& prefix) {
    QString ext = Files::extensionOf(Files::nameOf(target));
    return Files::folderOf(target) + QLatin1Char('/') + prefix + Files::uuid() +
           (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
}

// chmod and rename of a finished temporary file; it is removed when either fails.
void swapIn(const QString& temporary, const QString& target, mode_t mode) {
    if (::chmod(native(temporary).constData(), mode) != 0) {
        int code = errno;
        Files::removeAll(temporary);
        errno = code;
        Files::throwErrno("chmod", temporary);
    }
    if (::rename(native(temporary).constData(), native(target).constData()) != 0) {
        int code = errno;
        Files::removeAll(temporary);
        errno = code;
        Files::throwErrno("rename", target);
    }
}

}  // namespace

QString backupsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1Char('/') +
           QString::fromLatin1(Bridge::appBundleID.data(), Bridge::appBundleID.size()) + QStringLiteral("/Backups");
}

Backup replace(const QString& path, const std::function<void(const QString& temporaryPath)>& write) {
    const QString target = resolved(path);
    const struct stat original = statOf(target);
    const mode_t mode = original.st_mode & 07777;

    const QString root = backupsFolder();
    if (!QDir().mkpath(root)) {
        errno = EACCES;
        Files::throwErrno("mkdir", root);
    }
    const QString folder = root + QLatin1Char('/') + Files::uuid();
    makeFolder(folder, 0700);
    const QString saved = folder + QLatin1Char('/') + Files::nameOf(target);
    Files::copyNew(target, saved, mode);

    const QString temporary = temporaryBeside(target, QStringLiteral(".vantrel-"));
    try {
        write(temporary);
    } catch (...) {
        Files::removeAll(temporary);
        throw;
    }
    swapIn(temporary, target, mode);
    return Backup{path, saved};
}

void restore(const Backup& backup) {
    QString target;
    mode_t mode = 0;
    try {
        target = resolved(backup.original);
        mode = statOf(target).st_mode & 07777;
    } catch (const std::system_error&) {
        // The file is gone: put it back where it was.
        target = backup.original;
        mode = statOf(backup.saved).st_mode & 07777;
    }
    const QString temporary = temporaryBeside(target, QStringLiteral(".vantrel-restore-"));
    try {
        Files::copyNew(backup.saved, temporary, mode);
    } catch (...) {
        Files::removeAll(temporary);
        throw;
    }
    swapIn(temporary, target, mode);
}

void discard(const Backup& backup) {
    const QString folder = Files::folderOf(backup.saved);
    if (Files::folderOf(folder) != QDir::cleanPath(backupsFolder()) || Files::nameOf(folder).isEmpty()) return;
    Files::removeAll(folder);
}

void pruneOldBackups() {
    const QString root = backupsFolder();
    const std::time_t now = std::time(nullptr);
    const QStringList entries =
        QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        const QString path = root + QLatin1Char('/') + name;
        struct stat st {};
        if (::lstat(native(path).constData(), &st) != 0) continue;
        if (now - st.st_mtime > maxBackupAge) Files::removeAll(path);
    }
}

}  // namespace zelk::SafeWrite
