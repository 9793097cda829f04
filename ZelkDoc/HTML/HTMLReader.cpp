/*
 * Turns the bytes of an HTML page into a DocModel. model() decodes the bytes, removes an XML
 * declaration, lets libxml2 parse the text as UTF-8 and has a Builder walk the tree; without a
 * tree it falls back to tag-stripped plain text. The Builder gathers inline text as runs and
 * flushes them into blocks at block boundaries, and each table cell is walked by a Builder of its
 * own. They share one LocalPictures and one cell count, so both limits hold for the whole
 * document. A picture file must pass resolve() before it is read.
 */
#include "ZelkDoc/HTML/HTMLReader.h"

#include "ZelkDoc/Files/SourceFile.h"
#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Image/PictureDecoder.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkDoc/Model/DocLimits.h"
#include "ZelkDoc/PlainText/PlainTextReader.h"
#include "ZelkPlatform/Text/TextEncoding.h"

#include <QImage>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace zelk::HTMLReader {

namespace {

using TextEncoding::OnError;

// ---- small text helpers ------------------------------------------------------------

QString lenientUtf8(const QByteArray& bytes) {
    return TextEncoding::decode(bytes, TextEncoding::utf8, OnError::replace).value_or(QString());
}

// Percent escapes decoded; an invalid escape or a result that is not UTF-8 fails.
std::optional<QString> percentDecoded(const QString& text) {
    // Qt's decoder does not report a broken escape, so a percent sign without two hex digits after
    // it, as in "100%.png", is caught here first.
    static const QRegularExpression invalidEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    if (invalidEscape.match(text).hasMatch()) return std::nullopt;
    return TextEncoding::decode(QByteArray::fromPercentEncoding(text.toUtf8()), TextEncoding::utf8, OnError::fail);
}

// Swift-style signed integer: optional sign, digits only, within 64 bits.
std::optional<std::int64_t> parseInteger(const QString& text) {
    const std::string s = text.toStdString();
    std::string_view v(s);
    bool negative = false;
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::string digits;
    // std::from_chars takes a minus but no plus, so the sign is cut off and only a minus is put
    // back: "+5" is read as "5". A lone sign, an empty text or "5px" has already been refused.
    digits.reserve(v.size() + 1);
    if (negative) digits.push_back('-');
    digits.append(v);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Digits alone can still exceed 64 bits: 9223372036854775808 sets ec and gives nothing.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The whole text must be a number, so "50%" and "120px" give nothing. std::from_chars also takes
// "inf" and "nan", so a caller needs a range test of its own, as image() has.
std::optional<double> parseDecimal(const QString& text) {
    const std::string s = text.toStdString();
    if (s.empty()) return std::nullopt;
    const char* begin = s.data();
    if (*begin == '+') ++begin;
    double value = 0;
    const auto [end, ec] = std::from_chars(begin, s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// White space as ICU's \s: tab, line feed, form feed, carriage return, every Z character.
bool isCollapsible(QChar c) {
    const char16_t u = c.unicode();
    if (u == u'\t' || u == u'\n' || u == u'\f' || u == u'\r') return true;
    // The no-break space U+00A0 is a space separator too, so it collapses with the others.
    const QChar::Category cat = c.category();
    return cat == QChar::Separator_Space || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph;
}

// Each stretch of white space becomes one space, also at the ends: "\n a  b " gives " a b ". The
// outer spaces must stay here, since they may part this text from the word in a neighbouring
// inline element; trimmed() removes them at the ends of a paragraph.
QString collapseWhiteSpace(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool inSpace = false;
    for (QChar c : text) {
        if (isCollapsible(c)) {
            if (!inSpace) out += u' ';
            inSpace = true;
        } else {
            out += c;
            inSpace = false;
        }
    }
    return out;
}

bool isNewlineChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimmedOfWhiteSpaceAndNewlines(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    // isSpace() leaves no gap for the line breaks: isNewlineChar names them outright. Text of
    // white space alone ends with begin equal to end and gives an empty string, which flush()
    // relies on.
    auto isWs = [](QChar c) { return c.isSpace() || isNewlineChar(c); };
    while (begin < end && isWs(text[begin])) ++begin;
    while (end > begin && isWs(text[end - 1])) --end;
    return text.sliced(begin, end - begin);
}

// ---- libxml2 access ----------------------------------------------------------------

void initParserOnce() {
    // The parser's global state is set up once per process, even when several threads read their
    // first page together.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

struct DocCloser {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// Copies the text, so the caller still frees a string that libxml2 allocated. Null gives a null
// QString.
QString fromXml(const xmlChar* s) { return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString(); }

QString elementName(const xmlNode* node) { return fromXml(node->name).toLower(); }

// Names are compared without regard to case, so `name` must be given in lower case. A missing
// attribute answers nothing, while one without a value answers an empty string; callers such as
// the one for alt text keep the two apart.
std::optional<QString> attribute(const xmlNode* node, const char* name) {
    for (const xmlAttr* a = node->properties; a; a = a->next) {
        if (!a->name || QByteArray(reinterpret_cast<const char*>(a->name)).toLower() != name) continue;
        xmlChar* value = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a));
        QString out = fromXml(value);
        xmlFree(value);
        return out;
    }
    return std::nullopt;
}

// Joins the text of all descendants and drops their tags, with white space as it stands in the
// source. libxml2 allocates the result, so it is freed after the copy.
QString stringValue(const xmlNode* node) {
    xmlChar* value = xmlNodeGetContent(node);
    QString out = fromXml(value);
    xmlFree(value);
    return out;
}

// First element of the given name in document order, without recursion.
const xmlNode* firstElement(const xmlNode* root, const char* name) {
    const xmlNode* node = root;
    while (node) {
        if (node->type == XML_ELEMENT_NODE && node->name &&
            QByteArray(reinterpret_cast<const char*>(node->name)).toLower() == name)
            return node;
        if (node->children) {
            node = node->children;
            continue;
        }
        while (node && node != root && !node->next) node = node->parent;
        // Climbing stops at `root`, so its own siblings are not searched.
        if (!node || node == root) return nullptr;
        node = node->next;
    }
    return nullptr;
}

// ---- the walk ----------------------------------------------------------------------

const std::set<QString>& blockTags() {
    // A tag in this set ends the paragraph before it and starts anew after it. Tags in neither
    // this set nor skipTags() count as inline, and their children join the running paragraph. Rows
    // and cells are absent because collect() and row() find them inside a table.
    static const std::set<QString> tags = {
        QStringLiteral("p"),       QStringLiteral("div"),    QStringLiteral("section"),
        QStringLiteral("article"), QStringLiteral("main"),   QStringLiteral("header"),
        QStringLiteral("footer"),  QStringLiteral("nav"),    QStringLiteral("aside"),
        QStringLiteral("h1"),      QStringLiteral("h2"),     QStringLiteral("h3"),
        QStringLiteral("h4"),      QStringLiteral("h5"),     QStringLiteral("h6"),
        QStringLiteral("ul"),      QStringLiteral("ol"),     QStringLiteral("li"),
        QStringLiteral("table"),   QStringLiteral("pre"),    QStringLiteral("blockquote"),
        QStringLiteral("hr"),      QStringLiteral("figure"), QStringLiteral("figcaption"),
        QStringLiteral("body"),    QStringLiteral("html"),   QStringLiteral("dl"),
        QStringLiteral("dt"),      QStringLiteral("dd"),     QStringLiteral("address"),
    };
    return tags;
}

const std::set<QString>& skipTags() {
    // An element named here is dropped with everything in it, so the text inside a form goes too.
    // The title inside head is not lost, since model() looks it up separately.
    static const std::set<QString> tags = {
        QStringLiteral("script"),   QStringLiteral("style"),    QStringLiteral("head"),   QStringLiteral("noscript"),
        QStringLiteral("template"), QStringLiteral("iframe"),   QStringLiteral("object"), QStringLiteral("embed"),
        QStringLiteral("svg"),      QStringLiteral("button"),   QStringLiteral("form"),   QStringLiteral("input"),
        QStringLiteral("select"),   QStringLiteral("textarea"),
    };
    return tags;
}

// libxml2 stops nesting at 256 levels without its "huge" option; this bound keeps the
// walk finite whatever the parser hands over.
constexpr int maxDepth = 512;

// Walks one subtree, the page's body or a single table cell. The caller runs block(), then flush()
// for text still pending after the last block tag, then takes `blocks`. Inline text waits in runs_
// until a block boundary, so whatever adds a block must flush first or the order of the document
// is lost.
class Builder {
public:
    struct Style {
        bool bold = false;
        bool italic = false;
        bool underline = false;
        bool strikethrough = false;
        bool code = false;
        std::optional<QString> link;
    };

    // `tableCells` counts the cells of every table of the document, nested ones included;
    // `pictures` are the document's local pictures.
    Builder(LocalPictures* pictures, std::int64_t* tableCells) : pictures_(pictures), tableCells_(tableCells) {}

    std::vector<DocBlock> blocks;

    // Visits the children and not the node itself, so a td or body given as the start is not
    // handled as an element.
    void block(const xmlNode* node, int depth) {
        for (const xmlNode* child = node->children; child; child = child->next) visit(child, Style{}, depth + 1);
    }

    void flush() {
        DocParagraph paragraph = DocParagraph(std::move(runs_)).normalized();
        // A moved-from vector need not be empty, so it is cleared before new runs are added.
        runs_.clear();
        // White space alone makes no block and, because this comes before the counter is raised,
        // uses up no list number.
        if (trimmedOfWhiteSpaceAndNewlines(paragraph.plainText()).isEmpty()) return;
        if (listStack_.empty()) {
            blocks.push_back(DocBlock::paragraph(trimmed(paragraph)));
            return;
        }
        // Text flushed while a list is open becomes an item of the innermost list. The counter
        // holds the last number given, so it is raised before use: from 0, the first item gets 1.
        ListEntry& list = listStack_.back();
        ++list.counter;
        DocListItem item;
        item.ordered = list.ordered;
        // Levels start at 0: an item in a list nested in another has two entries on the stack and
        // gets level 1.
        item.level = static_cast<std::int64_t>(listStack_.size()) - 1;
        if (list.ordered) item.number = list.counter;
        item.paragraph = trimmed(paragraph);
        blocks.push_back(DocBlock::listItem(std::move(item)));
    }

private:
    struct ListEntry {
        bool ordered = false;
        std::int64_t counter = 0;
    };

    // Cuts spaces from the start of the first run and the end of the last. Only the plain space is
    // cut, so a line feed from a br stays. With a single run, `first` and `last` are the same
    // string, so its size is read again after the first cut.
    static DocParagraph trimmed(const DocParagraph& paragraph) {
        DocParagraph out = paragraph;
        if (!out.runs.empty()) {
            QString& first = out.runs.front().text;
            qsizetype lead = 0;
            while (lead < first.size() && first[lead] == u' ') ++lead;
            first.remove(0, lead);
            QString& last = out.runs.back().text;
            qsizetype end = last.size();
            while (end > 0 && last[end - 1] == u' ') --end;
            last.truncate(end);
        }
        return out.normalized();
    }

    void appendRun(QString text, const Style& style) {
        DocRun run(std::move(text));
        run.bold = style.bold;
        run.italic = style.italic;
        run.underline = style.underline;
        run.strikethrough = style.strikethrough;
        run.code = style.code;
        run.link = style.link;
        runs_.push_back(std::move(run));
    }

    void children(const xmlNode* node, const Style& style, int depth) {
        for (const xmlNode* child = node->children; child; child = child->next) visit(child, style, depth + 1);
    }

    void visit(const xmlNode* node, const Style& style, int depth) {
        // Content nested deeper than this is left out without an error.
        if (depth > maxDepth) return;
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            const QString text = collapseWhiteSpace(fromXml(node->content));
            if (text.isEmpty()) return;
            // A lone space is dropped at the start of a paragraph, which removes the indentation
            // between block tags, and after a run that already ends in a space. Otherwise it is
            // kept, so that "<b>a</b> <i>b</i>" does not become "ab".
            if (text == u" " && (runs_.empty() || runs_.back().text.endsWith(u' '))) return;
            appendRun(text, style);
            return;
        }
        if (node->type != XML_ELEMENT_NODE || !node->name) return;
        const QString name = elementName(node);
        if (name.isEmpty() || skipTags().count(name)) return;

        // The copy lets formatting add up on the way down and end with its element: in
        // "<b>a<i>b</i>c</b>", b is bold and italic, c bold only.
        Style inner = style;
        if (name == u"strong" || name == u"b")
            inner.bold = true;
        else if (name == u"em" || name == u"i" || name == u"cite")
            inner.italic = true;
        else if (name == u"u" || name == u"ins")
            inner.underline = true;
        else if (name == u"s" || name == u"strike" || name == u"del")
            inner.strikethrough = true;
        else if (name == u"code" || name == u"kbd" || name == u"tt" || name == u"samp")
            inner.code = true;
        else if (name == u"a") {
            const auto href = attribute(node, "href");
            // Other targets, such as "#top" or a relative path, set no link; the text itself is
            // kept.
            if (href && (href->startsWith(QStringLiteral("http")) || href->startsWith(QStringLiteral("mailto:"))))
                inner.link = *href;
        }

        if (name == u"br") {
            appendRun(QStringLiteral("\n"), Style{});
            return;
        }
        if (name == u"img") {
            // The paragraph is broken only when there is a picture to show. One that cannot be
            // read leaves the text around it in one piece.
            if (auto picture = image(node)) {
                flush();
                blocks.push_back(DocBlock::image(std::move(*picture)));
            }
            return;
        }
        if (!blockTags().count(name)) {
            children(node, inner, depth);
            return;
        }

        if (name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6') {
            flush();
            // For "h3" the character '3' minus '0' gives level 3.
            const std::int64_t level = name[1].unicode() - u'0';
            children(node, inner, depth);
            // The runs are taken directly instead of through flush(), which would make them a
            // paragraph or, inside a list, an item.
            DocParagraph heading = trimmed(DocParagraph(std::move(runs_)).normalized());
            runs_.clear();
            if (!heading.isEmpty()) blocks.push_back(DocBlock::heading(level, std::move(heading)));
        } else if (name == u"ul" || name == u"ol") {
            // Text before a nested list still belongs to the outer item, so it is flushed before
            // the new entry goes on the stack. For the same reason the last item is flushed before
            // the entry comes off: afterwards it would be counted in the outer list.
            flush();
            ListEntry entry{name == u"ol", 0};
            if (const auto start = attribute(node, "start"))
                if (const auto value = parseInteger(*start))
                    entry.counter = std::clamp<std::int64_t>(*value, -1'000'000, 1'000'000) - 1;
            listStack_.push_back(entry);
            children(node, inner, depth);
            flush();
            listStack_.pop_back();
        } else if (name == u"pre") {
            flush();
            // Taken as one string instead of through visit(), which would collapse the spaces and
            // line breaks. Formatting inside is lost. Only line breaks are cut at the ends, so the
            // first line keeps its indentation.
            QString text = stringValue(node);
            qsizetype begin = 0;
            qsizetype end = text.size();
            while (begin < end && isNewlineChar(text[begin])) ++begin;
            while (end > begin && isNewlineChar(text[end - 1])) --end;
            blocks.push_back(DocBlock::code(text.sliced(begin, end - begin)));
        } else if (name == u"blockquote") {
            flush();
            // Taken after the flush, so the text before the quote is not counted in it. Blocks
            // added from this index on are the quote's.
            const std::size_t from = blocks.size();
            children(node, inner, depth);
            flush();
            // Only paragraphs become quotes. Headings, list items, code and tables keep their
            // kind, as do the quotes an inner blockquote has already made.
            for (std::size_t i = from; i < blocks.size(); ++i)
                if (auto* p = blocks[i].as<DocBlock::Paragraph>()) blocks[i] = DocBlock::quote(std::move(p->paragraph));
        } else if (name == u"hr") {
            flush();
            blocks.push_back(DocBlock::horizontalRule());
        } else if (name == u"table") {
            // The table's text goes into builders of its own, so it does not touch runs_; what
            // stands before the table must be flushed to come before it.
            flush();
            if (auto t = table(node, depth)) blocks.push_back(DocBlock::table(std::move(*t)));
        } else {
            flush();
            children(node, inner, depth);
            flush();
        }
    }

    std::optional<DocImage> image(const xmlNode* node) const {
        const auto src = attribute(node, "src");
        if (!src) return std::nullopt;
        std::optional<DocImage> picture;
        const qsizetype comma = src->indexOf(u',');
        // Only the part after the first comma is data. A "data:" reference without a comma goes on
        // to picture(), where resolve() refuses its scheme.
        if (src->startsWith(QStringLiteral("data:")) && comma >= 0) {
            const QString header = src->left(comma);
            const QString payload = src->mid(comma + 1);
            QByteArray data;
            if (header.contains(QStringLiteral(";base64"))) {
                // toLatin1() cannot carry every character, so a payload with anything beyond ASCII
                // is refused before the conversion.
                for (QChar c : payload)
                    if (c.unicode() > 0x7F) return std::nullopt;
                auto decoded =
                    QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded) return std::nullopt;
                data = std::move(*decoded);
            } else {
                // Without base64 the payload must decode to UTF-8 text; binary bytes written as
                // escapes give no picture.
                const auto text = percentDecoded(payload);
                if (!text) return std::nullopt;
                data = text->toUtf8();
            }
            picture = pictures_->fromData(data);
        } else {
            picture = pictures_->picture(*src);
        }
        if (!picture) return std::nullopt;
        if (const auto width = attribute(node, "width"))
            if (const auto w = parseDecimal(*width); w && *w > 0 && *w < 100'000) {
                // The width is in CSS pixels, 96 to the inch, and 0.75 turns it into points, 72 to
                // the inch. The height follows in proportion: a picture of 400 by 200 with
                // width="200" becomes 150 by 75. A height attribute is not looked at, and std::max
                // keeps a width of zero from being a divisor.
                const double defaultWidth = picture->displayWidth;
                const double defaultHeight = picture->displayHeight;
                picture->displayWidth = *w * 0.75;
                picture->displayHeight = (defaultHeight * *w / std::max(1.0, defaultWidth)) * 0.75;
            }
        // A missing alt stays nothing, while alt="" becomes an empty text.
        picture->altText = attribute(node, "alt");
        return picture;
    }

    std::optional<DocTable> table(const xmlNode* node, int depth) {
        DocTable out;
        Spans spans;
        collect(node, false, out, depth + 1, spans);
        // A table without a single cell gives no block, since row() adds no empty rows.
        if (out.rows.empty()) return std::nullopt;
        // Short rows are completed when the table is laid out: a wide first row over many
        // short ones is counted as the grid it becomes.
        if (!DocLimits::admit(DocLimits::cells(out), *tableCells_)) throw DocIOError::tooLarge();
        return out;
    }

    // The cells of earlier rows that reach down into the next, by the grid column they
    // start at: the rows they still take and their column span.
    struct Span {
        // 0 means that no cell from above takes this column in the next row.
        std::int64_t rows = 0;
        std::int64_t columns = 1;
    };
    using Spans = std::vector<Span>;

    // Cells span rows only inside their row group (head, body or foot).
    void collect(const xmlNode* node, bool inHead, DocTable& out, int depth, Spans& spans) const {
        if (depth > maxDepth) return;
        for (const xmlNode* child = node->children; child; child = child->next) {
            if (child->type != XML_ELEMENT_NODE || !child->name) continue;
            const QString name = elementName(child);
            if (name == u"thead" || name == u"tbody" || name == u"tfoot") {
                // A fresh set of spans for each group keeps a tall cell in the head from reaching
                // into the body. Rows directly in the table share the set of the table itself.
                Spans group;
                collect(child, name == u"thead", out, depth + 1, group);
            } else if (name == u"tr") {
                row(child, inHead, out, depth + 1, spans);
            } else {
                // Rows are looked for through other elements as well. Cells are read by row(), so
                // a nested table's rows do not come up here but go to that cell's own builder.
                collect(child, inHead, out, depth + 1, spans);
            }
        }
    }

    // Places the row's cells on the table's grid, with p as the column the next cell starts at. If
    // row one is A with rowspan 2 and then B, A leaves one row at column 0. In row two, which
    // holds only C, through() first adds a continuation at column 0 and moves p to 1, where C
    // lands.
    void row(const xmlNode* node, bool inHead, DocTable& out, int depth, Spans& spans) const {
        std::vector<DocTableCell> cells;
        bool hasDataCell = false;
        bool hasHeaderCell = false;
        std::int64_t p = 0;
        // Where cells from above go on through the row, their continuations.
        const auto through = [&] {
            // Repeats because cells reaching down may stand side by side; it stops at the first
            // free column.
            for (auto at = static_cast<std::size_t>(p); at < spans.size() && spans[at].rows > 0;
                 at = static_cast<std::size_t>(p)) {
                --spans[at].rows;
                DocTableCell continuation({}, spans[at].columns);
                continuation.continuesAbove = true;
                cells.push_back(std::move(continuation));
                p += spans[at].columns;
            }
        };
        for (const xmlNode* child = node->children; child; child = child->next) {
            if (child->type != XML_ELEMENT_NODE || !child->name) continue;
            const QString name = elementName(child);
            if (name != u"td" && name != u"th") continue;
            hasDataCell = hasDataCell || name == u"td";
            hasHeaderCell = hasHeaderCell || name == u"th";
            // Must come before the cell is placed, as columns taken from above push it to the
            // right.
            through();
            DocTableCell c = cell(child, depth + 1);
            // A cell over the start of one from above ends that one (overlapping cells of a
            // malformed table).
            for (std::int64_t k = p; k < p + c.colSpan && static_cast<std::size_t>(k) < spans.size(); ++k)
                spans[static_cast<std::size_t>(k)].rows = 0;
            if (const auto down = attribute(child, "rowspan")) {
                const auto value = parseInteger(*down);
                // This row counts as the first, so rowspan="3" leaves 2 for the rows below. A
                // missing, malformed or smaller value spans nothing. `spans` grows just to the
                // last column where such a cell starts, not to the width of the table.
                if (value && *value >= 2) {
                    if (spans.size() <= static_cast<std::size_t>(p)) spans.resize(static_cast<std::size_t>(p) + 1);
                    spans[static_cast<std::size_t>(p)] = {std::min<std::int64_t>(*value, 65534) - 1, c.colSpan};
                }
            }
            p += c.colSpan;
            cells.push_back(std::move(c));
        }
        // After the row's own cells: empty cells up to each place that a cell from above
        // still takes.
        for (through(); static_cast<std::size_t>(p) < spans.size(); through()) {
            const auto next = std::find_if(spans.begin() + static_cast<std::ptrdiff_t>(p), spans.end(),
                                           [](const Span& span) { return span.rows > 0; });
            if (next == spans.end()) break;
            for (; p < next - spans.begin(); ++p) cells.push_back(DocTableCell::fromText(QString()));
        }
        // A row without cells is left out. No span has been used up by then, because each use adds
        // a continuation.
        if (cells.empty()) return;
        // A row of th cells alone counts as a header even outside a thead; a th beside a td does
        // not make one.
        const bool header = inHead || (hasHeaderCell && !hasDataCell);
        out.rows.push_back(std::move(cells));
        // Only header rows in an unbroken stretch from the top are counted. With headerRows at 1,
        // a header row at index 3 after data rows leaves it at 1.
        if (header && static_cast<std::int64_t>(out.rows.size()) - 1 == out.headerRows) ++out.headerRows;
    }

    // A cell holds paragraphs only. A table nested in it (pages laid out in tables often hold
    // their whole text so) gives its cells' paragraphs row by row, and preformatted text its
    // lines, so that their text stays in the cell; pictures and rules are left out.
    static void addToCell(const DocBlock& b, std::vector<DocParagraph>& paragraphs) {
        if (const auto* h = b.as<DocBlock::Heading>()) {
            paragraphs.push_back(h->paragraph);
        } else if (const auto* p = b.as<DocBlock::Paragraph>()) {
            paragraphs.push_back(p->paragraph);
        } else if (const auto* li = b.as<DocListItem>()) {
            paragraphs.push_back(li->paragraph);
        } else if (const auto* q = b.as<DocBlock::Quote>()) {
            paragraphs.push_back(q->paragraph);
        } else if (const auto* c = b.as<DocBlock::Code>()) {
            for (const QString& line : c->text.split(QLatin1Char('\n'))) {
                DocRun run(line);
                run.code = true;
                paragraphs.push_back(DocParagraph({run}));
            }
        } else if (const auto* t = b.as<DocTable>()) {
            // Empty paragraphs are skipped here, since cell() gives a cell without content one and
            // they would pile up as blank lines.
            for (const auto& row : t->rows)
                for (const DocTableCell& inner : row)
                    for (const DocParagraph& paragraph : inner.paragraphs)
                        if (!paragraph.plainText().isEmpty()) paragraphs.push_back(paragraph);
        }
    }

    // The inner builder has its own runs and list stack, so a cell inside a list does not take
    // part in its numbering. The picture store and cell count are passed on, so that nesting does
    // not get round the limits.
    DocTableCell cell(const xmlNode* node, int depth) const {
        Builder inner(pictures_, tableCells_);
        inner.block(node, depth);
        inner.flush();
        DocTableCell out;
        for (const DocBlock& b : inner.blocks) addToCell(b, out.paragraphs);
        // A cell built here has at least one paragraph, even when the source leaves it empty.
        if (out.paragraphs.empty()) out.paragraphs.push_back(DocParagraph::fromText(QString(), DocAlignment::left));
        out.colSpan = 1;
        if (const auto span = attribute(node, "colspan")) {
            const auto value = parseInteger(*span);
            // "0", "abc" and "1" all mean one column, and "500" is cut to 60, which bounds how
            // wide one cell can make the grid.
            out.colSpan = (!value || *value < 2) ? 1 : std::min<std::int64_t>(*value, 60);
        }
        return out;
    }

    // Neither pointer is owned; both targets must outlive the builder and those made for its
    // cells.
    LocalPictures* pictures_;
    std::int64_t* tableCells_;
    std::vector<DocRun> runs_;
    std::vector<ListEntry> listStack_;
};

// ---- local files -------------------------------------------------------------------

std::optional<std::string> realPath(const std::string& path) {
    // Given null, realpath allocates the result itself, so it is released with free(). A path that
    // does not exist fails, so what comes back existed at that moment.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// Made only by resolve(), so holding one means that the path was inside the base folder when
// checked.
struct Resolved {
    std::string path;
};

// Steps up to the prefix check: the canonical candidate inside the canonical base.
std::optional<Resolved> resolve(const QString& reference, const QString& baseFolder) {
    const QString ref = trimmedOfWhiteSpaceAndNewlines(reference);
    static const QRegularExpression schemePattern(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    const QRegularExpressionMatch scheme = schemePattern.match(ref);
    QString path;
    if (scheme.hasMatch()) {
        // Any scheme but file: is refused, so web addresses are not fetched. A relative name with
        // a colon after its first letters, such as "a:b.png", counts as a scheme too.
        if (scheme.captured(0).toLower() != u"file:") return std::nullopt;
        const QUrl url(ref, QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
        // toLocalFile() decodes the percent escapes itself; decoding again would spoil a name that
        // holds a percent sign.
        path = url.toLocalFile();
    } else {
        // The query and fragment are cut before decoding, so an escaped mark stays in the name:
        // "a%23b.png?v=2" becomes "a%23b.png" and then "a#b.png".
        qsizetype cut = ref.size();
        for (QChar stop : {QChar(u'?'), QChar(u'#')}) {
            const qsizetype at = ref.indexOf(stop);
            if (at >= 0) cut = std::min(cut, at);
        }
        path = ref.left(cut);
        // If the escapes are not valid, the text is used as written, so a file named "100%.png" is
        // still found.
        if (const auto decoded = percentDecoded(path)) path = *decoded;
    }
    // A null character would end the path early in the C calls below, so that another path than
    // the given one would be looked up.
    if (path.isEmpty() || path.contains(QChar(u'\0'))) return std::nullopt;
    if (baseFolder.isEmpty() || baseFolder.contains(QChar(u'\0'))) return std::nullopt;

    const auto base = realPath(baseFolder.toStdString());
    if (!base) return std::nullopt;
    std::string prefix = *base;
    // The closing slash makes the comparison stop at a folder boundary: with base "/docs/a", the
    // prefix "/docs/a/" does not match "/docs/ab/x.png".
    if (prefix.empty() || prefix.back() != '/') prefix += '/';

    const std::string raw = path.toStdString();
    // An absolute reference is taken as it is and must pass the same check.
    const std::string joined = raw.front() == '/' ? raw : prefix + raw;
    // ".." and links are resolved before the comparison; comparing the joined text would let
    // "../x.png" through. The size test also refuses the base folder itself.
    const auto candidate = realPath(joined);
    if (!candidate || candidate->size() <= prefix.size() || candidate->compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    return Resolved{*candidate};
}

// The same conditions the read applies, a regular file within the size limit, for callers that
// want only the path.
bool acceptableFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_size >= 0 && st.st_size <= maxImageFileBytes;
}

// The bytes of a resolved picture file, read through one descriptor opened along its path.
std::optional<QByteArray> readResolved(const Resolved& resolved) {
    // The path had no link when it was checked, so meeting one now means it changed.
    try {
        return SourceFile::readNoFollow(QString::fromStdString(resolved.path), maxImageFileBytes);
    } catch (const DocIOError&) {
        // A file that is missing, changed or too large costs the document that picture, not the
        // whole read.
        return std::nullopt;
    }
}

}  // namespace

// ---- public operations -------------------------------------------------------------

QString decode(const QByteArray& bytes) {
    // Only the first 2048 bytes are searched. The cut may fall inside a character, hence the
    // lenient decoding. Lower case lets the pattern find both charset="UTF-8" and a content
    // attribute with "text/html; charset=windows-1252".
    const QString window = lenientUtf8(bytes.left(2048)).toLower();
    static const QRegularExpression charsetPattern(QStringLiteral("charset\\s*=\\s*[\"']?([a-z0-9_\\-]+)"),
                                                   QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = charsetPattern.match(window);
    if (!match.hasMatch()) return PlainTextReader::decode(bytes);
    const auto converter = TextEncoding::converterForCharset(match.captured(1).toLatin1());
    if (!converter) return PlainTextReader::decode(bytes);
    // Strict decoding tests the declaration: if the bytes do not fit the declared character set,
    // it is ignored and the plain text rules decide.
    if (auto text = TextEncoding::decode(bytes, converter->constData(), OnError::fail)) return *text;
    return PlainTextReader::decode(bytes);
}

// A byte order mark and white space before the declaration go with it. Text without a declaration,
// or with one that is not closed, comes back unchanged, leading white space included.
QString stripXMLDeclaration(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QChar(0xFEFF) || text[i].isSpace())) ++i;
    if (QStringView(text).sliced(i).startsWith(QStringLiteral("<?xml"))) {
        const qsizetype close = text.indexOf(QStringLiteral("?>"), i);
        if (close >= 0) return text.mid(close + 2);
    }
    return text;
}

std::optional<QString> localImageURL(const QString& reference, const QString& baseFolder) {
    const auto resolved = resolve(reference, baseFolder);
    if (!resolved) return std::nullopt;
    struct stat st {};
    // Answers a plain canonical path, not a file: address. The contents are not looked at, so a
    // file that is no picture passes too.
    if (::stat(resolved->path.c_str(), &st) != 0 || !acceptableFile(st)) return std::nullopt;
    return QString::fromStdString(resolved->path);
}

std::optional<QByteArray> readLocalImage(const QString& reference, const QString& baseFolder) {
    const auto resolved = resolve(reference, baseFolder);
    if (!resolved) return std::nullopt;
    return readResolved(*resolved);
}

std::optional<DocImage> pictureFromBytes(const QByteArray& bytes) {
    const std::optional<QSize> stored = PictureDecoder::declaredSize(bytes);
    // Multiplied in 64 bits, since two int sides can overflow an int. Bytes whose size cannot be
    // told also take this way.
    if (!stored || std::int64_t(stored->width()) * stored->height() <= maxPagePicturePixels)
        return ImageCodec::picture(bytes, {});
    // Larger than a page shows: averaged down as it is read, shown at its own size.
    const double f = std::sqrt(double(maxPagePicturePixels) / (double(stored->width()) * double(stored->height())));
    const QSize limit(std::max(1, int(stored->width() * f)), std::max(1, int(stored->height() * f)));
    std::optional<QImage> image = PictureDecoder::decodeToFit(bytes, limit);
    if (!image || image->isNull()) return std::nullopt;
    bool opaque = true;
    // Looks for the first pixel that is not fully opaque and stops there. Without an alpha channel
    // no pixel is read; with one, the rows must be in a 32-bit format for the cast to hold.
    for (int y = 0; opaque && y < image->height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image->constScanLine(y));
        for (int x = 0; opaque && x < image->width(); ++x) opaque = !image->hasAlphaChannel() || qAlpha(row[x]) == 255;
    }
    if (opaque && image->hasAlphaChannel()) *image = image->convertToFormat(QImage::Format_RGB32);
    // The size comes from the stored picture, not the reduced one, so averaging down does not
    // change the layout: 4000 pixels across are shown as 2000 units wide.
    return ImageCodec::docImage(*image, stored->width() * 0.5, stored->height() * 0.5, opaque);
}

LocalPictures::LocalPictures(std::optional<QString> baseFolder) : baseFolder_(std::move(baseFolder)) {}

std::optional<DocImage> LocalPictures::picture(const QString& reference) {
    if (!baseFolder_) return std::nullopt;
    const auto resolved = resolve(reference, *baseFolder_);
    if (!resolved) return std::nullopt;
    // The key is the canonical path, so "a.png" and "./a.png" are read and decoded once. A failure
    // stays in the map as an empty entry and is not tried again.
    const auto [at, fresh] = byPath_.try_emplace(resolved->path);
    if (fresh) {
        if (const auto bytes = readResolved(*resolved)) at->second = pictureFromBytes(*bytes);
    }
    return counted(at->second);
}

std::optional<DocImage> LocalPictures::fromData(const QByteArray& bytes) {
    // The key is the data itself, so the same picture embedded twice is decoded once.
    const auto [at, fresh] = byData_.try_emplace(bytes);
    if (fresh) at->second = pictureFromBytes(bytes);
    return counted(at->second);
}

std::optional<DocImage> LocalPictures::counted(std::optional<DocImage> picture) {
    // Counts every reference, also one answered from the maps, since each puts its picture into
    // the document. A picture of half the limit passes twice, and the third reference throws.
    if (picture) referencedBytes_ += picture->data.size();
    if (referencedBytes_ > DocLimits::maxPictureBytes) throw DocIOError::tooLarge();
    return picture;
}

DocModel model(const QByteArray& bytes, const std::optional<QString>& baseFolder) {
    initParserOnce();
    // Whatever the page was written in, the parser gets UTF-8, which matches the encoding named in
    // the call below.
    const QByteArray utf8 = stripXMLDeclaration(decode(bytes)).toUtf8();
    std::unique_ptr<xmlDoc, DocCloser> doc;
    // htmlReadMemory takes its length as an int; longer text goes to the fallback.
    if (utf8.size() <= INT_MAX) {
        // No network, no external entities, no entity expansion, nesting and sizes within
        // the parser's default limits; the declared character set was settled above.
        constexpr int options =
            HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_IGNORE_ENC;
        doc.reset(htmlReadMemory(utf8.constData(), static_cast<int>(utf8.size()), nullptr, "UTF-8", options));
    }
    if (!doc) {
        static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
        QString text = lenientUtf8(bytes);
        // A space instead of nothing keeps words apart: "a<br>b" becomes "a b".
        text.replace(tag, QStringLiteral(" "));
        return PlainTextReader::model(text);
    }

    DocModel out;
    out.bodyFontSize = 11;
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root) {
        if (const xmlNode* title = firstElement(root, "title")) {
            const QString text = trimmedOfWhiteSpaceAndNewlines(stringValue(title));
            if (!text.isEmpty()) out.title = text;
        }
        const xmlNode* body = firstElement(root, "body");
        std::int64_t tableCells = 0;
        // Both outlive the builder, which keeps pointers to them, and are new for each document,
        // so one page does not use up the limits of the next.
        LocalPictures pictures(baseFolder);
        Builder builder(&pictures, &tableCells);
        builder.block(body ? body : root, 0);
        // Text after the last block tag is still pending and would be lost without this.
        builder.flush();
        out.blocks = std::move(builder.blocks);
    }
    // Without a title element, a heading serves as the title only if it is the very first block;
    // it stays in the text as well.
    if (!out.title && !out.blocks.empty())
        if (const auto* h = out.blocks.front().as<DocBlock::Heading>()) out.title = h->paragraph.plainText();
    return out;
}

}  // namespace zelk::HTMLReader
