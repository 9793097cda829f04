#pragma once
// One small document taken through the engine as the first real actions would take it
// (Markdown to HTML, Word and PDF, then the PDF's text and its page as a small JPEG), 1.5 s
// after launch on a utility worker, so that the user's first conversion does not pay for
// loading those paths. The results are dropped; nothing is logged or shown.

#include <QString>

class QObject;
class QThreadPool;

namespace zelk::Warmup {

inline constexpr int kDelayMs = 1500;

// Schedules pass() on `pool` kDelayMs from now; returns at once. Nothing happens when
// `context` is gone by then.
void run(QThreadPool& pool, QObject* context);

// The pass itself, on the calling thread. The document and every output go into a private
// temporary folder that is removed afterwards. Answers whether every action succeeded.
bool pass();

}  // namespace zelk::Warmup
