// The request URL parser, and writing back what it read.
#include "ZelkShared/Bridge/Bridge.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    if (const auto request = zelk::Bridge::request(url)) {
        const auto again = zelk::Bridge::request(zelk::Bridge::url(*request));
        if (!again) __builtin_trap();
    }
    return 0;
}
