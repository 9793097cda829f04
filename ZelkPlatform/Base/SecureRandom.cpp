/*
 * Fills a buffer from getrandom, looping because one call may deliver fewer bytes than asked; a
 * count of zero makes no call.
 */
#include "ZelkPlatform/Base/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace zelk {

std::vector<std::uint8_t> secureRandomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
        if (got < 0) {
            // A signal arrived before any bytes did; nothing was written, so the same request is
            // repeated.
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        // Without this, a call that makes no progress would loop forever.
        if (got == 0) throw std::system_error(EIO, std::generic_category(), "getrandom");
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

}  // namespace zelk
