#pragma once
// The one place where an error becomes the line of text shown to the user. The error types
// carry a kind and a payload only; their texts, and the English of them, are written here.

#include "ZelkShared/Localization/Localization.h"

#include <QString>

#include <exception>

namespace zelk::ErrorText {

// EngineError: the text of its kind (a failed action's message unchanged); DocIOError: the
// text of its kind with the file's name; OfficeError: the short text of its kind; file-system failures and anything
// else: a generic line. Never fails.
QString describe(const std::exception& error);
QString describe(const std::exception_ptr& error);

// The English of the texts above, keyed by their Japanese; registered at launch.
const LocalizationTable& english();

}  // namespace zelk::ErrorText
