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

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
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

// New files beside `source`, all or none: each is written as it is added, and those written
// are removed again unless finish() is reached. They reach the disk together, in one flush
// at finish().
class AllOrNone {
public:
    explicit AllOrNone(QString source) : source_(std::move(source)) {}
    ~AllOrNone() {
        if (!finished_)
            for (const QString& path : written_) Files::removeAll(path);
    }
    AllOrNone(const AllOrNone&) = delete;
    AllOrNone& operator=(const AllOrNone&) = delete;

    void add(const QString& ext, const std::optional<QString>& tag, const QByteArray& bytes) {
        if (bytes.isEmpty()) throw DocIOError::writeFailed(Files::nameOf(OutputNamer::file(source_, ext, tag)));
        written_.push_back(OutputNamer::create(
            source_, ext, tag,
            OutputNamer::NewFile{
                [&bytes](const QString& temporary, const QString&) { Files::writeNewUnsynced(temporary, bytes); },
                {}}));
    }
    // The paths written, once they are on the disk.
    std::vector<QString> finish() {
        if (!written_.empty()) Files::syncFileSystemOf(QFileInfo(written_.front()).absolutePath());
        finished_ = true;
        return written_;
    }

private:
    QString source_;
    std::vector<QString> written_;
    bool finished_ = false;
};

// "ページ 07": the tag of page `number` of `count`, its number padded with zeros to the
// width of the last one, so that names sort in page order.
QString pageTag(int number, int count);

// The pixels of the document's largest page drawn at `dpi` (at least 1): what bounds the
// workers that draw pages at once.
std::int64_t largestPagePixels(const PdfDocument& document, double dpi);

}  // namespace zelk::PdfFiles
