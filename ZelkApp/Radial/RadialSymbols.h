#pragma once
// The small one-colour glyphs of the radial menu, by the symbol names of the menu tree
// ("doc.text", "photo", "rotate.right", "ellipsis.circle" ...). Drawn here as outlines so
// that the menu looks the same on every desktop and icon theme; a name without a glyph of
// its own gets a plain circle.

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace zelk::RadialSymbols {

// The family a symbol name is drawn as.
enum class Glyph {
    document,
    documents,
    clipboard,
    picture,
    pictures,
    rotate,
    cycle,
    compress,
    expand,
    split,
    grid,
    stack,
    textScan,
    lines,
    number,
    more,
    sliders,
    pencil,
    person,
    locationOff,
    code,
    halfCircle,
    flipHorizontal,
    flipVertical,
    table,
    crop,
    lock,
    drop,
    circle,
};

Glyph glyphFor(const QString& symbol);

// Draws the symbol centred in `box` with lines of `color`.
void draw(QPainter& painter, const QString& symbol, const QRectF& box, const QColor& color);

}  // namespace zelk::RadialSymbols
