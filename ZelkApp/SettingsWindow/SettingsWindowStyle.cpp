/*
 * Derives the pages' fonts and dimmed label colour from the application's current font and the
 * label's own palette, so they follow the desktop's look.
 */
#include "ZelkApp/SettingsWindow/SettingsWindowStyle.h"

#include <QApplication>
#include <QPalette>

namespace zelk::SettingsWindowStyle {

QFont font(TextStyle style, QFont::Weight weight) {
    QFont made = QApplication::font();
    // A font set in pixels reports a point size of -1, so 10 is used as the base; title2 then
    // becomes 17. The body style keeps the font's own size in either case.
    const qreal base = made.pointSizeF() > 0 ? made.pointSizeF() : 10.0;
    switch (style) {
        case TextStyle::body:
            break;
        case TextStyle::callout:
            made.setPointSizeF(base * 0.92);
            break;
        case TextStyle::title:
            made.setPointSizeF(base * 2.1);
            break;
        case TextStyle::title2:
            made.setPointSizeF(base * 1.7);
            break;
    }
    made.setWeight(weight);
    return made;
}

void makeSecondary(QLabel* label) {
    QPalette palette = label->palette();
    QColor ink = palette.color(QPalette::WindowText);
    // Sets the opacity rather than multiplying it, so a second call does not dim the label
    // further.
    ink.setAlphaF(0.6f);
    palette.setColor(QPalette::WindowText, ink);
    label->setPalette(palette);
}

QGroupBox* section(const QString& header, QWidget* parent) {
    auto* box = new QGroupBox(header, parent);
    box->setFlat(false);
    return box;
}

}  // namespace zelk::SettingsWindowStyle
