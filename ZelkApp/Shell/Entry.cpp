#include "ZelkApp/Shell/Entry.h"

#include "ZelkApp/Shell/SingleInstance.h"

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

}  // namespace zelk::Entry
