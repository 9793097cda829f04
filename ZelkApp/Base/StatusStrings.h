#pragma once
// The English of the texts that the status item, the settings window and its pages show
// on this desktop beyond the application's own tables (what the user must do here to
// grant each permission), and the lookup helpers those views use.

#include "ZelkShared/Localization/Localization.h"
#include "ZelkShared/Localization/StringFormat.h"

#include <QString>

#include <initializer_list>

namespace zelk::StatusStrings {

const LocalizationTable& en();

// L(japanese) as a QString.
QString text(const char* japanese);
// The looked-up format, filled in.
QString format(const char* japaneseFormat, std::initializer_list<FormatArg> args);

}  // namespace zelk::StatusStrings
