#pragma once
// The readers and writers of the rich-text family, one per format, that the registry's entries
// are built from: RTF through our RTF reader, RTFD packages (folders) read from their path,
// OpenDocument text through our ODT reader, and DOC through LibreOffice when it is installed
// (run as an argument list, with a profile and a folder of its own, killed at its time limit).
// Which one a file takes is the registry's choice, by the file's extension.

#include "ZelkDoc/Model/DocModel.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QTextDocument;

namespace zelk::RichTextIO {

// Each reader throws DocIOError::unreadable with `name` (the file's name) when the format's
// reader fails, DocIOError::tooLarge beyond the limits.
std::unique_ptr<QTextDocument> readRTF(const QByteArray& bytes, const QString& name);
// An RTFD package, a folder this reads itself: TXT.rtf and its attachments, each a regular
// file of the package within the picture limits, no name leading out of it.
std::unique_ptr<QTextDocument> readPackage(const QString& path);
std::unique_ptr<QTextDocument> readODT(const QByteArray& bytes, const QString& name);
// Through LibreOffice's conversion to ODT; DocIOError::unsupported without LibreOffice.
std::unique_ptr<QTextDocument> readDOC(const QByteArray& bytes, const QString& name);

// Attributed text read from the file named `fileName` as a model titled with that name
// without its extension.
DocModel model(const QTextDocument& text, const QString& fileName);

// The model rendered at its body size, 480 × 720 pt, as one RTF file; its pictures are
// embedded in it as PNG or JPEG \pict data, which every word processor here reads (an RTFD
// package, a folder, is read but never made by a conversion).
QByteArray richText(const DocModel& model);

// LibreOffice's conversion of `bytes` (a file named `inputName`) into `format` ("odt",
// "doc"), in a private folder; nothing when LibreOffice is not installed. Throws
// DocIOError::unreadable when it fails or runs past `limit`.
std::optional<QByteArray> convertWithLibreOffice(const QByteArray& bytes, const QString& inputName,
                                                 const QString& format,
                                                 std::chrono::milliseconds limit = std::chrono::seconds(120));

}  // namespace zelk::RichTextIO
