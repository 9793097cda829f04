#pragma once
// Starting Vantrel at login: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/
// org.vantrel.Vantrel.desktop, whose Exec line names this program.

#include <QString>

#include <stdexcept>

namespace zelk::LoginItem {

// Why the entry could not be written or removed; what() is a readable sentence.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The autostart folder of the current user.
QString standardFolder();
// The entry's file in `folder`.
QString entryPath(const QString& folder);

// Writes the entry atomically, starting `program` (an absolute path) with no arguments.
// Throws Error when the path cannot be expressed in an Exec line or the file cannot be
// written.
void registerApp(const QString& folder, const QString& program);
// Removes the entry; an entry that is not there is no error. Throws Error otherwise.
void unregisterApp(const QString& folder);
bool isRegistered(const QString& folder);

// `program` quoted for an Exec line of a desktop entry (quoting rules of the Exec key,
// then the escapes of a string value), or an empty text when it holds a line break or
// is not absolute.
QString execValue(const QString& program);

}  // namespace zelk::LoginItem
