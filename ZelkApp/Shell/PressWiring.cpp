/*
 * Connects the press monitor to the radial menu and the action runner, and keeps the monitor in
 * step with settings, screens and permission. Events flow from the monitor to the menu, and a
 * choice goes on to the runner with the target's paths. wirePressMonitor belongs before
 * applyPressSettings, so that the handlers are in place when the monitor starts.
 */
#include "ZelkApp/Shell/PressWiring.h"

#include "ZelkApp/Base/Settings.h"
#include "ZelkApp/Desktop/Permissions.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>

namespace zelk {

PressWiring::PressWiring(ActionEntrance& runner, Settings& settings, PermissionProbe& probe, QObject* parent)
    : QObject(parent), runner_(runner), settings_(settings), probe_(probe) {
    monitor_.setVerbose(settings_.boolValue(QStringLiteral("verboseLog")));
}

// The monitor's callbacks capture this, so it is stopped before the members go away.
PressWiring::~PressWiring() { monitor_.stop(); }

void PressWiring::wirePressMonitor() {
    monitor_.onOpen = [this](const PressMonitor::Opened& opened) { radial_.open(opened); };
    monitor_.onUpdate = [this](RadialGeometry::Hit hit, std::optional<int> openParent, bool sticky) {
        radial_.update(hit, openParent, sticky);
    };
    monitor_.onClose = [this] { radial_.close(); };
    monitor_.onChoose = [this](const std::string& action, const FinderAX::Target& target) {
        runner_.run(QString::fromStdString(action), target.paths,
                    ActionOrigin{target.iconFrame, target.onDesktop, std::nullopt});
    };
    monitor_.onTapFailed = [this] {
        tapFailed_ = true;
        if (updateStatusItem) updateStatusItem();
    };
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &PressWiring::applyDisplays);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &PressWiring::applyDisplays);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &PressWiring::applyDisplays);
}

// Display coordinates: origin at the primary screen's top left, y downwards.
void PressWiring::applyDisplays() {
    // With the primary screen at (1920, 0), a screen at (0, 0) is passed on with x = -1920. The
    // origin goes along with the list.
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QPoint origin = primary ? primary->geometry().topLeft() : QPoint();
    std::vector<Rect> displays;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        displays.emplace_back(g.x() - origin.x(), g.y() - origin.y(), g.width(), g.height());
    }
    monitor_.setDisplays(std::move(displays), Point{double(origin.x()), double(origin.y())});
}

void PressWiring::applyPressSettings() {
    monitor_.setDelay(settings_.effectivePressDelay());
    monitor_.setAllowWindows(settings_.pressInWindows());
    monitor_.setDoubleClickInterval(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    applyDisplays();

    const bool enabled = settings_.pressEnabled();
    const bool trusted = probe_.accessibilityTrusted();
    // A Wayland session starts the monitor without the accessibility permission. When presses are
    // enabled but neither condition holds, the monitor is left as it is and the timer below takes
    // over.
    if (enabled && (trusted || probe_.waylandSession())) {
        monitor_.start();
    } else if (!enabled) {
        monitor_.cancelFromMain();
        monitor_.stop();
    }
    // The check for an existing timer keeps repeated settings changes from starting a second poll.
    if (enabled && !trusted && !probe_.waylandSession() && !trustTimer_) {
        trustTimer_ = new QTimer(this);
        trustTimer_->setInterval(kTrustPollMs);
        connect(trustTimer_, &QTimer::timeout, this, [this] {
            if (!probe_.accessibilityTrusted()) return;
            trustTimer_->stop();
            // Deletion is deferred because this runs inside the timer's own signal. The pointer is
            // cleared before the settings are applied again, so that a new poll could start if
            // trust were lost; the enabled setting is also read afresh then.
            trustTimer_->deleteLater();
            trustTimer_ = nullptr;
            applyPressSettings();
        });
        trustTimer_->start();
    }
}

}  // namespace zelk
