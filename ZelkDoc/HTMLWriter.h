#pragma once
// The self-contained HTML page writer and the one link filter of every written format.

#include <QString>

#include <optional>

namespace zelk::HTMLWriter {

// The target to write for a link, or nothing when it must not be written: only http:,
// https:, mailto: and scheme-less targets pass, however the scheme is disguised.
std::optional<QString> safeHref(const QString& link);

}  // namespace zelk::HTMLWriter
