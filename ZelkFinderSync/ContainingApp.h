#pragma once
// The check that the application the extension hands a request to is our own: the
// `vantrel` executable installed in the same prefix as the extension,
//   <prefix>/lib[/<multiarch>]/nautilus/extensions-4/libvantrel-nautilus.so
//   <prefix>/bin/vantrel
// a regular executable owned by root or by the owner of the extension's file, writable by
// nobody else, in folders that only those two can change (a sticky folder such as /tmp
// counts as unchangeable, since nobody else can rename or remove what is ours in it).
// Each request carries the bridge token, so nothing is sent to an executable that fails.
//
// A passed check is remembered for as long as the executable stays the same file (same
// path, device and inode) with the same modification time and the same status-change time
// (which moves with every change of owner or mode, and which nobody can set back); the
// location test runs on every call.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace zelk::FinderSync {

inline constexpr const char* appExecutableName = "vantrel";
// The small program beside it that hands a request to the running instance (and becomes
// vantrel when none runs); requests go through it when it passes the same check.
inline constexpr const char* handOverExecutableName = "vantrel-handover";

struct VerificationKey {
    std::string path;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t statusChangedSeconds = 0;
    std::int64_t statusChangedNanoseconds = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const VerificationKey&) const = default;
};

// The executable's path for a module at `modulePath` (already free of symbolic links),
// or nullopt when the module does not sit in an extension folder of a prefix.
std::optional<std::string> executableBeside(const std::string& modulePath,
                                            const char* name = appExecutableName);

// The key of the file at `executable` as it is now (the link itself, never followed);
// nullopt when it cannot be read.
std::optional<VerificationKey> verificationKey(const std::string& executable);

// The full test of the executable and each folder above it up to "/".
bool isTrustedExecutable(const std::string& executable, uid_t extensionOwner);

class ContainingAppCheck {
public:
    explicit ContainingAppCheck(std::string modulePath, const char* name = appExecutableName)
        : modulePath_(std::move(modulePath)), name_(name) {}

    // The confirmed executable, or nullopt. Safe from any thread.
    std::optional<std::string> containingApp();

    // How many times the full test has run (the cache's tests read it).
    std::size_t fullChecks() const { return fullChecks_.load(); }

private:
    const std::string modulePath_;
    const char* const name_;
    std::mutex mutex_;
    std::optional<VerificationKey> verified_;  // guarded by mutex_
    std::atomic<std::size_t> fullChecks_{0};
};

}  // namespace zelk::FinderSync
