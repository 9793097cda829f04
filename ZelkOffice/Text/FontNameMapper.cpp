/*
 * Maps font names, among them PostScript names with subset tags and style suffixes, to a family
 * name and an East Asian flag. family() goes from the surest source to the loosest: the built-in
 * table, with suffixes cut step by step, then the installed fonts, then the name itself, cleaned
 * and split into words. Table keys and queries both pass through compact(), which makes spelling
 * variants meet. The table and the fontconfig access are set up on first use and shared from then
 * on. portable() is a separate step that swaps East Asian families for Yu Mincho or Yu Gothic
 * where it recognises the style.
 */
#include "ZelkOffice/Text/FontNameMapper.h"

#include "ZelkPlatform/Fonts/SubsetTag.h"
#include "ZelkPlatform/Text/Graphemes.h"

#include <fontconfig/fontconfig.h>

#include <initializer_list>
#include <mutex>

namespace zelk::FontNameMapper {

namespace {

// `family` is the name handed out, not a key: it is found as a query only if `keys` covers its
// spelling, so a new row needs the family's own name there for that.
struct Row {
    const char* family;
    bool eastAsian;
    std::initializer_list<const char*> keys;
};

// Keys are compacted on insertion, so "Hiragino Sans" and "HiraginoSans" are one key.
const QHash<QString, Family>& table() {
    static const QHash<QString, Family> map = [] {
        static const Row rows[] = {
            {"Hiragino Sans", true, {"HiraginoSans", "ヒラギノ角ゴシック"}},
            {"Hiragino Kaku Gothic ProN", true, {"HiraKakuProN", "HiraginoKakuGothicProN", "ヒラギノ角ゴ ProN"}},
            {"Hiragino Kaku Gothic Pro", true, {"HiraKakuPro", "HiraginoKakuGothicPro", "ヒラギノ角ゴ Pro"}},
            {"Hiragino Kaku Gothic StdN", true, {"HiraKakuStdN"}},
            {"Hiragino Kaku Gothic Std", true, {"HiraKakuStd"}},
            {"Hiragino Mincho ProN", true, {"HiraMinProN", "HiraginoMinchoProN", "ヒラギノ明朝 ProN"}},
            {"Hiragino Mincho Pro", true, {"HiraMinPro", "HiraginoMinchoPro", "ヒラギノ明朝 Pro"}},
            {"Hiragino Maru Gothic ProN", true, {"HiraMaruProN", "HiraginoMaruGothicProN", "ヒラギノ丸ゴ ProN"}},
            {"Hiragino Maru Gothic Pro", true, {"HiraMaruPro"}},
            {"Hiragino Sans GB", true, {"HiraginoSansGB"}},
            {"Hiragino Sans CNS", true, {"HiraginoSansCNS"}},
            {"Hiragino Mincho StdN", true, {"HiraMinStdN"}},
            {"MS Mincho", true, {"MS-Mincho", "MSMincho", "MS明朝", "ＭＳ 明朝"}},
            {"MS PMincho", true, {"MS-PMincho", "MSPMincho", "MSP明朝", "ＭＳ Ｐ明朝"}},
            {"MS Gothic", true, {"MS-Gothic", "MSGothic", "MSゴシック", "ＭＳ ゴシック"}},
            {"MS PGothic", true, {"MS-PGothic", "MSPGothic", "MSPゴシック", "ＭＳ Ｐゴシック"}},
            {"MS UI Gothic", true, {"MS-UIGothic", "MSUIGothic"}},
            {"Yu Gothic",
             true,
             {"YuGothic", "YuGo", "YuGothic-Medium", "游ゴシック", "游ゴシック体", "YuGothM", "YuGothR", "YuGothB",
              "YuGothL"}},
            {"Yu Gothic UI", true, {"YuGothicUI"}},
            {"Yu Mincho", true, {"YuMincho", "YuMin", "游明朝", "游明朝体"}},
            {"Meiryo", true, {"Meiryo", "メイリオ"}},
            {"Meiryo UI", true, {"MeiryoUI"}},
            {"BIZ UDGothic", true, {"BIZ-UDGothic", "BIZUDGothic"}},
            {"BIZ UDPGothic", true, {"BIZ-UDPGothic", "BIZUDPGothic"}},
            {"BIZ UDMincho", true, {"BIZ-UDMincho", "BIZUDMincho"}},
            {"BIZ UDPMincho", true, {"BIZ-UDPMincho", "BIZUDPMincho"}},
            {"UD Digi Kyokasho N-R", true, {"UDDigiKyokashoN-R", "UDDigiKyokashoNR"}},
            {"Kozuka Mincho Pr6N", true, {"KozMinPr6N"}},
            {"Kozuka Mincho Pro", true, {"KozMinPro"}},
            {"Kozuka Gothic Pr6N", true, {"KozGoPr6N"}},
            {"Kozuka Gothic Pro", true, {"KozGoPro"}},
            {"Noto Sans CJK JP", true, {"NotoSansCJKjp", "NotoSansCJKJP"}},
            {"Noto Serif CJK JP", true, {"NotoSerifCJKjp", "NotoSerifCJKJP"}},
            {"Noto Sans JP", true, {"NotoSansJP"}},
            {"Noto Serif JP", true, {"NotoSerifJP"}},
            {"Source Han Sans", true, {"SourceHanSans"}},
            {"Source Han Sans JP", true, {"SourceHanSansJP", "SourceHanSansJp"}},
            {"Source Han Serif", true, {"SourceHanSerif"}},
            {"IPAMincho", true, {"IPAMincho"}},
            {"IPAGothic", true, {"IPAGothic"}},
            {"IPAexMincho", true, {"IPAexMincho"}},
            {"IPAexGothic", true, {"IPAexGothic"}},
            {"IPAPMincho", true, {"IPAPMincho"}},
            {"IPAPGothic", true, {"IPAPGothic"}},
            {"Osaka", true, {"Osaka"}},
            {"PingFang SC", true, {"PingFangSC"}},
            {"PingFang TC", true, {"PingFangTC"}},
            {"SimSun", true, {"SimSun", "宋体"}},
            {"SimHei", true, {"SimHei", "黑体"}},
            {"Microsoft YaHei", true, {"MicrosoftYaHei"}},
            {"Microsoft JhengHei", true, {"MicrosoftJhengHei"}},
            {"MingLiU", true, {"MingLiU"}},
            {"PMingLiU", true, {"PMingLiU"}},
            {"Malgun Gothic", true, {"MalgunGothic"}},
            {"Batang", true, {"Batang"}},
            {"Gulim", true, {"Gulim"}},
            {"Dotum", true, {"Dotum"}},
            {"Apple SD Gothic Neo", true, {"AppleSDGothicNeo"}},
            {"Arial", false, {"Arial", "ArialMT"}},
            {"Arial Narrow", false, {"ArialNarrow"}},
            {"Arial Black", false, {"ArialBlack", "Arial-Black"}},
            {"Times New Roman",
             false,
             {"TimesNewRoman", "TimesNewRomanPSMT", "TimesNewRomanPS", "Times", "Times-Roman"}},
            {"Courier New", false, {"CourierNew", "CourierNewPSMT", "CourierNewPS", "Courier"}},
            {"Helvetica", false, {"Helvetica"}},
            {"Helvetica Neue", false, {"HelveticaNeue"}},
            {"Calibri", false, {"Calibri"}},
            {"Calibri Light", false, {"CalibriLight"}},
            {"Cambria", false, {"Cambria"}},
            {"Candara", false, {"Candara"}},
            {"Consolas", false, {"Consolas"}},
            {"Constantia", false, {"Constantia"}},
            {"Corbel", false, {"Corbel"}},
            {"Georgia", false, {"Georgia"}},
            {"Verdana", false, {"Verdana"}},
            {"Tahoma", false, {"Tahoma"}},
            {"Trebuchet MS", false, {"TrebuchetMS"}},
            {"Segoe UI", false, {"SegoeUI"}},
            {"Century Gothic", false, {"CenturyGothic"}},
            {"Century", false, {"Century"}},
            {"Book Antiqua", false, {"BookAntiqua"}},
            {"Palatino Linotype", false, {"PalatinoLinotype"}},
            {"Palatino", false, {"Palatino"}},
            {"Garamond", false, {"Garamond"}},
            {"Gill Sans", false, {"GillSans"}},
            {"Futura", false, {"Futura"}},
            {"Optima", false, {"Optima"}},
            {"Avenir", false, {"Avenir"}},
            {"Avenir Next", false, {"AvenirNext"}},
            {"Menlo", false, {"Menlo"}},
            {"Monaco", false, {"Monaco"}},
            {"Lucida Grande", false, {"LucidaGrande"}},
            {"Symbol", false, {"Symbol"}},
            {"Wingdings", false, {"Wingdings"}},
            {"Minion Pro", false, {"MinionPro"}},
            {"Myriad Pro", false, {"MyriadPro"}},
            {"Roboto", false, {"Roboto"}},
            {"Open Sans", false, {"OpenSans"}},
            {"Noto Sans", false, {"NotoSans"}},
            {"Noto Serif", false, {"NotoSerif"}},
            {"Source Sans Pro", false, {"SourceSansPro"}},
            {"Source Serif Pro", false, {"SourceSerifPro"}},
            {"Source Code Pro", false, {"SourceCodePro"}},
            {"Liberation Sans", false, {"LiberationSans"}},
            {"Liberation Serif", false, {"LiberationSerif"}},
            {"Liberation Mono", false, {"LiberationMono"}},
            {"DejaVu Sans", false, {"DejaVuSans"}},
            {"DejaVu Serif", false, {"DejaVuSerif"}},
            {"DejaVu Sans Mono", false, {"DejaVuSansMono"}},
        };
        QHash<QString, Family> out;
        for (const Row& row : rows) {
            const Family family{QString::fromUtf8(row.family), row.eastAsian};
            // insert() replaces an equal key, so of two rows sharing one the later wins. Variants
            // within a row may fall together: NotoSansCJKjp and NotoSansCJKJP are both
            // notosanscjkjp, and MS明朝 and ＭＳ 明朝 are both ms明朝.
            for (const char* key : row.keys) out.insert(compact(QString::fromUtf8(key)), family);
        }
        return out;
    }();
    return map;
}

std::optional<Family> lookup(const QString& name) {
    const QString key = compact(name);
    if (key.isEmpty()) return std::nullopt;
    const auto it = table().constFind(key);
    if (it == table().constEnd()) return std::nullopt;
    return *it;
}

// The scalar starting at position i (a lone surrogate stands for itself).
char32_t scalarAt(const QString& s, qsizetype i) {
    const QChar c = s.at(i);
    if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
        return QChar::surrogateToUcs4(c, s.at(i + 1));
    }
    return c.unicode();
}

bool isSingleScalar(const QString& g) {
    return g.size() == 1 || (g.size() == 2 && g.at(0).isHighSurrogate() && g.at(1).isLowSurrogate());
}

// A letter with a separate accent is one character of two scalars, which the property test cannot
// judge, so it is decided by case mapping. Digits and kana change in neither direction and count
// as neither upper nor lower.
bool isUpperCharacter(const QString& g) {
    if (isSingleScalar(g) && QChar::isUpper(scalarAt(g, 0))) return true;
    return g.toUpper() == g && g.toLower() != g;
}

bool isLowerCharacter(const QString& g) {
    if (isSingleScalar(g) && QChar::isLower(scalarAt(g, 0))) return true;
    return g.toLower() == g && g.toUpper() != g;
}

bool isNumberCharacter(const QString& g) { return !g.isEmpty() && QChar::isNumber(scalarAt(g, 0)); }

// Position of the last "-" or "," in the text, or -1.
qsizetype lastSuffixCut(const QString& s) { return std::max(s.lastIndexOf(u'-'), s.lastIndexOf(u',')); }

// A missing separator is -1, so a plain minimum would pick the absent one; lastSuffixCut can take
// the maximum for the same reason.
qsizetype firstSuffixCut(const QString& s) {
    const qsizetype dash = s.indexOf(u'-');
    const qsizetype comma = s.indexOf(u',');
    if (dash < 0) return comma;
    if (comma < 0) return dash;
    return std::min(dash, comma);
}

// The installed fonts as fontconfig knows them; initialised once, on first use.
class FontconfigFonts final : public InstalledFonts {
public:
    // Asks for an exact PostScript name, without regard to case, and takes the first font that has
    // it. FcFontList lists what matches the pattern and, unlike FcFontMatch, offers no substitute.
    std::optional<Match> bestMatch(const QString& postScriptName) const override {
        if (postScriptName.isEmpty() || !load()) return std::nullopt;
        const QByteArray wanted = postScriptName.toUtf8();
        FcPattern* pattern = FcPatternCreate();
        if (!pattern) return std::nullopt;
        FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(wanted.constData()));
        // Listed fonts carry just the properties named here, so whatever the loop reads has to be
        // in this list.
        FcObjectSet* objects = FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_FAMILY, FC_CHARSET, nullptr);
        FcFontSet* fonts = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
        std::optional<Match> result;
        for (int i = 0; fonts && i < fonts->nfont && !result; ++i) {
            FcPattern* font = fonts->fonts[i];
            // These pointers belong to the font pattern; the texts are copied into QStrings before
            // the set is destroyed.
            FcChar8* ps = nullptr;
            FcChar8* fam = nullptr;
            if (FcPatternGetString(font, FC_POSTSCRIPT_NAME, 0, &ps) != FcResultMatch || !ps) continue;
            Match match;
            match.postScriptName = QString::fromUtf8(reinterpret_cast<const char*>(ps));
            if (match.postScriptName.compare(postScriptName, Qt::CaseInsensitive) != 0) continue;
            if (FcPatternGetString(font, FC_FAMILY, 0, &fam) == FcResultMatch && fam) {
                match.familyName = QString::fromUtf8(reinterpret_cast<const char*>(fam));
            }
            FcCharSet* charset = nullptr;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) == FcResultMatch && charset) {
                // One hiragana letter (U+3042) and one kanji (U+6F22) stand for their scripts;
                // both are needed, so a font with Han characters but no kana does not pass.
                match.hasKanaAndKanji = FcCharSetHasChar(charset, 0x3042) && FcCharSetHasChar(charset, 0x6F22);
            }
            result = match;
        }
        if (fonts) FcFontSetDestroy(fonts);
        if (objects) FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
        return result;
    }

private:
    // A failed FcInit is remembered and not tried again, and bestMatch then answers as if no font
    // were installed.
    bool load() const {
        std::call_once(once_, [this] { loaded_ = FcInit() == FcTrue; });
        return loaded_;
    }

    mutable std::once_flag once_;
    mutable bool loaded_ = false;
};

}  // namespace

const InstalledFonts& systemFonts() {
    static const FontconfigFonts fonts;
    return fonts;
}

// NFKC turns full-width letters into plain ones and the ideographic space into a normal one, so ＭＳ
// 明朝 becomes ms 明朝 and, without its space, ms明朝. Table keys are made by this same function, so a
// change here changes both sides of the lookup.
QString compact(const QString& name) {
    const QString folded = name.normalized(QString::NormalizationForm_KC).toLower();
    QString out;
    out.reserve(folded.size());
    for (const QString& g : graphemes(folded)) {
        if (g == u" " || g == u"-" || g == u"_") continue;
        out += g;
    }
    return out;
}

// U+2E80, where the CJK radicals begin, and everything above it answers true at once; the keywords
// are for names in Latin letters.
bool looksEastAsian(const QString& name) {
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char32_t scalar = scalarAt(name, i);
        if (scalar > 0x2E7F) return true;
        if (scalar > 0xFFFF) ++i;
    }
    // Several keywords contain a space, so they need names already split into words: "ShinGo" is
    // not found, "Shin Go" is. family() therefore has to pass the display name, not the raw one.
    static const char* const keywords[] = {
        "mincho", "kaku",  "maru",  "hira",  "meiryo", "cjk",    " jp",     "kyokasho", "song",     "hei",   "ming",
        "batang", "gulim", "dotum", "osaka", "kozuka", "ryumin", "shin go", "a-otf",    "morisawa", "yu go", "yu min",
    };
    const QString lower = name.toLower();
    for (const char* keyword : keywords) {
        if (lower.contains(QLatin1String(keyword))) return true;
    }
    return false;
}

// A space goes before a capital that follows a small letter or a digit, or that ends a run of
// capitals. HelveticaNeue becomes Helvetica Neue, Univers55Roman becomes Univers55 Roman, and
// ITCFranklin becomes ITC Franklin, because F is followed by a small letter while T and C are not.
QString splitCamelCase(const QString& name) {
    const QStringList chars = graphemes(name);
    QString out;
    out.reserve(name.size() + 8);
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const QString& g = chars.at(i);
        if (i > 0 && isUpperCharacter(g)) {
            const QString& previous = chars.at(i - 1);
            const bool nextIsLower = i + 1 < chars.size() && isLowerCharacter(chars.at(i + 1));
            if (isLowerCharacter(previous) || isNumberCharacter(previous) ||
                (isUpperCharacter(previous) && nextIsLower)) {
                out += u' ';
            }
        }
        out += g;
    }
    return out;
}

std::optional<Family> systemFamily(const QString& postScriptName, const InstalledFonts& fonts) {
    const std::optional<InstalledFonts::Match> match = fonts.bestMatch(postScriptName);
    // A substitute chosen by the matcher does not count.
    if (!match || match->postScriptName.compare(postScriptName, Qt::CaseInsensitive) != 0) return std::nullopt;
    if (match->familyName.isEmpty()) return std::nullopt;
    // The table goes first so that an installed font gets the same family name and flag as a name
    // found there directly.
    if (std::optional<Family> known = lookup(match->familyName)) return known;
    // Coverage of kana and kanji marks a font as East Asian whatever it is called; without it, the
    // name still decides.
    if (match->hasKanaAndKanji) return Family{match->familyName, true};
    return Family{match->familyName, looksEastAsian(match->familyName)};
}

std::optional<Family> family(const QString& name) { return family(name, systemFonts()); }

std::optional<Family> family(const QString& name, const InstalledFonts& fonts) {
    QString trimmed = name.trimmed();
    // A subset tag is six capitals and a plus sign, seven characters: ABCDEF+Arial becomes Arial.
    // Trimming comes first so that leading spaces cannot hide the tag.
    if (SubsetTag::startsWithStrictTag(trimmed)) trimmed.remove(0, 7);
    // Full-width hyphens and commas become ASCII here, which the suffix cuts below depend on.
    const QString normalized = trimmed.normalized(QString::NormalizationForm_KC);
    if (normalized.isEmpty() || normalized.startsWith(u'.')) return std::nullopt;

    // Style suffixes are cut off one at a time from the end.
    QString candidate = normalized;
    // The whole name is tried before the first cut, since some keys contain a hyphen:
    // UDDigiKyokashoN-R would be lost as UDDigiKyokashoN. TimesNewRomanPS-BoldMT misses, is cut to
    // TimesNewRomanPS and gives Times New Roman. Each cut shortens the text, so the loop ends.
    while (true) {
        if (std::optional<Family> known = lookup(candidate)) return known;
        const qsizetype cut = lastSuffixCut(candidate);
        if (cut < 0) break;
        candidate.truncate(cut);
    }

    // Asked with the uncut name, because the style is part of a PostScript name.
    if (std::optional<Family> installed = systemFamily(normalized, fonts)) return installed;

    QString base = normalized;
    if (const qsizetype cut = firstSuffixCut(base); cut >= 0) base.truncate(cut);
    // PSMT stands before MT, as otherwise a name ending in PSMT would keep its PS. At least three
    // characters must remain: BellMT becomes Bell, while ABMT stays.
    for (const QLatin1String ending : {QLatin1String("PSMT"), QLatin1String("MT"), QLatin1String("PS")}) {
        if (base.endsWith(ending) && base.size() > ending.size() + 2) {
            base.chop(ending.size());
            break;
        }
    }
    // A second look now that the ending is gone: GillSansMT-Bold was missed above as GillSansMT
    // and is found as GillSans.
    if (std::optional<Family> known = lookup(base)) return known;

    // A space means the name is already in display form and is left as it is.
    const QString display = base.contains(u' ') ? base : splitCamelCase(base);
    return Family{display, looksEastAsian(display)};
}

Family portable(const Family& family) {
    if (!family.isEastAsian) return family;
    // Lower case without spaces, so Yu Gothic UI is tested as yugothicui and kept like other names
    // that begin with yu.
    const QString probe = family.name.toLower().remove(u' ');
    if (probe.startsWith(QLatin1String("yu")) || probe.contains(QStringLiteral("游"))) return family;
    auto containsAny = [&probe](std::initializer_list<const char*> words) {
        for (const char* word : words) {
            if (probe.contains(QString::fromUtf8(word))) return true;
        }
        return false;
    };
    // Mincho is decided first when both lists match. Noto Serif CJK JP matches serif and becomes
    // Yu Mincho, Source Han Sans matches sans and becomes Yu Gothic, and SimSun matches neither
    // list and is returned unchanged.
    const bool mincho = containsAny({"mincho", "明朝", "serif", "song", "ming"});
    const bool gothic = containsAny(
        {"gothic", "ゴシック", "meiryo", "メイリオ", "sans", "kakugo", "角ゴ", "osaka", "udgothic", "maru"});
    if (mincho) return Family{QStringLiteral("Yu Mincho"), true};
    if (gothic) return Family{QStringLiteral("Yu Gothic"), true};
    return family;
}

}  // namespace zelk::FontNameMapper
