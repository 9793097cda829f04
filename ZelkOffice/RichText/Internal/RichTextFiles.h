#pragma once
// Attributed text and models written to a path, by the path's extension (compared in lower
// case). Nothing in the system writes rich text this way (the engine writes through the
// registry, the text editor through its own saves); kept for tests of the writers.

#include "ZelkDoc/Model/DocModel.h"

#include <QString>

class QTextDocument;

namespace zelk::RichTextIO {

// Writes richText() of the model to `path` atomically and returns `path`.
QString writeRTF(const DocModel& model, const QString& path);

// Writes attributed text: RTF, RTFD packages, DOCX, HTML, OpenDocument text, DOC through
// LibreOffice, and the plain-text extensions as UTF-8; DocIOError::unsupported for others.
void write(const QTextDocument& text, const QString& path);

}  // namespace zelk::RichTextIO
