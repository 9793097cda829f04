#pragma once
// The four theme fonts of a Word document (minor and major, Latin and East Asian) and
// the resolution of a run's font name through them.

#include "ZelkOffice/Docx/DocxProperties.h"
#include "ZelkOffice/Package/XNode.h"

#include <QString>

#include <optional>

namespace zelk {

struct DocxThemeFonts {
    std::optional<QString> minorLatin;
    std::optional<QString> minorEastAsia;
    std::optional<QString> majorLatin;
    std::optional<QString> majorEastAsia;

    // The first a:fontScheme below the theme's root. An empty a:ea typeface falls back to
    // the typeface of the a:font whose script is "Jpan". No font scheme gives no fonts.
    static DocxThemeFonts parse(const XNode& themeRoot);

    // The Word font name of fully layered run properties for Latin or East Asian text:
    // an explicit name wins; otherwise the major or minor theme font the reference names
    // (minor when there is none). East Asian text without name or reference takes the
    // minor East Asian theme font, else the Latin name. None leaves the family open.
    std::optional<QString> fontName(const RProps& props, bool eastAsian) const;

    bool operator==(const DocxThemeFonts&) const = default;
};

}  // namespace zelk
