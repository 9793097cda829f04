// The entry points by which Nautilus loads, lists and unloads the extension.

#include "ZelkFinderSync/FinderSyncExtension.h"

// nautilus-extension.h declares these without C linkage, so it is not included here.
#include <gmodule.h>

extern "C" {

G_MODULE_EXPORT void nautilus_module_initialize(GTypeModule* module) {
    zelk::FinderSync::registerExtensionType(module);
}

G_MODULE_EXPORT void nautilus_module_shutdown(void) {}

G_MODULE_EXPORT void nautilus_module_list_types(const GType** types, int* count) {
    static GType list[1];
    list[0] = zelk::FinderSync::extensionType();
    *types = list;
    *count = list[0] != 0 ? 1 : 0;
}

}  // extern "C"
