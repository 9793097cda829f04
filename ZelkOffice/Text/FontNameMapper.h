#pragma once
// Font names met in documents (PostScript names with subset tags and style suffixes,
// family names, Japanese and full-width spellings) mapped to the family name a Word
// document carries, with whether that family is an East Asian one. A fixed table of
// well-known families answers first; the installed fonts are asked only when it does not.

#include <QHash>
#include <QString>

#include <optional>

namespace zelk::FontNameMapper {

struct Family {
    QString name;
    bool isEastAsian = false;

    bool operator==(const Family&) const = default;
};

inline size_t qHash(const Family& family, size_t seed = 0) {
    return ::qHash(family.name, seed) ^ size_t(family.isEastAsian);
}

// What the mapper needs to know of the installed fonts. The system's answer comes from
// fontconfig; tests give a fixed set.
class InstalledFonts {
public:
    struct Match {
        QString postScriptName;
        QString familyName;
        // The font has glyphs for both あ (U+3042) and 漢 (U+6F22).
        bool hasKanaAndKanji = false;
    };

    virtual ~InstalledFonts() = default;
    // The installed font that best matches the PostScript name, or nothing.
    virtual std::optional<Match> bestMatch(const QString& postScriptName) const = 0;
};

// The fonts fontconfig knows of; with no fontconfig library present it knows none.
const InstalledFonts& systemFonts();

// Nothing only for a name that is empty after trimming and normalisation or starts with ".".
std::optional<Family> family(const QString& name, const InstalledFonts& fonts);
std::optional<Family> family(const QString& name);

// An East Asian family named as a gothic or mincho design becomes "Yu Gothic" or
// "Yu Mincho"; every other family comes back unchanged.
Family portable(const Family& family);

// The steps family() is built from.
// NFKC, lower-cased, blanks, hyphens and low lines removed.
QString compact(const QString& name);
// Any scalar from U+2E80 up, or one of the East Asian keywords in the lower-cased name.
bool looksEastAsian(const QString& name);
// "TimesNewRoman" -> "Times New Roman", "ABCFont" -> "ABC Font".
QString splitCamelCase(const QString& name);
// The table's family for an installed font of exactly this PostScript name.
std::optional<Family> systemFamily(const QString& postScriptName, const InstalledFonts& fonts);

}  // namespace zelk::FontNameMapper
