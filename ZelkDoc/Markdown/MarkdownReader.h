#pragma once
// Markdown text into the model: headings, paragraphs, lists with their numbers, quotes,
// fenced and indented code, rules, pipe tables, pictures from the document's folder,
// and bold, italic, code, strike-through and links inline. Text the parser gives nothing
// for is read as plain text; the one failure is a text whose pipe tables are beyond
// DocLimits (DocIOError::tooLarge), found before the text is parsed. No state; any thread.

#include "ZelkDoc/Model/DocModel.h"

#include <QString>

#include <optional>

namespace zelk::MarkdownReader {

// `baseFolder` is the folder of the document; without it no picture file is read.
// Link targets are kept as written, relative ones relative.
DocModel model(const QString& markdown, const std::optional<QString>& baseFolder);

}  // namespace zelk::MarkdownReader
