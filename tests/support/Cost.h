#pragma once
// What a step costs the test process: the growth of its resident memory at its peak, and
// the processor time it took (which a loaded machine does not stretch as it stretches the
// time on the clock). The kernel's high-water mark is set back to the present size before
// the step, so that building a fixture never hides what the step itself takes. Under a
// sanitizer, whose shadow memory, quarantine of freed blocks and checks on every access say
// nothing of the code's own cost, neither is measured (0).

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cstdint>
#include <ctime>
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

// The processor time of the whole process so far, in seconds.
inline double processorSeconds() {
    timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

inline Spent of(const std::function<void()>& step) {
    const std::int64_t before = resetPeak() ? statusKB("VmRSS:") : statusKB("VmHWM:");
    const double start = processorSeconds();
    step();
    Spent spent;
    spent.seconds = kSanitized ? 0 : processorSeconds() - start;
    spent.memoryMB = kSanitized ? 0 : std::max<std::int64_t>(statusKB("VmHWM:") - before, 0) / 1024;
    return spent;
}

}  // namespace zelk::cost
