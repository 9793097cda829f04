// The recognition pool on a fake recogniser: results by page whatever the order they finish
// in, pictures in flight bounded by workers and by bytes, pages that cannot be drawn, the
// progress it reports, cancellation, and a recogniser that cannot be made.
#include "ZelkPDF/Ocr/RecognitionPool.h"

#include "support/FakeOcr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace zelk {
namespace {

using testing::FakeOcr;

QImage picture(int width, int height = 100) {
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(255);
    return image;
}

std::function<std::optional<QImage>()> drawn(int width, int height = 100) {
    return [=]() -> std::optional<QImage> { return picture(width, height); };
}

TEST(RecognitionPool, WorkersByProcessorCount) {
    struct Case {
        std::size_t processors;
        std::size_t workers;
    };
    const Case cases[] = {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {6, 3}, {7, 3}, {8, 4}, {16, 4}, {128, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.processors);
        EXPECT_EQ(RecognitionPool::workerCount(c.processors), c.workers);
    }
}

TEST(RecognitionPool, ResultsArePerPageAndProgressEndsAtTheCount) {
    FakeOcr ocr;
    // Each picture "holds" a line naming its width, boxed in its left half.
    ocr.linesFor = [](const QImage& image) {
        return std::vector<testing::FakeLine>{{QString::number(image.width()), Rect(0, 0, 0.5, 0.5)}};
    };
    std::vector<int> reports;
    RecognitionPool::Options options;
    options.workers = 3;
    options.progress = [&](int finished) { reports.push_back(finished); };
    RecognitionPool pool(ocr, {"ja-JP", "en-US"}, options);
    for (int page = 0; page < 8; ++page) ASSERT_TRUE(pool.add(page, 100 * (page + 1), {200, 100}, drawn(100 + page)));
    const auto results = pool.finish();
    ASSERT_EQ(results.size(), 8u);
    for (const auto& [page, lines] : results) {
        SCOPED_TRACE(page);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, QString::number(100 + page));
        EXPECT_EQ(lines[0].rect, Rect(0, 0, 100, 50));
    }
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 8);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_LE(ocr.recognizersMade.load(), 3);
    EXPECT_EQ(ocr.madeFor(), (std::vector<QString>{"ja-JP", "en-US"}));
    EXPECT_FALSE(pool.cancelled());
    EXPECT_FALSE(pool.recognizerFailed());
}

TEST(RecognitionPool, PicturesInFlightAreBoundedByWorkersAndBytes) {
    struct Case {
        const char* name;
        std::size_t workers;
        std::int64_t budget;
        std::int64_t bytesPerPage;
        std::size_t mostInFlight;
    };
    const Case cases[] = {
        {"three workers", 3, 1 << 30, 1000, 3},
        {"two workers", 2, 1 << 30, 1000, 2},
        // Four workers, but the bytes of two pictures fill the budget.
        {"bytes bound before workers", 4, 2500, 1000, 2},
        // A page larger than the whole budget goes alone.
        {"oversized pages one at a time", 4, 500, 1000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeOcr ocr;
        ocr.lines = {{"x", Rect(0, 0, 1, 1)}};
        RecognitionPool::Options options;
        options.workers = c.workers;
        options.maxBitmapBytes = c.budget;
        RecognitionPool pool(ocr, {"en-US"}, options);
        for (int page = 0; page < 10; ++page) ASSERT_TRUE(pool.add(page, c.bytesPerPage, {10, 10}, drawn(10)));
        EXPECT_EQ(pool.finish().size(), 10u);
        EXPECT_LE(pool.mostInFlight(), c.mostInFlight);
        EXPECT_LE(pool.mostBytesInFlight(), std::max(c.budget, c.bytesPerPage));
        EXPECT_LE(static_cast<std::size_t>(ocr.mostRunning.load()), c.mostInFlight);
    }

    // While the recognisers are held, the owner draws no page beyond the bound: every picture
    // drawn is one of at most two not yet recognised.
    FakeOcr ocr;
    ocr.hold();
    RecognitionPool::Options options;
    options.workers = 2;
    RecognitionPool pool(ocr, {"en-US"}, options);
    int drawnSoFar = 0;
    int mostUnread = 0;
    std::thread owner([&] {
        for (int page = 0; page < 5; ++page)
            ASSERT_TRUE(pool.add(page, 10, {10, 10}, [&]() -> std::optional<QImage> {
                ++drawnSoFar;
                mostUnread = std::max(mostUnread, drawnSoFar - ocr.finished.load());
                return picture(10);
            }));
        pool.finish();
    });
    ASSERT_TRUE(ocr.waitForRunning(2));
    ocr.release();
    owner.join();
    EXPECT_EQ(drawnSoFar, 5);
    EXPECT_EQ(mostUnread, 2);
}

TEST(RecognitionPool, PagesThatCannotBeDrawnOrReadStillLeaveTheOthers) {
    FakeOcr ocr;
    ocr.lines = {{"text", Rect(0, 0, 1, 0.5)}};
    ocr.failWidth = 30;
    int reported = 0;
    RecognitionPool::Options options;
    options.workers = 2;
    options.progress = [&](int finished) { reported = finished; };
    RecognitionPool pool(ocr, {"en-US"}, options);
    EXPECT_TRUE(pool.add(0, 10, {10, 10}, drawn(10)));
    EXPECT_TRUE(pool.add(1, 10, {10, 10}, [] { return std::optional<QImage>(); }));
    EXPECT_TRUE(pool.add(2, 10, {10, 10}, drawn(30)));
    EXPECT_TRUE(pool.add(3, 10, {10, 10}, drawn(40)));
    const auto results = pool.finish();
    // Not drawn: no entry. Not readable: an entry without lines.
    EXPECT_EQ(results.count(1), 0u);
    ASSERT_EQ(results.count(2), 1u);
    EXPECT_TRUE(results.at(2).empty());
    EXPECT_EQ(results.at(0).size(), 1u);
    EXPECT_EQ(results.at(3).size(), 1u);
    // Every page handed over is done, drawn or not.
    EXPECT_EQ(reported, 4);
}

TEST(RecognitionPool, CancellingStopsRecognitionUnderWay) {
    FakeOcr ocr;
    ocr.lines = {{"text", Rect(0, 0, 1, 0.5)}};
    ocr.hold();
    std::atomic<bool> cancel = false;
    RecognitionPool::Options options;
    options.workers = 2;
    options.cancelled = [&] { return cancel.load(); };
    RecognitionPool pool(ocr, {"en-US"}, options);
    EXPECT_TRUE(pool.add(0, 10, {10, 10}, drawn(10)));
    EXPECT_TRUE(pool.add(1, 10, {10, 10}, drawn(10)));
    ASSERT_TRUE(ocr.waitForRunning(2));
    cancel = true;
    // The owner waits for room and sees the cancellation instead.
    EXPECT_FALSE(pool.add(2, 10, {10, 10}, drawn(10)));
    EXPECT_TRUE(pool.cancelled());
    EXPECT_TRUE(pool.finish().empty());
    // The held recognitions were interrupted, not waited for.
    EXPECT_EQ(ocr.recognitions.load(), 2);
}

TEST(RecognitionPool, ARecognizerThatCannotBeMadeStopsThePool) {
    FakeOcr ocr;
    ocr.failToMake = true;
    RecognitionPool::Options options;
    options.workers = 2;
    RecognitionPool pool(ocr, {"ja-JP"}, options);
    bool handed = true;
    for (int page = 0; page < 4 && handed; ++page) handed = pool.add(page, 10, {10, 10}, drawn(10));
    EXPECT_TRUE(pool.finish().empty());
    EXPECT_TRUE(pool.recognizerFailed());
    EXPECT_FALSE(pool.cancelled());
}

}  // namespace
}  // namespace zelk
