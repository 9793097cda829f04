#pragma once
// The font of the invisible text layer: a TrueType font of two empty glyphs (.notdef and a
// blank), every advance half an em, ascent 0.8 and descent 0.2 em, in 1000 units. It draws
// nothing (the layer is invisible anyway) and weighs a few hundred bytes; what the text says
// comes from the ToUnicode map of each page.

#include <QByteArray>

namespace zelk::GlyphlessFont {

inline constexpr int kUnitsPerEm = 1000;
inline constexpr int kAdvance = 500;
inline constexpr int kAscent = 800;
inline constexpr int kDescent = -200;
// The glyph every character code shows.
inline constexpr int kBlankGlyph = 1;

// The font file, the same bytes every time.
QByteArray trueType();

}  // namespace zelk::GlyphlessFont
