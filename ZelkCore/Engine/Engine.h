#pragma once
// Runs one action on a list of files through the registries: operations and conversions
// file by file (the texts of the files that give text for the clipboard are joined), an
// operation over the whole selection (combining) once. Synchronous on the
// caller's worker thread; the progress callback gets fractions from 0 to 1 and the
// cancellation predicate is polled between files, between the steps of a file and by
// writers that can stop part-way (PDF pagination, between pages).

#include "ZelkCore/Engine/EngineOptions.h"
#include "ZelkCore/Engine/EngineResult.h"

#include <QString>

#include <functional>
#include <string_view>
#include <vector>

namespace zelk {

class Registry;

class Engine {
public:
    using Progress = std::function<void(double fraction)>;
    using Cancelled = std::function<bool()>;
    // Pages done of a file's pages, where the work goes page by page (text recognition);
    // reported only for a run on one file.
    using Pages = std::function<void(int done, int total)>;

    Engine() = default;
    explicit Engine(EngineOptions options, const Registry* registry = nullptr)
        : options(std::move(options)), registry_(registry) {}

    EngineOptions options;

    // Throws EngineError::cancelled when the predicate answers true, the first file's error
    // when no file succeeded, and EngineError::nothingToDo for an empty list. A partial
    // success is a result whose message and detail say so. Nothing is written for a file
    // that fails, and no temporary file is left behind.
    EngineResult run(std::string_view action, const std::vector<QString>& files, const Progress& progress = {},
                     const Cancelled& cancelled = {}, const Pages& pages = {}) const;

private:
    const Registry& registry() const;

    const Registry* registry_ = nullptr;
};

}  // namespace zelk
