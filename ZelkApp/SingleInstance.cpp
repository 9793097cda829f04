/*
 * Lets one process per folder take the primary role and hands it the messages of later starts.
 * start() prepares the folder, then tries an exclusive file lock: the winner listens on a local
 * socket, and the others send() one line there and wait for the answer. On the primary's side
 * accept() filters connections by user and read() collects the line, answers and emits
 * messageReceived from the event loop. The lock decides who is primary; the socket only carries
 * messages.
 */
#include "ZelkApp/SingleInstance.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk {

namespace {

constexpr const char* kLockName = "/instance.lock";
constexpr const char* kSocketName = "/instance";
const QByteArray kAnswer = QByteArrayLiteral("ok\n");

bool peerIsSameUser(const QLocalSocket& socket) {
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0) return false;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The kernel supplies these credentials for the connected peer, so they do not depend on
    // anything the peer sends.
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return length == sizeof credentials && credentials.uid == ::geteuid();
}

}  // namespace

QString SingleInstance::standardFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An unset or relative value gives an empty folder, which openFolder() refuses, so start()
    // answers standalone.
    if (!runtime.startsWith(QLatin1Char('/'))) return {};
    return runtime + QStringLiteral("/vantrel");
}

SingleInstance::SingleInstance(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
    // The socket is closed while the lock is still held; in the other order a new primary could
    // already be listening at the same path.
    if (server_) server_->close();
    if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::socketPath() const { return folder_ + QLatin1String(kSocketName); }

// The folder must be ours alone: a directory, not a link, owned by this user, mode 0700.
bool SingleInstance::openFolder() {
    if (folder_.isEmpty()) return false;
    const QByteArray path = folder_.toLocal8Bit();
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
    const int dir = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return false;
    struct stat info {};
    // Checks the opened descriptor, not the path, so the folder cannot be swapped between check
    // and use. A folder of ours with mode 0755 is tightened to 0700 rather than refused.
    bool ok = ::fstat(dir, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
              ((info.st_mode & 07777) == 0700 || ::fchmod(dir, 0700) == 0);
    if (ok) {
        // The + 1 skips the leading slash: openat() would take "/instance.lock" as an absolute
        // path and ignore dir.
        lockFd_ = ::openat(dir, kLockName + 1, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        ok = lockFd_ >= 0;
    }
    ::close(dir);
    return ok;
}

SingleInstance::Role SingleInstance::start(const QString& message, int timeoutMs) {
    if (!openFolder()) return Role::standalone;

    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The kernel drops this lock when its holder exits, even by a crash, so a leftover lock
        // file blocks nobody.
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
            // The lock is ours, so any socket left in the folder is from an instance that died.
            QLocalServer::removeServer(socketPath());
            server_ = std::make_unique<QLocalServer>();
            server_->setSocketOptions(QLocalServer::UserAccessOption);
            if (!server_->listen(socketPath())) {
                server_.reset();
                return Role::standalone;
            }
            connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
            return Role::primary;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return Role::standalone;
        // The holder may still be starting up and not listening yet.
        const int remaining = static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0));
        // At least 1 ms is allowed, so one delivery is tried even with a timeout of 0. After a
        // failure the loop tries the lock again, and this process becomes primary if the holder
        // has gone meanwhile.
        if (send(socketPath(), message, std::max(remaining, 1))) return Role::delivered;
        if (deadline.hasExpired()) return Role::failed;
        QThread::msleep(50);
    }
}

bool SingleInstance::send(const QString& socketPath, const QString& message, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) return false;
    // The newline ends the message for read(), so a message containing one would be cut there.
    socket.write(message.toUtf8() + '\n');
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) return false;
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (!socket.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) return false;
        answer += socket.readAll();
        // Stops at a peer that sends more than the 3 bytes of "ok\n" without a newline.
        if (answer.size() > kAnswer.size()) break;
    }
    return answer == kAnswer;
}

void SingleInstance::accept() {
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Shared with the readyRead handler, so the partial message lives as long as that
        // connection does.
        auto buffer = std::make_shared<QByteArray>();
        auto take = [this, socket, buffer] { read(socket, *buffer); };
        connect(socket, &QLocalSocket::readyRead, this, take);
        // Bytes that came before the handler was connected may not raise readyRead again.
        if (socket->bytesAvailable() > 0) take();
    }
}

void SingleInstance::read(QLocalSocket* socket, QByteArray& buffer) {
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0 && buffer.size() <= kMaxMessageBytes) return;  // more to come

    // The limit excludes the newline: a message of exactly kMaxMessageBytes passes, one byte more
    // is refused. The refused sender gets no answer, so its send() returns false.
    const bool acceptable = end >= 0 && end <= kMaxMessageBytes;
    const QString message = acceptable ? QString::fromUtf8(buffer.constData(), end) : QString();
    buffer.clear();
    // Removes only the connections to this object; the one that deletes the socket on disconnect
    // has the socket as receiver and stays. The buffer is not touched after this, as its owner may
    // go with the handler.
    socket->disconnect(this);  // one message per connection
    if (!acceptable) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->write(kAnswer);
    // Closes only after the pending answer has been written, unlike abort().
    socket->disconnectFromServer();
    // Handled from the event loop, so that a dialog the message opens never holds up the
    // answer to the sender.
    QMetaObject::invokeMethod(this, [this, message] { emit messageReceived(message); }, Qt::QueuedConnection);
}

}  // namespace zelk
