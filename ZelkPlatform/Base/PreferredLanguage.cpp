/*
 * Answers with a language tag taken from the test override if there is one, otherwise from the
 * environment, which is read on the first call that needs it and then cached. One mutex guards
 * both values, and callers get copies.
 */
#include "ZelkPlatform/Base/PreferredLanguage.h"
#include "ZelkPlatform/Base/PreferredLanguageTesting.h"

#include <cstdlib>
#include <mutex>

namespace zelk {

namespace {

std::mutex gMutex;
std::optional<std::string> gOverride;
std::optional<std::string> gDecided;

// A LANGUAGE whose first entry yields no tag, such as "C", falls through to the other variables,
// whereas among those the first non-empty one ends the search.
std::string fromEnvironment() {
    if (const char* language = std::getenv("LANGUAGE"); language && *language) {
        std::string_view list(language);
        std::string tag = languageTagFromLocale(list.substr(0, list.find(':')));
        if (!tag.empty()) return tag;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        // The first variable that is set decides, even when it says "C".
        std::string tag = languageTagFromLocale(value);
        return tag.empty() ? "en" : tag;
    }
    return "en";
}

}  // namespace

// Cuts the encoding and modifier before testing for "C", so "C.UTF-8" also gives an empty tag.
std::string languageTagFromLocale(std::string_view value) {
    const auto cut = value.find_first_of(".@");
    if (cut != std::string_view::npos) value = value.substr(0, cut);
    if (value.empty() || value == "C" || value == "POSIX") return {};
    std::string tag(value);
    for (char& ch : tag)
        if (ch == '_') ch = '-';
    return tag;
}

std::string preferredLanguage() {
    std::lock_guard lock(gMutex);
    if (gOverride) return *gOverride;
    if (!gDecided) gDecided = fromEnvironment();
    return *gDecided;
}

bool prefersJapanese() { return preferredLanguage().starts_with("ja"); }

void setPreferredLanguageForTesting(std::optional<std::string> tag) {
    std::lock_guard lock(gMutex);
    // The cached environment answer is left alone, so clearing the override does not read the
    // environment again.
    gOverride = std::move(tag);
}

}  // namespace zelk
