#include "ZelkPlatform/Fonts/Fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

#include <fontconfig/fontconfig.h>

#include <array>
#include <mutex>

namespace zelk::Fonts {

namespace {

// A name with no font of that name on Linux, and the installed families that stand in for
// it, best first; weight is the face wanted in that family.
struct Substitute {
    const char* name;
    // Unused places are null, so loops over the families test each pointer first.
    std::array<const char*, 3> families;
    int weight;
};

constexpr int kRegular = QFont::Normal;
constexpr int kBold = QFont::Bold;

const std::array<Substitute, 18>& table() {
    // Names are matched whole and without regard to case. The two HiraginoSans entries are also
    // looked up by name in withBold, which relies on the W3 entry being present.
    static const std::array<Substitute, 18> kTable = {{
        {"HiraginoSans-W3", {"Noto Sans CJK JP", "IPAexGothic", nullptr}, kRegular},
        {"HiraginoSans-W6", {"Noto Sans CJK JP", "IPAexGothic", nullptr}, kBold},
        {"Hiragino Sans", {"Noto Sans CJK JP", "IPAexGothic", nullptr}, kRegular},
        {"Hiragino Kaku Gothic ProN", {"Noto Sans CJK JP", "IPAexGothic", nullptr}, kRegular},
        {"Hiragino Mincho ProN", {"Noto Serif CJK JP", "IPAexMincho", nullptr}, kRegular},
        {"YuMincho", {"Noto Serif CJK JP", "IPAexMincho", nullptr}, kRegular},
        {"YuGothic", {"Noto Sans CJK JP", "IPAexGothic", nullptr}, kRegular},
        {"Helvetica Neue", {"Liberation Sans", nullptr, nullptr}, kRegular},
        {"Georgia", {"Gelasio", "DejaVu Serif", nullptr}, kRegular},
        {"Menlo-Regular", {"DejaVu Sans Mono", nullptr, nullptr}, kRegular},
        {"Menlo", {"DejaVu Sans Mono", nullptr, nullptr}, kRegular},
        {"Calibri", {"Carlito", nullptr, nullptr}, kRegular},
        {"Cambria", {"Caladea", nullptr, nullptr}, kRegular},
        {"Arial", {"Liberation Sans", nullptr, nullptr}, kRegular},
        {"Helvetica", {"Liberation Sans", nullptr, nullptr}, kRegular},
        {"Times New Roman", {"Liberation Serif", nullptr, nullptr}, kRegular},
        {"Courier New", {"Liberation Mono", nullptr, nullptr}, kRegular},
        {"Courier", {"Liberation Mono", nullptr, nullptr}, kRegular},
    }};
    return kTable;
}

bool installed(const QString& familyName) {
    return QFontDatabase::families().contains(familyName, Qt::CaseInsensitive);
}

// Gives the database's own spelling of a family that was matched ignoring case, or the name
// unchanged when there is no match.
QString installedSpelling(const QString& familyName) {
    for (const QString& f : QFontDatabase::families())
        if (f.compare(familyName, Qt::CaseInsensitive) == 0) return f;
    return familyName;
}

QFont make(const QString& familyName, double pointSize, int weight = kRegular, bool italic = false) {
    QFont font(familyName);
    // Qt rejects point sizes of zero or less, so these become 1.
    font.setPointSizeF(pointSize > 0 ? pointSize : 1);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(italic);
    font.setStyleStrategy(QFont::PreferOutline);
    return font;
}

// The pointer refers to the static table and stays valid; null means the name has no entry.
const Substitute* substituteFor(const QString& name) {
    for (const Substitute& s : table())
        if (name.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

// Takes the first installed family of the entry, with the entry's weight. An entry with none of
// its families installed gives nullopt, just like a name without an entry.
std::optional<QFont> fromTable(const QString& name, double pointSize) {
    const Substitute* s = substituteFor(name);
    if (!s) return std::nullopt;
    for (const char* f : s->families)
        if (f && installed(QLatin1String(f))) return make(installedSpelling(QLatin1String(f)), pointSize, s->weight);
    return std::nullopt;
}

// One single style must meet both wishes: separate Bold and Italic faces do not answer a request
// for bold italic. A trait that was not asked for does no harm, so a Bold Italic face alone
// satisfies a request for bold.
bool familyHas(const QString& familyName, bool wantBold, bool wantItalic) {
    for (const QString& style : QFontDatabase::styles(familyName)) {
        const bool bold = QFontDatabase::weight(familyName, style) >= QFont::DemiBold;
        // QFontDatabase::italic() says false for oblique faces.
        const bool italic = QFontDatabase::font(familyName, style, 12).style() != QFont::StyleNormal;
        if (wantBold && !bold) continue;
        if (wantItalic && !italic) continue;
        return true;
    }
    return false;
}

}  // namespace

std::optional<QFont> named(const QString& name, double pointSize) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // The table goes before the installed families, so "Arial" gives Liberation Sans where that is
    // installed, even if a family called Arial is there too.
    if (auto f = fromTable(trimmed, pointSize)) return f;
    if (installed(trimmed)) return make(installedSpelling(trimmed), pointSize);
    // "Family-Style" as PostScript names are written, e.g. "DejaVuSans-Bold" or "Carlito-Italic".
    const qsizetype dash = trimmed.lastIndexOf(u'-');
    // Splitting at the last dash leaves earlier dashes in the family part. Spaces are dropped from
    // the database's names for the comparison: "LiberationSans-BoldItalic" splits into
    // "LiberationSans" and "BoldItalic", which match "Liberation Sans" and "Bold Italic". A
    // leading dash leaves no family and is not split.
    if (dash > 0) {
        const QString familyPart = trimmed.left(dash);
        const QString stylePart = trimmed.mid(dash + 1);
        for (const QString& f : QFontDatabase::families()) {
            QString compact = f;
            compact.remove(u' ');
            if (compact.compare(familyPart, Qt::CaseInsensitive) != 0 &&
                f.compare(familyPart, Qt::CaseInsensitive) != 0)
                continue;
            for (const QString& style : QFontDatabase::styles(f)) {
                QString compactStyle = style;
                compactStyle.remove(u' ');
                if (compactStyle.compare(stylePart, Qt::CaseInsensitive) != 0) continue;
                // Weight and slant come from the database entry of the matched style, not from the
                // words in the name; the size 12 only serves to query the style.
                return make(f, pointSize, QFontDatabase::weight(f, style),
                            QFontDatabase::font(f, style, 12).style() != QFont::StyleNormal);
            }
        }
    }
    return std::nullopt;
}

// Unlike named, an installed family wins over the table, the table's weight is ignored and no
// style suffix is parsed: "HiraginoSans-W6" found through the table comes back in regular weight.
std::optional<QFont> family(const QString& familyName, double pointSize) {
    const QString trimmed = familyName.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    if (installed(trimmed)) return make(installedSpelling(trimmed), pointSize);
    if (const Substitute* s = substituteFor(trimmed)) {
        for (const char* f : s->families)
            if (f && installed(QLatin1String(f))) return make(installedSpelling(QLatin1String(f)), pointSize);
    }
    return std::nullopt;
}

QFont system(double pointSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(pointSize > 0 ? pointSize : 1);
    return font;
}

QFont monospacedSystem(double pointSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The desktop's monospace alias can land on a face that does not declare a fixed pitch
    // (fontconfig gives some variable fonts no spacing); code then takes the mapped face of
    // the platform's monospaced font instead.
    if (!QFontInfo(font).fixedPitch()) {
        if (std::optional<QFont> mono = named(QStringLiteral("Menlo-Regular"), 12);
            mono && QFontInfo(*mono).fixedPitch())
            font = *mono;
    }
    font.setPointSizeF(pointSize > 0 ? pointSize : 1);
    font.setWeight(QFont::Normal);
    return font;
}

std::optional<QFont> withBold(const QFont& font) {
    // QFontInfo names the family actually used for drawing, which can differ from the one
    // requested; the faces of that family are what count.
    const QString familyName = QFontInfo(font).family();
    // An italic font needs a bold italic face here, so the copy below keeps its slant.
    if (familyHas(familyName, true, font.italic())) {
        QFont bold = font;
        bold.setWeight(QFont::Bold);
        return bold;
    }
    // The light Japanese sans stand-in without a bold face of its own: the bold entry of the table.
    const Substitute* light = substituteFor(QStringLiteral("HiraginoSans-W3"));
    bool isLightStandIn = false;
    for (const char* f : light->families)
        if (f && familyName.compare(QLatin1String(f), Qt::CaseInsensitive) == 0) isLightStandIn = true;
    if (isLightStandIn) {
        if (auto w6 = fromTable(QStringLiteral("HiraginoSans-W6"), font.pointSizeF());
            w6 && familyHas(QFontInfo(*w6).family(), true, false))
            return w6;
    }
    return std::nullopt;
}

std::optional<QFont> withItalic(const QFont& font) {
    const QString familyName = QFontInfo(font).family();
    // A font that is already bold needs a bold italic face; an italic of regular weight alone
    // gives nullopt.
    if (!familyHas(familyName, font.weight() >= QFont::DemiBold, true)) return std::nullopt;
    QFont italic = font;
    italic.setItalic(true);
    return italic;
}

// Finds the installed face whose PostScript name is exactly the given one, case included, and
// gives it with its family name.
std::optional<Face> postScriptFace(const QString& postScriptName) {
    static std::once_flag once;
    static bool loaded = false;
    // Initialises fontconfig once even when threads arrive together. The outcome is remembered, so
    // after a failure each later call gives nullopt without another try.
    std::call_once(once, [] { loaded = FcInit() == FcTrue; });
    if (!loaded || postScriptName.isEmpty()) return std::nullopt;

    const QByteArray wanted = postScriptName.toUtf8();
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return std::nullopt;
    FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(wanted.constData()));
    // Listed fonts carry only the properties named here, so both names read in the loop have to be
    // in the set.
    FcObjectSet* objects = FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_FAMILY, nullptr);
    FcFontSet* fonts = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    std::optional<Face> found;
    for (int i = 0; fonts && i < fonts->nfont && !found; ++i) {
        FcChar8* ps = nullptr;
        FcChar8* family = nullptr;
        // fontconfig lists names that differ in case too.
        if (FcPatternGetString(fonts->fonts[i], FC_POSTSCRIPT_NAME, 0, &ps) != FcResultMatch || !ps ||
            QString::fromUtf8(reinterpret_cast<const char*>(ps)) != postScriptName)
            continue;
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || !family) continue;
        // The strings read from the pattern belong to the font set, so the family is copied into a
        // QString before the set is destroyed below.
        found = Face{postScriptName, QString::fromUtf8(reinterpret_cast<const char*>(family))};
    }
    // The loop has no early return, so success and failure both reach this clean-up. The set and
    // the object list may be null if their creation failed, hence the tests.
    if (fonts) FcFontSetDestroy(fonts);
    if (objects) FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

}  // namespace zelk::Fonts
