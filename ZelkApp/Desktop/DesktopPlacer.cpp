/*
 * Finds free cells around an original file's Desktop icon and stores them as the positions of the
 * files made from it. place() filters the paths and schedules attempt(), which reads the current
 * icons, lets assignSpots() choose cells through gridStep() and freeSpot(), and runs one script of
 * positionCommand() entries. A missing icon or a failed script schedules attempt() again with one
 * try less. Everything that touches the system goes through the Environment, which the pending
 * timers and callbacks share and keep alive.
 */
#include "ZelkApp/Desktop/DesktopPlacer.h"

#include "ZelkApp/Base/Log.h"
#include "ZelkApp/Base/Settings.h"
#include "ZelkApp/Desktop/DesktopFolder.h"
#include "ZelkDoc/Model/SafeInt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace zelk::DesktopPlacer {

namespace {

// Counted in grid steps, not pixels; freeSpot() multiplies by the step.
struct Offset {
    int dx;
    int dy;
};

// Tried in this order: the four direct neighbours, the four diagonals, then a second
// ring favouring the left side.
constexpr Offset kNeighbours[] = {
    {-1, 0}, {0, 1},  {1, 0}, {0, -1}, {-1, 1},  {-1, -1}, {1, 1},
    {1, -1}, {-2, 0}, {0, 2}, {-2, 1}, {-2, -1}, {2, 0},   {0, -2},
};

// Centres less than this apart on one axis count as being in the same row or column.
constexpr double kSameLine = 8;
// Smaller gaps come from icons that nearly overlap and would make the learned step too short.
constexpr double kMinimumStep = 40;
// Share of a step within which, on both axes at once, an icon blocks a cell. It is above one half
// so that icons standing off the grid still block the cell they mostly cover, and below one so
// that an icon a full step away does not.
constexpr double kTolerance = 0.6;
constexpr std::chrono::milliseconds kListingLimit{3000};

Point centre(const Rect& frame) { return {frame.midX(), frame.midY()}; }

// Cuts the fraction towards zero, so 187.5 is written as 187 and -12.7 as -12. to_chars ignores
// the locale, which keeps separators out of the "x,y" value.
QString coordinate(double value) {
    const std::int64_t whole = SafeInt::floor(std::trunc(value), std::numeric_limits<std::int32_t>::min(),
                                              std::numeric_limits<std::int32_t>::max());
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, whole).ptr;
    return QString::fromLatin1(text, end - text);
}

// Accepts only text that is a number from end to end: from_chars skips no leading blanks, the end
// check refuses trailing characters, and the finite check refuses "inf" and "nan".
std::optional<double> number(QStringView text) {
    const std::string bytes = text.toString().toStdString();
    double value = 0;
    const char* first = bytes.data();
    const char* last = first + bytes.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (bytes.empty() || error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
    return value;
}

QString absolute(const QString& path) {
    return QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
}

Size firstScreenSize() {
    // QGuiApplication::screens() needs a GUI application; under a plain QCoreApplication the
    // default Size is returned instead.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return {};
    const QSize size = screens.first()->geometry().size();
    return {double(size.width()), double(size.height())};
}

// The application object is the timer's context, so the step runs in its thread and is dropped if
// the application goes away first. place() checks that it exists.
void later(std::chrono::milliseconds delay, std::function<void()> step) {
    QTimer::singleShot(delay, QCoreApplication::instance(), std::move(step));
}

// `tries` is the number of retries left, shared by both kinds of failure: starting from 6 gives at
// most seven attempts. Each attempt reads the icons afresh, so a retry works with the layout as it
// is by then.
void attempt(std::shared_ptr<const Environment> environment, std::vector<QString> outputs, QString original,
             int tries) {
    const Environment& env = *environment;
    const std::optional<Rect> frame = env.iconFrame(original);
    if (!frame) {
        if (tries <= 0) return;
        later(env.timing.iconMissing, [=] { attempt(environment, outputs, original, tries - 1); });
        return;
    }

    const std::vector<Spot> spots = assignSpots(outputs, *frame, env.icons(), env.screenSize());
    // No free cell is a final answer, not a failure, so nothing is retried.
    if (spots.empty()) return;
    ScriptRunner::Script script;
    for (const Spot& spot : spots) script.push_back(positionCommand(spot.path, spot.point));

    // The callback may run after this function has returned, so it captures the shared pointer by
    // value and uses that rather than `env`.
    env.runScript(std::move(script), [=](bool succeeded, const QString& text) {
        if (succeeded) return;
        environment->logInfo(QStringLiteral("place failed: ") + text);
        if (tries > 0)
            later(environment->timing.scriptFailed, [=] { attempt(environment, outputs, original, tries - 1); });
    });
}

}  // namespace

void place(const std::vector<QString>& outputs, const QString& original) {
    // Built once, on the first call, whereas the setting below is read on each call and so takes
    // effect at once.
    static const std::shared_ptr<const Environment> environment = environmentFor(DesktopFolder::path());
    place(outputs, original, Settings::shared().placeNextToOriginal(), environment);
}

bool isOnDesktop(const QString& path) { return isOnDesktop(path, DesktopFolder::path()); }

std::shared_ptr<Environment> environmentFor(const QString& desktopFolder) {
    auto env = std::make_shared<Environment>();
    env->desktopFolder = desktopFolder;
    // The closures hold their own copy of the folder; changing desktopFolder in the returned
    // object does not change which folder they list.
    const QString folder = desktopFolder;
    env->icons = [folder] { return readIcons(folder); };
    env->iconFrame = [folder](const QString& path) -> std::optional<Rect> {
        // Every listed icon is in the Desktop folder, so the name identifies the file
        // whatever path form the caller used.
        const QString name = DesktopFolder::comparable(QFileInfo(path).fileName());
        for (const Icon& icon : readIcons(folder))
            if (DesktopFolder::comparable(QFileInfo(icon.path).fileName()) == name) return icon.frame;
        return std::nullopt;
    };
    env->screenSize = firstScreenSize;
    env->runScript = [](ScriptRunner::Script script, ScriptRunner::Completion completion) {
        ScriptRunner::shared().run(std::move(script), std::move(completion));
    };
    env->logInfo = [](const QString& message) { Log::info(message); };
    return env;
}

void place(const std::vector<QString>& outputs, const QString& original, bool placeNextToOriginal,
           std::shared_ptr<const Environment> environment) {
    // Without an application object there is no event loop context for later() to use.
    if (!environment || !QCoreApplication::instance()) return;
    std::vector<QString> kept;
    // Outputs written elsewhere have no icon here to move, so they are dropped one by one instead
    // of cancelling the whole placement.
    for (const QString& output : outputs)
        if (isOnDesktop(output, environment->desktopFolder)) kept.push_back(output);
    if (kept.empty()) return;
    if (!placeNextToOriginal || !isOnDesktop(original, environment->desktopFolder)) return;
    const int tries = environment->timing.tries;
    later(environment->timing.firstAttempt,
          [environment, kept = std::move(kept), original, tries] { attempt(environment, kept, original, tries); });
}

bool isOnDesktop(const QString& path, const QString& desktopFolder) {
    if (path.isEmpty() || desktopFolder.isEmpty()) return false;
    // Only the parent folder is resolved, not the file itself, so a symbolic link lying on the
    // Desktop counts as being there wherever it points. The file need not exist.
    const QString folder = QFileInfo(absolute(path)).absolutePath();
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    const QString parent = resolved.isEmpty() ? folder : resolved;
    // `desktopFolder` is only normalised as text here, so it must arrive with its links already
    // resolved.
    return DesktopFolder::comparable(parent) == DesktopFolder::comparable(desktopFolder);
}

// Takes the smallest gap within a row and within a column. Centres (100,100), (200,100) and
// (100,220) give 100 by 120; the diagonal pair counts for neither direction.
Size gridStep(const std::vector<Point>& occupied, Size iconSize) {
    std::optional<double> horizontal;
    std::optional<double> vertical;
    for (std::size_t i = 0; i < occupied.size(); ++i) {
        for (std::size_t j = i + 1; j < occupied.size(); ++j) {
            const double dx = std::abs(occupied[i].x - occupied[j].x);
            const double dy = std::abs(occupied[i].y - occupied[j].y);
            if (dy < kSameLine && dx > kMinimumStep && (!horizontal || dx < *horizontal)) horizontal = dx;
            if (dx < kSameLine && dy > kMinimumStep && (!vertical || dy < *vertical)) vertical = dy;
        }
    }
    // For a 64 by 64 icon the fallbacks are 104 and 112.
    return {horizontal.value_or(std::max(100.0, iconSize.width + 40)),
            vertical.value_or(std::max(110.0, iconSize.height + 48))};
}

std::optional<Point> freeSpot(Point near, Size step, const std::vector<Point>& occupied, Size screen) {
    // The inset keeps a whole cell on the screen. With a step of 104 by 112 on 1920 by 1080,
    // centres must lie within 52 to 1868 and 56 to 1024, so from (100,100) the left cell at x = -4
    // is passed over and (100,212) is tried next.
    const Rect allowed = Rect(0, 0, screen.width, screen.height).insetBy(step.width / 2, step.height / 2);
    const double toleranceX = kTolerance * step.width;
    const double toleranceY = kTolerance * step.height;
    for (const Offset& offset : kNeighbours) {
        const Point candidate{near.x + offset.dx * step.width, near.y + offset.dy * step.height};
        if (allowed.isNull() || !allowed.contains(candidate)) continue;
        bool taken = false;
        for (const Point& point : occupied) {
            if (std::abs(point.x - candidate.x) < toleranceX && std::abs(point.y - candidate.y) < toleranceY) {
                taken = true;
                break;
            }
        }
        if (!taken) return candidate;
    }
    return std::nullopt;
}

std::vector<Spot> assignSpots(const std::vector<QString>& outputs, const Rect& originalFrame,
                              const std::vector<Icon>& icons, Size screen) {
    // An output that already has an icon must neither block a cell nor influence the step, since
    // it is about to be moved.
    QSet<QString> outputPaths;
    for (const QString& output : outputs) outputPaths.insert(DesktopFolder::comparable(output));
    std::vector<Point> occupied;
    for (const Icon& icon : icons)
        if (!outputPaths.contains(DesktopFolder::comparable(icon.path))) occupied.push_back(centre(icon.frame));

    // Computed once before the loop, so that cells handed out below do not alter the grid for
    // later outputs.
    const Size step = gridStep(occupied, originalFrame.standardized().size);
    const Point origin = centre(originalFrame);
    std::vector<Spot> spots;
    for (const QString& output : outputs) {
        const std::optional<Point> spot = freeSpot(origin, step, occupied, screen);
        // Origin and step stay the same and the occupied list only grows, so later outputs could
        // not find a cell either.
        if (!spot) break;
        // Marks the cell as taken for the next output. Around a lone original at (500,500) with a
        // step of 104 by 112, the first output gets (396,500) and the second (500,612).
        occupied.push_back(*spot);
        spots.push_back({output, *spot});
    }
    return spots;
}

ScriptRunner::Command positionCommand(const QString& path, Point spot) {
    // An absolute path is always read as a path, never as a URI or an option.
    return {QString::fromLatin1(kGioProgram),
            {QStringLiteral("set"), QStringLiteral("-t"), QStringLiteral("string"), absolute(path),
             QString::fromLatin1(kPositionAttribute), coordinate(spot.x) + QLatin1Char(',') + coordinate(spot.y)}};
}

std::optional<Point> parsePosition(const QString& value) {
    // Splits at the first comma; "1,2,3" is refused because "2,3" is not a whole number text for
    // number().
    const qsizetype comma = value.indexOf(QLatin1Char(','));
    if (comma < 0) return std::nullopt;
    const std::optional<double> x = number(QStringView(value).left(comma));
    const std::optional<double> y = number(QStringView(value).mid(comma + 1));
    if (!x || !y) return std::nullopt;
    return Point{*x, *y};
}

std::vector<Icon> iconsFromListing(const QString& listing) {
    const QString prefix = QString::fromLatin1(kPositionAttribute) + QLatin1Char('=');
    std::vector<Icon> icons;
    for (const QString& line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        const QUrl url(fields.first(), QUrl::StrictMode);
        // Lines that do not start with a valid file URL are skipped, so one odd line does not
        // spoil the rest.
        if (!url.isValid() || !url.isLocalFile()) continue;
        for (qsizetype i = 1; i < fields.size(); ++i) {
            if (!fields[i].startsWith(prefix)) continue;
            if (const std::optional<Point> at = parsePosition(fields[i].mid(prefix.size()))) {
                // The stored point is the centre: 396,500 becomes a frame starting at 364,468, and
                // centre() later gives back 396,500.
                const Rect frame(at->x - kIconSize.width / 2, at->y - kIconSize.height / 2, kIconSize.width,
                                 kIconSize.height);
                icons.push_back({url.toLocalFile(), frame});
            }
            // The first field with the attribute decides, even when its value cannot be parsed;
            // the file is then left out.
            break;
        }
    }
    return icons;
}

std::vector<Icon> readIcons(const QString& desktopFolder) {
    if (!QDir::isAbsolutePath(desktopFolder)) return {};
    const ScriptRunner::Result listing =
        ScriptRunner::runNow({{QString::fromLatin1(kGioProgram),
                               {QStringLiteral("list"), QStringLiteral("-u"), QStringLiteral("-l"),
                                QStringLiteral("-a"), QString::fromLatin1(kPositionAttribute), desktopFolder}}},
                             kListingLimit);
    // A failed listing looks like an empty Desktop. For iconFrame that means the icon is missing,
    // which makes attempt() try again.
    if (!listing.succeeded) return {};
    return iconsFromListing(listing.text);
}

}  // namespace zelk::DesktopPlacer
