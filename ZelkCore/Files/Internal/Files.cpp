/*
 * POSIX helpers that create files and folders, choose their modes, flush them to disk and rename
 * them without replacing anything. They take either a path or a name relative to an open folder
 * descriptor. New files are opened with O_EXCL, so an existing name is an error and its content
 * stays untouched. Most failures leave through throwErrno, which reads errno; a taken name in the
 * renames and in newFolderWith is a false answer instead.
 */
#include "ZelkCore/Files/Internal/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace zelk::Files {

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

using Fd = Descriptor;

void writeSpan(int fd, const char* data, qsizetype size, const QString& path) {
    while (size > 0) {
        // write() may take fewer bytes than asked, so the loop goes on from where it stopped; a
        // call interrupted by a signal is repeated.
        ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno("write", path);
        }
        data += n;
        size -= n;
    }
}

}  // namespace

void finish(Descriptor& fd, const QString& path) {
    // EINVAL means that this kind of file can't be synced, which is not a failed write.
    if (::fsync(fd.get()) != 0 && errno != EINVAL) throwErrno("fsync", path);
    // The descriptor is released first because Linux frees the number even when close() fails;
    // closing it again could hit a file another thread has just opened.
    if (::close(fd.release()) != 0) throwErrno("close", path);
}

void writeAll(int fd, const QByteArray& bytes, const QString& path) {
    writeSpan(fd, bytes.constData(), bytes.size(), path);
}

mode_t creationMask() {
    // Read, not set: umask(2) would change it for every thread for a moment.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("Umask:")) continue;
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok) return static_cast<mode_t>(mask & 0777);
        }
    }
    return 022;
}

namespace {

// The path with every link resolved; empty when it cannot be.
QString realPath(const QString& path) {
    // With a null buffer realpath() allocates the answer, which has to be freed here.
    char* real = ::realpath(native(path).constData(), nullptr);
    if (real == nullptr) return {};
    QString answer = QFile::decodeName(real);
    std::free(real);
    return answer;
}

// Whether outputs of `source` land outside a folder that keeps others away from the real
// source: some folder above it cannot be entered by others, and the folder the outputs go
// to (the folder of the name as given, a link's own folder) is not inside that one.
bool leavesItsFence(const QString& source) {
    // Suppose /pub/link points to /home/a/x and /home/a has mode 0700. The walk up from the real
    // file meets the fenced /home/a, the outputs go to /pub, and the answer is true. For /home/a/x
    // itself the outputs stay inside and the walk ends at the root with false. Whatever can't be
    // resolved or examined counts as leaving, the stricter answer.
    const QString real = realPath(source);
    const QString outputs = realPath(folderOf(source));
    if (real.isEmpty() || outputs.isEmpty()) return true;
    for (QString folder = folderOf(real);; folder = folderOf(folder)) {
        struct stat st {};
        if (::stat(native(folder).constData(), &st) != 0) return true;
        const bool fenced = (st.st_mode & S_IXOTH) == 0;
        // The slash is added so that /home/ab does not pass for a folder inside /home/a.
        if (fenced && outputs != folder && !outputs.startsWith(folder == QLatin1String("/") ? folder : folder + u'/'))
            return true;
        if (folder == QLatin1String("/")) return false;
    }
}

}  // namespace

mode_t outputMode(const QString& source) {
    struct stat st {};
    if (::stat(native(source).constData(), &st) != 0) return 0600;
    // Execute bits are dropped and the owner can read and write in any case. With a mask of 022, a
    // source of 0755 gives 0644, 0640 stays 0640 and 0444 becomes 0644.
    const mode_t mode = static_cast<mode_t>(st.st_mode & 0666 & ~creationMask()) | 0600;
    // A link in a shared folder to a file in a private one gives no output others can read.
    if ((mode & 077) != 0 && leavesItsFence(source)) return 0600;
    return mode;
}

// Whoever may read the files may also enter the folder: the read bits move down two places to the
// execute bits. 0644 gives 0755, and 0600 gives 0700.
mode_t folderMode(mode_t fileMode) { return static_cast<mode_t>(fileMode | ((fileMode & 0444) >> 2)); }

void throwErrno(const char* what, const QString& path) {
    // Saved before anything else can change errno; callers must likewise call this straight after
    // the failing call.
    int code = errno;
    throw PathError(code, what, path);
}

// lstat() looks at the link itself, so a link whose target is gone still counts as existing.
bool lexists(const QString& path) {
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

// cleanPath drops a trailing slash, so "/a/b/" has the folder "/a" and, in nameOf, the name "b".
QString folderOf(const QString& path) { return QFileInfo(QDir::cleanPath(path)).path(); }

QString nameOf(const QString& path) { return QFileInfo(QDir::cleanPath(path)).fileName(); }

// Only a dot after the first character splits the name: "a.tar.gz" has the stem "a.tar" and the
// extension "gz", while ".profile" is all stem with no extension.
QString stemOf(const QString& name) {
    qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString extensionOf(const QString& name) {
    qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

void writeNew(const QString& path, const QByteArray& bytes, mode_t mode) {
    // The process's umask narrows the mode given to open(), unlike in writtenAt, which sets it
    // exactly with fchmod.
    Fd fd(::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.get() < 0) throwErrno("create", path);
    writeAll(fd.get(), bytes, path);
    finish(fd, path);
}

// Leaves the flush to the caller, who can make one for many files with syncFileSystemOf.
void writeNewUnsynced(const QString& path, const QByteArray& bytes, mode_t mode) {
    Fd fd(::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.get() < 0) throwErrno("create", path);
    writeAll(fd.get(), bytes, path);
    if (::close(fd.release()) != 0) throwErrno("close", path);
}

namespace {

// The descriptor of the new file, written and given its mode.
int writtenAt(int folder, const QString& name, const QByteArray& bytes, mode_t mode) {
    Fd fd(createAt(folder, name));
    writeAll(fd.get(), bytes, name);
    // createAt makes the file with 0600 at most, so others get access only after the content is
    // written.
    if (::fchmod(fd.get(), mode) != 0) throwErrno("chmod", name);
    return fd.release();
}

}  // namespace

void writeNewAt(int folder, const QString& name, const QByteArray& bytes, mode_t mode) {
    Fd fd(writtenAt(folder, name, bytes, mode));
    finish(fd, name);
}

void writeNewAtUnsynced(int folder, const QString& name, const QByteArray& bytes, mode_t mode) {
    if (::close(writtenAt(folder, name, bytes, mode)) != 0) throwErrno("close", name);
}

void syncFileSystem(int folder, const QString& path) {
    // Flushes the whole file system the folder lies on, not just that folder, so it can also wait
    // for other programs' data.
    if (::syncfs(folder) != 0) throwErrno("sync", path);
}

void syncFileSystemOf(const QString& path) {
    Fd fd(::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) throwErrno("open", path);
    syncFileSystem(fd.get(), path);
}

// O_NOFOLLOW refuses a link as the last part of the path. Type and owner are checked on the open
// descriptor, so the answer holds for the very folder returned, even if the path is changed
// meanwhile. The caller must close it.
int openOwnFolder(const QString& path) {
    Fd fd(::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) throwErrno("open", path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throwErrno("stat", path);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        // No system call failed here, so errno is set by hand for throwErrno.
        errno = EPERM;
        throwErrno("open", path);
    }
    return fd.release();
}

int openFolderNoFollow(const QString& path) {
    Descriptor folder = SourceFile::openFolderNoFollow(path);
    if (folder.get() < 0) throwErrno("open", path);
    return folder.release();
}

int createAt(int folder, const QString& name) {
    const int fd = ::openat(folder, native(name).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throwErrno("create", name);
    return fd;
}

void copyAll(int from, int to, const QString& path) {
    struct stat st {};
    if (::fstat(from, &st) != 0) throwErrno("stat", path);
    if (!S_ISREG(st.st_mode)) {
        errno = EISDIR;
        throwErrno("copy", path);
    }
    char buffer[1 << 16];
    for (off_t offset = 0;;) {
        // pread() takes its own offset and leaves the read position of `from` alone; the output
        // goes to the current position of `to`. Reading runs until the end is met, not up to the
        // size seen by fstat().
        const ssize_t n = ::pread(from, buffer, sizeof buffer, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno("read", path);
        }
        if (n == 0) break;
        writeSpan(to, buffer, n, path);
        offset += n;
    }
}

void setMode(const QString& path, mode_t mode) {
    // O_PATH cannot change modes; a plain open of a folder or a file for reading can.
    Fd fd(::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0 || ::fchmod(fd.get(), mode) != 0) throwErrno("chmod", path);
}

bool renameNoReplace(const QString& from, const QString& to) {
    QByteArray a = native(from), b = native(to);
    // The kernel checks and renames in one step, so no other process can take the name in between.
    // False means that it was taken and `from` is still in place.
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    // Only a missing flag or system call leads to the fallback. Both names exist for a moment
    // there, and a folder can't be moved that way, since Linux refuses hard links to folders.
    if (errno != EINVAL && errno != ENOSYS) throwErrno("rename", to);
    // File systems without the flag: a hard link fails on an existing name just as well.
    if (::link(a.constData(), b.constData()) == 0) {
        ::unlink(a.constData());
        return true;
    }
    if (errno == EEXIST) return false;
    throwErrno("link", to);
}

bool renameNoReplaceAt(int folder, const QString& from, const QString& to) {
    QByteArray a = native(from), b = native(to);
    // The same steps as in renameNoReplace, but both names are looked up in the open folder, so
    // they stay right even if its path changes.
    if (::renameat2(folder, a.constData(), folder, b.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) throwErrno("rename", to);
    if (::linkat(folder, a.constData(), folder, b.constData(), 0) == 0) {
        ::unlinkat(folder, a.constData(), 0);
        return true;
    }
    if (errno == EEXIST) return false;
    throwErrno("link", to);
}

void removeAll(const QString& path) noexcept {
    struct stat st {};
    QByteArray p = native(path);
    // A missing path is nothing to do. A link is removed itself, even one to a folder, because
    // lstat() does not follow it.
    if (::lstat(p.constData(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        QDir(path).removeRecursively();
    } else {
        ::unlink(p.constData());
    }
}

bool newFolderWith(const QString& path, mode_t mode, const std::function<void(const AddFile& add)>& fill) {
    // Private while it is filled; an existing name of any kind gives false and fill is not called.
    if (::mkdir(native(path).constData(), 0700) != 0) {
        if (errno == EEXIST) return false;
        throwErrno("mkdir", path);
    }
    try {
        const Descriptor made(openOwnFolder(path));
        // `add` refers to the local descriptor, so fill must not keep it for later use.
        fill([&](const QString& name, const QByteArray& bytes) { writeNewAtUnsynced(made.get(), name, bytes, mode); });
        // Many files reach the disk in one flush, not one flush each.
        syncFileSystem(made.get(), path);
        // Opened to others only once it is complete.
        if (::fchmod(made.get(), folderMode(mode)) != 0) throwErrno("chmod", path);
    } catch (...) {
        // Also reached when the flush or the mode change fails, so a folder is not left half made
        // under the name.
        removeAll(path);
        throw;
    }
    return true;
}

}  // namespace zelk::Files
