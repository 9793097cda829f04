/*
 * Turns a presentation package into a DocModel: slide list entries are resolved through
 * relationships, each slide's shape tree is walked into positioned items, and these are sorted
 * into reading order and appended as blocks. One PptxParser serves one read. Its relationship map,
 * placeholder frames and slide name are replaced for each slide, while the tally, the picture
 * store, the first title and the frames per layout last for the whole document. Within a slide the
 * order of calls matters: relationships and inherited frames must be in place before the walk, and
 * notes come last because reading them replaces the relationship map.
 */
#include "ZelkOffice/Pptx/PptxReader.h"

#include "ZelkDoc/Markup/LinkFilter.h"
#include "ZelkOffice/Docx/DocxReader.h"
#include "ZelkOffice/Package/OOXMLValue.h"
#include "ZelkOffice/Package/OPC.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/Internal/OfficeFile.h"
#include "ZelkOffice/Package/OfficeImage.h"
#include "ZelkOffice/Package/PartTally.h"
#include "ZelkOffice/Package/XNode.h"
#include "ZelkOffice/Package/ZipReader.h"
#include "ZelkOffice/Pptx/Internal/PptxFiles.h"
#include "ZelkPlatform/Base/Geometry.h"

#include <QHash>

#include <algorithm>
#include <map>

namespace zelk::PptxReader {

namespace {

// Offsets and extents in the file are in EMU, 914400 to the inch, so 914400 / 12700 gives 72
// points.
constexpr double emuPerPoint = 12700;
// Shapes whose tops lie this close to the top of a row's first shape belong to that row.
constexpr double rowTolerance = 7.0;
// Levels count from 0, so this allows nine of them; paragraphsOf clamps to it.
constexpr std::int64_t maxListLevel = 8;
constexpr std::int64_t maxNumberStart = 32767;
// Caps what a cell may claim: a gridSpan of 5000 is read as 1000.
constexpr std::int64_t maxColumnSpan = 1000;

// Tag names as canonical prefixed names of the XML layer.
QString tag(const char* name) { return QString::fromLatin1(name); }

// Named objects rather than literals because path() takes its steps by address, and so the
// comparisons in the walk need no conversion.
const QString tSp = tag("p:sp");
const QString tGrpSp = tag("p:grpSp");
const QString tGraphicFrame = tag("p:graphicFrame");
const QString tPic = tag("p:pic");
const QString tAlternate = tag("mc:AlternateContent");
const QString tChoice = tag("mc:Choice");
const QString tNvSpPr = tag("p:nvSpPr");
const QString tNvPr = tag("p:nvPr");
const QString tPh = tag("p:ph");
const QString tSpPr = tag("p:spPr");
const QString tTxBody = tag("p:txBody");
const QString tXfrm = tag("a:xfrm");
const QString tOff = tag("a:off");
const QString tExt = tag("a:ext");
const QString tP = tag("a:p");
const QString tPPr = tag("a:pPr");
const QString tR = tag("a:r");
const QString tFld = tag("a:fld");
const QString tBr = tag("a:br");
const QString tT = tag("a:t");
const QString tRPr = tag("a:rPr");
// An attribute name, unlike its neighbours: it holds the relationship id on slide list entries and
// on link clicks.
const QString tRId = tag("r:id");
const QString tCSld = tag("p:cSld");
const QString tSpTree = tag("p:spTree");
const QString tFrameXfrm = tag("p:xfrm");
const QString tNvPicPr = tag("p:nvPicPr");
const QString tCNvPr = tag("p:cNvPr");
const QString tSolidFill = tag("a:solidFill");
const QString tHighlight = tag("a:highlight");
const QString tSrgbClr = tag("a:srgbClr");

// Values that switch a Boolean attribute off; a missing attribute counts as "0".
bool truthy(const std::optional<QString>& value) {
    // Only the listed words switch off; other text, "1" and "true" included, counts as on.
    if (!value) return false;
    const QString v = value->toLower();
    return v != QLatin1String("0") && v != QLatin1String("false") && v != QLatin1String("off") &&
           v != QLatin1String("none");
}

// Follows one child per tag and gives null as soon as a step is missing. A null start is allowed,
// so callers can chain lookups without checking each level.
const XNode* path(const XNode* node, std::initializer_list<const QString*> tags) {
    for (const QString* t : tags) {
        if (!node) return nullptr;
        node = node->child(*t);
    }
    return node;
}

// The placeholder of a shape: its p:nvSpPr > p:nvPr > p:ph.
const XNode* placeholderOf(const XNode& shape) { return path(&shape, {&tNvSpPr, &tNvPr, &tPh}); }

// One shape's contribution to a slide before ordering.
struct Item {
    // Left empty when neither the shape nor its layout or master gives a frame. One such item is
    // enough to switch off sorting for the whole slide.
    std::optional<double> y;
    std::optional<double> x;
    // Place in the walk, used to break ties between equal coordinates.
    std::int64_t order = 0;
    std::vector<DocBlock> blocks;
};

// The value inherit means the paragraph itself says nothing about bullets; textBlocks then decides
// from the kind of shape.
enum class BulletKind { number, none, character, inherit };

// The start value has a meaning only for numbered paragraphs.
struct Bullet {
    BulletKind kind = BulletKind::inherit;
    std::int64_t start = 1;
};

// One paragraph as read, before it becomes a block.
struct PPara {
    // Not yet normalised, and possibly empty: callers normalise the runs and drop paragraphs with
    // nothing left.
    std::vector<DocRun> runs;
    std::int64_t level = 0;
    Bullet bullet;
    DocAlignment alignment = DocAlignment::left;
};

DocAlignment alignmentOf(const std::optional<QString>& algn) {
    if (!algn) return DocAlignment::left;
    if (*algn == QLatin1String("ctr")) return DocAlignment::center;
    if (*algn == QLatin1String("r")) return DocAlignment::right;
    // The model has one justified form, so the distributed variants fold into it. Unknown values
    // fall through to left.
    if (*algn == QLatin1String("just") || *algn == QLatin1String("dist") || *algn == QLatin1String("justLow") ||
        *algn == QLatin1String("thaiDist"))
        return DocAlignment::justify;
    return DocAlignment::left;
}

// The frame of a shape from its shape properties, in points.
std::optional<Rect> frameOf(const XNode* spPr) {
    // The offset is required but the extent is not: without one the size becomes zero, which still
    // places the shape, and picture() treats it as unsized. An offset of x 914400 and y 1270000
    // gives a frame at 72, 100.
    const XNode* xfrm = spPr ? spPr->child(tXfrm) : nullptr;
    const XNode* off = xfrm ? xfrm->child(tOff) : nullptr;
    if (!off) return std::nullopt;
    const auto x = OOXMLValue::toDouble((*off)[QStringLiteral("x")]);
    const auto y = OOXMLValue::toDouble((*off)[QStringLiteral("y")]);
    if (!x || !y) return std::nullopt;
    const XNode* ext = xfrm->child(tExt);
    const auto cx = ext ? OOXMLValue::toDouble((*ext)[QStringLiteral("cx")]) : std::nullopt;
    const auto cy = ext ? OOXMLValue::toDouble((*ext)[QStringLiteral("cy")]) : std::nullopt;
    return Rect(*x / emuPerPoint, *y / emuPerPoint, cx.value_or(0) / emuPerPoint, cy.value_or(0) / emuPerPoint);
}

// The keys a placeholder's inherited frame is stored and looked up under, index first.
std::vector<QString> placeholderKeys(const XNode& ph) {
    // A placeholder without a type counts as body. So idx="1" alone yields "idx:1" and then
    // "type:body", and the lookup falls back to the type when no layout shape has that index.
    if (ph.attrs.empty()) return {QStringLiteral("type:body")};
    std::vector<QString> keys;
    if (const auto idx = ph[QStringLiteral("idx")]) keys.push_back(QStringLiteral("idx:") + *idx);
    keys.push_back(QStringLiteral("type:") + ph[QStringLiteral("type")].value_or(QStringLiteral("body")));
    return keys;
}

// Stable order by top, then rows within the tolerance of their first item, each left to
// right. Any item without a position keeps the whole slide in document order.
std::vector<Item> readingOrder(std::vector<Item> items) {
    for (const Item& item : items)
        if (!item.y) return items;
    // Compares one coordinate and falls back to the walk order on equal values, so the result does
    // not depend on the sort.
    const auto before = [](std::optional<double> a, std::optional<double> b, const Item& ia, const Item& ib) {
        const double va = a.value_or(0);
        const double vb = b.value_or(0);
        if (va != vb) return va < vb;
        return ia.order < ib.order;
    };
    // Must come before the rows are formed, since the loop below only ever compares with the last
    // row.
    std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) { return before(a.y, b.y, a, b); });
    std::vector<std::vector<Item>> rows;
    for (Item& item : items) {
        // Measured from the row's first item, not from the previous one, so a staircase of shapes
        // cannot merge into one row. Tops of 100, 105 and 109 give a row of the first two (5
        // apart) and a new row for the third (9 from 100, though only 4 from 105).
        if (rows.empty() || item.y.value_or(0) - rows.back().front().y.value_or(0) > rowTolerance) rows.emplace_back();
        rows.back().push_back(std::move(item));
    }
    std::vector<Item> out;
    // The items have been moved from, but the vector still has its length, so the reservation is
    // right.
    out.reserve(items.size());
    for (std::vector<Item>& row : rows) {
        std::stable_sort(row.begin(), row.end(), [&](const Item& a, const Item& b) { return before(a.x, b.x, a, b); });
        for (Item& item : row) out.push_back(std::move(item));
    }
    return out;
}

// Reads one side of a frame through a Rect accessor and passes a missing frame on as a missing
// value.
std::optional<double> position(const std::optional<Rect>& frame, double (Rect::*side)() const) {
    if (!frame) return std::nullopt;
    return ((*frame).*side)();
}

// True as soon as one character lies in that range, which starts with the CJK radicals; fontName
// uses it to prefer the East Asian font.
bool hasScalarAbove2E7F(const QString& text) {
    // Surrogates lie above U+2E7F too, and stand for scalars that do.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0x2E7F; });
}

// Keeps a reference to the archive, which must outlive it. Tally, title and cached frames build up
// over the read, so each document needs a fresh parser.
class PptxParser {
public:
    PptxParser(const ZipReader& zip, bool includeNotes) : zip_(zip), includeNotes_(includeNotes) {}

    DocModel parse() {
        const QString presentation = OPC::mainPart(zip_, QStringLiteral("ppt/presentation.xml"));
        const XNode root = parsePart(presentation);
        // A package can be well formed and still hold another kind of document, so the root
        // element decides.
        if (root.tag != QLatin1String("p:presentation"))
            throw OfficeError::invalidDocument(presentation + QStringLiteral(" is not a PowerPoint presentation"));
        const QHash<QString, OPCRelationship> presentationRels =
            relationshipMap(OPC::relationships(zip_, presentation));

        DocModel model;
        if (const XNode* list = root.child(QStringLiteral("p:sldIdLst"))) {
            for (const XNode* sldId : list->childrenNamed(QStringLiteral("p:sldId"))) {
                // Skipped before the tally is charged and before the slide part is opened;
                // readSlide checks the slide's own mark.
                if ((*sldId)[QStringLiteral("show")] == QStringLiteral("0")) continue;
                const auto id = (*sldId)[tRId];
                if (!id) continue;
                const auto rel = presentationRels.constFind(*id);
                // An entry that leads nowhere inside the package is passed over, whereas a slide
                // part that exists but cannot be parsed ends the read.
                if (rel == presentationRels.constEnd() || rel->external || !zip_.entry(rel->target)) continue;
                // Each showing of a slide is a block of its own, however small the slide.
                if (!tally_.addParagraphs()) PartTally::refuse(presentation);
                std::optional<std::vector<DocBlock>> blocks = readSlide(rel->target);
                if (!blocks) continue;
                // Placed once there are blocks already, so no rule leads the document. Hidden
                // slides have left the loop by now and add none, but a visible slide without
                // content still does.
                if (!model.blocks.empty()) model.blocks.push_back(DocBlock::horizontalRule());
                for (DocBlock& block : *blocks) model.blocks.push_back(std::move(block));
            }
        }
        // Has to follow the loop, because title_ is filled while the slides are walked.
        model.title = OPC::coreTitle(zip_);
        if (!model.title) model.title = title_;
        // Text sizes are not read from the slides, so the body size is a fixed value.
        model.bodyFontSize = 11.0;
        return model;
    }

private:
    // The first relationship with a given id wins when a part repeats one.
    static QHash<QString, OPCRelationship> relationshipMap(const std::vector<OPCRelationship>& rels) {
        QHash<QString, OPCRelationship> map;
        for (const OPCRelationship& rel : rels)
            if (!map.contains(rel.id)) map.insert(rel.id, rel);
        return map;
    }

    // Every part is counted, each time it is used (a slide listed a hundred times unfolds a
    // hundred times), against the document's bounds on paragraphs and text.
    XNode parsePart(const QString& part) {
        // A missing part throws here. For the presentation and its slides that ends the read; for
        // layouts, masters and notes optionalPart turns it into nothing.
        const std::optional<ZipEntry> entry = zip_.entry(part);
        if (!entry) throw OfficeError::missingPart(part);
        return XNode::parse(
            zip_, *entry, part,
            PartTally::watch(tally_, {QStringLiteral("a:p"), QStringLiteral("a:t"), QStringLiteral("a:tc")}, part));
    }

    // A part that may be missing or damaged without failing the read.
    std::optional<XNode> optionalPart(const QString& part) {
        try {
            return parsePart(part);
        } catch (const OfficeError&) {
            // Running past the document's bounds is not damage to one part. Swallowing that error
            // would let the read go on beyond its limit.
            if (beyondBounds(tally_)) throw;
            return std::nullopt;
        }
    }

    std::vector<OPCRelationship> optionalRelationships(const QString& part) const {
        // For layouts and notes only, where losing the relationships costs inherited frames or
        // links. Those of the presentation and of slides are read directly, so their errors reach
        // the caller.
        try {
            return OPC::relationships(zip_, part);
        } catch (const OfficeError&) {
            return {};
        }
    }

    // Matches the end of the type because Transitional and Strict files use different URI prefixes
    // for the same relationship. The result points into `rels`, which must stay alive while it is
    // used.
    static const OPCRelationship* firstOfType(const std::vector<OPCRelationship>& rels, QLatin1StringView suffix) {
        for (const OPCRelationship& rel : rels)
            if (rel.type.endsWith(suffix)) return &rel;
        return nullptr;
    }

    // Nothing for a hidden slide. Presentation programs mark a hidden slide on the slide
    // itself, so that mark counts as well as one on its entry in the slide list.
    std::optional<std::vector<DocBlock>> readSlide(const QString& part) {
        const XNode root = parsePart(part);
        if (root[QStringLiteral("show")] == QStringLiteral("0")) return std::nullopt;
        const std::vector<OPCRelationship> slideRels = OPC::relationships(zip_, part);
        // Set before the walk, since picture() and linkRun() resolve their ids through it; ids are
        // unique only within one part.
        rels_ = relationshipMap(slideRels);
        // Without this a slide that has no layout would place its shapes by the frames of the
        // slide before it.
        placeholderFrames_.clear();
        slidePart_ = part;

        // Layout over master: the layout is collected last, so its frames win. Slides share a
        // few layouts, whose frames are collected once.
        if (const OPCRelationship* layout = firstOfType(slideRels, QLatin1StringView("/slideLayout"));
            layout && zip_.entry(layout->target)) {
            // Keyed by the layout alone, which is enough because the layout in turn names its
            // master; the stored frames are those of both.
            const auto known = framesOfLayout_.constFind(layout->target);
            if (known != framesOfLayout_.constEnd()) {
                placeholderFrames_ = *known;
            } else {
                const std::vector<OPCRelationship> layoutRels = optionalRelationships(layout->target);
                if (const OPCRelationship* master = firstOfType(layoutRels, QLatin1StringView("/slideMaster")))
                    collectPlaceholderFrames(master->target);
                collectPlaceholderFrames(layout->target);
                // Stored even when nothing could be collected, so a damaged layout is not parsed
                // again for each slide.
                framesOfLayout_.insert(layout->target, placeholderFrames_);
            }
        }

        // Titles are kept apart from the items, so they lead the slide wherever they stand on it,
        // and a title without a position does not disturb the sorting.
        std::vector<DocBlock> titleBlocks;
        std::vector<Item> items;
        if (const XNode* tree = path(&root, {&tCSld, &tSpTree})) walk(*tree, titleBlocks, items, 0);

        std::vector<DocBlock> blocks = std::move(titleBlocks);
        for (Item& item : readingOrder(std::move(items)))
            for (DocBlock& block : item.blocks) blocks.push_back(std::move(block));

        // Comes after all slide content: readNotes replaces rels_, and slide links or pictures
        // resolved after it would use the wrong ids.
        if (includeNotes_) {
            if (const OPCRelationship* notes = firstOfType(slideRels, QLatin1StringView("/notesSlide"));
                notes && zip_.entry(notes->target)) {
                for (DocBlock& block : readNotes(notes->target)) blocks.push_back(std::move(block));
            }
        }
        return blocks;
    }

    // Adds to what is already there and overwrites equal keys, so the part collected later takes
    // precedence. A missing or damaged part adds nothing.
    void collectPlaceholderFrames(const QString& part) {
        const std::optional<XNode> root = optionalPart(part);
        if (!root) return;
        for (const XNode* shape : root->descendants(tSp)) {
            const XNode* ph = placeholderOf(*shape);
            if (!ph) continue;
            const std::optional<Rect> frame = frameOf(shape->child(tSpPr));
            if (!frame) continue;
            // Both keys are written. With two body placeholders in a layout, "type:body" keeps the
            // frame of the later one, while their "idx:" keys stay distinct, which is why lookups
            // try the index first.
            for (const QString& key : placeholderKeys(*ph)) placeholderFrames_.insert(key, *frame);
        }
    }

    std::vector<DocBlock> readNotes(const QString& part) {
        const std::optional<XNode> root = optionalPart(part);
        if (!root) return {};
        // Links in the notes refer to the notes part's own relationships, not to those of the
        // slide.
        rels_ = relationshipMap(optionalRelationships(part));
        std::vector<DocBlock> blocks;
        for (const XNode* shape : root->descendants(tSp)) {
            const XNode* ph = placeholderOf(*shape);
            // The type must be written out here, unlike in placeholderKeys. Other placeholders of
            // a notes page are passed over.
            if (!ph || (*ph)[QStringLiteral("type")] != QStringLiteral("body")) continue;
            const XNode* body = shape->child(tTxBody);
            if (!body) continue;
            for (const PPara& para : paragraphsOf(*body)) {
                // Only the runs are kept: bullets, levels and alignment of notes are not carried
                // into the quotation.
                DocParagraph p = DocParagraph(para.runs).normalized();
                if (!p.isEmpty()) blocks.push_back(DocBlock::quote(std::move(p)));
            }
        }
        return blocks;
    }

    // ---- the shape walk

    void walk(const XNode& node, std::vector<DocBlock>& titleBlocks, std::vector<Item>& items, int depth) {
        // The XML layer bounds element depth already; the walk keeps its own bound so that it
        // holds whatever that layer allows.
        if (depth > maxShapeNesting)
            throw OfficeError::malformedXML(slidePart_, QStringLiteral("shapes nested too deep"));
        // The shape tree is depth 0, so 256 levels of nesting pass and the next is refused. Groups
        // add to the same two lists as their parent, so their shapes are sorted among all others
        // of the slide.
        for (const XNode& child : node.children) {
            if (child.tag == tSp) {
                textShape(child, titleBlocks, items);
            } else if (child.tag == tGrpSp) {
                walk(child, titleBlocks, items, depth + 1);
            } else if (child.tag == tGraphicFrame) {
                tableFrame(child, items);
            } else if (child.tag == tPic) {
                picture(child, items);
            } else if (child.tag == tAlternate) {
                // The choice and its fallback are alternative forms of the same content; reading
                // both would show it twice.
                if (const XNode* choice = child.child(tChoice)) walk(*choice, titleBlocks, items, depth + 1);
            }
        }
    }

    static void addItem(std::vector<Item>& items, std::optional<double> x, std::optional<double> y,
                        std::vector<DocBlock> blocks) {
        // The count before insertion is the item's index in the walk, so it rises by one with each
        // item.
        const auto order = static_cast<std::int64_t>(items.size());
        // Item lists y before x, the reverse of this function's parameters.
        items.push_back(Item{y, x, order, std::move(blocks)});
    }

    // Takes one of three ways: furniture placeholders are dropped, titles become headings outside
    // the ordering, and everything else becomes a positioned item.
    void textShape(const XNode& shape, std::vector<DocBlock>& titleBlocks, std::vector<Item>& items) {
        const XNode* ph = placeholderOf(shape);
        const std::optional<QString> type = ph ? (*ph)[QStringLiteral("type")] : std::nullopt;
        if (type && (*type == QLatin1String("dt") || *type == QLatin1String("ftr") ||
                     *type == QLatin1String("sldNum") || *type == QLatin1String("hdr")))
            return;
        std::optional<Rect> frame = frameOf(shape.child(tSpPr));
        // A frame of the shape's own always beats an inherited one. Shapes that are no
        // placeholders have nothing to inherit from.
        if (!frame && ph) {
            for (const QString& key : placeholderKeys(*ph)) {
                const auto it = placeholderFrames_.constFind(key);
                if (it != placeholderFrames_.constEnd()) {
                    frame = *it;
                    break;
                }
            }
        }
        const XNode* body = shape.child(tTxBody);
        if (!body) return;

        if (type && (*type == QLatin1String("title") || *type == QLatin1String("ctrTitle"))) {
            // The paragraphs of a title become one heading, joined by spaces: "Annual" and
            // "Report" on two lines give "Annual Report".
            std::vector<DocRun> runs;
            for (PPara& para : paragraphsOf(*body)) {
                if (!runs.empty()) runs.emplace_back(QStringLiteral(" "));
                for (DocRun& run : para.runs) runs.push_back(std::move(run));
            }
            DocParagraph heading = DocParagraph(std::move(runs)).normalized();
            if (heading.isEmpty()) return;
            // Only the first title with text is remembered; parse() uses it when the core
            // properties have none.
            if (!title_) title_ = heading.plainText().trimmed();
            titleBlocks.push_back(DocBlock::heading(2, std::move(heading)));
            return;
        }

        // A placeholder without a type counts as body and gets bullets, as do "body" and "obj".
        // Other types such as "subTitle" do not, nor do plain text boxes.
        bool bulletsByDefault = ph != nullptr;
        if (type) bulletsByDefault = *type == QLatin1String("body") || *type == QLatin1String("obj");
        std::vector<DocBlock> blocks = textBlocks(*body, bulletsByDefault);
        // A shape without text must not become an item: lacking a position, it would put the whole
        // slide back into document order.
        if (blocks.empty()) return;
        addItem(items, position(frame, &Rect::minX), position(frame, &Rect::minY), std::move(blocks));
    }

    void tableFrame(const XNode& graphicFrame, std::vector<Item>& items) {
        // Charts and diagrams sit in the same kind of frame but hold no a:tbl, so they end here.
        const XNode* tbl = graphicFrame.firstDescendant(QStringLiteral("a:tbl"));
        if (!tbl) return;
        std::optional<DocTable> t = table(*tbl);
        if (!t) return;
        std::optional<double> x;
        std::optional<double> y;
        // A graphic frame carries its transform directly as p:xfrm rather than inside shape
        // properties, so frameOf does not apply.
        if (const XNode* off = path(&graphicFrame, {&tFrameXfrm, &tOff})) {
            const auto ox = OOXMLValue::toDouble((*off)[QStringLiteral("x")]);
            const auto oy = OOXMLValue::toDouble((*off)[QStringLiteral("y")]);
            // Both coordinates or neither, so an item never has a y without an x.
            if (ox && oy) {
                x = *ox / emuPerPoint;
                y = *oy / emuPerPoint;
            }
        }
        addItem(items, x, y, {DocBlock::table(std::move(*t))});
    }

    std::optional<DocTable> table(const XNode& tbl) const {
        DocTable out;
        for (const XNode* tr : tbl.childrenNamed(QStringLiteral("a:tr"))) {
            std::vector<DocTableCell> row;
            for (const XNode* tc : tr->childrenNamed(QStringLiteral("a:tc"))) {
                // Covered by the gridSpan of the cell to its left. A row of a cell with gridSpan
                // 2, its hMerge partner and a plain cell gives two cells with spans 2 and 1, three
                // columns in all.
                if (truthy((*tc)[QStringLiteral("hMerge")])) continue;
                std::int64_t span = OOXMLValue::toInt((*tc)[QStringLiteral("gridSpan")]).value_or(1);
                span = span < 2 ? 1 : std::min(span, maxColumnSpan);
                DocTableCell cell({}, span);
                // A cell continued from above stays in the row as an empty cell; leaving it out
                // would shift the cells after it to the left.
                if (!truthy((*tc)[QStringLiteral("vMerge")])) {
                    if (const XNode* body = tc->child(QStringLiteral("a:txBody"))) {
                        for (const PPara& para : paragraphsOf(*body)) {
                            DocParagraph p = DocParagraph(para.runs, para.alignment).normalized();
                            if (!p.isEmpty()) cell.paragraphs.push_back(std::move(p));
                        }
                    }
                }
                row.push_back(std::move(cell));
            }
            if (!row.empty()) out.rows.push_back(std::move(row));
        }
        if (out.rows.empty()) return std::nullopt;
        const XNode* tblPr = tbl.child(QStringLiteral("a:tblPr"));
        // A table of a single row gets no header row, since it would have no body.
        out.headerRows = tblPr && truthy((*tblPr)[QStringLiteral("firstRow")]) && out.rows.size() > 1 ? 1 : 0;
        std::vector<double> widths;
        if (const XNode* grid = tbl.child(QStringLiteral("a:tblGrid"))) {
            // A column with an unreadable width is left out, which makes the count below differ
            // and drops all the widths.
            for (const XNode* col : grid->childrenNamed(QStringLiteral("a:gridCol")))
                if (const auto w = OOXMLValue::toDouble((*col)[QStringLiteral("w")])) widths.push_back(*w);
        }
        // Widths are all or nothing: they must match the columns the rows really use, so this can
        // only be checked after the rows are filled.
        if (!widths.empty() && static_cast<std::int64_t>(widths.size()) == out.columnCount() &&
            std::all_of(widths.begin(), widths.end(), [](double w) { return w > 0; }))
            out.columnWidths = std::move(widths);
        return out;
    }

    // Through the document's pictures: a picture shown on a slide listed many times is read
    // once and counted for every showing.
    void picture(const XNode& pic, std::vector<Item>& items) {
        // The picture's reference to its image data. A linked picture has no r:embed and is
        // skipped.
        const XNode* blip = pic.firstDescendant(QStringLiteral("a:blip"));
        const auto embed = blip ? (*blip)[QStringLiteral("r:embed")] : std::nullopt;
        if (!embed) return;
        const auto rel = rels_.constFind(*embed);
        if (rel == rels_.constEnd() || rel->external) return;
        const std::optional<ZipEntry> entry = zip_.entry(rel->target);
        if (!entry) return;
        const std::optional<Rect> frame = frameOf(pic.child(tSpPr));
        const std::optional<double> width = position(frame, &Rect::width), height = position(frame, &Rect::height);
        // A frame without an extent has size zero, which is no usable display size.
        const bool sized = width && height && *width > 0 && *height > 0;
        // The archive index is the key, so different relationships leading to the same entry share
        // one picture.
        std::optional<DocImage> image =
            pictures_.picture(QString::number(entry->index), OfficeImage::entryLoader(zip_, *entry),
                              sized ? std::optional(Size{*width, *height}) : std::nullopt);
        // Tested before the missing image: a damaged picture is merely skipped, but going past the
        // bounds must end the read whatever the call returned.
        if (pictures_.beyondBounds())
            throw OfficeError::tooLarge(QStringLiteral("the pictures of the presentation are too large"));
        if (!image) return;
        const XNode* cNvPr = path(&pic, {&tNvPicPr, &tCNvPr});
        // A blank description leaves the image's text as it was.
        if (const std::optional<QString> alt = cNvPr ? (*cNvPr)[QStringLiteral("descr")] : std::nullopt) {
            const QString trimmed = alt->trimmed();
            if (!trimmed.isEmpty()) image->altText = trimmed;
        }
        addItem(items, position(frame, &Rect::minX), position(frame, &Rect::minY),
                {DocBlock::image(std::move(*image))});
    }

    // ---- text bodies

    std::vector<PPara> paragraphsOf(const XNode& txBody) const {
        // Shared by titles, notes, table cells and text shapes. Empty paragraphs are returned too.
        std::vector<PPara> out;
        for (const XNode& p : txBody.children) {
            if (p.tag != tP) continue;
            PPara para;
            if (const XNode* pPr = p.child(tPPr)) {
                para.bullet = bulletOf(*pPr);
                // An lvl of 12 becomes 8 and a negative one 0, so the level can serve as a list
                // depth and counter key.
                if (const auto lvl = OOXMLValue::toInt((*pPr)[QStringLiteral("lvl")]))
                    para.level = std::clamp<std::int64_t>(*lvl, 0, maxListLevel);
                para.alignment = alignmentOf((*pPr)[QStringLiteral("algn")]);
            }
            for (const XNode& child : p.children) {
                // A field stores its last shown text in a:t just as a run does, so both are read
                // the same way.
                if (child.tag == tR || child.tag == tFld) {
                    if (std::optional<DocRun> r = run(child)) para.runs.push_back(std::move(*r));
                } else if (child.tag == tBr) {
                    para.runs.emplace_back(QStringLiteral("\n"));
                }
            }
            out.push_back(std::move(para));
        }
        return out;
    }

    // An explicit "no bullet" is tested first and differs from saying nothing, which leaves the
    // choice to the shape. Picture bullets count as characters.
    static Bullet bulletOf(const XNode& pPr) {
        if (pPr.child(QStringLiteral("a:buNone"))) return {BulletKind::none};
        if (pPr.child(QStringLiteral("a:buChar")) || pPr.child(QStringLiteral("a:buBlip")))
            return {BulletKind::character};
        if (const XNode* autoNum = pPr.child(QStringLiteral("a:buAutoNum"))) {
            std::int64_t start = OOXMLValue::toInt((*autoNum)[QStringLiteral("startAt")]).value_or(1);
            // Keeps the start within 1 to 32767; a startAt of 0 or below becomes 1.
            start = start < 2 ? 1 : std::min(start, maxNumberStart);
            return {BulletKind::number, start};
        }
        return {BulletKind::inherit};
    }

    // Yields nothing for a run without text, so formatting on its own leaves no trace.
    std::optional<DocRun> run(const XNode& node) const {
        const XNode* t = node.child(tT);
        if (!t || t->text.isEmpty()) return std::nullopt;
        DocRun out(t->text);
        const XNode* rPr = node.child(tRPr);
        if (!rPr) return out;
        out.bold = truthy((*rPr)[QStringLiteral("b")]);
        out.italic = truthy((*rPr)[QStringLiteral("i")]);
        const auto u = (*rPr)[QStringLiteral("u")];
        // Any style other than "none" counts, so a double or wavy underline becomes a plain one.
        out.underline = u && *u != QLatin1String("none");
        const auto strike = (*rPr)[QStringLiteral("strike")];
        out.strikethrough = strike && *strike != QLatin1String("noStrike");
        if (const XNode* srgb = path(rPr, {&tSolidFill, &tSrgbClr})) {
            const QString val = (*srgb)[QStringLiteral("val")].value_or(QString());
            // Explicit black is treated as the default text colour and not recorded.
            if (val.toUpper() != QLatin1String("000000")) out.color = DocColor::fromHex(val);
        }
        if (const XNode* srgb = path(rPr, {&tHighlight, &tSrgbClr}))
            out.highlight = DocColor::fromHex((*srgb)[QStringLiteral("val")].value_or(QString()));
        out.fontName = fontName(*rPr, out.text);
        // Last on purpose: linkRun undoes the underline and colour set above.
        if (const XNode* click = rPr->child(QStringLiteral("a:hlinkClick"))) linkRun(*click, out);
        return out;
    }

    static std::optional<QString> fontName(const XNode& rPr, const QString& text) {
        const auto usable = [](const XNode* font) -> std::optional<QString> {
            if (!font) return std::nullopt;
            const auto face = (*font)[QStringLiteral("typeface")];
            // Names starting with "+" refer to a font of the theme, not to a face, and the theme
            // is not consulted.
            if (!face || face->isEmpty() || face->startsWith(QLatin1Char('+'))) return std::nullopt;
            return face;
        };
        // One East Asian character makes the run use the a:ea face; if that is absent or unusable,
        // the Latin one still applies.
        if (hasScalarAbove2E7F(text))
            if (auto ea = usable(rPr.child(QStringLiteral("a:ea")))) return ea;
        return usable(rPr.child(QStringLiteral("a:latin")));
    }

    // A link only through an external relationship, and only to a target the link filter
    // lets through; anything else leaves the run as it is.
    void linkRun(const XNode& click, DocRun& out) const {
        const auto id = click[tRId];
        if (!id) return;
        const auto rel = rels_.constFind(*id);
        // Jumps to other slides use internal relationships, so their text stays unlinked.
        if (rel == rels_.constEnd() || !rel->external) return;
        const std::optional<QString> target = LinkFilter::writableTarget(rel->target);
        if (!target) return;
        out.link = *target;
        // Underline and the usual link colours are taken as the look of a link, not as formatting
        // of the text. Any other colour is kept. A refused target returns earlier and leaves both
        // untouched.
        out.underline = false;
        if (out.color) {
            const QString hex = out.color->hex();
            if (hex == QLatin1String("0563C1") || hex == QLatin1String("0000FF") || hex == QLatin1String("467886"))
                out.color.reset();
        }
    }

    std::vector<DocBlock> textBlocks(const XNode& txBody, bool bulletsByDefault) const {
        // The last number given at each level. It lives for one text body, so numbering starts
        // afresh in every shape.
        std::map<std::int64_t, std::int64_t> counters;
        std::vector<DocBlock> out;
        for (PPara& para : paragraphsOf(txBody)) {
            DocParagraph p = DocParagraph(std::move(para.runs), para.alignment).normalized();
            // Skipped before the counters are touched, so an empty paragraph uses up no number.
            if (p.isEmpty()) continue;
            BulletKind kind = para.bullet.kind;
            // After this line inherit no longer occurs; the switch lists it only to be complete.
            if (kind == BulletKind::inherit) kind = bulletsByDefault ? BulletKind::character : BulletKind::none;
            switch (kind) {
                case BulletKind::none:
                    out.push_back(DocBlock::paragraph(std::move(p)));
                    break;
                case BulletKind::character:
                case BulletKind::inherit:
                    out.push_back(DocBlock::listItem(DocListItem{false, para.level, std::nullopt, std::move(p)}));
                    break;
                case BulletKind::number: {
                    const auto it = counters.find(para.level);
                    // The paragraph's own start counts only when its level has no running number;
                    // later items continue from the last one. With a start of 5, three items give
                    // 5, 6 and 7.
                    const std::int64_t number = it != counters.end() ? it->second + 1 : para.bullet.start;
                    counters[para.level] = number;
                    // A numbered item ends the numbering of all deeper levels. Levels 0, 1, 1, 0,
                    // 1 with start 1 give 1, 1, 2, 2, 1. Plain and bulleted paragraphs leave the
                    // counters alone, so a list continues after them.
                    counters.erase(counters.upper_bound(para.level), counters.end());
                    out.push_back(DocBlock::listItem(DocListItem{true, para.level, number, std::move(p)}));
                    break;
                }
            }
        }
        return out;
    }

    const ZipReader& zip_;
    DocLimits::Tally tally_;  // of every part read, each time it is read
    // One store for the whole document, so its bounds cover the pictures of all slides together.
    DocumentPictures pictures_;
    const bool includeNotes_;
    std::optional<QString> title_;
    // Of the slide (or notes slide) being read.
    QHash<QString, OPCRelationship> rels_;
    QHash<QString, Rect> placeholderFrames_;
    // By layout part name; each value already combines the master's and the layout's frames.
    QHash<QString, QHash<QString, Rect>> framesOfLayout_;
    // Names the part when walk() refuses too deep a nesting.
    QString slidePart_;
};

}  // namespace

DocModel read(const QString& path, bool includeNotes) { return readData(OfficeFile::read(path), includeNotes); }

DocModel readData(const QByteArray& data, bool includeNotes) {
    // Declared before the parser, which only refers to it and so must not outlive it.
    const ZipReader zip(data);
    return PptxParser(zip, includeNotes).parse();
}

std::vector<std::pair<QString, QByteArray>> mediaImages(const QString& path) {
    return mediaImagesFromData(OfficeFile::read(path));
}

// Works on the archive alone and parses no slide, so whether a slide is hidden has no bearing on
// the result.
std::vector<std::pair<QString, QByteArray>> mediaImagesFromData(const QByteArray& data) {
    const ZipReader zip(data);
    // Shares the collector of the Word reader; only the folder prefix differs.
    return DocxReader::mediaImages(zip, QStringLiteral("ppt/"));
}

}  // namespace zelk::PptxReader
