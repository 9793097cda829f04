#pragma once
// The one place where an error becomes the line of text shown to the user.

#include <QString>

#include <exception>

namespace zelk::ErrorText {

// EngineError: its description (a failed action's message unchanged); DocIOError: its own
// description; OfficeError: the short text of its kind; file-system failures and anything
// else: a generic line. Never fails.
QString describe(const std::exception& error);
QString describe(const std::exception_ptr& error);

}  // namespace zelk::ErrorText
