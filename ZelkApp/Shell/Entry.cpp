#include "ZelkApp/Shell/Entry.h"

#include "ZelkApp/Shell/SingleInstance.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace zelk::Entry {

Mode parse(const QStringList& arguments) {
    if (const qsizetype i = arguments.indexOf(QStringLiteral("--snapshots")); i >= 0) {
        Snapshots mode;
        if (i + 1 < arguments.size()) mode.folder = arguments[i + 1];
        return mode;
    }
    if (const qsizetype j = arguments.indexOf(QStringLiteral("--render-docx")); j >= 0 && j + 2 < arguments.size())
        return RenderDocx{arguments[j + 1], arguments[j + 2]};
    return Normal{};
}

std::optional<QString> requestArgument(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (arguments[i].startsWith(QStringLiteral("vantrel:"), Qt::CaseInsensitive)) return arguments[i];
    return std::nullopt;
}

QString instanceMessage(const QStringList& arguments) {
    return requestArgument(arguments).value_or(QString::fromLatin1(SingleInstance::kReopen));
}

std::optional<QString> readRequest(int fd, int timeoutMs, qsizetype maxBytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    QByteArray bytes;
    for (;;) {
        if (const qsizetype end = bytes.indexOf('\n'); end >= 0) {
            bytes.truncate(end);
            break;
        }
        if (bytes.size() > maxBytes) return std::nullopt;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;  // the end: what came is the line
        bytes.append(buffer, n);
    }
    if (bytes.size() > maxBytes) return std::nullopt;
    const QString line = QString::fromUtf8(bytes);
    if (!line.startsWith(QStringLiteral("vantrel:"), Qt::CaseInsensitive)) return std::nullopt;
    return line;
}

std::optional<QString> request(const QStringList& arguments, int standardInput) {
    if (arguments.mid(1).contains(QLatin1String(kRequestOnStandardInput)))
        return readRequest(standardInput, 5000, SingleInstance::kMaxMessageBytes);
    return requestArgument(arguments);
}

}  // namespace zelk::Entry
