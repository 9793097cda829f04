#pragma once
// What a step costs the test process: the growth of its resident memory at its peak, and
// its time. The kernel's high-water mark is set back to the present size before the step, so
// that building a fixture never hides what the step itself takes. Under a sanitizer, whose
// shadow memory and quarantine of freed blocks say nothing of the code's own cost, the
// memory is not measured (0).

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>

namespace zelk::cost {

// VmHWM or VmRSS of /proc/self/status, in kB.
inline std::int64_t statusKB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field)) + 1).trimmed().split(' ').front().toLongLong();
    return 0;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// False where the kernel does not let the mark be set back: the growth is then measured
// from the peak so far, which can only say less.
inline bool resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && clear.write("5") == 1;
}

struct Spent {
    std::int64_t memoryMB = 0;  // the peak's growth during the step
    double seconds = 0;
};

inline Spent of(const std::function<void()>& step) {
    const std::int64_t before = resetPeak() ? statusKB("VmRSS:") : statusKB("VmHWM:");
    const auto start = std::chrono::steady_clock::now();
    step();
    Spent spent;
    spent.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    spent.memoryMB = kSanitized ? 0 : std::max<std::int64_t>(statusKB("VmHWM:") - before, 0) / 1024;
    return spent;
}

}  // namespace zelk::cost
