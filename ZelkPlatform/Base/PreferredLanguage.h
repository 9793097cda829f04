#pragma once
// The user's first preferred language, decided once per process from the locale
// environment: LANGUAGE (its first entry), LC_ALL, LC_MESSAGES, LANG, in that order.
// "C", "POSIX" or nothing mean English. The result is a BCP-47 style tag ("ja-JP", "en").

#include <optional>
#include <string>
#include <string_view>

namespace zelk {

std::string preferredLanguage();
// True when the preferred language begins with "ja".
bool prefersJapanese();

// The tag that one locale value names ("ja_JP.UTF-8" -> "ja-JP"); empty for "C" or "POSIX".
std::string languageTagFromLocale(std::string_view value);

}  // namespace zelk
