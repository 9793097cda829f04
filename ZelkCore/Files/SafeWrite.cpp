/*
 * Swaps new content into a file that was opened earlier and keeps a backup from which the swap can
 * be undone. ReadHandle::open() resolves the path once and holds the folder and the file open;
 * replace() copies the open file to the backup, writes the new bytes beside the original and
 * renames them over it. restore() brings the saved bytes back in the same way, using what the
 * Backup records. Files are recognised by device and inode, checked shortly before the rename, and
 * a mismatch ends in FileReplaced.
 */
#include "ZelkCore/Files/SafeWrite.h"
#include "ZelkCore/Files/SafeWriteTesting.h"

#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkShared/Bridge/Bridge.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <system_error>

namespace zelk::SafeWrite {

namespace {

// One day in seconds (24 * 60 * 60); an entry exactly this old is still kept.
constexpr std::time_t maxBackupAge = 86'400;

// Answers a reference to the one static hook, so setBeforeSwap() assigns the same object that
// replace() calls. Nothing guards it, so it must not be set while a replace() runs on another
// thread.
std::function<void()>& beforeSwap() {
    static std::function<void()> hook;
    return hook;
}

// The calls below take constData() from this result directly, which is valid only until the end of
// the full expression.
QByteArray native(const QString& path) { return QFile::encodeName(path); }

// An inode number is unique only within its file system, so the device belongs to the identity.
FileID idOf(const struct stat& st) { return FileID{st.st_dev, st.st_ino}; }

FileID idOf(int fd, const QString& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) Files::throwErrno("stat", path);
    return idOf(st);
}

// What `name` in the folder open at `folder` is now, the name itself and not what it may
// link to; nullopt when nothing has that name.
std::optional<struct stat> entryAt(int folder, const QString& name) {
    struct stat st {};
    if (::fstatat(folder, native(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) return st;
    // Only ENOENT counts as absent; any other failure is thrown, so that a name that could not be
    // examined is not taken for a free one.
    if (errno == ENOENT) return std::nullopt;
    Files::throwErrno("stat", name);
}

// Throws FileReplaced unless `name` in `folder` is the file `expected`, or (`mayBeGone`)
// nothing at all. Answers whether it is there.
bool checkEntry(int folder, const QString& name, const FileID& expected, bool mayBeGone) {
    const std::optional<struct stat> now = entryAt(folder, name);
    if (!now) {
        if (mayBeGone) return false;
        throw FileReplaced(name);
    }
    // entryAt() does not follow links, so a symbolic link fails here even when it points to the
    // expected file.
    if (!S_ISREG(now->st_mode) || idOf(*now) != expected) throw FileReplaced(name);
    return true;
}

QString temporaryName(const QString& name, const QString& prefix) {
    const QString ext = Files::extensionOf(name);
    return prefix + Files::uuid() + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
}

// A temporary file made in a folder, removed again unless it was moved into place.
class Temporary {
public:
    // The folder descriptor is borrowed and must stay open as long as this object, whose
    // destructor unlinks through it. Members are initialised in the order they are declared, so
    // name_ has to stay before fd_ for createAt() to see it.
    Temporary(int folder, QString name) : folder_(folder), name_(std::move(name)), fd_(Files::createAt(folder, name_)) {}
    ~Temporary() {
        if (!placed_) ::unlinkat(folder_, native(name_).constData(), 0);
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    int fd() const { return fd_.get(); }
    const QString& name() const { return name_; }
    // To be called once the file has been renamed: it turns off the removal and hands over the
    // descriptor, which still refers to the same file under its new name.
    Files::Descriptor take() {
        placed_ = true;
        return std::move(fd_);
    }
    void placed() { placed_ = true; }

    // Gives the finished content its mode and waits until it is on disk.
    void finish(mode_t mode) {
        // The mode is set before fsync, so that the flush covers it too. EINVAL from fsync means
        // that the descriptor does not support syncing and is let pass.
        if (::fchmod(fd_.get(), mode) != 0) Files::throwErrno("chmod", name_);
        if (::fsync(fd_.get()) != 0 && errno != EINVAL) Files::throwErrno("fsync", name_);
    }

private:
    int folder_;
    QString name_;
    Files::Descriptor fd_;
    bool placed_ = false;
};

// Opens the resolved folder, refusing it when a folder on the way is a link now or the
// folder is no longer `expected`.
Files::Descriptor openFolder(const QString& folder, const std::optional<FileID>& expected, const QString& name) {
    Files::Descriptor fd;
    try {
        fd = Files::Descriptor(Files::openFolderNoFollow(folder));
    } catch (const std::system_error& error) {
        if (error.code().value() == ELOOP || error.code().value() == ENOTDIR) throw FileReplaced(name);
        throw;
    }
    // Catches a folder that was swapped for another real folder, which the walk without links
    // cannot notice.
    if (expected && idOf(fd.get(), folder) != *expected) throw FileReplaced(name);
    return fd;
}

}  // namespace

// ---- the read handle

struct ReadHandle::State {
    // `path` is what the caller gave and serves for display, while `folder` and `name` come from
    // the resolved path.
    QString path;
    QString folder;
    QString name;
    std::int64_t maxBytes = SourceFile::kMaxBytes;
    Files::Descriptor folderFd;
    FileID folderID;
    // While this is open the inode cannot be freed and its number given to another file, which
    // keeps comparisons with `id` meaningful.
    Files::Descriptor file;
    FileID id;
};

ReadHandle::ReadHandle(std::unique_ptr<State> state) : state_(std::move(state)) {}
ReadHandle::ReadHandle(ReadHandle&&) noexcept = default;
ReadHandle& ReadHandle::operator=(ReadHandle&&) noexcept = default;
// Defined here, where State is complete, because destroying the unique_ptr needs the full type.
ReadHandle::~ReadHandle() = default;

ReadHandle ReadHandle::open(const QString& path, std::int64_t maxBytes) {
    const QString shownName = Files::nameOf(path);
    // The one resolution: nothing below follows a link again.
    char buffer[PATH_MAX];
    if (::realpath(native(path).constData(), buffer) == nullptr) throw DocIOError::unreadable(shownName);
    const QString resolved = QFile::decodeName(buffer);

    auto state = std::make_unique<State>();
    state->path = path;
    state->folder = Files::folderOf(resolved);
    state->name = Files::nameOf(resolved);
    state->maxBytes = maxBytes;
    if (state->name.isEmpty()) throw DocIOError::unreadable(shownName);
    try {
        state->folderFd = Files::Descriptor(Files::openFolderNoFollow(state->folder));
        state->folderID = idOf(state->folderFd.get(), state->folder);
    } catch (const std::system_error&) {
        throw DocIOError::unreadable(shownName);
    }
    // O_NOFOLLOW refuses a name that became a link after realpath. O_NONBLOCK keeps the open from
    // hanging on a FIFO, which the S_ISREG test then turns away.
    state->file = Files::Descriptor(::openat(state->folderFd.get(), native(state->name).constData(),
                                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (state->file.get() < 0 || ::fstat(state->file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw DocIOError::unreadable(shownName);
    state->id = idOf(st);
    return ReadHandle(std::move(state));
}

QByteArray ReadHandle::read() const {
    return SourceFile::read(state_->file.get(), Files::nameOf(state_->path), state_->maxBytes);
}

const QString& ReadHandle::path() const { return state_->path; }
const QString& ReadHandle::folder() const { return state_->folder; }
const QString& ReadHandle::name() const { return state_->name; }
FileID ReadHandle::id() const { return state_->id; }

// ---- writing and undoing

QString backupsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1Char('/') +
           QString::fromLatin1(Bridge::appBundleID.data(), Bridge::appBundleID.size()) + QStringLiteral("/Backups");
}

// On success the handle refers to the new file, so it can be read or replaced again. The backup is
// complete and synced before the original name is touched.
Backup replace(ReadHandle& file, const QByteArray& bytes) {
    ReadHandle::State& s = *file.state_;
    struct stat original {};
    if (::fstat(s.file.get(), &original) != 0) Files::throwErrno("stat", s.name);
    const mode_t mode = original.st_mode & 07777;

    const QString root = backupsFolder();
    // mkpath answers only true or false, so an errno is supplied for throwErrno().
    if (!QDir().mkpath(root)) {
        errno = EACCES;
        Files::throwErrno("mkdir", root);
    }
    // A fresh folder for each backup lets the copy keep the file's own name; discard() relies on
    // this depth.
    const QString backupFolder = root + QLatin1Char('/') + Files::uuid();
    if (::mkdir(native(backupFolder).constData(), 0700) != 0) Files::throwErrno("mkdir", backupFolder);
    const QString saved = backupFolder + QLatin1Char('/') + s.name;
    try {
        // The backup is what was read: copied from the open file, never through its name.
        Files::Descriptor copy(
            ::open(native(saved).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (copy.get() < 0) Files::throwErrno("create", saved);
        Files::copyAll(s.file.get(), copy.get(), saved);
        if (::fchmod(copy.get(), mode) != 0) Files::throwErrno("chmod", saved);
        Files::finish(copy, saved);

        // Made in the file's own folder, so the rename stays within one file system and replaces
        // the name in one step. If a step throws, its destructor removes it before the handler
        // below runs.
        Temporary temporary(s.folderFd.get(), temporaryName(s.name, QStringLiteral(".vantrel-")));
        Files::writeAll(temporary.fd(), bytes, temporary.name());
        temporary.finish(mode);
        if (beforeSwap()) beforeSwap()();
        // A missing name is refused here as well: `mayBeGone` is false.
        checkEntry(s.folderFd.get(), s.name, s.id, false);
        if (::renameat(s.folderFd.get(), native(temporary.name()).constData(), s.folderFd.get(),
                       native(s.name).constData()) != 0)
            Files::throwErrno("rename", s.name);
        s.file = temporary.take();
        s.id = idOf(s.file.get(), s.name);
    } catch (...) {
        Files::removeAll(backupFolder);
        throw;
    }
    // Out of descriptors (a batch of thousands), Undo still goes by the device and inode.
    const int pinned = ::fcntl(s.file.get(), F_DUPFD_CLOEXEC, 0);
    // The duplicate keeps the written file's inode in use after the handle is gone, so its number
    // cannot pass to another file while a copy of the Backup lives. All copies share this one
    // descriptor.
    std::shared_ptr<const void> writtenOpen;
    if (pinned >= 0) writtenOpen = std::make_shared<const Files::Descriptor>(pinned);
    return Backup{s.path, saved, s.folder, s.folderID, s.name, s.id, std::move(writtenOpen)};
}

void restore(const Backup& backup) {
    const Files::Descriptor folder = openFolder(backup.folder, backup.folderID, backup.name);
    // A name the user removed meanwhile is made again; anything else there must be the file
    // that replace() wrote.
    const bool present = checkEntry(folder.get(), backup.name, backup.written, true);

    const Files::Descriptor saved(::open(native(backup.saved).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (saved.get() < 0) Files::throwErrno("open", backup.saved);
    struct stat st {};
    // A file still in place passes on its present mode, so a chmod made since replace() survives
    // the undo. Otherwise the mode comes from the saved copy, which replace() gave the original's
    // bits.
    if (present) {
        if (::fstatat(folder.get(), native(backup.name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            Files::throwErrno("stat", backup.name);
    } else if (::fstat(saved.get(), &st) != 0) {
        Files::throwErrno("stat", backup.saved);
    }
    const mode_t mode = st.st_mode & 07777;

    Temporary temporary(folder.get(), temporaryName(backup.name, QStringLiteral(".vantrel-restore-")));
    Files::copyAll(saved.get(), temporary.fd(), temporary.name());
    temporary.finish(mode);
    // Looks again after the copying, and the answer must match the first one. If the name was
    // absent and even the written file is back by now, true differs from false and the restore
    // stops.
    if (checkEntry(folder.get(), backup.name, backup.written, !present) != present) throw FileReplaced(backup.name);
    if (present) {
        if (::renameat(folder.get(), native(temporary.name()).constData(), folder.get(),
                       native(backup.name).constData()) != 0)
            Files::throwErrno("rename", backup.name);
        temporary.placed();
    } else {
        // The name was absent at the check, so this move refuses to replace anything that appeared
        // since.
        if (!Files::renameNoReplaceAt(folder.get(), temporary.name(), backup.name)) throw FileReplaced(backup.name);
        temporary.placed();
    }
}

void discard(const Backup& backup) {
    const QString folder = Files::folderOf(backup.saved);
    // Only a folder directly inside the backups folder is removed. For "<root>/U/a.txt" the folder
    // is "<root>/U" and its parent must equal the root; any other path is left alone without an
    // error.
    if (Files::folderOf(folder) != QDir::cleanPath(backupsFolder()) || Files::nameOf(folder).isEmpty()) return;
    Files::removeAll(folder);
}

void pruneOldBackups() {
    const QString root = backupsFolder();
    const std::time_t now = std::time(nullptr);
    // NoDotAndDotDot matters here, since ".." would lead the removal below out of the backups
    // folder.
    const QStringList entries =
        QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        const QString path = root + QLatin1Char('/') + name;
        struct stat st {};
        // lstat takes the age of a link itself, not of its target. An entry that cannot be
        // examined is skipped, and one dated in the future gives a negative age and stays.
        if (::lstat(native(path).constData(), &st) != 0) continue;
        if (now - st.st_mtime > maxBackupAge) Files::removeAll(path);
    }
}

namespace Testing {

// An empty function turns the hook off again.
void setBeforeSwap(std::function<void()> hook) { beforeSwap() = std::move(hook); }

}  // namespace Testing

}  // namespace zelk::SafeWrite
