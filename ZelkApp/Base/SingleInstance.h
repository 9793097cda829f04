#pragma once
// One running Vantrel per user. The first process takes an exclusive lock on
// $XDG_RUNTIME_DIR/vantrel/instance.lock for its whole life and then listens on the local
// socket "instance" beside it; a later process finds the lock taken, connects, hands over one
// message (its request URL, or "reopen") and exits. The folder is the bridge's private one
// (0700, ours); every connection's peer is checked with SO_PEERCRED and served only when it
// runs as the same user.
//
// Wire format: the message in UTF-8 and a line feed; the instance answers "ok" and a line
// feed once it has taken the message.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace zelk {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kReopen = "reopen";
    // A message longer than this is refused.
    static constexpr qsizetype kMaxMessageBytes = 1 << 20;

    // The instance folder: $XDG_RUNTIME_DIR/vantrel, empty when there is no absolute
    // XDG_RUNTIME_DIR.
    static QString standardFolder();

    enum class Role {
        primary,     // this process is the instance and listens
        delivered,   // a running instance took the message
        failed,      // an instance is running but did not take the message
        standalone,  // no usable instance folder: runs on its own without listening
    };

    explicit SingleInstance(QString folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the instance lock, or hands `message` to the running one, waiting at most
    // `timeoutMs` for an instance that is still starting. Needs no application object.
    Role start(const QString& message, int timeoutMs = 5000);
    // After start() answered primary and the application object exists: serves the
    // socket. False when it cannot.
    bool listen();

    QString socketPath() const;

    // Sends one message to the instance listening at `socketPath`; true when it answered.
    static bool send(const QString& socketPath, const QString& message, int timeoutMs);

signals:
    void messageReceived(const QString& message);

private:
    bool openFolder();
    void accept();
    void read(QLocalSocket* socket, QByteArray& buffer);

    QString folder_;
    int lockFd_ = -1;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace zelk
