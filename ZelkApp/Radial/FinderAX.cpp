// GLib before Qt: Qt's "signals" keyword would rewrite a field of the D-Bus headers.
#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include "ZelkApp/Radial/FinderAX.h"

#include "ZelkApp/Desktop/DesktopFolder.h"
#include "ZelkApp/Desktop/DesktopPlacer.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zelk::FinderAX {

namespace {

// The element at the point counts as the first, so the walk reaches at most seven parents above
// it.
constexpr int kItemWalk = 8;
// Counted from the item's parent; rows and cells that are passed over use up rounds too.
constexpr int kSelectionWalk = 8;
// Rounds of asking for the element at a point, one inside the other; at the limit the deepest
// answer so far stands.
constexpr int kDescent = 16;
// How far below a row or a selected element its name is looked for.
constexpr int kNameDepth = 3;
// Counted over the levels of one search together, not per level.
constexpr int kNameNodes = 32;
// Elements the search by extents examines, and how deep it goes.
constexpr int kSearchBudget = 400;
constexpr int kSearchDepth = 40;
// Containers with more children than this are not searched for selected ones.
constexpr int kSelectionScan = 2000;
// Applies to one call. The calls block and run one after another, so the time of a whole lookup
// grows with the number of elements it asks.
constexpr int kTimeoutMs = 250;

// AT-SPI's way of saying "no object"; reference() turns it into an absent element.
const char* const kNullPath = "/org/a11y/atspi/null";
const char* const kRegistry = "org.a11y.atspi.Registry";
const char* const kRoot = "/org/a11y/atspi/accessible/root";
const char* const kAccessible = "org.a11y.atspi.Accessible";
const char* const kComponent = "org.a11y.atspi.Component";
const char* const kSelection = "org.a11y.atspi.Selection";

// The file a display name stands for in `folder`, when it exists.
std::optional<QString> fileFor(const std::optional<std::string>& name, const QString& folder, const Places& places) {
    // An empty name would join to the folder itself, which exists and would pass as a file; an
    // empty folder would make the path relative to the process's working directory.
    if (!name || name->empty() || folder.isEmpty()) return std::nullopt;
    const QString file = QString::fromStdString(*name);
    // A display name is one path component; anything else is not a file of this folder.
    if (file.contains(QLatin1Char('/')) || file == QLatin1String(".") || file == QLatin1String(".."))
        return std::nullopt;
    const QString path = QDir(folder).filePath(file);
    // Without an exists function a well-formed name is accepted unchecked.
    if (places.exists && !places.exists(path)) return std::nullopt;
    return path;
}

// The element's own file, else the first that an element at most `depth` levels below it
// names, nearer ones first.
std::optional<QString> fileOf(Tree& tree, const Element& e, const QString& folder, const Places& places,
                              int depth = 1) {
    if (auto own = fileFor(tree.name(e), folder, places)) return own;
    // Breadth first: `level` holds the elements whose children are looked at next. Depth 1
    // therefore asks the direct children, and depth 3 also reaches a label inside a cell inside a
    // row's child.
    std::vector<Element> level = {e};
    int examined = 0;
    for (int d = 0; d < depth && !level.empty(); ++d) {
        std::vector<Element> next;
        for (const Element& parent : level) {
            for (const Element& child : tree.children(parent)) {
                // Gives up the whole search, not just this level: the 33rd descendant ends it even
                // if it would have named a file.
                if (++examined > kNameNodes) return std::nullopt;
                if (auto file = fileFor(tree.name(child), folder, places)) return file;
                next.push_back(child);
            }
        }
        level = std::move(next);
    }
    return std::nullopt;
}

// A row or cell of a view, which may carry its file's name in a cell or label below it.
bool isRow(std::optional<unsigned> role) {
    return role == ATSPI_ROLE_TABLE_ROW || role == ATSPI_ROLE_LIST_ITEM || role == ATSPI_ROLE_TREE_ITEM ||
           role == ATSPI_ROLE_TABLE_CELL;
}

// ---- GDBus helpers ----

struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantDeleter {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Connection = std::unique_ptr<GDBusConnection, ObjectDeleter>;
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

// One blocking call. The floating `parameters` are consumed by GDBus, so callers do not release
// them. The result is the reply tuple, or null on an error, a time-out or a reply of another type
// than `replyType`; callers need no separate error path. NO_AUTO_START keeps a question from
// launching a service that is not running.
Variant call(GDBusConnection* bus, const std::string& name, const std::string& path, const char* interface,
             const char* method, GVariant* parameters, const char* replyType) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), interface, method, parameters,
                                                  G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  kTimeoutMs, nullptr, &error);
    if (error) g_error_free(error);
    return Variant(reply);
}

Variant property(GDBusConnection* bus, const std::string& name, const std::string& path, const char* interface,
                 const char* key) {
    Variant reply =
        call(bus, name, path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, key), "(v)");
    if (!reply) return nullptr;
    // Get answers with a tuple around a variant around the value, so two layers come off. Each
    // step returns a reference of its own, which lets the value outlive the reply and the box. Its
    // type is still unchecked here; callers test it before reading.
    Variant boxed(g_variant_get_child_value(reply.get(), 0));
    return Variant(g_variant_get_variant(boxed.get()));
}

// Accepts null, so the result of a failed property() can be passed straight in. The strings are
// borrowed from `value`, and Element copies them before the caller releases it.
std::optional<Element> reference(GVariant* value) {
    if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE("(so)"))) return std::nullopt;
    const gchar* bus = nullptr;
    const gchar* path = nullptr;
    g_variant_get(value, "(&s&o)", &bus, &path);
    if (!bus || !path || g_strcmp0(path, kNullPath) == 0 || !*bus) return std::nullopt;
    return Element{bus, path};
}

// The name must be one known on `bus`: the session bus and the accessibility bus number their
// connections separately.
std::optional<int> connectionPid(GDBusConnection* bus, const std::string& name) {
    Variant reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), "(u)");
    if (!reply) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply.get(), "(u)", &pid);
    return int(pid);
}

// The session bus serves just to ask for the address; the accessibility bus is a separate message
// bus. Each call opens a new connection, owned by the caller, and null stands for a failure at any
// step.
Connection accessibilityBus() {
    GError* error = nullptr;
    Connection session(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (error) g_error_free(error);
    if (!session) return nullptr;
    Variant reply = call(session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, "(s)");
    if (!reply) return nullptr;
    const gchar* address = nullptr;
    g_variant_get(reply.get(), "(&s)", &address);
    // g_error_free leaves the pointer dangling, and GLib requires a null error on entry.
    error = nullptr;
    // Both flags are needed to talk to a bus daemon: one authenticates as the client side, the
    // other sends the initial Hello that gives the connection its name.
    Connection bus(
        g_dbus_connection_new_for_address_sync(address,
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &error));
    if (error) g_error_free(error);
    return bus;
}

// The accessibility tree of one desktop over its bus. Toolkits differ in their
// coordinates: Qt and GTK 3 answer in screen coordinates, GTK 4 answers relative to its
// window whatever it is asked. A window's frame tells which: its screen extents either
// lie where the window is, or start at the window's own corner.
class AtspiTree : public Tree {
public:
    // The connection is borrowed and must outlive the tree. Until learnCoordinates has run,
    // answers are taken as screen coordinates.
    AtspiTree(GDBusConnection* bus, const Window& window)
        : bus_(bus), origin_(window.contentOrigin), size_(window.contentSize), screen_(window.primaryOrigin) {}

    // Decides the coordinates from the window's top-level object.
    void learnCoordinates(const Element& frame) {
        // Run this once per tree, before extents() or elementAt(): the inset found below is added
        // to origin_, so a second run could shift it again. If the question fails, screen
        // coordinates stay in force.
        Variant reply = call(bus_, frame.bus, frame.path, kComponent, "GetExtents",
                             g_variant_new("(u)", ATSPI_COORD_TYPE_SCREEN), "((iiii))");
        relative_ = false;
        if (!reply) return;
        gint32 x = 0, y = 0, w = 0, h = 0;
        g_variant_get(reply.get(), "((iiii))", &x, &y, &w, &h);
        // With the primary display at (1920, 0) on the root window and the window at (300, 200), a
        // toolkit with screen coordinates answers (2220, 200), which becomes (300, 200) and
        // matches. One that answers (0, 0) gives (-1920, 0), no match, and is taken as relative.
        const Point at{x - screen_.x, y - screen_.y};
        const bool whereTheWindowIs = std::abs(at.x - origin_.x) <= 2 && std::abs(at.y - origin_.y) <= 2;
        // A match with the window's place wins over a corner near zero; when both hold, the window
        // lies at the root's own corner. When neither holds, screen coordinates are kept.
        relative_ = !whereTheWindowIs && std::abs(x) <= 2 && std::abs(y) <= 2;
        // A client-side frame that the toolkit does not declare (GTK 4 under a window
        // manager without _GTK_FRAME_EXTENTS) lies evenly around the window's content.
        if (relative_ && w > 0 && h > 0) {
            // Content 852 wide around a frame of 800 moves the origin right by 26. A frame as
            // large as the content or larger leaves it alone.
            if (size_.width > w) origin_.x += std::floor((size_.width - w) / 2);
            if (size_.height > h) origin_.y += std::floor((size_.height - h) / 2);
        }
    }

    std::optional<unsigned> role(const Element& e) override {
        Variant reply = call(bus_, e.bus, e.path, kAccessible, "GetRole", nullptr, "(u)");
        if (!reply) return std::nullopt;
        guint32 value = 0;
        g_variant_get(reply.get(), "(u)", &value);
        return value;
    }

    std::optional<std::string> name(const Element& e) override {
        Variant value = property(bus_, e.bus, e.path, kAccessible, "Name");
        // call() has checked only that some variant came back, and g_variant_get_string needs an
        // actual string.
        if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
        return std::string(g_variant_get_string(value.get(), nullptr));
    }

    std::optional<Element> parent(const Element& e) override {
        Variant value = property(bus_, e.bus, e.path, kAccessible, "Parent");
        return reference(value.get());
    }

    // Empty for a failed call as well as for an element without children; the walks treat the two
    // alike.
    std::vector<Element> children(const Element& e) override {
        std::vector<Element> result;
        Variant reply = call(bus_, e.bus, e.path, kAccessible, "GetChildren", nullptr, "(a(so))");
        if (!reply) return result;
        Variant list(g_variant_get_child_value(reply.get(), 0));
        const gsize count = g_variant_n_children(list.get());
        for (gsize i = 0; i < count; ++i) {
            Variant child(g_variant_get_child_value(list.get(), i));
            // Null references are dropped, so the list can be shorter than the reply.
            if (auto element = reference(child.get())) result.push_back(*element);
        }
        return result;
    }

    bool selected(const Element& e) override { return hasState(e, ATSPI_STATE_SELECTED); }
    bool visible(const Element& e) override { return hasState(e, ATSPI_STATE_VISIBLE); }

    std::optional<std::vector<Element>> selectedChildren(const Element& e) override {
        Variant count = property(bus_, e.bus, e.path, kSelection, "NSelectedChildren");
        if (!count || !g_variant_is_of_type(count.get(), G_VARIANT_TYPE_INT32)) return std::nullopt;
        // A larger selection is cut to its first 2000 elements, since every one costs a call. A
        // negative count gives an empty list.
        const gint32 n = std::min(g_variant_get_int32(count.get()), gint32(kSelectionScan));
        std::vector<Element> result;
        for (gint32 i = 0; i < n; ++i) {
            Variant reply =
                call(bus_, e.bus, e.path, kSelection, "GetSelectedChild", g_variant_new("(i)", i), "((so))");
            if (!reply) return std::nullopt;
            Variant ref(g_variant_get_child_value(reply.get(), 0));
            std::optional<Element> element = reference(ref.get());
            // GTK 4's list views count every selected row but hand out only some of them:
            // an interface that leaves a gap is no answer.
            if (!element) return std::nullopt;
            result.push_back(*element);
        }
        return result;
    }

    std::optional<Rect> extents(const Element& e) override {
        Variant reply =
            call(bus_, e.bus, e.path, kComponent, "GetExtents", g_variant_new("(u)", coordType()), "((iiii))");
        if (!reply) return std::nullopt;
        gint32 x = 0, y = 0, w = 0, h = 0;
        g_variant_get(reply.get(), "((iiii))", &x, &y, &w, &h);
        // An empty rectangle counts as no extents, so the search by extents looks through the
        // element instead of ruling it out.
        if (w <= 0 || h <= 0) return std::nullopt;
        // Relative: origin (326, 226) and an answer of (10, 40) give (336, 266). Screen: a primary
        // origin of (1920, 0) and an answer of (2230, 240) give (310, 240).
        const Point base = relative_ ? origin_ : Point{-screen_.x, -screen_.y};
        return Rect(base.x + x, base.y + y, w, h);
    }

    std::optional<Element> elementAt(const Element& top, Point p) override {
        // The inverse of the conversion in extents(); the two must change together.
        const Point q = relative_ ? Point{p.x - origin_.x, p.y - origin_.y} : Point{p.x + screen_.x, p.y + screen_.y};
        const auto x = gint32(std::lround(q.x));
        const auto y = gint32(std::lround(q.y));
        Element current = top;
        bool found = false;
        for (int depth = 0; depth < kDescent; ++depth) {
            // An answer may be just one level down, so the question is repeated inside each answer
            // until it fails, names nothing or names the element itself.
            Variant reply = call(bus_, current.bus, current.path, kComponent, "GetAccessibleAtPoint",
                                 g_variant_new("(iiu)", x, y, coordType()), "((so))");
            if (!reply) break;
            Variant ref(g_variant_get_child_value(reply.get(), 0));
            const std::optional<Element> next = reference(ref.get());
            if (!next || *next == current) break;
            current = *next;
            found = true;
        }
        // `top` itself is no answer: absence here sends targetIn to its search by extents.
        if (!found) return std::nullopt;
        return current;
    }

    // The top-level objects (frames, windows, dialogs) of the application of `pid`.
    std::vector<Element> framesOf(int pid) {
        std::vector<Element> frames;
        // The children of the registry's root are the running applications, each with its own bus
        // name.
        for (const Element& app : children(Element{kRegistry, kRoot})) {
            // A process that cannot be determined compares unequal and is passed over too.
            if (connectionPid(bus_, app.bus) != pid) continue;
            for (const Element& child : children(Element{app.bus, kRoot})) frames.push_back(child);
        }
        return frames;
    }

private:
    unsigned coordType() const { return relative_ ? ATSPI_COORD_TYPE_WINDOW : ATSPI_COORD_TYPE_SCREEN; }

    // The states come as an array of 32-bit words, lowest bits first: bit 40 is bit 8 of word 1. A
    // failed call or an array too short for the bit reads as not set.
    bool hasState(const Element& e, unsigned bit) {
        Variant reply = call(bus_, e.bus, e.path, kAccessible, "GetState", nullptr, "(au)");
        if (!reply) return false;
        Variant words(g_variant_get_child_value(reply.get(), 0));
        if (g_variant_n_children(words.get()) <= bit / 32) return false;
        guint32 word = 0;
        g_variant_get_child(words.get(), bit / 32, "u", &word);
        return (word >> (bit % 32)) & 1u;
    }

    GDBusConnection* bus_;
    Point origin_;
    Size size_;
    Point screen_;
    bool relative_ = false;
};

// The first icon whose stored frame holds the point and whose file still exists. Stored positions
// say nothing about selection, so the target has one path and no selected elements.
std::optional<Target> desktopIconFromMetadata(Point p, const QString& desktopFolder) {
    for (const DesktopPlacer::Icon& icon : DesktopPlacer::readIcons(desktopFolder)) {
        if (icon.path.isEmpty() || !icon.frame.contains(p)) continue;
        if (!QFileInfo::exists(icon.path)) continue;
        return Target{{icon.path}, icon.frame, true, {}};
    }
    return std::nullopt;
}

}  // namespace

// `stop` ends the upward walk without an item, `item` is worth searching for a file name, and
// `other` is passed through. An `item` role that yields no file does not end the walk either.
RoleGroup roleGroup(unsigned role) {
    switch (role) {
        case ATSPI_ROLE_SCROLL_PANE:
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
        case ATSPI_ROLE_DIALOG:
        case ATSPI_ROLE_APPLICATION:
        case ATSPI_ROLE_SPLIT_PANE:
            return RoleGroup::stop;
        case ATSPI_ROLE_ICON:
        case ATSPI_ROLE_IMAGE:
        case ATSPI_ROLE_LIST_ITEM:
        case ATSPI_ROLE_TABLE_ROW:
        case ATSPI_ROLE_TREE_ITEM:
        case ATSPI_ROLE_TABLE_CELL:
        case ATSPI_ROLE_LABEL:
        case ATSPI_ROLE_STATIC:
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_PANEL:
        case ATSPI_ROLE_FILLER:
            return RoleGroup::item;
        default:
            return RoleGroup::other;
    }
}

std::optional<QString> windowFolder(const std::vector<std::pair<std::string, std::vector<std::string>>>& windows,
                                    const std::string& windowObjectPath) {
    // Points into `windows`. If an object path is listed twice, the later entry wins.
    const std::vector<std::string>* locations = nullptr;
    for (const auto& [path, list] : windows)
        if (!windowObjectPath.empty() && path == windowObjectPath) locations = &list;
    // With several windows and no match there is no guess: names would be joined to another
    // window's folder. A matched window without locations gives none as well.
    if (!locations && windows.size() == 1) locations = &windows.front().second;
    if (!locations || locations->empty()) return std::nullopt;
    const QUrl url(QString::fromStdString(locations->front()));
    if (!url.isLocalFile()) return std::nullopt;
    return QDir::cleanPath(url.toLocalFile());
}

// Two walks upwards: the first goes from the hit to an element that names an existing file, the
// second from that item to the container that reports a selection. Failing the first gives no
// target; failing the second still gives the pressed file alone.
std::optional<Target> targetFrom(Tree& tree, const Element& hit, bool allowWindows, const Places& places) {
    const bool onDesktop = !places.windowFolder;
    if (!onDesktop && !allowWindows) return std::nullopt;
    const QString folder = onDesktop ? places.desktopFolder : *places.windowFolder;

    std::optional<Element> item;
    std::optional<QString> file;
    std::optional<Element> current = hit;
    for (int i = 0; i < kItemWalk && current; ++i) {
        const std::optional<unsigned> role = tree.role(*current);
        const RoleGroup group = role ? roleGroup(*role) : RoleGroup::other;
        // Tested before any name, so a window titled like a file in its folder is never taken for
        // the item.
        if (group == RoleGroup::stop) return std::nullopt;
        if (group == RoleGroup::item) {
            // Only rows and cells are searched deeply. A panel around a whole view searched that
            // way could return the view's first file, wherever the press was.
            if ((file = fileOf(tree, *current, folder, places, isRow(role) ? kNameDepth : 1))) {
                item = current;
                break;
            }
        }
        current = tree.parent(*current);
    }
    if (!item) return std::nullopt;

    Target target;
    target.paths.push_back(*file);
    target.onDesktop = onDesktop;
    // The selection's container holds the pressed item some levels down; the view marks
    // as selected whichever of those levels is its own child. A row or cell is no such
    // container: a selected row marks its own cells selected too.
    bool pressedSelected = tree.selected(*item);
    // The element on the path directly under `container`; both move up together.
    Element below = *item;
    std::optional<Element> container = tree.parent(*item);
    for (int i = 0; i < kSelectionWalk && container; ++i) {
        // Gathers the mark from each level passed. For a label in a cell of a selected row,
        // neither label nor cell need be marked: once the container is the table, `below` is the
        // row and its mark counts.
        const bool belowSelected = below == *item ? pressedSelected : tree.selected(below);
        pressedSelected = pressedSelected || belowSelected;
        if (isRow(tree.role(*container))) {
            below = *container;
            container = tree.parent(*container);
            continue;
        }
        std::vector<Element> selection = tree.selectedChildren(*container).value_or(std::vector<Element>{});
        // Reached for a missing or failing Selection interface and for an empty one. Children are
        // scanned only if the one on the path is marked, since otherwise this container holds no
        // mark for the pressed item.
        if (selection.empty() && belowSelected) {
            const std::vector<Element> children = tree.children(*container);
            if (int(children.size()) <= kSelectionScan)
                for (const Element& child : children)
                    if (tree.selected(child)) selection.push_back(child);
        }
        if (!selection.empty()) {
            // A container with a selection ends the walk either way. If the pressed item is not
            // part of it, the target keeps just the pressed file.
            if (pressedSelected) {
                // Elements that name no file stay in this list but add no path, so the two lists
                // can differ in length. With A, B and C selected and B pressed, the paths are B,
                // A, C.
                target.selectedElements = selection;
                for (const Element& element : selection) {
                    const std::optional<QString> path = fileOf(tree, element, folder, places, kNameDepth);
                    if (path && std::find(target.paths.begin(), target.paths.end(), *path) == target.paths.end())
                        target.paths.push_back(*path);
                }
            }
            break;
        }
        below = *container;
        container = tree.parent(*container);
    }
    // Missing extents leave the frame empty and do not discard the target.
    target.iconFrame = tree.extents(*item);
    return target;
}

namespace {

// Depth first through the elements whose extents hold the point, topmost (last) child
// first; each element with no such child is tried as the element at the point. Elements
// without extents of their own (the pages of a stack) are looked through.
struct ExtentSearch {
    Tree& tree;
    Point p;
    bool allowWindows;
    const Places& places;
    // Shared by the whole recursion; one is spent for each child looked at, before its extents are
    // asked.
    int budget = kSearchBudget;

    std::optional<Target> from(const Element& e, int depth) {
        // Stays true until a visible child with extents holding the point turns up. Children
        // without extents do not clear it, so an element whose pages led nowhere is still tried
        // itself.
        bool leaf = true;
        if (depth < kSearchDepth) {
            const std::vector<Element> children = tree.children(e);
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                if (--budget < 0) return std::nullopt;
                const std::optional<Rect> frame = tree.extents(*it);
                if (frame && !frame->contains(p)) continue;
                if (!tree.visible(*it)) continue;
                if (frame) leaf = false;
                if (auto found = from(*it, depth + 1)) return found;
                // Tells a spent budget from a branch without an item; otherwise this element could
                // still be tried below.
                if (budget < 0) return std::nullopt;
            }
        }
        // The window's own object, at depth 0, is not tried. An element with a fitting child is
        // left out because targetFrom walks up from that child anyway.
        if (leaf && depth > 0) return targetFrom(tree, e, allowWindows, places);
        return std::nullopt;
    }
};

}  // namespace

std::optional<Target> targetIn(Tree& tree, const Element& frame, Point p, bool allowWindows, const Places& places) {
    // A hit that leads to no item is not final: the search by extents runs then too.
    if (const std::optional<Element> hit = tree.elementAt(frame, p))
        if (auto found = targetFrom(tree, *hit, allowWindows, places)) return found;
    ExtentSearch search{tree, p, allowWindows, places};
    return search.from(frame, 0);
}

// Resolves the well-known name to its current owner, then asks for the owner's process. Neither
// step starts a file manager.
std::optional<int> fileManagerPid() {
    GError* error = nullptr;
    Connection session(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (error) g_error_free(error);
    if (!session) return std::nullopt;
    Variant owner = call(session.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetNameOwner", g_variant_new("(s)", "org.freedesktop.FileManager1"), "(s)");
    if (!owner) return std::nullopt;
    const gchar* name = nullptr;
    g_variant_get(owner.get(), "(&s)", &name);
    return connectionPid(session.get(), name);
}

// An empty list means no windows or any failure on the way.
std::vector<std::pair<std::string, std::vector<std::string>>> fileManagerWindows() {
    std::vector<std::pair<std::string, std::vector<std::string>>> windows;
    GError* error = nullptr;
    Connection session(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (error) g_error_free(error);
    if (!session) return windows;
    Variant value = property(session.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                             "org.freedesktop.FileManager1", "OpenWindowsWithLocations");
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE("a{sas}"))) return windows;
    GVariantIter iter;
    g_variant_iter_init(&iter, value.get());
    const gchar* path = nullptr;
    GVariantIter* locations = nullptr;
    // The path is borrowed from `value`, but g_variant_iter_next hands over a new `locations`
    // iterator every round, which has to be freed before the next.
    while (g_variant_iter_next(&iter, "{&sas}", &path, &locations)) {
        std::vector<std::string> list;
        const gchar* location = nullptr;
        while (g_variant_iter_next(locations, "&s", &location)) list.emplace_back(location);
        g_variant_iter_free(locations);
        windows.emplace_back(path, std::move(list));
    }
    return windows;
}

// Settles the folder first, then tries the accessibility tree, and for the Desktop falls back on
// stored icon positions. A window gets that far only if it belongs to the file manager and shows a
// local folder.
std::optional<Target> target(Point p, bool allowWindows, const std::optional<Window>& window,
                             std::optional<int> fileManager) {
    Places places;
    places.desktopFolder = DesktopFolder::path();
    places.exists = [](const QString& path) { return QFileInfo::exists(path); };
    const bool desktop = !window || window->desktop;
    if (!desktop) {
        // Needs no bus call, so presses on other programs' windows are turned away at once.
        if (!allowWindows || !fileManager || window->pid != *fileManager) return std::nullopt;
        places.windowFolder = windowFolder(fileManagerWindows(), window->objectPath);
        if (!places.windowFolder) return std::nullopt;
    }

    if (window) {
        // Declared in the condition, the connection lives until the end of the block and so
        // outlasts the tree that borrows it.
        if (Connection bus = accessibilityBus()) {
            AtspiTree tree(bus.get(), *window);
            std::vector<Element> frames = tree.framesOf(window->pid);
            // The frame of this window: the one named like it, else the only one.
            std::optional<Element> frame;
            // Of several frames with the same title the last one is taken.
            for (const Element& f : frames)
                if (tree.name(f) == window->title.toStdString()) frame = f;
            // Several frames and no matching title leave the choice open, and the tree is not
            // searched.
            if (!frame && frames.size() == 1) frame = frames.front();
            if (frame) {
                // Has to come before targetIn, whose points and extents depend on it.
                tree.learnCoordinates(*frame);
                if (auto found = targetIn(tree, *frame, p, allowWindows, places)) return found;
            }
        }
    }
    // The Desktop's icons without an accessible view: their stored positions.
    if (desktop) return desktopIconFromMetadata(p, places.desktopFolder);
    return std::nullopt;
}

}  // namespace zelk::FinderAX
