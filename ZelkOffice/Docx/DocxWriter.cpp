/*
 * Renders a document model as WordprocessingML and packs it into the bytes of a DOCX file. The
 * entry point creates one builder, whose constructor fixes page geometry, body font size and font
 * names, and then has it walk the blocks once. That walk also queues pictures, hands out
 * relationship ids and records ordered lists, so the numbering, relationships and media must be
 * written after it. Notes come after the body and have their own set of link relationships,
 * swapped in while they are rendered. Fragments are plain strings joined in schema order, because
 * Word is strict about the order of child elements. Lengths are in twips (a twentieth of a point),
 * font sizes in half-points, border widths in eighths of a point and drawing sizes in EMU.
 */
#include "ZelkOffice/Docx/DocxWriter.h"

#include "ZelkDoc/Markup/LinkFilter.h"
#include "ZelkDoc/Markup/XMLEsc.h"
#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkOffice/Docx/Internal/DocxFiles.h"
#include "ZelkOffice/Package/OPC.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/Internal/OfficeFile.h"
#include "ZelkOffice/Package/OfficeImage.h"
#include "ZelkOffice/Package/ZipWriter.h"
#include "ZelkOffice/Text/FontNameMapper.h"
#include "ZelkOffice/Text/TextWidth.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace zelk::DocxWriter {

namespace {

using std::int64_t;
// Serves as the open upper bound for rounding and as the value at which column sums saturate.
constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();

const QString declaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");

namespace Namespace {
// documentXML() declares these five prefixes on its root element, so the fragments built by the
// helpers use them without declaring them again. The notes part declares just w and r, so what is
// written into a note has to get by with those two.
const QString w = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString r = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString wp = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing");
const QString a = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main");
const QString pic = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/picture");
}  // namespace Namespace

namespace RelType {
const QString styles = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles");
const QString numbering =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering");
const QString settings = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings");
const QString hyperlink =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink");
const QString image = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/image");
const QString footnotes =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes");
}  // namespace RelType

// The word-processing application's own compatibility settings.
const QString compatibilityURI = QStringLiteral("http://schemas.microsoft.com/office/word");

// Locale-independent decimal text of an integer.
QString num(int64_t value) {
    // The longest 64-bit value, with its minus sign, has 20 characters, so the conversion cannot
    // run out of room and its error code needs no check. to_chars writes no terminating zero,
    // hence the length taken from the returned pointer.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// Measures are turned into file units here. Callers that write into a limited attribute pass its
// range as lo and hi; the others leave the full integer range open.
int64_t nearest(double value, int64_t lo = std::numeric_limits<int64_t>::min(), int64_t hi = int64Max) {
    return SafeInt::round(value, lo, hi);
}

// Starts with a space, so calls can be chained straight after an element name or another
// attribute. It takes integers, which need no escaping; text values go through XMLEsc::attr
// instead.
QString attr(const char* name, int64_t value) {
    return QLatin1Char(' ') + QLatin1String(name) + QStringLiteral("=\"") + num(value) + QLatin1Char('"');
}

// Left yields nothing: none of the paragraph styles written by stylesXML() sets an alignment, so
// leaving the element out already means left. Word's name for justified text is "both".
QString alignment(DocAlignment value) {
    switch (value) {
        case DocAlignment::left:
            return {};
        case DocAlignment::center:
            return QStringLiteral("<w:jc w:val=\"center\"/>");
        case DocAlignment::right:
            return QStringLiteral("<w:jc w:val=\"right\"/>");
        case DocAlignment::justify:
            return QStringLiteral("<w:jc w:val=\"both\"/>");
    }
    // Reached for a value outside the enumeration, which is then treated like left.
    return {};
}

// A paragraph property, so the break travels with the paragraph that starts the new page. In the
// schema it comes after w:pStyle and before numbering, borders, shading, tabs and indent, and the
// callers insert it at that place.
const QString pageBreakMarker = QStringLiteral("<w:pageBreakBefore/>");

// A text box's paragraph keeps the box's fill and outline as its shading and borders, so
// that text coloured for the box stays readable; then the paragraph's tab stops. In the
// order Word's schema puts them, after the page break and before the indent.
QString boxAndTabs(const DocParagraph& p) {
    QString out;
    if (p.box && p.box->outline) {
        // Border widths are in eighths of a point: an outline of 0.75 points gives 6. The bounds 2
        // and 96 stand for a quarter of a point and 12 points.
        const int64_t size = nearest(p.box->outlineWidth * 8, 2, 96);
        out += QStringLiteral("<w:pBdr>");
        for (const char* side : {"top", "left", "bottom", "right"})
            out += QStringLiteral("<w:") + QLatin1String(side) + QStringLiteral(" w:val=\"single\"") +
                   attr("w:sz", size) + QStringLiteral(" w:space=\"4\" w:color=\"") + p.box->outline->hex() +
                   QStringLiteral("\"/>");
        out += QStringLiteral("</w:pBdr>");
    }
    // Independent of the outline: a box may have a fill without borders. The value "clear" means
    // no pattern, so the fill colour alone is seen.
    if (p.box && p.box->fill)
        out += QStringLiteral("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"") + p.box->fill->hex() +
               QStringLiteral("\"/>");
    QString tabs;
    for (const DocTabStop& stop : p.tabs) {
        // Positions that are zero, negative or not finite are dropped before rounding, since the
        // lower bound of 1 would otherwise turn them into a stop at the very margin.
        if (!std::isfinite(stop.position) || stop.position <= 0) continue;
        const char* kind = stop.kind == DocTabStop::Kind::right    ? "right"
                           : stop.kind == DocTabStop::Kind::center ? "center"
                                                                   : "left";
        // Points to twips, so a stop at 36 points is written as 720. The upper bound 31680 is 22
        // inches, the largest measure Word works with.
        tabs += QStringLiteral("<w:tab w:val=\"") + QLatin1String(kind) + u'"' +
                attr("w:pos", nearest(stop.position * 20, 1, 31680)) + QStringLiteral("/>");
    }
    // The container is written when at least one stop was kept, so a paragraph whose stops were
    // all dropped gets no empty w:tabs.
    if (!tabs.isEmpty()) out += QStringLiteral("<w:tabs>") + tabs + QStringLiteral("</w:tabs>");
    return out;
}

// Both arguments are finished XML and are not escaped here. The properties must already be in
// schema order; when they are empty, w:pPr is left out altogether.
QString paragraph(const QString& properties, const QString& content) {
    QString out = QStringLiteral("<w:p>");
    if (!properties.isEmpty()) out += QStringLiteral("<w:pPr>") + properties + QStringLiteral("</w:pPr>");
    out += content;
    out += QStringLiteral("</w:p>");
    return out;
}

// The sum of the spans of the widest row, saturating instead of overflowing.
int64_t columnCount(const DocTable& table) {
    int64_t widest = 0;
    for (const auto& row : table.rows) {
        int64_t sum = 0;
        for (const DocTableCell& cell : row) {
            // The test comes before the addition because signed overflow is undefined in C++. With
            // a sum of 10 and a span of the largest integer, 10 exceeds the maximum minus the
            // span, so the sum is set to the maximum instead of wrapping.
            if (cell.colSpan > 0 && sum > int64Max - cell.colSpan)
                sum = int64Max;
            else if (cell.colSpan > 0 || sum >= std::numeric_limits<int64_t>::min() - cell.colSpan)
                sum += cell.colSpan;
        }
        widest = std::max(widest, sum);
    }
    return widest;
}

// One colour that w:highlight can name. The hex text has to be in the exact form DocColor::hex()
// returns, because the lookup compares strings character by character.
struct HighlightRow {
    const char* hex;
    const char* name;
};

// w:highlight accepts a fixed set of names and no free colours. White is not in the table, so a
// white highlight is written as shading like other unnamed colours.
constexpr std::array<HighlightRow, 15> highlightNames = {{
    {"FFFF00", "yellow"},
    {"00FF00", "green"},
    {"00FFFF", "cyan"},
    {"FF00FF", "magenta"},
    {"0000FF", "blue"},
    {"FF0000", "red"},
    {"000080", "darkBlue"},
    {"008080", "darkCyan"},
    {"008000", "darkGreen"},
    {"800080", "darkMagenta"},
    {"800000", "darkRed"},
    {"808000", "darkYellow"},
    {"808080", "darkGray"},
    {"C0C0C0", "lightGray"},
    {"000000", "black"},
}};

// Exact matches only: FFFF00 gives "yellow", while FFFF01 gives nothing and run() falls back to a
// shading fill with the exact colour.
std::optional<QString> highlightName(const DocColor& color) {
    const QString hex = color.hex();
    for (const HighlightRow& row : highlightNames) {
        if (hex == QLatin1String(row.hex)) return QString::fromLatin1(row.name);
    }
    return std::nullopt;
}

// Formats and bullets repeat every three levels through the level modulo 3: levels 0, 3 and 6 are
// decimal, 1, 4 and 7 use letters, 2, 5 and 8 roman numerals.
constexpr std::array<const char*, 3> numberFormats = {"decimal", "lowerLetter", "lowerRoman"};
constexpr std::array<char16_t, 3> bulletCharacters = {u'\u2022', u'\u25E6', u'\u25AA'};
// Multiples of the body size for heading levels 1 to 6. With an 11 point body (22 half-points),
// level 2 becomes 31.9, rounded to 32 half-points or 16 points.
constexpr std::array<double, 6> headingFactors = {1.75, 1.45, 1.25, 1.1, 1.0, 1.0};
// In the order the schema gives the children of w:tblBorders. Both the table style and the tables
// themselves loop over this array, so reordering it would put both out of order.
constexpr std::array<const char*, 6> tableEdges = {"top", "left", "bottom", "right", "insideH", "insideV"};

// The hyperlink target written for a link, or nothing when the link stays plain text.
std::optional<QString> sanitizedURL(const QString& link) {
    // Surrounding blanks are removed first, because the checks below look at the start of the
    // text. An empty link and one that points inside the document (starting with #) become plain
    // text.
    QString text = link.trimmed();
    if (text.isEmpty() || text.startsWith(u'#')) return std::nullopt;
    if (text.toLower().startsWith(QLatin1String("www."))) text.prepend(QLatin1String("http://"));
    // A relationship target must be absolute, with a scheme the system's one link filter allows.
    const std::optional<QString> scheme = LinkFilter::schemeOf(text);
    if (!scheme || !LinkFilter::allowsScheme(*scheme)) return std::nullopt;

    // RFC 3986 unreserved and reserved characters and the escapes already there stay as they
    // are; a percent sign that starts no escape is encoded like everything else.
    static const QRegularExpression escape(QStringLiteral("%[0-9A-Fa-f]{2}"));
    // Built from alternating pieces: the text between escapes is encoded, the escapes are copied.
    // For "a b%20c%" the pieces are "a b", "%20" and "c%", giving "a%20b%20c%25". Encoding the
    // whole text at once would turn the existing %20 into %2520.
    QString target;
    qsizetype done = 0;
    // Encodes from the end of the last escape up to `to`. It does not move `done` itself; the loop
    // does that after copying the escape.
    const auto encodePiece = [&](qsizetype to) {
        target += QString::fromLatin1(text.mid(done, to - done).toUtf8().toPercentEncoding(":/?#[]@!$&'()*+,;="));
    };
    for (auto it = escape.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        encodePiece(match.capturedStart());
        target += match.captured();
        done = match.capturedEnd();
    }
    // The rest after the last escape, or the whole text when it contains none.
    encodePiece(text.size());
    // The final check sees the encoded form, which is what would go into the relationships part. A
    // refusal leaves the link's text without a hyperlink.
    if (!LinkFilter::writableTarget(target)) return std::nullopt;
    return target;
}

// A picture waiting to be stored. The name has no folder: imageRun() puts "media/" before it for
// the relationship, which is relative to the word folder, and data() puts "word/media/" before it
// for the package entry. The two must agree.
struct DocxMedia {
    QString name;
    QByteArray data;
    DocImageFormat format = DocImageFormat::png;
};

// One ordered list as body() found it. numberingXML() writes it twice, as an abstract definition
// under abstractId and as an instance under numId that points to that definition; list items refer
// to numId.
struct OrderedList {
    int64_t abstractId = 0;
    int64_t numId = 0;
    int64_t level = 0;
    int64_t start = 1;
    std::optional<DocListLabel> label;  // of the list's level, as its first item shows it
};

// The state of one write: page geometry, body fonts, relationship ids, queued pictures and
// the ordered lists the body started.
class DocxBuilder {
public:
    explicit DocxBuilder(const DocModel& model);

    // Has to run first and once: it fills media_, rels_ and orderedLists_, and a second run would
    // queue the same pictures and lists again.
    QString body();
    QString documentXML(const QString& body) const;
    // Depends on the model and on what the constructor set, not on the body, so it may be called
    // at any point.
    QString stylesXML() const;
    // Call after body(): a list that is not yet recorded would leave its items pointing to a
    // number instance that does not exist.
    QString numberingXML() const;
    QString settingsXML() const;
    // Call after body() and, if there are notes, after addFootnotesRelationship(), as it gives the
    // relationships collected so far.
    QString relsXML() const { return rels_.xml(); }
    const std::vector<DocxMedia>& media() const { return media_; }
    // The notes part and the relationships of its links; empty without notes. After body().
    QString footnotesXML();
    QString footnotesRelsXML() const { return noteRels_.xml(); }
    // Meaningful after footnotesXML(), which is what fills the notes' relationships.
    bool hasNoteLinks() const { return noteRels_.count() > 0; }
    // For use when the notes part is really written; otherwise the document would refer to a part
    // that the package lacks.
    void addFootnotesRelationship() { rels_.add(RelType::footnotes, QStringLiteral("footnotes.xml")); }

    static bool containsJapanese(const DocModel& model);

private:
    QString codeBlock(QString text, bool pageBreakBefore) const;
    int64_t newOrderedList(int64_t level, int64_t start, const std::optional<QString>& label);
    QString abstractNum(int64_t id, bool ordered, int64_t startLevel, int64_t start,
                        const std::optional<DocListLabel>& label = std::nullopt) const;

    QString runs(const DocParagraph& paragraph, bool forceBold);
    QString run(const DocRun& run, bool forceBold, bool isLink);
    QString runFonts(const QString& fontName);
    static QString runContent(const QString& text);
    QString linkId(const QString& target);

    DocTable limitColumns(const DocTable& table) const;
    std::vector<int64_t> columnWidths(const DocTable& table, int64_t columns) const;
    QString table(const DocTable& table);
    // `restart` is the top cell of a vertical merge and `continued` a cell covered from above.
    // `none` writes no merge element.
    enum class VerticalMerge { none, restart, continued };
    QString tableCell(const std::vector<DocParagraph>& paragraphs, int64_t width, int64_t span, bool header,
                      VerticalMerge merge = VerticalMerge::none);
    QString imageParagraph(const DocImage& image, bool pageBreakBefore);
    QString imageRun(const DocImage& image, double textWidth);

    // A copy, so the builder does not depend on the caller's model staying alive.
    DocModel model_;
    // The relationships of the part being written: the document's, except while footnotesXML() has
    // swapped in those of the notes. linkIds_ belongs to it and must be swapped along with it.
    OPC::RelsBuilder rels_;
    std::vector<DocxMedia> media_;
    // Page sides and margin in twips. The constructor sets them once, and the limits for indents,
    // tables and pictures are derived from them.
    int64_t pageW_ = 0;
    int64_t pageH_ = 0;
    int64_t margin_ = 0;
    // Body size in half-points. The document defaults carry it, and run() leaves out a size equal
    // to it.
    int64_t bodyHalfPoints_ = 22;
    QString latinFont_;
    QString eastAsiaFont_;
    bool hasJapanese_ = false;
    // Relationship id by link target, so that a target used repeatedly in one part has a single
    // relationship.
    QHash<QString, QString> linkIds_;
    OPC::RelsBuilder noteRels_;  // the links of the notes part
    QHash<QString, QString> noteLinkIds_;
    // Counts the pictures written so far. The number becomes the drawing's id, which should not
    // occur twice in a document.
    int64_t drawingId_ = 0;
    // Keeps misses as well: a name that maps to no family is stored as an empty value and is not
    // looked up again.
    QHash<QString, std::optional<FontNameMapper::Family>> fontCache_;
    // In the order the lists were started. The ids are derived from the position, so entries must
    // not be removed or reordered.
    std::vector<OrderedList> orderedLists_;
};

DocxBuilder::DocxBuilder(const DocModel& model) : model_(model) {
    Size page = DocModel::a4;
    // The given size is used when both sides are above 36 and below 20000 points; otherwise the
    // whole size falls back to A4, so one bad side never mixes with a good one. A NaN fails both
    // comparisons and takes the same path.
    if (model.pageSize) {
        const Size& given = *model.pageSize;
        const auto inRange = [](double side) { return side > 36 && side < 20000; };
        if (inRange(given.width) && inRange(given.height)) page = given;
    }
    pageW_ = nearest(page.width * 20);
    pageH_ = nearest(page.height * 20);
    const int64_t shortSide = std::min(pageW_, pageH_);
    // 1134 twips are about 2 cm. Below 6804, which is six times that, the margin shrinks to a
    // sixth of the shorter side: 6000 gives 1000. At least two thirds of the page width therefore
    // remain for text, and later divisions by the text width are never by zero.
    margin_ = shortSide < 6804 ? shortSide / 6 : 1134;

    // A size that is not a finite number is taken as 11 points.
    const double size = std::isfinite(model.bodyFontSize) ? std::clamp(model.bodyFontSize, 6.0, 72.0) : 11.0;
    // Half-points allow steps of half a point, so 10.5 points become 21. The bounds 12 and 144 are
    // the clamped 6 and 72 points in that unit.
    bodyHalfPoints_ = nearest(2 * size, 12, 144);

    latinFont_ = QStringLiteral("Arial");
    eastAsiaFont_ = QStringLiteral("Yu Gothic");
    // The body font replaces one of the two defaults, the East Asian or the Latin one, depending
    // on its family; the other keeps its default. An unknown name changes neither.
    if (model.bodyFontName) {
        if (const auto family = FontNameMapper::family(*model.bodyFontName)) {
            const FontNameMapper::Family portable = FontNameMapper::portable(*family);
            if (portable.isEastAsian)
                eastAsiaFont_ = portable.name;
            else
                latinFont_ = portable.name;
        }
    }
    hasJapanese_ = containsJapanese(model);

    // Present in each package, whatever the model contains. The targets are relative to the word
    // folder, where data() stores these parts.
    rels_.add(RelType::styles, QStringLiteral("styles.xml"));
    rels_.add(RelType::numbering, QStringLiteral("numbering.xml"));
    rels_.add(RelType::settings, QStringLiteral("settings.xml"));
}

bool DocxBuilder::containsJapanese(const DocModel& model) { return model.containsJapanese(); }

QString DocxBuilder::body() {
    const std::vector<DocBlock>& blocks = model_.blocks;
    // Page breaks at the end are cut off: a break is written together with the block that follows
    // it, and here none does.
    size_t end = blocks.size();
    while (end > 0 && blocks[end - 1].kind() == DocBlock::Kind::pageBreak) --end;

    QString out;
    // A rough guess per block that saves reallocations; the text may grow beyond it.
    out.reserve(qsizetype(end) * 96);
    // The list that is running at one level. A default entry is unused, which makes the next item
    // at that level start a list.
    struct ListEntry {
        bool used = false;
        bool ordered = false;
        int64_t numId = 0;
    };
    // Indexed by level, with the last item's level at the end. Blocks other than list items clear
    // it, so an ordered item after a paragraph starts a new list with its own number instance.
    std::vector<ListEntry> listStack;
    // Word joins tables that follow each other directly into one, so the writer has to know when a
    // separating paragraph is needed.
    bool previousWasTable = false;
    // A page break seen but not yet written. The next block takes it over in the form that suits
    // its kind, after which it is reset.
    bool pageBreak = false;

    for (size_t i = 0; i < end; ++i) {
        const DocBlock& block = blocks[i];
        const DocBlock::Kind kind = block.kind();
        if (kind == DocBlock::Kind::pageBreak) {
            // A break directly after a break stands alone on its page.
            if (pageBreak) out += QStringLiteral("<w:p><w:pPr><w:pageBreakBefore/></w:pPr></w:p>");
            pageBreak = true;
            // The break ends the running lists. An ordered list going on after it becomes a new
            // one that starts at its first item's number, so numbers given by the model carry on.
            listStack.clear();
            previousWasTable = false;
            // Skips the resets at the end of the loop, which would clear the pending break.
            continue;
        }
        const QString marker = pageBreak ? pageBreakMarker : QString();

        switch (kind) {
            case DocBlock::Kind::heading: {
                const auto& heading = *block.as<DocBlock::Heading>();
                // stylesXML() defines Heading1 to Heading6; a level outside that range would name
                // a style that does not exist.
                const int64_t level = std::clamp<int64_t>(heading.level, 1, 6);
                out += paragraph(QStringLiteral("<w:pStyle w:val=\"Heading") + num(level) + QStringLiteral("\"/>") +
                                     marker + alignment(heading.paragraph.alignment),
                                 runs(heading.paragraph, false));
                break;
            }
            case DocBlock::Kind::paragraph: {
                const DocParagraph& para = block.as<DocBlock::Paragraph>()->paragraph;
                QString props = marker + boxAndTabs(para);
                if (std::isfinite(para.indent) && para.indent > 0) {
                    // An indent may take three quarters of the text width, which leaves a quarter
                    // for the text. On a page 11906 twips wide with margins of 1134 the limit is
                    // 9638 * 3 / 4 = 7228.
                    const int64_t limit = (pageW_ - 2 * margin_) * 3 / 4;
                    props += QStringLiteral("<w:ind") + attr("w:left", nearest(para.indent * 20, 0, limit)) +
                             QStringLiteral("/>");
                }
                props += alignment(para.alignment);
                out += paragraph(props, runs(para, false));
                break;
            }
            case DocBlock::Kind::listItem: {
                const DocListItem& item = *block.as<DocListItem>();
                const int64_t level = std::clamp<int64_t>(item.level, 0, 8);
                // Growing adds unused entries for the skipped levels; shrinking forgets the deeper
                // ones. With ordered items at levels 0, 1, 0, 1 the last one starts a new list,
                // while the third continues the first.
                listStack.resize(size_t(level) + 1);
                ListEntry& entry = listStack[size_t(level)];
                // A switch between bullets and numbers at the same level starts a new list too,
                // because the two need different number instances.
                if (!entry.used || entry.ordered != item.ordered) {
                    // Bulleted items share instance 1. An ordered list takes its start from its
                    // first item, with 1 when that has no number and 0 in place of a negative one.
                    // Numbers and labels of later items in the list are not read, since Word
                    // counts on by itself.
                    const int64_t numId =
                        item.ordered ? newOrderedList(level, item.number ? std::max<int64_t>(*item.number, 0) : 1, item.label)
                                     : 1;
                    entry = {true, item.ordered, numId};
                }
                out += paragraph(QStringLiteral("<w:pStyle w:val=\"ListParagraph\"/>") + marker +
                                     QStringLiteral("<w:numPr><w:ilvl w:val=\"") + num(level) +
                                     QStringLiteral("\"/><w:numId w:val=\"") + num(entry.numId) +
                                     QStringLiteral("\"/></w:numPr>") + alignment(item.paragraph.alignment),
                                 runs(item.paragraph, false));
                break;
            }
            case DocBlock::Kind::quote: {
                const DocParagraph& para = block.as<DocBlock::Quote>()->paragraph;
                out += paragraph(QStringLiteral("<w:pStyle w:val=\"Quote\"/>") + marker + alignment(para.alignment),
                                 runs(para, false));
                break;
            }
            case DocBlock::Kind::code:
                out += codeBlock(block.as<DocBlock::Code>()->text, pageBreak);
                break;
            case DocBlock::Kind::table:
                // A table has no page-break property, so a pending break needs a paragraph before
                // it. That paragraph also separates the table from one before the break. Without a
                // break, two tables in a row get an empty paragraph with no spacing after it.
                if (pageBreak)
                    out += QStringLiteral("<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>");
                else if (previousWasTable)
                    out += QStringLiteral("<w:p><w:pPr><w:spacing w:after=\"0\"/></w:pPr></w:p>");
                out += table(*block.as<DocTable>());
                break;
            case DocBlock::Kind::image:
                out += imageParagraph(*block.as<DocImage>(), pageBreak);
                break;
            case DocBlock::Kind::horizontalRule:
                // A rule is an empty paragraph with a bottom border. Its mark is set to 4 points
                // (8 half-points), so that the line it stands on stays low.
                out += QStringLiteral("<w:p><w:pPr>") + marker +
                       QStringLiteral(
                           "<w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"A6A6A6\"/></w:pBdr>"
                           "<w:spacing w:before=\"120\" w:after=\"240\"/><w:rPr><w:sz w:val=\"8\"/>"
                           "<w:szCs w:val=\"8\"/></w:rPr></w:pPr></w:p>");
                break;
            case DocBlock::Kind::pageBreak:
                break;
        }
        // Reset after the block has been written, because the branches above still read the
        // pending break.
        pageBreak = false;
        previousWasTable = kind == DocBlock::Kind::table;
        if (kind != DocBlock::Kind::listItem) listStack.clear();
    }
    // Word expects a paragraph after a table that ends the body.
    if (previousWasTable) out += QStringLiteral("<w:p/>");
    // A model without visible blocks still gives a body with one paragraph.
    if (out.isEmpty()) out = QStringLiteral("<w:p/>");
    return out;
}

QString DocxBuilder::codeBlock(QString text, bool pageBreakBefore) const {
    // Each line feed at the end is removed with the carriage return before it: "x\r\n\n" becomes
    // "x\r\n" and then "x". A carriage return at the end with no line feed after it stays and is
    // written as a line break.
    while (text.endsWith(u'\n')) {
        text.chop(1);
        if (text.endsWith(u'\r')) text.chop(1);
    }
    QString out = QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"SourceCode\"/>");
    if (pageBreakBefore) out += pageBreakMarker;
    out += QStringLiteral("</w:pPr>");
    // The whole block is one paragraph whose lines are split by breaks, so the border and shading
    // of the style enclose it as a single box. Empty code keeps its paragraph but gets no run.
    if (!text.isEmpty()) out += QStringLiteral("<w:r>") + runContent(text) + QStringLiteral("</w:r>");
    out += QStringLiteral("</w:p>");
    return out;
}

// Takes the finished body as an argument instead of rendering it, so the walk over the blocks is
// not repeated.
QString DocxBuilder::documentXML(const QString& body) const {
    QString out = declaration;
    out.reserve(body.size() + 1024);
    out += QStringLiteral("<w:document xmlns:w=\"") + Namespace::w + QStringLiteral("\" xmlns:r=\"") + Namespace::r +
           QStringLiteral("\" xmlns:wp=\"") + Namespace::wp + QStringLiteral("\" xmlns:a=\"") + Namespace::a +
           QStringLiteral("\" xmlns:pic=\"") + Namespace::pic + QStringLiteral("\"><w:body>");
    out += body;
    // The section properties must be the last child of w:body. They apply to the whole document,
    // since no other section is written.
    out += QStringLiteral("<w:sectPr><w:pgSz") + attr("w:w", pageW_) + attr("w:h", pageH_);
    // The sides are already written as they are; the attribute tells Word and its printing that
    // the wide shape is meant as landscape.
    if (pageH_ < pageW_) out += QStringLiteral(" w:orient=\"landscape\"");
    out += QStringLiteral("/><w:pgMar") + attr("w:top", margin_) + attr("w:right", margin_) +
           attr("w:bottom", margin_) + attr("w:left", margin_) + attr("w:header", margin_ / 2) +
           attr("w:footer", margin_ / 2) + QStringLiteral(" w:gutter=\"0\"/>");
    out += QStringLiteral("<w:cols w:space=\"425\"/><w:docGrid w:linePitch=\"360\"/></w:sectPr></w:body></w:document>");
    return out;
}

// ---- styles, numbering, settings

QString DocxBuilder::stylesXML() const {
    const auto h = static_cast<double>(bodyHalfPoints_);
    const auto size = [](int64_t value) {
        return QStringLiteral("<w:sz w:val=\"") + num(value) + QStringLiteral("\"/><w:szCs w:val=\"") + num(value) +
               QStringLiteral("\"/>");
    };
    // Code is set a little smaller than the body: 22 half-points give 19.8, rounded to 20, so 10
    // points.
    const int64_t code = nearest(0.9 * h);
    const QString codeFonts = QStringLiteral(
        "<w:rFonts w:ascii=\"Courier New\" w:eastAsia=\"MS Gothic\" w:hAnsi=\"Courier New\" w:cs=\"Courier New\"/>");
    // Font names may come from the model, and characters such as an ampersand would break the
    // attribute, so they are escaped once for the uses below.
    const QString latin = XMLEsc::attr(latinFont_);
    const QString eastAsia = XMLEsc::attr(eastAsiaFont_);

    QString out = declaration;
    out.reserve(8192);
    out += QStringLiteral("<w:styles xmlns:w=\"") + Namespace::w + QStringLiteral("\" xmlns:r=\"") + Namespace::r +
           QStringLiteral("\">");
    // The document defaults hold the body font and size. Normal adds nothing to them, and runs
    // leave out values equal to them, so a change here shows in all text without its own setting.
    out += QStringLiteral("<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"") + latin +
           QStringLiteral("\" w:eastAsia=\"") + eastAsia + QStringLiteral("\" w:hAnsi=\"") + latin +
           QStringLiteral("\" w:cs=\"") + latin + QStringLiteral("\"/>") + size(bodyHalfPoints_);
    // The East Asian language is declared when the model contains Japanese, which guides Word's
    // choice of proofing and line-breaking rules.
    out += hasJapanese_ ? QStringLiteral("<w:lang w:val=\"en-US\" w:eastAsia=\"ja-JP\" w:bidi=\"ar-SA\"/>")
                        : QStringLiteral("<w:lang w:val=\"en-US\" w:bidi=\"ar-SA\"/>");
    out += QStringLiteral(
        "</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"120\" w:line=\"288\" "
        "w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>");

    // The four styles marked as default are the base for their kinds and are named in the basedOn
    // chains below, so their ids must stay.
    out += QStringLiteral(
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/>"
        "</w:style>"
        "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\"><w:name "
        "w:val=\"Default Paragraph Font\"/><w:uiPriority w:val=\"1\"/><w:semiHidden/><w:unhideWhenUsed/></w:style>"
        "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal Table\"/>"
        "<w:uiPriority w:val=\"99\"/><w:semiHidden/><w:unhideWhenUsed/><w:tblPr><w:tblInd w:w=\"0\" "
        "w:type=\"dxa\"/><w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/><w:left w:w=\"108\" w:type=\"dxa\"/>"
        "<w:bottom w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr>"
        "</w:style>"
        "<w:style w:type=\"numbering\" w:default=\"1\" w:styleId=\"NoList\"><w:name w:val=\"No List\"/>"
        "<w:uiPriority w:val=\"99\"/><w:semiHidden/><w:unhideWhenUsed/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/><w:basedOn w:val=\"Normal\"/>"
        "<w:next w:val=\"Normal\"/><w:uiPriority w:val=\"10\"/><w:qFormat/><w:pPr><w:spacing w:after=\"240\" "
        "w:line=\"240\" w:lineRule=\"auto\"/><w:contextualSpacing/></w:pPr><w:rPr><w:b/><w:bCs/>"
        "<w:kern w:val=\"28\"/>");
    // With an 11 point body the title has 2.3 * 22 = 50.6, rounded to 51 half-points or 25.5
    // points.
    out += size(nearest(2.3 * h)) + QStringLiteral("</w:rPr></w:style>");

    for (int n = 1; n <= 6; ++n) {
        // The id Heading1 is what body() writes into paragraphs; the name "heading 1" in lower
        // case is Word's built-in one, by which it recognises the style.
        out += QStringLiteral("<w:style w:type=\"paragraph\" w:styleId=\"Heading") + num(n) +
               QStringLiteral("\"><w:name w:val=\"heading ") + num(n) +
               QStringLiteral("\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"9\"/>");
        if (n >= 2) out += QStringLiteral("<w:unhideWhenUsed/>");
        // keepNext holds a heading on the same page as the text after it. Levels 1 and 2 have 18
        // points above them, the others 12. The outline level counts from 0, so heading 1 has
        // outline level 0.
        out += QStringLiteral("<w:qFormat/><w:pPr><w:keepNext/><w:keepLines/><w:spacing") +
               attr("w:before", n <= 2 ? 360 : 240) + QStringLiteral(" w:after=\"120\"/><w:outlineLvl") +
               attr("w:val", n - 1) + QStringLiteral("/></w:pPr><w:rPr><w:b/><w:bCs/>");
        // Levels 5 and 6 have the same size factor; the italics are what sets level 6 apart.
        if (n == 6) out += QStringLiteral("<w:i/><w:iCs/>");
        out += size(nearest(headingFactors[size_t(n - 1)] * h)) + QStringLiteral("</w:rPr></w:style>");
    }

    // body() and codeBlock() use the ids Quote and SourceCode. The names matter as well: the
    // reader's list of mappings recognises quotes and code by "Quote" and "Source Code", so
    // renaming them would turn both into plain paragraphs when a file is read back.
    out += QStringLiteral(
        "<w:style w:type=\"paragraph\" w:styleId=\"Quote\"><w:name w:val=\"Quote\"/><w:basedOn w:val=\"Normal\"/>"
        "<w:next w:val=\"Normal\"/><w:uiPriority w:val=\"29\"/><w:qFormat/><w:pPr><w:pBdr><w:left "
        "w:val=\"single\" w:sz=\"18\" w:space=\"8\" w:color=\"BFBFBF\"/></w:pBdr><w:spacing w:before=\"120\" "
        "w:after=\"120\"/><w:ind w:left=\"567\" w:right=\"284\"/></w:pPr><w:rPr><w:color w:val=\"404040\"/>"
        "</w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"SourceCode\"><w:name w:val=\"Source Code\"/>"
        "<w:basedOn w:val=\"Normal\"/><w:uiPriority w:val=\"39\"/><w:qFormat/><w:pPr><w:pBdr>"
        "<w:top w:val=\"single\" w:sz=\"4\" w:space=\"4\" w:color=\"D9D9D9\"/>"
        "<w:left w:val=\"single\" w:sz=\"4\" w:space=\"4\" w:color=\"D9D9D9\"/>"
        "<w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"4\" w:color=\"D9D9D9\"/>"
        "<w:right w:val=\"single\" w:sz=\"4\" w:space=\"4\" w:color=\"D9D9D9\"/></w:pBdr>"
        "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F5F5F5\"/><w:spacing w:before=\"120\" w:after=\"200\" "
        "w:line=\"240\" w:lineRule=\"auto\"/><w:ind w:left=\"113\" w:right=\"113\"/></w:pPr><w:rPr>");
    out += codeFonts + QStringLiteral("<w:noProof/>") + size(code) + QStringLiteral("</w:rPr></w:style>");
    // Hyperlink and VerbatimChar are the character styles that run() refers to. Both depend on
    // DefaultParagraphFont from above.
    out += QStringLiteral(
        "<w:style w:type=\"paragraph\" w:styleId=\"ListParagraph\"><w:name w:val=\"List Paragraph\"/>"
        "<w:basedOn w:val=\"Normal\"/><w:uiPriority w:val=\"34\"/><w:qFormat/><w:pPr><w:spacing w:after=\"60\"/>"
        "<w:ind w:left=\"720\"/></w:pPr></w:style>"
        "<w:style w:type=\"character\" w:styleId=\"Hyperlink\"><w:name w:val=\"Hyperlink\"/>"
        "<w:basedOn w:val=\"DefaultParagraphFont\"/><w:uiPriority w:val=\"99\"/><w:unhideWhenUsed/><w:rPr>"
        "<w:color w:val=\"0563C1\"/><w:u w:val=\"single\"/></w:rPr></w:style>"
        "<w:style w:type=\"character\" w:styleId=\"VerbatimChar\"><w:name w:val=\"Verbatim Char\"/>"
        "<w:basedOn w:val=\"DefaultParagraphFont\"/><w:uiPriority w:val=\"39\"/><w:rPr>");
    out += codeFonts + QStringLiteral("<w:noProof/>") + size(code) +
           QStringLiteral("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F2F2F2\"/></w:rPr></w:style>");
    // Sets spacing after paragraphs to zero, as the document default of 6 points would otherwise
    // make table rows taller.
    out += QStringLiteral(
        "<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/>"
        "<w:basedOn w:val=\"TableNormal\"/><w:uiPriority w:val=\"39\"/><w:pPr><w:spacing w:after=\"0\" "
        "w:line=\"240\" w:lineRule=\"auto\"/></w:pPr><w:tblPr><w:tblBorders>");
    for (const char* edge : tableEdges) {
        out += QStringLiteral("<w:") + QLatin1String(edge) +
               QStringLiteral(" w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>");
    }
    out += QStringLiteral("</w:tblBorders></w:tblPr></w:style>");
    // The same test decides about the separator list in settingsXML() and about the notes part
    // itself. The three must agree, or notes would refer to styles that are not defined.
    if (!model_.notes.empty()) {
        out += QStringLiteral(
                   "<w:style w:type=\"paragraph\" w:styleId=\"FootnoteText\"><w:name w:val=\"footnote text\"/>"
                   "<w:basedOn w:val=\"Normal\"/><w:uiPriority w:val=\"99\"/><w:unhideWhenUsed/><w:pPr><w:spacing "
                   "w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr><w:rPr>") +
               size(nearest(0.8 * h)) +
               QStringLiteral(
                   "</w:rPr></w:style><w:style w:type=\"character\" w:styleId=\"FootnoteReference\"><w:name "
                   "w:val=\"footnote reference\"/><w:basedOn w:val=\"DefaultParagraphFont\"/><w:uiPriority "
                   "w:val=\"99\"/><w:unhideWhenUsed/><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr></w:style>");
    }
    out += QStringLiteral("</w:styles>");
    return out;
}

// Abstract definition 0 and instance 1 belong to the bullets, so the first ordered list gets
// definition 1 and instance 2, the second 2 and 3. The returned instance id is what the list's
// items refer to.
int64_t DocxBuilder::newOrderedList(int64_t level, int64_t start, const std::optional<QString>& label) {
    const auto n = int64_t(orderedLists_.size());
    std::optional<DocListLabel> parts;
    // Split into the text before and after the number and the kind of numbering. Without a label,
    // abstractNum() uses the default format of the level.
    if (label) parts = DocListLabel::of(*label);
    orderedLists_.push_back({n + 1, n + 2, level, start, parts});
    return n + 2;
}

// Writes all nine levels, even for a list that uses one, so an item's level always finds its
// definition. `startLevel` is the level the list was started at; it alone receives the start value
// and the list's own label.
QString DocxBuilder::abstractNum(int64_t id, bool ordered, int64_t startLevel, int64_t start,
                                 const std::optional<DocListLabel>& label) const {
    // Eight upper-case hexadecimal digits.
    char digits[16];
    // The id is added to a fixed base, so each definition has a different value: id 1 gives
    // 2A6C0001. The mask keeps the result within eight digits.
    const auto hex = std::to_chars(digits, digits + sizeof digits, (id + 0x2A6C0000) & 0xFFFFFFFF, 16);
    const QString nsid = QString::fromLatin1(digits, hex.ptr - digits).toUpper().rightJustified(8, u'0');
    QString out = QStringLiteral("<w:abstractNum") + attr("w:abstractNumId", id) + QStringLiteral("><w:nsid w:val=\"") +
                  nsid + QStringLiteral("\"/><w:multiLevelType w:val=\"hybridMultilevel\"/>");
    for (int64_t i = 0; i <= 8; ++i) {
        // A list at level 1 starting at 5 has start 5 there and 1 on the other eight levels.
        out += QStringLiteral("<w:lvl") + attr("w:ilvl", i) + QStringLiteral("><w:start") +
               attr("w:val", i == startLevel ? start : 1) + QStringLiteral("/>");
        // The numbering kind is used as an index into `formats`, so the array must follow the
        // order of the enumeration. The kind `other` has no entry and must be kept out by this
        // condition; such labels get the default format.
        if (ordered && i == startLevel && label && label->numbering != DocListLabel::Numbering::other) {
            // The numbering and punctuation of the list's own labels: "(a)", "ii.".
            static constexpr std::array<const char*, 4> formats = {"decimal", "lowerLetter", "upperLetter",
                                                                   "lowerRoman"};
            // In Word's level text, a percent sign and the level number counted from 1 stand for
            // the item's number. A label "(a)" at level 0 becomes lowerLetter with the text
            // "(%1)".
            out += QStringLiteral("<w:numFmt w:val=\"") +
                   QLatin1String(formats[static_cast<size_t>(label->numbering)]) +
                   QStringLiteral("\"/><w:lvlText w:val=\"") + label->before + u'%' + num(i + 1) + label->after +
                   QStringLiteral("\"/>");
        } else if (ordered) {
            out += QStringLiteral("<w:numFmt w:val=\"") + QLatin1String(numberFormats[size_t(i % 3)]) +
                   QStringLiteral("\"/><w:lvlText w:val=\"%") + num(i + 1) + QStringLiteral(".\"/>");
        } else {
            out += QStringLiteral("<w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"") +
                   QChar(bulletCharacters[size_t(i % 3)]) + QStringLiteral("\"/>");
        }
        // Half an inch (720 twips) more for each level, with the label hanging 360 twips to the
        // left of the text: at level 0 the text starts at 720 and the label at 360.
        out += QStringLiteral("<w:lvlJc w:val=\"left\"/><w:pPr><w:ind") + attr("w:left", 720 * (i + 1)) +
               QStringLiteral(" w:hanging=\"360\"/></w:pPr>");
        if (!ordered) {
            // Fixes the font of the bullet itself, so it does not depend on the body font having
            // these characters.
            out += QStringLiteral(
                "<w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\" w:hint=\"default\"/></w:rPr>");
        }
        out += QStringLiteral("</w:lvl>");
    }
    out += QStringLiteral("</w:abstractNum>");
    return out;
}

QString DocxBuilder::numberingXML() const {
    QString out = declaration;
    out += QStringLiteral("<w:numbering xmlns:w=\"") + Namespace::w + QStringLiteral("\">");
    out += abstractNum(0, false, 0, 1);
    // The schema wants all abstract definitions before the first instance, which is why the lists
    // are gone through twice.
    for (const OrderedList& list : orderedLists_)
        out += abstractNum(list.abstractId, true, list.level, list.start, list.label);
    out += QStringLiteral("<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>");
    for (const OrderedList& list : orderedLists_) {
        out += QStringLiteral("<w:num") + attr("w:numId", list.numId) + QStringLiteral("><w:abstractNumId") +
               attr("w:val", list.abstractId) + QStringLiteral("/></w:num>");
    }
    out += QStringLiteral("</w:numbering>");
    return out;
}

QString DocxBuilder::settingsXML() const {
    QString out = declaration;
    out += QStringLiteral("<w:settings xmlns:w=\"") + Namespace::w +
           QStringLiteral("\"><w:zoom w:percent=\"100\"/><w:defaultTabStop w:val=\"720\"/>");
    out += hasJapanese_ ? QStringLiteral("<w:characterSpacingControl w:val=\"compressPunctuation\"/>")
                        : QStringLiteral("<w:characterSpacingControl w:val=\"doNotCompress\"/>");
    // Names the two separators by the ids -1 and 0 that footnotesXML() gives them. Changing one
    // place means changing the other.
    if (!model_.notes.empty())
        out += QStringLiteral("<w:footnotePr><w:footnote w:id=\"-1\"/><w:footnote w:id=\"0\"/></w:footnotePr>");
    // Without this setting Word opens the file in compatibility mode, with the layout rules of an
    // older release.
    out += QStringLiteral("<w:compat><w:compatSetting w:name=\"compatibilityMode\" w:uri=\"") + compatibilityURI +
           QStringLiteral("\" w:val=\"15\"/></w:compat></w:settings>");
    return out;
}

// Notes 1, 2, ... after the two separators Word expects; each paragraph in the note text
// style, the first opening with the note's own mark. Links in notes belong to this part.
QString DocxBuilder::footnotesXML() {
    if (model_.notes.empty()) return {};
    // runs() and linkId() always work on rels_ and linkIds_. While the sets are swapped, links
    // inside notes are therefore recorded for the notes part. The function must not return before
    // both are swapped back, or later relationships of the document would land in the wrong part.
    std::swap(rels_, noteRels_);
    std::swap(linkIds_, noteLinkIds_);
    QString out = declaration;
    out += QStringLiteral("<w:footnotes xmlns:w=\"") + Namespace::w + QStringLiteral("\" xmlns:r=\"") + Namespace::r +
           QStringLiteral(
               "\"><w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:pPr><w:spacing w:after=\"0\" "
               "w:line=\"240\" w:lineRule=\"auto\"/></w:pPr><w:r><w:separator/></w:r></w:p></w:footnote>"
               "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:pPr><w:spacing w:after=\"0\" "
               "w:line=\"240\" w:lineRule=\"auto\"/></w:pPr><w:r><w:continuationSeparator/></w:r></w:p>"
               "</w:footnote>");
    for (std::size_t i = 0; i < model_.notes.size(); ++i) {
        // Ids count from 1, as -1 and 0 are the separators. run() adds the same 1 to a note's
        // index when it writes the reference, so the two must change together.
        out += QStringLiteral("<w:footnote") + attr("w:id", static_cast<int64_t>(i) + 1) + u'>';
        const std::vector<DocParagraph>& paragraphs = model_.notes[i].paragraphs;
        // A note without paragraphs still gets one, which carries its mark; the check further down
        // then skips its text.
        for (std::size_t k = 0; k < std::max<std::size_t>(paragraphs.size(), 1); ++k) {
            out += QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"FootnoteText\"/></w:pPr>");
            if (k == 0) {
                out += QStringLiteral(
                    "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteRef/></w:r>"
                    "<w:r><w:t xml:space=\"preserve\"> </w:t></w:r>");
            }
            if (k < paragraphs.size()) out += runs(paragraphs[k], false);
            out += QStringLiteral("</w:p>");
        }
        out += QStringLiteral("</w:footnote>");
    }
    out += QStringLiteral("</w:footnotes>");
    // From here on rels_ is the document's again, which addFootnotesRelationship() and relsXML()
    // rely on.
    std::swap(rels_, noteRels_);
    std::swap(linkIds_, noteLinkIds_);
    return out;
}

// ---- runs and hyperlinks

QString DocxBuilder::linkId(const QString& target) {
    const auto it = linkIds_.constFind(target);
    if (it != linkIds_.constEnd()) return *it;
    const QString id = rels_.add(RelType::hyperlink, target, true);
    linkIds_.insert(target, id);
    return id;
}

// Neighbouring runs with the same written target share one w:hyperlink, so a link with mixed
// formatting stays a single link. Two runs linked to the same target followed by an unlinked one
// give a hyperlink holding two runs, then a plain run. `forceBold` is passed on to each run.
QString DocxBuilder::runs(const DocParagraph& paragraph, bool forceBold) {
    const DocParagraph normalized = paragraph.normalized();
    const std::vector<DocRun>& list = normalized.runs;
    QString out;
    size_t i = 0;
    while (i < list.size()) {
        const std::optional<QString> target = list[i].link ? sanitizedURL(*list[i].link) : std::nullopt;
        if (!target) {
            out += run(list[i], forceBold, false);
            ++i;
            continue;
        }
        QString inner;
        size_t j = i;
        // Compares the sanitised targets, not the raw links, so two spellings that end up equal
        // are joined. The run at i always matches itself, so j moves on by at least one and the
        // outer loop cannot stall.
        while (j < list.size() && list[j].link && sanitizedURL(*list[j].link) == target) {
            inner += run(list[j], forceBold, true);
            ++j;
        }
        out += QStringLiteral("<w:hyperlink r:id=\"") + linkId(*target) + QStringLiteral("\" w:history=\"1\">") +
               inner + QStringLiteral("</w:hyperlink>");
        i = j;
    }
    return out;
}

// Returns nothing for a name without a known family and for a font the document defaults already
// supply, which leaves such runs to the defaults.
QString DocxBuilder::runFonts(const QString& fontName) {
    auto it = fontCache_.constFind(fontName);
    // On either path `it` refers to an entry of the cache, perhaps an empty one, so it can be read
    // without another lookup.
    if (it == fontCache_.constEnd()) it = fontCache_.insert(fontName, FontNameMapper::family(fontName));
    if (!*it) return {};
    const FontNameMapper::Family family = FontNameMapper::portable(**it);
    const QString f = XMLEsc::attr(family.name);
    if (family.isEastAsian) {
        if (family.name == latinFont_ && family.name == eastAsiaFont_) return {};
        // An East Asian family is set for the Latin slots too, so Latin letters in such a run use
        // the same font.
        return QStringLiteral("<w:rFonts w:ascii=\"") + f + QStringLiteral("\" w:eastAsia=\"") + f +
               QStringLiteral("\" w:hAnsi=\"") + f + QStringLiteral("\"/>");
    }
    if (family.name == latinFont_) return {};
    // The eastAsia slot is left out, so Japanese characters in the run keep the East Asian font of
    // the document defaults.
    return QStringLiteral("<w:rFonts w:ascii=\"") + f + QStringLiteral("\" w:hAnsi=\"") + f +
           QStringLiteral("\" w:cs=\"") + f + QStringLiteral("\"/>");
}

QString DocxBuilder::run(const DocRun& run, bool forceBold, bool isLink) {
    // From here to the end the properties are appended in the order the schema prescribes: style,
    // fonts, bold, italic, strike, noProof, colour, size, highlight, underline, shading, vertical
    // position. New properties have to go in at their place.
    if (run.text.isEmpty()) return {};
    // A note's mark: Word numbers the notes itself, in the order of their references.
    if (run.note && *run.note >= 0 && static_cast<std::size_t>(*run.note) < model_.notes.size()) {
        // The note index counts from 0 and the ids in the notes part from 1. The run's own text is
        // not written, as Word shows the number. An index outside the model's notes does not get
        // here and is written as ordinary text.
        return QStringLiteral("<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteReference") +
               attr("w:id", *run.note + 1) + QStringLiteral("/></w:r>");
    }
    QString props;
    // A run can have one character style, and for linked code the link wins. The code font is then
    // set directly below, and the font size and background of VerbatimChar do not apply.
    if (isLink)
        props += QStringLiteral("<w:rStyle w:val=\"Hyperlink\"/>");
    else if (run.code)
        props += QStringLiteral("<w:rStyle w:val=\"VerbatimChar\"/>");
    if (run.code && isLink) {
        props += QStringLiteral("<w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\" w:cs=\"Courier New\"/>");
    } else if (!run.code && run.fontName) {
        // A code run's own font name is ignored, since code takes the fixed-width font.
        props += runFonts(*run.fontName);
    }
    if (forceBold || run.bold) props += QStringLiteral("<w:b/><w:bCs/>");
    if (run.italic) props += QStringLiteral("<w:i/><w:iCs/>");
    if (run.strikethrough) props += QStringLiteral("<w:strike/>");
    if (run.code) props += QStringLiteral("<w:noProof/>");
    // Colours with all three channels below 0.15 are left out, so near-black text keeps the
    // automatic colour, which Word can turn light on a dark background. Channels of 0.1, 0.1, 0.1
    // write nothing; 0.1, 0.1, 0.2 are written. Fully transparent colours are skipped as well.
    if (const auto& c = run.color; c && (c->r >= 0.15 || c->g >= 0.15 || c->b >= 0.15) && c->a > 0) {
        props += QStringLiteral("<w:color w:val=\"") + c->hex() + QStringLiteral("\"/>");
    }
    if (run.fontSize && std::isfinite(*run.fontSize) && *run.fontSize > 0) {
        const double size = *run.fontSize;
        // Sizes up to 1 point become 2 half-points, and 1638 points is the largest size Word
        // accepts. The cut happens before doubling, so a huge value gives 3276.
        const int64_t n = size <= 1 ? 2 : nearest(2 * std::min(size, 1638.0));
        // A size equal to the body's is not written, which leaves it to the styles.
        if (n != bodyHalfPoints_) {
            props += QStringLiteral("<w:sz w:val=\"") + num(n) + QStringLiteral("\"/><w:szCs w:val=\"") + num(n) +
                     QStringLiteral("\"/>");
        }
    }
    std::optional<QString> highlight;
    const bool hasHighlight = run.highlight && run.highlight->a > 0;
    // A colour with a name in Word's palette becomes a highlight, another one a shading below. The
    // two are handled apart because the underline stands between them in the schema.
    if (hasHighlight) highlight = highlightName(*run.highlight);
    if (highlight) props += QStringLiteral("<w:highlight w:val=\"") + *highlight + QStringLiteral("\"/>");
    // A link is already underlined by the Hyperlink style.
    if (run.underline && !isLink) props += QStringLiteral("<w:u w:val=\"single\"/>");
    if (hasHighlight && !highlight) {
        props += QStringLiteral("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"") + run.highlight->hex() +
                 QStringLiteral("\"/>");
    }
    if (run.baseline == DocRun::Baseline::superscript) props += QStringLiteral("<w:vertAlign w:val=\"superscript\"/>");
    if (run.baseline == DocRun::Baseline::subscript) props += QStringLiteral("<w:vertAlign w:val=\"subscript\"/>");

    QString out = QStringLiteral("<w:r>");
    if (!props.isEmpty()) out += QStringLiteral("<w:rPr>") + props + QStringLiteral("</w:rPr>");
    out += runContent(run.text);
    out += QStringLiteral("</w:r>");
    return out;
}

// Word does not take tabs and line breaks from the text, so they become elements of their own
// between the w:t pieces. "a\tb" gives a text, a w:tab and another text.
QString DocxBuilder::runContent(const QString& text) {
    QString out;
    QString buffer;
    const auto flush = [&] {
        // Avoids empty w:t elements when two special characters follow each other or the text
        // starts with one. The preserve attribute on each piece keeps blanks at its ends, which
        // XML consumers may otherwise drop.
        if (buffer.isEmpty()) return;
        out += QStringLiteral("<w:t xml:space=\"preserve\">") + XMLEsc::text(buffer) + QStringLiteral("</w:t>");
        buffer.clear();
    };
    bool afterCarriageReturn = false;
    for (QChar c : text) {
        // Every special character is in the basic plane; surrogates go to the buffer as they are.
        const char16_t u = c.unicode();
        // The flag is copied and cleared before the switch, so it reaches exactly one character
        // ahead. "\r\n" gives one break, "\n\n" two, and "\r", a letter and "\n" two.
        const bool wasCarriageReturn = afterCarriageReturn;
        afterCarriageReturn = false;
        switch (u) {
            case u'\t':
                flush();
                out += QStringLiteral("<w:tab/>");
                break;
            case u'\n':
                if (!wasCarriageReturn) {
                    flush();
                    out += QStringLiteral("<w:br/>");
                }
                break;
            // Vertical tab, next line, line separator and paragraph separator all count as line
            // breaks within the paragraph.
            case 0x000B:
            case 0x0085:
            case 0x2028:
            case 0x2029:
                flush();
                out += QStringLiteral("<w:br/>");
                break;
            // A form feed starts a new page in the middle of a run.
            case 0x000C:
                flush();
                out += QStringLiteral("<w:br w:type=\"page\"/>");
                break;
            case u'\r':
                flush();
                out += QStringLiteral("<w:br/>");
                afterCarriageReturn = true;
                break;
            default:
                buffer += c;
                break;
        }
    }
    // Writes the text after the last special character.
    flush();
    return out;
}

// ---- tables

DocTable DocxBuilder::limitColumns(const DocTable& table) const {
    // Word allows at most 63 columns in a table. Smaller tables are returned unchanged.
    if (columnCount(table) < 64) return table;
    // Header rows and cells are carried over, the given column widths are not: they no longer fit
    // the reduced grid, so columnWidths() estimates new ones from the text.
    DocTable out;
    out.headerRows = table.headerRows;
    out.rows.reserve(table.rows.size());
    for (const auto& row : table.rows) {
        std::vector<DocTableCell> kept;
        int64_t used = 0;
        for (const DocTableCell& cell : row) {
            const int64_t span = std::max<int64_t>(cell.colSpan, 1);
            // The first 62 columns keep their cells. The comparison against 62 - used never adds
            // the span to anything, so a huge span cannot overflow. With 60 columns used, a span
            // of 2 fits and a span of 5 does not.
            if (used <= 62 && span <= 62 - used) {
                kept.push_back(cell);
                used += span;
            } else if (used <= 62) {
                // Its span changes: it no longer lines up with a cell above or below.
                kept.emplace_back(cell.paragraphs, 1);
                // Marks the row as full, so each further cell goes to the gathering branch. If the
                // row ends up narrower than others, table() pads it with empty cells.
                used = 63;
            } else {
                // Everything past the last column is gathered into it, one tab apart.
                const QString before = kept.back().text();
                // `kept` is not empty here: `used` passes 62 only in the branch above, which has
                // just added a cell. The gathered cells become one plain paragraph, so their
                // formatting is given up.
                const QString after = cell.text();
                QString joined = before;
                if (!before.isEmpty() && !after.isEmpty()) joined += u'\t';
                joined += after;
                kept.back() = DocTableCell({DocParagraph::fromText(joined)}, kept.back().colSpan);
            }
        }
        out.rows.push_back(std::move(kept));
    }
    return out;
}

// Divides the text width among the columns, in twips. `columns` must be at least 1, which table()
// ensures.
std::vector<int64_t> DocxBuilder::columnWidths(const DocTable& table, int64_t columns) const {
    const auto n = size_t(columns);
    const double textWidth = double(pageW_ - 2 * margin_);
    std::vector<double> weights;
    // Given widths count only as proportions and are used when there is exactly one for each
    // column and all are finite and above zero. One bad value discards the whole set.
    const bool givenUsable = table.columnWidths && table.columnWidths->size() == n &&
                             std::all_of(table.columnWidths->begin(), table.columnWidths->end(),
                                         [](double w) { return std::isfinite(w) && w > 0; });
    if (givenUsable) {
        weights = *table.columnWidths;
    } else {
        // Every column starts with a weight of 3, so an empty one keeps some width and the sum
        // below cannot be zero.
        weights.assign(n, 3.0);
        for (const auto& row : table.rows) {
            size_t c = 0;
            for (const DocTableCell& cell : row) {
                if (c >= n) break;
                // A cell over several columns says nothing about a single one, so it is passed
                // over. Its span is compared with the columns left before it is added, which keeps
                // the index from overflowing.
                if (cell.colSpan > 1) {
                    c = cell.colSpan >= int64_t(n - c) ? n : c + size_t(cell.colSpan);
                    continue;
                }
                int64_t widest = 0;
                for (const DocParagraph& p : cell.paragraphs)
                    widest = std::max(widest, TextWidth::columns(p.plainText()));
                // The widest paragraph decides, up to 40; longer texts will wrap anyway and should
                // not squeeze the other columns.
                weights[c] = std::max(weights[c], double(std::min<int64_t>(widest, 40)));
                ++c;
            }
        }
        // The square root evens out the differences: texts of 40 and 4 columns get weights of
        // about 6.3 and 2, roughly 3 to 1 instead of 10 to 1.
        for (double& w : weights) w = std::sqrt(w);
    }
    double sum = 0;
    for (double w : weights) sum += w;
    std::vector<double> shares(n);
    double shareSum = 0;
    for (size_t i = 0; i < n; ++i) {
        // No column falls below 40 percent of an equal share at this step. With 9000 twips and
        // weights 8 and 1 the shares are 8000 and 1000, and the second is raised to 1800.
        shares[i] = std::max(weights[i] * textWidth / sum, 0.4 * textWidth / double(n));
        shareSum += shares[i];
    }
    std::vector<int64_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        // Raised shares make the sum too large, so they are scaled back to the text width: 8000
        // and 1800 become 7347 and 1653, together 9000 again.
        const int64_t w = nearest(shares[i] * textWidth / shareSum, 0, int64Max);
        // Columns keep at least 100 twips, so a table with many columns on a tiny page may become
        // wider than the text.
        out[i] = w < 101 ? 100 : w;
    }
    return out;
}

QString DocxBuilder::table(const DocTable& source) {
    DocTable limited = limitColumns(source);
    // Points into `limited`, which must stay unchanged until the rows are written. Rows without
    // cells are skipped, as a table row in Word needs at least one cell.
    std::vector<const std::vector<DocTableCell>*> rows;
    for (const auto& row : limited.rows) {
        if (!row.empty()) rows.push_back(&row);
    }
    if (rows.empty()) return {};
    // Below 64 columns after limiting.
    const int64_t n = std::clamp<int64_t>(columnCount(limited), 1, 63);
    const std::vector<int64_t> widths = columnWidths(limited, n);
    // Bounded by the rows actually written, with a negative count taken as none.
    const int64_t headers = std::min<int64_t>(int64_t(rows.size()), std::max<int64_t>(limited.headerRows, 0));

    int64_t total = 0;
    for (int64_t w : widths) total += w;
    QString out = QStringLiteral("<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW") + attr("w:w", total) +
                  QStringLiteral(" w:type=\"dxa\"/><w:tblBorders>");
    // Set directly on the table, so these grey lines take precedence over the automatic colour of
    // the TableGrid style.
    for (const char* edge : tableEdges) {
        out += QStringLiteral("<w:") + QLatin1String(edge) +
               QStringLiteral(" w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"808080\"/>");
    }
    out += QStringLiteral(
        "</w:tblBorders><w:tblLook w:val=\"04A0\" w:firstRow=\"1\" w:lastRow=\"0\" w:firstColumn=\"0\" "
        "w:lastColumn=\"0\" w:noHBand=\"0\" w:noVBand=\"1\"/></w:tblPr><w:tblGrid>");
    for (int64_t w : widths) out += QStringLiteral("<w:gridCol") + attr("w:w", w) + QStringLiteral("/>");
    out += QStringLiteral("</w:tblGrid>");

    // A cell and its continuations are never apart: an empty row, left out, stops a span.
    const std::vector<std::vector<int64_t>> rowSpans = limited.rowSpans();

    for (size_t r = 0; r < rows.size(); ++r) {
        const bool header = int64_t(r) < headers;
        out += QStringLiteral("<w:tr>");
        if (header) out += QStringLiteral("<w:trPr><w:tblHeader/></w:trPr>");
        // The spans are indexed by the model's rows, including empty ones that were skipped, so
        // the pointer difference recovers the original row number; r would be wrong after a
        // skipped row.
        const std::vector<int64_t>& spans = rowSpans[size_t(rows[r] - limited.rows.data())];
        int64_t c = 0;
        for (size_t i = 0; i < rows[r]->size(); ++i) {
            const DocTableCell& cell = (*rows[r])[i];
            if (c >= n) break;
            // A span of zero or less counts as one column, and a span reaching past the grid is
            // cut at its edge, so the widths read below stay within bounds.
            const int64_t span = std::min(n - c, std::max<int64_t>(cell.colSpan, 1));
            int64_t width = 0;
            for (int64_t k = c; k < c + span; ++k) width += widths[size_t(k)];
            // 0 means the cell is covered by one above, more than 1 that it reaches down over
            // further rows. Word needs both kinds written: the covered cell stays in its row as a
            // continuation.
            const int64_t down = spans[i];
            const VerticalMerge merge = down == 0  ? VerticalMerge::continued
                                        : down > 1 ? VerticalMerge::restart
                                                   : VerticalMerge::none;
            out += tableCell(cell.paragraphs, width, span, header, merge);
            c += span;
        }
        // Fills a short row with empty cells, so each row covers the full grid and keeps the
        // header shading to its end.
        for (; c < n; ++c) out += tableCell({}, widths[size_t(c)], 1, header);
        out += QStringLiteral("</w:tr>");
    }
    out += QStringLiteral("</w:tbl>");
    return out;
}

QString DocxBuilder::tableCell(const std::vector<DocParagraph>& paragraphs, int64_t width, int64_t span, bool header,
                               VerticalMerge merge) {
    // The children of w:tcPr follow the schema: width, column span, vertical merge, shading.
    QString out = QStringLiteral("<w:tc><w:tcPr><w:tcW") + attr("w:w", width) + QStringLiteral(" w:type=\"dxa\"/>");
    if (span >= 2) out += QStringLiteral("<w:gridSpan") + attr("w:val", span) + QStringLiteral("/>");
    if (merge == VerticalMerge::restart) out += QStringLiteral("<w:vMerge w:val=\"restart\"/>");
    if (merge == VerticalMerge::continued) out += QStringLiteral("<w:vMerge/>");
    if (header) out += QStringLiteral("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F2F2F2\"/>");
    out += QStringLiteral("</w:tcPr>");
    // Writes one paragraph of the cell with 2 points (40 twips) above and below. A null pointer
    // gives an empty paragraph.
    const auto cellParagraph = [&](const DocParagraph* p) {
        out += QStringLiteral(
            "<w:p><w:pPr><w:spacing w:before=\"40\" w:after=\"40\" w:line=\"240\" w:lineRule=\"auto\"/>");
        if (p) out += alignment(p->alignment);
        out += QStringLiteral("</w:pPr>");
        if (p) {
            // The paragraph's pictures on a line of their own above its text.
            QString pictures;
            // Pictures may be as wide as the cell without its side margins, which are 108 twips
            // each, so close to 11 points together: a cell of 2000 twips leaves 89 points. The
            // lower limit of 12 keeps the width positive in very narrow cells.
            for (const DocImage& image : p->pictures)
                pictures += imageRun(image, std::max(double(width) / 20 - 11, 12.0));
            // The break is needed when both pictures and text exist; with just one of them it
            // would add an empty line.
            if (!pictures.isEmpty() && !p->isEmpty()) pictures += QStringLiteral("<w:r><w:br/></w:r>");
            // Text in header cells is made bold through the flag, whatever its runs say.
            out += pictures + runs(*p, header);
        }
        out += QStringLiteral("</w:p>");
    };
    // Word treats a cell without a paragraph as damage to the file, so an empty cell gets one.
    if (paragraphs.empty()) cellParagraph(nullptr);
    for (const DocParagraph& p : paragraphs) cellParagraph(&p);
    out += QStringLiteral("</w:tc>");
    return out;
}

// ---- pictures

QString DocxBuilder::imageParagraph(const DocImage& image, bool pageBreakBefore) {
    const QString breakProps = pageBreakBefore ? QStringLiteral("<w:pPr><w:pageBreakBefore/></w:pPr>") : QString();
    // The text width in points, as imageRun() works in points while the page is kept in twips.
    const QString run = imageRun(image, double(pageW_ - 2 * margin_) / 20);
    // With neither a usable picture nor alternative text nothing is written, not even an empty
    // paragraph.
    if (run.isEmpty()) return {};
    return QStringLiteral("<w:p>") + breakProps + run + QStringLiteral("</w:p>");
}

// The picture as an inline drawing run no wider than `textWidth` points (and no higher than
// the page's text), else its alternative text; empty without either.
QString DocxBuilder::imageRun(const DocImage& image, double textWidth) {
    const std::optional<OfficeImage::Prepared> prepared = OfficeImage::prepare(image);
    if (!prepared) {
        if (!image.altText || image.altText->isEmpty()) return {};
        // The alternative text goes through runs() like other text and is escaped there. No
        // picture is queued in this case.
        return runs(DocParagraph::fromText(*image.altText), false);
    }

    // Numbered by position in the queue, so names do not clash: image1.png, image2.jpeg and so on
    // if these are the extensions. The extension follows the prepared format, which need not be
    // that of the source. A picture used twice is stored twice.
    const QString name =
        QStringLiteral("image") + num(int64_t(media_.size()) + 1) + QLatin1Char('.') + fileExtension(prepared->format);
    media_.push_back({name, prepared->data, prepared->format});
    // The relationship goes to the set that is current in rels_, which has to be the document's,
    // since the drawing is placed in the document part.
    const QString relId = rels_.add(RelType::image, QStringLiteral("media/") + name);
    ++drawingId_;

    double width = image.displayWidth;
    double height = image.displayHeight;
    // Unless both display sides are usable, the pixel size counts at 96 pixels to the inch, which
    // is 0.75 points each: 400 by 200 pixels become 300 by 150 points.
    if (!(std::isfinite(width) && width > 0 && std::isfinite(height) && height > 0)) {
        width = double(prepared->width) * 0.75;
        height = double(prepared->height) * 0.75;
    }
    // Twips to points, less 5 percent, which leaves some room on the page for the line's own
    // spacing.
    const double usableHeight = double(pageH_ - 2 * margin_) / 20 * 0.95;
    // One factor for both sides keeps the proportions, and the 1.0 prevents enlarging. A picture
    // of 964 by 300 points in a text width of 482 is halved to 482 by 150.
    const double scale = std::min({1.0, textWidth / width, usableHeight / height});
    // Drawing sizes are in EMU, 12700 to the point, so 100 points are written as 1270000. The
    // lower bound of 1 keeps an extremely thin picture from getting an extent of zero.
    const int64_t cx = nearest(width * scale * 12700, 1, int64Max);
    const int64_t cy = nearest(height * scale * 12700, 1, int64Max);

    const QString d = num(drawingId_);
    // Comes from the model and is escaped for use in an attribute. The file name needs no
    // escaping, as it is built here from a number and an extension.
    const QString alt = image.altText ? XMLEsc::attr(*image.altText) : QString();
    QString out;
    out += QStringLiteral("<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent") +
           attr("cx", cx) + attr("cy", cy) + QStringLiteral("/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/>");
    out += QStringLiteral("<wp:docPr id=\"") + d + QStringLiteral("\" name=\"Picture ") + d +
           QStringLiteral("\" descr=\"") + alt + QStringLiteral("\"/>");
    out += QStringLiteral(
               "<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>"
               "<a:graphic><a:graphicData uri=\"") +
           Namespace::pic + QStringLiteral("\"><pic:pic>");
    out += QStringLiteral("<pic:nvPicPr><pic:cNvPr id=\"") + d + QStringLiteral("\" name=\"") + name +
           QStringLiteral("\" descr=\"") + alt + QStringLiteral("\"/><pic:cNvPicPr/></pic:nvPicPr>");
    out += QStringLiteral("<pic:blipFill><a:blip r:embed=\"") + relId +
           QStringLiteral("\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>");
    // Repeats the extent of the inline frame. Both must have the same values, or the picture would
    // not match the space reserved for it.
    out += QStringLiteral("<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext") + attr("cx", cx) + attr("cy", cy) +
           QStringLiteral("/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>");
    out += QStringLiteral("</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>");
    return out;
}

}  // namespace

QByteArray data(const DocModel& model) {
    // The calls below depend on their order: the body first, then the notes, then the parts that
    // list what both have collected.
    DocxBuilder builder(model);
    const QString body = builder.body();
    // Read once, so the package entries and the document properties carry the same time.
    const QDateTime now = QDateTime::currentDateTime();
    ZipWriter zip(now);

    // Asks the queued pictures, so it gives the right answer only after the body has been
    // rendered. It decides which picture types the content types declare.
    const auto has = [&](DocImageFormat format) {
        return std::any_of(builder.media().begin(), builder.media().end(),
                           [format](const DocxMedia& m) { return m.format == format; });
    };
    const QString notes = builder.footnotesXML();
    // Has to happen before relsXML() is called further down, as the document finds its notes
    // through this relationship.
    if (!notes.isEmpty()) builder.addFootnotesRelationship();
    // The content type of each XML part. A part that is stored but not listed here would not be
    // recognised by Word, so a new part needs an entry as well as its addText call.
    std::vector<std::pair<QString, QString>> overrides = {
        {QStringLiteral("word/document.xml"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml")},
        {QStringLiteral("word/styles.xml"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml")},
        {QStringLiteral("word/numbering.xml"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml")},
        {QStringLiteral("word/settings.xml"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml")},
    };
    OPC::addPropertiesOverrides(overrides);
    // Follows the same condition as the notes part itself, so no type is declared for a part that
    // is not there.
    if (!notes.isEmpty()) {
        overrides.emplace_back(
            QStringLiteral("word/footnotes.xml"),
            QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml"));
    }

    OPC::addPackageParts(zip, QStringLiteral("word/document.xml"),
                         OPC::pictureDefaults(has(DocImageFormat::png), has(DocImageFormat::jpeg)), overrides,
                         model.title, now);
    zip.addText(QStringLiteral("word/document.xml"), builder.documentXML(body), true);
    zip.addText(QStringLiteral("word/styles.xml"), builder.stylesXML(), true);
    zip.addText(QStringLiteral("word/numbering.xml"), builder.numberingXML(), true);
    zip.addText(QStringLiteral("word/settings.xml"), builder.settingsXML(), true);
    zip.addText(QStringLiteral("word/_rels/document.xml.rels"), builder.relsXML(), true);
    if (!notes.isEmpty()) {
        // The notes get a relationships part of their own when at least one link was recorded;
        // link ids inside the notes are looked up there and not in the document's relationships.
        zip.addText(QStringLiteral("word/footnotes.xml"), notes, true);
        if (builder.hasNoteLinks())
            zip.addText(QStringLiteral("word/_rels/footnotes.xml.rels"), builder.footnotesRelsXML(), true);
    }
    // The names are those already written into the relationships, so the entries must be stored
    // under exactly these paths.
    for (const DocxMedia& media : builder.media()) {
        zip.add(QStringLiteral("word/media/") + media.name, media.data, false);
    }
    return zip.finalize();
}

// The complete package is built in memory before the file is touched, so an exception while
// rendering leaves an existing file as it was.
void write(const DocModel& model, const QString& path) { OfficeFile::write(path, data(model)); }

}  // namespace zelk::DocxWriter
