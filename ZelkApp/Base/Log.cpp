/*
 * Escapes a message, cuts it to size and hands it to two places: the system log, in the calling
 * thread, then a queue that one background thread empties into the log file. Escaping before
 * cutting makes the limit count the bytes written. One mutex guards the queue, its counters and
 * the path, and is released during disk work so that callers don't wait for the file; another
 * guards the replaceable system log sink.
 */
#include "ZelkApp/Base/Log.h"
#include "ZelkApp/Base/LogTesting.h"

#include "ZelkShared/Bridge/Bridge.h"

#include <QByteArray>
#include <QDir>

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace zelk::Log {

namespace {

QString standardFilePath() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!state.startsWith(QLatin1Char('/'))) state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Vantrel/vantrel.log");
}

std::string timestampNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

void appendLine(const std::string& path, const std::string& line) {
    // The log names the user's files: readable by the user alone, also a log an older
    // version left readable by others.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st {};
    // open() applies its mode only to a file it creates, so an existing one is tightened here:
    // 0644 & 077 is 044, not 0, and the file becomes 0600.
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) ::fchmod(fd, 0600);
    std::size_t written = 0;
    while (written < line.size()) {
        // A short write resumes at the byte it reached; an error other than EINTR gives up the
        // rest of the line.
        const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// The serial writer: one thread, started with the first line and drained when the
// process ends.
class Writer {
public:
    static Writer& shared() {
        static Writer instance;
        return instance;
    }

    // stopping_ is set under the mutex so that the change cannot fall between the thread's check
    // and its wait, which would lose the wake-up.
    ~Writer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void enqueue(std::string line) {
        {
            std::lock_guard lock(mutex_);
            // Started under the lock, so two first callers cannot both start a thread.
            if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
            pending_.push_back(std::move(line));
            ++queued_;
        }
        wake_.notify_all();
    }

    // Waits for the lines counted now, not for an empty queue: with queued_ at 7 it returns once
    // written_ reaches 7, even if an eighth is pending.
    void flush() {
        std::unique_lock lock(mutex_);
        const std::uint64_t target = queued_;
        done_.wait(lock, [&] { return written_ >= target; });
    }

    // flush() locks the mutex itself, so it must run before the lock below; lines queued earlier
    // still reach the old file.
    void setPath(std::optional<QString> path) {
        flush();
        std::lock_guard lock(mutex_);
        overridePath_ = std::move(path);
        path_.reset();
    }

    std::string path() {
        std::lock_guard lock(mutex_);
        return currentPathLocked();
    }

private:
    Writer() = default;

    // The caller holds mutex_. The path is kept once worked out, so a changed environment has no
    // effect until setPath() clears it.
    std::string currentPathLocked() {
        if (!path_) path_ = (overridePath_ ? *overridePath_ : standardFilePath()).toStdString();
        return *path_;
    }

    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
            // Empty after the wait means stopping_ is set; the thread ends only once the queue is
            // drained.
            if (pending_.empty()) return;
            std::string line = std::move(pending_.front());
            pending_.pop_front();
            const std::string path = currentPathLocked();
            const bool makeFolder = folderMadeFor_ != path;
            folderMadeFor_ = path;
            lock.unlock();

            if (makeFolder) {
                std::error_code ignored;
                std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
            }
            appendLine(path, timestampNow() + ' ' + line + '\n');

            lock.lock();
            // Counted even when the line could not be written, or flush() would wait for it
            // forever.
            ++written_;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::string> pending_;
    std::uint64_t queued_ = 0;
    std::uint64_t written_ = 0;
    bool stopping_ = false;
    std::optional<QString> overridePath_;
    std::optional<std::string> path_;
    std::string folderMadeFor_;
    std::thread thread_;
};

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(int, std::string_view)>& sink() {
    static std::function<void(int, std::string_view)> instance;
    return instance;
}

// The sink runs with its mutex held, so it must not log itself: the mutex is not recursive.
void systemLog(int priority, const std::string& text) {
    {
        std::lock_guard lock(sinkMutex());
        if (sink()) {
            sink()(priority, text);
            return;
        }
    }
    syslog(LOG_USER | priority, "%.*s[app]: %s", static_cast<int>(Bridge::appBundleID.size()),
           Bridge::appBundleID.data(), text.c_str());
}

// The message cut to kMaxMessageBytes of UTF-8, at a character's start, with "…" in place of
// the rest.
std::string bounded(std::string text) {
    if (text.size() <= kMaxMessageBytes) return text;
    static constexpr std::string_view ellipsis = "\u2026";
    // The ellipsis takes 3 bytes, so the cut starts at 4093. If that byte lies inside a character,
    // the loop steps back to the character's first byte: a three-byte one starting at 4092 is
    // dropped whole, and the result has 4095 bytes.
    std::size_t cut = kMaxMessageBytes - ellipsis.size();
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    text += ellipsis;
    return text;
}

void log(int priority, const char* level, const QString& message) {
    const std::string text = bounded(escaped(message).toStdString());
    systemLog(priority, text);
    Writer::shared().enqueue(level + text);
}

bool needsEscape(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

}  // namespace

QString nameList(const std::vector<QString>& names) {
    QString text = QStringLiteral("[");
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += QStringLiteral(", ");
        QString name = names[i];
        // Backslashes first, or those put before the quotes would be doubled too: a"b\c becomes
        // "a\"b\\c".
        name.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        text += QLatin1Char('"') + name + QLatin1Char('"');
    }
    return text + QLatin1Char(']');
}

QString escaped(const QString& message) {
    QString out;
    out.reserve(message.size());
    for (const QChar ch : message) {
        const char16_t c = ch.unicode();
        if (c == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else if (c == u'\r') {
            out += QStringLiteral("\\r");
        } else if (c == u'\t') {
            out += QStringLiteral("\\t");
        } else if (needsEscape(c)) {
            out += QStringLiteral("\\u%1").arg(static_cast<unsigned>(c), 4, 16, QLatin1Char('0'));
        } else {
            out += ch;
        }
    }
    return out;
}

void info(const QString& message) { log(LOG_INFO, "INFO  ", message); }

void error(const QString& message) { log(LOG_ERR, "ERROR ", message); }

QString filePath() { return QString::fromStdString(Writer::shared().path()); }

namespace Testing {

void setFilePath(std::optional<QString> path) { Writer::shared().setPath(std::move(path)); }

void flush() { Writer::shared().flush(); }

void setSystemLogSink(std::function<void(int, std::string_view)> newSink) {
    std::lock_guard lock(sinkMutex());
    sink() = std::move(newSink);
}

}  // namespace Testing

}  // namespace zelk::Log
