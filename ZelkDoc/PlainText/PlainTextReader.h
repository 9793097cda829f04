#pragma once
// Plain text into the model: bytes to text (byte-order marks, then strict UTF-8,
// Shift-JIS, EUC-JP, and lenient UTF-8 as the last resort), text to paragraphs and page
// breaks. No state; any thread.

#include "ZelkDoc/Model/DocModel.h"

#include <QByteArray>
#include <QString>

namespace zelk::PlainTextReader {

// Always gives text. A UTF-8 or UTF-16 byte-order mark decides the encoding and is
// dropped; bad sequences after a mark become U+FFFD. Without a mark the first encoding
// that decodes every byte wins; when none does, lenient UTF-8.
QString decode(const QByteArray& bytes);

// Paragraphs split at empty lines (one run each, no formatting), a page break for each
// form feed after the first content; body size 11, no title.
DocModel model(const QString& text);

}  // namespace zelk::PlainTextReader
