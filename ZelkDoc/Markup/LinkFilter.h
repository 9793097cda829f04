#pragma once
// The one link filter of the system. Every writer passes the links of a document through
// writableTarget() before it writes them, and a link is handed to the desktop to open only
// through openableURL(). Only web pages and mail addresses have a scheme that passes; files,
// scripts and every other scheme a document could name never do, however disguised.

#include <QString>
#include <QUrl>

#include <optional>

namespace zelk::LinkFilter {

// True for "http", "https" and "mailto" (lower case, without the colon).
bool allowsScheme(const QString& scheme);

// The scheme of a link as the filter sees it: blanks, line breaks, controls and format
// characters ignored, letters lower-cased; nothing when the link has no scheme.
std::optional<QString> schemeOf(const QString& link);

// The target to write for a link, or nothing when it must not be written: only an allowed
// scheme or no scheme at all (relative paths, fragments) passes; the target is the link
// trimmed of blanks and line breaks at both ends.
std::optional<QString> writableTarget(const QString& link);

// The target trimmed at both ends and parsed as a URL, only when it is absolute with an
// allowed scheme: what may be opened.
std::optional<QUrl> openableURL(const QString& target);

}  // namespace zelk::LinkFilter
