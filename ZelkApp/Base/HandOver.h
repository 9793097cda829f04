#pragma once
// Handing one message to the running instance, in plain system calls: the second start of
// vantrel and the small vantrel-handover program that the file manager's extension starts
// share it, so both speak the same wire format and make the same checks (see SingleInstance).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::HandOver {

inline constexpr const char* kReopen = "reopen";
// A message longer than this is refused.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{1} << 20;
inline constexpr const char* kRequestOnStandardInput = "--request-on-stdin";

// $XDG_RUNTIME_DIR/vantrel, empty when there is no absolute XDG_RUNTIME_DIR.
std::string standardFolder();
std::string socketPath(const std::string& folder);

// Whether `folder` is ours alone as it stands: a directory, not a link, owned by this user,
// mode 0700.
bool folderIsPrivate(const std::string& folder);

enum class Sent {
    delivered,    // the instance answered that it took the message
    unreachable,  // nobody listens at the socket (no instance, or one still starting)
    refused,      // the listener is not ours, or it did not take the message in time
};

// Sends `message` and a line feed to the instance at `socketPath` and waits at most
// `timeoutMs` for its answer.
Sent send(const std::string& socketPath, std::string_view message, int timeoutMs);

// The first line of what `fd` gives within `timeoutMs`, when it is a request of the scheme
// "vantrel:" (in any case) of at most `maxBytes`; nothing otherwise (also when the writer
// sends nothing).
std::optional<std::string> readRequest(int fd, int timeoutMs, std::size_t maxBytes);

// Whether `text` starts with the scheme "vantrel:", in any case.
bool isRequest(std::string_view text);

}  // namespace zelk::HandOver
