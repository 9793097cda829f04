/*
 * Asks the X server for the pointer position and converts it to bottom-left coordinates, using X
 * functions looked up at run time instead of linked. A call first rules out sessions without X11,
 * then fills the shared function table once, and only then opens a display connection of its own.
 * The pointer and the primary monitor's area are read over that connection, which is closed before
 * the result is returned. Failure at any step before the pointer is read gives nullopt, while
 * missing monitor data only falls back to the whole root window.
 */
#include "ZelkFinderSync/PointerLocation.h"

#include <X11/Xlib.h>
#include <gmodule.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace zelk::FinderSync {

namespace {

// The monitor record of RandR 1.5 (XRRGetMonitors), as libXrandr lays it out. Declared
// here because only the X core headers are a build dependency; the layout is part of the
// library's stable interface.
struct MonitorInfo {
    Atom name;
    Bool primary;
    Bool automatic;
    int noutput;
    int x;
    int y;
    int width;
    int height;
    int mwidth;
    int mheight;
    unsigned long* outputs;
};

// `usable` covers the Xlib functions alone. The two monitor functions are optional and are either
// both set or both null, so testing `getMonitors` is enough.
struct XFunctions {
    Display* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(Display*) = nullptr;
    Bool (*queryPointer)(Display*, Window, Window*, Window*, int*, int*, int*, int*, unsigned int*) = nullptr;
    int (*defaultScreen)(Display*) = nullptr;
    Window (*rootWindow)(Display*, int) = nullptr;
    int (*displayWidth)(Display*, int) = nullptr;
    int (*displayHeight)(Display*, int) = nullptr;
    MonitorInfo* (*getMonitors)(Display*, Window, Bool, int*) = nullptr;
    void (*freeMonitors)(MonitorInfo*) = nullptr;
    bool usable = false;
};

// Leaves `target` untouched on failure and accepts a null module, so a library that did not open
// needs no check of its own. The cast is unchecked: the field's signature must match the library's
// function.
template <typename F>
bool bind(GModule* module, const char* name, F& target) {
    gpointer symbol = nullptr;
    if (!module || !g_module_symbol(module, name, &symbol) || !symbol) return false;
    target = reinterpret_cast<F>(symbol);
    return true;
}

// Loaded once and kept for the life of the process (the file manager has them loaded
// already on X11).
const XFunctions& x11() {
    static XFunctions functions;
    static std::once_flag once;
    std::call_once(once, [] {
        const auto flags = static_cast<GModuleFlags>(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL);
        GModule* xlib = g_module_open("libX11.so.6", flags);
        functions.usable =
            bind(xlib, "XOpenDisplay", functions.openDisplay) && bind(xlib, "XCloseDisplay", functions.closeDisplay) &&
            bind(xlib, "XQueryPointer", functions.queryPointer) &&
            bind(xlib, "XDefaultScreen", functions.defaultScreen) && bind(xlib, "XRootWindow", functions.rootWindow) &&
            bind(xlib, "XDisplayWidth", functions.displayWidth) &&
            bind(xlib, "XDisplayHeight", functions.displayHeight);
        GModule* randr = g_module_open("libXrandr.so.2", flags);
        if (!bind(randr, "XRRGetMonitors", functions.getMonitors) ||
            !bind(randr, "XRRFreeMonitors", functions.freeMonitors)) {
            // A monitor list that could not be freed again is of no use, so one missing function
            // disables both.
            functions.getMonitors = nullptr;
            functions.freeMonitors = nullptr;
        }
    });
    return functions;
}

bool nonEmpty(const char* value) { return value && value[0] != '\0'; }

bool isX11Session() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    // Wayland is ruled out first because XWayland sets DISPLAY there too.
    if (type && std::strcmp(type, "wayland") == 0) return false;
    if (nonEmpty(std::getenv("WAYLAND_DISPLAY"))) return false;
    return nonEmpty(std::getenv("DISPLAY"));
}

// The primary monitor's area; the first monitor when none is marked primary; the whole
// root window without RandR.
Rect primaryArea(const XFunctions& x, Display* display, int screen, Window root) {
    const Rect whole(0, 0, x.displayWidth(display, screen), x.displayHeight(display, screen));
    if (!x.getMonitors) return whole;
    int count = 0;
    MonitorInfo* monitors = x.getMonitors(display, root, True, &count);
    if (!monitors) return whole;
    Rect area = whole;
    if (count > 0) {
        int chosen = 0;
        for (int i = 0; i < count; ++i)
            if (monitors[i].primary) {
                chosen = i;
                break;
            }
        const MonitorInfo& m = monitors[chosen];
        // An empty monitor area keeps the whole root window. The values are copied, since `m`
        // points into the list freed below.
        if (m.width > 0 && m.height > 0) area = Rect(m.x, m.y, m.width, m.height);
    }
    x.freeMonitors(monitors);
    return area;
}

}  // namespace

// With a primary area at (1920, 0) of 2560 x 1440, root position (2000, 100) becomes (80, 1340).
// Positions outside the primary monitor may be negative.
Point bridgePoint(int rootX, int rootY, const Rect& primary) {
    return Point{static_cast<double>(rootX) - primary.origin.x,
                 primary.origin.y + primary.size.height - static_cast<double>(rootY)};
}

std::optional<Point> pointerLocation() {
    if (!isX11Session()) return std::nullopt;
    const XFunctions& x = x11();
    if (!x.usable) return std::nullopt;
    Display* display = x.openDisplay(nullptr);
    if (!display) return std::nullopt;
    const int screen = x.defaultScreen(display);
    const Window root = x.rootWindow(display, screen);
    Window rootReturn = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned int mask = 0;
    std::optional<Point> result;
    // XQueryPointer returns False when the pointer is on another X screen, which leaves the result
    // empty.
    if (x.queryPointer(display, root, &rootReturn, &child, &rootX, &rootY, &windowX, &windowY, &mask))
        result = bridgePoint(rootX, rootY, primaryArea(x, display, screen, root));
    x.closeDisplay(display);
    return result;
}

}  // namespace zelk::FinderSync
