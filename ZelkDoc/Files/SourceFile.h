#pragma once
// The one way a file the user chose, or a file a document refers to, is read: opened without
// blocking (a FIFO put in a document's place cannot hold a worker) and without the controlling
// terminal, checked with fstat on that descriptor to be a regular file within a size limit (a
// link to a device such as /dev/zero is refused before one byte is read), then read whole.
// Operations that hand a file to a library read it here and pass the bytes on; readers of
// packages and of pictures beside a document read the files in them here too, without
// following a link.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace zelk::SourceFile {

// The most bytes a source file may hold.
inline constexpr std::int64_t kMaxBytes = std::int64_t(512) << 20;

// An open descriptor, closed with the object.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    int get() const { return fd_; }
    int release();

private:
    int fd_;
};

// The whole file. Throws DocIOError: unreadable (missing, unreadable, not a regular file, or
// a read error) and tooLarge (more than `maxBytes`, also when it grows past them while read).
QByteArray read(const QString& path, std::int64_t maxBytes = kMaxBytes);

// The same for a file already open at `descriptor` (opened without blocking; the flag is
// cleared here), read from its start whatever its offset, so that it can be read again.
// `name` is the file's name for the errors.
QByteArray read(int descriptor, const QString& name, std::int64_t maxBytes = kMaxBytes);

// The same for `name` in the folder open at `folder`, not through a link; a name that is
// empty, "." or "..", or holds a slash, is unreadable.
QByteArray readAt(int folder, const QString& name, std::int64_t maxBytes = kMaxBytes);

// Opens the folder at `path`, an absolute path without links (as realpath answers it), one
// component at a time from the root, following no link: a component that is a link now fails
// (ELOOP or ENOTDIR), as do "." and "..". The descriptor (O_PATH) serves as the folder of the
// *at calls; on failure it is invalid and errno tells why.
Descriptor openFolderNoFollow(const QString& path);

// The file at `path`, an absolute path without links, read through the folders opened as
// openFolderNoFollow does; throws as read().
QByteArray readNoFollow(const QString& path, std::int64_t maxBytes = kMaxBytes);

}  // namespace zelk::SourceFile
