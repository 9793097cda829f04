// The engine's worker threads: every item once, progress and cancellation on the calling
// thread, the first failure thrown after all workers stopped.
#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Engine/Workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace zelk;

namespace {

// Runs Workers::forEach on small counting lambdas and checks which thread does what, how many
// workers start, and how a failure or a cancellation ends the run. Each test builds a Recorder and
// passes its context() to forEach; the progress callback in it writes back into that Recorder, so
// the Recorder must stay alive and in place until forEach returns. Its vector and set have no lock
// and rely on progress being reported from one thread, which the first test checks.
struct Recorder {
    EngineOptions options;
    std::vector<double> fractions;
    std::set<std::thread::id> reportingThreads;

    StepContext context(std::function<bool()> cancelled = {}) {
        return StepContext{options,
                           [this](double f) {
                               fractions.push_back(f);
                               reportingThreads.insert(std::this_thread::get_id());
                           },
                           std::move(cancelled)};
    }
};

}  // namespace

TEST(EngineWorkers, EveryItemOnceWithProgressFromTheCallingThread) {
    constexpr std::size_t kItems = 200;
    // Sized once here, because atomics can be neither copied nor moved and the vector could not
    // grow later.
    std::vector<std::atomic<int>> seen(kItems);
    std::atomic<int> factories{0};
    std::mutex mutex;
    std::set<std::thread::id> workerThreads;
    Recorder recorder;
    Workers::forEach(
        kItems,
        [&]() -> Workers::ItemWork {
            ++factories;
            {
                // The factory runs on the worker threads, so the set needs the lock; the counter
                // is atomic and does not.
                std::lock_guard lock(mutex);
                workerThreads.insert(std::this_thread::get_id());
            }
            return [&](std::size_t item) { ++seen[item]; };
        },
        recorder.context());
    for (std::size_t i = 0; i < kItems; ++i) EXPECT_EQ(seen[i], 1) << i;
    EXPECT_EQ(static_cast<std::size_t>(factories), Workers::countFor(kItems));
    EXPECT_FALSE(workerThreads.count(std::this_thread::get_id()));
    ASSERT_FALSE(recorder.fractions.empty());
    EXPECT_DOUBLE_EQ(recorder.fractions.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(recorder.fractions.begin(), recorder.fractions.end()));
    EXPECT_EQ(recorder.reportingThreads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(EngineWorkers, CountStaysWithinItemsAndEight) {
    // No items still count as one worker, which keeps the lower bound of the clamp below valid.
    EXPECT_EQ(Workers::countFor(0), 1u);
    EXPECT_EQ(Workers::countFor(1), 1u);
    EXPECT_LE(Workers::countFor(3), 3u);
    EXPECT_LE(Workers::countFor(1000), 8u);
}

TEST(EngineWorkers, AWorkerLimitBelowTheCountIsKept) {
    // Pages large enough to fill memory run on fewer workers than there are processors.
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{100}}) {
        SCOPED_TRACE(limit);
        std::atomic<int> factories{0};
        std::atomic<int> items{0};
        Recorder recorder;
        Workers::forEach(
            50,
            [&]() -> Workers::ItemWork {
                ++factories;
                return [&](std::size_t) { ++items; };
            },
            recorder.context(), limit);
        EXPECT_EQ(items, 50);
        // Limit 0 is raised to 1, limit 100 falls back to countFor(50), and a limit in between is
        // taken as it is.
        EXPECT_EQ(static_cast<std::size_t>(factories), std::clamp<std::size_t>(limit, 1, Workers::countFor(50)));
    }
}

TEST(EngineWorkers, FailuresAndCancellationStopTheRun) {
    struct Case {
        const char* name;
        bool factoryThrows;
        std::size_t throwingItem;
        bool cancel;
    };
    // The largest std::size_t is never reached among 100000 items, so the cancelled case has no
    // throwing item. When the factory throws, no item runs and the item number is irrelevant.
    const Case cases[] = {
        {"an item throws", false, 5, false},
        {"a worker cannot start", true, 0, false},
        {"cancelled", false, static_cast<std::size_t>(-1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<std::size_t> started{0};
        // Items wait for the cancellation to be seen, so that the run cannot end first.
        std::atomic<bool> cancelSeen{false};
        Recorder recorder;
        auto run = [&] {
            Workers::forEach(
                100000,
                [&]() -> Workers::ItemWork {
                    if (c.factoryThrows) throw std::runtime_error("no document");
                    // Items below 10 never wait, so the count of started items can reach the 10 at
                    // which cancellation begins.
                    return [&](std::size_t item) {
                        ++started;
                        if (item == c.throwingItem) throw std::runtime_error("page failed");
                        while (c.cancel && item >= 10 && !cancelSeen) std::this_thread::yield();
                    };
                },
                recorder.context([&] {
                    if (!c.cancel || started < 10) return false;
                    // Set before true is returned, or the items spinning on it would never end and
                    // their workers could not stop.
                    cancelSeen = true;
                    return true;
                }));
        };
        // Caught by hand because the kind must be checked too; EXPECT_THROW looks at the type
        // alone.
        if (c.cancel) {
            try {
                run();
                ADD_FAILURE() << "not cancelled";
            } catch (const EngineError& e) {
                EXPECT_EQ(e.kind(), EngineError::Kind::cancelled);
            }
        } else {
            EXPECT_THROW(run(), std::runtime_error);
        }
        EXPECT_LT(started, 100000u);
    }
}
