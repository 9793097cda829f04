#pragma once
// Typed secrets leave no copy of ours behind: their characters are overwritten where they
// are stored before the memory goes back.

#include <QString>

class QLineEdit;

namespace zelk::SecretText {

// Overwrites the characters of `text` in place (in every string that shares them too), then
// empties it. Read-only text (literals) is only emptied.
void wipe(QString& text);

// Overwrites the text of `field` where the field keeps it, then empties the field and its
// undo record.
void wipe(QLineEdit& field);

// A copy that shares no storage with `text`, so that wiping one leaves the other.
QString detachedCopy(const QString& text);

}  // namespace zelk::SecretText
