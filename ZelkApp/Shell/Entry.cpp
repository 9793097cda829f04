/*
 * Turns the command line into a start mode and finds the request this start carries, from the
 * arguments or from standard input. The functions keep no state; only readRequest waits, for at
 * most the time it is given.
 */
#include "ZelkApp/Shell/Entry.h"

#include "ZelkApp/Base/HandOver.h"
#include "ZelkApp/Base/SingleInstance.h"

#include <algorithm>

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
    // Starts at 1 so that the program's own path is never taken for a request.
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (arguments[i].startsWith(QStringLiteral("vantrel:"), Qt::CaseInsensitive)) return arguments[i];
    return std::nullopt;
}

QString instanceMessage(const QStringList& arguments) {
    return requestArgument(arguments).value_or(QString::fromLatin1(SingleInstance::kReopen));
}

std::optional<QString> readRequest(int fd, int timeoutMs, qsizetype maxBytes) {
    // A negative limit becomes 0 before the cast, which would otherwise turn it into a huge
    // unsigned one.
    const auto line = HandOver::readRequest(fd, timeoutMs, static_cast<std::size_t>(std::max<qsizetype>(maxBytes, 0)));
    if (!line) return std::nullopt;
    return QString::fromUtf8(line->data(), static_cast<qsizetype>(line->size()));
}

std::optional<QString> request(const QStringList& arguments, int standardInput) {
    // With the switch present, a failed read gives no request; the arguments are not searched
    // instead.
    if (arguments.mid(1).contains(QLatin1String(kRequestOnStandardInput)))
        return readRequest(standardInput, 5000, SingleInstance::kMaxMessageBytes);
    return requestArgument(arguments);
}

}  // namespace zelk::Entry
