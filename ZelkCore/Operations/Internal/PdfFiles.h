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

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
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

// New files beside `source`, all or none: each is written as it is added, on a thread of its
// own so that making the next file goes on meanwhile (a few files wait at most), and those
// written are removed again unless finish() is reached. They reach the disk together, in one
// flush at finish(). A file that cannot be written fails the add() after it, or finish().
class AllOrNone {
public:
    explicit AllOrNone(QString source);
    ~AllOrNone();
    AllOrNone(const AllOrNone&) = delete;
    AllOrNone& operator=(const AllOrNone&) = delete;

    void add(const QString& ext, const std::optional<QString>& tag, QByteArray bytes);
    // The paths written, once they are on the disk.
    std::vector<QString> finish();

private:
    struct File {
        QString ext;
        std::optional<QString> tag;
        QByteArray bytes;
    };
    void write();
    // Waits for the files handed over to be written; rethrows the first failure.
    void drain();

    QString source_;
    std::vector<QString> written_;  // by the writing thread until drain()
    bool finished_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<File> waiting_;
    bool closed_ = false;
    std::exception_ptr failure_;
    std::thread writer_;
};

// "ページ 07": the tag of page `number` of `count`, its number padded with zeros to the
// width of the last one, so that names sort in page order.
QString pageTag(int number, int count);

// The pixels of the document's largest page drawn at `dpi` (at least 1): what bounds the
// workers that draw pages at once.
std::int64_t largestPagePixels(const PdfDocument& document, double dpi);

}  // namespace zelk::PdfFiles
