#pragma once
// The channel between the file-manager extension and the application. The extension asks
// the application to run an action by opening a request URL of the application's scheme:
//   vantrel://run?a=ACTION&f=PATH1&f=PATH2&x=X&y=Y&t=TOKEN
// and the application trusts a request only when it carries the bridge token, a random
// text kept in the store both processes share: a key file in $XDG_RUNTIME_DIR/vantrel/
// (folder 0700, file 0600, replaced atomically, serialised with flock). After each use of
// the current token it is replaced; the replaced one stays valid for rotationGrace seconds.
// The token is never logged or shown.

#include "ZelkPlatform/Base/Geometry.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::Bridge {

inline constexpr std::string_view scheme = "vantrel";
// The application's identifier: desktop file, caches folder, log identity.
inline constexpr std::string_view appBundleID = "org.vantrel.Vantrel";
// The name of the shared store's folder inside $XDG_RUNTIME_DIR.
inline constexpr std::string_view appGroup = "vantrel";
inline constexpr double rotationGrace = 5.0;

// When set, the folder used for the shared store instead of $XDG_RUNTIME_DIR/<appGroup>
// (tests point it at a temporary folder).
void setTestGroupOverride(std::optional<std::string> folder);
std::optional<std::string> testGroupOverride();

struct Request {
    std::string action;
    std::vector<std::string> files;  // absolute file-system paths, in selection order
    std::optional<Point> mouse;      // global screen coordinates of the pointer
    std::optional<std::string> token;
    bool operator==(const Request&) const = default;
};

// The request URL. Coordinates are written truncated toward zero; a position that is not
// finite or lies outside the 64-bit range is left out (both coordinates).
std::string url(const Request& request);
// The request a URL carries, or nullopt for another scheme or host, a URL without query,
// or a missing first "a" value. "+" is a plus sign, never a blank. File values that are
// not absolute paths or that hold a NUL are dropped; a non-finite or out-of-range "x" or
// "y" leaves the position absent.
std::optional<Request> request(std::string_view url);

// A new token: 32 bytes from getrandom(2) in URL-safe base 64 without padding (43
// characters); nullopt when the random source fails or delivers fewer bytes.
std::optional<std::string> makeToken();
// The current token as stored, or nullopt when the store cannot be opened or holds none.
std::optional<std::string> storedToken();
// Keeps a stored token of exactly 43 bytes, else stores a new one; the token in force.
std::optional<std::string> prepareToken();
// Moves the current token to the previous slot (valid until now + rotationGrace) and
// stores a new one; the new token, or nullopt (logged) when rotation failed.
std::optional<std::string> rotateToken(std::chrono::system_clock::time_point now);
// True when the request's token equals the current token, or the previous one while its
// grace period lasts (strictly before its deadline; a deadline later than now +
// rotationGrace is not honoured).
bool isAuthentic(const Request& request, std::chrono::system_clock::time_point now);
// isAuthentic, and when the request used the current token, a rotation.
bool authenticateAndRotate(const Request& request, std::chrono::system_clock::time_point now);
// Equality of the bytes of two texts in time that depends only on their lengths.
bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace zelk::Bridge
