#pragma once
// The one escaper of the markup we write (XML parts of Office packages, HTML pages).
// Every function works code point by code point: the specials are ASCII, so a character
// followed by a combining mark or preceded by a prepended mark is escaped all the same.
// XML's forbidden characters (controls below U+0020 other than tab, line feed and carriage
// return, and U+FFFE, U+FFFF) are dropped by the XML forms, so that no input text can make
// a written part unreadable.

#include <QString>

namespace zelk::XMLEsc {

// Character data: & < > escaped; tab, line feed and carriage return kept as they are.
QString text(const QString& value);
// A double-quoted attribute value: & < > " escaped; tab, line feed and carriage return as
// character references, so that attribute normalisation keeps them.
QString attr(const QString& value);
// The forbidden characters removed; a text without them comes back unchanged.
QString sanitized(const QString& value);
// HTML text and attribute values alike: & < > " escaped, every other character as it is.
QString html(const QString& value);

}  // namespace zelk::XMLEsc
