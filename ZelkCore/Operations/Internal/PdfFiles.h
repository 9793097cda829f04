#pragma once
// Reading a PDF for an operation and writing its results, shared by the PDF operations.

#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkCore/Files/OutputNamer.h"
#include "ZelkCore/Files/SourceFile.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkPDF/Operations/PdfPageOps.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace zelk::PdfFiles {

// Through the engine's checked reader: a FIFO or a device in a PDF's place fails at once.
inline QByteArray read(const QString& path) { return SourceFile::read(path); }

// The document of the PDF at `path`, opened (and unlocked by `password` when given); throws
// as PdfPageOps::open.
inline std::unique_ptr<PdfDocument> open(const QString& path, const std::optional<QString>& password = std::nullopt) {
    return PdfPageOps::open(read(path), Files::nameOf(path), password);
}

// Bytes built for the output named after `source`; empty bytes mean they could not be made.
inline QString writeBeside(const QString& source, const QString& ext, const std::optional<QString>& tag,
                           const QByteArray& bytes) {
    if (bytes.isEmpty()) throw DocIOError::writeFailed(Files::nameOf(OutputNamer::file(source, ext, tag)));
    return OutputNamer::create(source, ext, tag, bytes);
}

// Several new files beside `source`, all or none: when one cannot be written, those already
// written are removed again. They reach the disk together, in one flush after the last.
struct Output {
    QString ext;
    std::optional<QString> tag;
    QByteArray bytes;
};
inline std::vector<QString> writeAllBeside(const QString& source, const std::vector<Output>& outputs) {
    std::vector<QString> written;
    try {
        for (const Output& out : outputs) {
            if (out.bytes.isEmpty())
                throw DocIOError::writeFailed(Files::nameOf(OutputNamer::file(source, out.ext, out.tag)));
            const QByteArray& bytes = out.bytes;
            written.push_back(OutputNamer::create(
                source, out.ext, out.tag,
                OutputNamer::NewFile{
                    [&bytes](const QString& temporary, const QString&) { Files::writeNewUnsynced(temporary, bytes); },
                    {}}));
        }
        if (!written.empty()) Files::syncFileSystemOf(QFileInfo(written.front()).absolutePath());
    } catch (...) {
        for (const QString& path : written) Files::removeAll(path);
        throw;
    }
    return written;
}

// "ページ 07": the tag of page `number` of `count`, its number padded with zeros to the
// width of the last one, so that names sort in page order.
QString pageTag(int number, int count);

}  // namespace zelk::PdfFiles
