#pragma once
// Moves the Desktop icons of newly written files to free grid cells beside the icon of
// the file they were made from, when that file lies on the Desktop and the user wants
// it ("placeNextToOriginal").
//
// Icon positions are the desktop's own: the file metadata "metadata::nautilus-icon-
// position" ("x,y") that the desktop icons of GNOME read, kept by gvfsd-metadata. They
// are read with `gio list` and written with `gio set` processes (argument lists, never
// a shell), the writes as one script on the script runner's queue. Coordinates have
// their origin at the top left of the first screen, y growing downwards; an icon stands
// for the centre of its frame, and a chosen cell is written back unchanged.
//
// A placement waits 0.35 s, then tries: while the original's icon is not found it tries
// again every 0.3 s, and when the script fails it logs "place failed: " with the reason
// and tries again after 0.4 s; at most seven attempts in all. The grid step is learned
// from the icons already there, and the cells beside the original are tried in a fixed
// order of fourteen, skipping those near the screen edge or near another icon. Outputs
// that find no cell keep the position the desktop gave them. Nothing is moved or
// changed but icon positions, and nothing is reported to the caller.
//
// Everything runs on the main thread; only the `gio set` processes run on the runner.

#include "ZelkApp/Desktop/ScriptRunner.h"
#include "ZelkPlatform/Base/Geometry.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zelk::DesktopPlacer {

inline constexpr const char* kPositionAttribute = "metadata::nautilus-icon-position";
inline constexpr const char* kGioProgram = "/usr/bin/gio";
// The frame given to an icon whose position comes from metadata.
inline constexpr Size kIconSize{64, 64};

// Places `outputs` beside `original` on the real user's Desktop when the setting asks
// for it. Returns at once; main thread.
void place(const std::vector<QString>& outputs, const QString& original);
// Whether the file's folder is the real user's Desktop folder.
bool isOnDesktop(const QString& path);

// ---- The parts, with what they depend on passed in ----

// One icon on the Desktop: its file (empty when it has none) and its frame.
struct Icon {
    QString path;
    Rect frame;
    bool operator==(const Icon&) const = default;
};

struct Timing {
    std::chrono::milliseconds firstAttempt{350};
    std::chrono::milliseconds iconMissing{300};
    std::chrono::milliseconds scriptFailed{400};
    int tries = 6;
};

struct Environment {
    // Resolved and comparable to DesktopFolder::path().
    QString desktopFolder;
    std::function<std::optional<Rect>(const QString& path)> iconFrame;
    std::function<std::vector<Icon>()> icons;
    std::function<Size()> screenSize;
    std::function<void(ScriptRunner::Script, ScriptRunner::Completion)> runScript;
    std::function<void(const QString&)> logInfo;
    Timing timing;
};

// A Desktop folder's icons from its metadata, the first screen's size, the shared script
// runner and the application log; place() above uses it with DesktopFolder::path().
std::shared_ptr<Environment> environmentFor(const QString& desktopFolder);

void place(const std::vector<QString>& outputs, const QString& original, bool placeNextToOriginal,
           std::shared_ptr<const Environment> environment);
// The file's folder, symbolic links resolved and "." and ".." removed, is `desktopFolder`
// (compared as canonically equivalent text).
bool isOnDesktop(const QString& path, const QString& desktopFolder);

// Horizontal and vertical distance of neighbouring grid cells, learned from the
// occupied points; each direction falls back on its own to a size made from the icon.
Size gridStep(const std::vector<Point>& occupied, Size iconSize);

// The first of the neighbour cells of `near` that lies inside the screen (inset by half
// a step) and away from every occupied point, or none.
std::optional<Point> freeSpot(Point near, Size step, const std::vector<Point>& occupied, Size screen);

struct Spot {
    QString path;
    Point point;
    bool operator==(const Spot&) const = default;
};

// The cells of one attempt, in the order of `outputs`; stops at the first output that
// finds none. Icons of the outputs themselves are not counted as occupied.
std::vector<Spot> assignSpots(const std::vector<QString>& outputs, const Rect& originalFrame,
                              const std::vector<Icon>& icons, Size screen);

// The command that stores `spot` as the icon position of `path`.
ScriptRunner::Command positionCommand(const QString& path, Point spot);

// "x,y" as stored in the metadata, or none.
std::optional<Point> parsePosition(const QString& value);
// The icons of a `gio list -u -l -a <position attribute>` listing: files without a
// stored position are left out, as they have no known place.
std::vector<Icon> iconsFromListing(const QString& listing);
// The icons of a Desktop folder, read from its metadata now.
std::vector<Icon> readIcons(const QString& desktopFolder);

}  // namespace zelk::DesktopPlacer
