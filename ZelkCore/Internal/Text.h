#pragma once
// The engine's visible texts: written in Japanese at their point of use, looked up through
// L(...) and filled in by the shared printf-style formatter.

#include "ZelkShared/Localization/Localization.h"
#include "ZelkShared/Localization/StringFormat.h"

#include <QString>

#include <string>
#include <type_traits>

namespace zelk {

inline QString tr(const char* japanese) { return QString::fromStdString(L(japanese)); }

namespace detail {
inline std::string formatArg(const QString& text) { return text.toStdString(); }
template <class T>
requires std::is_arithmetic_v<T> T formatArg(T value) { return value; }
}  // namespace detail

template <class... Args>
QString trf(const char* japaneseFormat, const Args&... args) {
    return QString::fromStdString(formatString(L(japaneseFormat), {FormatArg(detail::formatArg(args))...}));
}

}  // namespace zelk
