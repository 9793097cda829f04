#pragma once
// The application's own icon (data/org.vantrel.Vantrel.svg, built into the program): for the
// application and its windows, the Welcome and About pages and the tray. Main thread only.

#include <QIcon>
#include <QPixmap>

namespace zelk::AppIcon {

// The icon at every size a desktop asks for.
QIcon icon();

// The icon for the tray: dimmed while press-and-hold is off.
QIcon trayIcon(bool dimmed);

// The icon drawn at `side` device-independent pixels for a screen of `scale` pixels each.
QPixmap pixmap(int side, qreal scale = 1);

}  // namespace zelk::AppIcon
