/*
 * Turns an action and its files into an engine run on a private pool and reports the outcome
 * through the log and the finished signal. run filters the request on the caller's thread, and
 * perform copies what the worker needs and starts it. The worker stores either a result or an
 * exception, then posts it back to the entrance's own thread, where it is logged and the signal
 * emitted. Requests that run turns away, and cancelled runs, emit no signal.
 */
#include "ZelkApp/EngineEntrance.h"

#include "ZelkApp/Log.h"
#include "ZelkApp/Settings.h"
#include "ZelkCore/Engine.h"
#include "ZelkCore/EngineError.h"
#include "ZelkCore/ErrorText.h"
#include "ZelkDoc/SafeInt.h"
#include "ZelkShared/Act.h"

#include <QFileInfo>

#include <exception>
#include <memory>
#include <variant>

namespace zelk {

namespace {

constexpr int kWorkers = 4;

// Holds the engine's result or the exception that ended the run, so that either can cross from the
// worker to the entrance's thread.
struct Outcome {
    std::variant<EngineResult, std::exception_ptr> value;
};

}  // namespace

QString logList(const std::vector<QString>& names) {
    QString text = QStringLiteral("[");
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += QStringLiteral(", ");
        QString name = names[i];
        // Backslashes are doubled first; in the other order, those added before quotes would be
        // doubled as well.
        name.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        text += QLatin1Char('"') + name + QLatin1Char('"');
    }
    return text + QLatin1Char(']');
}

EngineEntrance::EngineEntrance(Settings& settings, QObject* parent) : QObject(parent), settings_(settings) {
    workers_.setMaxThreadCount(kWorkers);
    workers_.setObjectName(QStringLiteral("vantrel.engine"));
}

// Waits while settings_ and the QObject base still exist, since workers post to `this`. Reports
// not yet handled by then are dropped with the object.
EngineEntrance::~EngineEntrance() { workers_.waitForDone(); }

void EngineEntrance::run(const QString& action, const std::vector<QString>& files, const ActionOrigin&) {
    Log::info(QStringLiteral("run ") + action + QStringLiteral(" on ") + QString::number(files.size()) +
              QStringLiteral(" file(s)"));
    if (action == QLatin1String(Act::openSettings.data(), Act::openSettings.size())) {
        if (openSettings) openSettings();
        return;
    }
    std::vector<QString> existing;
    for (const QString& file : files)
        if (QFileInfo::exists(file)) existing.push_back(file);
    if (existing.empty()) return;
    if (Act::isEditor(action.toStdString())) return;
    perform(action, existing);
}

void EngineEntrance::perform(const QString& action, const std::vector<QString>& files) {
    EngineOptions options;
    // The setting is read here, on the caller's thread, and the worker gets a copy of the options,
    // so a later change does not affect this run.
    options.imageDPI = SafeInt::round(settings_.effectiveImageDPI(), 1, 100'000);
    // The destructor waits for the workers, so the entrance outlives every run.
    workers_.start([this, action, files, options] {
        auto outcome = std::make_shared<Outcome>();
        try {
            const Engine engine(options);
            outcome->value = engine.run(action.toStdString(), files);
        } catch (...) {
            // An exception must not leave a pool task, so it is kept here and rethrown in the
            // posted call.
            outcome->value = std::current_exception();
        }
        QMetaObject::invokeMethod(
            this,
            [this, action, outcome] {
                if (const auto* result = std::get_if<EngineResult>(&outcome->value)) {
                    std::vector<QString> names;
                    for (const QString& output : result->outputs) names.push_back(QFileInfo(output).fileName());
                    Log::info(QStringLiteral("done ") + action + QStringLiteral(": ") + logList(names));
                } else {
                    const auto& error = std::get<std::exception_ptr>(outcome->value);
                    try {
                        std::rethrow_exception(error);
                    } catch (const EngineError& failure) {
                        // Returns before the emit below, so a cancelled run ends without a log
                        // line or signal.
                        if (failure.kind() == EngineError::Kind::cancelled) return;
                        Log::error(action + QStringLiteral(" failed: ") + ErrorText::describe(failure));
                    } catch (...) {
                        Log::error(action + QStringLiteral(" failed: ") + ErrorText::describe(error));
                    }
                }
                emit finished(action);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace zelk
