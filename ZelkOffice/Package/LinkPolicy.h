#pragma once
// Which link targets the application may hand to the desktop to open: web pages and mail
// addresses only, never files, scripts or other schemes a document could name.

#include <QString>
#include <QUrl>

#include <optional>

namespace zelk::LinkPolicy {

// The target trimmed of blanks and line breaks at both ends and parsed as a URL; only
// when its scheme is http, https or mailto.
std::optional<QUrl> openableURL(const QString& target);

// True when the URL's scheme, lower-cased, is http, https or mailto.
bool isOpenable(const QUrl& url);

}  // namespace zelk::LinkPolicy
