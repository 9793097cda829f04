/*
 * Writes finished bytes to new files on a second thread and takes them back unless the caller gets
 * to the end; two helpers derive page names and pixel bounds. add() queues a file and starts the
 * writer on first use, write() empties the queue, and finish() or the destructor closes it and
 * joins. One mutex guards the queue, the closed flag and the failure, and one condition variable
 * wakes both sides. The list of written paths has no lock, so it is read after the join.
 */
#include "ZelkCore/Operations/Internal/PdfFiles.h"

#include "ZelkCore/Internal/Text.h"

#include <algorithm>

namespace zelk::PdfFiles {

namespace {

// Files made and not yet written, at most: a page of a split is its bytes.
constexpr std::size_t kMostWaiting = 8;

}  // namespace

QString pageTag(int number, int count) {
    const int width = static_cast<int>(QString::number(std::max(count, 1)).size());
    QString text = tr("ページ %d");
    return text.replace(QStringLiteral("%d"), QStringLiteral("%1").arg(number, width, 10, QLatin1Char('0')));
}

std::int64_t largestPagePixels(const PdfDocument& document, double dpi) {
    std::int64_t largest = 1;
    for (int i = 0; i < document.pageCount(); ++i)
        if (const std::optional<PdfPage> page = document.page(i)) {
            const PdfPage::PixelSize size = page->pixelSize(dpi);
            largest = std::max(largest, size.width * size.height);
        }
    return largest;
}

AllOrNone::AllOrNone(QString source) : source_(std::move(source)) {}

AllOrNone::~AllOrNone() {
    try {
        drain();
    } catch (...) {
        // Whatever failed is removed below with the rest.
    }
    if (!finished_)
        for (const QString& path : written_) Files::removeAll(path);
}

void AllOrNone::add(const QString& ext, const std::optional<QString>& tag, QByteArray bytes) {
    if (bytes.isEmpty()) throw DocIOError::writeFailed(Files::nameOf(OutputNamer::file(source_, ext, tag)));
    std::unique_lock lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
    // The wait also ends on a failure, since a stopped writer would never make room; hence the
    // second check below.
    changed_.wait(lock, [this] { return waiting_.size() < kMostWaiting || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    waiting_.push_back(File{ext, tag, std::move(bytes)});
    changed_.notify_all();
    if (!writer_.joinable()) writer_ = std::thread([this] { write(); });
}

void AllOrNone::write() {
    for (;;) {
        File file;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !waiting_.empty() || closed_; });
            // Closing does not drop what is queued: the thread ends once the queue is empty.
            if (waiting_.empty()) return;
            file = std::move(waiting_.front());
            waiting_.pop_front();
            changed_.notify_all();
        }
        try {
            // Runs outside the lock so that add() can queue while the disk works.
            written_.push_back(OutputNamer::create(
                source_, file.ext, file.tag,
                OutputNamer::NewFile{[&file](const QString& temporary, const QString&) {
                                         Files::writeNewUnsynced(temporary, file.bytes);
                                     },
                                     {}}));
        } catch (...) {
            std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
            waiting_.clear();
            changed_.notify_all();
            return;
        }
    }
}

void AllOrNone::drain() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    if (writer_.joinable()) writer_.join();
    if (failure_) std::rethrow_exception(failure_);
}

std::vector<QString> AllOrNone::finish() {
    drain();
    // The files were written unsynced, so the flush comes before finished_ is set: if it throws,
    // the destructor still removes them.
    if (!written_.empty()) Files::syncFileSystemOf(QFileInfo(written_.front()).absolutePath());
    finished_ = true;
    return written_;
}

}  // namespace zelk::PdfFiles
