#pragma once
// POSIX file steps shared by the output namer and the safe writer. Every failure is a
// std::system_error carrying errno.

#include "ZelkDoc/Files/SourceFile.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <functional>
#include <string>
#include <system_error>
#include <utility>

namespace zelk::Files {

// Something is there, also a dangling symbolic link.
bool lexists(const QString& path);
// The folder part and the last component of a path.
QString folderOf(const QString& path);
QString nameOf(const QString& path);
// The name without its last extension, and that extension; a leading dot starts no extension.
QString stemOf(const QString& name);
QString extensionOf(const QString& name);
// A fresh upper-case UUID.
QString uuid();

// An open descriptor, closed with the object.
using Descriptor = SourceFile::Descriptor;

// The process's file-creation mask.
mode_t creationMask();
// The permission bits of an output made from `source`: the source's read and write bits,
// never more than the creation mask allows; 0600 when the source cannot be examined, and
// also when the real source (links resolved) sits under a folder others cannot enter while
// the outputs go to a folder outside it (a link in a shared folder to a private file).
mode_t outputMode(const QString& source);
// The mode of a folder of outputs with files of `fileMode`: search wherever reading is allowed.
mode_t folderMode(mode_t fileMode);

// Creates `path` (never replacing anything), writes all of `bytes`, syncs and closes it.
void writeNew(const QString& path, const QByteArray& bytes, mode_t mode = 0600);
// The same without waiting for the file to reach the disk: for many files in a row, then
// syncFileSystemOf() once.
void writeNewUnsynced(const QString& path, const QByteArray& bytes, mode_t mode = 0600);
// The same for `name` inside the folder open at `folder`; no link is followed. The file is
// made readable by its owner alone and gets `mode` once it is complete.
void writeNewAt(int folder, const QString& name, const QByteArray& bytes, mode_t mode);
// The same, without waiting for each file to reach the disk: for many files in a row, then
// syncFileSystem() once, so that they are flushed together instead of one flush a file.
void writeNewAtUnsynced(int folder, const QString& name, const QByteArray& bytes, mode_t mode);
// Waits until everything written to the file system of the folder open at `folder` is on disk.
void syncFileSystem(int folder, const QString& path);
// The same for the folder at `path`.
void syncFileSystemOf(const QString& path);
// Opens the folder at `path` itself (not a link to one); it must belong to this user.
int openOwnFolder(const QString& path);
// Opens the folder at `path`, an absolute path without links (as realpath answers it), one
// component at a time from the root, following no link: a component that is a link now
// fails (ELOOP or ENOTDIR). The descriptor (O_PATH) serves as the folder of the *at calls.
int openFolderNoFollow(const QString& path);
// Creates `name` in the folder open at `folder` for reading and writing, readable by its
// owner alone, never following a link or replacing anything; answers its descriptor.
int createAt(int folder, const QString& name);
// Writes all of `bytes` to the descriptor; `path` names it in the error.
void writeAll(int fd, const QByteArray& bytes, const QString& path);
// Copies the whole regular file open at `from`, from its start whatever its offset, to the
// end of `to`; `path` names the copy in the errors.
void copyAll(int from, int to, const QString& path);
// fsync, then close; the descriptor is closed also when fsync fails.
void finish(Descriptor& fd, const QString& path);
// Gives the file or folder at `path` (not a link) the permission bits `mode`.
void setMode(const QString& path, mode_t mode);
// Moves `from` to `to` only when nothing is at `to`; answers false when something is.
bool renameNoReplace(const QString& from, const QString& to);
// The same for two names in the folder open at `folder`.
bool renameNoReplaceAt(int folder, const QString& from, const QString& to);
// Removes a file, link or whole folder; errors are ignored.
void removeAll(const QString& path) noexcept;

// Makes the new folder `path` and fills it through `fill`, which is handed an `add` that writes
// each file into the folder just made (never through its name again, no link followed) with the
// permission bits `mode`; the folder itself gets folderMode(mode), and its files reach the disk
// together once `fill` is done. Answers false, having done nothing, when something of that name
// exists; when any other step fails, the folder is removed and the error goes on.
using AddFile = std::function<void(const QString& name, const QByteArray& bytes)>;
bool newFolderWith(const QString& path, mode_t mode, const std::function<void(const AddFile& add)>& fill);

// A file-system call that failed on `path`, with its errno.
class PathError : public std::system_error {
public:
    PathError(int code, const char* what, QString path)
        : std::system_error(code, std::generic_category(), std::string(what) + " " + path.toStdString()),
          path_(std::move(path)) {}
    const QString& path() const { return path_; }

private:
    QString path_;
};

// Throws a PathError with the current errno.
[[noreturn]] void throwErrno(const char* what, const QString& path);

}  // namespace zelk::Files
