#pragma once
// The fonts that stand in for a Word document's fonts in the editor: Windows and Office
// names ("ＭＳ 明朝", "Meiryo", "游ゴシック", "Calibri") become installed faces, with a bold
// and an italic (or sheared) face even where the family has none, and the single line height
// at which Word sets a line of that font. Any thread; resolved fonts are cached for the run.

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <optional>

namespace zelk::DocxDisplayFonts {

// The display font of a requested Word font name at a size in points. `eastAsian` chooses
// the default family when the name gives none (a Mincho face, else Times New Roman). Never
// fails: the last resort is the desktop font of that size.
QFont font(const std::optional<QString>& name, double size, bool bold, bool italic, bool eastAsian);

// The height of a single-spaced line in points, from the requested Word name (Yu fonts 1.7,
// MS fonts 1.0, Meiryo 1.5, Calibri 1.22, Century, Times New Roman and Arial 1.15 times the
// size) and, for every other name, the display font's own ascent, descent and leading, up
// to the next whole point. `eastAsian` has no effect.
double wordLineHeight(const std::optional<QString>& requested, const QFont& font, bool eastAsian);

// The font's metrics in points.
QFontMetricsF pointMetrics(const QFont& font);

// Lower-cased, U+0020 blanks removed: the form in which names are compared.
QString normalized(const QString& name);

// The display family the table gives a normalised Word name, or none.
std::optional<QString> tableFamily(const QString& normalizedName);

}  // namespace zelk::DocxDisplayFonts
