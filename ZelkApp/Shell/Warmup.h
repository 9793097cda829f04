#pragma once
// One small document taken through the paths the first real action needs (Markdown
// reading, attributed text, pagination, PDF reading, the HTML and Word writers, JPEG
// encoding), 1.5 s after launch on a utility worker, so that the user's first conversion
// does not pay for loading them. The results are dropped; nothing is logged or shown.

#include <QString>

class QObject;
class QThreadPool;

namespace zelk::Warmup {

inline constexpr int kDelayMs = 1500;

// Schedules pass() on `pool` kDelayMs from now; returns at once. Nothing happens when
// `context` is gone by then.
void run(QThreadPool& pool, QObject* context);

// The pass itself, on the calling thread. The Word file goes into a private temporary
// folder that is removed afterwards.
void pass();

}  // namespace zelk::Warmup
