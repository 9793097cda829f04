#include "ZelkApp/Base/ObservedModel.h"
