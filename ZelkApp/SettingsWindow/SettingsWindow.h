#pragma once
// The one settings window: three tabs (Welcome, General, About), built once and shown
// again on each request, with the permission monitor refreshed when it is shown, each
// time it becomes active and every 1.5 s while it is visible (not while minimised).
// Closing only hides it and stops the refresh timer. Main thread only.

#include <QObject>
#include <QTimer>

#include <optional>

class QTabWidget;
class QWidget;

namespace zelk {

class AboutPage;
class GeneralPage;
class PermissionMonitor;
class Settings;
class WelcomePage;

class SettingsWindowController : public QObject {
    Q_OBJECT

public:
    // In the order of the tabs; the value is the tab's index.
    enum class Tab { welcome = 0, general = 1, about = 2 };

    static constexpr int kWidth = 580;
    static constexpr int kInitialHeight = 600;
    static constexpr int kRefreshIntervalMs = 1500;

    // The controller over the shared settings and monitor, built on first use.
    static SettingsWindowController& shared();

    // `launchAtLogin`: the login item's state when the window is built.
    SettingsWindowController(Settings& settings, PermissionMonitor& monitor, bool launchAtLogin,
                             QObject* parent = nullptr);
    ~SettingsWindowController() override;

    // Selects `tab` when given (else the tab shown last stays), shows the window, brings
    // it to the front and refreshes the permission states.
    void show(std::optional<Tab> tab = std::nullopt);

    // The launch's onboarding step: shows the Welcome tab unless onboarding is finished
    // and both the accessibility support and the file-manager extension are in place.
    // True when the window was shown.
    bool showWelcomeIfNeeded();

    QWidget* window() const { return window_; }
    QTabWidget* tabs() const { return tabs_; }
    WelcomePage* welcomePage() const { return welcome_; }
    GeneralPage* generalPage() const { return general_; }
    AboutPage* aboutPage() const { return about_; }
    bool refreshing() const { return timer_.isActive(); }
    // The 1.5 s refresh timer (tests shorten it).
    QTimer& refreshTimer() { return timer_; }

    // The tallest a page may be, from the visible height of the main screen (none: 640).
    static int maxContentHeight(std::optional<double> visibleScreenHeight);
    static int maxContentHeight();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void add(QWidget* page, const QString& title, const QString& symbol);
    void startRefreshing();
    void tick();
    void fitToCurrentPage();

    Settings& settings_;
    PermissionMonitor& monitor_;
    QWidget* window_;
    QTabWidget* tabs_;
    WelcomePage* welcome_;
    GeneralPage* general_;
    AboutPage* about_;
    QTimer timer_;
    int maxContentHeight_;
};

}  // namespace zelk
