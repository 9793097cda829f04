#pragma once
// Escaping of text for the XML we write. Characters that XML 1.0 cannot carry (controls
// below U+0020 other than tab, line feed and carriage return, and U+FFFE, U+FFFF) are
// dropped everywhere, so that no input text can make a written part unreadable.

#include <QString>

namespace zelk::XMLEsc {

// Character data: & < > escaped; tab, line feed and carriage return kept as they are.
QString text(const QString& value);
// A double-quoted attribute value: & < > " escaped; tab, line feed and carriage return as
// character references, so that attribute normalisation keeps them.
QString attr(const QString& value);
// The forbidden characters removed; a text without them comes back unchanged.
QString sanitized(const QString& value);

}  // namespace zelk::XMLEsc
