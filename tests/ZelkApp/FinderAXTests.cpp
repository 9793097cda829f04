/*
 * Checks how an element or a point in an accessibility tree becomes the files a press refers to.
 * FakeTree answers the Tree interface from a map of nodes, windowTree and gtk4Tree fill it with
 * two kinds of window, and places() supplies the folders and a fixed set of existing files.
 * targetFrom starts at a given element and climbs, while targetIn starts from a window and a
 * point. The last test covers how a window's folder is picked from a list of windows and their
 * locations.
 */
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
    // A node with an empty parent is a root. One without a frame has no extents, and a node is
    // unselected and visible unless told otherwise.
    struct Node {
        unsigned role;
        std::string name;
        std::string parent;
        bool selected = false;
        std::optional<Rect> frame;
        bool hidden = false;
    };

    void add(const std::string& id, Node node) {
        nodes_[id] = node;
        order_.push_back(id);
    }
    // The Selection interface of a container.
    std::map<std::string, std::vector<std::string>> selection;

    // The node's id serves as the element's path, and lookups go by that path alone, so the bus
    // name can be the same for all of them.
    static Element e(const std::string& id) { return {":1.5", id}; }

    std::optional<unsigned> role(const Element& x) override {
        return node(x) ? std::optional(node(x)->role) : std::nullopt;
    }
    std::optional<std::string> name(const Element& x) override {
        return node(x) ? std::optional(node(x)->name) : std::nullopt;
    }
    // No parent is reported for a root or an unknown element, which gives an upward walk its end.
    std::optional<Element> parent(const Element& x) override {
        if (!node(x) || node(x)->parent.empty()) return std::nullopt;
        return e(node(x)->parent);
    }
    // Children come in the order they were added, since iterating the map itself would sort them
    // by id.
    std::vector<Element> children(const Element& x) override {
        std::vector<Element> result;
        for (const std::string& id : order_)
            if (nodes_[id].parent == x.path) result.push_back(e(id));
        return result;
    }
    bool selected(const Element& x) override { return node(x) && node(x)->selected; }
    // Nothing means that the container has no Selection interface, which is different from an
    // empty list, where the interface exists and nothing is selected.
    std::optional<std::vector<Element>> selectedChildren(const Element& x) override {
        const auto it = selection.find(x.path);
        if (it == selection.end()) return std::nullopt;
        std::vector<Element> result;
        for (const std::string& id : it->second) result.push_back(e(id));
        return result;
    }
    std::optional<Rect> extents(const Element& x) override { return node(x) ? node(x)->frame : std::nullopt; }
    bool visible(const Element& x) override { return node(x) && !node(x)->hidden; }
    // The toolkit's lookup at a point: `hit` when set, else nothing (as GTK 4 answers
    // before its tree has been listed).
    std::optional<Element> elementAt(const Element&, Point) override {
        return hit.empty() ? std::nullopt : std::optional(e(hit));
    }
    std::string hit;

private:
    // Null for an unknown id, which is why the accessors test the result before reading from it.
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
    // Of the list items only this one has a frame, which the iconFrame check at the end of the
    // first test compares against.
    t.add("a", {ATSPI_ROLE_LIST_ITEM, "a.pdf", "list", aSelected, Rect(10, 20, 64, 80)});
    t.add("b", {ATSPI_ROLE_LIST_ITEM, "b.pdf", "list", true});
    t.add("c", {ATSPI_ROLE_LIST_ITEM, "c.png", "list", true});
    t.add("gone", {ATSPI_ROLE_LIST_ITEM, "gone.txt", "list"});
    t.add("cell", {ATSPI_ROLE_TABLE_CELL, "", "list", false, Rect(1, 2, 3, 4)});
    t.add("cellLabel", {ATSPI_ROLE_LABEL, "d.md", "cell"});
    t.add("aIcon", {ATSPI_ROLE_IMAGE, "", "a"});
    t.add("path", {ATSPI_ROLE_LIST_ITEM, "../etc.pdf", "list"});
    // The pressed item is put second on purpose: the container reports b, a, c while the test
    // expects a, b, c, so the result shows that the pressed item was moved to the front.
    if (selectionInterface)
        t.selection["list"] = aSelected ? std::vector<std::string>{"b", "a", "c"} : std::vector<std::string>{"b", "c"};
    return t;
}

FinderAX::Places places(std::optional<QString> window) {
    // a.pdf exists in both folders, so the folder in the resulting path tells which of the two was
    // used.
    const std::set<QString> existing = {"/w/a.pdf", "/w/b.pdf", "/w/c.png", "/w/d.md", "/desk/a.pdf"};
    // The set is captured by value because the predicate is called after this function has
    // returned.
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
    // A press on aIcon, an image without a name, has to climb to its parent a to find a file name.
    // With allowWindows false the same element a gives nothing while a window folder is known, and
    // gives /desk/a.pdf with onDesktop set when there is none.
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
        // No paths in a case stands for no target at all, so the loop goes on before anything is
        // dereferenced.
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

// The shapes of a GTK 4 file manager's views, as Nautilus 43 lays them out: the grid's
// cell is selected and holds the cell that carries the name, with the picture under
// the pointer five levels below it; a list row is selected and carries the name in a
// filler of its first cell, and its cells are selected with it. The stack's other page
// (hidden) lies at the same place.
FakeTree gtk4Tree(bool list, std::set<std::string> selected) {
    FakeTree t;
    auto sel = [&](const std::string& id) { return selected.count(id) > 0; };
    t.add("frame", {ATSPI_ROLE_FRAME, "docs", "", false, Rect(0, 0, 880, 540)});
    t.add("page0", {ATSPI_ROLE_PANEL, "GtkStackPage", "frame"});
    // The hidden page covers the same area as the scroll pane and its label names an existing
    // file. A search that ignored visible() could therefore answer a.pdf even for the blank spot
    // at 700, 400.
    t.add("hidden", {ATSPI_ROLE_PANEL, "", "page0", false, Rect(241, 47, 639, 493), true});
    t.add("hiddenLabel", {ATSPI_ROLE_LABEL, "a.pdf", "hidden", false, Rect(241, 47, 639, 493), true});
    t.add("page1", {ATSPI_ROLE_PANEL, "GtkStackPage", "frame"});
    t.add("scroll", {ATSPI_ROLE_SCROLL_PANE, "", "page1", false, Rect(241, 47, 639, 493)});
    // The numbers are the left edges of the two grid cells. Each is 144 wide, so they span 260 to
    // 404 and 412 to 556: a press at x 300 falls in the first, one at 460 in the second, and one
    // at 700 in neither.
    for (const auto& [file, x] : {std::pair<std::string, double>{"a.pdf", 260}, {"b.pdf", 412}}) {
        if (!list) {
            t.add("view", {ATSPI_ROLE_TABLE, "GtkGridView", "scroll", false, Rect(256, 62, 609, 463)});
            // The selected flag sits on this outer cell, whose own name is no file. The file name
            // is one level further down, so selection and name have to be brought together from
            // two elements.
            t.add("grid" + file, {ATSPI_ROLE_TABLE_CELL, "NautilusGridCell", "view", sel(file), Rect(x, 65, 144, 130)});
            t.add("named" + file, {ATSPI_ROLE_TABLE_CELL, file, "grid" + file, false, Rect(x + 6, 71, 132, 118)});
            std::string parent = "named" + file;
            // Four nested panels of equal size put the picture five levels below the named cell.
            // After the loop parent holds the innermost panel's id, which ends in pppp.
            for (int i = 0; i < 4; ++i) {
                t.add(parent + "p", {ATSPI_ROLE_PANEL, "", parent, false, Rect(x + 24, 71, 96, 96)});
                parent += "p";
            }
            t.add("picture" + file, {ATSPI_ROLE_IMAGE, "GtkPicture", parent, false, Rect(x + 24, 71, 96, 96)});
            // The label hangs from the second panel but lies below it: the panel covers y 71 to
            // 167 and the label 173 to 189. A press at 300, 180 is thus inside the named cell and
            // the label, yet outside the label's own parent.
            t.add("label" + file, {ATSPI_ROLE_LABEL, file, "named" + file + "pp", false, Rect(x + 6, 173, 132, 16)});
        } else {
            // The rows cover y 93 to 137 and 145 to 189, so a press at y 115 meets a.pdf and one
            // at 165 meets b.pdf.
            const double y = x == 260 ? 93 : 145;
            t.add("view", {ATSPI_ROLE_LIST, "GtkColumnListView", "scroll", false, Rect(241, 89, 639, 427)});
            t.add("row" + file, {ATSPI_ROLE_TABLE_ROW, "NautilusNameCell", "view", sel(file), Rect(265, y, 591, 44)});
            t.add("cell" + file,
                  {ATSPI_ROLE_TABLE_CELL, "GtkColumnViewCell", "row" + file, sel(file), Rect(265, y, 428, 44)});
            t.add("named" + file, {ATSPI_ROLE_FILLER, file, "cell" + file, false, Rect(271, y + 6, 416, 32)});
            t.add("box" + file, {ATSPI_ROLE_PANEL, "", "named" + file, false, Rect(271, y + 6, 32, 32)});
            t.add("picture" + file, {ATSPI_ROLE_IMAGE, "GtkPicture", "box" + file, false, Rect(271, y + 6, 32, 32)});
            // This column starts at x 694, and a press at x 720 lands here, where nothing names
            // the file. The answer has to come from the row, whose first cell holds the name.
            t.add("size" + file,
                  {ATSPI_ROLE_TABLE_CELL, "GtkColumnViewCell", "row" + file, sel(file), Rect(694, y, 68, 44)});
            t.add("sizeLabel" + file, {ATSPI_ROLE_LABEL, "21 bytes", "size" + file, false, Rect(700, y + 14, 56, 16)});
        }
    }
    // No selection entry is filled in, so selectedChildren reports no interface and the selected
    // flags are what remains to tell the selection.
    return t;
}

TEST(FinderAX, ItemsOfGtk4ViewsWhereverTheyArePressed) {
    struct Case {
        const char* name;
        bool list;
        std::set<std::string> selected;
        const char* hit;  // the toolkit's element at the point; "" for none
        Point p;
        std::vector<QString> paths;
    };
    // With both icons selected, a press on the second gives b.pdf before a.pdf. A selected row
    // also has selected cells, and still each file may appear just once.
    const Case cases[] = {
        {"the picture of an icon", false, {}, "picturea.pdf", {300, 100}, {"/w/a.pdf"}},
        {"the picture of an icon, the toolkit finding nothing", false, {}, "", {300, 100}, {"/w/a.pdf"}},
        {"the name below an icon", false, {}, "", {300, 180}, {"/w/a.pdf"}},
        {"the second icon", false, {}, "", {460, 100}, {"/w/b.pdf"}},
        {"between icons is no item", false, {}, "", {700, 400}, {}},
        {"one of two selected icons", false, {"a.pdf", "b.pdf"}, "", {460, 100}, {"/w/b.pdf", "/w/a.pdf"}},
        {"an icon beside a selected one", false, {"b.pdf"}, "", {300, 100}, {"/w/a.pdf"}},
        {"the picture of a row", true, {}, "", {280, 115}, {"/w/a.pdf"}},
        {"another column of a row", true, {}, "", {720, 165}, {"/w/b.pdf"}},
        {"one of two selected rows", true, {"a.pdf", "b.pdf"}, "", {720, 115}, {"/w/a.pdf", "/w/b.pdf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTree tree = gtk4Tree(c.list, c.selected);
        // An empty hit makes elementAt answer nothing, so the item must be found from the extents
        // of the elements.
        tree.hit = c.hit;
        const auto target = FinderAX::targetIn(tree, FakeTree::e("frame"), c.p, true, places("/w"));
        if (c.paths.empty()) {
            EXPECT_FALSE(target);
            continue;
        }
        ASSERT_TRUE(target);
        EXPECT_EQ(target->paths, c.paths);
    }
}

TEST(FinderAX, WindowFolders) {
    using Windows = std::vector<std::pair<std::string, std::vector<std::string>>>;
    struct Case {
        const char* name;
        Windows windows;
        std::string objectPath;
        std::optional<QString> folder;
    };
    // Locations are URLs: percent escapes are decoded, as y%20z becomes y z, and one that is not a
    // local file gives no folder. A single window is taken even if its path does not match, but
    // among several a mismatch gives nothing.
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
