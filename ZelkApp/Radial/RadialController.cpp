/*
 * Carries a press from the monitor into a RadialModel and a single reusable panel, and fades that
 * panel out again. open() fills the model before show() builds or moves the window, so the first
 * mask is cut from the new nodes. From then on the model's changed signal is the link: the view
 * and reshape() both listen to it, so update() just sets values. update() and close() do nothing
 * while the panel is hidden, and the end of the fade, not close(), is what hides it.
 */
#include "ZelkApp/Radial/RadialController.h"

#include "ZelkApp/Notices/FrostedBackdrop.h"
#include "ZelkApp/Radial/RadialMenuView.h"
#include "ZelkApp/Radial/RadialSymbols.h"
#include "ZelkShared/Localization/Localization.h"
#include "ZelkShared/Localization/StringFormat.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPropertyAnimation>
#include <QRegion>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace zelk {

namespace {

constexpr int kIconPixels = 68;

QPoint primaryOrigin() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().topLeft() : QPoint();
}

}  // namespace

RadialController::RadialController(QObject* parent) : QObject(parent) {}

RadialController::~RadialController() = default;

// The centre is rounded before the offsets are added. With a side of 420, centre (100.4, 300) and
// origin (1920, 0) give x = 100 + 1920 - 210 = 1810 and y = 90.
QRect RadialController::panelFrame(Point center, QPoint origin) {
    const int half = int(RadialGeometry::panelSize / 2);
    const int side = int(RadialGeometry::panelSize);
    return {int(std::lround(center.x)) + origin.x() - half, int(std::lround(center.y)) + origin.y() - half, side, side};
}

QImage RadialController::fileTypeIcon(const QString& fileName) {
    // MatchExtension judges by the name alone, so the file is not opened and need not exist.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) return {};
    return icon.pixmap(kIconPixels, kIconPixels).toImage();
}

QImage RadialController::hubIcon(const std::vector<QString>& paths, bool dark) {
    if (paths.size() == 1) {
        const QImage image = fileTypeIcon(QFileInfo(paths.front()).fileName());
        if (!image.isNull()) return image;
    }
    // Reached for one file without a theme icon, and for any other count, zero included. The glyph
    // gets a 60 pixel square inside a 4 pixel margin.
    QImage image(kIconPixels, kIconPixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QColor ink = dark ? QColor(Qt::white) : QColor::fromRgbF(0.1f, 0.1f, 0.1f);
    RadialSymbols::draw(painter, paths.size() == 1 ? QStringLiteral("doc") : QStringLiteral("doc.on.doc"),
                        QRectF(4, 4, kIconPixels - 8, kIconPixels - 8), ink);
    return image;
}

QString RadialController::caption(const std::vector<QString>& paths) {
    if (paths.size() == 1) return QFileInfo(paths.front()).fileName();
    return QString::fromStdString(formatString(L("%d 項目"), {paths.size()}));
}

bool RadialController::visible() const { return panel_ && panel_->isVisible(); }

void RadialController::open(const PressMonitor::Opened& opened) {
    model_.setNodes(opened.session.nodes);
    // The model outlives each menu, so the last menu's hit, open parent and sticky flag are
    // cleared; otherwise the new one could start with a stale segment lit.
    model_.setHit(RadialGeometry::Hit::hub());
    model_.setOpenParent(std::nullopt);
    model_.setSticky(false);
    const bool dark = FrostedBackdrop::isDark(QGuiApplication::palette());
    model_.setIcon(hubIcon(opened.target.paths, dark));
    model_.setCaption(caption(opened.target.paths));
    show(opened.session.center);
}

void RadialController::show(Point center) {
    if (!panel_) {
        // Read together with the panel's creation because WA_TranslucentBackground has to be set
        // before the native window exists.
        compositor_ = FrostedBackdrop::compositorRunning();
        panel_ = std::make_unique<RadialMenuView>(model_, RadialGeometry::panelSize);
        panel_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                               Qt::X11BypassWindowManagerHint);
        panel_->setAttribute(Qt::WA_ShowWithoutActivating);
        panel_->setAttribute(Qt::WA_TranslucentBackground, compositor_);
        panel_->setWindowTitle(QStringLiteral("Vantrel"));
        panel_->setCompositor(compositor_);
        fade_ = new QPropertyAnimation(panel_.get(), "windowOpacity", this);
        fade_->setDuration(kFadeMs);
        connect(fade_, &QPropertyAnimation::finished, this, [this] {
            // A fade that ends with the panel still visible must not hide it.
            if (!panel_ || panel_->windowOpacity() > 0.01) return;
            panel_->hide();
            model_.setAppeared(false);
        });
        connect(&model_, &RadialModel::changed, this, &RadialController::reshape);
    }
    // A fade still running would go on lowering the opacity set below and then hide the reopened
    // menu.
    fade_->stop();
    panel_->setGeometry(panelFrame(center, primaryOrigin()));
    reshape();
    panel_->setWindowOpacity(1.0);
    panel_->show();
    panel_->raise();
    // The view springs in on a change from false to true. A menu reopened during its fade still
    // has the flag set, so it is dropped now and raised on the next turn of the event loop.
    model_.setAppeared(false);
    QTimer::singleShot(0, this, [this] { model_.setAppeared(true); });
}

void RadialController::reshape() {
    // Without a compositor the transparent corners would show black: the window is shaped.
    if (!panel_ || compositor_) return;
    QRegion region;
    for (const QPolygonF& part : panel_->menuShape().toFillPolygons()) region += QRegion(part.toPolygon());
    panel_->setMask(region);
}

void RadialController::update(RadialGeometry::Hit hit, std::optional<int> openParent, bool sticky) {
    if (!visible()) return;
    model_.setHit(hit);
    model_.setOpenParent(openParent);
    model_.setSticky(sticky);
}

void RadialController::close() {
    if (!visible()) return;
    fade_->stop();
    // Starting from the present opacity keeps a second close() during the fade from flashing back
    // to full.
    fade_->setStartValue(panel_->windowOpacity());
    fade_->setEndValue(0.0);
    fade_->start();
}

}  // namespace zelk
