#pragma once
// The English forms of the application's own texts (shell, settings window, notices, engine
// messages, editors), added to the localisation lookup at launch. A key that the lookup's
// built-in table also holds is answered from the built-in table.

#include "ZelkShared/Localization/Localization.h"

namespace zelk::AppStrings {

const LocalizationTable& en();
const LocalizationTable& enMore();

}  // namespace zelk::AppStrings
