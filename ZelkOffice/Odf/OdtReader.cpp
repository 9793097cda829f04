/*
 * Turns an OpenDocument text package into a QTextDocument in two streaming passes, styles.xml and
 * then content.xml. One set of SAX handlers serves both: outside a body they collect styles, list
 * levels and master pages into maps, and inside one they build paragraphs, tables and pictures on
 * a few parallel stacks. Each paragraph resolves its style as it starts, so the styles must be
 * read first. A finished paragraph goes to the body, a table cell, a note or a text box, depending
 * on which of them is open. Notes are put after the body, and the blocks then become the document,
 * with the running page texts stored on its root frame.
 */
#include "ZelkOffice/Odf/OdtReader.h"

#include "ZelkDoc/Attributed/AttributedBuilder.h"
#include "ZelkDoc/Attributed/AttributedConverter.h"
#include "ZelkDoc/Attributed/AttributedText.h"
#include "ZelkDoc/Model/DocLimits.h"
#include "ZelkOffice/Package/OOXMLSAX.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/OfficeImage.h"
#include "ZelkOffice/Package/PartTally.h"
#include "ZelkOffice/Package/ZipReader.h"

#include <QTextDocument>
#include <QTextFrame>

#include <cmath>

#include <map>
#include <set>

namespace zelk::OdtReader {

namespace {

using AttributedText::formatLength;
namespace AB = AttributedBuilder;

// An unset field means the style says nothing, which differs from false: a span with a normal
// weight sets bold to false and so switches off the bold of its paragraph style, while an unset
// bold lets it through.
struct TextProps {
    std::optional<bool> bold, italic, underline, strike;
    std::optional<double> size;
    std::optional<QString> font;
    std::optional<QColor> color, background;
    // The East Asian forms, for the CJK characters of a span.
    std::optional<bool> boldAsian, italicAsian;
    std::optional<double> sizeAsian;
    std::optional<QString> fontAsian;

    // The argument wins wherever it is set, so a chain of styles has to be applied from the
    // farthest ancestor down to the style itself.
    void over(const TextProps& o) {
        if (o.bold) bold = o.bold;
        if (o.italic) italic = o.italic;
        if (o.boldAsian) boldAsian = o.boldAsian;
        if (o.italicAsian) italicAsian = o.italicAsian;
        if (o.sizeAsian) sizeAsian = o.sizeAsian;
        if (o.fontAsian) fontAsian = o.fontAsian;
        if (o.underline) underline = o.underline;
        if (o.strike) strike = o.strike;
        if (o.size) size = o.size;
        if (o.font) font = o.font;
        if (o.color) color = o.color;
        if (o.background) background = o.background;
    }
};

struct ParaProps {
    std::optional<Qt::Alignment> alignment;
    std::optional<double> left, right, indent, before, after;  // points
    // An explicit false cancels a page break inherited from a parent style.
    std::optional<bool> pageBreak;
    // Measured from the paragraph's left margin; a style's stops replace its parent's.
    std::optional<std::vector<DocTabStop>> tabs;

    void over(const ParaProps& o) {
        if (o.alignment) alignment = o.alignment;
        if (o.left) left = o.left;
        if (o.right) right = o.right;
        if (o.indent) indent = o.indent;
        if (o.before) before = o.before;
        if (o.after) after = o.after;
        if (o.pageBreak) pageBreak = o.pageBreak;
        if (o.tabs) tabs = o.tabs;
    }
};

// What a graphic style says about the box a frame draws.
struct GraphicProps {
    std::optional<QString> fill, stroke;  // draw:fill, draw:stroke
    std::optional<QColor> fillColor, strokeColor, background;
    std::optional<double> strokeWidth;
    std::optional<QString> border;      // fo:border, as "0.06pt solid #000000"
    std::optional<QString> horizontal;  // style:horizontal-pos

    void over(const GraphicProps& o) {
        if (o.fill) fill = o.fill;
        if (o.stroke) stroke = o.stroke;
        if (o.fillColor) fillColor = o.fillColor;
        if (o.strokeColor) strokeColor = o.strokeColor;
        if (o.background) background = o.background;
        if (o.strokeWidth) strokeWidth = o.strokeWidth;
        if (o.border) border = o.border;
        if (o.horizontal) horizontal = o.horizontal;
    }
};

// A master page's running texts, as read from styles.xml.
struct MasterPage {
    QString next;  // style:next-style-name
    // Unset means the master page has no such element, or one that is not displayed; an empty list
    // means the element was read and gave no paragraphs.
    std::optional<std::vector<DocParagraph>> header, footer, headerFirst, footerFirst, headerLeft, footerLeft;
};

// Holds only what the style itself says. The parent is kept by name and looked up when the style
// is used, so a child may be defined before its parent as long as both come before the body.
struct Style {
    QString parent;
    TextProps text;
    ParaProps para;
    GraphicProps graphic;
    QString masterPage;  // style:master-page-name of a paragraph style
    std::optional<int> outline;
    QString listStyle;
};

// The defaults here serve a list whose style or level is not defined, which is therefore shown
// with bullets.
struct ListLevel {
    bool bullet = true;
    QString suffix = QStringLiteral(".");
    int start = 1;
};

// "2.5cm", "0.5in", "12pt", "10mm", "3pc", "100px" in points.
std::optional<double> length(const std::optional<QString>& value) {
    // Takes "2.5cm" as 2.5 * 72 / 2.54, about 70.9 points. Absent values, bare numbers and
    // percentages give nothing, and callers then keep what was inherited or use their own default.
    if (!value) return std::nullopt;
    static const std::map<QString, double> units = {{"pt", 1},  {"cm", 72 / 2.54}, {"mm", 72 / 25.4},
                                                    {"in", 72}, {"pc", 12},        {"px", 0.75}};
    const QString v = value->trimmed();
    for (const auto& [unit, factor] : units) {
        if (!v.endsWith(unit)) continue;
        bool ok = false;
        const double n = v.chopped(unit.size()).toDouble(&ok);
        if (ok && std::isfinite(n)) return n * factor;
    }
    return std::nullopt;
}

std::optional<QColor> colour(const std::optional<QString>& value) {
    // QColor also knows names, "transparent" among them, and would return that as a valid colour
    // with no opacity. Only the # forms pass, so "transparent" counts as no colour.
    if (!value || !value->startsWith(u'#')) return std::nullopt;
    const QColor c = QColor::fromString(*value);
    return c.isValid() ? std::optional<QColor>(c) : std::nullopt;
}

// Families have separate namespaces, so a paragraph and a text style may share a name. A family's
// default style is stored under the empty name: "paragraph:" beside "paragraph:Heading".
QString key(const QString& family, const QString& name) { return family + u':' + name; }

// The first family of a list such as "'Liberation Serif', 'Times New Roman'".
QString firstFamily(const QString& list) {
    QString first = list.section(u',', 0, 0).trimmed();
    first.remove(u'\'').remove(u'"');
    return first;
}

// CJK ideographs, kana, Hangul, CJK punctuation and full-width forms: the characters set in
// a style's East Asian font.
bool isEastAsian(char32_t u) {
    // Expects whole code points, since the last range lies above the 16-bit characters. A lone
    // surrogate falls between the Hangul and compatibility ranges and counts as not East Asian.
    return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFFEF) || (u >= 0x20000 && u <= 0x3FFFF);
}

// Good for one run: the blocks, notes, note numbers and tallies build up and are not reset. There
// is no general stack of elements; each kind of nesting (spans, links, lists, tables, frames,
// sinks) has its own, and a start must push exactly what its end pops.
class Reader {
public:
    explicit Reader(const QByteArray& package) : zip_(package) {}

    std::unique_ptr<QTextDocument> run() {
        // A package without styles.xml is still read, with the styles in content.xml alone. When
        // both parts define the same style, the later definition from content.xml replaces the
        // first.
        if (const auto styles = zip_.entry(QStringLiteral("styles.xml"))) parse(*styles, QStringLiteral("styles.xml"));
        const auto content = zip_.entry(QStringLiteral("content.xml"));
        if (!content) throw OfficeError::missingPart(QStringLiteral("content.xml"));
        parse(*content, QStringLiteral("content.xml"));
        // Kept back until the whole body is read, so that all notes follow the last body block in
        // the order in which their paragraphs ended.
        for (AB::Paragraph& p : notes_) blocks_.emplace_back(std::move(p));
        QFont base;
        // An empty name skips the chain of parents and gives only the paragraph family's default
        // style, which becomes the base font; without a size there, 12 points are used.
        const TextProps defaults = resolvedText(QStringLiteral("paragraph"), {});
        if (defaults.font) base.setFamilies({*defaults.font});
        base.setPointSizeF(defaults.size.value_or(12));
        std::unique_ptr<QTextDocument> doc = AB::build(blocks_, base);
        if (std::optional<DocPageTexts> texts = pageTexts()) {
            // The existing format is fetched and extended, so the properties the root frame
            // already has are kept.
            QTextFrameFormat root = doc->rootFrame()->frameFormat();
            root.setProperty(AttributedText::kPageTexts, QVariant::fromValue(std::vector<DocPageTexts>{*texts}));
            doc->rootFrame()->setFrameFormat(root);
        }
        return doc;
    }

    // The running texts of the first paragraph's master page (else the default one): a master
    // page followed by another is the first page's, and the pages after take the next one's.
    std::optional<DocPageTexts> pageTexts() const {
        // Tries the first paragraph's master page, then "Standard", then the first one defined.
        // With no master page at all the last name is empty, the lookup fails and the document
        // gets no running texts.
        QString name = firstMaster_.value_or(QString());
        if (name.isEmpty() || !masters_.count(name))
            name = masters_.count(QStringLiteral("Standard")) ? QStringLiteral("Standard") : firstMasterDefined_;
        const auto found = masters_.find(name);
        if (found == masters_.end()) return std::nullopt;
        const MasterPage* first = &found->second;
        const MasterPage* rest = first;
        // If "First Page" is followed by "Standard", the first page takes its texts from "First
        // Page" and all others from "Standard". A page that names itself or an undefined page as
        // its successor serves for both.
        if (!first->next.isEmpty() && first->next != name) {
            if (const auto next = masters_.find(first->next); next != masters_.end()) rest = &next->second;
        }
        const auto none = std::vector<DocParagraph>();
        DocPageTexts texts;
        texts.header = rest->header.value_or(none);
        texts.footer = rest->footer.value_or(none);
        if (rest != first) {
            // Set even when that master page has no header, so that an empty first page stays
            // distinct from one that has no texts of its own.
            texts.firstHeader = first->header.value_or(none);
            texts.firstFooter = first->footer.value_or(none);
        } else {
            texts.firstHeader = first->headerFirst;
            texts.firstFooter = first->footerFirst;
        }
        texts.evenHeader = rest->headerLeft;
        texts.evenFooter = rest->footerLeft;
        const auto any = [](const std::optional<std::vector<DocParagraph>>& p) { return p && !p->empty(); };
        if (texts.header.empty() && texts.footer.empty() && !any(texts.firstHeader) && !any(texts.firstFooter) &&
            !any(texts.evenHeader) && !any(texts.evenFooter))
            return std::nullopt;
        return texts;
    }

private:
    // A part as it is inflated: what it unfolds into is counted as it comes (see count()).
    void parse(const ZipEntry& entry, const QString& part) {
        // Set before parsing, because error messages name the part and startParagraph() uses it to
        // tell the body from styles.xml.
        part_ = part;
        OOXMLSAX sax;
        sax.onStart = [this](const QString& name, const XAttributes& attrs) { start(name, attrs); };
        sax.onEnd = [this](const QString& name) { end(name); };
        sax.onText = [this](const QString& text) { characters(text); };
        sax.parse(zip_, entry, part);
    }

    // Paragraphs, characters and cells against the document's bounds: a space element may
    // stand for a thousand spaces.
    void count(bool counted) {
        if (!counted) PartTally::refuse(part_);
    }

    // ---- styles

    void styleStart(const QString& name, const XAttributes& a) {
        // Receives every element outside a body. Font faces are looked up at the moment a style
        // names them, so their declarations have to come before the styles; a name not declared by
        // then is used as the family itself.
        if (name == u"style:font-face") {
            if (auto n = a.value(QStringLiteral("style:name")))
                fontFaces_[*n] = firstFamily(a.value(QStringLiteral("svg:font-family")).value_or(*n));
        } else if (name == u"style:style" || name == u"style:default-style") {
            // A fresh start, so that nothing of the previous style leaks into this one. The style
            // enters the map only when its element ends, with its property children read.
            style_ = Style{};
            styleKey_ = name == u"style:default-style"
                            ? key(a.value(QStringLiteral("style:family")).value_or(QString()), QString())
                            : key(a.value(QStringLiteral("style:family")).value_or(QString()),
                                  a.value(QStringLiteral("style:name")).value_or(QString()));
            style_.parent = a.value(QStringLiteral("style:parent-style-name")).value_or(QString());
            if (auto level = a.value(QStringLiteral("style:default-outline-level")); level && !level->isEmpty())
                style_.outline = level->toInt();
            style_.listStyle = a.value(QStringLiteral("style:list-style-name")).value_or(QString());
            style_.masterPage = a.value(QStringLiteral("style:master-page-name")).value_or(QString());
            // Property elements also occur outside styles, for instance inside a list level; they
            // are ignored while this is false.
            inStyle_ = true;
        } else if (name == u"style:tab-stops" && inStyle_) {
            // Sets an empty list at once, so a style whose tab-stops element has no children
            // removes its parent's stops instead of inheriting them.
            style_.para.tabs.emplace();
        } else if (name == u"style:tab-stop" && inStyle_) {
            const std::optional<double> position = length(a.value(QStringLiteral("style:position")));
            // At most 64 stops are kept for a style, and one without a readable position is
            // dropped.
            if (position && style_.para.tabs && style_.para.tabs->size() < 64) {
                const QString type = a.value(QStringLiteral("style:type")).value_or(QStringLiteral("left"));
                DocTabStop stop;
                stop.position = *position;
                // A stop aligned on a character is treated as right-aligned; left and unknown
                // types keep the default kind of DocTabStop.
                if (type == u"right" || type == u"char") stop.kind = DocTabStop::Kind::right;
                if (type == u"center") stop.kind = DocTabStop::Kind::center;
                style_.para.tabs->push_back(stop);
            }
        } else if (name == u"style:graphic-properties" && inStyle_) {
            GraphicProps& g = style_.graphic;
            g.fill = a.value(QStringLiteral("draw:fill"));
            g.stroke = a.value(QStringLiteral("draw:stroke"));
            g.fillColor = colour(a.value(QStringLiteral("draw:fill-color")));
            g.strokeColor = colour(a.value(QStringLiteral("svg:stroke-color")));
            g.background = colour(a.value(QStringLiteral("fo:background-color")));
            g.strokeWidth = length(a.value(QStringLiteral("svg:stroke-width")));
            g.border = a.value(QStringLiteral("fo:border"));
            g.horizontal = a.value(QStringLiteral("style:horizontal-pos"));
        } else if (name == u"style:page-layout-properties" && !pageWidth_) {
            // The first layout with a usable width sets the text width for the whole document. A
            // page 21cm wide with margins of 2cm on both sides gives 17cm, about 481.9 points;
            // frameBox() places right-aligned and centred boxes within it.
            const std::optional<double> width = length(a.value(QStringLiteral("fo:page-width")));
            if (width && *width > 0) {
                pageWidth_ = *width - length(a.value(QStringLiteral("fo:margin-left"))).value_or(0) -
                             length(a.value(QStringLiteral("fo:margin-right"))).value_or(0);
            }
        } else if (name == u"style:master-page") {
            // Stays set until the master page ends: pageTextSlot() uses it to tell whose header or
            // footer is being read.
            masterName_ = a.value(QStringLiteral("style:name")).value_or(QString());
            masters_[masterName_].next = a.value(QStringLiteral("style:next-style-name")).value_or(QString());
            if (firstMasterDefined_.isEmpty()) firstMasterDefined_ = masterName_;
        } else if (name == u"style:text-properties" && inStyle_) {
            TextProps& t = style_.text;
            // Covers both notations: "bold" and "700" give true. "normal" is no number, reads as 0
            // and gives an explicit false, which overrides a bold parent.
            const auto weight = [](const QString& w) { return w == u"bold" || w.toInt() >= 600; };
            const auto slant = [](const QString& s) { return s == u"italic" || s == u"oblique"; };
            if (auto w = a.value(QStringLiteral("fo:font-weight"))) t.bold = weight(*w);
            if (auto s = a.value(QStringLiteral("fo:font-style"))) t.italic = slant(*s);
            if (auto w = a.value(QStringLiteral("style:font-weight-asian"))) t.boldAsian = weight(*w);
            if (auto s = a.value(QStringLiteral("style:font-style-asian"))) t.italicAsian = slant(*s);
            if (auto s = length(a.value(QStringLiteral("style:font-size-asian")))) t.sizeAsian = *s;
            if (auto f = a.value(QStringLiteral("style:font-name-asian")))
                t.fontAsian = fontFaces_.count(*f) ? fontFaces_[*f] : *f;
            if (auto u = a.value(QStringLiteral("style:text-underline-style"))) t.underline = *u != u"none";
            if (auto l = a.value(QStringLiteral("style:text-line-through-style"))) t.strike = *l != u"none";
            if (auto s = length(a.value(QStringLiteral("fo:font-size")))) t.size = *s;
            // The name of a declared font face wins over a family given directly, which is
            // consulted only when the style names no face.
            if (auto f = a.value(QStringLiteral("style:font-name")))
                t.font = fontFaces_.count(*f) ? fontFaces_[*f] : *f;
            else if (auto ff = a.value(QStringLiteral("fo:font-family")))
                t.font = firstFamily(*ff);
            if (auto c = colour(a.value(QStringLiteral("fo:color")))) t.color = *c;
            if (auto c = colour(a.value(QStringLiteral("fo:background-color")))) t.background = *c;
        } else if (name == u"style:paragraph-properties" && inStyle_) {
            ParaProps& p = style_.para;
            if (auto align = a.value(QStringLiteral("fo:text-align"))) {
                // Whatever is not listed, "start" and "left" included, becomes an explicit left
                // alignment and so overrides a centred parent.
                if (*align == u"center")
                    p.alignment = Qt::AlignHCenter;
                else if (*align == u"end" || *align == u"right")
                    p.alignment = Qt::AlignRight;
                else if (*align == u"justify")
                    p.alignment = Qt::AlignJustify;
                else
                    p.alignment = Qt::AlignLeft;
            }
            if (auto v = length(a.value(QStringLiteral("fo:margin-left")))) p.left = *v;
            if (auto v = length(a.value(QStringLiteral("fo:margin-right")))) p.right = *v;
            if (auto v = length(a.value(QStringLiteral("fo:text-indent")))) p.indent = *v;
            if (auto v = length(a.value(QStringLiteral("fo:margin-top")))) p.before = *v;
            if (auto v = length(a.value(QStringLiteral("fo:margin-bottom")))) p.after = *v;
            // Values other than "page", such as "auto", are stored as false and undo an inherited
            // break.
            if (auto b = a.value(QStringLiteral("fo:break-before"))) p.pageBreak = *b == u"page";
        } else if (name == u"text:list-style") {
            listStyle_ = a.value(QStringLiteral("style:name")).value_or(QString());
        } else if (name == u"text:list-level-style-number" || name == u"text:list-level-style-bullet") {
            // A level that is missing or not a number ends up as 1. The upper bound of 10 matches
            // listMarker(), which looks up deeper lists at level 10.
            const int level =
                std::clamp(a.value(QStringLiteral("text:level")).value_or(QStringLiteral("1")).toInt(), 1, 10);
            ListLevel l;
            l.bullet = name == u"text:list-level-style-bullet";
            l.suffix = a.value(QStringLiteral("style:num-suffix")).value_or(QString());
            const QString format = a.value(QStringLiteral("style:num-format")).value_or(QStringLiteral("1"));
            // An empty number format means that no number is shown, so the level is drawn as a
            // bullet; a missing format counts as "1" and stays numbered.
            if (!l.bullet && format.isEmpty()) l.bullet = true;
            l.start = a.value(QStringLiteral("text:start-value")).value_or(QStringLiteral("1")).toInt();
            lists_[listStyle_][level] = l;
        }
    }

    // The style's properties over its parents' and the family's default.
    TextProps resolvedText(const QString& family, const QString& name) {
        TextProps out;
        // Pointers into the style map remain valid because std::map does not move its elements.
        // The chain runs from the style itself to its farthest ancestor.
        std::vector<const Style*> chain;
        std::set<QString> seen;
        // The set ends a circle of parents: A, B, A stops at the second A. Chains are also cut
        // after 32 styles, and an undefined parent ends the walk with what was found so far.
        for (QString n = name; !n.isEmpty() && seen.insert(n).second && chain.size() < 32;) {
            const auto it = styles_.find(key(family, n));
            if (it == styles_.end()) break;
            chain.push_back(&it->second);
            n = it->second.parent;
        }
        // The family default goes in first and the chain is then applied backwards. If A is bold
        // at 12pt and its parent B is italic at 10pt, the order is default, B, A, and the result
        // is bold, italic and 12pt.
        if (const auto d = styles_.find(key(family, QString())); d != styles_.end()) out.over(d->second.text);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) out.over((*it)->text);
        return out;
    }

    const Style* style(const QString& family, const QString& name) const {
        const auto it = styles_.find(key(family, name));
        return it == styles_.end() ? nullptr : &it->second;
    }

    ParaProps resolvedPara(const QString& name, std::optional<int>& outline, QString& listStyle) const {
        // Walks the parents as resolvedText() does, with the same guards against circles and long
        // chains.
        ParaProps out;
        std::vector<const Style*> chain;
        std::set<QString> seen;
        for (QString n = name; !n.isEmpty() && seen.insert(n).second && chain.size() < 32;) {
            const Style* s = style(QStringLiteral("paragraph"), n);
            if (!s) break;
            chain.push_back(s);
            n = s->parent;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            out.over((*it)->para);
            if ((*it)->outline) outline = (*it)->outline;
            if (!(*it)->listStyle.isEmpty()) listStyle = (*it)->listStyle;
        }
        return out;
    }

    // ---- body

    struct ParaContext {
        AB::Paragraph paragraph;
        QString style;
    };

    // One open list. The counter holds the number of the current item, and itemStarted tells
    // whether that item already has its marker.
    struct ListContext {
        QString style;
        int counter = 0;
        bool itemStarted = false;
    };

    struct TableContext {
        AB::Table table;
        std::vector<AB::Cell> row;
        AB::Cell cell;
        // For each grid column, the number of rows below that are still covered by a cell spanning
        // downwards.
        std::vector<int> downSpan;
        std::size_t column = 0;
        bool inCell = false;
        // As laid out: every row completed to the widest, cells spanning columns included.
        std::int64_t rows = 0;
        std::int64_t widest = 0;
    };

    // A table beyond its bound, or the document's tables beyond theirs, as they are read: a
    // few cells spanning a thousand columns each lay out as a grid of millions.
    void countRow(TableContext& t) {
        // Tested at the end of every row, so an oversized table is refused before the rest of it
        // is read. A late wide row also widens the earlier ones: 1000 narrow rows followed by one
        // of 1000 columns are measured as 1001 rows of 1000.
        ++t.rows;
        t.widest = std::max(t.widest, static_cast<std::int64_t>(t.column));
        if (DocLimits::cells(t.rows, t.widest) > DocLimits::maxTableCells)
            throw OfficeError::tooLarge(part_ + QStringLiteral(" holds a table of more cells than a document may"));
    }

    // Where finished paragraphs go.
    enum class Sink { body, note, textBox };

    QTextCharFormat charFormat(bool eastAsian = false) {
        // The paragraph style is the ground, and the open spans are laid over it from the
        // outermost to the innermost, so the innermost has the last word. Outside a paragraph only
        // the family default applies.
        TextProps t = resolvedText(QStringLiteral("paragraph"), paras_.empty() ? QString() : paras_.back().style);
        for (const QString& span : spans_) t.over(resolvedText(QStringLiteral("text"), span));
        if (eastAsian) {
            // An East Asian form replaces the Western one only where a style gives it; otherwise
            // the Western value holds for these characters too.
            if (t.boldAsian) t.bold = t.boldAsian;
            if (t.italicAsian) t.italic = t.italicAsian;
            if (t.sizeAsian) t.size = t.sizeAsian;
            if (t.fontAsian) t.font = t.fontAsian;
        }
        QTextCharFormat f;
        if (t.font) f.setFontFamilies({*t.font});
        if (t.size) f.setFontPointSize(*t.size);
        // Only true values are written. A false has done its work by overriding the parents, and a
        // property left out here falls back to the document's base font.
        if (t.bold.value_or(false)) f.setFontWeight(QFont::Bold);
        if (t.italic.value_or(false)) f.setFontItalic(true);
        if (t.underline.value_or(false)) f.setFontUnderline(true);
        if (t.strike.value_or(false)) f.setFontStrikeOut(true);
        if (t.color) f.setForeground(*t.color);
        if (t.background) f.setBackground(*t.background);
        // A link without a target still has an entry on the stack, so that its end pops the right
        // one, but it makes no anchor.
        if (!links_.empty() && !links_.back().isEmpty()) {
            f.setAnchor(true);
            f.setAnchorHref(links_.back());
        }
        return f;
    }

    // The text in pieces of one script each, East Asian characters in the East Asian forms.
    // The format of the mark of the note being read.
    QTextCharFormat noteMark(QTextCharFormat format) const {
        format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        // The note's index ties together the mark in the text, the mark before the note's own text
        // and the note's paragraphs, which carry the same number as kNoteText.
        format.setProperty(AttributedText::kNoteMark, note_);
        return format;
    }

    void addText(const QString& text) {
        // Drops the white space between elements, which arrives while no paragraph is open.
        if (paras_.empty() || text.isEmpty()) return;
        count(tally_.addCharacters(text.size()));
        qsizetype start = 0;
        bool asian = false;
        // Cuts where the script changes. In "ab漢字c" the cut at index 2 gives "ab", the one at 4
        // gives "漢字", and the last piece, "c", is added after the loop. The test i > start
        // prevents an empty piece when the text begins with an East Asian character.
        for (qsizetype i = 0; i < text.size();) {
            // Characters above U+FFFF take two units; they are judged as one code point and
            // stepped over together, so that a cut never falls inside a pair. A high surrogate at
            // the very end is taken on its own.
            const char32_t u = text.at(i).isHighSurrogate() && i + 1 < text.size()
                                   ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                                   : text.at(i).unicode();
            const qsizetype width = u > 0xFFFF ? 2 : 1;
            const bool here = isEastAsian(u);
            if (i > start && here != asian) {
                AB::append(paras_.back().paragraph, {text.mid(start, i - start), charFormat(asian), {}});
                start = i;
            }
            asian = here;
            i += width;
        }
        AB::append(paras_.back().paragraph, {text.mid(start), charFormat(asian), {}});
    }

    void startParagraph(const XAttributes& a, std::optional<int> headingLevel) {
        // Counted before anything is built, so that a part with too many paragraphs is stopped
        // early.
        count(tally_.addParagraphs());
        ParaContext p;
        p.style = a.value(QStringLiteral("text:style-name")).value_or(QString());
        std::optional<int> outline;
        QString listStyle;
        const ParaProps props = resolvedPara(p.style, outline, listStyle);
        QTextBlockFormat& f = p.paragraph.format;
        f.setAlignment(props.alignment.value_or(Qt::AlignLeft));
        f.setLeftMargin(formatLength(props.left.value_or(0)));
        f.setRightMargin(formatLength(props.right.value_or(0)));
        f.setTextIndent(formatLength(props.indent.value_or(0)));
        f.setTopMargin(formatLength(props.before.value_or(0)));
        f.setBottomMargin(formatLength(props.after.value_or(0)));
        if (props.pageBreak.value_or(false)) f.setProperty(AttributedText::kPageBreak, true);
        if (props.tabs && !props.tabs->empty()) {
            // Stops count from the paragraph's margin; Qt's from where its first line starts.
            std::vector<DocTabStop> stops = *props.tabs;
            // With a left margin of 36, an indent of -18 and a stop at 72, the stop becomes 108
            // and the first line starts at 18: tabPositions() gets both measured from the same
            // edge.
            for (DocTabStop& stop : stops) stop.position += props.left.value_or(0);
            f.setTabPositions(AB::tabPositions(stops, props.left.value_or(0) + props.indent.value_or(0)));
        }
        // Decided once, by the first paragraph of content.xml. The value is set even when that
        // paragraph names no master page, so a later paragraph cannot change it.
        if (!firstMaster_ && pageTextName_.isEmpty() && part_ == u"content.xml") {
            const Style* s = style(QStringLiteral("paragraph"), p.style);
            firstMaster_ = s ? s->masterPage : QString();
        }
        // Headings inside tables stay ordinary paragraphs.
        if (headingLevel && tables_.empty()) f.setHeadingLevel(std::clamp(*headingLevel, 1, 10));
        paras_.push_back(std::move(p));
        // Comes after the push, since listMarker() writes into the paragraph on top of the stack.
        // List paragraphs in tables, notes and text boxes get no marker: for the latter two a
        // second sink lies above the body's.
        if (!listStack_.empty() && tables_.empty() && sinks_.size() <= 1) listMarker();
    }

    void listMarker() {
        ListContext& list = listStack_.back();
        // The nesting depth is the level: a list within a list is at level 2.
        const int level = static_cast<int>(listStack_.size());
        QString style = list.style;
        // A nested list usually names no style and then takes that of the nearest list around it
        // that does.
        for (auto it = listStack_.rbegin(); style.isEmpty() && it != listStack_.rend(); ++it) style = it->style;
        ListLevel l;
        if (const auto s = lists_.find(style); s != lists_.end())
            if (const auto lv = s->second.find(std::min(level, 10)); lv != s->second.end()) l = lv->second;
        QTextBlockFormat& f = paras_.back().paragraph.format;
        f.setProperty(AttributedText::kListLevel, level);
        // Bullets alternate by depth, discs on odd levels and circles on even ones, in step with
        // the characters chosen for the marker below.
        f.setProperty(AttributedText::kListMarkerFormat,
                      QString::fromLatin1(!l.bullet        ? AttributedText::kMarkerDecimal
                                          : level % 2 == 1 ? AttributedText::kMarkerDisc
                                                           : AttributedText::kMarkerCircle));
        // Such a paragraph has already received the level and marker format, so it still belongs
        // to the list, but no second bullet or number appears.
        if (list.itemStarted) return;  // a later paragraph of the same item
        list.itemStarted = true;
        // The third item of a numbered list with the suffix "." begins with a tab, "3." and a tab.
        // Numbers are written in decimal digits whatever format the style asks for.
        const QString marker =
            l.bullet ? QString(QChar(level % 2 == 1 ? 0x2022 : 0x25E6)) : QString::number(list.counter) + l.suffix;
        AB::append(paras_.back().paragraph, {u'\t' + marker + u'\t', charFormat(), {}});
    }

    void finishParagraph() {
        if (paras_.empty()) return;
        // The paragraph leaves the stack before it is placed, so the test at the end can tell
        // whether the outermost one has just closed.
        AB::Paragraph p = std::move(paras_.back().paragraph);
        paras_.pop_back();
        // A note's text, also of a note in a table cell, unless in a table of its own.
        const bool note = sinks_.back() == Sink::note && tables_.size() == noteTables_;
        // A note started in a table cell has recorded one open table, and while that count is
        // unchanged its paragraphs go to the note. A table begun inside a note raises the count,
        // so its paragraphs go to its cells. The cell is also tested before the text box, so a box
        // inside a cell adds its paragraphs to the cell.
        if (!note && !tables_.empty() && tables_.back().inCell) {
            tables_.back().cell.paragraphs.push_back(std::move(p));
        } else if (note) {
            p.format.setProperty(AttributedText::kNoteText, note_);
            notes_.push_back(std::move(p));
        } else if (sinks_.back() == Sink::textBox) {
            // The innermost open box counts. If it draws nothing its entry is unset, and the
            // paragraph does not take the box around it.
            if (!boxes_.empty() && boxes_.back() && !p.box) p.box = boxes_.back();
            boxed_.push_back(std::move(p));
        } else {
            blocks_.emplace_back(std::move(p));
        }
        // A text box's paragraphs follow the paragraph that held the box.
        if (paras_.empty() && !boxed_.empty() && sinks_.back() == Sink::body) {
            for (AB::Paragraph& b : boxed_) blocks_.emplace_back(std::move(b));
            boxed_.clear();
        }
    }

    void picture(const QString& href, const QString& altText) {
        // Only entries named relative to the package root are read. A colon marks a link with a
        // scheme, such as a picture on the web, and the picture is then left out.
        if (href.isEmpty() || href.contains(QLatin1String("..")) || href.startsWith(u'/') || href.contains(u':'))
            return;
        const std::optional<ZipEntry> entry = zip_.entry(href);
        if (!entry) return;
        // Through the document's pictures: decoded only when laid out, at the frame's size.
        const bool sized = frameWidth_ && frameHeight_ && *frameWidth_ > 0 && *frameHeight_ > 0;
        // The key is the entry's index in the package, so it is the same each time the same
        // picture is used.
        std::optional<DocImage> image =
            pictures_.picture(QString::number(entry->index), OfficeImage::entryLoader(zip_, *entry),
                              sized ? std::optional(Size{*frameWidth_, *frameHeight_}) : std::nullopt);
        // Asked before the test for a missing image, so that passing the bounds fails the whole
        // document and not just this picture.
        if (pictures_.beyondBounds())
            throw OfficeError::tooLarge(QStringLiteral("the pictures of the document are too large"));
        if (!image) return;
        if (!altText.isEmpty()) image->altText = altText;
        AB::Picture pic;
        pic.width = image->displayWidth;
        pic.height = image->displayHeight;
        pic.image = std::move(*image);
        // A frame may stand directly in the body or in a cell, outside any paragraph; the picture
        // then gets a paragraph of its own.
        if (paras_.empty()) {
            AB::Paragraph p;
            p.runs.push_back({QString(QChar::ObjectReplacementCharacter), {}, pic});
            if (!tables_.empty() && tables_.back().inCell)
                tables_.back().cell.paragraphs.push_back(std::move(p));
            else
                blocks_.emplace_back(std::move(p));
            return;
        }
        // The object replacement character holds the picture's place in the text. It takes the
        // current format, so a picture inside a link carries the link.
        AB::append(paras_.back().paragraph, {QString(QChar::ObjectReplacementCharacter), charFormat(), pic});
    }

    // The slot of the master page being read that a running-text element fills.
    std::optional<std::vector<DocParagraph>>* pageTextSlot(const QString& name) {
        // A null result does double duty: start() uses it to see that an element is no running
        // text, or that no master page is open. The pointer leads into a std::map and stays valid
        // when other master pages are added.
        if (masterName_.isEmpty()) return nullptr;
        MasterPage& m = masters_[masterName_];
        if (name == u"style:header") return &m.header;
        if (name == u"style:footer") return &m.footer;
        if (name == u"style:header-first") return &m.headerFirst;
        if (name == u"style:footer-first") return &m.footerFirst;
        if (name == u"style:header-left") return &m.headerLeft;
        if (name == u"style:footer-left") return &m.footerLeft;
        return nullptr;
    }

    // The running text just read as the model's paragraphs: a table's cells give theirs, a
    // picture goes with the paragraph after it (or one of its own at the end).
    std::vector<DocParagraph> pageParagraphs() {
        std::vector<DocParagraph> out;
        if (blocks_.empty()) return out;
        // Builds a temporary document and converts it back, so that running texts go through the
        // same builder as the body and come out as model paragraphs.
        const std::unique_ptr<QTextDocument> doc = AB::build(blocks_, QFont());
        const DocModel model = AttributedConverter::model(*doc, std::nullopt);
        std::vector<DocImage> pictures;
        const auto add = [&](DocParagraph p) {
            p.pictures = std::move(pictures);
            pictures.clear();
            out.push_back(std::move(p));
        };
        for (const DocBlock& b : model.blocks) {
            if (const auto* p = b.as<DocBlock::Paragraph>())
                add(p->paragraph);
            else if (const auto* h = b.as<DocBlock::Heading>())
                add(h->paragraph);
            else if (const auto* q = b.as<DocBlock::Quote>())
                add(q->paragraph);
            else if (const auto* l = b.as<DocListItem>())
                add(l->paragraph);
            else if (const auto* c = b.as<DocBlock::Code>())
                add(DocParagraph::fromText(c->text));
            else if (const auto* image = b.as<DocImage>())
                pictures.push_back(*image);
            else if (const auto* t = b.as<DocTable>()) {
                for (const auto& row : t->rows)
                    for (const DocTableCell& cell : row)
                        for (const DocParagraph& cellParagraph : cell.paragraphs) add(cellParagraph);
            }
        }
        if (!pictures.empty()) add(DocParagraph());
        return out;
    }

    // The box a frame draws: the fill and line of its graphic style (a Writer frame's
    // background and border), at the frame's width and horizontal place.
    std::optional<DocTextBox> frameBox(const XAttributes& a) const {
        GraphicProps g;
        std::vector<const Style*> chain;
        std::set<QString> seen;
        for (QString n = a.value(QStringLiteral("draw:style-name")).value_or(QString());
             !n.isEmpty() && seen.insert(n).second && chain.size() < 32;) {
            const Style* s = style(QStringLiteral("graphic"), n);
            if (!s) break;
            chain.push_back(s);
            n = s->parent;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) g.over((*it)->graphic);
        const auto toDoc = [](const QColor& c) { return DocColor{c.redF(), c.greenF(), c.blueF(), c.alphaF()}; };
        DocTextBox box;
        // A solid fill of the drawing comes first; the background that Writer frames use is taken
        // when there is none.
        if (g.fill == QStringLiteral("solid") && g.fillColor)
            box.fill = toDoc(*g.fillColor);
        else if (g.background)
            box.fill = toDoc(*g.background);
        // A line without a colour is black. Widths are held between 0.25 and 20 points, so a width
        // of 0 still gives a line of 0.25.
        if (g.stroke && *g.stroke != u"none") {
            box.outline = toDoc(g.strokeColor.value_or(Qt::black));
            box.outlineWidth = std::clamp(g.strokeWidth.value_or(0.25), 0.25, 20.0);
        } else if (g.border && *g.border != u"none") {
            // Each word is tried as a colour and as a length, so their order does not matter. In
            // "0.06pt solid #000000" the first gives a width, raised to 0.25, "solid" gives
            // neither and the last gives the outline.
            const QStringList parts = g.border->simplified().split(u' ');
            for (const QString& part : parts) {
                if (const std::optional<QColor> c = colour(part)) box.outline = toDoc(*c);
                if (const std::optional<double> w = length(part)) box.outlineWidth = std::clamp(*w, 0.25, 20.0);
            }
        }
        // A frame that draws nothing is no box, and its paragraphs are then kept as plain text.
        if (!box.fill && !box.outline) return std::nullopt;
        if (const std::optional<double> w = length(a.value(QStringLiteral("svg:width"))); w && *w > 0)
            box.width = std::min(*w, 100000.0);
        const double width = box.width.value_or(0);
        const double area = pageWidth_.value_or(0);
        // In a text width of 480, a right-aligned box of 100 starts at 380 and a centred one at
        // 190; a box wider than the text starts at 0. With no known page width the frame's own x
        // is used.
        if (g.horizontal == QStringLiteral("right") && area > 0)
            box.left = std::max(area - width, 0.0);
        else if (g.horizontal == QStringLiteral("center") && area > 0)
            box.left = std::max((area - width) / 2, 0.0);
        else if (const std::optional<double> x = length(a.value(QStringLiteral("svg:x"))); x && std::isfinite(*x))
            box.left = std::clamp(*x, 0.0, 100000.0);
        return box;
    }

    void start(const QString& name, const XAttributes& a) {
        // Counts the elements opened inside a skipped one, so that end() can recognise the
        // matching end: a paragraph in an annotation raises the depth to 2, and the two ends bring
        // it back to 0.
        if (skipDepth_ > 0) {
            ++skipDepth_;
            return;
        }
        if (!inBody_) {
            if (name == u"office:text") {
                inBody_ = true;
                sinks_.push_back(Sink::body);
                return;
            }
            if (pageTextSlot(name) && !masterName_.isEmpty()) {
                // A header that is switched off is passed over whole, and its slot stays unset.
                if (a.value(QStringLiteral("style:display")) == QStringLiteral("false")) {
                    skipDepth_ = 1;
                    return;
                }
                // The running text is read as a body of its own.
                pageTextName_ = name;
                // The running text is collected in the same list as the body, so blocks already
                // there are set aside and put back when it ends. The clear is needed because a
                // moved-from vector has no guaranteed content.
                savedBlocks_ = std::move(blocks_);
                blocks_.clear();
                inBody_ = true;
                sinks_.push_back(Sink::body);
                return;
            }
            styleStart(name, a);
            return;
        }
        // In running texts the number varies by page, so a placeholder is written for it. In the
        // body these fields are not caught, and their stored text is read like any other.
        if (!pageTextName_.isEmpty() && (name == u"text:page-number" || name == u"text:page-count")) {
            addText(QString(name == u"text:page-number" ? DocPageTexts::kPageNumber : DocPageTexts::kPageCount));
            skipDepth_ = 1;  // the number the file stored
            return;
        }
        // These elements are dropped with all they contain. Many hold paragraphs of their own:
        // without the skip, the text of comments and deleted passages would show up in the
        // document.
        static const QStringList skipped = {
            QStringLiteral("office:annotation"),   QStringLiteral("text:tracked-changes"),
            QStringLiteral("office:forms"),        QStringLiteral("text:sequence-decls"),
            QStringLiteral("text:variable-decls"), QStringLiteral("draw:custom-shape"),
            QStringLiteral("draw:rect"),           QStringLiteral("draw:ellipse"),
            QStringLiteral("draw:line"),           QStringLiteral("draw:path"),
            QStringLiteral("svg:title"),           QStringLiteral("svg:desc"),
            QStringLiteral("text:deletion"),       QStringLiteral("office:change-info"),
            QStringLiteral("text:note-citation")};
        // The citation comes before the note's body, so the index taken here serves both. Indices
        // start at 0.
        if (name == u"text:note-citation") citation_.clear(), inCitation_ = true, note_ = noteCount_++;
        if (skipped.contains(name) && name != u"text:note-citation") {
            skipDepth_ = 1;
            // The title and description of a frame are its pictures' alternative text.
            if (!frames_.empty() && (name == u"svg:title" || name == u"svg:desc"))
                altTarget_ = name == u"svg:title" ? &frames_.back().title : &frames_.back().description;
            return;
        }
        if (name == u"text:p" || name == u"text:h") {
            std::optional<int> level;
            if (name == u"text:h")
                level = a.value(QStringLiteral("text:outline-level")).value_or(QStringLiteral("1")).toInt();
            startParagraph(a, level);
        } else if (name == u"text:span") {
            // Pushed even without a style name, so that each end of a span removes its own entry.
            spans_.push_back(a.value(QStringLiteral("text:style-name")).value_or(QString()));
        } else if (name == u"text:a") {
            links_.push_back(a.value(QStringLiteral("xlink:href")).value_or(QString()));
        } else if (name == u"text:s") {
            // The count is 1 when absent, so text:c="3" gives three spaces; zero, negative and
            // unreadable counts also give one.
            addText(QString(
                std::clamp(a.value(QStringLiteral("text:c")).value_or(QStringLiteral("1")).toInt(), 1, 1000), u' '));
        } else if (name == u"text:tab") {
            addText(QStringLiteral("\t"));
        } else if (name == u"text:line-break") {
            // Qt breaks the line at this character without starting a new block.
            addText(QString(QChar::LineSeparator));
        } else if (name == u"text:list") {
            ListContext list;
            list.style = a.value(QStringLiteral("text:style-name")).value_or(QString());
            const bool continues = a.value(QStringLiteral("text:continue-numbering")) == QStringLiteral("true");
            // Numbering resumes only at the top level and only in the same list style: if the last
            // list ended at 3, the next item here becomes 4.
            if (listStack_.empty() && continues && list.style == lastTopList_.style)
                list.counter = lastTopList_.counter;
            listStack_.push_back(list);
        } else if (name == u"text:list-item" || name == u"text:list-header") {
            if (!listStack_.empty()) {
                ListContext& list = listStack_.back();
                // A list header counts as already marked, so its paragraphs show no bullet or
                // number.
                list.itemStarted = name == u"text:list-header";
                // The first item takes the counter from 0 to 1. An item with a start value of 5 is
                // number 5, and the one after it is 6.
                if (auto start = a.value(QStringLiteral("text:start-value")))
                    list.counter = start->toInt();
                else
                    ++list.counter;
            }
        } else if (name == u"table:table") {
            // A table inside a cell is not built as a table. Its depth is counted, its rows and
            // cells are ignored, and its paragraphs fall into the cell around it.
            if (!tables_.empty() && tables_.back().inCell) {
                ++nestedTables_;
                return;
            }
            tables_.push_back({});
        } else if (nestedTables_ > 0) {
            // Paragraphs, spans, links and lists are handled further up and still pass through a
            // nested table. What comes below, frames and note bodies included, is left out here,
            // and end() ignores the same elements so that the stacks stay even.
            return;
        } else if (name == u"table:table-row" && !tables_.empty()) {
            tables_.back().row.clear();
            tables_.back().column = 0;
        } else if (name == u"table:table-cell" && !tables_.empty()) {
            count(tally_.addCells());
            TableContext& t = tables_.back();
            t.cell = AB::Cell{};
            t.cell.span =
                std::clamp(a.value(QStringLiteral("table:number-columns-spanned")).value_or("1").toInt(), 1, 1000);
            const int down =
                std::clamp(a.value(QStringLiteral("table:number-rows-spanned")).value_or("1").toInt(), 1, 100000);
            if (t.downSpan.size() < t.column + static_cast<std::size_t>(t.cell.span))
                t.downSpan.resize(t.column + static_cast<std::size_t>(t.cell.span), 0);
            // A cell spanning three rows leaves 2 here. The covered cells below it in the next two
            // rows take one off each and stay as empty cells; after that the column is free.
            for (int i = 0; i < t.cell.span; ++i) t.downSpan[t.column + static_cast<std::size_t>(i)] = down - 1;
            t.inCell = true;
        } else if (name == u"table:covered-table-cell" && !tables_.empty()) {
            count(tally_.addCells());
            TableContext& t = tables_.back();
            // Under a cell spanning rows, a continued cell stays as an empty cell; beside a cell
            // spanning columns, it is part of that cell.
            if (t.column < t.downSpan.size() && t.downSpan[t.column] > 0) {
                --t.downSpan[t.column];
                t.row.push_back(AB::Cell{{AB::Paragraph{}}, 1});
            }
            ++t.column;
        } else if (name == u"draw:frame") {
            frameWidth_ = length(a.value(QStringLiteral("svg:width")));
            frameHeight_ = length(a.value(QStringLiteral("svg:height")));
            frames_.emplace_back();
            frames_.back().box = frameBox(a);
        } else if (name == u"draw:image") {
            // Placed where the frame ends, when its title and description (after the image)
            // are known.
            const QString href = a.value(QStringLiteral("xlink:href")).value_or(QString());
            if (frames_.empty())
                picture(href, QString());
            else
                frames_.back().images.push_back(href);
        } else if (name == u"draw:text-box") {
            // Pushed even when the frame draws nothing, which keeps this stack level with the open
            // text boxes.
            boxes_.push_back(frames_.empty() ? std::nullopt : frames_.back().box);
            sinks_.push_back(Sink::textBox);
            // The paragraph holding the box is put aside so that the box starts with an empty
            // stack. At its end, all open paragraphs are closed, which would otherwise include the
            // holder.
            savedParas_.push_back(std::move(paras_));
            paras_.clear();
        } else if (name == u"text:note-body") {
            sinks_.push_back(Sink::note);
            savedParas_.push_back(std::move(paras_));
            paras_.clear();
            // Makes end() put the note's mark before the first paragraph only.
            firstNoteParagraph_ = true;
            noteTables_ = tables_.size();
        }
    }

    void end(const QString& name) {
        if (skipDepth_ > 0) {
            if (--skipDepth_ == 0) altTarget_ = nullptr;
            return;
        }
        if (!inBody_) {
            if ((name == u"style:style" || name == u"style:default-style") && inStyle_) {
                // The later of two styles with the same family and name replaces the earlier.
                styles_[styleKey_] = style_;
                inStyle_ = false;
            }
            if (name == u"style:master-page") masterName_.clear();
            return;
        }
        if (name == u"office:text") {
            inBody_ = false;
            return;
        }
        // Outside a running text this name is empty and matches no element. The open paragraphs
        // are closed first, while their sink is still on the stack, and the slot is filled before
        // the saved blocks return, because pageParagraphs() reads the current ones.
        if (name == pageTextName_) {
            while (!paras_.empty()) finishParagraph();
            if (std::optional<std::vector<DocParagraph>>* slot = pageTextSlot(name)) *slot = pageParagraphs();
            blocks_ = std::move(savedBlocks_);
            savedBlocks_.clear();
            pageTextName_.clear();
            sinks_.pop_back();
            inBody_ = false;
            return;
        }
        if (name == u"text:note-citation") {
            inCitation_ = false;
        } else if (name == u"text:p" || name == u"text:h") {
            if (sinks_.back() == Sink::note && firstNoteParagraph_ && !paras_.empty()) {
                auto& runs = paras_.back().paragraph.runs;
                // Has to happen before finishParagraph() moves the paragraph away. A note cited as
                // "1" starts with a superscript "1" and a plain space.
                runs.insert(runs.begin(), {AB::Run{citation_, noteMark(QTextCharFormat()), {}},
                                           AB::Run{QStringLiteral(" "), {}, {}}});
                firstNoteParagraph_ = false;
            }
            finishParagraph();
        } else if (name == u"text:span") {
            if (!spans_.empty()) spans_.pop_back();
        } else if (name == u"text:a") {
            if (!links_.empty()) links_.pop_back();
        } else if (name == u"text:list") {
            if (!listStack_.empty()) {
                // Only a top-level list is remembered, with its final number, for a later list
                // that continues it.
                if (listStack_.size() == 1) lastTopList_ = listStack_.back();
                listStack_.pop_back();
            }
        } else if (name == u"table:table") {
            if (nestedTables_ > 0) {
                --nestedTables_;
                return;
            }
            if (tables_.empty()) return;
            TableContext t = std::move(tables_.back());
            tables_.pop_back();
            if (!DocLimits::admit(DocLimits::cells(t.rows, t.widest), tableCells_))
                throw OfficeError::tooLarge(part_ + QStringLiteral(" holds more table cells than a document may"));
            // A table from which no row was kept leaves no block.
            if (!t.table.rows.empty()) blocks_.emplace_back(std::move(t.table));
        } else if (nestedTables_ > 0) {
            return;
        } else if (name == u"table:table-cell" && !tables_.empty()) {
            TableContext& t = tables_.back();
            // Closes a paragraph still open while the cell counts as open, so that it lands in
            // this cell.
            finishParagraph();
            // Every cell ends up with at least one paragraph, even if nothing was read for it.
            if (t.cell.paragraphs.empty()) t.cell.paragraphs.push_back({});
            t.column += static_cast<std::size_t>(t.cell.span);
            t.row.push_back(std::move(t.cell));
            t.cell = AB::Cell{};
            t.inCell = false;
        } else if (name == u"table:table-row" && !tables_.empty()) {
            TableContext& t = tables_.back();
            countRow(t);
            // A row in which no cell was kept still counts towards the table's size but adds no
            // row.
            if (!t.row.empty()) t.table.rows.push_back(std::move(t.row));
            t.row.clear();
        } else if (name == u"draw:frame") {
            if (!frames_.empty()) {
                // Taken off the stack before its pictures are placed, while the frame's width and
                // height are still set; picture() needs both, so they are reset only afterwards.
                const Frame frame = std::move(frames_.back());
                frames_.pop_back();
                const QString title = frame.title.simplified();
                for (const QString& href : frame.images)
                    picture(href, title.isEmpty() ? frame.description.simplified() : title);
            }
            frameWidth_.reset();
            frameHeight_.reset();
        } else if (name == u"draw:text-box" || name == u"text:note-body") {
            while (!paras_.empty()) finishParagraph();
            // The box and the sink go only after the loop above, since finishParagraph() consults
            // both to place each paragraph.
            if (name == u"draw:text-box" && !boxes_.empty()) boxes_.pop_back();
            sinks_.pop_back();
            // The paragraph that held the note or box is open again, and the text after it
            // continues there.
            paras_ = std::move(savedParas_.back());
            savedParas_.pop_back();
        }
    }

    void characters(const QString& text) {
        // Takes only text directly inside the title or description. Both tests use the same limit:
        // a text of 4095 characters may still receive a piece of 4096, so the length can reach
        // 8191 but grows no further.
        if (skipDepth_ == 1 && altTarget_ && altTarget_->size() < kMaxAltText)
            altTarget_->append(text.left(kMaxAltText));
        if (skipDepth_ > 0 || !inBody_) return;
        if (inCitation_) {
            // The reference mark in the text.
            citation_ += text;
            if (paras_.empty() || text.isEmpty()) return;
            count(tally_.addCharacters(text.size()));
            AB::append(paras_.back().paragraph, {text, noteMark(charFormat()), {}});
            return;
        }
        addText(text);
    }

    ZipReader zip_;
    QString part_;
    DocLimits::Tally tally_;
    std::int64_t tableCells_ = 0;  // of every table so far, as laid out
    std::map<QString, Style> styles_;
    std::map<QString, QString> fontFaces_;
    std::map<QString, std::map<int, ListLevel>> lists_;
    Style style_;
    QString styleKey_;
    bool inStyle_ = false;
    QString listStyle_;

    bool inBody_ = false;
    int skipDepth_ = 0;
    int nestedTables_ = 0;
    std::vector<ParaContext> paras_;
    // Grows and shrinks together with the sinks above the body's: one entry for each open note or
    // text box.
    std::vector<std::vector<ParaContext>> savedParas_;
    std::vector<Sink> sinks_;
    std::vector<QString> spans_;
    std::vector<QString> links_;
    std::vector<ListContext> listStack_;
    ListContext lastTopList_;
    std::vector<TableContext> tables_;
    std::optional<double> frameWidth_, frameHeight_;
    // The open frames: their pictures, placed when the frame ends with its title (or else its
    // description) as their alternative text.
    struct Frame {
        std::vector<QString> images;
        QString title, description;
        std::optional<DocTextBox> box;
    };
    static constexpr qsizetype kMaxAltText = 4096;
    std::vector<Frame> frames_;
    // Set only while a frame's title or description is being skipped, and null otherwise.
    QString* altTarget_ = nullptr;
    DocumentPictures pictures_;
    QString citation_;
    bool inCitation_ = false;
    bool firstNoteParagraph_ = false;

    std::vector<AB::Block> blocks_;
    std::vector<AB::Paragraph> notes_;
    int note_ = 0;  // the index of the note whose citation or body is being read
    int noteCount_ = 0;
    std::size_t noteTables_ = 0;  // the tables open where the note's text began
    // Paragraphs of text boxes, waiting until the paragraph that holds the box is in the body.
    std::vector<AB::Paragraph> boxed_;
    std::vector<std::optional<DocTextBox>> boxes_;  // of the open text boxes

    std::optional<double> pageWidth_;  // the first page layout's text width, points
    std::map<QString, MasterPage> masters_;
    QString masterName_;  // of the master page being read
    QString firstMasterDefined_;
    QString pageTextName_;  // the element of the running text being read
    std::vector<AB::Block> savedBlocks_;
    std::optional<QString> firstMaster_;  // the first body paragraph's master page ("" none)
};

}  // namespace

// Each call has a Reader of its own, so no styles, counts or notes pass from one document to the
// next.
std::unique_ptr<QTextDocument> attributed(const QByteArray& package) { return Reader(package).run(); }

}  // namespace zelk::OdtReader
