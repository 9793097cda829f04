/*
 * Derives the application's path from the extension module's own location and returns it only
 * after checks on the file and the folders above it. ContainingAppCheck::containingApp drives
 * this: it resolves the module's links, computes the path, then compares the file's present key
 * with the remembered one. On a mismatch it runs the full test with the module's owner as the
 * accepted non-root owner. The remembered key is the state shared between threads, and the mutex
 * covers only its comparison and replacement, not the file system calls.
 */
#include "ZelkFinderSync/ContainingApp.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <string_view>

namespace zelk::FinderSync {

namespace {

// Takes ownership of a GLib string and frees it after copying; null becomes an empty string.
std::string owned(gchar* text) {
    std::string out(text ? text : "");
    g_free(text);
    return out;
}

std::string baseName(const std::string& path) { return owned(g_path_get_basename(path.c_str())); }

// The folder holding `path`: "/" for an entry of the root, empty for a bare name.
std::string parentOf(const std::string& path) {
    // GLib would answer "." for a bare name, which callers testing for empty would take for a
    // folder.
    if (path.find('/') == std::string::npos) return {};
    return owned(g_path_get_dirname(path.c_str()));
}

bool isLibraryFolderName(std::string_view name) { return name == "lib" || name == "lib64" || name == "lib32"; }

bool acceptedOwner(uid_t owner, uid_t extensionOwner) { return owner == 0 || owner == extensionOwner; }

std::optional<std::string> canonicalPath(const std::string& path) {
    // With a null buffer realpath allocates the result, so it must be released with free; it fails
    // when the path does not exist.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

}  // namespace

std::optional<std::string> executableBeside(const std::string& modulePath, const char* name) {
    if (modulePath.empty() || modulePath.front() != '/') return std::nullopt;
    const std::string extensions = parentOf(modulePath);
    if (baseName(extensions) != "extensions-4") return std::nullopt;
    const std::string nautilus = parentOf(extensions);
    if (baseName(nautilus) != "nautilus") return std::nullopt;
    std::string lib = parentOf(nautilus);
    // For /usr/lib/x86_64-linux-gnu/nautilus/extensions-4/m.so the first candidate is
    // x86_64-linux-gnu, so one step up gives /usr/lib, the prefix /usr and the result /usr/bin/
    // plus the name. Only one extra level is accepted.
    if (!isLibraryFolderName(baseName(lib))) {
        // A multiarch folder such as lib/x86_64-linux-gnu.
        lib = parentOf(lib);
        if (!isLibraryFolderName(baseName(lib))) return std::nullopt;
    }
    const std::string prefix = parentOf(lib);
    if (prefix.empty()) return std::nullopt;
    std::string executable(prefix);
    // A module under /lib has the prefix "/", which already ends in the separator.
    if (executable.back() != '/') executable += '/';
    executable += "bin/";
    executable += name;
    return executable;
}

std::optional<VerificationKey> verificationKey(const std::string& executable) {
    struct stat info {};
    if (::lstat(executable.c_str(), &info) != 0) return std::nullopt;
    VerificationKey key;
    key.path = executable;
    key.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    key.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    key.statusChangedSeconds = static_cast<std::int64_t>(info.st_ctim.tv_sec);
    key.statusChangedNanoseconds = static_cast<std::int64_t>(info.st_ctim.tv_nsec);
    key.device = static_cast<std::uint64_t>(info.st_dev);
    key.inode = static_cast<std::uint64_t>(info.st_ino);
    return key;
}

bool isTrustedExecutable(const std::string& executable, uid_t extensionOwner) {
    if (executable.empty() || executable.front() != '/') return false;
    struct stat info {};
    if (::lstat(executable.c_str(), &info) != 0) return false;
    // Since lstat does not follow links, a symbolic link fails the regular file test here.
    if (!S_ISREG(info.st_mode) || (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) return false;
    if (!acceptedOwner(info.st_uid, extensionOwner)) return false;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
    // The mode bits show that somebody may execute the file; access asks whether this process's
    // real user may.
    if (::access(executable.c_str(), X_OK) != 0) return false;

    // Every folder up to the root: whoever may rename entries in one of them could put
    // another program in place of ours.
    std::string folder = parentOf(executable);
    while (!folder.empty()) {
        const std::string path(folder);
        struct stat folderInfo {};
        if (::lstat(path.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) return false;
        if (!acceptedOwner(folderInfo.st_uid, extensionOwner)) return false;
        const bool sticky = (folderInfo.st_mode & S_ISVTX) != 0;
        // Mode 1777 passes and 0777 does not.
        if (!sticky && (folderInfo.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
        // The parent of "/" is "/" again, so without this the loop would not end.
        if (folder == "/") break;
        folder = parentOf(folder);
    }
    return true;
}

std::optional<std::string> ContainingAppCheck::containingApp() {
    const auto module = canonicalPath(modulePath_);
    if (!module) return std::nullopt;
    const auto executable = executableBeside(*module, name_);
    if (!executable) return std::nullopt;
    struct stat moduleInfo {};
    if (::stat(module->c_str(), &moduleInfo) != 0) return std::nullopt;

    // The key is read before the full test, so a file changed during the test no longer matches
    // the stored key and is tested again on the next call.
    const auto key = verificationKey(*executable);
    if (key) {
        std::lock_guard lock(mutex_);
        if (verified_ == key) return executable;
    }

    ++fullChecks_;
    // A failure is not remembered, so the next call tests again.
    if (!isTrustedExecutable(*executable, moduleInfo.st_uid)) return std::nullopt;
    if (key) {
        std::lock_guard lock(mutex_);
        verified_ = key;
    }
    return executable;
}

}  // namespace zelk::FinderSync
