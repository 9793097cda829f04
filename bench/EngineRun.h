#pragma once
// The "--run ACTION FILE" mode of the whole-command benchmarks: one engine action on one
// file, as the application runs it, its outputs printed one a line (bench/run-* read them).

#include "ZelkCore/Engine/Engine.h"

#include <cstdio>
#include <exception>

namespace zelk::bench {

// 0 when the action ran; 1, with the reason on standard error, when it threw.
inline int runAction(const char* action, const char* path) {
    try {
        const EngineResult result = Engine().run(action, {QString::fromLocal8Bit(path)});
        for (const QString& output : result.outputs) std::printf("%s\n", qPrintable(output));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s failed on %s: %s\n", action, path, e.what());
        return 1;
    }
}

}  // namespace zelk::bench
