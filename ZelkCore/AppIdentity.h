#pragma once
// The application's bundle identifier, which names its folder in the user's cache folder.

namespace zelk {

inline constexpr const char* appBundleID = "app.vantrel.Vantrel";

}  // namespace zelk
