#pragma once
// The developer mode "--snapshots": pictures of the radial menu in its states for sample
// files and of the done notice, in the light and the dark look, drawn offscreen at twice
// the size into PNG files. No window is shown and no event loop runs.
//
// Per look (light first): radial-<target>-<state>-<look>.png for the targets pdf, image,
// word and multi and the states hub, inner1 and outer (outer only when the menu has a
// group: the first group, its second child or its only one), site-radial-<look>.png (the
// PDF menu with a fan open on a rounded backdrop) and hud-<look>.png: at most 28 files.
// The sample files need not exist. Failures leave a picture out; the run always ends with
// the log line "snapshots written to <folder>".

#include <QString>
#include <QStringList>

#include <optional>

namespace zelk::DebugTools {

// The default folder: "snapshots" in our folder of the user's caches, created on use.
QString snapshotDir();

// Renders every picture into `folder` (default: snapshotDir()); returns the files
// written, in order.
QStringList snapshots(const std::optional<QString>& folder);

// The developer mode "--render-docx": lays the Word file `input` out in the paged view
// without showing it, writes a PNG of its first one or two pages at 2 pixels a point to
// `output` (whatever its extension) and prints the layout of every page to standard output:
//   pages <n> -> <output>
//     page <i>: frame (x, y, w, h) chars {location, length} used (x, y, w, h)
// frames in the view's points, used rectangles relative to the page's text area. A file
// that does not open as a Word document prints "cannot open" and writes nothing. Returns the
// lines printed.
QStringList renderDocx(const QString& input, const QString& output);

}  // namespace zelk::DebugTools
