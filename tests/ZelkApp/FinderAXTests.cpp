#include "ZelkApp/Radial/FinderAX.h"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace zelk {
namespace {

using FinderAX::Element;

// An accessibility tree of named elements, each with a role, a parent and a state.
class FakeTree : public FinderAX::Tree {
public:
    struct Node {
        unsigned role;
        std::string name;
        std::string parent;
        bool selected = false;
        std::optional<Rect> frame;
    };

    void add(const std::string& id, Node node) {
        nodes_[id] = node;
        order_.push_back(id);
    }
    // The Selection interface of a container.
    std::map<std::string, std::vector<std::string>> selection;

    static Element e(const std::string& id) { return {":1.5", id}; }

    std::optional<unsigned> role(const Element& x) override {
        return node(x) ? std::optional(node(x)->role) : std::nullopt;
    }
    std::optional<std::string> name(const Element& x) override {
        return node(x) ? std::optional(node(x)->name) : std::nullopt;
    }
    std::optional<Element> parent(const Element& x) override {
        if (!node(x) || node(x)->parent.empty()) return std::nullopt;
        return e(node(x)->parent);
    }
    std::vector<Element> children(const Element& x) override {
        std::vector<Element> result;
        for (const std::string& id : order_)
            if (nodes_[id].parent == x.path) result.push_back(e(id));
        return result;
    }
    bool selected(const Element& x) override { return node(x) && node(x)->selected; }
    std::optional<std::vector<Element>> selectedChildren(const Element& x) override {
        const auto it = selection.find(x.path);
        if (it == selection.end()) return std::nullopt;
        std::vector<Element> result;
        for (const std::string& id : it->second) result.push_back(e(id));
        return result;
    }
    std::optional<Rect> extents(const Element& x) override { return node(x) ? node(x)->frame : std::nullopt; }

private:
    Node* node(const Element& x) {
        const auto it = nodes_.find(x.path);
        return it == nodes_.end() ? nullptr : &it->second;
    }
    std::map<std::string, Node> nodes_;
    std::vector<std::string> order_;
};

// A window: frame > scroll pane > list > items a.pdf, b.pdf (selected), c.png (selected),
// "gone.txt" (no such file), a cell whose label child names d.md, and a label inside a.
FakeTree windowTree(bool aSelected, bool selectionInterface) {
    FakeTree t;
    t.add("frame", {ATSPI_ROLE_FRAME, "Files", ""});
    t.add("scroll", {ATSPI_ROLE_SCROLL_PANE, "", "frame"});
    t.add("list", {ATSPI_ROLE_LIST, "", "scroll"});
    t.add("a", {ATSPI_ROLE_LIST_ITEM, "a.pdf", "list", aSelected, Rect(10, 20, 64, 80)});
    t.add("b", {ATSPI_ROLE_LIST_ITEM, "b.pdf", "list", true});
    t.add("c", {ATSPI_ROLE_LIST_ITEM, "c.png", "list", true});
    t.add("gone", {ATSPI_ROLE_LIST_ITEM, "gone.txt", "list"});
    t.add("cell", {ATSPI_ROLE_TABLE_CELL, "", "list", false, Rect(1, 2, 3, 4)});
    t.add("cellLabel", {ATSPI_ROLE_LABEL, "d.md", "cell"});
    t.add("aIcon", {ATSPI_ROLE_IMAGE, "", "a"});
    t.add("path", {ATSPI_ROLE_LIST_ITEM, "../etc.pdf", "list"});
    if (selectionInterface)
        t.selection["list"] = aSelected ? std::vector<std::string>{"b", "a", "c"} : std::vector<std::string>{"b", "c"};
    return t;
}

FinderAX::Places places(std::optional<QString> window) {
    const std::set<QString> existing = {"/w/a.pdf", "/w/b.pdf", "/w/c.png", "/w/d.md", "/desk/a.pdf"};
    return {std::move(window), QStringLiteral("/desk"),
            [existing](const QString& path) { return existing.count(path) > 0; }};
}

TEST(FinderAX, ItemsTheirFolderAndSelection) {
    struct Case {
        const char* name;
        const char* hit;
        bool aSelected;
        bool selectionInterface;
        bool allowWindows;
        std::optional<QString> windowFolder;
        std::vector<QString> paths;
        bool onDesktop;
        std::size_t selectedElements;
    };
    const Case cases[] = {
        {"an unselected item alone", "a", false, true, true, "/w", {"/w/a.pdf"}, false, 0},
        {"a selected item brings the selection, itself first",
         "a",
         true,
         true,
         true,
         "/w",
         {"/w/a.pdf", "/w/b.pdf", "/w/c.png"},
         false,
         3},
        {"without the Selection interface the selected children count",
         "a",
         true,
         false,
         true,
         "/w",
         {"/w/a.pdf", "/w/b.pdf", "/w/c.png"},
         false,
         3},
        {"the walk climbs from a child to its item", "aIcon", false, true, true, "/w", {"/w/a.pdf"}, false, 0},
        {"an item named by its child", "cell", false, true, true, "/w", {"/w/d.md"}, false, 0},
        {"a name that is no file is no item", "gone", false, true, true, "/w", {}, false, 0},
        {"a name that is not one component is no item", "path", false, true, true, "/w", {}, false, 0},
        {"a stop role ends the walk", "scroll", false, true, true, "/w", {}, false, 0},
        {"windows may be left out", "a", false, true, false, "/w", {}, false, 0},
        {"the Desktop's folder for an icon there", "a", false, true, false, std::nullopt, {"/desk/a.pdf"}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTree tree = windowTree(c.aSelected, c.selectionInterface);
        const auto target = FinderAX::targetFrom(tree, FakeTree::e(c.hit), c.allowWindows, places(c.windowFolder));
        if (c.paths.empty()) {
            EXPECT_FALSE(target);
            continue;
        }
        ASSERT_TRUE(target);
        EXPECT_EQ(target->paths, c.paths);
        EXPECT_EQ(target->onDesktop, c.onDesktop);
        EXPECT_EQ(target->selectedElements.size(), c.selectedElements);
    }
    FakeTree tree = windowTree(false, true);
    EXPECT_EQ(FinderAX::targetFrom(tree, FakeTree::e("a"), true, places("/w"))->iconFrame, Rect(10, 20, 64, 80));
}

TEST(FinderAX, WindowFolders) {
    using Windows = std::vector<std::pair<std::string, std::vector<std::string>>>;
    struct Case {
        const char* name;
        Windows windows;
        std::string objectPath;
        std::optional<QString> folder;
    };
    const Case cases[] = {
        {"the window's first location",
         {{"/w/1", {"file:///tmp/a", "file:///tmp/b"}}, {"/w/2", {"file:///x"}}},
         "/w/1",
         QStringLiteral("/tmp/a")},
        {"another window",
         {{"/w/1", {"file:///tmp/a"}}, {"/w/2", {"file:///x/y%20z"}}},
         "/w/2",
         QStringLiteral("/x/y z")},
        {"the only window when none matches", {{"/w/1", {"file:///only"}}}, "", QStringLiteral("/only")},
        {"no match among several", {{"/w/1", {"file:///a"}}, {"/w/2", {"file:///b"}}}, "/w/3", std::nullopt},
        {"not a local folder", {{"/w/1", {"sftp://host/dir"}}}, "/w/1", std::nullopt},
        {"no windows", {}, "/w/1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FinderAX::windowFolder(c.windows, c.objectPath), c.folder);
    }
}

}  // namespace
}  // namespace zelk
