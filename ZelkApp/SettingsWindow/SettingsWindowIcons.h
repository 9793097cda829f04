#pragma once
// The pictures of the status item and the settings window, by the symbol names the
// views use ("circle.dashed", "hand.wave", "exclamationmark.triangle" ...): the desktop's
// icon theme where it has a matching icon, else a picture drawn here.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace zelk::SettingsWindowIcons {

QIcon symbol(const QString& name);

// The symbol in `color` (a one-colour glyph), `size` pixels square.
QPixmap tinted(const QString& name, const QColor& color, int size);

}  // namespace zelk::SettingsWindowIcons
