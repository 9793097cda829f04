#pragma once
// The application's log. Each message goes to syslog at once and, through one serial
// writer thread, as one line appended to $XDG_STATE_HOME/Vantrel/vantrel.log:
//   2025-03-14T09:26:53Z INFO  launched /usr/bin/vantrel 0.1.0
// (UTC time of writing, a blank, "INFO  " or "ERROR ", the message, a line feed). Lines
// appear in the order of the calls, whatever thread made them. Control characters and
// line breaks in a message are written as escapes, so no value carried in a message (a
// file name, an action) can start a line of its own, and a message longer than
// kMaxMessageBytes (the names of twenty thousand outputs) is cut there and ends with "…".
// Callers never pass passwords or the bridge token. Nothing fails: a line that cannot be
// written is lost from the file only.

#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace zelk::Log {

// The most bytes of UTF-8 a message takes in the file and in syslog, once escaped.
inline constexpr std::size_t kMaxMessageBytes = 4096;

void info(const QString& message);
void error(const QString& message);

// The message as the file and syslog receive it: "\\" for a backslash, "\n", "\r" and
// "\t", and "\u" with four hexadecimal digits for every other C0 or C1 control, DEL and
// the Unicode line and paragraph separators.
QString escaped(const QString& message);

// Names as log lines list them: ["a.pdf", "報告 2.pdf"], with backslashes and quotes
// escaped.
QString nameList(const std::vector<QString>& names);

// The log file's path; its folder is made once per process, before the first line.
QString filePath();

}  // namespace zelk::Log
