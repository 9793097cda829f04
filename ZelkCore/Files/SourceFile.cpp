/*
 * Reads a whole regular file into memory under a size limit, given either a path or a descriptor
 * that is already open. The path form only opens the file and hands its descriptor on, so both
 * share one set of checks and one read loop. Failures are thrown as DocIOError, unreadable or
 * tooLarge.
 */
#include "ZelkCore/Files/SourceFile.h"

#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkDoc/Model/DocIOError.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace zelk::SourceFile {

QByteArray read(const QString& path, std::int64_t maxBytes) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before fstat can turn
    // it away.
    const Files::Descriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) throw DocIOError::unreadable(Files::nameOf(path));
    return read(file.get(), Files::nameOf(path), maxBytes);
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
    for (;;) {
        if (filled == bytes.size()) {
            // A file that grew since fstat is read on, up to the limit and not beyond it.
            if (bytes.size() > maxBytes) throw DocIOError::tooLarge();
            // The one byte past the limit exposes growth: with maxBytes 10 and 10 bytes read, the
            // buffer becomes 11, and an eleventh byte means tooLarge.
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
    // A file that shrank since fstat leaves an unfilled tail, which is cut off here.
    bytes.truncate(filled);
    return bytes;
}

}  // namespace zelk::SourceFile
