/*
 * Turns a list of drawing calls into the normal appearance stream of a PDF annotation, with its
 * text set in an embedded subset of a Japanese TrueType face. The drawing appends PDF operators in
 * call order and records each glyph its text uses; setNormal then wraps those operators in a form
 * XObject and adds the opacity state and the font they refer to. The face is looked up once per
 * process and shared by drawing, measuring and embedding, so glyph ids recorded while drawing
 * still hold when the font is built. Text calls therefore have to come before setNormal, as does
 * setting the annotation's bounds, which fix the form's box.
 */
#include "ZelkPDF/Editing/AnnotationAppearance.h"

#include "ZelkPDF/Editing/Internal/AnnotationAccess.h"

#include <QFont>
#include <QGuiApplication>
#include <QRawFont>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>

namespace zelk {

// Writes a number as PDF syntax allows it: plain decimals without an exponent, whatever the
// locale, with at most three places. Trailing zeros go, so 12.5 gives "12.5" and 3.0 gives "3".
// Values that are not finite, or too long for the buffer, become "0" so that the operator still
// gets its operand.
std::string pdfNumber(double value) {
    if (!std::isfinite(value)) value = 0;
    if (std::abs(value) < 0.0005) value = 0;
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    if (error != std::errc()) return "0";
    std::string s(buffer, end);
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
}

namespace {

// --- The text face and its subset ---

std::uint32_t u16At(const QByteArray& b, qsizetype at) {
    // Font tables are big-endian. A read that would leave the table gives 0, so callers can follow
    // offsets taken from the font without checking each one.
    if (at < 0 || at + 2 > b.size()) return 0;
    return (std::uint32_t(static_cast<unsigned char>(b[at])) << 8) | static_cast<unsigned char>(b[at + 1]);
}
std::uint32_t u32At(const QByteArray& b, qsizetype at) { return (u16At(b, at) << 16) | u16At(b, at + 2); }
int s16At(const QByteArray& b, qsizetype at) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(u16At(b, at))); }

void put16(QByteArray& b, std::uint32_t v) {
    b.append(static_cast<char>((v >> 8) & 0xFF));
    b.append(static_cast<char>(v & 0xFF));
}
void put32(QByteArray& b, std::uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}
void set32(QByteArray& b, qsizetype at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

// The TrueType table checksum: the sum of the big-endian 32-bit words, wrapping at 32 bits. A last
// word that is cut short counts as if padded with zeros, which matches the padding subset() puts
// after each table.
std::uint32_t checksum(const QByteArray& table) {
    std::uint32_t sum = 0;
    for (qsizetype i = 0; i < table.size(); i += 4) {
        std::uint32_t word = 0;
        for (int k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < table.size() ? static_cast<unsigned char>(table[i + k]) : 0u);
        sum += word;
    }
    return sum;
}

// One loaded font: Qt's raw font for mapping characters to glyphs, and copies of the tables needed
// to measure and to write a subset. Metrics are in font units; divide by unitsPerEm and multiply
// by the font size to get points.
struct Face {
    QRawFont raw;
    QString family;
    QByteArray head, hhea, maxp, hmtx, loca, glyf, cvt, fpgm, prep;
    int unitsPerEm = 1000;
    int glyphCount = 0;
    int metricCount = 0;
    bool longLoca = false;
    int ascender = 800, descender = -200, lineGap = 0;

    // Each hmtx entry takes four bytes, the advance first. Glyphs past the last entry share its
    // advance, as the format lays down for runs of equal width: with metricCount 3, glyph 10 reads
    // entry 2.
    int advance(int glyph) const {
        if (metricCount <= 0) return unitsPerEm;
        const int i = std::min(glyph, metricCount - 1);
        return static_cast<int>(u16At(hmtx, static_cast<qsizetype>(i) * 4));
    }
    // The byte range of a glyph's outline in glyf, from its own loca entry to the next one. An
    // empty range stands both for a glyph without outline, such as a space, and for an id or
    // offsets out of range.
    std::pair<qsizetype, qsizetype> glyphSpan(int glyph) const {
        if (glyph < 0 || glyph >= glyphCount) return {0, 0};
        qsizetype a, b;
        if (longLoca) {
            a = u32At(loca, static_cast<qsizetype>(glyph) * 4);
            b = u32At(loca, static_cast<qsizetype>(glyph + 1) * 4);
        } else {
            // The short loca format stores half the offset: a stored 50 means byte 100.
            a = u16At(loca, static_cast<qsizetype>(glyph) * 2) * 2;
            b = u16At(loca, static_cast<qsizetype>(glyph + 1) * 2) * 2;
        }
        if (a > b || b > glyf.size()) return {0, 0};
        return {a, b};
    }
    // The glyph of one code point; 0 when the face has none.
    int glyphOf(char32_t codePoint) const {
        const QString s = QString::fromUcs4(&codePoint, 1);
        const QList<quint32> ids = raw.glyphIndexesForString(s);
        // Anything but exactly one glyph for the code point counts as not found.
        return ids.size() == 1 ? static_cast<int>(ids.front()) : 0;
    }
};

// Japanese faces with TrueType outlines, in the order tried.
const char* const kFaceFamilies[] = {"IPAexGothic", "IPAGothic", "IPAPGothic", "TakaoGothic", "VL Gothic"};

// Takes the first listed family that is installed and has usable TrueType tables. Qt's font
// classes need a QGuiApplication, so without one there is no face.
std::optional<Face> loadFace() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
    for (const char* family : kFaceFamilies) {
        QFont font{QString::fromLatin1(family)};
        font.setStyleStrategy(QFont::NoFontMerging);
        Face face;
        face.raw = QRawFont::fromFont(font);
        // Qt quietly substitutes another font for a family that is not installed, so the name of
        // the font obtained must be compared with the one asked for.
        if (!face.raw.isValid() || face.raw.familyName().compare(QLatin1String(family), Qt::CaseInsensitive) != 0)
            continue;
        face.family = face.raw.familyName();
        face.head = face.raw.fontTable("head");
        face.hhea = face.raw.fontTable("hhea");
        face.maxp = face.raw.fontTable("maxp");
        face.hmtx = face.raw.fontTable("hmtx");
        face.loca = face.raw.fontTable("loca");
        face.glyf = face.raw.fontTable("glyf");
        face.cvt = face.raw.fontTable("cvt ");
        face.fpgm = face.raw.fontTable("fpgm");
        face.prep = face.raw.fontTable("prep");
        // These minimum sizes cover the fixed fields read below and the head bytes that subset()
        // overwrites. A font with no glyf or loca, such as one with CFF outlines, cannot go
        // through subset() and is passed over.
        if (face.head.size() < 54 || face.hhea.size() < 36 || face.maxp.size() < 6 || face.glyf.isEmpty() ||
            face.loca.isEmpty())
            continue;
        // The lower bound keeps the divisions by unitsPerEm from meeting zero.
        face.unitsPerEm = static_cast<int>(std::max(16u, u16At(face.head, 18)));
        face.longLoca = s16At(face.head, 50) == 1;
        face.glyphCount = static_cast<int>(u16At(face.maxp, 4));
        face.metricCount = std::min<int>(static_cast<int>(u16At(face.hhea, 34)), static_cast<int>(face.hmtx.size() / 4));
        face.ascender = s16At(face.hhea, 4);
        face.descender = s16At(face.hhea, 6);
        face.lineGap = s16At(face.hhea, 8);
        // loca needs one entry more than there are glyphs, because the end of the last glyph is
        // read from the entry after it.
        if (face.loca.size() < (face.glyphCount + 1) * (face.longLoca ? 4 : 2)) continue;
        return face;
    }
    return std::nullopt;
}

// The first call decides for the life of the process, and a failed search is remembered too: a
// call made before the QGuiApplication exists leaves the process without a text face. The pointer
// stays valid, as the face is static.
const Face* textFace() {
    static std::once_flag once;
    static std::optional<Face> face;
    std::call_once(once, [] { face = loadFace(); });
    return face ? &*face : nullptr;
}

// The face with only the glyphs used (and the parts of composite glyphs) kept; the other
// glyphs are empty, so glyph ids stay as they are.
QByteArray subset(const Face& face, std::set<int> used) {
    // Glyph 0 is the one shown for missing characters, and a TrueType font is expected to have it.
    used.insert(0);
    std::vector<int> queue(used.begin(), used.end());
    while (!queue.empty()) {
        const int g = queue.back();
        queue.pop_back();
        const auto [a, b] = face.glyphSpan(g);
        // A glyph starts with a ten-byte header whose first field is the contour count; a negative
        // count marks a composite, which is built from other glyphs. Simple and empty glyphs have
        // no parts to follow.
        if (b - a < 10 || s16At(face.glyf, a) >= 0) continue;
        qsizetype at = a + 10;
        for (int guard = 0; guard < 256 && at + 4 <= b; ++guard) {
            const std::uint32_t flags = u16At(face.glyf, at);
            const int part = static_cast<int>(u16At(face.glyf, at + 2));
            // Only ids new to the set are queued, so parts shared by several glyphs, or composites
            // that refer to each other, cannot keep the loop going.
            if (used.insert(part).second) queue.push_back(part);
            // The length of a part's record depends on its flags: four bytes of flags and glyph
            // id, then offsets as words or bytes, then one, two or four scale values. With flags
            // 0x21 the record takes 4 + 4 = 8 bytes, and bit 0x20 says another follows.
            at += 4 + ((flags & 0x1) ? 4 : 2);
            if (flags & 0x8) at += 2;
            else if (flags & 0x40) at += 4;
            else if (flags & 0x80) at += 8;
            if (!(flags & 0x20)) break;
        }
    }
    QByteArray glyf, loca;
    for (int g = 0; g < face.glyphCount; ++g) {
        // Every glyph gets a loca entry, used or not. For a dropped glyph the next entry has the
        // same offset, which makes it empty without renumbering the others.
        put32(loca, static_cast<std::uint32_t>(glyf.size()));
        if (used.count(g)) {
            const auto [a, b] = face.glyphSpan(g);
            glyf.append(face.glyf.mid(a, b - a));
            while (glyf.size() % 4) glyf.append('\0');
        }
    }
    put32(loca, static_cast<std::uint32_t>(glyf.size()));
    QByteArray head = face.head;
    // The whole-file checksum field in head must be zero while the checksums are worked out; its
    // real value is filled in at the end.
    set32(head, 8, 0);
    // The new loca is written with 32-bit offsets whatever the source used, so the format field in
    // head has to say so.
    head[50] = 0;
    head[51] = 1;  // long offsets

    // The table directory must be sorted by tag, and this list is already in that order. Keep it
    // so when adding a table.
    std::vector<std::pair<const char*, QByteArray>> tables = {
        {"cvt ", face.cvt}, {"fpgm", face.fpgm}, {"glyf", glyf}, {"head", head}, {"hhea", face.hhea},
        {"hmtx", face.hmtx}, {"loca", loca},      {"maxp", face.maxp}, {"prep", face.prep}};
    tables.erase(std::remove_if(tables.begin(), tables.end(), [](const auto& t) { return t.second.isEmpty(); }),
                 tables.end());
    const int n = static_cast<int>(tables.size());
    // The directory header holds search values derived from the largest power of two not above the
    // table count. For nine tables: power 8 and log 3, so the fields are 128, 3 and 144 - 128 =
    // 16.
    int power = 1, log = 0;
    while (power * 2 <= n) {
        power *= 2;
        ++log;
    }
    QByteArray out;
    put32(out, 0x00010000);
    put16(out, static_cast<std::uint32_t>(n));
    put16(out, static_cast<std::uint32_t>(power * 16));
    put16(out, static_cast<std::uint32_t>(log));
    put16(out, static_cast<std::uint32_t>(n * 16 - power * 16));
    // Table offsets count from the start of the file, past the 12-byte header and 16 bytes per
    // directory entry: 156 for nine tables.
    qsizetype offset = 12 + 16 * n;
    qsizetype headOffset = 0;
    QByteArray body;
    for (const auto& [tag, data] : tables) {
        out.append(tag, 4);
        put32(out, checksum(data));
        put32(out, static_cast<std::uint32_t>(offset + body.size()));
        // The directory records the unpadded length; the padding added to the body only aligns the
        // next table on four bytes.
        put32(out, static_cast<std::uint32_t>(data.size()));
        if (std::string_view(tag) == "head") headOffset = offset + body.size();
        body.append(data);
        while (body.size() % 4) body.append('\0');
    }
    out.append(body);
    // Chosen so that the finished file sums to the constant TrueType prescribes. It has to come
    // last, since any later change to the bytes would upset the sum.
    set32(out, headOffset + 8, 0xB1B0AFBAu - checksum(out));
    return out;
}

// Four upper-case hex digits of the low 16 bits, the form in which two-byte glyph codes and UTF-16
// units are written in PDF hex strings.
std::string hex4(unsigned v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s(4, '0');
    for (int i = 3; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = digits[v & 0xF];
    return s;
}

// Builds the CMap by which a viewer turns glyph codes back into text for copying and searching.
std::string toUnicodeMap(const std::map<int, QString>& glyphs) {
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<int, QString>> entries(glyphs.begin(), glyphs.end());
    // A bfchar block may hold at most 100 entries, so 250 glyphs are written as blocks of 100, 100
    // and 50.
    for (std::size_t i = 0; i < entries.size(); i += 100) {
        const std::size_t end = std::min(entries.size(), i + 100);
        cmap.append(std::to_string(end - i)).append(" beginbfchar\n");
        for (std::size_t j = i; j < end; ++j) {
            cmap.append("<").append(hex4(static_cast<unsigned>(entries[j].first))).append("> <");
            // The text is written as UTF-16 units, so a character beyond U+FFFF becomes its
            // surrogate pair: U+1F600 gives D83DDE00.
            for (const QChar unit : entries[j].second) cmap += hex4(unit.unicode());
            cmap += ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return cmap;
}

// A Type 0 font of the text face with the glyphs used, for one appearance.
QPDFObjectHandle embeddedFont(QPDF& pdf, const Face& face, const std::map<int, QString>& glyphs) {
    std::set<int> used;
    for (const auto& [g, text] : glyphs) used.insert(g);
    // Subset fonts are named with six capitals of their own.
    std::uint32_t hash = 2166136261u;
    // The set runs in ascending order, so the same glyphs of the same face give the same tag, in
    // whatever order the text used them.
    for (int g : used) hash = (hash ^ static_cast<std::uint32_t>(g)) * 16777619u;
    std::string tag;
    for (int i = 0; i < 6; ++i, hash /= 26) tag += static_cast<char>('A' + hash % 26);
    std::string family = face.family.toStdString();
    // The name goes unescaped into the parsed dictionaries below, where a space would end it: "VL
    // Gothic" becomes "VLGothic".
    family.erase(std::remove_if(family.begin(), family.end(), [](char c) { return c == ' ' || c < 33 || c > 126; }),
                 family.end());
    const std::string name = "/" + tag + "+" + family;

    const QByteArray file = subset(face, used);
    QPDFObjectHandle fontFile = QPDFObjectHandle::newStream(&pdf, file.toStdString());
    // The length of the font program before any stream compression.
    fontFile.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(file.size()));

    // PDF font metrics are in thousandths of the font size. In a face of 2048 units per em, an
    // advance of 1024 becomes 500.
    const double em = 1000.0 / face.unitsPerEm;
    const auto units = [&](int v) { return pdfNumber(v * em); };
    QPDFObjectHandle descriptor = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /FontDescriptor /FontName " + name + " /Flags 4 /FontBBox [" + units(s16At(face.head, 36)) + " " +
        units(s16At(face.head, 38)) + " " + units(s16At(face.head, 40)) + " " + units(s16At(face.head, 42)) +
        "] /ItalicAngle 0 /Ascent " + units(face.ascender) + " /Descent " + units(face.descender) + " /CapHeight " +
        units(face.ascender) + " /StemV 80 >>"));
    descriptor.replaceKey("/FontFile2", fontFile);

    std::string widths = "[";
    for (int g : used) widths += std::to_string(g) + " [" + pdfNumber(face.advance(g) * em) + "] ";
    widths += "]";
    // Identity-H together with the identity CIDToGIDMap makes each two-byte code in the content a
    // glyph id of the font file. This is why subset() must leave the ids unchanged. Glyphs not
    // listed in /W take the default width of 1000.
    QPDFObjectHandle cid = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name +
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /CIDToGIDMap /Identity /DW 1000"
        " /W " + widths + " >>"));
    cid.replaceKey("/FontDescriptor", descriptor);
    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /BaseFont " + name + " /Encoding /Identity-H >>"));
    font.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({cid}));
    font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, toUnicodeMap(glyphs)));
    return font;
}

// Converted first because a QColor may hold another model, such as HSV. The alpha part is not
// written; transparency goes through opacity().
std::string colorOperands(const QColor& color) {
    const QColor c = color.toRgb();
    return pdfNumber(c.redF()) + " " + pdfNumber(c.greenF()) + " " + pdfNumber(c.blueF());
}

std::string point(Point p) { return pdfNumber(p.x) + " " + pdfNumber(p.y); }

}  // namespace

// --- The drawing ---

AnnotationDrawing& AnnotationDrawing::strokeColor(const QColor& color) {
    content_.append(colorOperands(color) + " RG\n");
    return *this;
}
AnnotationDrawing& AnnotationDrawing::fillColor(const QColor& color) {
    content_.append(colorOperands(color) + " rg\n");
    return *this;
}
AnnotationDrawing& AnnotationDrawing::lineWidth(double width) {
    content_.append(pdfNumber(width) + " w\n");
    return *this;
}
AnnotationDrawing& AnnotationDrawing::roundLines() {
    content_.append("1 J 1 j\n");
    return *this;
}
AnnotationDrawing& AnnotationDrawing::moveTo(Point p) {
    content_.append(point(p) + " m\n");
    return *this;
}
AnnotationDrawing& AnnotationDrawing::lineTo(Point p) {
    content_.append(point(p) + " l\n");
    return *this;
}
AnnotationDrawing& AnnotationDrawing::curveTo(Point c1, Point c2, Point p) {
    content_.append(point(c1) + " " + point(c2) + " " + point(p) + " c\n");
    return *this;
}
AnnotationDrawing& AnnotationDrawing::rect(const Rect& r) {
    const Rect s = r.standardized();
    content_.append(point(s.origin) + " " + pdfNumber(s.width()) + " " + pdfNumber(s.height()) + " re\n");
    return *this;
}
// Four Bézier curves, one per quarter, starting at the rightmost point; k is the usual factor that
// makes such a curve approximate a quarter circle. For a box 100 wide and 50 high at the origin
// the path starts at (100, 25), with its first control point at (100, 38.807). The path is only
// closed, so a painting call must follow.
AnnotationDrawing& AnnotationDrawing::ellipse(const Rect& r) {
    const Rect s = r.standardized();
    const double k = 0.5522847498;
    const double cx = s.midX(), cy = s.midY(), rx = s.width() / 2, ry = s.height() / 2;
    moveTo({cx + rx, cy});
    curveTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
    curveTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
    curveTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
    curveTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
    return closePath();
}
AnnotationDrawing& AnnotationDrawing::closePath() {
    content_.append("h\n");
    return *this;
}
AnnotationDrawing& AnnotationDrawing::stroke() {
    content_.append("S\n");
    return *this;
}
AnnotationDrawing& AnnotationDrawing::fill() {
    content_.append("f\n");
    return *this;
}
AnnotationDrawing& AnnotationDrawing::fillAndStroke() {
    content_.append("B\n");
    return *this;
}
// Adds nothing to the content: setNormal applies the values ahead of all operators, so they hold
// for the whole drawing wherever this is called, and the last call wins.
AnnotationDrawing& AnnotationDrawing::opacity(double fill, double stroke) {
    fillAlpha_ = std::clamp(fill, 0.0, 1.0);
    strokeAlpha_ = std::clamp(stroke, 0.0, 1.0);
    return *this;
}

// Sets lines split at '\n' downwards from `top`, the upper edge of the first line, without
// wrapping. Draws nothing when there is no face. The fill colour set here stays in force after the
// text, so a later fill needs its own colour.
AnnotationDrawing& AnnotationDrawing::text(const QString& text, double left, double top, double fontSize,
                                           const QColor& color) {
    const Face* face = textFace();
    if (!face || text.isEmpty()) return *this;
    const double lh = AnnotationAppearance::lineHeight(fontSize);
    double baseline = top - AnnotationAppearance::ascent(fontSize);
    content_.append("BT\n/F1 " + pdfNumber(fontSize) + " Tf\n" + colorOperands(color) + " rg\n");
    bool first = true;
    double lastY = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // Td moves relative to the start of the previous line, so only the first move carries the
        // full position. With a top of 100, an ascent of 8.8 and a line height of 10, this writes
        // a move to 91.2 and then "0 -10 Td". Empty lines move too, which keeps their space.
        if (first) content_.append(pdfNumber(left) + " " + pdfNumber(baseline) + " Td\n");
        else content_.append("0 " + pdfNumber(baseline - lastY) + " Td\n");
        lastY = baseline;
        first = false;
        std::string shown;
        for (const char32_t cp : line.toUcs4()) {
            if (cp == U'\r') continue;
            const int g = face->glyphOf(cp);
            shown += hex4(static_cast<unsigned>(g));
            // A missing character is still shown as glyph 0, but is not recorded, as that glyph
            // stands for no particular text.
            if (g == 0) continue;
            const auto known = std::find_if(glyphs_.begin(), glyphs_.end(), [&](const auto& e) { return e.first == g; });
            // The first character to use a glyph provides its text for the ToUnicode map; a later
            // one sharing the glyph adds nothing.
            if (known == glyphs_.end()) glyphs_.emplace_back(g, QString::fromUcs4(&cp, 1));
        }
        if (!shown.empty()) content_.append("<" + shown + "> Tj\n");
        baseline -= lh;
    }
    content_.append("ET\n");
    // The content now names /F1, so the list must not stay empty even when no character had a
    // glyph. setNormal filters this placeholder out again.
    if (glyphs_.empty()) glyphs_.emplace_back(0, QString());
    return *this;
}

namespace AnnotationAppearance {

// Replaces the whole /AP dictionary, so other appearance states the annotation had are dropped.
// Each call embeds a font subset of its own when the drawing uses text.
void setNormal(PdfAnnotation& annotation, const AnnotationDrawing& drawing) {
    QPDF& pdf = PdfAnnotationAccess::owner(annotation);
    QPDFObjectHandle& dict = PdfAnnotationAccess::dictionary(annotation);
    const Rect bounds = annotation.bounds();
    const double w = bounds.isNull() ? 0 : bounds.width(), h = bounds.isNull() ? 0 : bounds.height();

    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    std::string content;
    if (drawing.fillAlpha() || drawing.strokeAlpha()) {
        QPDFObjectHandle gs = QPDFObjectHandle::parse("<< /Type /ExtGState /ca " + pdfNumber(drawing.fillAlpha().value_or(1)) +
                                                      " /CA " + pdfNumber(drawing.strokeAlpha().value_or(1)) + " >>");
        QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
        states.replaceKey("/GS1", gs);
        resources.replaceKey("/ExtGState", states);
        // Precedes the drawing's own operators so that it covers them all.
        content += "/GS1 gs\n";
    }
    const Face* face = textFace();
    if (face && drawing.usesFace()) {
        std::map<int, QString> glyphs;
        for (const auto& [g, text] : drawing.glyphs())
            if (g != 0) glyphs.emplace(g, text);
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        // The key must match the font name that text() writes into the content.
        fonts.replaceKey("/F1", embeddedFont(pdf, *face, glyphs));
        resources.replaceKey("/Font", fonts);
    }
    content += drawing.content().toStdString();
    QPDFObjectHandle form = QPDFObjectHandle::newStream(&pdf, content);
    QPDFObjectHandle formDict = form.getDict();
    formDict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    formDict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    // The box starts at (0, 0), so drawings use coordinates relative to the annotation's
    // lower-left corner, not page coordinates. Null bounds give an empty box.
    formDict.replaceKey("/BBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, w, h)));
    formDict.replaceKey("/Resources", resources);
    QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
    ap.replaceKey("/N", form);
    dict.replaceKey("/AP", ap);
}

bool hasTextFace() { return textFace() != nullptr; }

QString textFaceFamily() {
    const Face* face = textFace();
    return face ? face->family : QString();
}

double lineHeight(double fontSize) {
    const Face* face = textFace();
    if (!face) return fontSize * 1.2;
    // The descender is negative below the baseline, so subtracting it adds its depth: 800, -200
    // and a gap of 0 in 1000 units give 12 points at size 12.
    return (face->ascender - face->descender + face->lineGap) * fontSize / face->unitsPerEm;
}

double ascent(double fontSize) {
    const Face* face = textFace();
    if (!face) return fontSize * 0.88;
    return face->ascender * fontSize / face->unitsPerEm;
}

// Follows text() in splitting lines, skipping '\r' and counting glyph 0 for missing characters, so
// the size fits what is drawn. Unlike text() it also answers without a face, estimating 0.6 of the
// font size per character. Empty text still counts as one line, and a trailing '\n' adds another.
Size measure(const QString& text, double fontSize) {
    const Face* face = textFace();
    const QStringList lines = text.split(QLatin1Char('\n'));
    double width = 0;
    for (const QString& line : lines) {
        double w = 0;
        for (const char32_t cp : line.toUcs4()) {
            if (cp == U'\r') continue;
            w += face ? face->advance(face->glyphOf(cp)) * fontSize / face->unitsPerEm : fontSize * 0.6;
        }
        width = std::max(width, w);
    }
    return Size{width, lineHeight(fontSize) * static_cast<double>(lines.size())};
}

}  // namespace AnnotationAppearance

}  // namespace zelk
