#pragma once
// Rewriting a file in place with a backup taken first, and undoing from that backup.
//
// A file to be rewritten is opened once, as a ReadHandle: its path is resolved (links
// followed) at that moment and never again; the folder that finally holds the file is opened
// without following any link after that, and the file in it with O_NOFOLLOW. Its bytes are
// read from that descriptor, and the handle remembers the folder, the name and the file's
// device and inode. replace() writes the new content to a hidden temporary file made in that
// same folder (openat: ".vantrel-" + UUID + the file's extension) and renames it over the
// name (renameat) only while the name still refers to the file that was read (fstatat
// without following links, device and inode compared). So a name swapped for a link or for
// another file between reading and writing is never written through: the write fails with
// FileReplaced and nothing changes. A link the user named stays a link; its target is what is
// read and rewritten.
//
// The file changes only at that final rename and never holds half-written content. Backups
// live in "Backups" under the application's folder in the user's cache folder, one UUID
// folder per backup; each remembers the file that replace() wrote, and restore() puts the
// saved copy back only over that file. pruneOldBackups() drops backups older than a day.
//
// Editors keep a handle for as long as their document is open: after replace() it refers to
// the file just written, so the next save is checked against that one.

#include "ZelkCore/Files/SourceFile.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace zelk::SafeWrite {

// Which file a name refers to.
struct FileID {
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const FileID&) const = default;
};

// The name no longer refers to the file that was read (for restore: to the file that
// replace wrote); another file or a link was put in its place, or a folder on the way was
// swapped. Nothing was written.
class FileReplaced : public std::runtime_error {
public:
    explicit FileReplaced(const QString& name) : std::runtime_error("replaced meanwhile: " + name.toStdString()) {}
};

struct Backup {
    // The file as the caller named it (a link stays the link).
    QString original;
    // The saved copy inside its own backup folder.
    QString saved;
    // Where replace() wrote: the resolved folder and its identity, the name in it, and the
    // file it put there.
    QString folder;
    FileID folderID;
    QString name;
    FileID written;
    // The written file held open while Undo is possible, so that its inode number cannot be
    // given to another file (or a link) put under the name after it is removed.
    std::shared_ptr<const void> writtenOpen;

    bool operator==(const Backup&) const = default;
};

// A file opened to be rewritten in place. Move-only; it holds the folder's and the file's
// descriptors until it is destroyed.
class ReadHandle {
public:
    // Opens the file at `path` as described above, without blocking and without the
    // controlling terminal. Throws DocIOError as SourceFile::read: unreadable (missing, not a
    // regular file, a folder on the way not enterable) and tooLarge (more than `maxBytes`).
    static ReadHandle open(const QString& path, std::int64_t maxBytes = SourceFile::kMaxBytes);

    ReadHandle(ReadHandle&&) noexcept;
    ReadHandle& operator=(ReadHandle&&) noexcept;
    ~ReadHandle();

    // The whole content, read from the descriptor (from its start, so it may be read again).
    // Throws as open().
    QByteArray read() const;

    // The path as the caller named it (a link stays the link).
    const QString& path() const;
    // The folder that holds the file, resolved, and the file's name in it.
    const QString& folder() const;
    const QString& name() const;
    // The file read, or after replace() the file written.
    FileID id() const;

private:
    struct State;
    explicit ReadHandle(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;

    friend Backup replace(ReadHandle& file, const QByteArray& bytes);
};

// The folder that holds every backup folder; not created here.
QString backupsFolder();

// Copies the file into a new backup folder, writes `bytes` to a temporary file beside it with
// the file's permission bits and renames that over the name, as described above; `file` then
// refers to the new file. Throws FileReplaced when the name was swapped meanwhile (the backup
// is removed again). On any failure the temporary file is removed and the file stays as it
// was. OS failures are std::system_error.
Backup replace(ReadHandle& file, const QByteArray& bytes);

// Puts the saved copy back through a hidden ".vantrel-restore-" temporary file in the folder
// replace() wrote to, over the name only while it still refers to the file replace() wrote
// (a name the user removed meanwhile is made again). Throws FileReplaced when the name or the
// folder was swapped, std::system_error when a step fails; the file is then unchanged.
void restore(const Backup& backup);

// Removes the backup's folder; errors are ignored, and a folder outside the backups folder
// is never touched.
void discard(const Backup& backup);

// Removes every entry of the backups folder last modified more than 86,400 s ago.
void pruneOldBackups();

}  // namespace zelk::SafeWrite
