#pragma once
// The test seam of the preferred language.

#include <optional>
#include <string>

namespace zelk {

// For tests: fix the answer for this process (nullopt goes back to the environment).
void setPreferredLanguageForTesting(std::optional<std::string> tag);

}  // namespace zelk
