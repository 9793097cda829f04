/*
 * Lets one process per folder be the instance and others pass it a message. The lock file decides
 * who that is, and the socket only carries messages: start() either takes the lock or sends, and
 * the lock's holder then calls listen() on the same object. A connection collects bytes up to a
 * line feed and gets its answer, and the message is signalled later from the event loop. The
 * kernel drops the lock when its holder dies, so a leftover socket blocks nobody.
 */
#include "ZelkApp/Base/SingleInstance.h"

#include "ZelkApp/Base/HandOver.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zelk {

namespace {

constexpr const char* kLockName = "/instance.lock";
constexpr const char* kSocketName = "/instance";
const QByteArray kAnswer = QByteArrayLiteral("ok\n");

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

bool peerIsSameUser(const QLocalSocket& socket) {
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0) return false;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return length == sizeof credentials && credentials.uid == ::geteuid();
}

}  // namespace

QString SingleInstance::standardFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.startsWith(QLatin1Char('/'))) return {};
    return runtime + QStringLiteral("/vantrel");
}

SingleInstance::SingleInstance(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {}

// The socket goes before the lock: once the lock is free another process may listen at this path,
// and close() would then remove its socket.
SingleInstance::~SingleInstance() {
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
    // Ownership is checked before the mode is changed: our own 0755 folder becomes 0700, someone
    // else's is refused.
    bool ok = ::fstat(dir, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
              ((info.st_mode & 07777) == 0700 || ::fchmod(dir, 0700) == 0);
    if (ok) {
        // The + 1 skips the slash, since openat() ignores dir for an absolute path. O_CLOEXEC
        // matters for the lock too: a child program that inherited the descriptor would keep it
        // held.
        lockFd_ = ::openat(dir, kLockName + 1, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        ok = lockFd_ >= 0;
    }
    ::close(dir);
    return ok;
}

SingleInstance::Role SingleInstance::start(const QString& message, int timeoutMs) {
    if (!openFolder()) return Role::standalone;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Each round tries the lock again, so this process becomes the primary if the holder dies
    // meanwhile. With timeoutMs at 120 and sends that fail at once, tries come at about 0, 50, 100
    // and 150 ms, the last with a limit of 1 ms.
    for (;;) {
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return Role::primary;
        if (errno != EWOULDBLOCK && errno != EINTR) return Role::standalone;
        // The holder may still be starting up and not listening yet.
        if (send(socketPath(), message, std::max(remainingMs(deadline), 1))) return Role::delivered;
        if (remainingMs(deadline) <= 0) return Role::failed;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool SingleInstance::listen() {
    // flock() succeeds again on the descriptor that already holds the lock, so this passes after
    // start() returned primary.
    if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) return false;
    // The lock is ours, so any socket left in the folder is from an instance that died.
    QLocalServer::removeServer(socketPath());
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath())) {
        server_.reset();
        return false;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

// Plain blocking socket calls, so that a second start needs neither an application object
// nor a display.
bool SingleInstance::send(const QString& socketPath, const QString& message, int timeoutMs) {
    const QByteArray path = socketPath.toLocal8Bit();
    const QByteArray bytes = message.toUtf8();
    // The receiver reads up to the first line feed, so a message must not contain one. Both
    // unreachable and refused come back as false, and start() tries again after either until its
    // deadline.
    return HandOver::send(std::string(path.constData(), static_cast<std::size_t>(path.size())),
                          std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                          timeoutMs) == HandOver::Sent::delivered;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        auto take = [this, socket, buffer] { read(socket, *buffer); };
        connect(socket, &QLocalSocket::readyRead, this, take);
        // Bytes that came before the connect above may raise no further readyRead, so they are
        // taken now.
        if (socket->bytesAvailable() > 0) take();
    }
}

void SingleInstance::read(QLocalSocket* socket, QByteArray& buffer) {
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0 && buffer.size() <= kMaxMessageBytes) return;  // more to come

    // A message of exactly the limit plus its line feed passes; one byte over the limit without a
    // line feed is refused without waiting for the end. A lone line feed is an empty message.
    const bool acceptable = end >= 0 && end <= kMaxMessageBytes;
    const QString message = acceptable ? QString::fromUtf8(buffer.constData(), end) : QString();
    buffer.clear();
    // Drops the connection's lambda and its hold on the buffer, so the message is copied out
    // before. The deleteLater connection has the socket as its receiver and stays.
    socket->disconnect(this);  // one message per connection
    if (!acceptable) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->write(kAnswer);
    // Pending bytes are still written before the socket closes, so the answer is not cut off.
    socket->disconnectFromServer();
    // Handled from the event loop, so that a dialog the message opens never holds up the
    // answer to the sender.
    QMetaObject::invokeMethod(
        this, [this, message] { emit messageReceived(message); }, Qt::QueuedConnection);
}

}  // namespace zelk
