#pragma once
// The one way the engine reads a file the user chose: opened without blocking (a FIFO put
// in a document's place cannot hold a worker) and without the controlling terminal, checked
// with fstat on that descriptor to be a regular file within a size limit (a link to a device
// such as /dev/zero is refused before one byte is read), then read whole. Operations that
// hand a file to a library read it here and pass the bytes on.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace zelk::SourceFile {

// The most bytes a source file may hold.
inline constexpr std::int64_t kMaxBytes = std::int64_t(512) << 20;

// The whole file. Throws DocIOError: unreadable (missing, unreadable, not a regular file, or
// a read error) and tooLarge (more than `maxBytes`, also when it grows past them while read).
QByteArray read(const QString& path, std::int64_t maxBytes = kMaxBytes);

// The same for a file already open at `descriptor` (opened without blocking; the flag is
// cleared here), read from its start whatever its offset, so that it can be read again.
// `name` is the file's name for the errors.
QByteArray read(int descriptor, const QString& name, std::int64_t maxBytes = kMaxBytes);

}  // namespace zelk::SourceFile
