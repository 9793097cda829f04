#pragma once
// The catalogue of actions offered for a selection of files: the menu tree for one file
// of each kind and for several files, action titles, and the numeric menu tags by which
// the file-manager extension names its items (1000 + position in allActionIDs(); 999 for
// an action outside it). Every function reads no file (kinds come from file names), keeps
// no state beyond constant tables built on first use, and is safe from any thread.
// Titles that hold Japanese, and the three Office titles, pass through L(...).

#include "ZelkShared/Catalog/FileKind.h"
#include "ZelkShared/Catalog/MenuNode.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zelk {

namespace ActionCatalog {

// The menu for the selected files (paths, in selection order); empty when nothing fits.
std::vector<MenuNode> menu(const std::vector<std::string>& paths);

std::vector<MenuNode> pdfMenu();
std::vector<MenuNode> imageMenu();
std::vector<MenuNode> wordMenu(FileKind kind);
std::vector<MenuNode> textMenu(FileKind kind);
std::vector<MenuNode> sheetMenu(FileKind kind);
std::vector<MenuNode> presentationMenu();
std::vector<MenuNode> imageTargets(bool includePDF);
std::vector<MenuNode> textTargets(std::optional<std::string_view> excluding);
// The menu for two or more files; `count` takes no part in the result.
std::vector<MenuNode> multiMenu(const std::set<FileKind>& kinds, std::size_t count);

// The display title of an action; the identifier itself when it has no title.
std::string title(std::string_view action);

// Every action some menu offers, in the order the sample selections first meet them,
// then "app.settings".
const std::vector<std::string>& allActionIDs();

inline constexpr int unknownTag = 999;
inline constexpr int firstTag = 1000;
int tag(std::string_view action);
std::optional<std::string> action(int tag);

}  // namespace ActionCatalog

namespace Labels {

// Action identifier to title, localised once when first used (so after the application
// has registered its English tables).
const std::map<std::string, std::string, std::less<>>& actionTitles();

}  // namespace Labels

}  // namespace zelk
