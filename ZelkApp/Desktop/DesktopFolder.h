#pragma once
// Where the user's Desktop folder is, found as GLib finds it (g_get_user_special_dir), so
// that we agree with the desktop that draws the icons: the home folder is $HOME when it is
// set to an absolute path, else the one the user database records for the real user id;
// the Desktop is the XDG desktop folder named in user-dirs.dirs: `$HOME/...` is taken
// relative to the home folder, an absolute path as it stands, anything else is ignored,
// the last valid line wins, and without one the Desktop is "Desktop" in the home folder.

#include <QByteArray>
#include <QString>

namespace zelk::DesktopFolder {

// The home folder given $HOME (`variable`, empty when unset) and the user database's
// record (`recorded`, empty when there is none): the variable when it is an absolute path,
// else the record.
QString chooseHome(const QString& variable, const QString& recorded);

// The user's home folder, computed once; the file manager's idea of home (QDir::homePath)
// when neither $HOME nor the user database gives one.
QString home();

// The Desktop folder that `userDirs` (the text of a user-dirs.dirs file, empty when
// there is none) names for `home`. Not resolved against the file system.
QString fromUserDirs(const QByteArray& userDirs, const QString& home);

// The Desktop folder for `home` with user-dirs.dirs read from `configHome`, symbolic
// links resolved and "." and ".." removed.
QString resolve(const QString& home, const QString& configHome);

// The Desktop folder of the user, computed once: user-dirs.dirs is looked for in
// $XDG_CONFIG_HOME when that is an absolute path, else in ".config" of the home folder.
QString path();

// The form in which two paths are compared: "." and ".." removed and composed to NFC,
// so that canonically equivalent names count as equal. No file system access.
QString comparable(const QString& path);

}  // namespace zelk::DesktopFolder
