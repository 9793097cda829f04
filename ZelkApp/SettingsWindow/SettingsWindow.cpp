/*
 * Builds one fixed-width window with a scrolling frame per tab and keeps its height fitted to the
 * selected page. Showing or activating the window refreshes the permission monitor and starts a
 * timer, and the window's close event stops it. Ticks in between refresh again only while the
 * window can be seen. The controller learns of activation and closing through an event filter on
 * the plain QWidget it owns. Pages are wrapped by add() before the tab-change signal is connected,
 * so the constructor sets the first title and height itself.
 */
#include "ZelkApp/SettingsWindow/SettingsWindow.h"

#include "ZelkApp/Base/AppIcon.h"
#include "ZelkApp/Base/Log.h"
#include "ZelkApp/Base/Settings.h"
#include "ZelkApp/Base/StatusStrings.h"
#include "ZelkApp/SettingsWindow/AboutPage.h"
#include "ZelkApp/SettingsWindow/GeneralPage.h"
#include "ZelkApp/SettingsWindow/PermissionMonitor.h"
#include "ZelkApp/SettingsWindow/SettingsWindowIcons.h"
#include "ZelkApp/SettingsWindow/WelcomePage.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace zelk {

namespace {

// A page inside its tab: the full width, scrolling when it is taller than the limit.
class PageFrame : public QScrollArea {
public:
    PageFrame(QWidget* page, int maxHeight, QWidget* parent) : QScrollArea(parent), maxHeight_(maxHeight) {
        // The scroll area takes ownership of the page here, so deleting the frame deletes the page
        // too.
        setWidget(page);
        // Makes the page follow the viewport's width. Without it the page would keep its own size,
        // and with the horizontal bar off a wider page would be cut.
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    QSize sizeHint() const override {
        const QWidget* page = widget();
        // A page with wrapped text has no single natural height, so it is measured at the window's
        // width. With a limit of 640, a page needing 900 reports 640 and scrolls, while one
        // needing 450 reports 450.
        const int height = page->hasHeightForWidth() ? page->heightForWidth(SettingsWindowController::kWidth)
                                                     : page->sizeHint().height();
        return {SettingsWindowController::kWidth, std::min(height, maxHeight_)};
    }

protected:
    // Wrapped texts need the height they take at the page's width; the scroll area alone
    // would squeeze them into one line each.
    void resizeEvent(QResizeEvent* event) override {
        QWidget* page = widget();
        // Measured at the viewport's width, not the frame's, because a visible vertical scroll bar
        // narrows the text and can add lines.
        if (page->hasHeightForWidth()) page->setMinimumHeight(page->heightForWidth(viewport()->width()));
        QScrollArea::resizeEvent(event);
    }

private:
    int maxHeight_;
};

}  // namespace

SettingsWindowController& SettingsWindowController::shared() {
    // Held by pointer and not destroyed at exit, since a static object would delete its widgets
    // after QApplication may already be gone.
    static SettingsWindowController* controller = new SettingsWindowController(
        Settings::shared(), PermissionMonitor::shared(), Settings::shared().launchAtLogin());
    return *controller;  // lives until the process ends
}

int SettingsWindowController::maxContentHeight(std::optional<double> visibleScreenHeight) {
    if (!visibleScreenHeight) return 640;
    // Takes 80 % of the screen less 80 pixels, but at least 320. A height of 1080 gives 784; a
    // height of 400 gives 240, which is raised to 320.
    return static_cast<int>(std::max(*visibleScreenHeight * 0.8 - 80.0, 320.0));
}

int SettingsWindowController::maxContentHeight() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // The primary screen can be null while other screens are listed, so the first of those stands
    // in before the fixed default is used.
    if (!screen && !QGuiApplication::screens().isEmpty()) screen = QGuiApplication::screens().first();
    if (!screen) return maxContentHeight(std::nullopt);
    return maxContentHeight(static_cast<double>(screen->availableGeometry().height()));
}

SettingsWindowController::SettingsWindowController(Settings& settings, PermissionMonitor& monitor, bool launchAtLogin,
                                                   QObject* parent)
    : QObject(parent), settings_(settings), monitor_(monitor), maxContentHeight_(maxContentHeight()) {
    window_ = new QWidget(nullptr,
                          Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    window_->setObjectName(QStringLiteral("vantrel-settings"));
    window_->resize(kWidth, kInitialHeight);
    window_->setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(window_);
    tabs_->setDocumentMode(true);
    tabs_->setIconSize(QSize(18, 18));
    layout->addWidget(tabs_);

    welcome_ = new WelcomePage(monitor_, settings_);
    general_ = new GeneralPage(settings_, launchAtLogin);
    about_ = new AboutPage;
    add(welcome_, StatusStrings::text("はじめに"), QStringLiteral("hand.wave"));
    add(general_, StatusStrings::text("一般"), QStringLiteral("gearshape"));
    add(about_, StatusStrings::text("情報"), QStringLiteral("info.circle"));

    // The window's title is always the selected tab's title.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        window_->setWindowTitle(tabs_->tabText(index));
        fitToCurrentPage();
    });
    // Adding the first tab selected it before the signal was connected, so its title and height
    // have to be applied here.
    window_->setWindowTitle(tabs_->tabText(tabs_->currentIndex()));
    window_->setWindowIcon(AppIcon::icon());
    fitToCurrentPage();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window_->move(screen->availableGeometry().center() - window_->rect().center());

    // Lets eventFilter() see the window's activation and close events without a QWidget subclass.
    window_->installEventFilter(this);
    timer_.setInterval(kRefreshIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &SettingsWindowController::tick);
}

// The window has no parent widget, so nothing else deletes it; the tabs, frames and pages go with
// it as its children.
SettingsWindowController::~SettingsWindowController() { delete window_; }

void SettingsWindowController::add(QWidget* page, const QString& title, const QString& symbol) {
    // Reads maxContentHeight_, which must therefore be set before the first add(); the constructor
    // does so in its initialiser list.
    auto* frame = new PageFrame(page, maxContentHeight_, tabs_);
    const int index = tabs_->addTab(frame, SettingsWindowIcons::symbol(symbol), title);
    tabs_->setTabToolTip(index, title);
}

void SettingsWindowController::fitToCurrentPage() {
    QWidget* frame = tabs_->currentWidget();
    if (!frame) return;
    const int tabBar = tabs_->tabBar()->sizeHint().height();
    // The page limit does not include the tab bar, so its height is added on top: a page of 500
    // and a bar of 40 give a window 540 high.
    window_->resize(kWidth, frame->sizeHint().height() + tabBar);
}

void SettingsWindowController::show(std::optional<Tab> tab) {
    // Relies on the Tab values matching the order of the add() calls. A real change of index also
    // retitles and resizes the window through currentChanged.
    if (tab) tabs_->setCurrentIndex(static_cast<int>(*tab));
    window_->show();
    window_->raise();
    window_->activateWindow();
    startRefreshing();
}

bool SettingsWindowController::showWelcomeIfNeeded() {
    PermissionProbe& probe = monitor_.probe();
    // Asks the probe directly, so the decision does not depend on when the monitor last refreshed.
    // The desktop placement permission is not part of it.
    const bool ready = settings_.boolValue(QStringLiteral("onboarded")) && probe.accessibilityTrusted() &&
                       probe.fileManagerExtensionEnabled();
    if (ready) {
        Log::info(QStringLiteral("welcome window not needed"));
        return false;
    }
    show(Tab::welcome);
    Log::info(QStringLiteral("welcome window shown"));
    return true;
}

void SettingsWindowController::startRefreshing() {
    monitor_.refresh();
    // Starting a running timer again would restart its interval, so repeated activations leave it
    // alone.
    if (!timer_.isActive()) timer_.start();
}

void SettingsWindowController::tick() {
    // Qt still counts a minimised window as visible, hence the second test.
    if (window_->isVisible() && !window_->isMinimized()) monitor_.refresh();
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
            case QEvent::WindowActivate:
                startRefreshing();
                break;
            case QEvent::Close:
                timer_.stop();
                break;
            default:
                break;
        }
    }
    // The base class returns false, so the window still handles the events that are only observed
    // here.
    return QObject::eventFilter(watched, event);
}

}  // namespace zelk
