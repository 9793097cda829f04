#pragma once
// Rewriting a file in place with a backup taken first, and undoing from that backup.
//
// The new content is written to a hidden temporary file beside the file (".vantrel-" + UUID
// + the file's extension) and renamed over it, so the file changes only at that final rename
// and never holds half-written content. A symbolic link is followed: its target is rewritten
// and the link stays a link. Backups live in "Backups" under the application's folder in the
// user's cache folder, one UUID folder per backup; pruneOldBackups() drops those older than a day.

#include <QString>

#include <functional>

namespace zelk::SafeWrite {

struct Backup {
    // The file as the caller named it (a link stays the link).
    QString original;
    // The saved copy inside its own backup folder.
    QString saved;

    bool operator==(const Backup&) const = default;
};

// The folder that holds every backup folder; not created here.
QString backupsFolder();

// Copies the file into a new backup folder, calls `write` with the temporary path, gives the
// result the file's permission bits and renames it over the file. On any failure the
// temporary file is removed, the file stays as it was and the error is thrown again (a backup
// already made is left for pruning). OS failures are std::system_error.
Backup replace(const QString& path, const std::function<void(const QString& temporaryPath)>& write);

// Puts the saved copy back over the file through a hidden ".vantrel-restore-" temporary file
// beside it. Throws std::system_error when that fails; the file is then unchanged.
void restore(const Backup& backup);

// Removes the backup's folder; errors are ignored, and a folder outside the backups folder
// is never touched.
void discard(const Backup& backup);

// Removes every entry of the backups folder last modified more than 86,400 s ago.
void pruneOldBackups();

}  // namespace zelk::SafeWrite
