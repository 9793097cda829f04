/*
 * Spreads numbered items over threads that live for one call of forEach. Workers draw indices from
 * a shared atomic counter, while the calling thread waits on the condition variable, reports
 * progress and polls for cancellation. The mutex guards done, running and error; stop is atomic,
 * so workers read it without the lock. The first error is kept and rethrown after the joins.
 */
#include "ZelkCore/Engine/Workers.h"

#include "ZelkCore/Engine/EngineError.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace zelk::Workers {

// hardware_concurrency() may answer 0, hence the lower bound. With 16 processors, 3 items get 3
// workers and 100 items get 8.
std::size_t countFor(std::size_t items) {
    const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    return std::max<std::size_t>(1, std::min({cores, std::size_t{8}, items}));
}

// Items of 64 MiB give 256 / 64 = 4 workers; one of 300 MiB divides to 0 and is raised to 1. A
// size of 0 or less counts as one byte, which avoids a division by zero.
std::size_t withinMemory(std::int64_t bytesPerItem) {
    constexpr std::int64_t kBytesInFlight = std::int64_t{256} << 20;
    return static_cast<std::size_t>(std::max<std::int64_t>(1, kBytesInFlight / std::max<std::int64_t>(1, bytesPerItem)));
}

void forEach(std::size_t items, const WorkerFactory& factory, const StepContext& step, std::size_t maxWorkers) {
    if (items == 0) return;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t done = 0;
    // Set before the first thread starts, so the wait loop can't see 0 too early.
    std::size_t running = std::clamp<std::size_t>(maxWorkers, 1, countFor(items));
    std::exception_ptr error;

    auto fail = [&](std::exception_ptr e) {
        std::lock_guard lock(mutex);
        if (!error) error = e;
        stop = true;
    };
    auto worker = [&] {
        // A page being drawn stops once the run is cancelled or another item failed.
        const PdfInterruption interruption([&stop] { return stop.load(); });
        // An exception leaving a thread's function would end the process, so the factory call is
        // inside the try too.
        try {
            ItemWork work = factory();
            while (!stop) {
                // Runs past items when several workers find nothing left, hence the check that
                // follows.
                const std::size_t item = next++;
                if (item >= items) break;
                work(item);
                std::lock_guard lock(mutex);
                ++done;
                changed.notify_all();
            }
        } catch (...) {
            fail(std::current_exception());
        }
        std::lock_guard lock(mutex);
        --running;
        changed.notify_all();
    };

    std::vector<std::thread> threads;
    const std::size_t count = running;
    threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) threads.emplace_back(worker);

    {
        std::unique_lock lock(mutex);
        std::size_t reported = 0;
        while (running > 0) {
            // The timeout lets a cancellation be noticed while a long item signals nothing.
            changed.wait_for(lock, std::chrono::milliseconds(50));
            if (done != reported) {
                reported = done;
                // Callbacks run without the lock, so a slow one doesn't hold up the workers.
                lock.unlock();
                step.report(static_cast<double>(reported) / static_cast<double>(items));
                lock.lock();
            }
            if (!stop && step.cancelled) {
                lock.unlock();
                const bool cancelled = step.cancelled();
                lock.lock();
                if (cancelled && !error) {
                    error = std::make_exception_ptr(EngineError::cancelled());
                    stop = true;
                }
            }
        }
        // The workers may all have finished before this thread first looked.
        if (done != reported) {
            reported = done;
            lock.unlock();
            step.report(static_cast<double>(reported) / static_cast<double>(items));
            lock.lock();
        }
    }
    for (std::thread& t : threads) t.join();
    if (error) std::rethrow_exception(error);
}

}  // namespace zelk::Workers
