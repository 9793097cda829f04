#pragma once
// Font names as documents and the rest of the system give them (macOS PostScript and family
// names included) resolved to the fonts installed here. One table maps the names that have no
// font of that name on Linux; everything else goes through QFontDatabase.

#include <QFont>
#include <QString>

#include <optional>

namespace zelk::Fonts {

// The font of a PostScript, face or family name at a size in points: the table first, then an
// installed family of that name, then an installed "Family-Style" face. Nothing when no
// installed font answers to the name.
std::optional<QFont> named(const QString& name, double pointSize);

// The installed family of that name (or the table's stand-in for it), regular face.
std::optional<QFont> family(const QString& familyName, double pointSize);

// An installed face as fontconfig names it.
struct Face {
    QString postScriptName;
    // The face's first family name.
    QString familyName;
    bool operator==(const Face&) const = default;
};

// The installed face whose PostScript name is exactly `postScriptName`, or nothing.
std::optional<Face> postScriptFace(const QString& postScriptName);

// The desktop's user-interface font at a size in points.
QFont system(double pointSize);

// The desktop's fixed-pitch font, regular weight.
QFont monospacedSystem(double pointSize);

// The bold face of the font's family, or nothing when the family has none. A stand-in for a
// light Japanese sans whose family lacks a bold face becomes the bold stand-in of the table.
std::optional<QFont> withBold(const QFont& font);

// The italic or oblique face of the font's family, or nothing when it has none.
std::optional<QFont> withItalic(const QFont& font);

}  // namespace zelk::Fonts
