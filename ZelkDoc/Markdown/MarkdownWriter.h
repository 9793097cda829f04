#pragma once
// The model as Markdown (CommonMark with GitHub's pipe tables and "~~" strike-through),
// with the pictures it refers to listed for a folder beside the text. Characters that
// Markdown would read as markup are escaped. No state; any thread.

#include "ZelkDoc/Model/DocModel.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace zelk::MarkdownWriter {

struct Image {
    QString name;  // "image-001.png", "image-002.jpeg", ...
    QByteArray data;
    bool operator==(const Image&) const = default;
};

struct Result {
    QString text;  // ends with exactly one line feed
    std::vector<Image> images;
    bool operator==(const Result&) const = default;
};

// Pictures are referred to as "<imageDirectoryName>/<name>", or by name alone.
Result string(const DocModel& model, const std::optional<QString>& imageDirectoryName);

// The Markdown of a run list (normalised first); `inTable` leaves pipes to the table writer.
QString inlineText(const std::vector<DocRun>& runs, bool inTable);
// Backslash escapes for the text of one run; `beforeLink` escapes a final "!".
QString escape(const QString& text, bool inTable, bool beforeLink);
// True when a character reference begins at the "&" at index i.
bool isEntity(const QString& chars, qsizetype i);
// The destination in angle brackets, or nothing when the link must not be written.
std::optional<QString> destination(const QString& link);
// Block markers at line starts ("#", "+", "-", "1." and "1)") escaped.
QString escapeLineStarts(const QString& text);
// The pipe table, without a final line feed; empty for a table without rows.
QString table(const DocTable& table);
// Length of the longest run of `c` in `text`.
qsizetype longestRun(QChar c, const QString& text);

}  // namespace zelk::MarkdownWriter
