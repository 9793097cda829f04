#pragma once
// The file manager's menu provider: one "Vantrel" item with the catalogue's actions for
// the selected local files, each chosen action sent to the application as a request URL.
// Registered as the GObject type "ZelkFinderSyncExtension" in the file manager's module.
//
// Nautilus 43 shows neither images nor separators in an extension's menu, so the items
// carry no symbols and the settings item simply follows the actions.

#include <glib-object.h>

#include <optional>
#include <string>
#include <vector>

namespace zelk::FinderSync {

// The object data key under which every item that runs an action keeps its menu tag.
inline constexpr const char* menuTagKey = "vantrel-menu-tag";

// Registers the provider type with the loading module (once per process).
void registerExtensionType(GTypeModule* module);
GType extensionType();

// Sends `action` for `files` to the confirmed application; does nothing when the tag names
// no action or the application is not confirmed. Every failure is silent.
void runAction(int tag, const std::vector<std::string>& files);

}  // namespace zelk::FinderSync
