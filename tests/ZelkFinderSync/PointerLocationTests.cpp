/*
 * Checks pointer lookup in two layers: the arithmetic that turns an X root position into a point
 * measured from the bottom left of the primary screen, and the reading of a live pointer under
 * different session variables. The first test works on plain numbers. The second starts its own X
 * server, moves the pointer there and rewrites the environment before each lookup, so the
 * variables are saved before the first case and the server has to stay up until the last one.
 */
#include "ZelkFinderSync/PointerLocation.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace zelk::FinderSync {
namespace {

TEST(PointerLocation, RootPositionBecomesBottomLeftOfThePrimaryScreen) {
    struct Case {
        const char* name;
        int rootX;
        int rootY;
        Rect primary;
        Point expected;
    };
    // The expected point is x minus the left edge of the primary, and its top plus its height
    // minus y, because y grows downwards in X and upwards here. With the primary at (1920, 0) and
    // 1280x1024 in size, root (300, 200) gives 300 - 1920 = -1620 and 0 + 1024 - 200 = 824. Points
    // outside the primary are not clamped.
    const Case cases[] = {
        {"top left of a single screen", 0, 0, Rect(0, 0, 1920, 1080), {0, 1080}},
        {"inside a single screen", 100, 50, Rect(0, 0, 1920, 1080), {100, 1030}},
        {"bottom edge", 100, 1080, Rect(0, 0, 1920, 1080), {100, 0}},
        {"primary on the right, pointer on the left screen", 300, 200, Rect(1920, 0, 1280, 1024), {-1620, 824}},
        {"primary below another screen", 40, 100, Rect(0, 1080, 1920, 1200), {40, 2180}},
        {"primary below, pointer on it", 40, 1500, Rect(0, 1080, 1920, 1200), {40, 780}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bridgePoint(c.rootX, c.rootY, c.primary), c.expected);
    }
}

// The session variables for one case, put back afterwards.
class SessionEnvironment {
public:
    SessionEnvironment() {
        for (const char* name : kNames) {
            const char* value = g_getenv(name);
            // An unset variable is kept as nullopt, apart from one set to an empty string, so that
            // the destructor unsets it again.
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~SessionEnvironment() {
        for (std::size_t i = 0; i < std::size(kNames); ++i) set(kNames[i], saved_[i]);
    }
    static void set(const char* name, const std::optional<std::string>& value) {
        if (value)
            g_setenv(name, value->c_str(), TRUE);
        else
            g_unsetenv(name);
    }

private:
    static constexpr const char* kNames[] = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"};
    std::vector<std::optional<std::string>> saved_;
};

// A private X server for the test, or none when Xvfb is not installed. It must not reset
// when its last client leaves, or the pointer goes back to the middle of the screen.
class PrivateXServer {
public:
    PrivateXServer() {
        gchar* xvfb = g_find_program_in_path("Xvfb");
        if (!xvfb) return;
        // With -displayfd 1 the server picks a free display number itself and writes it to its
        // standard output, here the pipe, once it takes clients.
        gchar* argv[] = {xvfb,
                         const_cast<gchar*>("-displayfd"),
                         const_cast<gchar*>("1"),
                         const_cast<gchar*>("-screen"),
                         const_cast<gchar*>("0"),
                         const_cast<gchar*>("640x480x24"),
                         const_cast<gchar*>("-nolisten"),
                         const_cast<gchar*>("tcp"),
                         const_cast<gchar*>("-noreset"),
                         nullptr};
        gint out = -1;
        // The waitpid in the destructor needs a child that GLib has not reaped.
        const auto flags = GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL);
        if (g_spawn_async_with_pipes(nullptr, argv, nullptr, flags, nullptr, nullptr, &pid_, nullptr, &out, nullptr,
                                     nullptr)) {
            // The read blocks until the newline after the number. A server that exits without
            // writing one closes the pipe, and display stays empty.
            std::string number;
            char ch = 0;
            while (::read(out, &ch, 1) == 1 && ch != '\n') number.push_back(ch);
            ::close(out);
            if (!number.empty()) display = ":" + number;
        }
        // argv[0] points to this string, so it is freed after the spawn.
        g_free(xvfb);
    }
    ~PrivateXServer() {
        // pid_ stays 0 when nothing was started, and kill with 0 would signal the test's own
        // process group.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would stop and wait for the same process twice.
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // Puts the pointer at a root position.
    bool warp(int x, int y) const {
        Display* connection = XOpenDisplay(display.c_str());
        if (!connection) return false;
        XWarpPointer(connection, None, DefaultRootWindow(connection), 0, 0, 0, 0, x, y);
        // Waits until the server has handled the warp, so that a later lookup sees the new
        // position.
        XSync(connection, False);
        XCloseDisplay(connection);
        return true;
    }

    std::string display;

private:
    GPid pid_ = 0;
};

TEST(PointerLocation, ReadOnlyFromAnX11Session) {
    SessionEnvironment restore;
    PrivateXServer server;
    if (server.display.empty()) GTEST_SKIP() << "skipped: Xvfb is not installed";
    ASSERT_TRUE(server.warp(10, 20));

    struct Case {
        const char* name;
        std::optional<std::string> display;
        std::optional<std::string> wayland;
        std::optional<std::string> sessionType;
        std::optional<Point> expected;
    };
    // The pointer is at (10, 20) on a screen 480 high, so a successful lookup gives (10, 460).
    const Case cases[] = {
        {"X11 session", server.display, std::nullopt, "x11", Point{10, 460}},
        {"display without a session type", server.display, std::nullopt, std::nullopt, Point{10, 460}},
        {"Wayland session with an X server beside it", server.display, "wayland-0", "wayland", std::nullopt},
        {"Wayland display alone names the session", server.display, "wayland-0", std::nullopt, std::nullopt},
        {"session type alone names it", server.display, std::nullopt, "wayland", std::nullopt},
        {"no display", std::nullopt, std::nullopt, "x11", std::nullopt},
        {"display that cannot be reached", ":4095", std::nullopt, "x11", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionEnvironment::set("DISPLAY", c.display);
        SessionEnvironment::set("WAYLAND_DISPLAY", c.wayland);
        SessionEnvironment::set("XDG_SESSION_TYPE", c.sessionType);
        EXPECT_EQ(pointerLocation(), c.expected);
    }
}

}  // namespace
}  // namespace zelk::FinderSync
