#pragma once
// Hand-built text for the reconstruction tests: glyphs laid out in a row, segments, lines,
// atoms, a page of drawing and text, and a compact dump of flows.

#include "ZelkPDF/Content/GraphicsScanner.h"
#include "ZelkPDF/Content/TextModel.h"
#include "ZelkPDF/Reconstruction/Records.h"
#include "support/DocDump.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zelk::test {

// Glyph styles and text of one test, all interned into its own table.
class TextFixture {
public:
    struct Face {
        double size = 10;
        bool bold = false;
        bool italic = false;
        bool mono = false;
        std::optional<QString> font = QStringLiteral("Body");
        std::optional<DocColor> color;
    };

    int style(const Face& f) { return styles.intern({f.font, f.size, f.bold, f.italic, f.mono, f.color}); }
    int style(double size) { return style(Face{size}); }

    // A segment of `text` starting at x with its top at y: every character is `advance` wide
    // (half the size by default, the full size for CJK), a blank moves on by one advance and
    // marks the next glyph with spaceBefore.
    // With `end`, the last glyph ends exactly there.
    Segment segment(const QString& text, double x, double y, const Face& f, std::optional<double> advance = {},
                    std::optional<double> end = {}) {
        const int st = style(f);
        Segment s;
        bool space = false;
        double pen = x;
        const QStringList chars = characters(text);
        for (qsizetype i = 0; i < chars.size(); ++i) {
            const QString& ch = chars[i];
            const char32_t first = ch.toUcs4().value(0);
            const double w = advance ? *advance : CharClass::isCJK(first) ? f.size : 0.5 * f.size;
            if (ch == u" ") {
                space = true;
                pen += w;
                continue;
            }
            Glyph g;
            g.text = ch;
            g.rect = Rect(pen, y, end && i + 1 == chars.size() ? *end - pen : w, f.size);
            g.style = st;
            g.spaceBefore = space;
            space = false;
            pen += w;
            s.rect = s.glyphs.empty() ? g.rect : s.rect.united(g.rect);
            s.glyphs.push_back(std::move(g));
        }
        return s;
    }
    Segment segment(const QString& text, double x, double y, double size = 10) {
        return segment(text, x, y, Face{size});
    }

    TextLine line(std::vector<Segment> segments, int page = 0) { return TextLine(std::move(segments), page, styles); }
    TextLine line(const QString& text, double x, double y, const Face& f, int page = 0) {
        return line({segment(text, x, y, f)}, page);
    }
    TextLine line(const QString& text, double x, double y, double size = 10, int page = 0) {
        return line(text, x, y, Face{size}, page);
    }
    // A line of n glyphs ("x" repeated) from x to x + n × size / 2.
    TextLine filler(int n, double x, double y, double size = 10, int page = 0) {
        return line(QString(n, u'x'), x, y, size, page);
    }

    // A segment from x0 to x1 of `chars` glyphs of equal width: `label`, then "x" up to
    // the count.
    Segment span(const QString& label, double x0, double x1, double y, int chars = 20, double size = 10) {
        QString text = label;
        while (text.size() < chars) text += u'x';
        return segment(text, x0, y, Face{size}, (x1 - x0) / chars, x1);
    }
    TextLine spanLine(const QString& label, double x0, double x1, double y, int chars = 20, double size = 10,
                      int page = 0) {
        return line({span(label, x0, x1, y, chars, size)}, page);
    }

    static Atom imageAtom(const Rect& r) {
        ImageAtom a;
        a.rect = r;
        a.image.pixelWidth = 1;
        a.image.pixelHeight = 1;
        return {r, FlowItem::image(a)};
    }

    // Extended grapheme clusters, as the glyphs of a text layer come.
    static QStringList characters(const QString& text);

    StyleTable styles;
};

// One page being drawn: rules, fills, shapes, images and text, all in page order.
struct DrawnPage {
    TextFixture text;
    PageGraphics graphics;
    std::vector<Glyph> glyphs;
    Size size{600, 800};

    void hrule(double y, double x0, double x1) { graphics.rules.push_back({true, y, x0, x1}); }
    void vrule(double x, double y0, double y1) { graphics.rules.push_back({false, x, y0, y1}); }
    // Every line across the whole grid.
    void grid(const std::vector<double>& xs, const std::vector<double>& ys) {
        for (double y : ys) hrule(y, xs.front(), xs.back());
        for (double x : xs) vrule(x, ys.front(), ys.back());
    }
    void fill(const Rect& r, std::optional<RGBColor> color = RGBColor{0.5, 0.5, 0.5}) {
        graphics.fills.push_back({r, true, true, false, color});
    }
    void shape(const Rect& r, bool isRect = false) { graphics.shapes.push_back({r, isRect, true, false, {}}); }
    void image(const Rect& r, std::int64_t key = 0) {
        ImagePlacement p;
        p.rect = r;
        p.drawnRect = r;
        p.key = key;
        graphics.images.push_back(p);
    }
    // Text with its top left corner at (x, y), 10 pt glyphs 5 pt wide unless the face says.
    void put(const QString& s, double x, double y, TextFixture::Face face = {}) {
        for (Glyph& g : text.segment(s, x, y, face).glyphs) glyphs.push_back(std::move(g));
    }
    // One word in the cell whose top left corner is (x, y) of a grid of 100 × 20 pt cells.
    void cell(const QString& s, double x, double y) { put(s, x + 10, y + 5); }
};

// The text of a line: its segments' texts joined with a bar between segments.
QString lineText(const TextLine& line);
// One word per flow item: the line's text without its "x" padding, "table RxC", "image",
// "page N".
QStringList dump(const std::vector<FlowItem>& items);

}  // namespace zelk::test
