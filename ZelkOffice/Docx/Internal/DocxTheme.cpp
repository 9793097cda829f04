/*
 * Reads the theme's font scheme into four optional names and later picks one of them for a run.
 * parse calls pick once for the minor and once for the major font element, so both follow the same
 * script fallback. fontName works on the stored names alone and expects run properties whose
 * layers are already merged.
 */
#include "ZelkOffice/Docx/Internal/DocxTheme.h"

namespace zelk {

namespace {

using DocxXml::attr;
using DocxXml::kid;

constexpr QLatin1StringView L(const char* text) { return QLatin1StringView(text); }

std::pair<std::optional<QString>, std::optional<QString>> pick(const XNode* font) {
    if (!font) return {};
    std::optional<QString> latin = attr(kid(font, L("latin")), L("typeface"));
    std::optional<QString> eastAsia = attr(kid(font, L("ea")), L("typeface"));
    // An empty name counts as absent here, so that the script search below still runs.
    if (eastAsia && eastAsia->isEmpty()) eastAsia.reset();
    if (!eastAsia) {
        for (const XNode* entry : DocxXml::kids(*font, L("font"))) {
            if (attr(entry, L("script")) == QStringLiteral("Jpan")) {
                eastAsia = attr(entry, L("typeface"));
                break;
            }
        }
    }
    return {std::move(latin), std::move(eastAsia)};
}

}  // namespace

DocxThemeFonts DocxThemeFonts::parse(const XNode& themeRoot) {
    DocxThemeFonts fonts;
    const XNode* scheme = DocxXml::firstDescendant(themeRoot, L("fontScheme"));
    if (!scheme) return fonts;
    std::tie(fonts.minorLatin, fonts.minorEastAsia) = pick(kid(scheme, L("minorFont")));
    std::tie(fonts.majorLatin, fonts.majorEastAsia) = pick(kid(scheme, L("majorFont")));
    return fonts;
}

std::optional<QString> DocxThemeFonts::fontName(const RProps& props, bool eastAsian) const {
    const auto isMajor = [](const std::optional<QString>& ref) {
        // A prefix test, so majorHAnsi and majorEastAsia both count as major; an absent reference
        // counts as minor.
        return ref && ref->startsWith(QLatin1StringView("major"));
    };
    if (!eastAsian) {
        if (props.ascii) return props.ascii;
        return isMajor(props.asciiTheme) ? majorLatin : minorLatin;
    }
    if (props.eastAsia) return props.eastAsia;
    if (props.eastAsiaTheme) return isMajor(props.eastAsiaTheme) ? majorEastAsia : minorEastAsia;
    if (minorEastAsia) return minorEastAsia;
    return props.ascii;
}

}  // namespace zelk
