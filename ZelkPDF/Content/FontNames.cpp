/*
 * Strips font names of tag and suffix, and judges weight, slant and pitch by plain text matching
 * against small tables. The three style tests lower-case the name first, so entries in their
 * tables must be lower case, while the encoding suffixes are compared as written. Nothing is kept
 * between calls except the pattern of genericFontName, which is built once and shared by its
 * callers.
 */
#include "ZelkPDF/Content/FontNames.h"

#include "ZelkPlatform/Fonts/SubsetTag.h"
#include "ZelkPlatform/Text/Graphemes.h"

#include <array>
#include <optional>

namespace zelk::TextExtractor {

namespace {

// Longer suffixes stand before the shorter ones they end in, because cleanFontName stops at the
// first match: "Ryumin-Light-90ms-RKSJ-H" becomes "Ryumin-Light", whereas with "-H" first it would
// keep "-90ms-RKSJ".
constexpr std::array<const char*, 13> kEncodingSuffixes = {
    "-90ms-RKSJ-H",   "-90ms-RKSJ-V",    "-90msp-RKSJ-H", "-RKSJ-H", "-RKSJ-V", "-Identity-H", "-Identity-V",
    "-UniJIS-UCS2-H", "-UniJIS-UTF16-H", "-EUC-H",        "-EUC-V",  "-H",      "-V"};
constexpr std::array<const char*, 6> kBoldEndings = {"-b", "-bd", "-bold", ",bold", "-db", "-eb"};
constexpr std::array<const char*, 11> kBoldWords = {"bold", "heavy", "black", "semibold", "demibold", "w6",
                                                    "w7",   "w8",    "w9",    "extrab",   "ultrab"};
constexpr std::array<const char*, 2> kItalicWords = {"italic", "oblique"};
constexpr std::array<const char*, 3> kItalicEndings = {"-it", "-bi", ",italic"};
constexpr std::array<const char*, 7> kMonoWords = {"courier", "mono", "menlo", "consolas", "monaco", "sfmono", "code"};

template <std::size_t N>
bool endsWithAny(const QString& s, const std::array<const char*, N>& list) {
    for (const char* e : list)
        if (s.endsWith(QLatin1String(e))) return true;
    return false;
}

template <std::size_t N>
bool containsAny(const QString& s, const std::array<const char*, N>& list) {
    for (const char* w : list)
        if (s.contains(QLatin1String(w))) return true;
    return false;
}

}  // namespace

QString cleanFontName(const QString& name) {
    const QString out = SubsetTag::withoutLooseTag(name);
    const qsizetype length = graphemeCount(out);
    for (const char* suffix : kEncodingSuffixes) {
        const QLatin1String s(suffix);
        // "ABC-H" has 5 characters, more than 2 + 2, and becomes "ABC"; "AB-H" has 4 and stays
        // whole.
        if (out.endsWith(s) && length > s.size() + 2) return out.left(out.size() - s.size());
    }
    return out;
}

bool nameLooksBold(const QString& name) {
    const QString n = name.toLower();
    return endsWithAny(n, kBoldEndings) || containsAny(n, kBoldWords);
}

bool nameLooksItalic(const QString& name) {
    const QString n = name.toLower();
    return containsAny(n, kItalicWords) || endsWithAny(n, kItalicEndings);
}

bool nameLooksMono(const QString& name) { return containsAny(name.toLower(), kMonoWords); }

const QRegularExpression* genericFontName() {
    // Compiled before first use so that threads only ever read it.
    static const std::optional<QRegularExpression> pattern = []() -> std::optional<QRegularExpression> {
        QRegularExpression re(QStringLiteral("^(F|TT|T|C|R|Font|CIDFont\\+F)\\d+$"),
                              QRegularExpression::UseUnicodePropertiesOption);
        // An invalid pattern is stored as nullopt, so later calls return null without compiling
        // again.
        if (!re.isValid()) return std::nullopt;
        re.optimize();
        return re;
    }();
    return pattern ? &*pattern : nullptr;
}

}  // namespace zelk::TextExtractor
