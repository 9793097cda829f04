#pragma once
// The rich-text family of formats as attributed text and as a model, routed by the file
// name's extension (compared in lower case): RTF and RTFD packages through our RTF reader and
// writer, OpenDocument text through our ODT reader (written by Qt's ODF writer), DOCX through
// the Word reader and writer, HTML through the HTML reader and writer, and DOC through
// LibreOffice when it is installed (run as an argument list, with a profile and a folder of
// its own, killed at its time limit); plain-text extensions write the characters as UTF-8.

#include "ZelkDoc/Model/DocModel.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>

class QTextDocument;

namespace zelk::RichTextIO {

// The file at `path` as attributed text. `bytes` are the file's bytes as the caller read them
// (ignored for an RTFD package, a folder this reads itself: TXT.rtf and its attachments, each
// a regular file of the package within the picture limits, no name leading out of it).
// Throws DocIOError::unreadable with the file's name when the format's reader fails, and
// DocIOError::unsupported for DOC without LibreOffice.
std::unique_ptr<QTextDocument> readAttributed(const QString& path, const QByteArray& bytes);
// The same as a model titled with the file's name without its extension.
DocModel readModel(const QString& path, const QByteArray& bytes);

// The model rendered at its body size, 480 × 720 pt, as one RTF file; its pictures are
// embedded in it as PNG or JPEG \pict data, which every word processor here reads (an RTFD
// package, a folder, is read but never made by a conversion).
QByteArray richText(const DocModel& model);
// Writes richText() of the model to `path` atomically and returns `path`.
QString writeRTF(const DocModel& model, const QString& path);

// Writes attributed text by the extension of `path`; DocIOError::unsupported for others.
void write(const QTextDocument& text, const QString& path);

// LibreOffice's conversion of `bytes` (a file named `inputName`) into `format` ("odt",
// "doc"), in a private folder; nothing when LibreOffice is not installed. Throws
// DocIOError::unreadable when it fails or runs past `limit`.
std::optional<QByteArray> convertWithLibreOffice(const QByteArray& bytes, const QString& inputName,
                                                 const QString& format,
                                                 std::chrono::milliseconds limit = std::chrono::seconds(120));

}  // namespace zelk::RichTextIO
