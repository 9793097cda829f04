#pragma once
// Recognition of many page pictures at once, on threads of its own (not Qt's global pool and
// not the engine's page workers): each worker makes one PageReader when it starts and keeps
// it for every page it takes, so each page is turned upright and read in its script's
// languages and direction. The owning thread renders the pages one at a time and hands
// them over; it alone calls the pool, and its cancellation query and progress callback are
// only ever called on it.
//
// Pictures in flight (handed over and not yet recognised) are bounded twice: at most one per
// worker, and at most maxBitmapBytes together, so that a crafted page size cannot make
// several workers hold gigabytes. A page larger than the whole budget waits until nothing
// else is in flight and then goes alone. The owner's rendering adds one colour picture at a
// time on top, and a worker reading a turned page holds its upright copy as well.

#include "ZelkPDF/Ocr/PDFOCR.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zelk {

class OcrService;

class RecognitionPool {
public:
    struct Options {
        // Workers; 0: workerCount() of the machine's processors.
        std::size_t workers = 0;
        // Bytes of the pictures in flight together.
        std::int64_t maxBitmapBytes = std::int64_t(256) << 20;
        // Polled while the owner waits; true stops the pool (recognitions under way are
        // interrupted, pages not started are dropped).
        std::function<bool()> cancelled;
        // The number of pages done so far (recognised, or found not to draw), whenever it
        // grew while the owner waited; at the end it is the number of pages handed over.
        std::function<void(int finished)> progress;
    };

    // Two workers below 4 processors, half of them below 8, else four.
    static std::size_t workerCount(std::size_t processors);

    // Recognition in `languages` (tags that the service has data for, as chooseLanguages
    // gives them). The service must outlive the pool.
    RecognitionPool(const OcrService& service, std::vector<QString> languages, Options options);
    // Stops and waits for every worker.
    ~RecognitionPool();
    RecognitionPool(const RecognitionPool&) = delete;
    RecognitionPool& operator=(const RecognitionPool&) = delete;

    // Waits for room for a picture of `bytes`, then calls `render` on the owner's thread and
    // hands its picture, of a page of `pageSize` points, to a worker under `key`. A page that
    // renders to nothing gets no entry. False when the pool stopped (cancelled, or no worker
    // could make its recogniser) before the page could be handed over.
    bool add(int key, std::int64_t bytes, Size pageSize, const std::function<std::optional<QImage>()>& render);

    // Waits until every page handed over is done and answers their lines by key. A page
    // whose recognition failed has an empty entry; pages not done when the pool stopped have
    // none.
    std::map<int, std::vector<DisplayLine>> finish();

    // The pages that got no lines because no language data reads their script, with the
    // engine's name of the script ("Arabic"), by key.
    std::map<int, QString> missingScripts() const;
    // The pool stopped because the owner's query said so.
    bool cancelled() const;
    // The pool stopped because a worker could not make its recogniser (the language data
    // is missing or unreadable).
    bool recognizerFailed() const;
    // The most pictures and bytes that were in flight at once.
    std::size_t mostInFlight() const;
    std::int64_t mostBytesInFlight() const;

private:
    struct Job {
        int key;
        QImage picture;
        Size pageSize;
        std::int64_t bytes;
    };

    void work();
    // Waits on the owner's thread until `ready` holds or the pool stops; reports progress
    // and polls the cancellation meanwhile. Called with the lock held.
    bool waitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready);
    void stop();

    const OcrService& service_;
    const std::vector<QString> languages_;
    Options options_;
    std::size_t workers_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    std::size_t inFlight_ = 0;
    std::int64_t bytesInFlight_ = 0;
    std::size_t mostInFlight_ = 0;
    std::int64_t mostBytes_ = 0;
    int finished_ = 0;
    int reported_ = 0;
    bool stopped_ = false;
    bool cancelled_ = false;
    bool recognizerFailed_ = false;
    // Read by the recognisers' cancellation hooks without the lock.
    std::shared_ptr<std::atomic<bool>> stopFlag_;
    std::map<int, std::vector<DisplayLine>> results_;
    std::map<int, QString> missingScripts_;
};

}  // namespace zelk
