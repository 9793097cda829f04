#pragma once
// What a step costs the test process: the growth of its resident memory at its peak, and
// its time. The kernel's high-water mark is set back to the present size before the step, so
// that building a fixture never hides what the step itself takes.

#include <QByteArray>
#include <QFile>

#include <chrono>
#include <cstdint>
#include <functional>

namespace zelk::cost {

// VmHWM or VmRSS of /proc/self/status, in kB.
inline std::int64_t statusKB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qsizetype(qstrlen(field)) + 1).trimmed().split(' ').front().toLongLong();
    return 0;
}

inline void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

struct Spent {
    std::int64_t memoryMB = 0;  // the peak's growth during the step
    double seconds = 0;
};

inline Spent of(const std::function<void()>& step) {
    resetPeak();
    const std::int64_t before = statusKB("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    step();
    Spent spent;
    spent.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    spent.memoryMB = (statusKB("VmHWM:") - before) / 1024;
    return spent;
}

}  // namespace zelk::cost
