/*
 * Turns page content into the coordinates, styles, line statistics and hashes that text extraction
 * works with. Page rectangles are flipped so that y grows downwards, and the axis helpers then
 * give turned glyphs one position along their text and one across it, so that lines can be found
 * the same way at any angle. Styles are interned once and glyphs carry only an index, so a line
 * must be built with the table its glyphs were interned in. A line works out its statistics once,
 * when it is constructed.
 */
#include "ZelkPDF/Content/TextModel.h"

#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>
#include <map>

namespace zelk {

// ---------------------------------------------------------------------------------------
// Page geometry

PageGeometry PageGeometry::make(const AffineTransform& cropBoxTransform, const Rect& cropBox) {
    const Rect mapped = cropBoxTransform.apply(cropBox.standardized());
    // Zero, infinite and NaN extents become 1 and negative ones lose their sign, so a page size is
    // never below 1.
    const auto atLeastOne = [](double v) { return std::isfinite(v) ? std::max(std::abs(v), 1.0) : 1.0; };
    return {cropBoxTransform, {atLeastOne(mapped.width()), atLeastOne(mapped.height())}};
}

PageGeometry PageGeometry::of(const PdfPage& page) { return make(page.cropBoxTransform(), page.cropBox()); }

Point PageGeometry::mapPoint(Point pagePoint) const {
    const Point p = transform.apply(pagePoint);
    return {p.x, size.height - p.y};
}

Rect PageGeometry::mapRect(const Rect& pageRect) const {
    if (pageRect.isNull()) return Rect::null();
    const Rect t = transform.apply(pageRect.standardized());
    // The flip makes the upper edge the new minimum: on a page 800 high, y from 700 to 720 becomes
    // 80 to 100.
    return {t.minX(), size.height - t.maxY(), t.width(), t.height()};
}

// ---------------------------------------------------------------------------------------
// Text direction

namespace GlyphAxis {

namespace {

constexpr double kRadians = 3.14159265358979323846 / 180.0;

}  // namespace

// The span runs in reading direction, so `from` is where the glyph starts. Text at -90 runs up the
// page, hence the negated y: a box from 100 to 110 gives -110 to -100.
Span along(const Glyph& g) {
    const Rect& r = g.rect;
    switch (g.angle) {
        case 0:
            return {r.minX(), r.maxX()};
        case 90:
            return {r.minY(), r.maxY()};
        case -90:
            return {-r.maxY(), -r.minY()};
        case 180:
            return {-r.maxX(), -r.minX()};
        default:
            break;
    }
    // The box of a glyph w wide and h high turned by a is W = w|cos| + h|sin| wide and
    // H = w|sin| + h|cos| high; near 45 degrees the two cannot be told apart.
    const double a = g.angle * kRadians, c = std::cos(a), s = std::sin(a);
    const double ac = std::abs(c), as = std::abs(s), det = ac * ac - as * as;
    const double W = r.width(), H = r.height();
    double w = 0.7 * std::min(W, H);
    // Solves the two equations for w. At 30 degrees a 10 by 20 glyph has W = 18.66 and H = 22.32,
    // and (16.16 - 11.16) / 0.5 gives back 10. The clamp keeps a box that does not fit the model
    // from yielding a negative or huge width.
    if (std::abs(det) > 0.25) w = std::clamp((W * ac - H * as) / det, 0.1 * std::max(W, H), std::max(W, H));
    // The box's centre projected onto the text direction; the span lies evenly around it.
    const double u = r.midX() * c + r.midY() * s;
    return {u - w / 2, u + w / 2};
}

// Grows from one line to the next in reading order. The right-angle cases equal the general
// formula without its rounding, which matters because tracks are sorted and compared by this
// value.
double across(const Glyph& g) {
    const Rect& r = g.rect;
    switch (g.angle) {
        case 0:
            return r.midY();
        case 90:
            return -r.midX();
        case -90:
            return r.midX();
        case 180:
            return -r.midY();
        default:
            break;
    }
    const double a = g.angle * kRadians;
    return -r.midX() * std::sin(a) + r.midY() * std::cos(a);
}

// Negative when the glyphs overlap. Both must be measured on one axis, so b is read as if it had
// a's angle.
double gap(const Glyph& a, const Glyph& b) {
    if (a.angle == 0) return b.rect.minX() - a.rect.maxX();
    Glyph turned = b;
    turned.angle = a.angle;
    return along(turned).from - along(a).to;
}

// A quarter turn that brings the right edge of the page to the top: at page width 600, x 500 to
// 520 and y 100 to 200 become x 100 to 200 and y 80 to 100.
Rect turned(const Rect& r, double pageWidth) {
    if (r.isNull()) return r;
    return {r.minY(), pageWidth - r.maxX(), r.height(), r.width()};
}

}  // namespace GlyphAxis

// ---------------------------------------------------------------------------------------
// Styles

namespace {

std::size_t hashDouble(double v) {
    // Equal numbers hash equally: 0 and -0 are one value.
    if (v == 0) v = 0;
    return qHash(v);
}

std::size_t combine(std::size_t h, std::size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

}  // namespace

// Equal styles must hash equally, so a field may be mixed in only if it also counts for equality.
// The presence flags tell a missing name or colour from a present one.
std::size_t GlyphStyleHash::operator()(const GlyphStyle& s) const noexcept {
    std::size_t h = 0;
    h = combine(h, s.fontName.has_value());
    if (s.fontName) h = combine(h, qHash(*s.fontName));
    h = combine(h, hashDouble(s.size));
    h = combine(h, s.bold);
    h = combine(h, s.italic);
    h = combine(h, s.monospaced);
    h = combine(h, s.color.has_value());
    if (s.color) {
        h = combine(h, hashDouble(s.color->r));
        h = combine(h, hashDouble(s.color->g));
        h = combine(h, hashDouble(s.color->b));
        h = combine(h, hashDouble(s.color->a));
    }
    return h;
}

// The index is the position in `styles`, so entries must never be removed or reordered while
// glyphs refer to them.
int StyleTable::intern(const GlyphStyle& style) {
    if (auto found = lookup.find(style); found != lookup.end()) return found->second;
    const int index = static_cast<int>(styles.size());
    styles.push_back(style);
    lookup.emplace(style, index);
    return index;
}

// ---------------------------------------------------------------------------------------
// Segments and lines

QString Segment::text() const {
    QString out;
    for (const Glyph& g : glyphs) out += g.text;
    return out;
}

TextLine::TextLine(std::vector<Segment> segs, int pageIndex, const StyleTable& styles)
    : segments(std::move(segs)), page(pageIndex) {
    computeStats(styles);
}

std::vector<Glyph> TextLine::glyphs() const {
    std::vector<Glyph> out;
    for (const Segment& s : segments) out.insert(out.end(), s.glyphs.begin(), s.glyphs.end());
    return out;
}

void TextLine::computeStats(const StyleTable& styles) {
    // Sizes are counted in half points; a size that is no number counts as 0.
    std::map<std::int64_t, int> perSize;
    std::map<QString, int> perFont;
    int count = 0, bold = 0, mono = 0;
    for (const Segment& s : segments) {
        for (const Glyph& g : s.glyphs) {
            const GlyphStyle& st = styles.styles.at(static_cast<std::size_t>(g.style));
            // A size of 11.9 becomes key 24 and is counted as 12, so tiny differences do not split
            // the vote.
            const std::int64_t key = std::isnan(st.size) ? 0 : SafeInt::round(st.size * 2, -(1LL << 40), 1LL << 40);
            ++perSize[key];
            if (st.bold) ++bold;
            if (st.monospaced) ++mono;
            if (st.fontName) ++perFont[*st.fontName];
            ++count;
        }
    }
    charCount = count;
    // Stays in force for a line without glyphs.
    size = 10.0;
    int best = 0;
    for (const auto& [key, n] : perSize) {
        // Ascending keys: on equal counts the larger size wins.
        if (n >= best) {
            best = n;
            size = static_cast<double>(key) / 2;
        }
    }
    boldRatio = count > 0 ? static_cast<double>(bold) / count : 0;
    monoRatio = count > 0 ? static_cast<double>(mono) / count : 0;
    fontName.reset();
    best = 0;
    for (const auto& [name, n] : perFont) {
        // Only named fonts are counted, and on equal counts the first name in string order wins.
        if (n > best) {
            best = n;
            fontName = name;
        }
    }
    if (segments.empty()) {
        rect = Rect::zero();
    } else {
        // Starting from the first segment, not from a zero rectangle, keeps the page origin out of
        // the union.
        rect = segments.front().rect;
        for (std::size_t i = 1; i < segments.size(); ++i) rect = rect.united(segments[i].rect);
    }
}

// ---------------------------------------------------------------------------------------
// Statistics

namespace {

// NaN must go before sorting, since it breaks the ordering std::sort relies on. Infinities stay.
std::vector<double> sortedNumbers(const std::vector<double>& values) {
    std::vector<double> out;
    out.reserve(values.size());
    for (double v : values)
        if (!std::isnan(v)) out.push_back(v);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

std::optional<double> Stats::median(const std::vector<double>& values) {
    const std::vector<double> v = sortedNumbers(values);
    if (v.empty()) return std::nullopt;
    const std::size_t n = v.size();
    if (n % 2 == 1) return v[n / 2];
    return (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::optional<double> Stats::percentile(const std::vector<double>& values, double p) {
    const std::vector<double> v = sortedNumbers(values);
    if (v.empty()) return std::nullopt;
    const auto last = static_cast<std::int64_t>(v.size() - 1);
    const std::int64_t index = SafeInt::round(p * static_cast<double>(last), 0, last);
    return v[static_cast<std::size_t>(index)];
}

// ---------------------------------------------------------------------------------------
// Character classes

bool CharClass::isCJK(std::uint32_t v) {
    // Both ends are inclusive. Punctuation and full-width forms count too, so turned text gets no
    // space before them.
    static constexpr std::uint32_t ranges[][2] = {
        {0x1100, 0x11FF}, {0x2E80, 0x2FDF}, {0x3000, 0x303F}, {0x3040, 0x30FF},   {0x3100, 0x31FF},
        {0x3200, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA960, 0xA97F},   {0xAC00, 0xD7AF},
        {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFFEF}, {0x20000, 0x2FFFF},
    };
    for (const auto& r : ranges)
        if (v >= r[0] && v <= r[1]) return true;
    return false;
}

// Empty text passes, so callers that need actual kana must test for it first, as removeRuby does.
bool CharClass::isKana(const QString& text) {
    // Every scalar of these ranges is one UTF-16 code unit; a surrogate is never kana.
    for (QChar c : text) {
        const char16_t v = c.unicode();
        if (!((v >= 0x3040 && v <= 0x30FF) || v == 0xFF70)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Content hash

std::uint64_t ContentHash::hash(QByteArrayView data) {
    const auto n = static_cast<std::uint64_t>(data.size());
    std::uint64_t h = 0xcbf29ce484222325ULL;
    // Up to two million bytes each byte is read; beyond that only every step-th, so 3,500,000
    // bytes are read in steps of 3.
    const std::uint64_t step = n <= 2'000'000 ? 1 : n / 1'000'000;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    for (std::uint64_t i = 0; i < n; i += step) {
        h ^= bytes[i];
        h *= 0x100000001b3ULL;
    }
    // Mixing in the length lets it count even where sampling skips the last bytes.
    return h ^ n;
}

}  // namespace zelk
