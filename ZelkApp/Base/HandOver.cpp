/*
 * Passes a one-line request between processes of the same user over a Unix socket. send() writes
 * the message with a newline and waits for a fixed answer; readRequest() collects one line from a
 * descriptor and accepts it by length and scheme. Each counts its waits against a single deadline,
 * so data arriving in small pieces does not extend the time.
 */
#include "ZelkApp/Base/HandOver.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zelk::HandOver {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kAnswer = "ok\n";

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Never negative, because poll() takes a negative timeout as waiting forever.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, remainingMs(deadline));
        // A hang-up or error also counts as ready, so that the caller's next send or recv reports
        // it. After an interrupting signal the loop waits only for the time left.
        if (ready > 0) return (entry.revents & (events | POLLHUP | POLLERR)) != 0;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// The kernel supplies the peer's user id. A failed query counts as a different user.
bool peerIsSameUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return length == sizeof credentials && credentials.uid == ::geteuid();
}

}  // namespace

std::string standardFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset or relative path gives an empty string, which folderIsPrivate() turns down.
    if (!runtime || runtime[0] != '/') return {};
    return std::string(runtime) + "/vantrel";
}

std::string socketPath(const std::string& folder) { return folder + "/instance"; }

bool folderIsPrivate(const std::string& folder) {
    if (folder.empty()) return false;
    // The checks run on the opened descriptor, so they describe the very folder that was opened,
    // and a symbolic link as the last component is not followed. The mode must be exactly 0700:
    // 0750 and 01700 both fail.
    Descriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (dir.fd < 0) return false;
    struct stat info {};
    return ::fstat(dir.fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 07777) == 0700;
}

// Sent::unreachable means no connection was made. Sent::refused covers everything after that,
// including a timeout while waiting for the answer, when the peer may already have the message.
Sent send(const std::string& socketPath, std::string_view message, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    sockaddr_un address{};
    // The path must leave room for a terminating null, which the zeroed address provides.
    if (socketPath.size() >= sizeof address.sun_path) return Sent::unreachable;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());

    Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0) return Sent::unreachable;
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return Sent::unreachable;
    // Only a listener of this user gets the request (and the token in it).
    if (!peerIsSameUser(socket.fd)) return Sent::refused;

    std::string bytes;
    bytes.reserve(message.size() + 1);
    bytes.append(message);
    bytes.push_back('\n');
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (!waitFor(socket.fd, POLLOUT, deadline)) return Sent::refused;
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE. A partial
        // send goes round the loop again.
        const ssize_t n = ::send(socket.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Sent::refused;
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    // Stops at a newline or once more than three bytes have come. The whole answer is compared, so
    // "ok" followed by a newline and further bytes is refused.
    while (answer.find('\n') == std::string::npos && answer.size() <= kAnswer.size()) {
        if (!waitFor(socket.fd, POLLIN, deadline)) return Sent::refused;
        char buffer[16];
        const ssize_t n = ::recv(socket.fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Sent::refused;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    return answer == kAnswer ? Sent::delivered : Sent::refused;
}

// Checks only the prefix, ignoring ASCII case: "VANTREL:x" passes, "vantrel" without the colon is
// too short.
bool isRequest(std::string_view text) {
    constexpr std::string_view scheme = "vantrel:";
    if (text.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return false;
    }
    return true;
}

std::optional<std::string> readRequest(int fd, int timeoutMs, std::size_t maxBytes) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string bytes;
    for (;;) {
        if (const std::size_t end = bytes.find('\n'); end != std::string::npos) {
            // Anything after the first newline is dropped.
            bytes.resize(end);
            break;
        }
        if (bytes.size() > maxBytes) return std::nullopt;
        const int left = remainingMs(deadline);
        if (left <= 0) return std::nullopt;
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;  // the end: what came is the line
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    // The size is tested again because a line that ends within one read skips the test in the
    // loop: with a limit of 100, a 150-byte line is caught here.
    if (bytes.size() > maxBytes || !isRequest(bytes)) return std::nullopt;
    return bytes;
}

}  // namespace zelk::HandOver
