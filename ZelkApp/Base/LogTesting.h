#pragma once
// Test seams of the log: its file, waiting for the writer, and the system log.

#include <QString>

#include <functional>
#include <optional>
#include <string_view>

namespace zelk::Log::Testing {

// Points the file at `path` (nullopt: back to the standard place) and makes its folder
// again before the next line.
void setFilePath(std::optional<QString> path);
// Waits until every line queued so far is written.
void flush();
// Receives the syslog texts instead of syslog (nullptr restores syslog).
void setSystemLogSink(std::function<void(int priority, std::string_view text)> sink);

}  // namespace zelk::Log::Testing
