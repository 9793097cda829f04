#pragma once
// Press-and-hold of the left button on a file-manager item, anywhere on an X11 screen, and
// the radial menu's interaction while the button is held or the menu stays open.
//
// The monitor's own thread holds a synchronous passive grab of button 1 on the root window
// (for every combination of the lock modifiers, so Shift, Control, Alt or Super presses are
// never taken). A press is decided at once where it cannot start a hold (a second click of
// a double click, a window that is not the file manager's): it is replayed to its window
// before the pointer moves on. Otherwise the grab is kept without freezing the pointer
// while the hold runs. A release before "pressDelay" is a click, and a move beyond 5 before
// it is a drag: either is handed back to its window through XTest, as a release and press
// on the device that pressed, with our grab lifted around the replayed events so that they
// pass us by. A hold past the delay over a file item opens the menu; the window never sees
// that press.
//
// With the menu open, the held button's moves and release drive a RadialSession. A release
// that keeps the menu open makes it sticky: the next click inside continues it as a held
// press, a click outside closes it and reaches its window. Escape closes the menu (and is
// taken), as does another button. The pointer is never left frozen: every grab ends when
// the connection closes, and a press that a stop or a cancel abandons is handed back.
//
// The four callbacks run on the main thread, from queued calls that are dropped once the
// monitor is gone. Where the display is not X11, or the server lacks XInput 2.2 or XTest,
// or the grab cannot be taken, the monitor logs "event tap unavailable" and calls
// onTapFailed; no press is recognised until it is stopped and started again.

#include "ZelkApp/Radial/FinderAX.h"
#include "ZelkShared/Radial/RadialSession.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelk {

class PressWorker;

class PressMonitor {
public:
    enum class Phase { idle, pressed, menu, sticky };

    struct Opened {
        RadialSession session;
        FinderAX::Target target;
    };

    // Where the item under the pointer is looked up (tests replace it).
    using Finder = std::function<std::optional<FinderAX::Target>(Point p, bool allowWindows)>;

    static constexpr double kSlop = 5;
    static constexpr int kDwellMs = 220;

    PressMonitor();
    // Stops the thread and waits for it.
    ~PressMonitor();

    PressMonitor(const PressMonitor&) = delete;
    PressMonitor& operator=(const PressMonitor&) = delete;

    std::function<void(const Opened&)> onOpen;
    std::function<void(RadialGeometry::Hit hit, std::optional<int> openParent, bool sticky)> onUpdate;
    std::function<void(const std::string& action, const FinderAX::Target& target)> onChoose;
    std::function<void()> onClose;
    std::function<void()> onTapFailed;

    // Main thread. start() does nothing while a thread exists (also one that failed);
    // stop() ends it, releases every grab and waits.
    void start();
    void stop();
    bool started() const { return thread_ != nullptr; }
    // Closes an open menu, or abandons a pending press, on the monitor's thread.
    void cancelFromMain();

    // Settings, read by the thread when it needs them.
    void setDelay(double seconds);
    void setAllowWindows(bool allow);
    // The displays (display coordinates) and the primary display's origin on the root window.
    void setDisplays(std::vector<Rect> displays, Point primaryOrigin);
    void setDoubleClickInterval(int milliseconds);
    void setFinder(Finder finder);
    // Whether press tracing is logged; read when the thread starts.
    void setVerbose(bool verbose);

    Phase phase() const;
    static const char* phaseName(Phase phase);

private:
    friend class PressWorker;
    struct Shared;
    struct Thread;

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<Thread> thread_;
    // Lives on the main thread; queued calls to it die with the monitor.
    std::unique_ptr<QObject> context_;
};

}  // namespace zelk
