#pragma once
// The localisation lookup. Every visible text is written in Japanese where it is used and
// passed through L(...): unchanged when the user's first preferred language begins with
// "ja", else its English from the built-in table, then from the tables the application
// registered at launch, else unchanged. Keys match as whole texts; format texts keep
// their placeholders ("%d 項目" -> "%d items") and are filled in after the lookup.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zelk {

struct TransparentStringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using LocalizationTable = std::unordered_map<std::string, std::string, TransparentStringHash, std::equal_to<>>;

namespace Localization {

// Decided once per process, on first use, from the preferred-language helper.
bool isJapanese();

// The built-in table: the English of the catalogue's menu texts and the extension's item.
const LocalizationTable& en();

// The English of `japanese`: built-in table first (a registered row never replaces a
// built-in one), then the registered table; nullopt when neither knows it.
std::optional<std::string> english(std::string_view japanese);

// Merges `table` into the registered table; a key already registered takes the new text.
// Called during launch on the main thread, before any other thread uses the lookup.
void registerTable(const std::map<std::string, std::string>& table);
void registerTable(const LocalizationTable& table);

}  // namespace Localization

// The text to show for the Japanese text `japanese`.
std::string L(std::string_view japanese);

}  // namespace zelk
