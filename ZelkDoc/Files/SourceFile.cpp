/*
 * Reads whole files into memory through raw descriptors. The path, folder and no-link variants
 * differ in how they open the file; each ends in read(descriptor), which holds the type, size and
 * growth checks. Descriptor closes what it holds on every way out, the throwing ones included.
 * Failures reach the caller as DocIOError, except in openFolderNoFollow, which answers an invalid
 * Descriptor and leaves the reason in errno.
 */
#include "ZelkDoc/Files/SourceFile.h"

#include "ZelkDoc/Model/DocIOError.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace zelk::SourceFile {

namespace {

QString nameOf(const QString& path) { return QFileInfo(path).fileName(); }

bool isPlainName(const QString& name) {
    return !name.isEmpty() && !name.contains(u'/') && name != QLatin1String(".") && name != QLatin1String("..");
}

}  // namespace

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        // release() leaves -1 in `other`, so its destructor does not close the descriptor that now
        // belongs here.
        fd_ = other.release();
    }
    return *this;
}

int Descriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

QByteArray read(const QString& path, std::int64_t maxBytes) {
    const Descriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) throw DocIOError::unreadable(nameOf(path));
    return read(file.get(), nameOf(path), maxBytes);
}

QByteArray read(int descriptor, const QString& name, std::int64_t maxBytes) {
    struct stat st {};
    if (::fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode)) throw DocIOError::unreadable(name);
    if (st.st_size < 0 || st.st_size > maxBytes) throw DocIOError::tooLarge();

    // A regular file never blocks; the flag only mattered for the open.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) != 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);

    QByteArray bytes(static_cast<qsizetype>(st.st_size), Qt::Uninitialized);
    qsizetype filled = 0;
    // Only a read of 0 bytes ends the loop, so a file of unchanged size still takes one more pread
    // with the buffer enlarged.
    for (;;) {
        if (filled == bytes.size()) {
            // A file that grew since fstat is read on, up to the limit and not beyond it.
            if (bytes.size() > maxBytes) throw DocIOError::tooLarge();
            // The buffer may reach one byte past the limit, which tells a full file from one too
            // large: with maxBytes 100, a file of 100 bytes ends at the next read, while a 101st
            // byte fills the buffer and throws.
            bytes.resize(static_cast<qsizetype>(std::min<std::int64_t>(bytes.size() + (64 << 10), maxBytes + 1)));
        }
        const ssize_t got =
            ::pread(descriptor, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled), filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw DocIOError::unreadable(name);
        }
        if (got == 0) break;
        filled += got;
    }
    if (filled > maxBytes) throw DocIOError::tooLarge();
    bytes.truncate(filled);
    return bytes;
}

QByteArray readAt(int folder, const QString& name, std::int64_t maxBytes) {
    // O_NOFOLLOW guards the last component alone, so a name with a slash could still pass through
    // a linked folder.
    if (!isPlainName(name)) throw DocIOError::unreadable(name);
    const Descriptor file(::openat(folder, QFile::encodeName(name).constData(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) throw DocIOError::unreadable(name);
    return read(file.get(), name, maxBytes);
}

Descriptor openFolderNoFollow(const QString& path) {
    if (!path.startsWith(QLatin1Char('/'))) {
        errno = EINVAL;
        return Descriptor();
    }
    Descriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return folder;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".") || part == QLatin1String("..")) {
            errno = EINVAL;
            return Descriptor();
        }
        Descriptor next(::openat(folder.get(), QFile::encodeName(part).constData(),
                                 O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) return next;
        // The move closes the parent folder, so a deep path holds at most two descriptors at once.
        folder = std::move(next);
    }
    return folder;
}

QByteArray readNoFollow(const QString& path, std::int64_t maxBytes) {
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) throw DocIOError::unreadable(path);
    // For "/a.png" the part before the slash is empty, which openFolderNoFollow would refuse, so
    // the root is named outright.
    const Descriptor folder = openFolderNoFollow(slash == 0 ? QStringLiteral("/") : path.left(slash));
    if (folder.get() < 0) throw DocIOError::unreadable(path.mid(slash + 1));
    return readAt(folder.get(), path.mid(slash + 1), maxBytes);
}

}  // namespace zelk::SourceFile
