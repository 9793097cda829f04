#pragma once
// The file-manager item under a screen point, found through the accessibility bus (AT-SPI):
// the file or folder a press landed on, in a file-manager window or on the Desktop, its
// icon frame, and the rest of the selection when the pressed item belongs to it.
//
// The accessibility tree names items by their display names, not their paths, so a path is
// rebuilt from the item's name and its folder: the Desktop folder for an icon on the
// Desktop, and for a window the location that the file manager publishes for it
// (org.freedesktop.FileManager1's OpenWindowsWithLocations, keyed by the window's
// _GTK_WINDOW_OBJECT_PATH). A name counts as an item only when that file exists.
//
// The element at the point comes from the accessibility bus's own lookup; where that finds
// nothing (GTK 4 answers only once its tree has been listed, so a new window or view gives
// nothing at all), the elements whose extents hold the point are searched from the window
// down, topmost first. From the element found, at most 8 elements upwards lead to the item
// (a scroll pane, window, frame, application or split pane ends the walk without one): the
// first that names an existing file itself or through a child, or a row or cell of a view
// with such a name at most 3 levels below it. (GTK 4 puts the item that carries the name
// five parents above the picture under the pointer, and the name of a list row in a cell
// of its first column.) The selection is the first container at most 8 up, other than a
// row or cell (a selected row marks its cells selected too), that reports
// one (the Selection interface, else the children marked selected), when the pressed item
// or an element between it and that container is selected. Every question has a time-out
// of 0.25 s, the search below the window a budget of elements; any failure is absence.
//
// Points and frames are display coordinates: origin at the top left of the primary
// display, y growing downwards. Runs on the press thread; keeps no state.

#include "ZelkPlatform/Base/Geometry.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelk::FinderAX {

// One object of the accessibility tree: its bus name and object path.
struct Element {
    std::string bus;
    std::string path;
    bool operator==(const Element&) const = default;
};

struct Target {
    // The pressed item's file first, then the other selected files in selection order,
    // each once.
    std::vector<QString> paths;
    std::optional<Rect> iconFrame;
    bool onDesktop = false;
    // The selection's elements when the pressed item is selected; empty otherwise.
    std::vector<Element> selectedElements;
    bool operator==(const Target&) const = default;
};

// Accessibility roles, as the walks group them.
enum class RoleGroup { stop, item, other };

// The accessibility tree as the walks see it; the AT-SPI client implements it, tests fake it.
class Tree {
public:
    virtual ~Tree() = default;
    // AT-SPI role numbers.
    virtual std::optional<unsigned> role(const Element& e) = 0;
    virtual std::optional<std::string> name(const Element& e) = 0;
    virtual std::optional<Element> parent(const Element& e) = 0;
    virtual std::vector<Element> children(const Element& e) = 0;
    virtual bool selected(const Element& e) = 0;
    // The Selection interface's selected children; none when the interface is missing.
    virtual std::optional<std::vector<Element>> selectedChildren(const Element& e) = 0;
    // Display coordinates; none when the element has no extents or an empty one.
    virtual std::optional<Rect> extents(const Element& e) = 0;
    virtual bool visible(const Element& e) = 0;
    // The toolkit's own answer for the deepest element at `p` below `top`.
    virtual std::optional<Element> elementAt(const Element& top, Point p) = 0;
};

RoleGroup roleGroup(unsigned role);

// The folder a window shows, for the window's object path: the first location listed for
// it, or when no object path matches and the file manager has exactly one window, that
// window's. Locations are file: URIs; others are no folder.
std::optional<QString> windowFolder(const std::vector<std::pair<std::string, std::vector<std::string>>>& windows,
                                    const std::string& windowObjectPath);

// What a walk needs besides the tree.
struct Places {
    // The folder of the window the point lies in; none on the Desktop.
    std::optional<QString> windowFolder;
    QString desktopFolder;
    std::function<bool(const QString& path)> exists;
};

// From the element at the point: the item, where it lies and its selection. `hit` is the
// deepest element at the point. With `allowWindows` false only Desktop items count.
std::optional<Target> targetFrom(Tree& tree, const Element& hit, bool allowWindows, const Places& places);

// The item under `p` in the window whose top-level object is `frame`: from the toolkit's
// element at the point, else from the elements whose extents hold it.
std::optional<Target> targetIn(Tree& tree, const Element& frame, Point p, bool allowWindows, const Places& places);

// ---- The live desktop ----

// The process that owns org.freedesktop.FileManager1 on the session bus; none when no file
// manager runs.
std::optional<int> fileManagerPid();

// The windows the file manager reports (object path, locations), from its
// OpenWindowsWithLocations property.
std::vector<std::pair<std::string, std::vector<std::string>>> fileManagerWindows();

// The window under a point as the window list and the accessibility bus know it.
struct Window {
    int pid = 0;
    // The client window's origin in display coordinates and its size, less any client-side
    // frame the toolkit declares.
    Point contentOrigin;
    Size contentSize;
    // The primary display's origin on the root window, which accessibility's screen
    // coordinates are measured from.
    Point primaryOrigin;
    QString title;
    std::string objectPath;
    bool desktop = false;
};

// The item under `p` in `window` (none: the bare Desktop, no window there), looked up
// through the accessibility bus with the file manager's process `fileManager`.
std::optional<Target> target(Point p, bool allowWindows, const std::optional<Window>& window,
                             std::optional<int> fileManager);

}  // namespace zelk::FinderAX
