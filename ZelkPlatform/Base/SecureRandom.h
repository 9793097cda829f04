#pragma once
// Bytes from the kernel's cryptographically secure source.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelk {

// Throws std::system_error when the kernel cannot deliver `count` bytes.
std::vector<std::uint8_t> secureRandomBytes(std::size_t count);

}  // namespace zelk
