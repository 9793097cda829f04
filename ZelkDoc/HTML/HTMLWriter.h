#pragma once
// The self-contained HTML page writer and the one link filter of every written format.
// No state; any thread.

#include "ZelkDoc/Model/DocModel.h"

#include <QString>

#include <optional>
#include <vector>

namespace zelk::HTMLWriter {

// One complete UTF-8 page: fixed head and stylesheet, one body line per block and list
// tag, pictures embedded as base-64 data URIs. The page's language follows the user's.
QString string(const DocModel& model);

// The markup of a run list (normalised first).
QString inlineMarkup(const std::vector<DocRun>& runs);

// "&", "<", ">" and the double quote as entity references; a character that carries a
// combining mark is left alone.
QString escape(const QString& text);

// The target to write for a link, or nothing when it must not be written: only http:,
// https:, mailto: and scheme-less targets pass, however the scheme is disguised.
std::optional<QString> safeHref(const QString& link);

}  // namespace zelk::HTMLWriter
