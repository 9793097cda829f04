// vantrel: the developer switches, or the one running instance per user, which a second
// start hands its request (or a reopen) to.

#include "ZelkApp/Actions/ActionRunner.h"
#include "ZelkApp/Actions/ApplicationEditors.h"
#include "ZelkApp/Base/AppIcon.h"
#include "ZelkApp/Base/Log.h"
#include "ZelkApp/Base/QuitSignals.h"
#include "ZelkApp/Base/Settings.h"
#include "ZelkApp/Base/SingleInstance.h"
#include "ZelkApp/Desktop/Permissions.h"
#include "ZelkApp/SettingsWindow/SettingsWindow.h"
#include "ZelkApp/Shell/AppDelegate.h"
#include "ZelkApp/Shell/DebugTools.h"
#include "ZelkApp/Shell/Entry.h"
#include "ZelkApp/Shell/PressWiring.h"
#include "ZelkApp/Shell/StatusItem.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>
#include <variant>

int main(int argc, char** argv) {
    // Text recognition runs one engine per worker; OpenMP threads inside each make it slower.
    ::setenv("OMP_THREAD_LIMIT", "1", 0);

    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

    const zelk::Entry::Mode mode = zelk::Entry::parse(arguments);
    if (const auto* snapshots = std::get_if<zelk::Entry::Snapshots>(&mode)) {
        // The pictures are drawn offscreen; no display is needed.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("vantrel"));
        zelk::AppDelegate::registerEnglishTables();
        zelk::DebugTools::snapshots(snapshots->folder);
        return 0;
    }
    if (const auto* render = std::get_if<zelk::Entry::RenderDocx>(&mode)) {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QApplication app(argc, argv);
        zelk::DebugTools::renderDocx(render->input, render->output);
        return 0;
    }

    // A second start hands over its request before it makes an application object, so it
    // needs no display.
    auto instance = std::make_unique<zelk::SingleInstance>(zelk::SingleInstance::standardFolder());
    // A request comes as an argument or, from the file manager's extension, on standard
    // input; it is read once, before anything else.
    const std::optional<QString> request = zelk::Entry::request(arguments, STDIN_FILENO);
    const auto role = instance->start(request.value_or(QString::fromLatin1(zelk::SingleInstance::kReopen)));
    if (role == zelk::SingleInstance::Role::delivered) return 0;
    if (role == zelk::SingleInstance::Role::failed) {
        std::fputs("vantrel: the running instance did not take the request\n", stderr);
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vantrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vantrel"));
    QApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.vantrel.Vantrel"));
    QApplication::setWindowIcon(zelk::AppIcon::icon());
    QApplication::setQuitOnLastWindowClosed(false);
    // Without the socket this process still runs, on its own.
    if (role == zelk::SingleInstance::Role::primary && !instance->listen())
        std::fputs("vantrel: cannot serve the instance socket\n", stderr);

    zelk::Settings& settings = zelk::Settings::shared();
    zelk::ActionRunner runner(settings);
    // "edit." actions open the editors and prompts; quitting asks while they hold changes.
    zelk::ApplicationEditors editors(runner);
    editors.install();
    zelk::AppDelegate delegate(runner, settings);
    zelk::StatusItem statusItem(settings, zelk::systemPermissionProbe());
    zelk::PressWiring press(runner, settings, zelk::systemPermissionProbe());
    press.updateStatusItem = [&statusItem] { statusItem.update(); };
    statusItem.tapFailed = [&press] { return press.tapFailed(); };
    statusItem.quit = [&editors] { editors.requestQuit(); };
    delegate.applyPressSettings = [&press] { press.applyPressSettings(); };
    delegate.showSettings = [] { zelk::SettingsWindowController::shared().show(); };
    delegate.updateStatusItem = [&statusItem] { statusItem.update(); };
    runner.environment().openSettings = [] { zelk::SettingsWindowController::shared().show(); };
    QObject::connect(instance.get(), &zelk::SingleInstance::messageReceived, &delegate,
                     &zelk::AppDelegate::handleMessage);

    // Quitting from the tray, from the session or by a signal ends in the log.
    zelk::QuitSignals quitSignals;
    QObject::connect(&quitSignals, &zelk::QuitSignals::received, &app, [](int signal) {
        zelk::Log::info(QStringLiteral("quit on signal ") + QString::number(signal));
        QApplication::quit();
    });
    QObject::connect(&app, &QApplication::aboutToQuit, [] { zelk::Log::info(QStringLiteral("quit")); });

    delegate.willFinishLaunching();
    QTimer::singleShot(0, &delegate, [&] {
        delegate.didFinishLaunching();
        press.wirePressMonitor();
        statusItem.update();
        press.applyPressSettings();
        zelk::SettingsWindowController::shared().showWelcomeIfNeeded();
        if (request) delegate.handleURL(*request);
    });
    const int status = QApplication::exec();
    instance.reset();  // its socket goes while the application object still exists
    return status;
}
