#pragma once
// The coordinate adapter lives with the platform's stand-ins, so that the editors place
// their windows with it too.
#include "ZelkPlatform/Screens/ScreenCoordinates.h"
