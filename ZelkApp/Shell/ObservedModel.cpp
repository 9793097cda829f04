#include "ZelkApp/Shell/ObservedModel.h"
