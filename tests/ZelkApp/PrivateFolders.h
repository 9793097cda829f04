#pragma once
// The private folders are shared by every module's process tests.
#include "support/PrivateFolders.h"
