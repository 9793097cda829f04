#pragma once
// POSIX file steps shared by the output namer and the safe writer. Every failure is a
// std::system_error carrying errno.

#include <QByteArray>
#include <QString>

#include <sys/types.h>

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

// Creates `path` (never replacing anything), writes all of `bytes`, syncs and closes it.
void writeNew(const QString& path, const QByteArray& bytes, mode_t mode = 0666);
// Copies a regular file to a new `to`; the copy gets `mode`.
void copyNew(const QString& from, const QString& to, mode_t mode);
// Moves `from` to `to` only when nothing is at `to`; answers false when something is.
bool renameNoReplace(const QString& from, const QString& to);
// Removes a file, link or whole folder; errors are ignored.
void removeAll(const QString& path) noexcept;

[[noreturn]] void throwErrno(const char* what, const QString& path);

}  // namespace zelk::Files
