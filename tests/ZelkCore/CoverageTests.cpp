// Every engine action that a menu offers resolves to a registered conversion or operation,
// or stands in the one list below of what is not built yet. The list is the engine's to-do:
// an entry that starts to resolve must leave it, so it only ever shrinks.
#include "ZelkCore/Registry/Registry.h"
#include "ZelkShared/Catalog/Act.h"
#include "ZelkShared/Catalog/ActionCatalog.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace zelk;

namespace {

// One sample name for every extension the catalogue sorts into a kind.
const std::vector<std::string> kSampleFiles = [] {
    std::vector<std::string> files;
    for (FileKind kind : FileKind::allCases())
        for (std::string_view extension : kind.extensions()) files.push_back("a." + std::string(extension));
    return files;
}();

// Selections of several files, one of each menu for several files.
const std::vector<std::vector<std::string>> kSelections = {
    {"a.pdf", "b.pdf"},
    {"a.png", "b.jpg", "c.heic"},
    {"a.pdf", "b.png"},
    {"a.docx", "b.md", "c.txt", "d.html"},
    {"a.xlsx", "b.csv", "c.pptx", "d.rtf"},
    {"a.pdf", "b.docx"},
};

// (sample file extension, action) pairs that no registered route or operation handles yet:
// none.
const std::set<std::pair<std::string, std::string>> kNotYetBuilt = {};

// Image actions not built yet, for every image extension: none.
const std::set<std::string> kImageExtensions = {"png", "jpg", "jpeg", "heic", "heif", "tif", "tiff",
                                                "gif", "bmp", "webp", "avif", "jp2",  "psd", "tga"};
const std::set<std::string> kImageActionsNotYetBuilt = {};

std::string extensionOf(const std::string& name) { return name.substr(name.rfind('.') + 1); }

void collectActions(const std::vector<MenuNode>& nodes, std::set<std::string>& into) {
    for (const MenuNode& node : nodes) {
        if (node.action) into.insert(*node.action);
        collectActions(node.children, into);
    }
}

// The actions a menu offers that the engine runs (not editors or prompts, not the settings).
std::set<std::string> engineActions(const std::vector<std::string>& selection) {
    std::set<std::string> actions;
    collectActions(ActionCatalog::menu(selection), actions);
    std::erase_if(actions,
                  [](const std::string& a) { return Act::isEditor(a) || a == std::string(Act::openSettings); });
    return actions;
}

bool notYetBuilt(const std::string& file, const std::string& action) {
    const std::string ext = extensionOf(file);
    if (kImageExtensions.count(ext)) return kImageActionsNotYetBuilt.count(action) > 0;
    return kNotYetBuilt.count({ext, action}) > 0;
}

bool resolves(const std::string& action, const std::string& file) {
    const Registry::Resolution how = Registry::standard().resolve(action, QFile::decodeName(file.c_str()));
    return std::holds_alternative<const OperationEntry*>(how) || std::holds_alternative<Registry::Conversion>(how);
}

// Among several files one may already be in the target's format; it answers so ("すでにこの
// 形式です") while the others are converted.
bool resolvesOrIsInTheTargetFormat(const std::string& action, const std::string& file) {
    return resolves(action, file) || std::holds_alternative<Registry::SameFormat>(
                                         Registry::standard().resolve(action, QFile::decodeName(file.c_str())));
}

bool selectionResolves(const std::string& action, const std::vector<std::string>& files) {
    const OperationEntry* op = Registry::standard().selectionOperation(action);
    if (!op) return false;
    for (const std::string& f : files)
        if (!op->takes(QFile::decodeName(f.c_str()))) return false;
    return true;
}

}  // namespace

TEST(EngineCoverage, EveryOfferedActionForOneFileIsBuiltOrOnTheToDoList) {
    std::size_t checked = 0;
    for (const std::string& file : kSampleFiles) {
        const std::set<std::string> actions = engineActions({file});
        EXPECT_FALSE(actions.empty()) << file;
        for (const std::string& action : actions) {
            SCOPED_TRACE(file + " " + action);
            ++checked;
            if (notYetBuilt(file, action))
                EXPECT_FALSE(resolves(action, file)) << "built now: take it off the to-do list";
            else
                EXPECT_TRUE(resolves(action, file)) << "offered, not built and not on the to-do list";
        }
    }
    EXPECT_GT(checked, 100u);
}

TEST(EngineCoverage, EveryOfferedActionForSeveralFilesIsBuiltOrOnTheToDoList) {
    for (const std::vector<std::string>& selection : kSelections) {
        for (const std::string& action : engineActions(selection)) {
            const bool wholeSelection = action == Act::combineToPDF || action == Act::pdfMerge;
            for (const std::string& file : selection) {
                SCOPED_TRACE(file + " " + action);
                const bool built =
                    wholeSelection ? selectionResolves(action, selection) : resolvesOrIsInTheTargetFormat(action, file);
                EXPECT_EQ(built, !notYetBuilt(file, action));
            }
        }
    }
}

// Every entry of the to-do list names an action that some menu still offers for its file, so
// the list holds nothing stale.
TEST(EngineCoverage, ToDoListNamesOnlyOfferedActions) {
    std::set<std::pair<std::string, std::string>> offered;
    for (const std::string& file : kSampleFiles)
        for (const std::string& action : engineActions({file})) offered.insert({extensionOf(file), action});
    for (const std::vector<std::string>& selection : kSelections)
        for (const std::string& action : engineActions(selection))
            for (const std::string& file : selection) offered.insert({extensionOf(file), action});
    for (const auto& entry : kNotYetBuilt) EXPECT_TRUE(offered.count(entry)) << entry.first << " " << entry.second;
}

// The registry's entries choose among the extensions of their kinds: each one they name is in
// FileKind's table under that kind, so a new extension is added there first.
TEST(EngineCoverage, EntriesNameOnlyExtensionsOfTheirKinds) {
    const Registry& registry = Registry::standard();
    for (const ReaderEntry& entry : registry.readers()) {
        for (const std::string& extension : entry.extensions)
            EXPECT_EQ(FileKind::ofExtension(extension), entry.kind) << extension;
    }
    for (const OperationEntry& entry : registry.operations()) {
        for (const std::string& extension : entry.extensions) {
            const std::optional<FileKind> kind = FileKind::ofExtension(extension);
            EXPECT_TRUE(kind && std::find(entry.kinds.begin(), entry.kinds.end(), *kind) != entry.kinds.end())
                << entry.action << " " << extension;
        }
    }
}
