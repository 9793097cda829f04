#include "ZelkApp/HUDModel.h"
