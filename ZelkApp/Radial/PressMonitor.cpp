/*
 * Watches mouse button 1 in an X11 session and opens a radial menu when it is held still over the
 * desktop or a file manager window. A passive grab freezes the pointer at a press, and the
 * worker's thread either replays that press to its window or keeps it while a timer runs. The
 * phase then moves from idle to pressed to menu, and to sticky if the release leaves the menu
 * open. PressMonitor passes settings in through a mutex-guarded shared block, while results return
 * as queued Qt calls on the context object's thread. Stopping joins the thread before anything it
 * uses is destroyed.
 */
#include "ZelkApp/Radial/PressMonitor.h"

#include "ZelkApp/Base/Log.h"
#include "ZelkApp/Desktop/Permissions.h"
#include "ZelkShared/Catalog/ActionCatalog.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

// After Qt: the X11 headers define macros (Bool, Status, None ...) that Qt's headers use as names.
#include <glib-unix.h>
#include <glib.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace zelk {

namespace {

using Clock = std::chrono::steady_clock;

// How long one answer for the file manager's process id is reused, an answer of "none" included.
constexpr int kFileManagerCacheMs = 2000;
// How far apart two presses of a double click may be.
constexpr double kDoubleClickDistance = 5;

// Xlib's default handler ends the process on a protocol error. A window can vanish between being
// listed and being queried, so such errors must not be fatal here.
int ignoreErrors(::Display*, XErrorEvent*) { return 0; }

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Drops the fraction for trace output: 12.9 prints as 12 and -3.7 as -3.
QString number(double value) { return QString::number(static_cast<long long>(std::trunc(value))); }

}  // namespace

// Settings written by the monitor's setters and read by the worker, plus the phase the worker
// reports back. The two mutexes are independent: lock covers the settings and stateLock covers the
// phase. Neither is recursive, so a helper that takes lock must not be called while it is held.
struct PressMonitor::Shared {
    std::mutex lock;
    double delay = 0.5;
    bool allowWindows = true;
    std::vector<Rect> displays;
    Point primaryOrigin;
    int doubleClickMs = 400;
    Finder finder;
    bool verbose = false;

    // Needed when the worker writes the phase and when another thread reads it. The worker reads
    // it unlocked, since no other thread writes it until the worker has been joined.
    mutable std::mutex stateLock;
    Phase phase = Phase::idle;
};

// Everything the monitor's thread owns. Lives on that thread from start to stop.
class PressWorker {
public:
    using Phase = PressMonitor::Phase;

    PressWorker(std::shared_ptr<PressMonitor::Shared> shared, PressMonitor* monitor, QObject* context,
                GMainContext* loop, std::atomic<bool>* stopping)
        : shared_(std::move(shared)), monitor_(monitor), context_(context), loop_(loop), stopping_(stopping) {
        // Copied once here, so a later setVerbose takes effect at the next start.
        std::lock_guard guard(shared_->lock);
        verbose_ = shared_->verbose;
    }

    void run();
    void cancel();

private:
    // ---- set-up ----
    bool open();
    void close();
    bool grabButton();
    void ungrabButton();
    void selectRaw(bool on);
    void grabEscape(bool on);

    // ---- events ----
    void drain();
    void handle(XEvent& event);
    void pressed(const XIDeviceEvent& e);
    void moved(Point p);
    void releasedButton(const XIDeviceEvent& e);
    void pressTimerFired();
    void pointerMoved(Point p);
    void released(Point p);
    void publish();
    void finish();
    void closeMenu();
    void setPhase(Phase phase);

    // ---- X helpers ----
    Point displayPoint(double rootX, double rootY) const;
    Point rootPoint(Point display) const;
    Point pointer();
    void allow(int mode, Time time);
    void fakeButton(bool press);
    void fakeMotion(Point display);
    void handBack(Point current);
    void replayClick(Point press, Point release);
    std::optional<FinderAX::Window> windowAt(Point display);
    std::optional<int> fileManager();
    bool holdCandidate(Point display);
    std::optional<FinderAX::Target> find(Point p, bool allowWindows);

    // ---- timers ----
    void startPressTimer(double seconds);
    void stopPressTimer();
    void startDwellTimer(int index);
    void stopDwellTimer();

    // Queues f for the thread that context_ lives on and returns without waiting, so joining the
    // worker from that thread cannot deadlock on a callback.
    template <typename F>
    void post(F&& f) {
        // The lambda captures the monitor and not this, because the worker may already be
        // destroyed when the queued call runs.
        PressMonitor* monitor = monitor_;
        QMetaObject::invokeMethod(
            context_, [monitor, f = std::forward<F>(f)] { f(*monitor); }, Qt::QueuedConnection);
    }
    void log(const QString& message) { Log::info(message); }
    void trace(const QString& message) {
        if (verbose_) Log::info(QStringLiteral("press: ") + message);
    }

    std::shared_ptr<PressMonitor::Shared> shared_;
    PressMonitor* monitor_;
    QObject* context_;
    GMainContext* loop_;
    std::atomic<bool>* stopping_;
    bool verbose_ = false;

    ::Display* display_ = nullptr;
    ::Window root_ = 0;
    // Major opcode of the input extension; handle compares it with incoming generic events to
    // recognise its own.
    int xiOpcode_ = 0;
    // Each distinct modifier mask made of lock keys alone. A passive grab matches modifiers
    // exactly, so each mask needs a grab of its own.
    std::vector<unsigned> lockCombos_;
    KeyCode escape_ = 0;
    bool buttonGrabbed_ = false;
    bool rawSelected_ = false;
    bool escapeGrabbed_ = false;
    guint xSource_ = 0;
    // Devices opened for fake button events, by source id, kept open until close.
    std::map<int, XDevice*> devices_;

    Point pressPoint_;
    // Master pointer of the latest press. It is the device that allow thaws and pointer queries.
    int pressMaster_ = XIAllMasterDevices;
    int pressSource_ = 0;
    // Time of the latest button 1 press seen while idle, whatever became of it; empty until there
    // has been one.
    std::optional<Clock::time_point> lastPress_;
    Point lastPressPoint_;
    guint pressTimer_ = 0;
    guint dwellTimer_ = 0;
    std::optional<RadialSession> session_;
    // What the open menu acts on. Set together with session_ and handed to onChoose when an action
    // is picked.
    std::optional<FinderAX::Target> target_;

    std::optional<int> fileManager_;
    // Empty until the first query. It is what tells "not asked yet" from "asked, and there was
    // none" in fileManager_.
    std::optional<Clock::time_point> fileManagerAsked_;
};

// ---- set-up ----

bool PressWorker::open() {
    // Connects to the server, checks its extensions, works out the lock masks and places the
    // button grab. A false return may leave things half set up, which is why run calls close on
    // that path too.
    if (!SystemPermissionProbe::isX11Session(qEnvironmentVariable("XDG_SESSION_TYPE"), qEnvironmentVariable("DISPLAY"),
                                             qEnvironmentVariable("WAYLAND_DISPLAY")))
        return false;
    // The handler applies to the whole process, not just to this connection.
    XSetErrorHandler(ignoreErrors);
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    root_ = DefaultRootWindow(display_);
    int event = 0, error = 0;
    if (!XQueryExtension(display_, "XInputExtension", &xiOpcode_, &event, &error)) return false;
    int major = 2, minor = 2;
    // The call overwrites major and minor with the server's answer, so a server that reports 2.1
    // is refused here.
    if (XIQueryVersion(display_, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) return false;
    int xtestEvent = 0, xtestError = 0, xtestMajor = 0, xtestMinor = 0;
    if (!XTestQueryExtension(display_, &xtestEvent, &xtestError, &xtestMajor, &xtestMinor)) return false;

    // Caps Lock, Num Lock and Scroll Lock never stop a hold; every other modifier does.
    unsigned numLock = 0, scrollLock = 0;
    if (XModifierKeymap* map = XGetModifierMapping(display_)) {
        const KeyCode num = XKeysymToKeycode(display_, XK_Num_Lock);
        const KeyCode scroll = XKeysymToKeycode(display_, XK_Scroll_Lock);
        // The map holds max_keypermod key codes for each of the eight modifiers. If Num Lock sits
        // in row 4, numLock becomes 1 << 4, or 16. An unassigned key leaves its mask at 0.
        for (int m = 0; m < 8; ++m)
            for (int k = 0; k < map->max_keypermod; ++k) {
                const KeyCode code = map->modifiermap[m * map->max_keypermod + k];
                if (code && code == num) numLock = 1u << m;
                if (code && code == scroll) scrollLock = 1u << m;
            }
        XFreeModifiermap(map);
    }
    // Builds every combination of the three locks and drops repeats. With numLock 16 and
    // scrollLock 0, the eight rounds leave the four masks 0, 2, 16 and 18.
    for (unsigned bits = 0; bits < 8; ++bits) {
        unsigned mods = 0;
        if (bits & 1u) mods |= LockMask;
        if (bits & 2u) mods |= numLock;
        if (bits & 4u) mods |= scrollLock;
        if (std::find(lockCombos_.begin(), lockCombos_.end(), mods) == lockCombos_.end()) lockCombos_.push_back(mods);
    }
    escape_ = XKeysymToKeycode(display_, XK_Escape);
    return grabButton();
}

// Places the passive grab on the root window for each lock mask. It does nothing when already
// grabbed, so handBack and replayClick can pair it with ungrabButton freely.
bool PressWorker::grabButton() {
    if (buttonGrabbed_) return true;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
    XISetMask(bits, XI_ButtonPress);
    XISetMask(bits, XI_ButtonRelease);
    XISetMask(bits, XI_Motion);
    std::vector<XIGrabModifiers> mods;
    for (const unsigned combo : lockCombos_) mods.push_back({int(combo), 0});
    // Sync mode freezes the pointer as soon as button 1 goes down, until allow is called. A path
    // in pressed that handles button 1 without calling allow would leave the pointer stuck. The
    // keyboard stays async and keeps working.
    const int failed = XIGrabButton(display_, XIAllMasterDevices, 1, root_, None, XIGrabModeSync, XIGrabModeAsync,
                                    False, &mask, int(mods.size()), mods.data());
    // Set even when some masks failed, so that ungrabButton still releases those that succeeded.
    buttonGrabbed_ = true;
    return failed == 0;
}

void PressWorker::ungrabButton() {
    if (!buttonGrabbed_) return;
    std::vector<XIGrabModifiers> mods;
    for (const unsigned combo : lockCombos_) mods.push_back({int(combo), 0});
    XIUngrabButton(display_, XIAllMasterDevices, 1, root_, int(mods.size()), mods.data());
    buttonGrabbed_ = false;
}

// Raw events arrive without an active grab, which is what lets a sticky menu follow the pointer
// after the button is up. An all-zero mask cancels the selection.
void PressWorker::selectRaw(bool on) {
    if (on == rawSelected_) return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) {
        XISetMask(bits, XI_RawMotion);
        XISetMask(bits, XI_RawButtonPress);
    }
    XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
    XISelectEvents(display_, root_, &mask, 1);
    rawSelected_ = on;
}

void PressWorker::grabEscape(bool on) {
    // Key code 0 means AnyKey to XGrabKey, so without this test a layout lacking Escape would have
    // its whole keyboard grabbed.
    if (on == escapeGrabbed_ || !escape_) return;
    for (const unsigned combo : lockCombos_) {
        if (on)
            XGrabKey(display_, escape_, combo, root_, False, GrabModeAsync, GrabModeAsync);
        else
            XUngrabKey(display_, escape_, combo, root_);
    }
    escapeGrabbed_ = on;
}

// Also runs after a failed open, so each step checks whether its part was ever set up. The grabs
// must go before the connection they belong to.
void PressWorker::close() {
    stopPressTimer();
    stopDwellTimer();
    if (xSource_) g_source_remove(xSource_);
    xSource_ = 0;
    if (!display_) return;
    // Nothing of ours may outlive the thread, least of all a frozen pointer.
    XIUngrabDevice(display_, XIAllMasterDevices, CurrentTime);
    ungrabButton();
    grabEscape(false);
    selectRaw(false);
    for (auto& [id, device] : devices_) XCloseDevice(display_, device);
    devices_.clear();
    XCloseDisplay(display_);
    display_ = nullptr;
}

// Body of the worker's thread: opens the display, serves X events and timers from one GLib loop,
// and cleans up when told to stop. Both early exits pop the thread-default context that was pushed
// at the top.
void PressWorker::run() {
    g_main_context_push_thread_default(loop_);
    if (stopping_->load()) {
        g_main_context_pop_thread_default(loop_);
        return;
    }
    if (!open()) {
        Log::error(QStringLiteral("event tap unavailable"));
        close();
        post([](PressMonitor& m) {
            if (m.onTapFailed) m.onTapFailed();
        });
        g_main_context_pop_thread_default(loop_);
        return;
    }
    XSync(display_, False);
    GSource* source = g_unix_fd_source_new(ConnectionNumber(display_), G_IO_IN);
    g_source_set_callback(source, G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer self) -> gboolean {
                              static_cast<PressWorker*>(self)->drain();
                              return G_SOURCE_CONTINUE;
                          }),
                          this, nullptr);
    xSource_ = g_source_attach(source, loop_);
    g_source_unref(source);
    log(QStringLiteral("press monitor started (active=true)"));
    // Round trips such as XSync may already have moved events into Xlib's own queue. The socket
    // watch does not see those, so they are handled here before the loop first blocks.
    drain();

    while (!stopping_->load()) g_main_context_iteration(loop_, TRUE);
    // Must come before close: a pending press is handed back and a held grab released over the
    // connection that close shuts down.
    if (session_ || shared_->phase != Phase::idle) closeMenu();
    close();
    g_main_context_pop_thread_default(loop_);
}

// Runs on the worker's thread through its loop. The drain afterwards picks up events that were
// queued while closeMenu talked to the server.
void PressWorker::cancel() {
    if (shared_->phase == Phase::idle) return;
    closeMenu();
    drain();
}

// ---- events ----

void PressWorker::drain() {
    if (!display_) return;
    XFlush(display_);
    // XPending counts events already read as well as those on the socket, so the loop leaves
    // nothing queued that the socket watch would miss.
    while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
    }
}

void PressWorker::handle(XEvent& event) {
    if (event.type == KeyPress) {
        // The key grab exists only while a menu is open, but a press queued earlier can still
        // arrive after it closed, hence the phase test.
        if (event.xkey.keycode == escape_ && (shared_->phase == Phase::menu || shared_->phase == Phase::sticky))
            closeMenu();
        return;
    }
    if (event.type != GenericEvent || event.xcookie.extension != xiOpcode_) return;
    if (!XGetEventData(display_, &event.xcookie)) return;
    const int type = event.xcookie.evtype;
    if (type == XI_ButtonPress || type == XI_ButtonRelease || type == XI_Motion) {
        const auto* e = static_cast<const XIDeviceEvent*>(event.xcookie.data);
        if (type == XI_ButtonPress)
            pressed(*e);
        else if (type == XI_ButtonRelease)
            releasedButton(*e);
        else
            moved(displayPoint(e->root_x, e->root_y));
    } else if (type == XI_RawMotion) {
        // Raw motion reports device movement rather than a root position, so the position is
        // queried. In the menu phase the grab's own motion events do this work.
        if (shared_->phase == Phase::sticky) pointerMoved(pointer());
    } else if (type == XI_RawButtonPress) {
        const auto* e = static_cast<const XIRawEvent*>(event.xcookie.data);
        // Another button closes a menu left open; the wheel (4 to 7) does not.
        if (shared_->phase == Phase::sticky && e->detail != 1 && (e->detail < 4 || e->detail > 7)) closeMenu();
    }
    // Pairs with XGetEventData above. A return added between the two would leak the event data.
    XFreeEventData(display_, &event.xcookie);
}

// Decides the fate of a press while the pointer is frozen. XIAsyncDevice thaws it and keeps the
// grab, so the press stays ours; XIReplayDevice ends the grab and lets the window under the
// pointer receive the press as usual.
void PressWorker::pressed(const XIDeviceEvent& e) {
    const Point p = displayPoint(e.root_x, e.root_y);
    const Phase phase = shared_->phase;
    pressMaster_ = e.deviceid;
    if (e.detail != 1) {
        // Only the held menu's active grab delivers other buttons: they close it; the wheel does not.
        if (phase == Phase::menu && (e.detail < 4 || e.detail > 7)) closeMenu();
        return;
    }
    if (phase == Phase::sticky) {
        if (session_ && session_->contains(p)) {
            // A press inside a sticky menu makes it a held menu again, so the coming release is
            // judged by released just like the first one.
            allow(XIAsyncDevice, e.time);
            setPhase(Phase::menu);
            pointerMoved(p);
        } else {
            // In the sticky phase closeMenu leaves the device grab alone, so the frozen press is
            // still there to replay to the window outside the menu.
            closeMenu();
            allow(XIReplayDevice, e.time);
        }
        return;
    }
    // The phase is pressed or menu here: a hold is already under way, so the pointer is thawed and
    // no second hold starts.
    if (phase != Phase::idle) {
        allow(XIAsyncDevice, e.time);
        return;
    }

    const auto now = Clock::now();
    int clicks = 1;
    {
        std::lock_guard guard(shared_->lock);
        // With the default 400 ms, a second press after 399 ms counts and one after exactly 400 ms
        // does not; a distance of exactly 5 still counts. A third quick press is compared with the
        // second, so it is replayed too.
        if (lastPress_ && now - *lastPress_ < std::chrono::milliseconds(shared_->doubleClickMs) &&
            distance(p, lastPressPoint_) <= kDoubleClickDistance)
            clicks = 2;
    }
    lastPress_ = now;
    lastPressPoint_ = p;
    // Lock bits are masked out, so Caps Lock or Num Lock alone still gives 0 and allows a hold.
    const unsigned modifiers = unsigned(e.mods.effective) & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
    trace(QStringLiteral("down at ") + number(p.x) + QLatin1Char(',') + number(p.y) + QStringLiteral(" clicks=") +
          QString::number(clicks) + QStringLiteral(" flags=") + QString::number(modifiers));
    // Replaying at once spares ordinary clicks the hold delay. The window lookup comes last
    // because it needs server round trips while the pointer is frozen.
    if (modifiers != 0 || clicks >= 2 || !holdCandidate(p)) {
        allow(XIReplayDevice, e.time);
        return;
    }
    pressPoint_ = p;
    pressSource_ = e.sourceid;
    allow(XIAsyncDevice, e.time);
    setPhase(Phase::pressed);
    double delay = 0.5;
    {
        std::lock_guard guard(shared_->lock);
        delay = shared_->delay;
    }
    startPressTimer(delay);
}

void PressWorker::moved(Point p) {
    switch (shared_->phase) {
        case Phase::pressed:
            // Movement beyond the slop is a drag, so the window gets its press back. A distance of
            // exactly kSlop still counts as holding still.
            if (distance(p, pressPoint_) > PressMonitor::kSlop) {
                stopPressTimer();
                setPhase(Phase::idle);
                handBack(p);
            }
            break;
        case Phase::menu:
        case Phase::sticky:
            pointerMoved(p);
            break;
        case Phase::idle:
            break;
    }
}

void PressWorker::releasedButton(const XIDeviceEvent& e) {
    if (e.detail != 1) return;
    const Point p = displayPoint(e.root_x, e.root_y);
    switch (shared_->phase) {
        case Phase::pressed:
            stopPressTimer();
            setPhase(Phase::idle);
            // The button is already up, so the window is sent a complete click, with press and
            // release each at the place where they happened.
            replayClick(pressPoint_, p);
            break;
        case Phase::menu:
            released(p);
            break;
        case Phase::idle:
        case Phase::sticky:
            break;
    }
}

void PressWorker::pressTimerFired() {
    // Cleared before anything else, because draining events can start a new press timer whose id
    // must not be overwritten.
    pressTimer_ = 0;
    trace(QStringLiteral("timer fired phase=") + QLatin1String(PressMonitor::phaseName(shared_->phase)));
    if (shared_->phase != Phase::pressed) return;
    // Asks the server rather than relying on the last motion event, which may still be waiting in
    // the queue.
    const Point now = pointer();
    if (distance(now, pressPoint_) > PressMonitor::kSlop) {
        trace(QStringLiteral("moved"));
        setPhase(Phase::idle);
        handBack(now);
        return;
    }
    bool allowWindows = true;
    PressMonitor::Finder finder;
    std::vector<Rect> displays;
    {
        // The settings are copied so that the lock is free during the lookup. Otherwise a setter
        // on another thread would wait for it, and displayPoint would deadlock on it.
        std::lock_guard guard(shared_->lock);
        allowWindows = shared_->allowWindows;
        finder = shared_->finder;
        displays = shared_->displays;
    }
    const auto asked = Clock::now();
    std::optional<FinderAX::Target> target =
        finder ? finder(pressPoint_, allowWindows) : find(pressPoint_, allowWindows);
    trace(QStringLiteral("looked up in ") +
          QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count()) +
          QStringLiteral(" ms"));
    // The lookup takes a moment; the button may have gone up or moved on meanwhile.
    drain();
    // A handler run by drain has already dealt with the press, by replaying it, handing it back or
    // closing.
    if (shared_->phase != Phase::pressed) return;
    if (!target) {
        trace(QStringLiteral("no Finder item"));
        setPhase(Phase::idle);
        handBack(pointer());
        return;
    }
    std::vector<std::string> paths;
    for (const QString& path : target->paths) paths.push_back(path.toStdString());
    std::vector<MenuNode> nodes = ActionCatalog::menu(paths);
    if (nodes.empty()) {
        setPhase(Phase::idle);
        handBack(pointer());
        return;
    }
    // Near a display edge the menu's centre may differ from the press point. The pointer is then
    // moved to the centre, so that the hand starts from the middle of the menu.
    const Point center = RadialSession::clampedCenter(pressPoint_, displays);
    session_.emplace(std::move(nodes), center);
    target_ = target;
    setPhase(Phase::menu);
    if (distance(center, pressPoint_) > 1.0) fakeMotion(center);
    log(QStringLiteral("radial open items=") + QString::number(target->paths.size()) + QStringLiteral(" desktop=") +
        QLatin1String(target->onDesktop ? "true" : "false"));
    // Copied, because the callback runs later on another thread while this session keeps changing.
    PressMonitor::Opened opened{*session_, *target_};
    post([opened](PressMonitor& m) {
        if (m.onOpen) m.onOpen(opened);
    });
}

void PressWorker::pointerMoved(Point p) {
    if (!session_) return;
    // A false result publishes nothing and leaves a running dwell timer alone, so small movements
    // do not restart the wait.
    if (!session_->move(p)) return;
    publish();
    stopDwellTimer();
    const RadialGeometry::Hit hit = session_->hit;
    if (hit.kind() == RadialGeometry::Hit::Kind::inner) {
        const int i = hit.index();
        // The dwell timer starts only over an inner item that has children and is not the parent
        // already open.
        if (i >= 0 && std::size_t(i) < session_->nodes.size() && !session_->nodes[std::size_t(i)].children.empty() &&
            session_->openParent != i)
            startDwellTimer(i);
    }
}

// Lets the session judge the release: it keeps the menu open as sticky, picks an action or
// cancels. No device ungrab is needed after a choice, because a passive grab ends once the buttons
// are up.
void PressWorker::released(Point p) {
    if (!session_ || !target_) {
        closeMenu();
        return;
    }
    const RadialSession::Decision decision = session_->release(p);
    switch (decision.kind()) {
        case RadialSession::Decision::Kind::keepOpen:
            setPhase(Phase::sticky);
            publish();
            break;
        case RadialSession::Decision::Kind::choose: {
            log(QStringLiteral("radial chose ") + QString::fromStdString(decision.action()));
            const FinderAX::Target target = *target_;
            finish();
            target_.reset();
            const std::string action = decision.action();
            // Both callbacks travel in one queued call, so onClose runs just before onChoose with
            // no other queued call between them.
            post([action, target](PressMonitor& m) {
                if (m.onClose) m.onClose();
                if (m.onChoose) m.onChoose(action, target);
            });
            break;
        }
        case RadialSession::Decision::Kind::cancel:
            closeMenu();
            break;
    }
}

void PressWorker::publish() {
    if (!session_) return;
    const RadialGeometry::Hit hit = session_->hit;
    const std::optional<int> openParent = session_->openParent;
    const bool sticky = session_->sticky;
    post([hit, openParent, sticky](PressMonitor& m) {
        if (m.onUpdate) m.onUpdate(hit, openParent, sticky);
    });
}

// Drops the session and returns to idle without telling the monitor; the callers post onClose
// themselves.
void PressWorker::finish() {
    stopDwellTimer();
    session_.reset();
    setPhase(Phase::idle);
}

// Ends whatever is in progress, from any phase. A pending press that is cancelled also posts
// onClose, although no onOpen came before it, so the receiver must cope with that.
void PressWorker::closeMenu() {
    // Read before finish resets it to idle, since the steps below depend on the phase being left.
    const Phase phase = shared_->phase;
    stopPressTimer();
    finish();
    target_.reset();
    // A press that was still pending goes to its window after all.
    if (phase == Phase::pressed && display_) handBack(pointer());
    // The button may still be down, and the active grab would then keep the pointer from other
    // windows until its release.
    if (phase == Phase::menu && display_) XIUngrabDevice(display_, XIAllMasterDevices, CurrentTime);
    post([](PressMonitor& m) {
        if (m.onClose) m.onClose();
    });
}

void PressWorker::setPhase(Phase phase) {
    Phase old;
    {
        std::lock_guard guard(shared_->stateLock);
        old = shared_->phase;
        shared_->phase = phase;
    }
    const auto open = [](Phase p) { return p == Phase::menu || p == Phase::sticky; };
    // Raw events and the Escape grab are switched only when a menu appears or goes away. Moving
    // between menu and sticky leaves them as they are.
    if (display_ && open(old) != open(phase)) {
        selectRaw(open(phase));
        grabEscape(open(phase));
        XFlush(display_);
    }
}

// ---- X helpers ----

Point PressWorker::displayPoint(double rootX, double rootY) const {
    std::lock_guard guard(shared_->lock);
    return {rootX - shared_->primaryOrigin.x, rootY - shared_->primaryOrigin.y};
}

Point PressWorker::rootPoint(Point p) const {
    std::lock_guard guard(shared_->lock);
    return {p.x + shared_->primaryOrigin.x, p.y + shared_->primaryOrigin.y};
}

Point PressWorker::pointer() {
    ::Window rootReturn = 0, child = 0;
    double rootX = 0, rootY = 0, winX = 0, winY = 0;
    XIButtonState buttons{};
    XIModifierState mods{};
    XIGroupState group{};
    // 2 is the usual id of the virtual core pointer, used until a press has named its master.
    const int device = pressMaster_ == XIAllMasterDevices ? 2 : pressMaster_;
    if (!XIQueryPointer(display_, device, root_, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &buttons, &mods,
                        &group))
        return pressPoint_;
    // XIQueryPointer allocates the button mask and leaves it to the caller to free.
    XFree(buttons.mask);
    return displayPoint(rootX, rootY);
}

// The flush matters: the thaw would otherwise sit in Xlib's buffer while the user's pointer stays
// frozen.
void PressWorker::allow(int mode, Time time) {
    XIAllowEvents(display_, pressMaster_ == XIAllMasterDevices ? 2 : pressMaster_, mode, time);
    XFlush(display_);
}

// Presses and releases go out on the device that pressed, so that its button state and the
// master's stay in step; the core XTest device serves when that device cannot be opened.
void PressWorker::fakeButton(bool press) {
    XDevice* device = nullptr;
    if (pressSource_ > 0) {
        auto it = devices_.find(pressSource_);
        if (it == devices_.end()) {
            device = XOpenDevice(display_, XID(pressSource_));
            devices_[pressSource_] = device;
        } else {
            device = it->second;
        }
    }
    if (device)
        XTestFakeDeviceButtonEvent(display_, device, 1, press ? True : False, nullptr, 0, CurrentTime);
    else
        XTestFakeButtonEvent(display_, 1, press ? True : False, CurrentTime);
}

void PressWorker::fakeMotion(Point p) {
    // The extension takes whole root pixels, so the position is converted and rounded: 99.5 goes
    // out as 100. Screen -1 means the one the pointer is on.
    const Point r = rootPoint(p);
    XTestFakeMotionEvent(display_, -1, int(std::lround(r.x)), int(std::lround(r.y)), CurrentTime);
}

// The held press goes to the window under it, as if we had never taken it: the button goes
// up (ending our grab) and down again at the press point with our grab lifted, and the
// pointer returns to where it is.
void PressWorker::handBack(Point current) {
    ungrabButton();
    fakeButton(false);
    fakeMotion(pressPoint_);
    fakeButton(true);
    fakeMotion(current);
    // The server handles requests in order, so the fake press has passed before the grab returns
    // and is not caught by it.
    grabButton();
    XFlush(display_);
}

// Sends a whole click with the grab lifted. With the grab in place, the fake press would come back
// to pressed as a new hold.
void PressWorker::replayClick(Point press, Point release) {
    ungrabButton();
    fakeMotion(press);
    fakeButton(true);
    fakeMotion(release);
    fakeButton(false);
    grabButton();
    XFlush(display_);
}

std::optional<int> PressWorker::fileManager() {
    const auto now = Clock::now();
    if (!fileManagerAsked_ || now - *fileManagerAsked_ > std::chrono::milliseconds(kFileManagerCacheMs)) {
        fileManager_ = FinderAX::fileManagerPid();
        fileManagerAsked_ = now;
    }
    return fileManager_;
}

// Tells whether a press here could open a menu, without looking up the item itself. Bare root and
// desktop windows qualify; other windows must belong to the file manager and be allowed by the
// setting. With no file manager running, ordinary windows never qualify.
bool PressWorker::holdCandidate(Point p) {
    const std::optional<FinderAX::Window> window = windowAt(p);
    if (!window || window->desktop) return true;
    bool allowWindows = true;
    {
        std::lock_guard guard(shared_->lock);
        allowWindows = shared_->allowWindows;
    }
    const std::optional<int> manager = fileManager();
    return allowWindows && manager && window->pid == *manager;
}

std::optional<FinderAX::Target> PressWorker::find(Point p, bool allowWindows) {
    return FinderAX::target(p, allowWindows, windowAt(p), fileManager());
}

namespace {

// Reads a list of 32-bit items, such as windows, atoms or numbers. A missing property or one of
// another type or format gives an empty list, and at most 4096 items are read.
std::vector<long> cardinals(::Display* d, ::Window w, Atom property, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(d, w, property, 0, 4096, False, type, &actual, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        // Xlib delivers format 32 data as an array of long, even where long has 64 bits, so
        // reading it as 32-bit integers would be wrong.
        const long* longs = reinterpret_cast<const long*>(data);
        values.assign(longs, longs + count);
    }
    if (data) XFree(data);
    return values;
}

// Reads a byte string property. The length argument counts 4-byte units, so 1024 means at most
// 4096 bytes and longer text is cut.
std::string text(::Display* d, ::Window w, Atom property, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string value;
    if (XGetWindowProperty(d, w, property, 0, 1024, False, type, &actual, &format, &count, &after, &data) == Success &&
        data && format == 8)
        value.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return value;
}

}  // namespace

// The topmost managed window under a point, from the window manager's stacking list (the
// root's children without one), skipping panels, menus and other windows above the
// normal ones.
std::optional<FinderAX::Window> PressWorker::windowAt(Point p) {
    const Point r = rootPoint(p);
    const auto atom = [this](const char* name) { return XInternAtom(display_, name, False); };
    std::vector<long> stack = cardinals(display_, root_, atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
    if (stack.empty()) {
        ::Window rootReturn = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, root_, &rootReturn, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) stack.push_back(long(children[i]));
            if (children) XFree(children);
        }
    }
    const Atom type = atom("_NET_WM_WINDOW_TYPE");
    const Atom desktopType = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    const Atom above[] = {atom("_NET_WM_WINDOW_TYPE_DOCK"),          atom("_NET_WM_WINDOW_TYPE_NOTIFICATION"),
                          atom("_NET_WM_WINDOW_TYPE_TOOLTIP"),       atom("_NET_WM_WINDOW_TYPE_POPUP_MENU"),
                          atom("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"), atom("_NET_WM_WINDOW_TYPE_DND")};
    // Both lists run from bottom to top, so walking them backwards finds the topmost window first
    // and returns it, even if others lie beneath.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const auto w = ::Window(*it);
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, w, &attributes) || attributes.map_state != IsViewable ||
            attributes.override_redirect)
            continue;
        const std::vector<long> types = cardinals(display_, w, type, XA_ATOM);
        if (std::any_of(types.begin(), types.end(), [&](long t) {
                return std::find(std::begin(above), std::end(above), Atom(t)) != std::end(above);
            }))
            continue;
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(display_, w, root_, 0, 0, &x, &y, &child);
        std::vector<long> frame = cardinals(display_, w, atom("_NET_FRAME_EXTENTS"), XA_CARDINAL);
        // The extents come as left, right, top, bottom; a missing property counts as four zeros. A
        // client at (100, 130) of 800 by 600 with extents 1, 1, 30, 1 gives an outer rectangle at
        // (99, 100) of 802 by 631.
        frame.resize(4, 0);
        const auto extent = [&](std::size_t i) { return double(frame[i]); };
        const Rect outer(x - extent(0), y - extent(2), attributes.width + extent(0) + extent(1),
                         attributes.height + extent(2) + extent(3));
        if (!outer.contains(r)) continue;

        FinderAX::Window window;
        const std::vector<long> pid = cardinals(display_, w, atom("_NET_WM_PID"), XA_CARDINAL);
        // 0 stands for a window that does not state its process.
        window.pid = pid.empty() ? 0 : int(pid.front());
        // Borders that GTK draws inside its own window, such as shadows, are taken off the
        // content. A width of 852 with 26 on each side leaves 800, starting 26 further right.
        std::vector<long> client = cardinals(display_, w, atom("_GTK_FRAME_EXTENTS"), XA_CARDINAL);
        client.resize(4, 0);
        window.contentOrigin = displayPoint(x + double(client[0]), y + double(client[2]));
        window.contentSize = {std::max(0.0, attributes.width - double(client[0] + client[1])),
                              std::max(0.0, attributes.height - double(client[2] + client[3]))};
        window.primaryOrigin = rootPoint(Point{0, 0});
        std::string title = text(display_, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
        // Older clients set only the plain WM_NAME, so it serves when the UTF-8 name is missing or
        // empty.
        if (title.empty()) title = text(display_, w, XA_WM_NAME, XA_STRING);
        window.title = QString::fromStdString(title);
        window.objectPath = text(display_, w, atom("_GTK_WINDOW_OBJECT_PATH"), atom("UTF8_STRING"));
        window.desktop = std::find(types.begin(), types.end(), long(desktopType)) != types.end();
        return window;
    }
    return std::nullopt;
}

// ---- timers ----

void PressWorker::startPressTimer(double seconds) {
    stopPressTimer();
    // Clamped before the cast, since a negative value does not fit guint. 0.5 gives 500 ms, -1
    // gives 0 and 90 gives 60000.
    const auto ms = guint(std::clamp(seconds, 0.0, 60.0) * 1000.0);
    GSource* source = g_timeout_source_new(ms);
    g_source_set_callback(
        source,
        +[](gpointer self) -> gboolean {
            auto* worker = static_cast<PressWorker*>(self);
            worker->pressTimerFired();
            // The handler's requests may have read events into Xlib's queue, where they would wait
            // until the socket next became readable.
            worker->drain();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    pressTimer_ = g_source_attach(source, loop_);
    g_source_unref(source);
}

void PressWorker::stopPressTimer() {
    if (pressTimer_) {
        // The id belongs to loop_, so the source is looked up there. A source that is already gone
        // is simply skipped.
        GSource* source = g_main_context_find_source_by_id(loop_, pressTimer_);
        if (source) g_source_destroy(source);
    }
    pressTimer_ = 0;
}

void PressWorker::startDwellTimer(int index) {
    stopDwellTimer();
    struct Dwell {
        PressWorker* worker;
        int index;
    };
    GSource* source = g_timeout_source_new(PressMonitor::kDwellMs);
    g_source_set_callback(
        source,
        +[](gpointer data) -> gboolean {
            const auto* dwell = static_cast<Dwell*>(data);
            PressWorker* worker = dwell->worker;
            // Cleared before publish and drain, because a motion event handled there may start the
            // next dwell timer.
            worker->dwellTimer_ = 0;
            if (worker->session_ && worker->session_->dwell(dwell->index)) worker->publish();
            worker->drain();
            return G_SOURCE_REMOVE;
        },
        new Dwell{this, index}, +[](gpointer data) { delete static_cast<Dwell*>(data); });
    dwellTimer_ = g_source_attach(source, loop_);
    g_source_unref(source);
}

void PressWorker::stopDwellTimer() {
    if (dwellTimer_) {
        GSource* source = g_main_context_find_source_by_id(loop_, dwellTimer_);
        if (source) g_source_destroy(source);
    }
    dwellTimer_ = 0;
}

// ---- the monitor ----

struct PressMonitor::Thread {
    GMainContext* loop = nullptr;
    std::atomic<bool> stopping{false};
    std::unique_ptr<PressWorker> worker;
    std::thread thread;
};

// The context object belongs to the constructing thread, so the callbacks run there and need an
// event loop on it.
PressMonitor::PressMonitor() : shared_(std::make_shared<Shared>()), context_(std::make_unique<QObject>()) {}

PressMonitor::~PressMonitor() {
    stop();
    // After stop no new calls can be queued. Destroying the context then drops those still
    // waiting, which hold a plain pointer to this monitor.
    context_.reset();
}

// Does nothing when already started. The worker is built here but opens its display on its own
// thread, so a failure is reported later through onTapFailed.
void PressMonitor::start() {
    if (thread_) return;
    thread_ = std::make_unique<Thread>();
    thread_->loop = g_main_context_new();
    thread_->worker = std::make_unique<PressWorker>(shared_, this, context_.get(), thread_->loop, &thread_->stopping);
    PressWorker* worker = thread_->worker.get();
    thread_->thread = std::thread([worker] { worker->run(); });
    // Linux allows 15 characters in a thread name; a longer one is rejected and the name stays
    // unchanged.
    pthread_setname_np(thread_->thread.native_handle(), "vantrel press");
}

void PressMonitor::stop() {
    if (!thread_) return;
    // The flag is set before the wakeup, so the loop sees it when its blocking iteration returns.
    // Worker and loop are released only after the join.
    thread_->stopping.store(true);
    g_main_context_wakeup(thread_->loop);
    thread_->thread.join();
    thread_->worker.reset();
    g_main_context_unref(thread_->loop);
    thread_.reset();
    std::lock_guard guard(shared_->stateLock);
    shared_->phase = Phase::idle;
}

// Passes the cancel to the worker's loop instead of calling it directly, because session, timers
// and display belong to that thread.
void PressMonitor::cancelFromMain() {
    if (!thread_) return;
    PressWorker* worker = thread_->worker.get();
    g_main_context_invoke_full(
        thread_->loop, G_PRIORITY_DEFAULT,
        +[](gpointer self) -> gboolean {
            static_cast<PressWorker*>(self)->cancel();
            return G_SOURCE_REMOVE;
        },
        worker, nullptr);
}

// Read when a hold begins, so a timer that is already running keeps its old delay.
void PressMonitor::setDelay(double seconds) {
    std::lock_guard guard(shared_->lock);
    shared_->delay = seconds;
}

// The worker reads this at the press and again when the timer fires, so turning it off during a
// hold still affects the lookup.
void PressMonitor::setAllowWindows(bool allow) {
    std::lock_guard guard(shared_->lock);
    shared_->allowWindows = allow;
}

// Both values change under one lock, so the worker never sees new displays with an old origin.
void PressMonitor::setDisplays(std::vector<Rect> displays, Point primaryOrigin) {
    std::lock_guard guard(shared_->lock);
    shared_->displays = std::move(displays);
    shared_->primaryOrigin = primaryOrigin;
}

void PressMonitor::setDoubleClickInterval(int milliseconds) {
    std::lock_guard guard(shared_->lock);
    shared_->doubleClickMs = milliseconds;
}

void PressMonitor::setVerbose(bool verbose) {
    std::lock_guard guard(shared_->lock);
    shared_->verbose = verbose;
}

// The finder replaces the built-in lookup and is called on the worker's thread, so it must not
// rely on the caller's thread. An empty one restores the built-in lookup.
void PressMonitor::setFinder(Finder finder) {
    std::lock_guard guard(shared_->lock);
    shared_->finder = std::move(finder);
}

PressMonitor::Phase PressMonitor::phase() const {
    std::lock_guard guard(shared_->stateLock);
    return shared_->phase;
}

const char* PressMonitor::phaseName(Phase phase) {
    switch (phase) {
        case Phase::idle:
            return "idle";
        case Phase::pressed:
            return "pressed";
        case Phase::menu:
            return "menu";
        case Phase::sticky:
            return "sticky";
    }
    return "idle";
}

}  // namespace zelk
