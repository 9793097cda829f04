#pragma once
// The editors' visible texts: written in Japanese where they are shown and looked up
// through L(...).

#include "ZelkShared/Localization/Localization.h"

#include <QString>

namespace zelk {

inline QString text(const char* japanese) { return QString::fromStdString(L(japanese)); }

}  // namespace zelk
