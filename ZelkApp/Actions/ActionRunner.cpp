// GLib before Qt: Qt's "signals" keyword would rewrite a field of the D-Bus headers.
#include <gio/gio.h>

#include "ZelkApp/Actions/ActionRunner.h"

#include "ZelkApp/Base/Log.h"
#include "ZelkApp/Base/Settings.h"
#include "ZelkApp/Desktop/DesktopFolder.h"
#include "ZelkApp/Desktop/DesktopPlacer.h"
#include "ZelkApp/Desktop/ScreenCoordinates.h"
#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkCore/Files/SafeWrite.h"
#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkShared/Catalog/Act.h"
#include "ZelkShared/Catalog/ActionCatalog.h"
#include "ZelkShared/Localization/Localization.h"
#include "ZelkShared/Localization/StringFormat.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <exception>
#include <variant>

namespace zelk {

namespace {

// At most four engine runs execute at once. A fifth already shows its notice and waits in the
// pool's queue until a worker is free.
constexpr int kWorkers = 4;
// Each notice of a run that is still showing pushes a new one this far down.
constexpr double kStackStep = 52;
// An icon frame is stretched this far downwards, over the icon's label.
constexpr double kLabelAllowance = 18;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The length is passed along because a string_view need not end in a null byte.
bool isAction(const QString& action, std::string_view identifier) {
    return action == QLatin1String(identifier.data(), qsizetype(identifier.size()));
}

// ["a.pdf", "b \"c\".pdf"]: each name quoted, quotes and backslashes escaped.
std::vector<QString> fileNames(const std::vector<QString>& paths) {
    std::vector<QString> names;
    names.reserve(paths.size());
    for (const QString& path : paths) names.push_back(QFileInfo(path).fileName());
    return names;
}

// Each call builds its own Engine on the worker thread, so runs going on at the same time share no
// engine object.
EngineResult runEngine(const QString& action, const std::vector<QString>& files, const EngineOptions& options,
                       const Engine::Progress& progress, const Engine::Cancelled& cancelled,
                       const Engine::Pages& pages) {
    const Engine engine(options);
    return engine.run(action.toStdString(), files, progress, cancelled, pages);
}

}  // namespace

// What one run carries between the main thread and its worker. perform() fills in the action and
// files before the worker starts and nothing changes them afterwards, so both threads read them
// without a lock.
struct ActionRunner::Run {
    QString action;
    std::vector<QString> files;
    // Touched on the main thread only.
    QPointer<HUDController> notice;
    std::shared_ptr<CancelFlag> flag;
};

// What the worker hands to finish(): the engine's result, or the exception it threw, kept so that
// it can be examined on the main thread.
struct ActionRunner::Outcome {
    std::variant<EngineResult, std::exception_ptr> value;
};

double ActionRunner::clampProgress(double fraction) {
    if (std::isnan(fraction)) return 1;
    return std::clamp(fraction, 0.0, 1.0);
}

// Leaves openSettings and openEditor empty. ApplicationEditors::install() supplies the editor
// callback; until then run() answers editor actions with the unsupported notice.
ActionRunner::Environment ActionRunner::standardEnvironment() {
    Environment environment;
    environment.engine = runEngine;
    environment.isOnDesktop = [](const QString& path) { return DesktopPlacer::isOnDesktop(path); };
    environment.placeOnDesktop = [](const std::vector<QString>& outputs, const QString& original) {
        DesktopPlacer::place(outputs, original);
    };
    environment.desktopIconFrame = [](const QString& path) -> std::optional<Rect> {
        const auto desktop = DesktopPlacer::environmentFor(DesktopFolder::path());
        // Without an icon lookup there is no frame, and anchorFor() falls back to the pointer.
        return desktop->iconFrame ? desktop->iconFrame(path) : std::nullopt;
    };
    environment.reveal = revealInFileManager;
    environment.mouseLocation = [] { return ScreenCoordinates::mouseLocation(); };
    return environment;
}

ActionRunner::ActionRunner(Settings& settings, QObject* parent)
    : ActionRunner(settings, standardEnvironment(), parent) {}

ActionRunner::ActionRunner(Settings& settings, Environment environment, QObject* parent)
    : QObject(parent),
      settings_(settings),
      environment_(std::move(environment)),
      cancelFlag_(std::make_shared<CancelFlag>()) {
    // perform() calls the engine without testing it, while the other callbacks are tested before
    // use, so this is the one member that must be filled in.
    if (!environment_.engine) environment_.engine = runEngine;
    // The editors' shared notice is not made by makeNotice(), so it is never listed in activeHUDs_
    // and holds no stacking slot.
    hud_ = new HUDController(this);
    workers_.setMaxThreadCount(kWorkers);
    workers_.setObjectName(QStringLiteral("vantrel.engine"));
}

ActionRunner::~ActionRunner() {
    // The flags are set before the wait so that running engines can stop early; runs still queued
    // start with their flag already set. The wait must finish before the members go, since the
    // workers' callbacks use this object.
    for (const auto& run : inFlight_) run->flag->value.store(true, std::memory_order_relaxed);
    workers_.waitForDone();
}

void ActionRunner::run(const QString& action, const std::vector<QString>& files, const ActionOrigin& origin) {
    Log::info(QStringLiteral("run ") + action + QStringLiteral(" on ") + QString::number(files.size()) +
              QStringLiteral(" file(s)"));
    // Handled before the file check because opening the settings needs no files. This path emits
    // no finished().
    if (isAction(action, Act::openSettings)) {
        if (environment_.openSettings) environment_.openSettings();
        return;
    }
    // The order is kept, and the first file left decides the anchor: with a missing a.pdf and an
    // existing b.pdf, the notice goes to b.pdf's icon.
    std::vector<QString> existing;
    for (const QString& file : files)
        if (QFileInfo::exists(file)) existing.push_back(file);
    if (existing.empty()) {
        failNoFiles(action, anchorFor(existing, origin));
        return;
    }

    const Rect anchor = anchorFor(existing, origin);
    // An editor that opens ends the request here without a notice or finished(); only a missing
    // callback or a false answer is reported.
    if (Act::isEditor(action.toStdString())) {
        if (!environment_.openEditor || !environment_.openEditor(action, existing, anchor))
            failUnsupported(action, anchor);
        return;
    }
    perform(action, existing, anchor, EngineOptions{});
}

// Finds where a notice or editor appears, in coordinates with y upwards. The request's own icon
// frame wins, then the Desktop icon of the first file, then the pointer sent with the request, and
// last the current pointer.
Rect ActionRunner::anchorFor(const std::vector<QString>& files, const ActionOrigin& origin) const {
    const std::vector<ScreenCoordinates::Screen> screens = ScreenCoordinates::screens();
    // The first screen's height turns y downwards into y upwards; without a screen it counts as 0.
    const double height = screens.empty() ? 0 : screens.front().frame.height();

    std::optional<Rect> frame = origin.iconFrame;
    if (!frame && !files.empty() && environment_.isOnDesktop && environment_.isOnDesktop(files.front()) &&
        environment_.desktopIconFrame)
        frame = environment_.desktopIconFrame(files.front());
    if (frame) {
        const Rect f = frame->standardized();
        // With a height of 1080, an icon at y 200 and 64 tall has maxY 264, so the result starts
        // at 1080 - 264 - 18 = 798 and is 82 tall. Its top stays at 880, the icon's own top edge,
        // and the extra 18 lies below.
        return Rect(f.minX(), height - f.maxY() - kLabelAllowance, f.width(), f.height() + kLabelAllowance);
    }
    Point point;
    if (origin.mouse)
        point = *origin.mouse;
    else if (environment_.mouseLocation)
        point = environment_.mouseLocation();
    // A 2 by 2 square centred on the pointer: (500, 300) gives an origin of (499, 299).
    return Rect(point.x - 1, point.y - 1, 2, 2);
}

// Makes a notice in the lowest free stacking slot and lists it until it is hidden. activeHUDs_ and
// slots_ are parallel, so every insertion and erasure must touch both at the same index.
HUDController* ActionRunner::makeNotice(const Rect& anchor) {
    auto* notice = new HUDController(this);
    // The first free slot: after an earlier notice has gone, counting the notices left would
    // put the new one exactly over a later one still showing, and over its Cancel button.
    for (std::size_t i = activeHUDs_.size(); i-- > 0;) {
        // Entries whose notice was destroyed read as null and are dropped here, which frees their
        // slots. Walking backwards keeps the indices still to be visited valid.
        if (activeHUDs_[i]) continue;
        activeHUDs_.erase(activeHUDs_.begin() + std::ptrdiff_t(i));
        slots_.erase(slots_.begin() + std::ptrdiff_t(i));
    }
    // Takes the smallest number not in use: with slots 0 and 2 held, the new notice gets 1.
    std::size_t index = 0;
    while (std::find(slots_.begin(), slots_.end(), index) != slots_.end()) ++index;
    activeHUDs_.push_back(notice);
    slots_.push_back(index);
    QPointer<ActionRunner> self(this);
    QPointer<HUDController> weak(notice);
    // Both pointers are guarded because the callback may run after the runner or the notice has
    // gone. The remaining notices keep their slots, so nothing on screen moves when one
    // disappears.
    notice->onHidden = [self, weak] {
        if (!self || !weak) return;
        for (std::size_t i = self->activeHUDs_.size(); i-- > 0;) {
            if (self->activeHUDs_[i] && self->activeHUDs_[i] != weak) continue;
            self->activeHUDs_.erase(self->activeHUDs_.begin() + std::ptrdiff_t(i));
            self->slots_.erase(self->slots_.begin() + std::ptrdiff_t(i));
        }
        // Not from inside the notice's own timer.
        weak->deleteLater();
    };
    // y points upwards here, so subtracting moves the notice down: slot 2 sits 104 below the
    // anchor.
    notice->anchor = anchor.offsetBy(0, -kStackStep * double(index));
    return notice;
}

void ActionRunner::perform(const QString& action, const std::vector<QString>& files, const Rect& anchor,
                           EngineOptions options) {
    // Replaces whatever resolution the caller passed. The setting is read here on the main thread
    // and travels in the copied options, so the worker never touches settings_.
    options.imageDPI = SafeInt::round(settings_.effectiveImageDPI(), 1, 100'000);

    auto run = std::make_shared<Run>();
    run->action = action;
    run->files = files;
    run->flag = std::make_shared<CancelFlag>();
    // Follows the newest run only; earlier runs keep their own flags through their Run.
    cancelFlag_ = run->flag;

    HUDController* notice = makeNotice(anchor);
    run->notice = notice;
    HUDModel& model = notice->model();
    model.setState(HUDModel::State::working);
    model.setTitle(qs(ActionCatalog::title(action.toStdString())));
    model.setDetail(files.size() == 1 ? QFileInfo(files.front()).fileName()
                                      : qs(formatString(L("%d 項目"), {files.size()})));
    // No fraction is set until the engine makes its first report.
    model.setProgress(std::nullopt);
    model.setCanUndo(false);
    model.setCanCancel(true);
    // Captures the flag alone, so the notice does not keep the whole run record alive.
    model.onCancel = [flag = run->flag] { flag->value.store(true, std::memory_order_relaxed); };
    notice->present();

    // Listed before the worker starts, so that the destructor can cancel the run at any moment
    // from here until finish() takes it out.
    inFlight_.push_back(run);
    // Copied because environment() lets the main thread change the callbacks while a worker is
    // running.
    const EngineCall engine = environment_.engine;
    workers_.start([this, run, engine, options] {
        // Called off the main thread, so it only computes the value and queues the update. The
        // notice is tested when the update arrives, because it may have been deleted in the
        // meantime.
        const Engine::Progress progress = [this, run](double fraction) {
            const double shown = clampProgress(fraction);
            QMetaObject::invokeMethod(
                this,
                [run, shown] {
                    if (run->notice) run->notice->model().setProgress(shown);
                },
                Qt::QueuedConnection);
        };
        // Relaxed order is enough: the flag guards no other data, the engine merely has to see it
        // at some later poll.
        const Engine::Cancelled cancelled = [flag = run->flag] { return flag->value.load(std::memory_order_relaxed); };
        // Long work on one file counts its pages on the notice's second line.
        const Engine::Pages pages = [this, run](int done, int total) {
            // A page count is shown only when the run has one file. The total must be positive,
            // since std::clamp needs its lower bound not above its upper one; 7 of 5 pages is
            // shown as 5 / 5.
            if (run->files.size() != 1 || total <= 0) return;
            const QString line =
                qs(formatString(L("%@ (%d / %d ページ)"), {QFileInfo(run->files.front()).fileName().toStdString(),
                                                           std::clamp(done, 0, total), total}));
            QMetaObject::invokeMethod(
                this,
                [run, line] {
                    // A count that arrives after the notice has left the working state must not
                    // overwrite the final detail text.
                    if (run->notice && run->notice->model().state() == HUDModel::State::working)
                        run->notice->model().setDetail(line);
                },
                Qt::QueuedConnection);
        };
        auto outcome = std::make_shared<Outcome>();
        try {
            // An exception leaving a pool task would end the process, so everything thrown is
            // caught and passed on as the outcome.
            outcome->value = engine(run->action, run->files, options, progress, cancelled, pages);
        } catch (...) {
            outcome->value = std::current_exception();
        }
        // The destructor waits for the workers, so the runner is still there.
        QMetaObject::invokeMethod(
            this, [this, run, outcome] { finish(run, outcome); }, Qt::QueuedConnection);
    });
}

// Takes the outcome on the main thread. The notice may already be gone, in which case the
// clipboard, placement, reveal and log steps still happen.
void ActionRunner::finish(const std::shared_ptr<Run>& run, const std::shared_ptr<Outcome>& outcome) {
    // The queued call holds its own reference to the run, so removing it from the list does not
    // destroy it.
    std::erase(inFlight_, run);
    HUDController* notice = run->notice;

    if (const auto* result = std::get_if<EngineResult>(&outcome->value)) {
        // A result without clipboard text leaves the user's clipboard untouched.
        if (result->clipboardText) {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(*result->clipboardText);
        }
        std::function<void()> undo;
        if (!result->backups.empty()) {
            // The backups and the anchor are copied because Undo may be pressed long after this
            // outcome and its notice are gone.
            undo = [self = QPointer<ActionRunner>(this), backups = result->backups,
                    anchor = notice ? notice->anchor : Rect()] {
                std::optional<QString> refused;
                // One refused restore does not stop the others. With three backups and the second
                // refused, the first and third are restored, each refusal is logged, and a single
                // notice gives the first reason.
                for (const SafeWrite::Backup& backup : backups) {
                    try {
                        SafeWrite::restore(backup);
                    } catch (const std::exception& error) {
                        const QString message = ErrorText::describe(error);
                        Log::error(QStringLiteral("undo failed: ") + message);
                        if (!refused) refused = message;
                    }
                }
                if (refused && self) self->failUndo(*refused, anchor);
            };
        }
        if (notice) notice->showDone(result->message, result->detail, std::move(undo));
        if (!run->files.empty() && environment_.placeOnDesktop)
            environment_.placeOnDesktop(result->outputs, run->files.front());
        // New files placed beside a Desktop original are already in view, so this keeps the file
        // manager from opening as well.
        const bool besideDesktopOriginal =
            !run->files.empty() && environment_.isOnDesktop && environment_.isOnDesktop(run->files.front());
        if (settings_.revealOutputs() && !result->outputs.empty() && !besideDesktopOriginal && environment_.reveal)
            environment_.reveal(result->outputs);
        Log::info(QStringLiteral("done ") + run->action + QStringLiteral(": ") +
                  Log::nameList(fileNames(result->outputs)));
        // Single files can fail in a run that otherwise succeeds; these are logged here and the
        // notice keeps its done look.
        for (const EngineResult::Failure& failure : result->failures)
            Log::error(run->action + QStringLiteral(" failed on ") + failure.file + QStringLiteral(": ") +
                       failure.message);
    } else {
        const std::exception_ptr& error = std::get<std::exception_ptr>(outcome->value);
        // An exception_ptr can only be examined by rethrowing it. Cancellation is recognised by
        // the engine's error kind, not by the flag, so a Cancel pressed after the engine has
        // returned a result still ends as done.
        bool wasCancelled = false;
        try {
            std::rethrow_exception(error);
        } catch (const EngineError& failure) {
            wasCancelled = failure.kind() == EngineError::Kind::cancelled;
        } catch (...) {}
        if (wasCancelled) {
            if (notice) notice->hide();
            Log::info(QStringLiteral("cancelled ") + run->action);
        } else {
            const QString message = ErrorText::describe(error);
            if (notice) notice->showFailed(qs(L("できませんでした")), message);
            Log::error(run->action + QStringLiteral(" failed: ") + message);
        }
    }
    emit finished(run->action);
}

// No worker is involved, so finished() is emitted before run() returns.
void ActionRunner::failNoFiles(const QString& action, const Rect& anchor) {
    HUDController* notice = makeNotice(anchor);
    const QString message = qs(L("対象のファイルがありません"));
    notice->showFailed(qs(L("できませんでした")), message);
    Log::error(action + QStringLiteral(" failed: ") + message);
    emit finished(action);
}

// Neither logs nor emits finished(): the undo callback has logged each refusal, and the run itself
// finished earlier.
void ActionRunner::failUndo(const QString& message, const Rect& anchor) {
    makeNotice(anchor)->showFailed(qs(L("元に戻せませんでした")), message);
}

// Borrows the engine's own error text without starting the engine.
void ActionRunner::failUnsupported(const QString& action, const Rect& anchor) {
    HUDController* notice = makeNotice(anchor);
    const QString message = ErrorText::describe(EngineError::unsupported());
    notice->showFailed(qs(L("できませんでした")), message);
    Log::error(action + QStringLiteral(" failed: ") + message);
    emit finished(action);
}

// Asks the file manager over the session bus to show the files selected. Nothing waits for
// an answer: a desktop without the service simply shows nothing.
void ActionRunner::revealInFileManager(const std::vector<QString>& paths) {
    if (paths.empty()) return;
    // The session bus connection is shared and kept for the life of the process.
    static GDBusConnection* const connection = []() -> GDBusConnection* {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (error) g_error_free(error);
        return bus;
    }();
    // The connection is tried once. If that failed, the stored null makes every later call return
    // here too.
    if (!connection) return;

    std::vector<gchar*> uris;
    for (const QString& path : paths) {
        GFile* file = g_file_new_for_path(QFile::encodeName(path).constData());
        uris.push_back(g_file_get_uri(file));
        g_object_unref(file);
    }
    // The "^as" format reads the array up to a null pointer.
    uris.push_back(nullptr);
    GVariant* parameters = g_variant_new("(^ass)", uris.data(), "");
    // "^as" copied the strings into the variant, so they can be freed before the call goes out.
    // The variant's floating reference is taken over by the call and needs no release here.
    for (gchar* uri : uris) g_free(uri);
    // Without a callback the call is sent as one that expects no reply.
    g_dbus_connection_call(connection, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, nullptr, nullptr);
}

}  // namespace zelk
