#pragma once
// PostScript-style font names as PDF files give them: the subset tag and the CMap or
// encoding suffix removed, and the weight, slant and pitch read from the name. Every place
// of the PDF page code that meets a font name judges it with these.

#include <QRegularExpression>
#include <QString>

namespace zelk::TextExtractor {

// Drops a six-character subset tag ("ABCDEF+") and at most one encoding suffix
// ("-90ms-RKSJ-H", "-Identity-H", "-H", ...), the first in table order that ends the name and
// leaves more than two characters.
QString cleanFontName(const QString& name);

bool nameLooksBold(const QString& name);
bool nameLooksItalic(const QString& name);
bool nameLooksMono(const QString& name);

// Names such as F1, TT12, C0 or CIDFont+F3 that some producers give their fonts in place of
// a family name; matched against the whole name, case-sensitive. Compiled once; null only
// when the pattern cannot be compiled.
const QRegularExpression* genericFontName();

}  // namespace zelk::TextExtractor
