#pragma once
// Symbol fonts (Symbol, Wingdings, OpenSymbol and their kin) draw their glyphs at character
// codes of their own, and the text layer of many PDFs gives those codes in the private-use
// block U+F021–U+F0FF (the code plus 0xF000) in place of the character shown: Word's and
// LibreOffice's list bullets among them. These tables give the Unicode character the font
// draws there. Private-use text of any other font (a CJK font's user-defined characters) is
// never touched. Word documents name the same codes in w:sym and in list bullets; their table
// is here too, so that every reader finds what a symbol code draws in this one place.

#include <QString>

#include <optional>

namespace zelk::SymbolFonts {

// The cleaned font name is that of a symbol font.
bool isSymbolFont(const QString& fontName);

// The Unicode text for a private-use character of the font, when the font is a symbol font
// whose character there is known; nothing otherwise.
std::optional<QString> unicodeFor(const QString& fontName, char32_t scalar);

// The scalar lies in the private-use area of the Basic Multilingual Plane.
bool isPrivateUse(char32_t scalar);

// The character of a Symbol or Wingdings code (the U+F000 offset removed) as a Word document
// uses it, without naming the font: the bullets and marks of Word's lists; nothing when the
// table has no row for it.
std::optional<QString> wordSymbol(unsigned code);

}  // namespace zelk::SymbolFonts
