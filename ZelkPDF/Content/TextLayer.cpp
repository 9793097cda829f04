// Glyphs of a page's text layer: poppler's characters with their boxes, fonts and colours,
// the page's link annotations read with qpdf, and the repairs (ligature boxes, links, fonts
// from the content stream, symbol fonts' private-use codes, overprinted copies).

#include "ZelkPDF/Content/Internal/TextLayer.h"
#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPDF/Content/Internal/Boxes.h"
#include "ZelkPDF/Content/Internal/FlatIndex.h"
#include "ZelkPDF/Content/Internal/Qpdf.h"
#include "ZelkPlatform/Fonts/SymbolFonts.h"
#include "ZelkPDF/Content/TextExtractor.h"
#include "ZelkPlatform/Pdf/InlineImageGuard.h"
#include "ZelkPlatform/Pdf/PdfNative.h"

#include <qpdf/Constants.h>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <QHash>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace zelk::TextExtractor {

namespace {

// Nearest multiple of 0.5, halves away from zero.
double halfPoints(double v) { return static_cast<double>(SafeInt::round(v * 2, -(1LL << 40), 1LL << 40)) / 2; }

bool isWhitespace(char16_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20 || c == 0xA0 || (c >= 0x2000 && c <= 0x200B) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Fonts without a text map give their space glyph as a control code (often U+0003): a blank.
bool isControl(char16_t c) { return c < 0x20 || c == 0x7F; }

bool isSkipped(char16_t c) { return c == 0xFFFC || c == 0xFFFD; }

char32_t firstScalar(const QString& s) {
    if (s.isEmpty()) return 0;
    if (s.size() >= 2 && s[0].isHighSurrogate() && s[1].isLowSurrogate()) return QChar::surrogateToUcs4(s[0], s[1]);
    return s[0].unicode();
}

bool isLatinLetter(char32_t v) { return (v >= 'A' && v <= 'Z') || (v >= 'a' && v <= 'z') || (v >= 0xC0 && v <= 0x24F); }

// Radicals that a broken text map gives in place of the ideographs they look like.
QString withoutRadicals(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x2E80 && c.unicode() <= 0x2FDF) return text.normalized(QString::NormalizationForm_KC);
    return text;
}

GlyphStyle resized(GlyphStyle s, double boxHeight) {
    s.size = halfPoints(boxHeight / 1.25);
    return s;
}

// ---------------------------------------------------------------------------------------
// The repairs

void splitLigatures(std::vector<Glyph>& glyphs, const StyleTable& styles) {
    std::size_t i = 0;
    while (i < glyphs.size()) {
        const Glyph& first = glyphs[i];
        std::size_t end = i + 1;
        while (end < glyphs.size()) {
            const Glyph& g = glyphs[end];
            if (g.text.isEmpty()) break;
            if (!(std::abs(Boxes::minX(g.rect) - Boxes::minX(first.rect)) < 0.05 &&
                  std::abs(Boxes::minY(g.rect) - Boxes::minY(first.rect)) < 0.5 && !g.spaceBefore &&
                  isLatinLetter(firstScalar(g.text))))
                break;
            ++end;
        }
        const std::size_t k = end - i;
        if (k > 1 && !first.text.isEmpty() && isLatinLetter(firstScalar(first.text))) {
            const double x0 = first.rect.minX();
            double x1 = first.rect.maxX();
            bool allEqual = true;
            for (std::size_t m = i; m < end; ++m) {
                x1 = std::max(x1, glyphs[m].rect.maxX());
                if (glyphs[m].text != first.text) allEqual = false;
            }
            const double s = std::max(styles.styles.at(static_cast<std::size_t>(first.style)).size, 1.0);
            if (!allEqual || x1 - x0 >= 0.45 * s * static_cast<double>(k)) {
                const double w = (x1 - x0) / static_cast<double>(k);
                for (std::size_t m = i; m < end; ++m) {
                    Rect& r = glyphs[m].rect;
                    r = Rect(x0 + static_cast<double>(m - i) * w, r.minY(), w, r.height());
                }
            }
        }
        i = std::max(end, i + 1);
    }
}

void applyLinks(std::vector<Glyph>& glyphs, const std::vector<TextLayerPage::Link>& links) {
    std::vector<std::pair<Rect, QString>> kept;
    for (const TextLayerPage::Link& link : links) {
        const QUrl url(link.url);
        const QString scheme = url.scheme().toLower();
        if (scheme != u"http" && scheme != u"https" && scheme != u"mailto" && scheme != u"ftp") continue;
        if (link.rect.isNull()) continue;
        kept.emplace_back(link.rect.insetBy(-1.0, -1.0), link.url);
    }
    if (kept.empty()) return;
    for (Glyph& g : glyphs) {
        const Point centre{g.rect.midX(), g.rect.midY()};
        for (const auto& [rect, url] : kept) {
            if (rect.contains(centre)) {
                g.link = url;
                break;
            }
        }
    }
}

void applyRuns(std::vector<Glyph>& glyphs, const std::vector<TextRun>& runs, StyleTable& styles) {
    std::vector<const TextRun*> kept;
    for (const TextRun& r : runs) {
        const double dx = r.end.x - r.start.x, dy = r.end.y - r.start.y;
        const double tolerance = 0.05 * std::abs(dx) >= 1.0 ? 0.05 * std::abs(dx) : 1.0;
        if (std::abs(dy) <= tolerance && r.font && std::abs(dx) > 0.3) kept.push_back(&r);
    }
    if (kept.empty()) return;
    // Runs by 8-point band of their baseline, in kept order.
    FlatIndex::Chains bands(kept.size());
    for (std::size_t k = 0; k < kept.size(); ++k)
        bands.add(FlatIndex::floorIn(kept[k]->start.y * 0.125, -1'000'000'000, 1'000'000'000),
                  static_cast<std::int32_t>(k));
    // The style derived for each (run, style) pair met; at most one per glyph.
    FlatIndex::Map cache(glyphs.size());
    const QRegularExpression* generic = genericFontName();
    // For each font of the runs: whether its name is one to keep, and whether it looks monospaced.
    struct NameFacts {
        bool kept = false;
        bool monospaced = false;
    };
    std::unordered_map<const PDFFontInfo*, NameFacts> names;
    auto factsOf = [&](const PDFFontInfo& font) {
        auto [it, fresh] = names.try_emplace(&font);
        if (fresh && !font.name.isEmpty() && (!generic || !generic->match(font.name).hasMatch()))
            it->second = {true, nameLooksMono(font.name)};
        return it->second;
    };
    for (Glyph& g : glyphs) {
        const double top = Boxes::minY(g.rect), bottom = Boxes::maxY(g.rect), mid = Boxes::midX(g.rect);
        const std::int64_t lo = FlatIndex::floorIn((top - 2.0) * 0.125, -100'000'000, 100'000'000);
        const std::int64_t hi = std::max(lo, FlatIndex::floorIn((bottom + 2.0) * 0.125, -100'000'000, 100'000'000));
        const double expected = top + 0.75 * (bottom - top);
        std::int32_t winner = -1;
        double best = 0;
        for (std::int64_t band = lo; band <= hi; ++band) {
            for (std::int32_t k = bands.first(band); k >= 0; k = bands.next(k)) {
                const TextRun& r = *kept[static_cast<std::size_t>(k)];
                if (!(r.start.y >= top - 1.0 && r.start.y <= bottom + 1.0)) continue;
                if (!(mid >= std::min(r.start.x, r.end.x) - 0.5 && mid <= std::max(r.start.x, r.end.x) + 0.5)) continue;
                const double distance = std::abs(r.start.y - expected);
                if (winner < 0 || distance < best) {
                    winner = k;
                    best = distance;
                }
            }
        }
        if (winner < 0) continue;
        const std::int64_t key = static_cast<std::int64_t>(winner) + static_cast<std::int64_t>(g.style) * 1'000'003;
        bool found = false;
        std::int32_t& cached = cache.at(key, found);
        if (found) {
            g.style = cached;
            continue;
        }
        const TextRun& run = *kept[static_cast<std::size_t>(winner)];
        GlyphStyle s = styles.styles.at(static_cast<std::size_t>(g.style));
        if (const NameFacts facts = factsOf(*run.font); facts.kept) {
            s.fontName = run.font->name;
            s.monospaced = facts.monospaced;
        }
        s.bold = s.bold || run.font->bold || run.renderMode == 2;
        s.italic = s.italic || run.font->italic || run.slanted;
        cached = styles.intern(s);
        g.style = cached;
    }
}

// ---------------------------------------------------------------------------------------
// Directions

constexpr double kDegrees = 180.0 / 3.14159265358979323846;

// Whole degrees in -179 ... 180.
int wholeDegrees(double radians) {
    int a = static_cast<int>(SafeInt::round(radians * kDegrees, -720, 720));
    while (a <= -180) a += 360;
    while (a > 180) a -= 360;
    return a;
}

// The direction each run writes in; 0 for upright text. A run of one or two full-width
// glyphs set right under the run before it at the pitch of its size, the way upright glyphs
// of vertical writing are placed one by one, writes down the page (90) with it.
std::vector<int> runAngles(const std::vector<TextRun>& runs) {
    std::vector<int> angles(runs.size(), 0);
    auto stacked = [](const TextRun& r) {
        const double dx = r.end.x - r.start.x, dy = r.end.y - r.start.y;
        return r.glyphCount >= 1 && r.glyphCount <= 2 && r.size > 0 && std::abs(dy) < 0.05 * r.size &&
               dx >= 0.8 * r.size * r.glyphCount && dx <= 1.2 * r.size * r.glyphCount;
    };
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const TextRun& r = runs[k];
        const double dx = r.end.x - r.start.x, dy = r.end.y - r.start.y;
        if (std::hypot(dx, dy) > 0.3) {
            const int a = wholeDegrees(std::atan2(dy, dx));
            if (std::abs(a) >= 3) angles[k] = a;
        }
        if (k == 0) continue;
        const TextRun& p = runs[k - 1];
        if (!stacked(p) || !stacked(r) || std::abs(p.size - r.size) > 0.05 * r.size) continue;
        const double step = r.start.y - p.start.y;
        if (std::abs(r.start.x - p.start.x) < 0.15 * r.size && step >= 0.8 * r.size * p.glyphCount &&
            step <= 1.35 * r.size * p.glyphCount)
            angles[k] = angles[k - 1] = 90;
    }
    return angles;
}

// The box around the run's baseline turned with it, from 0.2 of its size below to 0.8 above.
Rect slantedBox(const TextRun& r) {
    const double dx = r.end.x - r.start.x, dy = r.end.y - r.start.y, length = std::hypot(dx, dy);
    const double s = std::max(r.size, 1.0);
    // Up from the baseline, in analysis space (y downwards).
    const double nx = length > 0 ? dy / length : 0, ny = length > 0 ? -dx / length : -1;
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    for (const Point& p : {r.start, r.end})
        for (const double k : {-0.2 * s, 0.8 * s}) {
            x0 = std::min(x0, p.x + k * nx);
            x1 = std::max(x1, p.x + k * nx);
            y0 = std::min(y0, p.y + k * ny);
            y1 = std::max(y1, p.y + k * ny);
        }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// Gives the glyphs of turned and vertical runs their run's direction. Glyphs that a column
// of upright glyphs holds lose the blanks that the text layer, reading across the columns,
// put before them.
void applyDirections(std::vector<Glyph>& glyphs, const std::vector<TextRun>& runs) {
    const std::vector<int> angles = runAngles(runs);
    if (std::all_of(angles.begin(), angles.end(), [](int a) { return a == 0; })) return;
    // The runs by 16-point cell of the box around their baseline. Upright runs take part: a
    // glyph of an upright line that a turned run crosses stays with its line.
    std::unordered_map<std::int64_t, std::vector<std::int32_t>> cells;
    auto cellOf = [](double v) { return SafeInt::floor(v / 16.0, -100'000'000, 100'000'000); };
    bool any = false;
    std::int64_t entries = 0;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const TextRun& r = runs[k];
        // A run of blanks draws no glyph to give a direction to.
        if (r.glyphCount == 0) continue;
        const double grow = std::max(r.size, 1.0);
        const double x0 = std::min(r.start.x, r.end.x) - grow, x1 = std::max(r.start.x, r.end.x) + grow;
        const double y0 = std::min(r.start.y, r.end.y) - grow, y1 = std::max(r.start.y, r.end.y) + grow;
        const std::int64_t cellCount = (cellOf(x1) - cellOf(x0) + 1) * (cellOf(y1) - cellOf(y0) + 1);
        if (cellCount > 4096 || entries + cellCount > 4'000'000) continue;
        entries += cellCount;
        for (std::int64_t cx = cellOf(x0); cx <= cellOf(x1); ++cx)
            for (std::int64_t cy = cellOf(y0); cy <= cellOf(y1); ++cy)
                cells[FlatIndex::pair(cx, cy)].push_back(static_cast<std::int32_t>(k));
        any = true;
    }
    if (!any) return;
    for (Glyph& g : glyphs) {
        const double mx = Boxes::midX(g.rect), my = Boxes::midY(g.rect);
        const bool cjk = CharClass::isCJK(firstScalar(g.text));
        std::int32_t best = -1;
        double bestDistance = 0;
        const auto cell = cells.find(FlatIndex::pair(cellOf(mx), cellOf(my)));
        if (cell == cells.end()) continue;
        for (const std::int32_t k : cell->second) {
            const TextRun& r = runs[static_cast<std::size_t>(k)];
            const double s = std::max(r.size, 1.0);
            const double dx = r.end.x - r.start.x, dy = r.end.y - r.start.y, length = std::hypot(dx, dy);
            if (length <= 0.3) continue;
            const double ux = dx / length, uy = dy / length;
            const int a = angles[static_cast<std::size_t>(k)];
            if (a != 0 && a != 90 && a != -90 && a != 180) {
                // poppler boxes a glyph set at a slant from its origin to the end of its advance
                // across the page, its height around the origin's baseline: the run whose ends
                // the box's sides meet drew it.
                if (r.start.y < g.rect.minY() - 1 || r.start.y > g.rect.maxY() + 1) continue;
                const double sides = std::abs(g.rect.minX() - std::min(r.start.x, r.end.x)) +
                                     std::abs(g.rect.maxX() - std::max(r.start.x, r.end.x));
                if (sides > 0.3 * s) continue;
                if (best < 0 || sides / s < bestDistance) {
                    best = k;
                    bestDistance = sides / s;
                }
                continue;
            }
            const double u = (mx - r.start.x) * ux + (my - r.start.y) * uy;
            const double v = -(mx - r.start.x) * uy + (my - r.start.y) * ux;
            // poppler boxes the glyphs of vertical fonts a glyph ahead of where the run starts.
            if (u < (cjk ? -1.05 : -0.3) * s || u > length + 0.3 * s || std::abs(v) > 0.8 * s) continue;
            // Off the baseline, and beyond the run's ends: of runs side by side along a line
            // (a glyph a run), the one the glyph's centre stands in.
            const double distance = (std::abs(v) + std::max({0.0, -u, u - length})) / s;
            if (best < 0 || distance < bestDistance) {
                best = k;
                bestDistance = distance;
            }
        }
        if (best < 0 || angles[static_cast<std::size_t>(best)] == 0) continue;
        const TextRun& r = runs[static_cast<std::size_t>(best)];
        g.angle = angles[static_cast<std::size_t>(best)];
        // Blanks the text layer put before ideographs and kana of a column come from reading
        // across the columns; the lines along the column find their own.
        if (std::abs(r.end.y - r.start.y) < 0.05 * std::max(r.size, 1.0) || cjk) g.spaceBefore = false;
        // Text at a slant: the text layer's boxes and blanks do not follow it. A glyph drawn
        // by a run of its own takes the box of the run turned as it is (from 0.2 of the size
        // below the baseline to 0.8 above), whose width along the slant is the glyph's
        // advance; the lines along the slant find the blanks.
        const int a = g.angle;
        if (a != 90 && a != -90 && a != 180) {
            g.spaceBefore = false;
            if (r.glyphCount == 1) g.rect = slantedBox(r);
        }
    }
}

// A symbol font's character given at its private-use code becomes the character it draws.
void mapSymbolFonts(std::vector<Glyph>& glyphs, const StyleTable& styles) {
    for (Glyph& g : glyphs) {
        if (g.text.size() != 1 || !SymbolFonts::isPrivateUse(g.text.at(0).unicode())) continue;
        const std::optional<QString>& font = styles.styles.at(static_cast<std::size_t>(g.style)).fontName;
        if (!font) continue;
        if (std::optional<QString> text = SymbolFonts::unicodeFor(*font, g.text.at(0).unicode()))
            g.text = std::move(*text);
    }
}

void removeOverprint(std::vector<Glyph>& glyphs, StyleTable& styles) {
    if (glyphs.size() < 2) return;
    // The surviving glyphs by 4-point cell of their centre, in the order placed.
    FlatIndex::Chains cells(glyphs.size());
    auto cellOf = [](double v) { return FlatIndex::floorIn(v * 0.25, -1'000'000'000, 1'000'000'000); };
    std::vector<bool> dropped(glyphs.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        const double s = std::max(styles.styles.at(static_cast<std::size_t>(g.style)).size, 2.0);
        const double xBase = 0.3 * s, yTolerance = 0.15 * s;
        const double mx = Boxes::midX(g.rect), my = Boxes::midY(g.rect), w0 = Boxes::width(g.rect);
        const std::int64_t cx = cellOf(mx), cy = cellOf(my);
        // Of the cells around, only those within the widest tolerance (and a margin for
        // rounding) can hold a duplicate.
        const double xReach = std::max(0.15, std::min(xBase, 0.3 * w0)) + 1e-6, yReach = yTolerance + 1e-6;
        const std::int64_t x0 = std::max(cx - 1, cellOf(mx - xReach)), x1 = std::min(cx + 1, cellOf(mx + xReach));
        const std::int64_t y0 = std::max(cy - 1, cellOf(my - yReach)), y1 = std::min(cy + 1, cellOf(my + yReach));
        std::int32_t duplicateOf = -1;
        for (std::int64_t x = x0; x <= x1 && duplicateOf < 0; ++x) {
            for (std::int64_t y = y0; y <= y1 && duplicateOf < 0; ++y) {
                for (std::int32_t j = cells.first(FlatIndex::pair(x, y)); j >= 0; j = cells.next(j)) {
                    const Glyph& o = glyphs[static_cast<std::size_t>(j)];
                    if (o.text != g.text) continue;
                    const double w = std::min(w0, Boxes::width(o.rect));
                    const double xTolerance = w < 0.5 ? 0.15 : std::min(xBase, 0.3 * w);
                    if (std::abs(Boxes::midX(o.rect) - mx) < xTolerance &&
                        std::abs(Boxes::midY(o.rect) - my) < yTolerance) {
                        duplicateOf = j;
                        break;
                    }
                }
            }
        }
        if (duplicateOf < 0) {
            cells.add(FlatIndex::pair(cx, cy), static_cast<std::int32_t>(i));
            continue;
        }
        dropped[i] = true;
        any = true;
        Glyph& kept = glyphs[static_cast<std::size_t>(duplicateOf)];
        if (std::abs(Boxes::midX(kept.rect) - mx) > 0.05 || std::abs(Boxes::midY(kept.rect) - my) > 0.05) {
            GlyphStyle bold = styles.styles.at(static_cast<std::size_t>(kept.style));
            if (!bold.bold) {
                bold.bold = true;
                kept.style = styles.intern(bold);
            }
        }
    }
    if (!any) return;
    std::vector<Glyph> out;
    out.reserve(glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        if (!dropped[i]) out.push_back(std::move(glyphs[i]));
    glyphs = std::move(out);
}

// ---------------------------------------------------------------------------------------
// The page's layer from poppler and qpdf

TextLayerPage layerOf(const PdfPage& page, const PageGeometry& geo, bool links) {
    TextLayerPage layer;
    if (page.hasOversizedInlineImages()) {
        // poppler would read every byte they declare: the text comes from a copy without them,
        // and there is none when the copy still has some (in an annotation's appearance).
        const std::unique_ptr<PdfDocument> copy = InlineImageGuard::pageWithoutOversized(page);
        const std::optional<PdfPage> kept = copy ? copy->page(0) : std::nullopt;
        if (!kept || kept->hasOversizedInlineImages()) return layer;
        return layerOf(*kept, geo, links);
    }
    PopplerPage* pp = PdfNative::glibPage(page);
    if (!pp) return layer;
    gchar* utf8 = poppler_page_get_text(pp);
    if (!utf8) return layer;
    layer.text = QString::fromUtf8(utf8);
    g_free(utf8);
    if (layer.text.isEmpty()) return layer;

    // Code point k of the text starts at UTF-16 offset starts[k].
    std::vector<qsizetype> starts;
    starts.reserve(static_cast<std::size_t>(layer.text.size()));
    for (qsizetype i = 0; i < layer.text.size(); ++i) {
        starts.push_back(i);
        if (layer.text[i].isHighSurrogate() && i + 1 < layer.text.size() && layer.text[i + 1].isLowSurrogate()) ++i;
    }
    auto endOf = [&](std::size_t k) { return k + 1 < starts.size() ? starts[k + 1] : layer.text.size(); };

    PopplerRectangle* rects = nullptr;
    guint count = 0;
    if (poppler_page_get_text_layout(pp, &rects, &count) && rects) {
        // Poppler gives the boxes in the page as shown: crop box, rotation, origin at the top left.
        layer.boxes.assign(static_cast<std::size_t>(layer.text.size()), Rect::null());
        const std::size_t n = std::min<std::size_t>(count, starts.size());
        for (std::size_t k = 0; k < n; ++k) {
            const PopplerRectangle& r = rects[k];
            layer.boxes[static_cast<std::size_t>(starts[k])] =
                Rect(std::min(r.x1, r.x2), std::min(r.y1, r.y2), std::abs(r.x2 - r.x1), std::abs(r.y2 - r.y1));
        }
        g_free(rects);
    }

    if (GList* attributes = poppler_page_get_text_attributes(pp)) {
        bool covered = true;
        for (GList* l = attributes; l; l = l->next) {
            const auto* a = static_cast<const PopplerTextAttributes*>(l->data);
            if (a->start_index < 0 || a->end_index < a->start_index ||
                static_cast<std::size_t>(a->end_index) >= starts.size()) {
                covered = false;
                break;
            }
            TextLayerPage::Range range;
            range.location = starts[static_cast<std::size_t>(a->start_index)];
            range.length = endOf(static_cast<std::size_t>(a->end_index)) - range.location;
            if (a->font_name) range.attributes.fontName = QString::fromUtf8(a->font_name);
            range.attributes.fontSize = a->font_size;
            range.attributes.color =
                RGBColor{a->color.red / 65535.0, a->color.green / 65535.0, a->color.blue / 65535.0};
            if (!layer.attributes.empty() &&
                range.location < layer.attributes.back().location + layer.attributes.back().length) {
                covered = false;
                break;
            }
            layer.attributes.push_back(std::move(range));
        }
        poppler_page_free_text_attributes(attributes);
        if (!covered) layer.attributes.clear();
    }

    if (!links) return layer;
    try {
        QPDFPageObjectHelper object = PdfNative::pageObject(page);
        QPDFObjectHandle annots = object.getObjectHandle().getKey("/Annots");
        const int n = annots.isArray() ? annots.getArrayNItems() : 0;
        for (int i = 0; i < n; ++i) {
            QPDFObjectHandle a = annots.getArrayItem(i);
            if (!a.isDictionary()) continue;
            std::string subtype = PdfObjects::name(a.getKey("/Subtype")).value_or("");
            while (!subtype.empty() && subtype.back() == '/') subtype.pop_back();
            if (subtype != "Link") continue;
            QPDFObjectHandle action = a.getKey("/A");
            if (!action.isDictionary() || PdfObjects::name(action.getKey("/S")).value_or("") != "URI") continue;
            QPDFObjectHandle uri = action.getKey("/URI");
            const std::optional<std::vector<double>> box = PdfObjects::numberArray(a.getKey("/Rect"), 4);
            if (!uri.isString() || !box) continue;
            const std::vector<double>& b = *box;
            layer.links.push_back(
                {geo.mapRect(Rect(b[0], b[1], b[2] - b[0], b[3] - b[1])), QString::fromStdString(uri.getUTF8Value())});
        }
    } catch (const std::exception&) {
        // Unreadable annotations give no links.
    }
    return layer;
}

// The most annotations of one page whose appearances are read.
constexpr int kMaxAppearances = 2000;

// What the page's form fields and free-text notes show, where they show it: the normal
// appearances of those that are visible and print, drawn on a page of their own with the
// page's boxes and read by poppler as the page is (poppler's page text leaves them out).
// Empty when the page has none.
TextLayerPage annotationLayer(const PdfPage& page, const PageGeometry& geo) {
    try {
        QPDFPageObjectHelper object = PdfNative::pageObject(page);
        if (!object.getObjectHandle().getKey("/Annots").isArray()) return {};
        const long long turn = PdfObjects::integer(object.getAttribute("/Rotate", false)).value_or(0);
        const int rotate = static_cast<int>(((turn % 360) + 360) % 360);
        // The sheet is made for the first appearance drawn: most pages' notes are links.
        std::shared_ptr<QPDF> sheet;
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        std::string content;
        int drawn = 0;
        for (QPDFAnnotationObjectHelper& annotation : object.getAnnotations()) {
            if (drawn >= kMaxAppearances) break;
            const std::string subtype = annotation.getSubtype();
            if (subtype != "/Widget" && subtype != "/FreeText") continue;
            QPDFObjectHandle appearance = annotation.getAppearanceStream("/N");
            if (!appearance.isStream()) continue;
            const std::string name = "/Fx" + std::to_string(drawn);
            const std::string draw =
                annotation.getPageContentForAppearance(name, rotate, an_print, an_invisible | an_hidden | an_no_view);
            if (draw.empty()) continue;
            if (!sheet) {
                sheet = std::make_shared<QPDF>();
                sheet->emptyPDF();
                sheet->setSuppressWarnings(true);
            }
            xobjects.replaceKey(name, sheet->copyForeignObject(appearance));
            content += draw;
            ++drawn;
        }
        if (drawn == 0) return {};
        QPDFObjectHandle dict = QPDFObjectHandle::parse("<< /Type /Page >>");
        dict.replaceKey("/MediaBox", object.getMediaBox().shallowCopy());
        dict.replaceKey("/CropBox", object.getCropBox().shallowCopy());
        if (rotate != 0) dict.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotate));
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        dict.replaceKey("/Resources", resources);
        dict.replaceKey("/Contents", sheet->newStream(content));
        QPDFPageDocumentHelper(*sheet).addPage(QPDFPageObjectHelper(sheet->makeIndirectObject(dict)), false);
        const std::unique_ptr<PdfDocument> document = PdfNative::adopt(sheet);
        if (!document) return {};
        const std::optional<PdfPage> drawnPage = document->page(0);
        if (!drawnPage) return {};
        return layerOf(*drawnPage, geo, false);
    } catch (const std::exception&) {
        // Unreadable annotations show nothing.
        return {};
    }
}

// `more` after the text of `layer`, on a line of its own.
void append(TextLayerPage& layer, TextLayerPage more) {
    if (more.text.isEmpty()) return;
    if (!layer.text.isEmpty()) layer.text += u'\n';
    const qsizetype offset = layer.text.size();
    layer.boxes.resize(static_cast<std::size_t>(offset), Rect::null());
    layer.boxes.insert(layer.boxes.end(), more.boxes.begin(), more.boxes.end());
    layer.text += more.text;
    for (TextLayerPage::Range& range : more.attributes) {
        range.location += offset;
        layer.attributes.push_back(std::move(range));
    }
}

}  // namespace

namespace {

// What a font name of the text layer says of its glyphs.
struct FontLook {
    QString name;
    bool bold = false;
    bool italic = false;
    bool monospaced = false;
};

FontLook lookOf(const QString& fontName) {
    FontLook look;
    look.name = cleanFontName(fontName);
    look.bold = nameLooksBold(look.name);
    look.italic = nameLooksItalic(look.name);
    look.monospaced = nameLooksMono(look.name);
    return look;
}

// The style of `attributes`, whose font name (if any) looks like `look`.
GlyphStyle styleWith(const TextAttributes& attributes, const FontLook* look) {
    GlyphStyle s;
    if (attributes.fontName && look) {
        s.fontName = look->name;
        s.size = halfPoints(attributes.fontSize);
        s.bold = look->bold;
        s.italic = look->italic;
        s.monospaced = look->monospaced;
    } else {
        s.size = 10.0;
    }
    if (const std::optional<RGBColor>& c = attributes.color) {
        const bool nearBlack = c->r < 0.15 && c->g < 0.15 && c->b < 0.15;
        if (!nearBlack && 0.299 * c->r + 0.587 * c->g + 0.114 * c->b < 0.82) s.color = DocColor{c->r, c->g, c->b, 1.0};
    }
    return s;
}

}  // namespace

GlyphStyle style(const TextAttributes& attributes) {
    if (!attributes.fontName) return styleWith(attributes, nullptr);
    const FontLook look = lookOf(*attributes.fontName);
    return styleWith(attributes, &look);
}

std::vector<Glyph> glyphsOf(const TextLayerPage& page, StyleTable& styles, const std::vector<TextRun>& textRuns) {
    const QString& text = page.text;
    const qsizetype n = text.size();
    if (n == 0) return {};

    struct Run {
        qsizetype location, length;
        int style;
    };
    std::vector<Run> runs;
    runs.reserve(page.attributes.size());
    {
        // A page names few fonts in many ranges.
        QHash<QString, FontLook> looks;
        for (const TextLayerPage::Range& r : page.attributes) {
            const FontLook* look = nullptr;
            if (r.attributes.fontName) {
                auto it = looks.find(*r.attributes.fontName);
                if (it == looks.end()) it = looks.insert(*r.attributes.fontName, lookOf(*r.attributes.fontName));
                look = &*it;
            }
            runs.push_back({r.location, r.length, styles.intern(styleWith(r.attributes, look))});
        }
    }

    // Ends of the composed character sequences. Below U+0300 (Latin, before the combining
    // marks) every code unit is one by itself, CR LF aside, which is white space here.
    std::vector<qsizetype> clusterEnd(static_cast<std::size_t>(n), 0);
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x300; })) {
        for (qsizetype k = 0; k < n; ++k) clusterEnd[static_cast<std::size_t>(k)] = k + 1;
    } else {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype start = 0;
        while (start < n) {
            qsizetype end = finder.toNextBoundary();
            if (end <= start) end = n;
            for (qsizetype k = start; k < end; ++k) clusterEnd[static_cast<std::size_t>(k)] = end;
            start = end;
        }
    }

    // Pages repeat few characters: one shared string for each character met.
    std::unordered_map<char16_t, QString> shared;
    auto textAt = [&](qsizetype at, qsizetype length) {
        if (length != 1) return withoutRadicals(text.mid(at, length));
        auto [it, fresh] = shared.try_emplace(text[at].unicode());
        if (fresh) it->second = withoutRadicals(text.mid(at, 1));
        return it->second;
    };

    std::vector<Glyph> glyphs;
    glyphs.reserve(static_cast<std::size_t>(n));
    bool pendingSpace = false;
    std::size_t cursor = 0;
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = text[i].unicode();
        if (isWhitespace(c) || isControl(c)) {
            pendingSpace = true;
            ++i;
            continue;
        }
        const qsizetype end = clusterEnd[static_cast<std::size_t>(i)];
        const qsizetype next = std::max(end, i + 1);
        if (isSkipped(c)) {
            i = next;
            continue;
        }
        // The box of the sequence: the union of its characters' boxes.
        Rect box = Rect::null();
        for (qsizetype k = i; k < end && k < static_cast<qsizetype>(page.boxes.size()); ++k)
            box = Boxes::united(box, page.boxes[static_cast<std::size_t>(k)]);
        const bool finite = std::isfinite(box.origin.x) && std::isfinite(box.origin.y) &&
                            std::isfinite(box.size.width) && std::isfinite(box.size.height);
        if (box.isNull() || box.isInfinite() || !finite || (box.width() <= 0 && box.height() <= 0)) {
            i = next;
            continue;
        }
        const double h = box.height();
        while (cursor < runs.size() && runs[cursor].location + runs[cursor].length <= i) ++cursor;
        int styleIndex;
        if (cursor < runs.size() && runs[cursor].location <= i) {
            const GlyphStyle& s = styles.styles.at(static_cast<std::size_t>(runs[cursor].style));
            if ((s.size < 2.5 && h > 4.0) || s.size > 4 * h)
                styleIndex = styles.intern(resized(s, h));
            else
                styleIndex = runs[cursor].style;
        } else {
            styleIndex = styles.intern(resized(GlyphStyle{}, h));
        }
        Glyph g;
        g.text = textAt(i, end - i);
        g.rect = box;
        g.style = styleIndex;
        g.spaceBefore = pendingSpace;
        glyphs.push_back(std::move(g));
        pendingSpace = false;
        i = next;
    }

    splitLigatures(glyphs, styles);
    applyLinks(glyphs, page.links);
    if (!textRuns.empty()) {
        applyRuns(glyphs, textRuns, styles);
        applyDirections(glyphs, textRuns);
    }
    mapSymbolFonts(glyphs, styles);
    removeOverprint(glyphs, styles);
    return glyphs;
}

std::vector<Glyph> glyphs(const PdfPage& page, const PageGeometry& geo, StyleTable& styles,
                          const std::vector<TextRun>& textRuns) {
    TextLayerPage layer = layerOf(page, geo, true);
    append(layer, annotationLayer(page, geo));
    return glyphsOf(layer, styles, textRuns);
}

std::vector<Glyph> glyphsWithScan(const PdfPage& page, const PageGeometry& geo, StyleTable& styles,
                                  const PageGraphics& graphics) {
    return glyphs(page, geo, styles, graphics.textRuns);
}

}  // namespace zelk::TextExtractor
