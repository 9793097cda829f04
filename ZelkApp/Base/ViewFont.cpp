/*
 * Converts a pixel size into points for the application font.
 */
#include "ZelkApp/Base/ViewFont.h"

#include <QApplication>
#include <QScreen>

namespace zelk {

QFont uiFont(double pixels, QFont::Weight weight) {
    QFont font = QApplication::font();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // At 96 dpi, 16 pixels become 12 points.
    font.setPointSizeF(pixels * 72.0 / (dpi > 0 ? dpi : 96.0));
    font.setWeight(weight);
    return font;
}

}  // namespace zelk
