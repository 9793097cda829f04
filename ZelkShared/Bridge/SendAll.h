#pragma once
// Writing a whole message into a blocking stream socket, in plain system calls: the
// file-manager extension and vantrel-handover hand a request to a starting application
// this way (header only, so that vantrel-handover links nothing for it).

#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace zelk {

// Sends all of `bytes`, again after a signal; false once the peer is gone or the socket
// fails. Never raises SIGPIPE.
inline bool sendAll(int fd, std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace zelk
