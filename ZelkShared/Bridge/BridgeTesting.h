#pragma once
// Seams for the bridge's tests: the random source, the log, and failing writes of the
// shared store. Not for production code.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::Bridge::Testing {

// Replaces getrandom for makeToken (nullptr restores it). The source may return fewer bytes.
using RandomSource = std::function<std::optional<std::vector<std::uint8_t>>(std::size_t count)>;
void setRandomSource(RandomSource source);

// Receives the bridge log's texts instead of syslog (nullptr restores syslog).
using LogSink = std::function<void(std::string_view text)>;
void setLogSink(LogSink sink);

// While true, every write of the shared store fails as a full disk would.
void setFailStoreWrites(bool fail);

// The shared store's file, or nullopt when there is no folder for it.
std::optional<std::string> storePath();
// The group of the store's key file that holds the bridge keys.
inline constexpr const char* storeGroup = "Shared";

}  // namespace zelk::Bridge::Testing
