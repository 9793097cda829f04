#pragma once
// A text-recognition service for tests that need no real recogniser: every picture "holds"
// the lines it was given, boxes given as shares of the picture's width and height. It counts
// what it was asked, can hold recognitions until the test lets them go, and can fail.

#include "ZelkPlatform/Ocr/TextRecognizer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace zelk::testing {

struct FakeLine {
    QString text;
    // Shares of the picture, origin top left.
    Rect share;
};

class FakeOcr final : public OcrService {
public:
    std::vector<QString> languages{QStringLiteral("ja-JP"), QStringLiteral("en-US")};
    // What every picture holds; `linesFor` decides per picture when set.
    std::vector<FakeLine> lines;
    std::function<std::vector<FakeLine>(const QImage&)> linesFor;
    // No recogniser can be made.
    bool failToMake = false;
    // A recognition that fails (answers nothing) for pictures of this width.
    int failWidth = -1;

    // Recognitions wait for release() while held.
    void hold() {
        const std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }

    mutable std::atomic<int> recognizersMade = 0;
    mutable std::atomic<int> recognitions = 0;
    // Recognitions that have ended.
    mutable std::atomic<int> finished = 0;
    mutable std::atomic<int> running = 0;
    mutable std::atomic<int> mostRunning = 0;
    // The languages the last recogniser was made for.
    std::vector<QString> madeFor() const {
        const std::lock_guard lock(mutex_);
        return madeFor_;
    }
    // The threads that recognised pictures.
    std::set<std::thread::id> recognisingThreads() const {
        const std::lock_guard lock(mutex_);
        return threads_;
    }
    // Waits until `count` recognitions are running (or have run).
    bool waitForRunning(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return running >= count; });
    }

    std::vector<QString> supportedLanguages() const override { return languages; }

    std::unique_ptr<TextRecognizer> makeRecognizer(
        const std::vector<QString>& tags, WritingMode direction = WritingMode::horizontal) const override;

private:
    friend class FakeRecognizer;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool held_ = false;
    mutable std::vector<QString> madeFor_;
    mutable std::set<std::thread::id> threads_;
};

class FakeRecognizer final : public TextRecognizer {
public:
    explicit FakeRecognizer(const FakeOcr& owner) : owner_(owner) {}

    std::optional<std::vector<RecognizedLine>> recognize(const QImage& image,
                                                         const std::function<bool()>& cancelled) override {
        ++owner_.recognitions;
        {
            const std::lock_guard lock(owner_.mutex_);
            owner_.threads_.insert(std::this_thread::get_id());
        }
        const int now = ++owner_.running;
        int most = owner_.mostRunning;
        while (now > most && !owner_.mostRunning.compare_exchange_weak(most, now)) {}
        owner_.changed_.notify_all();
        bool stopped = false;
        {
            std::unique_lock lock(owner_.mutex_);
            while (owner_.held_ && !stopped) {
                owner_.changed_.wait_for(lock, std::chrono::milliseconds(5));
                lock.unlock();
                stopped = cancelled && cancelled();
                lock.lock();
            }
        }
        --owner_.running;
        ++owner_.finished;
        if (stopped || (cancelled && cancelled())) return std::nullopt;
        if (image.width() == owner_.failWidth) return std::nullopt;
        std::vector<RecognizedLine> out;
        const std::vector<FakeLine> source = owner_.linesFor ? owner_.linesFor(image) : owner_.lines;
        for (const FakeLine& line : source)
            out.push_back({line.text,
                           Rect(line.share.minX() * image.width(), line.share.minY() * image.height(),
                                line.share.width() * image.width(), line.share.height() * image.height()),
                           0.9f});
        return out;
    }

private:
    const FakeOcr& owner_;
};

inline std::unique_ptr<TextRecognizer> FakeOcr::makeRecognizer(const std::vector<QString>& tags,
                                                                WritingMode) const {
    if (failToMake || tags.empty()) return nullptr;
    {
        const std::lock_guard lock(mutex_);
        madeFor_ = tags;
    }
    ++recognizersMade;
    return std::make_unique<FakeRecognizer>(*this);
}

}  // namespace zelk::testing
