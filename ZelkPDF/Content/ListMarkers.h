#pragma once
// The marker with which a line opens a list item: a bullet, a dash followed by a blank, or a
// numbering in one of the Western and Japanese forms (digits ASCII or full width, circled
// and parenthesised numbers, kanji numerals, katakana, lower-case Roman numerals, letters).
// Pure string work; knows nothing of glyphs or pages.

#include <QRegularExpression>
#include <QString>

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace zelk {

struct ListMarker {
    // A numbering; false for a bullet or a dash.
    bool ordered = false;
    // The item's number, when the numbering yields one.
    std::optional<int> number;
    // Characters (grapheme clusters) of the marker and the blanks after it.
    int length = 0;

    bool operator==(const ListMarker&) const = default;
};

namespace ListMarkers {

// How a numbering's captured text becomes a number.
enum class Kind { arabic, circled, parenDigit, digitStop, kanji, katakana, roman, latin };

// The marker the text opens with, when some text follows it. Leading blanks are not skipped.
std::optional<ListMarker> detect(const QString& text);

// The text, trimmed of blanks, is a marker and nothing else.
bool isBareMarker(const QString& text);

// Kanji numerals 一 to 九 and 十 read with a running total: 二十三 is 23, 十 is 10; the empty
// text is 0; any other character gives nothing.
std::optional<int> kanjiNumber(const QString& text);

// The tables, built once on first use and only read afterwards.
// Characters that open an unordered item with or without a blank after them.
const std::set<QString>& bulletChars();
// Characters that open an unordered item only when a blank follows them.
const std::set<QString>& dashBullets();
// The numbering patterns in the order they are tried.
const std::vector<std::pair<QRegularExpression, Kind>>& numbered();

}  // namespace ListMarkers

}  // namespace zelk
