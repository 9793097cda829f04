// The signal half of StateBox has its meta-object here.
#include "ZelkApp/Base/ViewState.h"
