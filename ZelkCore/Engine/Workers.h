#pragma once
// The engine's own worker threads for work that splits into independent items (the pages of
// a PDF rendered as pictures). The calling thread hands the items out, reports progress and
// polls for cancellation while the workers run; Qt's global pool is left to others.

#include "ZelkCore/Registry/Registry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

namespace zelk::Workers {

// Workers for `items` items: one per processor, at most 8, at least 1, never more than items.
std::size_t countFor(std::size_t items);

// How many workers whose items each hold `bytesPerItem` at once stay within the memory the
// engine gives pictures in flight (256 MB): at least one.
std::size_t withinMemory(std::int64_t bytesPerItem);

// A worker's function for one item; each worker makes its own (with its own document) by
// calling the factory once on its own thread.
using ItemWork = std::function<void(std::size_t item)>;
using WorkerFactory = std::function<ItemWork()>;

// Runs every item in [0, items) once, on countFor(items) threads, or on `maxWorkers` where
// that is fewer (at least one). Progress goes to `step` as
// the fraction of items done, from the calling thread. When an item throws, or the run is
// cancelled, no further item starts; the first error (EngineError::cancelled for a
// cancellation) is thrown after every worker has stopped.
void forEach(std::size_t items, const WorkerFactory& factory, const StepContext& step,
             std::size_t maxWorkers = std::numeric_limits<std::size_t>::max());

}  // namespace zelk::Workers
