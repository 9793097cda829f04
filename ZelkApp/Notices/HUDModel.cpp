#include "ZelkApp/Notices/HUDModel.h"
