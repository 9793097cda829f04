/*
 * Spreads recognition over worker threads while the owner feeds in pictures under a limit on count
 * and bytes. The owner calls add for each page and then finish; a worker takes a job from the
 * queue, reads it and stores its lines by key. One mutex guards all the shared counts and results,
 * and one condition variable wakes both sides; rendering, recognition and the owner's callbacks
 * run with the mutex released. Once stopped, by cancellation, a failed recogniser or destruction,
 * the pool stays stopped.
 */
#include "ZelkPDF/Ocr/RecognitionPool.h"

#include "ZelkPDF/Ocr/PageReading.h"
#include "ZelkPlatform/Ocr/TextRecognizer.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace zelk {

namespace {

// How often the owner looks at its cancellation query while it waits.
constexpr auto kPollInterval = std::chrono::milliseconds(40);

}  // namespace

// Six processors give three workers.
std::size_t RecognitionPool::workerCount(std::size_t processors) {
    if (processors < 4) return 2;
    if (processors < 8) return processors / 2;
    return 4;
}

// hardware_concurrency may answer 0 when it cannot tell, which then counts as one processor. No
// thread starts here; add starts them as pages come.
RecognitionPool::RecognitionPool(const OcrService& service, std::vector<QString> languages, Options options)
    : service_(service),
      languages_(std::move(languages)),
      options_(std::move(options)),
      workers_(options_.workers > 0 ? options_.workers
                                    : workerCount(std::max(1u, std::thread::hardware_concurrency()))),
      stopFlag_(std::make_shared<std::atomic<bool>>(false)) {}

RecognitionPool::~RecognitionPool() {
    {
        const std::lock_guard lock(mutex_);
        stop();
    }
    // The lock is released before joining, because a worker needs it to wake up and leave.
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

// Call with the lock held, and notify afterwards. Only queued jobs are taken off the counts here;
// a page being rendered or recognised is taken off by whoever holds it.
void RecognitionPool::stop() {
    stopped_ = true;
    stopFlag_->store(true);
    for (const Job& job : queue_) {
        --inFlight_;
        bytesInFlight_ -= job.bytes;
    }
    queue_.clear();
}

bool RecognitionPool::waitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready) {
    for (;;) {
        if (finished_ != reported_ && options_.progress) {
            // Marked as reported before the lock goes, so pages finished during the callback show
            // up as new on the next round.
            reported_ = finished_;
            const int finished = finished_;
            lock.unlock();
            options_.progress(finished);
            lock.lock();
        }
        if (stopped_) return false;
        if (ready()) return true;
        if (options_.cancelled) {
            lock.unlock();
            const bool cancel = options_.cancelled();
            lock.lock();
            if (cancel) {
                cancelled_ = true;
                stop();
                changed_.notify_all();
                return false;
            }
        }
        // Nothing signals a change of the cancellation query, so the wait is timed. The timeout
        // also makes up for a notification sent while the lock was released for the query.
        changed_.wait_for(lock, kPollInterval);
    }
}

bool RecognitionPool::add(int key, std::int64_t bytes, Size pageSize,
                          const std::function<std::optional<QImage>()>& render) {
    bytes = std::max<std::int64_t>(bytes, 0);
    std::unique_lock lock(mutex_);
    // The page's own bytes are capped at the budget, so an oversized page can pass the test once
    // no other bytes are in flight. With a budget of 256 MiB and 100 in flight, a page of 200
    // waits; with 40 in flight it goes in.
    const bool room = waitUntil(lock, [&] {
        return inFlight_ == 0 || (inFlight_ < workers_ &&
                                  bytesInFlight_ + std::min(bytes, options_.maxBitmapBytes) <= options_.maxBitmapBytes);
    });
    if (!room) return false;
    // Reserved before rendering, so the picture's bytes count from the moment they exist.
    ++inFlight_;
    bytesInFlight_ += bytes;
    mostInFlight_ = std::max(mostInFlight_, inFlight_);
    mostBytes_ = std::max(mostBytes_, bytesInFlight_);
    lock.unlock();
    std::optional<QImage> picture = render();
    lock.lock();
    // The pool may have stopped during rendering. This page was not in the queue then, so stop()
    // did not take back its reservation.
    if (!picture || stopped_) {
        --inFlight_;
        bytesInFlight_ -= bytes;
        // A page that cannot be drawn is done, without an entry.
        if (!stopped_) ++finished_;
        changed_.notify_all();
        return !stopped_;
    }
    queue_.push_back({key, std::move(*picture), pageSize, bytes});
    // A thread is added only when no worker is idle, so a short document need not load a
    // recogniser for every worker.
    if (idle_ == 0 && threads_.size() < workers_) threads_.emplace_back([this] { work(); });
    changed_.notify_all();
    return true;
}

std::map<int, std::vector<DisplayLine>> RecognitionPool::finish() {
    std::unique_lock lock(mutex_);
    waitUntil(lock, [&] { return inFlight_ == 0; });
    // Catches pages that finished while waitUntil had released the lock for its last callback.
    if (!stopped_ && finished_ != reported_ && options_.progress) {
        reported_ = finished_;
        const int finished = finished_;
        lock.unlock();
        options_.progress(finished);
        lock.lock();
    }
    return results_;
}

void RecognitionPool::work() {
    // Made on the thread that will use it and before locking, so that workers can load their data
    // side by side.
    PDFOCR::PageReader reader(service_, languages_);
    const std::shared_ptr<std::atomic<bool>> stopFlag = stopFlag_;
    const std::function<bool()> interrupted = [stopFlag] { return stopFlag->load(); };
    std::unique_lock lock(mutex_);
    if (!reader.ready()) {
        // One worker without a recogniser stops the whole pool, not just itself.
        recognizerFailed_ = true;
        stop();
        changed_.notify_all();
        return;
    }
    for (;;) {
        ++idle_;
        changed_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
        --idle_;
        if (stopped_) return;
        // The job leaves the queue but stays counted in flight until its result is in.
        Job job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();

        const Size imageSize{static_cast<double>(job.picture.width()), static_cast<double>(job.picture.height())};
        PDFOCR::PageReader::Result read = reader.read(job.picture, interrupted);
        // Freed before its bytes are taken off the count, so the next picture is not let in while
        // this one still takes memory. The size was read beforehand for displayLines.
        job.picture = QImage();
        std::vector<DisplayLine> display;
        if (read.lines) display = PDFOCR::displayLines(*read.lines, imageSize, job.pageSize);

        lock.lock();
        --inFlight_;
        bytesInFlight_ -= job.bytes;
        // An interrupted page is not done; a page the recogniser could not read is, empty.
        if (!stopped_) {
            results_[job.key] = std::move(display);
            if (!read.missingScript.isEmpty()) missingScripts_[job.key] = read.missingScript;
            ++finished_;
        }
        changed_.notify_all();
    }
}

bool RecognitionPool::cancelled() const {
    const std::lock_guard lock(mutex_);
    return cancelled_;
}

std::map<int, QString> RecognitionPool::missingScripts() const {
    const std::lock_guard lock(mutex_);
    return missingScripts_;
}

bool RecognitionPool::recognizerFailed() const {
    const std::lock_guard lock(mutex_);
    return recognizerFailed_;
}

std::size_t RecognitionPool::mostInFlight() const {
    const std::lock_guard lock(mutex_);
    return mostInFlight_;
}

std::int64_t RecognitionPool::mostBytesInFlight() const {
    const std::lock_guard lock(mutex_);
    return mostBytes_;
}

}  // namespace zelk
