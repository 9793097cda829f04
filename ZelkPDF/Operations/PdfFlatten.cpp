/*
 * Draws annotations and form fields into the page content of a PDF, so that their look becomes
 * part of the pages, and returns the written bytes. flattened() runs the sequence on the document
 * itself: field values get appearances first, then other annotations without one, and qpdf's
 * flattening turns those appearances into page content. The order matters because flattening draws
 * from appearance streams. Links are held back around that step and stay clickable. Helper PDFs
 * made for non-ASCII field values live in a vector that must last until the document is written.
 * An exception in any of these steps gives an empty result.
 */
#include "ZelkPDF/Operations/PdfFlatten.h"

#include "ZelkPDF/Operations/Internal/PdfText.h"
#include "ZelkPDF/Operations/PdfStamp.h"
#include "ZelkPlatform/Pdf/PdfNative.h"

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace zelk::PdfFlatten {

namespace {

using PdfText::number;

// Four numbers of an array, or nothing.
std::optional<Rect> rectOf(QPDFObjectHandle a) {
    // The corners may come in either order, so they are sorted here: [200 700 100 650] becomes x
    // 100, y 650, width 100, height 50. An array with one entry that is not a number is refused
    // whole.
    if (!a.isArray() || a.getArrayNItems() != 4) return std::nullopt;
    double n[4];
    for (int i = 0; i < 4; ++i) {
        if (!a.getArrayItem(i).isNumber()) return std::nullopt;
        n[i] = a.getArrayItem(i).getNumericValue();
    }
    return Rect(std::min(n[0], n[2]), std::min(n[1], n[3]), std::fabs(n[2] - n[0]), std::fabs(n[3] - n[1]));
}

// The numeric entries of an array in their order, empty for anything that is no array. Other
// entries are dropped and later ones move up, so callers check the size before they index.
std::vector<double> numbers(QPDFObjectHandle a) {
    std::vector<double> out;
    if (!a.isArray()) return out;
    for (int i = 0; i < a.getArrayNItems(); ++i)
        if (a.getArrayItem(i).isNumber()) out.push_back(a.getArrayItem(i).getNumericValue());
    return out;
}

// The colour operator for an annotation colour array (/C or /IC), stroking or not; empty
// when the array gives no colour.
std::string colour(QPDFObjectHandle c, bool stroke) {
    // The number of components picks the colour space: one is grey, three RGB, four CMYK. With
    // stroking on, [1 0 0] ends in "RG", otherwise in "rg". Callers take the empty result as the
    // sign to use a default colour or no fill.
    const std::vector<double> v = numbers(c);
    std::string out;
    for (double x : v) out += number(x) + " ";
    switch (v.size()) {
        case 1:
            return out + (stroke ? "G" : "g");
        case 3:
            return out + (stroke ? "RG" : "rg");
        case 4:
            return out + (stroke ? "K" : "k");
        default:
            return {};
    }
}

// The line width comes from /W of the border style dictionary if it is a number, else from the
// third number of /Border, else it is 1. A dash array at the end of /Border does not disturb the
// count, because numbers() skips it.
double borderWidth(QPDFObjectHandle annot) {
    QPDFObjectHandle bs = annot.getKey("/BS");
    if (bs.isDictionary() && bs.getKey("/W").isNumber()) return bs.getKey("/W").getNumericValue();
    const std::vector<double> border = numbers(annot.getKey("/Border"));
    if (border.size() >= 3) return border[2];
    return 1;
}

// A path around the ellipse that fits the rectangle, starting at its rightmost point and going
// anticlockwise. It only builds the path; the caller appends the operator that strokes or fills
// it.
std::string ellipse(const Rect& r) {
    // Four cubic arcs; 0.5523 is the control distance for a quarter circle.
    const double k = 0.5523, cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
    std::ostringstream s;
    const auto p = [](double x, double y) { return number(x) + " " + number(y) + " "; };
    s << p(cx + rx, cy) << "m " << p(cx + rx, cy + k * ry) << p(cx + k * rx, cy + ry) << p(cx, cy + ry) << "c "
      << p(cx - k * rx, cy + ry) << p(cx - rx, cy + k * ry) << p(cx - rx, cy) << "c " << p(cx - rx, cy - k * ry)
      << p(cx - k * rx, cy - ry) << p(cx, cy - ry) << "c " << p(cx + k * rx, cy - ry) << p(cx + rx, cy - k * ry)
      << p(cx + rx, cy) << "c ";
    return s.str();
}

// Text that Helvetica's WinAnsi encoding can show, as a PDF string; nothing otherwise.
std::optional<std::string> latinString(const QString& text) {
    std::string out = "(";
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u > 0xFF || (u < 0x20 && u != '\n')) return std::nullopt;
        // Parentheses and backslashes would end or alter a PDF string literal, so they get a
        // backslash before them. A newline passes through unescaped, which lets the free-text code
        // split the lines at it later.
        if (u == '(' || u == ')' || u == '\\') out += '\\';
        out += static_cast<char>(u);
    }
    return out + ")";
}

// The size and colour that a free-text annotation's /DA asks for.
std::pair<double, std::string> defaultAppearance(QPDFObjectHandle annot) {
    double size = 12;
    std::string fill = "0 g";
    QPDFObjectHandle da = annot.getKey("/DA");
    if (!da.isString()) return {size, fill};
    std::istringstream in(da.getStringValue());
    // Operands precede their operator in /DA, so the tokens seen so far are kept and an operator
    // looks back at the last ones. In "/Helv 10 Tf 0 0 1 rg", Tf finds "10" just before it and rg
    // takes "0 0 1". A later operator of the same sort replaces the earlier result.
    std::vector<std::string> stack;
    for (std::string token; in >> token;) {
        if (token == "Tf" && !stack.empty()) {
            double s = 0;
            std::istringstream(stack.back()) >> s;
            // A size of 0 leaves the 12 points in place here, unlike in fieldFontSize(), where 0
            // is passed on with a meaning of its own.
            if (s > 0 && s < 1000) size = s;
        } else if ((token == "g" && stack.size() >= 1) || (token == "rg" && stack.size() >= 3) ||
                   (token == "k" && stack.size() >= 4)) {
            const std::size_t n = token == "g" ? 1 : token == "rg" ? 3 : 4;
            fill.clear();
            for (std::size_t i = stack.size() - n; i < stack.size(); ++i) fill += stack[i] + " ";
            fill += token;
        }
        stack.push_back(token);
    }
    return {size, fill};
}

// Our own appearance content for an annotation without one, in page space; empty when the
// annotation is of no kind we draw. `resources` gets what the content uses.
std::string appearanceContent(QPDFObjectHandle annot, const std::string& subtype, const Rect& rect,
                              QPDFObjectHandle resources) {
    const std::string stroke = colour(annot.getKey("/C"), true);
    const double w = borderWidth(annot);
    // Round caps and joins are set for whatever is stroked below, and black stands in for a
    // missing /C. The "q" opened here is closed by the "Q" at the end; the early returns give up
    // the whole string, so no unbalanced content gets out.
    std::string s = "q " + (stroke.empty() ? std::string("0 G") : stroke) + " " + number(w) + " w 1 J 1 j ";
    if (subtype == "/Ink") {
        QPDFObjectHandle list = annot.getKey("/InkList");
        if (!list.isArray()) return {};
        for (int i = 0; i < list.getArrayNItems(); ++i) {
            const std::vector<double> p = numbers(list.getArrayItem(i));
            // Coordinates come in pairs, the first moving the pen and the rest drawing lines; an
            // odd number left at the end is ignored.
            for (std::size_t k = 0; k + 1 < p.size(); k += 2)
                s += number(p[k]) + " " + number(p[k + 1]) + (k == 0 ? " m " : " l ");
            // A stroke of a single point gets a line of zero length to itself, which the round cap
            // shows as a dot. A bare move would paint nothing.
            if (p.size() == 2) s += number(p[0]) + " " + number(p[1]) + " l ";
            if (!p.empty()) s += "S ";
        }
    } else if (subtype == "/Square" || subtype == "/Circle") {
        // A stroke is centred on its path, so the path moves in by half the line width to keep the
        // outer edge on the annotation's rectangle. A 100 wide rectangle with a width of 4 gives a
        // path 96 wide.
        const Rect inner = rect.insetBy(w / 2, w / 2);
        if (inner.isNull()) return {};
        const std::string fill = colour(annot.getKey("/IC"), false);
        const std::string path = subtype == "/Square"
                                     ? number(inner.minX()) + " " + number(inner.minY()) + " " + number(inner.width()) +
                                           " " + number(inner.height()) + " re "
                                     : ellipse(inner);
        // With an interior colour the shape is filled and stroked by "B"; without one it is only
        // stroked.
        s += fill.empty() ? path + "S " : fill + " " + path + "B ";
    } else if (subtype == "/Line") {
        const std::vector<double> l = numbers(annot.getKey("/L"));
        if (l.size() != 4) return {};
        s += number(l[0]) + " " + number(l[1]) + " m " + number(l[2]) + " " + number(l[3]) + " l S ";
    } else if (subtype == "/Highlight" || subtype == "/Underline" || subtype == "/StrikeOut") {
        const std::vector<double> q = numbers(annot.getKey("/QuadPoints"));
        if (q.size() < 8) return {};
        const std::string fill = colour(annot.getKey("/C"), false);
        if (subtype == "/Highlight") {
            // Multiplied over the page, so the text stays readable under it.
            QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
            // The name must match the one the "gs" operator uses below. The handle refers to the
            // caller's dictionary, so the entry reaches the form's resources.
            states.replaceKey("/ZelkMultiply", QPDFObjectHandle::parse("<< /Type /ExtGState /BM /Multiply >>"));
            resources.replaceKey("/ExtGState", states);
            s += "/ZelkMultiply gs " + (fill.empty() ? std::string("1 1 0 rg") : fill) + " ";
            // The points of a quad are stored as two edges running the same way, so the fourth is
            // visited before the third. Taken in stored order, the outline would cross itself like
            // a bow tie. Each group of eight numbers is one quad, and an incomplete last group is
            // left out.
            for (std::size_t k = 0; k + 7 < q.size(); k += 8)
                s += number(q[k]) + " " + number(q[k + 1]) + " m " + number(q[k + 2]) + " " + number(q[k + 3]) + " l " +
                     number(q[k + 6]) + " " + number(q[k + 7]) + " l " + number(q[k + 4]) + " " + number(q[k + 5]) +
                     " l h f ";
        } else {
            for (std::size_t k = 0; k + 7 < q.size(); k += 8) {
                // The quad's top edge is its first two points, the bottom edge its last two.
                const double height = std::hypot(q[k] - q[k + 4], q[k + 1] - q[k + 5]);
                // The share of the way from the bottom edge up to the top edge at which the line
                // runs. For a quad from y 700 to 714, the underline lies at 701.12 and the
                // strike-out at 707, both 1 thick. Working between the quad's own edges keeps the
                // line parallel to slanted text.
                const double t = subtype == "/Underline" ? 0.08 : 0.5;
                const double lw = std::max(0.5, height / 14);
                const auto along = [&](int a, int b) {
                    return number(q[k + static_cast<std::size_t>(b)] * (1 - t) +
                                  q[k + static_cast<std::size_t>(a)] * t);
                };
                s += number(lw) + " w " + along(0, 4) + " " + along(1, 5) + " m " + along(2, 6) + " " + along(3, 7) +
                     " l S ";
            }
        }
    } else if (subtype == "/FreeText") {
        QPDFObjectHandle contents = annot.getKey("/Contents");
        const QString text = contents.isString() ? QString::fromStdString(contents.getUTF8Value()) : QString();
        const std::optional<std::string> shown = latinString(text);
        if (!shown) return {};
        const auto [size, fill] = defaultAppearance(annot);
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/ZelkHelv",
                         QPDFObjectHandle::parse(
                             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
        resources.replaceKey("/Font", fonts);
        // The text is clipped to the rectangle and starts 2 in from the left, one font size below
        // the top. With a top of 740 and size 12 the first baseline is at 728 and, with a leading
        // of 14.4, the second at 713.6. Long lines are not wrapped but cut off by the clip.
        s += number(rect.minX()) + " " + number(rect.minY()) + " " + number(rect.width()) + " " +
             number(rect.height()) + " re W n BT /ZelkHelv " + number(size) + " Tf " + fill + " " +
             number(rect.minX() + 2) + " " + number(rect.maxY() - size) + " Td " + number(size * 1.2) + " TL ";
        // One line a paragraph of the text.
        std::string line;
        // The outer parentheses are taken off because each line becomes a string of its own. The
        // escapes inside stay as they are, since a cut falls only at a newline.
        for (char c : shown->substr(1, shown->size() - 2)) {
            if (c == '\n') {
                s += "(" + line + ") Tj T* ";
                line.clear();
            } else {
                line += c;
            }
        }
        s += "(" + line + ") Tj ET ";
    } else {
        return {};
    }
    return s + "Q\n";
}

// Gives an annotation without an appearance one of our own, when it is of a kind we draw.
void ensureAppearance(QPDF& qpdf, QPDFObjectHandle annot) {
    QPDFObjectHandle ap = annot.getKey("/AP");
    // /N may be one stream or a dictionary of streams by state, as check boxes have; either counts
    // as an appearance and is left alone.
    if (ap.isDictionary() && (ap.getKey("/N").isStream() || ap.getKey("/N").isDictionary())) return;
    const std::string subtype = annot.getKey("/Subtype").isName() ? annot.getKey("/Subtype").getName() : "";
    const std::optional<Rect> rect = rectOf(annot.getKey("/Rect"));
    if (!rect || rect->isEmpty()) return;
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    const std::string content = appearanceContent(annot, subtype, *rect, resources);
    if (content.empty()) return;
    QPDFObjectHandle form = QPDFObjectHandle::newStream(&qpdf, content);
    form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    // The content is in page coordinates, so the box is the annotation's own rectangle and no
    // /Matrix is set. Box and rectangle then coincide, and the drawing is neither moved nor
    // scaled.
    form.getDict().replaceKey("/BBox", annot.getKey("/Rect"));
    form.getDict().replaceKey("/Resources", resources);
    QPDFObjectHandle appearance = QPDFObjectHandle::newDictionary();
    appearance.replaceKey("/N", form);
    annot.replaceKey("/AP", appearance);
    // /AS chooses a state from a dictionary under /N, and /N is now a single stream.
    annot.removeKey("/AS");
}

// A drawn value's one-page PDF, kept with the document it is read from until the flattened
// document is written (the copied streams are read from it then).
struct DrawnValue {
    // qpdf reads from this memory without copying it. Moving the struct, as a growing vector does,
    // leaves the buffer where it is.
    QByteArray bytes;
    // Declared after the bytes so that it is destroyed before them.
    std::unique_ptr<QPDF> source;
};

bool isAscii(const std::string& text) {
    // The value is UTF-8, where characters beyond ASCII have bytes from 0x80 up. The cast is
    // needed because a signed char would make those bytes negative and let them pass.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The font size a field's default appearance asks for; 0 for "fit the box".
double fieldFontSize(const std::string& da) {
    std::istringstream in(da);
    std::string previous;
    double size = 12;
    for (std::string token; in >> token; previous = token)
        if (token == "Tf") {
            double s = -1;
            std::istringstream(previous) >> s;
            if (s >= 0 && s < 1000) size = s;
        }
    return size;
}

// An appearance showing `value` (its first line) in the system font, for a value that qpdf's
// own appearances cannot show (they know ASCII only, and draw anything else as "?"); false
// when it cannot be drawn.
bool drawValue(QPDF& qpdf, QPDFAnnotationObjectHelper& widget, QPDFFormFieldObjectHelper& field,
               const std::string& value, std::vector<DrawnValue>& drawn) {
    const std::optional<Rect> rect = rectOf(widget.getObjectHandle().getKey("/Rect"));
    if (!rect || rect->isEmpty()) return false;
    // Splitting gives at least one entry, even for an empty value, so front() has something to
    // return.
    const QString text = QString::fromStdString(value).split(QRegularExpression(QStringLiteral("[\\r\\n]"))).front();
    double size = fieldFontSize(field.getDefaultAppearance());
    // Automatic size follows the height of the box within limits: 20 high gives 14 points, while
    // 50 high would give 35 and is held at 24.
    if (size == 0) size = std::clamp(rect->height() * 0.7, 4.0, 24.0);
    const std::optional<QByteArray> page = PdfStamp::textPage(text, size, Qt::black, 1);
    if (!page) return false;
    DrawnValue kept{*page, std::make_unique<QPDF>()};
    kept.source->setSuppressWarnings(true);
    kept.source->processMemoryFile("field value", kept.bytes.constData(), static_cast<size_t>(kept.bytes.size()));
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*kept.source).getAllPages();
    if (pages.empty()) return false;
    QPDFObjectHandle box = pages.front().getMediaBox();
    const double textH = box.getArrayItem(3).getNumericValue() - box.getArrayItem(1).getNumericValue();
    // The page belongs to another QPDF object, and its form has to be copied across before this
    // document may refer to it. The source is then handed to the caller's vector, as it must
    // outlive this function.
    QPDFObjectHandle form = qpdf.copyForeignObject(pages.front().getFormXObjectForPage());
    drawn.push_back(std::move(kept));
    const double w = rect->width(), h = rect->height();
    // Text is only ever scaled down, then centred in height. A text page 25 high in a box 20 high
    // is scaled by 0.8 with no offset; one 15 high keeps its size and sits 2.5 up. The width plays
    // no part, so a long value is clipped at the right.
    const double scale = textH > h ? h / textH : 1;
    const std::string content = "/Tx BMC q 1 1 " + number(std::max(0.0, w - 2)) + " " + number(std::max(0.0, h - 2)) +
                                " re W n q " + number(scale) + " 0 0 " + number(scale) + " 2 " +
                                number((h - textH * scale) / 2) + " cm /ZelkValue Do Q Q EMC\n";
    QPDFObjectHandle appearance = QPDFObjectHandle::newStream(&qpdf, content);
    appearance.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    appearance.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    // The box starts at 0 0, not at the widget's place on the page, so the content above counts
    // from the widget's lower left corner.
    appearance.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 " + number(w) + " " + number(h) + "]"));
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/ZelkValue", form);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    appearance.getDict().replaceKey("/Resources", resources);
    QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
    ap.replaceKey("/N", appearance);
    // Set last, so a false return leaves the widget's earlier appearance in place for the caller
    // to fall back on.
    widget.getObjectHandle().replaceKey("/AP", ap);
    return true;
}

// Gives text and choice fields appearances showing their values where the file has none
// or qpdf made one that cannot show the value: qpdf makes appearances only when the form asks
// for them (/NeedAppearances), and then in ASCII only, and a widget without one would leave
// the page with nothing of its value, which viewers still draw. `regenerated`: qpdf has just
// remade every field's appearance.
void drawFieldValues(QPDF& qpdf, PdfDocument& document, QPDFAcroFormDocumentHelper& forms, bool regenerated,
                     std::vector<DrawnValue>& drawn) {
    for (int i = 0; i < document.pageCount(); ++i) {
        for (QPDFAnnotationObjectHelper& widget : PdfNative::pageObject(*document.page(i)).getAnnotations("/Widget")) {
            QPDFObjectHandle ap = widget.getObjectHandle().getKey("/AP");
            const bool hasAppearance =
                ap.isDictionary() && (ap.getKey("/N").isStream() || ap.getKey("/N").isDictionary());
            QPDFFormFieldObjectHelper field = forms.getFieldForAnnotation(widget);
            if (field.isNull() || !(field.isText() || field.isChoice())) continue;
            const std::string value = field.getValueAsString();
            if (!isAscii(value)) {
                // A non-ASCII value is drawn when there is no appearance or qpdf has just remade
                // it; an appearance that came with the file is kept. If drawing fails, a remade
                // appearance still serves, but with none at all the exception makes flattened()
                // return nothing rather than a page that lacks the value.
                if ((regenerated || !hasAppearance) && !drawValue(qpdf, widget, field, value, drawn) && !hasAppearance)
                    throw std::runtime_error("field value not drawable");
            } else if (!hasAppearance) {
                field.generateAppearance(widget);
            }
        }
    }
}

}  // namespace

// The pages are edited in place, and the result is empty when there is no qpdf document behind it
// or a step throws.
QByteArray flattened(PdfDocument& document) {
    QPDF* qpdf = PdfNative::qpdf(document);
    if (!qpdf) return {};
    try {
        QPDFAcroFormDocumentHelper forms(*qpdf);
        // Read before the next call, which clears the flag once it has made the appearances.
        const bool regenerated = forms.getNeedAppearances();
        forms.generateAppearancesIfNeeded();
        // Declared here so that it is still alive when data() writes the streams copied from these
        // sources.
        std::vector<DrawnValue> drawn;
        drawFieldValues(*qpdf, document, forms, regenerated, drawn);
        // Links are set aside while the rest is drawn in, then put back.
        std::vector<std::vector<QPDFObjectHandle>> links(static_cast<std::size_t>(document.pageCount()));
        // Links are collected by page index, so the pages must keep their number and order until
        // the second loop. Entries that are not dictionaries are dropped from the rebuilt array.
        for (int i = 0; i < document.pageCount(); ++i) {
            QPDFObjectHandle page = PdfNative::pageObject(*document.page(i)).getObjectHandle();
            QPDFObjectHandle annots = page.getKey("/Annots");
            if (!annots.isArray()) continue;
            QPDFObjectHandle kept = QPDFObjectHandle::newArray();
            for (int k = 0; k < annots.getArrayNItems(); ++k) {
                QPDFObjectHandle annot = annots.getArrayItem(k);
                if (!annot.isDictionary()) continue;
                if (annot.getKey("/Subtype").isNameAndEquals("/Link")) {
                    links[static_cast<std::size_t>(i)].push_back(annot);
                    continue;
                }
                // A pop-up is just the window for another annotation's note and has nothing to
                // print on the page, so it is dropped.
                if (annot.getKey("/Subtype").isNameAndEquals("/Popup")) continue;
                ensureAppearance(*qpdf, annot);
                kept.appendItem(annot);
            }
            page.replaceKey("/Annots", kept);
        }
        QPDFPageDocumentHelper(*qpdf).flattenAnnotations();
        for (int i = 0; i < document.pageCount(); ++i) {
            QPDFObjectHandle page = PdfNative::pageObject(*document.page(i)).getObjectHandle();
            QPDFObjectHandle annots = page.getKey("/Annots");
            // Flattening may have taken the array away, so a new one is made for the links to go
            // into. What it left in an existing array stays ahead of them.
            if (!annots.isArray()) annots = QPDFObjectHandle::newArray();
            for (QPDFObjectHandle& link : links[static_cast<std::size_t>(i)]) annots.appendItem(link);
            if (annots.getArrayNItems() > 0)
                page.replaceKey("/Annots", annots);
            else
                page.removeKey("/Annots");
        }
        document.contentChanged();
        return document.data();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace zelk::PdfFlatten
