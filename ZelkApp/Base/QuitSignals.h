#pragma once
// A request to end the process from outside (SIGTERM from a session ending or `kill`,
// SIGINT from the terminal that started it, SIGHUP when that terminal closes) quits the
// application as its Quit item does: the event loop ends, running actions are cancelled and
// waited for, and the log gets its last line. The handler only writes one byte to a pipe;
// the quit happens on the main thread.

#include <QObject>

class QSocketNotifier;

namespace zelk {

class QuitSignals : public QObject {
    Q_OBJECT

public:
    // Installs the handlers for the life of this object; call once, after the application
    // object exists.
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

signals:
    // On the main thread, with the number of the signal that arrived.
    void received(int signal);

private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace zelk
