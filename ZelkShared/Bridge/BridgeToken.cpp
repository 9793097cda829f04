/*
 * Creates, stores, rotates and checks the bridge token in a GLib key file that several processes
 * share. Each operation on stored tokens opens a SharedDefaults, which checks the folder, takes a
 * file lock and loads the file; its destruction releases the lock. Changes are made in memory and
 * reach other processes through save(), so prepareToken and rotateToken hold the exclusive lock
 * from the first read to the last write. Seams lets tests replace the folder, the random source,
 * the log and the outcome of writes.
 */
#include "ZelkShared/Internal/NoQt.h"

#include "ZelkShared/Bridge/Bridge.h"
#include "ZelkShared/Bridge/BridgeTesting.h"

#include "ZelkPlatform/Base/SecureRandom.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace zelk::Bridge {

namespace {

constexpr const char* kTokenKey = "bridgeToken";
constexpr const char* kPreviousKey = "bridgeTokenPrevious";
constexpr const char* kPreviousUntilKey = "bridgeTokenPreviousUntil";
constexpr const char* kStoreFile = "shared-defaults";
constexpr const char* kLockFile = ".shared-defaults.lock";
constexpr std::size_t kTokenBytes = 32;
// 32 bytes in base 64 without padding: ten groups of three bytes give 40 characters, the last two
// bytes give 3 more, and the "=" is dropped.
constexpr std::size_t kTokenLength = 43;
constexpr off_t kMaxStoreSize = 64 * 1024;

// Test hooks of the whole process, each access under the mutex. It is not recursive, so logError
// and makeToken copy a callback out and call it after unlocking; otherwise a sink that called
// setLogSink would lock twice.
struct Seams {
    std::mutex mutex;
    std::optional<std::string> groupOverride;
    Testing::RandomSource random;
    Testing::LogSink log;
    bool failWrites = false;
};

Seams& seams() {
    static Seams instance;
    return instance;
}

// The bridge log: fixed texts only, never a token.
void logError(std::string_view text) {
    Testing::LogSink sink;
    {
        std::lock_guard lock(seams().mutex);
        sink = seams().log;
    }
    if (sink) {
        sink(text);
        return;
    }
    syslog(LOG_USER | LOG_ERR, "%.*s[bridge]: %.*s", static_cast<int>(appBundleID.size()), appBundleID.data(),
           static_cast<int>(text.size()), text.data());
}

// The override is used as it is, without appGroup behind it. A relative XDG_RUNTIME_DIR counts as
// unset, since it would name a different folder in each working directory.
std::optional<std::string> storeFolder() {
    if (auto folder = testGroupOverride()) return folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return std::nullopt;
    return std::string(runtime) + "/" + std::string(appGroup);
}

// Closes its descriptor at the end of the scope; setting fd to -1 gives up that ownership.
struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// The shared store, opened under its lock for the life of the object. The folder is ours
// alone (0700, owned by this user, not a symbolic link); the file is 0600 and replaced
// whole through a temporary file in the same folder.
class SharedDefaults {
public:
    // Null when the folder, the lock or the file cannot be had. A flock lock belongs to the opened
    // file, not to the process, so a second open() in the same thread can wait forever on the
    // first; let one store go before opening another.
    static std::unique_ptr<SharedDefaults> open(bool exclusive) {
        const auto folder = storeFolder();
        if (!folder) return nullptr;
        if (::mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST) return nullptr;
        FdCloser dir{::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (dir.fd < 0) return nullptr;
        struct stat info {};
        if (::fstat(dir.fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return nullptr;
        if ((info.st_mode & 07777) != 0700 && ::fchmod(dir.fd, 0700) != 0) return nullptr;

        auto store = std::unique_ptr<SharedDefaults>(new SharedDefaults(*folder));
        // The lock has a file of its own because save() replaces the store file by rename: a lock
        // on the replaced file would not hold back a process that opens the new one.
        store->lockFd_ = ::openat(dir.fd, kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (store->lockFd_ < 0) return nullptr;
        while (::flock(store->lockFd_, exclusive ? LOCK_EX : LOCK_SH) != 0)
            if (errno != EINTR) return nullptr;
        // Read after the lock is held, so another process cannot rotate between this reading and a
        // later save().
        if (!store->load()) return nullptr;
        return store;
    }

    ~SharedDefaults() {
        if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
    }
    SharedDefaults(const SharedDefaults&) = delete;
    SharedDefaults& operator=(const SharedDefaults&) = delete;

    std::optional<std::string> string(const char* key) const {
        gchar* value = g_key_file_get_string(keyFile_.get(), Testing::storeGroup, key, nullptr);
        if (!value) return std::nullopt;
        std::string text(value);
        g_free(value);
        return text;
    }

    // The whole text must be a number: "1005.25x" and an empty value give nothing. from_chars
    // ignores the locale, so processes with different decimal signs read the same value.
    std::optional<double> number(const char* key) const {
        const auto text = rawValue(key);
        if (!text) return std::nullopt;
        double value = 0;
        const auto result = std::from_chars(text->data(), text->data() + text->size(), value);
        if (text->empty() || result.ec != std::errc() || result.ptr != text->data() + text->size()) return std::nullopt;
        return value;
    }

    // Changes memory alone; the file stays as it was until save(), and load() discards the change.
    void setString(const char* key, const std::string& value) {
        g_key_file_set_string(keyFile_.get(), Testing::storeGroup, key, value.c_str());
    }

    void setNumber(const char* key, double value) {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
        *result.ptr = '\0';
        g_key_file_set_value(keyFile_.get(), Testing::storeGroup, key, buffer);
    }

    // Writes a temporary file and renames it over the store, so a reader finds the old content or
    // the new, not a part. Needs the exclusive lock, because it writes back all keys as they were
    // loaded. On failure the old file stays.
    bool save() {
        {
            std::lock_guard lock(seams().mutex);
            if (seams().failWrites) return false;
        }
        gsize length = 0;
        gchar* data = g_key_file_to_data(keyFile_.get(), &length, nullptr);
        if (!data) return false;
        std::unique_ptr<gchar, decltype(&g_free)> owned(data, g_free);
        // mkostemp fills in the six X in place, so temp then holds the real name for rename and
        // unlink. Staying in the same folder keeps the rename within one file system.
        std::string temp = folder_ + "/." + kStoreFile + ".XXXXXX";
        FdCloser fd{::mkostemp(temp.data(), O_CLOEXEC)};  // created 0600
        if (fd.fd < 0) return false;
        bool ok = ::fchmod(fd.fd, 0600) == 0;
        for (gsize written = 0; ok && written < length;) {
            const ssize_t n = ::write(fd.fd, data + written, length - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                ok = false;
            else
                written += static_cast<gsize>(n);
        }
        ok = ok && ::fsync(fd.fd) == 0;
        // Closes even after an earlier error. Setting -1 afterwards keeps FdCloser from closing
        // the number again when it may already belong to another file.
        ok = ::close(fd.fd) == 0 && ok;
        fd.fd = -1;
        ok = ok && ::rename(temp.c_str(), (folder_ + "/" + kStoreFile).c_str()) == 0;
        if (!ok) ::unlink(temp.c_str());
        return ok;
    }

    // Reads the file again, as another process would see it now.
    bool load() {
        keyFile_.reset(g_key_file_new());
        const std::string path = folder_ + "/" + kStoreFile;
        FdCloser fd{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
        if (fd.fd < 0) return errno == ENOENT;  // nothing stored yet
        struct stat info {};
        // These cases fail instead of reading as empty, so no caller goes on to overwrite such a
        // file.
        if (::fstat(fd.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
            info.st_size > kMaxStoreSize)
            return false;
        std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd.fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        // A damaged file reads as empty and is replaced by the next write.
        if (!g_key_file_load_from_data(keyFile_.get(), bytes.data(), bytes.size(), G_KEY_FILE_NONE, nullptr))
            keyFile_.reset(g_key_file_new());
        return true;
    }

private:
    explicit SharedDefaults(std::string folder) : folder_(std::move(folder)), keyFile_(g_key_file_new()) {}

    std::optional<std::string> rawValue(const char* key) const {
        gchar* value = g_key_file_get_value(keyFile_.get(), Testing::storeGroup, key, nullptr);
        if (!value) return std::nullopt;
        std::string text(value);
        g_free(value);
        return text;
    }

    struct KeyFileFree {
        void operator()(GKeyFile* file) const { g_key_file_free(file); }
    };

    std::string folder_;
    std::unique_ptr<GKeyFile, KeyFileFree> keyFile_;
    int lockFd_ = -1;
};

double secondsSince1970(std::chrono::system_clock::time_point now) {
    return std::chrono::duration<double>(now.time_since_epoch()).count();
}

std::string base64URL(const std::vector<std::uint8_t>& bytes) {
    gchar* encoded = g_base64_encode(bytes.data(), bytes.size());
    std::string text;
    for (const gchar* p = encoded; *p; ++p) {
        if (*p == '=') continue;
        text.push_back(*p == '+' ? '-' : *p == '/' ? '_' : *p);
    }
    g_free(encoded);
    return text;
}

}  // namespace

void setTestGroupOverride(std::optional<std::string> folder) {
    std::lock_guard lock(seams().mutex);
    seams().groupOverride = std::move(folder);
}

std::optional<std::string> testGroupOverride() {
    std::lock_guard lock(seams().mutex);
    return seams().groupOverride;
}

std::optional<std::string> makeToken() {
    Testing::RandomSource source;
    {
        std::lock_guard lock(seams().mutex);
        source = seams().random;
    }
    std::optional<std::vector<std::uint8_t>> bytes;
    if (source) {
        bytes = source(kTokenBytes);
    } else {
        try {
            bytes = secureRandomBytes(kTokenBytes);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    if (!bytes || bytes->size() != kTokenBytes) return std::nullopt;  // never a shorter token
    return base64URL(*bytes);
}

std::optional<std::string> storedToken() {
    const auto store = SharedDefaults::open(false);
    if (!store) return std::nullopt;
    return store->string(kTokenKey);
}

// The exclusive lock covers both check and write, so of two processes starting together the second
// finds the token the first stored. A token of another length is replaced without going to the
// previous slot.
std::optional<std::string> prepareToken() {
    const auto store = SharedDefaults::open(true);
    if (!store) return std::nullopt;
    if (auto current = store->string(kTokenKey); current && current->size() == kTokenLength) return current;
    auto token = makeToken();
    if (!token) return std::nullopt;
    store->setString(kTokenKey, *token);
    if (!store->save()) return std::nullopt;
    return token;
}

std::optional<std::string> rotateToken(std::chrono::system_clock::time_point now) {
    const auto store = SharedDefaults::open(true);
    if (!store) {
        logError("rotateToken: App Group defaults unavailable");
        return std::nullopt;
    }
    auto token = makeToken();
    if (!token) {
        logError("rotateToken: could not generate a new token");
        return std::nullopt;
    }
    // There is a single previous slot: when A gives way to B and B to C within five seconds, A is
    // refused at once and B still has its grace period.
    if (const auto current = store->string(kTokenKey)) {
        store->setString(kPreviousKey, *current);
        store->setNumber(kPreviousUntilKey, secondsSince1970(now) + rotationGrace);
    }
    store->setString(kTokenKey, *token);
    // The reload below decides, not this result: after a failed write the file still holds the old
    // token, the comparison fails and the caller gets nullopt.
    store->save();
    if (!store->load() || store->string(kTokenKey) != token) {
        logError("rotateToken: new token was not stored");
        return std::nullopt;
    }
    return token;
}

bool isAuthentic(const Request& request, std::chrono::system_clock::time_point now) {
    if (!request.token) return false;
    const auto store = SharedDefaults::open(false);
    if (!store) return false;
    // An empty stored token would match a request with an empty "t" value, hence the test for
    // empty before the comparison.
    if (const auto current = store->string(kTokenKey);
        current && !current->empty() && constantTimeEqual(*current, *request.token))
        return true;
    const auto previous = store->string(kPreviousKey);
    if (!previous || previous->empty()) return false;
    const double until = store->number(kPreviousUntilKey).value_or(0);
    // After a rotation at 1000 the deadline is 1005: 1004.9 passes and 1005 does not. With the
    // clock set back to 999 it is refused too, as 1005 lies beyond 1004. The negated comparison
    // also refuses NaN.
    const double nowSeconds = secondsSince1970(now);
    // A deadline beyond one grace period from now was not written by a rotation.
    if (!(until > nowSeconds) || until > nowSeconds + rotationGrace) return false;
    return constantTimeEqual(*previous, *request.token);
}

bool authenticateAndRotate(const Request& request, std::chrono::system_clock::time_point now) {
    const bool authentic = isAuthentic(request, now);
    if (authentic && request.token) {
        // The previous token is accepted without a rotation, which would retire a current token
        // this request did not use. storedToken has released its lock before rotateToken asks for
        // the exclusive one.
        if (const auto current = storedToken(); current && constantTimeEqual(*current, *request.token))
            rotateToken(now);
    }
    return authentic;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
    const std::size_t n = std::max(a.size(), b.size());
    // Unequal lengths set a bit at once, because missing bytes read as 0 and "ab" would otherwise
    // equal "ab" followed by a NUL. The loop has no early exit and gathers the differences over
    // the longer length.
    unsigned difference = a.size() != b.size() ? 1u : 0u;
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0u;
        const auto y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
        difference |= x ^ y;
    }
    return difference == 0;
}

namespace Testing {

void setRandomSource(RandomSource source) {
    std::lock_guard lock(seams().mutex);
    seams().random = std::move(source);
}

void setLogSink(LogSink sink) {
    std::lock_guard lock(seams().mutex);
    seams().log = std::move(sink);
}

void setFailStoreWrites(bool fail) {
    std::lock_guard lock(seams().mutex);
    seams().failWrites = fail;
}

std::optional<std::string> storePath() {
    const auto folder = storeFolder();
    if (!folder) return std::nullopt;
    return *folder + "/" + kStoreFile;
}

}  // namespace Testing

}  // namespace zelk::Bridge
