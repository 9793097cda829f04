#include "ZelkOffice/DocxEdit/DocxDisplayFonts.h"

#include "ZelkPlatform/Fonts/Fonts.h"

#include <QFontMetricsF>
#include <QImage>
#include <QHash>

#include <charconv>
#include <cmath>
#include <mutex>

namespace zelk::DocxDisplayFonts {

namespace {

struct Group {
    const char* family;
    std::initializer_list<const char16_t*> names;
};

// Built on the first call and constant afterwards, so lookups need no lock of their own.
const QHash<QString, QString>& table() {
    static const QHash<QString, QString> built = [] {
        const Group groups[] = {
            {"YuMincho",
             {u"游明朝", u"Yu Mincho", u"游明朝 Demibold", u"游明朝 Light", u"Yu Mincho Demibold", u"Yu Mincho Light",
              u"YuMincho"}},
            {"YuGothic",
             {u"游ゴシック", u"Yu Gothic", u"游ゴシック Medium", u"游ゴシック Light", u"Yu Gothic Medium",
              u"Yu Gothic Light", u"Yu Gothic UI", u"YuGothic"}},
            {"Hiragino Mincho ProN",
             {u"ＭＳ 明朝", u"MS Mincho", u"ＭＳ Ｐ明朝", u"MS PMincho", u"HG明朝E", u"HGP明朝E", u"BIZ UD明朝",
              u"BIZ UDP明朝", u"IPA明朝", u"IPAex明朝", u"小塚明朝 Pr6N", u"ヒラギノ明朝 ProN"}},
            {"Hiragino Sans",
             {u"ＭＳ ゴシック", u"MS Gothic", u"ＭＳ Ｐゴシック", u"MS PGothic", u"MS UI Gothic", u"メイリオ",
              u"Meiryo", u"Meiryo UI", u"BIZ UDゴシック", u"BIZ UDPゴシック", u"HGゴシックE", u"HGPゴシックE",
              u"HG丸ｺﾞｼｯｸM-PRO", u"IPAゴシック", u"IPAexゴシック", u"Noto Sans JP", u"Noto Sans CJK JP",
              u"源ノ角ゴシック", u"ヒラギノ角ゴ ProN", u"ヒラギノ角ゴシック"}},
            {"Helvetica Neue",
             {u"Calibri", u"Calibri Light", u"Segoe UI", u"Aptos", u"Aptos Display", u"Arial Nova", u"Tahoma"}},
            {"Georgia", {u"Cambria", u"Cambria Math", u"Constantia"}},
            {"Times New Roman", {u"Century", u"Century Schoolbook", u"Book Antiqua", u"Garamond"}},
            {"Menlo", {u"Consolas", u"Courier New", u"Lucida Console"}},
        };
        QHash<QString, QString> out;
        // Names that normalise alike share one entry, and the last insert wins: "Yu Mincho" and
        // "YuMincho" both become "yumincho". A name listed under two families would take the later
        // one.
        for (const Group& g : groups)
            for (const char16_t* name : g.names) out.insert(normalized(QString::fromUtf16(name)), QLatin1String(g.family));
        return out;
    }();
    return built;
}

std::optional<QFont> family(const QString& name, double size) {
    if (std::optional<QFont> f = Fonts::named(name, size)) return f;
    return Fonts::family(name, size);
}

QFont emboldened(const QFont& font) { return Fonts::withBold(font).value_or(font); }

// Gives the shortest digits that read back as the same double, whatever the locale. Whole numbers
// gain ".0", so 12 becomes "12.0" while 10.5 stays as it is; exponents, "nan" and "inf" are left
// alone.
QString shortest(double value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, ec == std::errc() ? end - buffer : 0);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')) &&
        !text.contains(QLatin1Char('i')))
        text += QStringLiteral(".0");
    return text;
}

// Every argument that can change the result has to be in the key. Calibri at 11 points in bold
// gives "Calibri|11.0|true|false|false". The name goes in as written, so spellings that differ
// only in case are cached separately.
QString key(const std::optional<QString>& name, double size, bool bold, bool italic, bool eastAsian) {
    const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    return name.value_or(QStringLiteral("-")) + QLatin1Char('|') + shortest(size) + QLatin1Char('|') + flag(bold) +
           QLatin1Char('|') + flag(italic) + QLatin1Char('|') + flag(eastAsian);
}

QFont resolve(const std::optional<QString>& name, double size, bool bold, bool italic, bool eastAsian) {
    std::optional<QFont> found;
    if (name && !name->isEmpty()) {
        found = family(*name, size);
        if (!found) {
            const QString n = normalized(*name);
            if (const std::optional<QString> mapped = tableFamily(n)) found = family(*mapped, size);
            if (!found) {
                // The words must be in lower case because n is normalised. Half-width ｺﾞｼｯｸ needs
                // its own test, as lower-casing does not change character width.
                const auto has = [&](const char16_t* word) { return n.contains(QString::fromUtf16(word)); };
                std::optional<QString> chosen;
                if (has(u"明朝") || has(u"mincho") || has(u"serif"))
                    chosen = QStringLiteral("Hiragino Mincho ProN");
                else if (has(u"ゴシック") || has(u"gothic") || has(u"sans") || has(u"ｺﾞｼｯｸ"))
                    chosen = QStringLiteral("Hiragino Sans");
                if (chosen) found = family(*chosen, size);
            }
        }
    }
    if (!found) found = family(eastAsian ? QStringLiteral("YuMincho") : QStringLiteral("Times New Roman"), size);
    QFont font = found ? *found : Fonts::system(size);
    // Bold comes first, so the slant is derived from the bold font.
    if (bold) font = emboldened(font);
    if (italic) {
        if (std::optional<QFont> slanted = Fonts::withItalic(font)) {
            font = *slanted;
        } else {
            // No italic face: the same face sheared, as the text system does for an oblique.
            font.setStyle(QFont::StyleOblique);
        }
    }
    return font;
}

}  // namespace

QFontMetricsF pointMetrics(const QFont& font) {
    // A device of 72 dots an inch, so that the metrics are points.
    QImage device(1, 1, QImage::Format_ARGB32);
    // 72 / 0.0254 is about 2834.6, rounded to 2835 because the image takes whole dots per metre.
    device.setDotsPerMeterX(int(std::lround(72 / 0.0254)));
    device.setDotsPerMeterY(int(std::lround(72 / 0.0254)));
    return QFontMetricsF(font, &device);
}

// Full-width letters become lower case but stay full-width: "ＭＳ 明朝" gives "ｍｓ明朝".
QString normalized(const QString& name) {
    QString out = name.toLower();
    out.remove(QLatin1Char(' '));
    return out;
}

// The argument must already be normalised: "calibrilight" is found, "Calibri Light" is not.
std::optional<QString> tableFamily(const QString& normalizedName) {
    const auto it = table().constFind(normalizedName);
    if (it == table().constEnd()) return std::nullopt;
    return *it;
}

QFont font(const std::optional<QString>& name, double size, bool bold, bool italic, bool eastAsian) {
    static std::mutex lock;
    static QHash<QString, QFont> cache;
    const QString k = key(name, size, bold, italic, eastAsian);
    // Held for the whole resolution, so a new request is resolved once.
    std::lock_guard<std::mutex> guard(lock);
    if (const auto it = cache.constFind(k); it != cache.constEnd()) return *it;
    QFont f = resolve(name, size, bold, italic, eastAsian);
    cache.insert(k, f);
    return f;
}

double wordLineHeight(const std::optional<QString>& requested, const QFont& font, bool) {
    // Qt reports -1 as the point size of a font sized in pixels; 12 then stands in.
    const double p = font.pointSizeF() > 0 ? font.pointSizeF() : 12;
    const QString n = requested ? normalized(*requested) : QString();
    const auto starts = [&](const char16_t* prefix) { return n.startsWith(QString::fromUtf16(prefix)); };
    if (n.contains(QStringLiteral("游")) || starts(u"yu")) return p * 1.7;
    if (starts(u"ｍｓ") || starts(u"ms")) return p * 1.0;
    if (n.contains(QStringLiteral("メイリオ")) || starts(u"meiryo")) return p * 1.5;
    if (starts(u"calibri")) return p * 1.22;
    if (starts(u"century") || starts(u"timesnewroman") || starts(u"arial")) return p * 1.15;
    const QFontMetricsF metrics = pointMetrics(font);
    return std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
}

}  // namespace zelk::DocxDisplayFonts
