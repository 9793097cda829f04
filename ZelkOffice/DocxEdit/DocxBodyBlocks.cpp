// The block level of the body reader: paragraphs with their labels and styles, tables,
// wrappers, blocks kept as placeholders, and the paragraphs of headers and footers.
#include "ZelkOffice/DocxEdit/Internal/DocxBodyReader.h"

#include "ZelkDoc/Attributed/AttributedText.h"
#include "ZelkOffice/DocxEdit/DocxDisplayFonts.h"
#include "ZelkOffice/Package/OOXMLSAX.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkPlatform/Fonts/Fonts.h"

#include <QTextFragment>
#include <QTextTableCell>

#include <algorithm>
#include <climits>
#include <cmath>

namespace zelk {

namespace {

using namespace AttributedText;
using DocxTree::attr;
using DocxTree::elementKids;
using DocxTree::is;
using DocxTree::kid;
using DocxTree::kids;

// Spans are clamped to 1..63 both when the columns are counted and when cells are merged, so a
// gridSpan of 500 counts as 63 in both places and the two passes agree.
constexpr int maxGridSpan = 63;

// DocxProperties reads XNode trees, so the libxml2 element is converted first. A missing element
// gives properties with nothing set.
PProps ppropsOf(const xmlNode* pPr) {
    if (!pPr) return {};
    const XNode node = DocxTree::toXNode(pPr);
    return DocxProperties::pprops(&node);
}

RProps rpropsOf(const xmlNode* rPr) {
    if (!rPr) return {};
    const XNode node = DocxTree::toXNode(rPr);
    return DocxProperties::rprops(&node);
}

// Block-level markers that hold no content of their own: kept as XML between the items.
bool isMarker(const QString& local) {
    // Comment, move and custom XML ranges are caught by the endings of their names:
    // commentRangeStart and moveToRangeEnd both match.
    return local == QLatin1String("bookmarkStart") || local == QLatin1String("bookmarkEnd") ||
           local == QLatin1String("proofErr") || local == QLatin1String("permStart") ||
           local == QLatin1String("permEnd") || local.endsWith(QLatin1String("RangeStart")) ||
           local.endsWith(QLatin1String("RangeEnd"));
}

// Left is the fallback for an absent value as well as for one that is not listed, so "start" and
// "left" need no case of their own.
Qt::Alignment alignmentOf(const std::optional<QString>& jc) {
    const QString v = jc.value_or(QString());
    if (v == QLatin1String("center")) return Qt::AlignHCenter;
    if (v == QLatin1String("right") || v == QLatin1String("end")) return Qt::AlignRight;
    for (const char* justified : {"both", "distribute", "thaiDistribute", "lowKashida", "mediumKashida", "highKashida"})
        if (v == QLatin1String(justified)) return Qt::AlignJustify;
    return Qt::AlignLeft;
}

bool hasFontSize(const QTextCharFormat& f) { return f.hasProperty(QTextFormat::FontPointSize); }

// The formats of the block's text pieces, followed by that of its paragraph mark. The list is
// therefore never empty, and a paragraph without text still gets its font and line height from its
// mark.
std::vector<QTextCharFormat> formatsOf(const QTextBlock& block) {
    std::vector<QTextCharFormat> out;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().isValid()) out.push_back(it.fragment().charFormat());
    // The paragraph mark.
    out.push_back(block.charFormat());
    return out;
}

// The format of a paragraph mark. The first paragraph of a table cell shares its mark with
// the cell, whose format holds the cell's spans and kept properties: those stay.
void setMark(QTextCursor& cursor, const QTextCharFormat& mark, bool inCell) {
    // setBlockCharFormat would replace the whole format and with it kDocxCell and kDocxTcPr, which
    // table() sets before it reads the cell's content; merging only lays the mark's properties
    // over them.
    if (inCell)
        cursor.mergeBlockCharFormat(mark);
    else
        cursor.setBlockCharFormat(mark);
}

QColor grey() { return QColor::fromRgbF(0.55f, 0.55f, 0.55f, 1.0f); }

}  // namespace

std::pair<PProps, RProps> DocxBodyReader::resolvedP(const std::optional<QString>& styleId) const {
    return styles_.resolvedP(styleId);
}

// ---- items and the XML between them

void DocxBodyReader::markItem(QTextFormat& format) {
    // An int: Qt hashes formats by their properties and gives every 64-bit number the same
    // hash, so equal paragraphs told apart by a 64-bit ordinal alone would all collide.
    format.setProperty(kDocxOrdinal, int(std::min<qint64>(++ordinal_, INT_MAX)));
    // The path runs from the outermost wrapper inwards, such as 0/2 for an item in group 2 inside
    // group 0. Each id is an index into out_.groups, so the loop below can enter the item's
    // ordinal in every group around it.
    if (!path_.isEmpty()) format.setProperty(kDocxGroups, path_.join(QLatin1Char('/')));
    for (const QString& id : path_) out_.groups[std::size_t(id.toLongLong())].ordinals.push_back(ordinal_);
    // The next item to be marked carries the XML kept since the last one, and pending_ is emptied
    // so that no second item repeats it. The two lists run in parallel: the path at an index names
    // the wrappers around the XML at that index.
    if (!pending_.xml.isEmpty()) {
        format.setProperty(kDocxBefore, pending_.xml);
        format.setProperty(kDocxBeforePath, pending_.paths);
        pending_ = {};
    }
}

// Opens the block for a new item. A container starts with one empty block, and another one follows
// each table; while unused is set, that block is taken instead of inserting a new one, which would
// leave a blank paragraph. The returned format is not applied yet: it holds the ordinal and any
// pending XML, now gone from pending_, so the caller must put it on the block.
QTextBlockFormat DocxBodyReader::beginItem(Container& into) {
    if (into.unused)
        into.unused = false;
    else
        into.cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    ++into.items;
    into.lastBlock = into.cursor.block();
    into.lastTable = nullptr;
    QTextBlockFormat format;
    markItem(format);
    return format;
}

// The path is stored beside the XML because its wrappers may already be closed when markItem or
// endContainer takes it.
void DocxBodyReader::keepRaw(const xmlNode* element) {
    pending_.xml.push_back(xml(element));
    pending_.paths.push_back(path_.join(QLatin1Char('/')));
}

// Call this after the last child of a container. XML still pending would otherwise go to the first
// item of whatever container is read next, such as the following table cell.
void DocxBodyReader::endContainer(Container& into) {
    if (pending_.xml.isEmpty()) return;
    // XML after the last item goes after it; with no item at all, onto the block Qt keeps.
    if (into.lastTable) {
        QTextTableFormat format = into.lastTable->format();
        format.setProperty(kDocxAfter, pending_.xml);
        format.setProperty(kDocxAfterPath, pending_.paths);
        into.lastTable->setFormat(format);
    } else if (into.lastBlock.isValid()) {
        // The format is read, extended and set back as a whole, since setBlockFormat replaces
        // everything and would drop the ordinal and source stored there.
        QTextBlockFormat format = into.lastBlock.blockFormat();
        format.setProperty(kDocxAfter, pending_.xml);
        format.setProperty(kDocxAfterPath, pending_.paths);
        QTextCursor(into.lastBlock).setBlockFormat(format);
    } else {
        const QTextBlock target = into.cursor.block();
        QTextBlockFormat format = target.blockFormat();
        format.setProperty(kDocxBefore, pending_.xml);
        format.setProperty(kDocxBeforePath, pending_.paths);
        QTextCursor(target).setBlockFormat(format);
    }
    pending_ = {};
}

// ---- block dispatch

void DocxBodyReader::block(const xmlNode* element, Container& into) {
    const QString local = DocxTree::localName(element);
    if (local == QLatin1String("p")) {
        paragraph(element, into);
    } else if (local == QLatin1String("tbl")) {
        // A table becomes a grid only outside cells; inside one, its paragraphs join those of the
        // cell.
        if (into.inCell)
            flattenTable(element, into);
        else
            table(element, into);
    } else if (local == QLatin1String("sdt")) {
        const xmlNode* content = kid(element, "sdtContent");
        // Without a content element there is nothing to descend into, so the whole control is kept
        // as XML between the items.
        if (!content) {
            keepRaw(element);
            return;
        }
        // The control's start tag and properties before its content, its end after it.
        QString open = startTag(element);
        QString close;
        bool after = false;
        for (const xmlNode* child : elementKids(element)) {
            if (child == content) {
                after = true;
                continue;
            }
            (after ? close : open) += xml(child);
        }
        // For a control with properties, open ends up as the sdt start tag, sdtPr and the
        // sdtContent start tag, and close as the two end tags with any later children between
        // them. Open, the content and close in a row give the element back.
        open += startTag(content);
        close = DocxTree::endTag(content) + close + DocxTree::endTag(element);
        wrapper(element, content, open, close, DocxGroup::Kind::wrapper, into);
    } else if (local == QLatin1String("customXml")) {
        QString open = startTag(element);
        if (const xmlNode* pr = kid(element, "customXmlPr")) open += xml(pr);
        // The element is its own content here, so customXmlPr is met again as a child; wrapper
        // skips it, as it is already part of open.
        wrapper(element, element, open, DocxTree::endTag(element), DocxGroup::Kind::wrapper, into);
    } else if (local == QLatin1String("sectPr") || isMarker(local)) {
        keepRaw(element);
    } else {
        opaqueBlock(element, into);
    }
}

// Reads the children of content as items of the same container and records the element around them
// as a group. The group is added before the children are read, because markItem looks it up by the
// index on path_ and enters their ordinals in it.
void DocxBodyReader::wrapper(const xmlNode* element, const xmlNode* content, const QString& open,
                             const QString& close, DocxGroup::Kind kind, Container& into) {
    const std::size_t id = out_.groups.size();
    out_.groups.push_back(DocxGroup{kind, xml(element), open, close, {}});
    // Both values are taken before the children are read: an unchanged ordinal afterwards shows
    // that no item was made, and the copy of the pending XML allows going back to the state before
    // the element.
    const Pending before = pending_;
    const qint64 firstOrdinal = ordinal_;
    path_.push_back(QString::number(id));
    for (const xmlNode* child : elementKids(content)) {
        if (is(child, "customXmlPr") || is(child, "sdtPr") || is(child, "sdtEndPr")) continue;
        block(child, into);
    }
    path_.pop_back();
    if (ordinal_ == firstOrdinal) {
        // Nothing editable inside: the whole element is kept as it is, between the items.
        pending_ = before;
        keepRaw(element);
    }
}

// Shows an element the reader cannot edit as a placeholder image in a paragraph of its own. The
// element's XML goes onto the block format and onto the mark.
void DocxBodyReader::opaqueBlock(const xmlNode* element, Container& into) {
    const QString raw = xml(element);
    QTextBlockFormat format = beginItem(into);
    QTextImageFormat placeholder = DocxPlaceholder::make(*doc_, raw, QStringLiteral("\u2026"), 10.0);
    into.cursor.insertImage(placeholder);
    format.setProperty(kDocxPPr, QString());
    format.setProperty(kDocxRaw, raw);
    format.setProperty(kDocxSource, raw);
    QTextCharFormat mark;
    mark.setProperty(kDocxRaw, raw);
    setMark(into.cursor, mark, into.inCell);
    // Set last and as a whole: it carries the ordinal, groups and pending XML from beginItem
    // together with the raw XML.
    into.cursor.setBlockFormat(format);
}

// ---- paragraphs

void DocxBodyReader::paragraph(const xmlNode* p, Container& into) {
    const xmlNode* pPr = kid(p, "pPr");
    const PProps D = ppropsOf(pPr);
    // P and R start as the document defaults with the style chain laid over them; the numbering
    // level and then the paragraph's own properties follow. P.numId must be read before those
    // layers go on, while it still tells what the style alone gives.
    auto [P, R] = resolvedP(D.styleId);
    const std::optional<QString> numId = D.numId ? D.numId : P.numId;
    // Levels run from 0 to 8; a value outside is moved to the nearest end, so 12 is read as 8.
    const int level = int(std::clamp<long long>(D.ilvl ? *D.ilvl : P.ilvl.value_or(0), 0, 8));
    // A set of bits: 1 when the paragraph names a numbering itself, 2 when its style chain gives
    // one, 4 when a label was really inserted. A paragraph with numId 0 over a numbered style gets
    // 1 + 2 = 3 and no label, since numId 0 switches numbering off.
    int numbering = 0;
    if (D.numId) numbering |= 1;
    // Numbering that the paragraph's style chain gives, below its own properties.
    if (const std::optional<QString> styled = P.numId; styled && *styled != QLatin1String("0")) numbering |= 2;
    const DocxNumberingLevel* L = nullptr;
    if (numId && *numId != QLatin1String("0")) {
        L = numbering_.level(*numId, level);
        // The level's properties go between style and paragraph, so its indents replace those of
        // the style, and an indent on the paragraph itself still wins.
        if (L) P.apply(L->p);
    }
    P.apply(D);
    // The run properties inside pPr format the paragraph mark alone. They go into a copy, because
    // the label and the runs start from R and must not pick them up.
    RProps Rm = R;
    if (const xmlNode* rPr = kid(pPr, "rPr")) Rm.apply(rpropsOf(rPr));

    count(1, 0);
    QTextBlockFormat format = beginItem(into);
    QTextCursor& cursor = into.cursor;
    const QTextBlock block = cursor.block();

    // A form feed stands for the page break before the paragraph, except in cells and at the very
    // start of the document, where no page comes before. Its 1 point font lies under the size
    // limit in paragraphStyle, so it has no say in the line height, and kDocxSynthetic marks it as
    // text that the paragraph's XML does not contain.
    if (!into.inCell && P.pageBreakBefore.value_or(false) && block.position() > 0) {
        QTextCharFormat mark;
        mark.setFont(Fonts::system(1.0));
        mark.setProperty(kDocxSynthetic, true);
        cursor.insertText(QStringLiteral("\f"), mark);
    }
    // The label has to be inserted before the runs, as everything goes in at the cursor. Bit 4 is
    // set only here, so a numId without a matching level leaves it clear.
    if (L) {
        label(P, R, *numId, level, *L, cursor);
        numbering |= 4;
    }
    const double paraSize = R.size.value_or(defaultRunSize);
    for (const xmlNode* child : elementKids(p)) inlineContent(child, R, std::nullopt, {}, paraSize, cursor);

    QTextCharFormat mark = attributes(Rm, true);
    mark.setProperty(kDocxRPr, QString());
    setMark(cursor, mark, into.inCell);

    // paragraphStyle measures the fonts found in the block, so it can run only after the label,
    // the runs and the mark are in place.
    QTextBlockFormat style = paragraphStyle(P, cursor.block(), into.inCell);
    // A paragraph that names no style counts as having the default one, so it matches a neighbour
    // that names the default style outright.
    const std::optional<QString> styleId = D.styleId ? D.styleId : styles_.defaultParagraphStyle;
    // Contextual spacing drops the gap between neighbours of the same style when both ask for it.
    // The bottom margin of the earlier block is already set and has to be changed afterwards: 8
    // points after the first and 4 before the second become 0 and 0.
    if (P.contextual.value_or(false) && prevContextual_ && styleId == prevStyleId_ && !into.inCell &&
        prevBlock_.isValid()) {
        QTextBlockFormat previous = prevBlock_.blockFormat();
        previous.setBottomMargin(0);
        QTextCursor(prevBlock_).setBlockFormat(previous);
        style.setTopMargin(0);
    }
    // setBlockFormat below replaces the block's whole format, so the ordinal, groups and pending
    // XML from beginItem must be merged in first.
    style.merge(format);
    style.setProperty(kDocxPPr, pPr ? xml(pPr) : QString());
    style.setProperty(kDocxSource, xml(p));
    if (numbering) style.setProperty(kDocxNumbering, numbering);
    // Borders travel as a property of the block. Edges without width and sides other than the five
    // below are passed over, and the property is left off when no edge remains.
    if (!into.inCell && P.borders) {
        DocxParagraphBorders borders;
        bool any = false;
        for (const auto& [side, edge] : *P.borders) {
            if (edge.width <= 0) continue;
            std::optional<DocxParagraphBorders::Edge>* slot = nullptr;
            if (side == QLatin1String("top")) slot = &borders.top;
            if (side == QLatin1String("bottom")) slot = &borders.bottom;
            if (side == QLatin1String("left")) slot = &borders.left;
            if (side == QLatin1String("right")) slot = &borders.right;
            if (side == QLatin1String("between")) slot = &borders.between;
            if (!slot) continue;
            *slot = edge;
            any = true;
        }
        if (any) style.setProperty(kDocxBorders, QVariant::fromValue(borders));
    }
    cursor.setBlockFormat(style);

    // Kept for the contextual spacing of the next paragraph. Inside a cell prevBlock_ is made
    // invalid, so spacing is never taken away across a cell.
    prevStyleId_ = styleId;
    prevContextual_ = P.contextual.value_or(false);
    prevBlock_ = into.inCell ? QTextBlock() : cursor.block();
}

// Builds the visible number or bullet from the level's text pattern and inserts it in front of the
// runs. The pattern counts levels from 1 and the code from 0, so %1 stands for level 0. With the
// pattern "%1.%2" on level 1, a level 0 count of 3 and a value of 2, decimal formats give "3.2".
void DocxBodyReader::label(const PProps&, const RProps& R, const QString& numId, int level,
                           const DocxNumberingLevel& L, QTextCursor& cursor) {
    const std::int64_t value = counters_.count(numbering_, numId, level, L);
    QString text = L.text;
    for (int i = 0; i <= level; ++i) {
        const DocxNumberingLevel* record = numbering_.level(numId, i);
        std::int64_t v = value;
        // A higher level that has no count yet shows its start value: with no count and a start of
        // 1, max(0, 1) gives 1. A level without a record starts at 1 and is shown as decimal.
        if (i < level) v = std::max(counters_.value(numId, i).value_or(0), record ? record->start : 1);
        text.replace(QLatin1Char('%') + QString::number(i + 1),
                     DocxNumbering::format(v, record ? record->fmt : QStringLiteral("decimal")));
    }
    // Bullets are converted only after the placeholders are filled in; the suffix follows after
    // that, so that it is not converted along with them.
    if (L.fmt == QLatin1String("bullet")) text = DocxNumbering::bullet(text);
    // What stands between label and text: a space, nothing, or a tab for any other value. The tab
    // is met by the stop that paragraphStyle adds at the text indent.
    if (L.suff == QLatin1String("space"))
        text += QLatin1Char(' ');
    else if (L.suff != QLatin1String("nothing"))
        text += QLatin1Char('\t');
    // The level's run properties win over those of the paragraph's style. Whether the label itself
    // contains East Asian characters is passed on with them, whatever the paragraph's text holds.
    RProps props = R;
    props.apply(L.r);
    QTextCharFormat format = attributes(props, DocxProperties::containsEastAsian(text));
    format.setProperty(kDocxSynthetic, true);
    cursor.insertText(text, format);
}

// Turns resolved paragraph properties into a Qt block format. It reads the fonts in the block
// first, because indents in characters and line heights depend on them. The result holds layout
// only; paragraph() adds the kept XML and other properties.
QTextBlockFormat DocxBodyReader::paragraphStyle(const PProps& p, const QTextBlock& block, bool inCell) const {
    QTextBlockFormat style;
    style.setAlignment(alignmentOf(p.jc));

    // The paragraph's font is its largest; its natural line height the tallest of its runs.
    std::optional<QFont> paragraphFont;
    double natural = 0;
    for (const QTextCharFormat& f : formatsOf(block)) {
        // Formats without a size, and those of 2 points or less such as the page break's form
        // feed, take no part in the measuring.
        if (!hasFontSize(f) || f.fontPointSize() <= 2.0) continue;
        const QFont font = f.font();
        if (!paragraphFont || font.pointSizeF() > paragraphFont->pointSizeF()) paragraphFont = font;
        // A line height stored on the run's format goes before one computed from its font.
        const QVariant given = f.property(kDocxLineHeight);
        const double height = given.typeId() == QMetaType::Double
                                  ? given.toDouble()
                                  : DocxDisplayFonts::wordLineHeight(std::nullopt, font, false);
        natural = std::max(natural, height);
    }
    // Reached when no format had a usable size: the default run size then gives both the indent
    // unit and the natural height.
    if (!paragraphFont) paragraphFont = DocxDisplayFonts::font(std::nullopt, defaultRunSize, false, false, true);
    if (natural == 0) natural = DocxDisplayFonts::wordLineHeight(std::nullopt, *paragraphFont, true);
    const double fs = paragraphFont->pointSizeF();

    // An indent given in characters goes before one in points and is measured in the paragraph's
    // largest font size: 2 characters at 10.5 points make 21 points.
    const double left = p.leftChars ? *p.leftChars * fs : p.left.value_or(0);
    double first = left;
    // Just one of the four applies, a hanging indent before a first line indent. With left at 21
    // and 2 hanging characters at 10.5 points, first becomes 21 - 21 = 0.
    if (p.hangingChars)
        first = left - *p.hangingChars * fs;
    else if (p.hanging)
        first = left - *p.hanging;
    else if (p.firstLineChars)
        first = left + *p.firstLineChars * fs;
    else if (p.firstLine)
        first = left + *p.firstLine;
    // Neither edge may lie left of the text area. Qt takes the first line's indent relative to the
    // left margin, so a head of 21 and a first line at 0 give a text indent of -21.
    const double head = std::max(left, 0.0);
    const double firstHead = std::max(first, 0.0);
    style.setLeftMargin(formatLength(head));
    style.setTextIndent(formatLength(firstHead - head));
    style.setRightMargin(formatLength(std::max(p.right.value_or(0), 0.0)));

    // The unit for spacing given in lines: the page's line pitch, or 12 points when it has none.
    // Half a line on a pitch of 18 makes 9 points.
    const double unit = out_.page.linePitch.value_or(12.0);
    const auto spacing = [&](const std::optional<double>& lines, const std::optional<double>& pts,
                             const std::optional<bool>& automatic) {
        // A value in lines goes before one in points, and both go before automatic spacing, which
        // applies only when neither is given.
        if (lines) return *lines * unit;
        if (pts) return *pts;
        if (automatic.value_or(false)) return 14.0;
        return 0.0;
    };
    style.setTopMargin(formatLength(spacing(p.beforeLines, p.before, p.beforeAuto)));
    style.setBottomMargin(formatLength(spacing(p.afterLines, p.after, p.afterAuto)));

    const QString rule = p.lineRule.value_or(QStringLiteral("auto"));
    if (rule == QLatin1String("exact")) {
        // For exact and atLeast the value is in twentieths of a point, so 360 means 18 points.
        // Exact without a value leaves the line height unset.
        if (p.line) style.setLineHeight(formatLength(*p.line / 20), QTextBlockFormat::FixedHeight);
    } else if (rule == QLatin1String("atLeast")) {
        // The larger of the two is used, so a low minimum never presses the lines below the
        // natural height of their fonts.
        style.setLineHeight(formatLength(std::max(p.line.value_or(0) / 20, natural)), QTextBlockFormat::MinimumHeight);
    } else {
        // Under the auto rule the value is in 240ths of a line: 360 makes a factor of 1.5, and no
        // value makes 1.
        const double factor = p.line ? *p.line / 240 : 1;
        double height = factor * natural;
        // On a page with a line grid each line takes a whole number of grid steps, unless the
        // paragraph opts out or stands in a cell. At a pitch of 18, a natural height of 20 needs
        // ceil(1.11 - 0.02) = 2 steps, 36 points. The 0.02 lets a height just over the step still
        // fit: 18.3 gives ceil(0.997) = 1. The line factor is applied after the rounding, so 1.5
        // lines of one step make 27.
        if (out_.page.linePitch && p.snapToGrid.value_or(true) && !inCell) {
            const double pitch = *out_.page.linePitch;
            const double n = std::max(1.0, std::ceil(natural / pitch - 0.02));
            height = factor * n * pitch;
        }
        style.setLineHeight(formatLength(std::round(height)), QTextBlockFormat::MinimumHeight);
    }

    // Tab stops, sorted by position (stable), plus one at the text indent after a label.
    std::vector<std::pair<double, QTextOption::TabType>> stops;
    for (const auto& [kind, position] : p.tabs.value_or(std::vector<std::pair<QString, double>>{})) {
        if (kind == QLatin1String("clear")) continue;
        QTextOption::TabType type = QTextOption::LeftTab;
        if (kind == QLatin1String("center")) type = QTextOption::CenterTab;
        if (kind == QLatin1String("right") || kind == QLatin1String("end")) type = QTextOption::RightTab;
        stops.emplace_back(position, type);
    }
    // Lets the tab after a label reach the text indent: with head at 36 and the first line at 18,
    // the stop lies 36 - 18 = 18 points from the start of the first line.
    if (p.numId && head > 0) stops.emplace_back(head, QTextOption::LeftTab);
    std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<QTextOption::Tab> tabs;
    // The positions in p.tabs are measured from the text area's edge, those set here from the
    // start of the first line, hence the subtraction.
    for (const auto& [position, type] : stops) tabs.push_back(QTextOption::Tab(formatLength(position - firstHead), type));
    if (!tabs.isEmpty()) style.setTabPositions(tabs);
    return style;
}

// ---- tables

void DocxBodyReader::table(const xmlNode* tbl, Container& into) {
    const xmlNode* tblPr = kid(tbl, "tblPr");
    const xmlNode* tblGrid = kid(tbl, "tblGrid");
    std::vector<double> widths;
    for (const xmlNode* col : kids(tblGrid, "gridCol")) widths.push_back(DocxXml::twips(attr(col, "w")).value_or(50.0));

    QString loss;
    // Rows, and the cells of each, as direct children; those inside row- or cell-level
    // content controls and custom XML are read too, but cannot be rebuilt once edited.
    std::vector<const xmlNode*> rows;
    // Collects elements of one name from a node and from the content controls and custom XML
    // around them, in document order. A lambda cannot name itself, so it is handed over as self.
    // It also sets loss, which keeps the last reason found; both the row pass and the cell pass
    // must therefore run before loss is stored on the format.
    const auto unwrapInto = [&](const xmlNode* node, const char* local, std::vector<const xmlNode*>& out,
                                const auto& self) -> void {
        for (const xmlNode* child : elementKids(node)) {
            if (is(child, local)) {
                out.push_back(child);
            } else if (is(child, "sdt")) {
                loss = QStringLiteral("表の中のコンテンツ コントロール");
                self(kid(child, "sdtContent"), local, out, self);
            } else if (is(child, "customXml")) {
                loss = QStringLiteral("表の中のコンテンツ コントロール");
                self(child, local, out, self);
            } else if (!is(child, "tblPr") && !is(child, "tblGrid") && !is(child, "trPr") && !is(child, "tblPrEx") &&
                       !is(child, "tcPr") && !is(child, "sdtPr") && !is(child, "sdtEndPr") &&
                       !is(child, "customXmlPr")) {
                // Bookmarks and the like between rows or cells: kept while the table is not
                // rebuilt.
                loss = QStringLiteral("表の中のブックマーク");
            }
        }
    };
    unwrapInto(tbl, "tr", rows, unwrapInto);
    // Without rows there is no grid to build, so the table is shown as a placeholder that keeps
    // its XML.
    if (rows.empty()) {
        opaqueBlock(tbl, into);
        return;
    }
    std::vector<std::vector<const xmlNode*>> cells(rows.size());
    // The column count is the largest of 1, the number of gridCol elements and the widest row's
    // sum of spans. With three gridCol elements and a row of two cells spanning 2 each, the table
    // gets 4 columns.
    int columns = std::max<int>(1, int(widths.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        unwrapInto(rows[r], "tc", cells[r], unwrapInto);
        int sum = 0;
        for (const xmlNode* tc : cells[r])
            sum += int(std::clamp<long long>(
                DocxXml::decimal(attr(kid(kid(tc, "tcPr"), "gridSpan"), "val")).value_or(1), 1, maxGridSpan));
        columns = std::max(columns, sum);
    }

    // Checked before insertTable, so a table over the limit ends the reading before its grid is
    // built. The size counts the full grid of rows times columns, not the cells present in the
    // XML.
    if (!DocLimits::admit(DocLimits::cells(std::int64_t(rows.size()), columns), tableCells_))
        throw OfficeError::tooLarge(QStringLiteral("the tables of ") + mainPart_ + QStringLiteral(" are too large"));

    bool ruled = false;
    if (const xmlNode* borders = kid(tblPr, "tblBorders")) {
        for (const xmlNode* edge : elementKids(borders)) {
            const QString val = attr(edge, "val").value_or(QStringLiteral("nil"));
            if (val != QLatin1String("nil") && val != QLatin1String("none")) ruled = true;
        }
    }
    // With no visible edge of its own, a table still gets lines when its style's name contains
    // "grid" or the Japanese word for it. An unknown style gives an empty name and so no lines.
    if (!ruled) {
        const DocxStyle* style = styles_.find(attr(kid(tblPr, "tblStyle"), "val"));
        const QString name = style ? style->name.toLower() : QString();
        ruled = name.contains(QLatin1String("grid")) || name.contains(QStringLiteral("格子"));
    }

    QTextTableFormat format;
    format.setBorderCollapse(true);
    format.setCellSpacing(0);
    format.setCellPadding(0);
    format.setBorder(ruled ? formatLength(0.5) : 0);
    format.setBorderBrush(Qt::black);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    double total = 0;
    QList<QTextLength> constraints;
    for (int c = 0; c < columns; ++c) {
        // A column beyond the gridCol elements has width 0 and is left for Qt to size; the others
        // are fixed. The total counts the known widths only.
        const double w = c < int(widths.size()) ? widths[std::size_t(c)] : 0;
        total += w;
        constraints.push_back(w > 0 ? QTextLength(QTextLength::FixedLength, formatLength(w))
                                    : QTextLength(QTextLength::VariableLength, 0));
    }
    format.setColumnWidthConstraints(constraints);
    if (total > 0) format.setWidth(QTextLength(QTextLength::FixedLength, formatLength(total)));
    if (tblPr) format.setProperty(kDocxTblPr, xml(tblPr));
    if (tblGrid) format.setProperty(kDocxTblGrid, xml(tblGrid));
    // One entry for each row, empty when the row has no properties, so that the index in the list
    // is the row number.
    QStringList rowPr;
    for (const xmlNode* row : rows) {
        QString kept;
        if (const xmlNode* ex = kid(row, "tblPrEx")) kept += xml(ex);
        if (const xmlNode* trPr = kid(row, "trPr")) kept += xml(trPr);
        rowPr.push_back(kept);
    }
    format.setProperty(kDocxRowPr, rowPr);
    if (!loss.isEmpty()) format.setProperty(kDocxTableLoss, loss);
    format.setProperty(kDocxSource, xml(tbl));
    // Must come before insertTable and before the cells are read: it takes the XML pending in
    // front of the table, which would otherwise land in the first cell, and it gives the table a
    // lower ordinal than its content.
    markItem(format);

    QTextTable* table = into.cursor.insertTable(int(rows.size()), columns, format);
    // Cells are containers of their own: their items stand inside no wrapper of the body.
    const QStringList outerPath = path_;
    path_.clear();
    // Cells that continue a vertical merge: row, grid column, span.
    struct Continued {
        int row, column, span;
        QString tcPr;
    };
    std::vector<Continued> continued;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        int col = 0;
        for (const xmlNode* tc : cells[r]) {
            if (col >= columns) break;
            const xmlNode* tcPr = kid(tc, "tcPr");
            int span = int(std::clamp<long long>(DocxXml::decimal(attr(kid(tcPr, "gridSpan"), "val")).value_or(1), 1,
                                                 maxGridSpan));
            // The span is read with the same clamp as in the column count and cut at the table's
            // right edge, so mergeCells never reaches past the grid.
            span = std::min(span, columns - col);
            if (span > 1) table->mergeCells(int(r), col, 1, span);
            // A vMerge without a value means "continue". In the first row there is nothing above
            // to join, so such a cell stays an ordinary one. The joining waits until all cells are
            // filled, because cellAt would otherwise already return the cell above for this
            // position.
            if (const xmlNode* vMerge = kid(tcPr, "vMerge"); vMerge && r > 0 &&
                attr(vMerge, "val").value_or(QStringLiteral("continue")) == QLatin1String("continue"))
                continued.push_back({int(r), col, span, xml(tcPr)});
            QTextTableCell cell = table->cellAt(int(r), col);
            QTextTableCellFormat cf = cell.format().toTableCellFormat();
            cf.setLeftPadding(formatLength(5.4));
            cf.setRightPadding(formatLength(5.4));
            cf.setTopPadding(formatLength(1.0));
            cf.setBottomPadding(formatLength(1.0));
            if (const std::optional<DocColor> fill = DocxProperties::color(attr(kid(tcPr, "shd"), "fill")))
                cf.setBackground(QColor::fromRgbF(float(fill->r), float(fill->g), float(fill->b), float(fill->a)));
            cf.setProperty(kDocxCell, true);
            if (tcPr) cf.setProperty(kDocxTcPr, xml(tcPr));
            // The format must be on the cell before its content is read, as the first paragraph
            // merges its mark into it.
            cell.setFormat(cf);

            // A cell starts with one empty block, so its first item takes that block. With inCell
            // set, nested tables are flattened, and page breaks, paragraph borders and the line
            // grid are left out.
            Container inCell{cell.firstCursorPosition(), true, true, {}, nullptr, 0};
            for (const xmlNode* child : elementKids(tc)) {
                if (is(child, "tcPr")) continue;
                block(child, inCell);
            }
            // Places the XML left after the cell's last item before the next cell begins.
            endContainer(inCell);
            col += span;
        }
    }
    // A continuing cell joins the cell above it when that cell covers the same columns; its
    // XML stays in the table's source, and the restarting cell's properties say it merges.
    for (const Continued& c : continued) {
        // The cells were recorded from the top row down, so a merge grows row by row. For three
        // rows, row 1 first joins row 0; for row 2, cellAt(1) then returns the cell at row 0 with
        // a row span of 2, 0 + 2 matches, and mergeCells covers 3 rows. A cell above with other
        // columns leaves this one separate.
        const QTextTableCell above = table->cellAt(c.row - 1, c.column);
        if (above.column() != c.column || above.columnSpan() != c.span) continue;
        if (above.row() + above.rowSpan() != c.row) continue;
        table->mergeCells(above.row(), c.column, c.row - above.row() + 1, c.span);
        QTextTableCell merged = table->cellAt(above.row(), c.column);
        QTextCharFormat cellFormat = merged.format();
        // The properties of the joined cells are appended in row order, one entry for each, since
        // the merged cell keeps only the top cell's own tcPr.
        cellFormat.setProperty(kDocxMergedTcPr, cellFormat.property(kDocxMergedTcPr).toStringList() << c.tcPr);
        merged.setFormat(cellFormat);
    }
    // The body's wrappers apply again to what follows the table.
    path_ = outerPath;
    // The cursor goes from the last cell to the block behind the table. That block is still empty,
    // so the next item takes it, and a table that ends the container leaves it unused.
    into.cursor = table->lastCursorPosition();
    into.cursor.movePosition(QTextCursor::NextBlock);
    into.unused = true;
    ++into.items;
    into.lastTable = table;
    // Only one of lastTable and lastBlock is set after an item, and endContainer relies on that to
    // find where trailing XML belongs.
    into.lastBlock = QTextBlock();
    // A table ends contextual spacing.
    prevBlock_ = QTextBlock();
}

// Reads a table inside a cell as plain paragraphs of that cell. The group keeps the whole table's
// XML and, through path_, the ordinals of the paragraphs taken from it. If the table yields no
// paragraph, it is kept as raw XML like an empty wrapper.
void DocxBodyReader::flattenTable(const xmlNode* tbl, Container& into) {
    const std::size_t id = out_.groups.size();
    out_.groups.push_back(DocxGroup{DocxGroup::Kind::nestedTable, xml(tbl), {}, {}, {}});
    const qint64 firstOrdinal = ordinal_;
    const Pending before = pending_;
    path_.push_back(QString::number(id));
    flattenInto(tbl, into);
    path_.pop_back();
    if (ordinal_ == firstOrdinal) {
        pending_ = before;
        keepRaw(tbl);
    }
}

// Elements not named below, such as bookmarks between the cells, are not kept one by one; the
// group's XML holds them.
void DocxBodyReader::flattenInto(const xmlNode* node, Container& into) {
    // The paragraphs of a table nested in a cell become the cell's paragraphs. The walk goes
    // through the table's own structure only: the paragraphs of a text box inside one of its
    // paragraphs belong to that paragraph's picture or placeholder and are not read twice.
    for (const xmlNode* child : elementKids(node)) {
        if (is(child, "p"))
            paragraph(child, into);
        else if (is(child, "tbl") || is(child, "tr") || is(child, "tc") || is(child, "customXml"))
            flattenInto(child, into);
        else if (is(child, "sdt"))
            flattenInto(kid(child, "sdtContent"), into);
    }
}

// ---- headers and footers

void DocxBodyReader::loadHeaderFooter(const xmlNode* sectPr) {
    // The page's distances must already be in out_.page when this runs. First page texts are
    // looked up only when titlePg is on, and out_.headerFooter stays untouched when no text is
    // found.
    DocxHeaderFooter hf;
    hf.header = headerFooterContent(sectPr, "header", "default");
    hf.footer = headerFooterContent(sectPr, "footer", "default");
    hf.differentFirstPage = DocxTree::onOff(kid(sectPr, "titlePg")).value_or(false);
    if (hf.differentFirstPage) {
        hf.firstHeader = headerFooterContent(sectPr, "header", "first");
        hf.firstFooter = headerFooterContent(sectPr, "footer", "first");
    }
    if (!hf.header && !hf.footer && !hf.firstHeader && !hf.firstFooter) return;
    hf.headerDistance = out_.page.headerDistance;
    hf.footerDistance = out_.page.footerDistance;
    out_.headerFooter = std::move(hf);
}

// Follows one reference of the section to its part and returns the part's text as a document of
// its own. A missing reference, relationship or zip entry, data that cannot be read, a DOCTYPE and
// a part without a root all give null, so the body still loads without that header or footer.
std::shared_ptr<const QTextDocument> DocxBodyReader::headerFooterContent(const xmlNode* sectPr, const char* kind,
                                                                         const char* type) {
    const QByteArray refName = QByteArray(kind) + "Reference";
    const xmlNode* ref = nullptr;
    for (const xmlNode* r : kids(sectPr, refName.constData())) {
        // A reference without a type counts as the default one, and the first match is used.
        if (attr(r, "type").value_or(QStringLiteral("default")) == QLatin1String(type)) {
            ref = r;
            break;
        }
    }
    if (!ref) return nullptr;
    const std::optional<QString> id = attr(ref, "id");
    if (!id || !rels_.contains(*id)) return nullptr;
    const std::optional<ZipEntry> entry = zip_.entry(rels_.value(*id));
    if (!entry) return nullptr;
    QByteArray bytes;
    try {
        bytes = zip_.data(*entry);
    } catch (const OfficeError&) {
        return nullptr;
    }
    if (OOXMLSAX::containsDoctype(bytes)) return nullptr;
    // The nodes belong to part, which has to live until headerFooterBlocks has copied their text
    // into the document.
    const DocxTree::Doc part = DocxTree::parse(bytes);
    const xmlNode* root = DocxTree::root(part.get());
    if (!root) return nullptr;
    auto text = std::make_shared<QTextDocument>();
    text->setUndoRedoEnabled(false);
    QTextCursor cursor(text.get());
    bool first = true;
    headerFooterBlocks(root, cursor, first, root);
    return text;
}

// first is shared by all nested calls, so that just the very first paragraph takes the block a new
// document starts with, even when it stands inside a table or a content control.
void DocxBodyReader::headerFooterBlocks(const xmlNode* element, QTextCursor& cursor, bool& first,
                                        const xmlNode* scope) {
    for (const xmlNode* child : elementKids(element)) {
        if (is(child, "p")) {
            headerFooterParagraph(child, cursor, first);
        } else if (is(child, "tbl") || is(child, "tr") || is(child, "tc")) {
            // A table's paragraphs in document order; rows and cells leave no other trace.
            headerFooterBlocks(child, cursor, first, scope);
        } else if (is(child, "sdt")) {
            if (const xmlNode* content = kid(child, "sdtContent")) headerFooterBlocks(content, cursor, first, scope);
        }
    }
}

// Writes one paragraph as grey text without keeping its XML. walk goes through the runs and passes
// each piece of text to route, which writes it or stores it, depending on whether a field is open;
// field then decides what a finished field shows. The mark and the block format are set last.
void DocxBodyReader::headerFooterParagraph(const xmlNode* p, QTextCursor& cursor, bool& first) {
    const xmlNode* pPr = kid(p, "pPr");
    const PProps pp = ppropsOf(pPr);
    auto [P, R] = resolvedP(pp.styleId);
    P.apply(pp);
    RProps mark = R;
    if (const xmlNode* rPr = kid(pPr, "rPr")) mark.apply(rpropsOf(rPr));

    count(1, 0);
    if (first)
        first = false;
    else
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());

    // A complex field is spread over several runs: begin, instruction, separate, cached result,
    // end. These variables carry its state from run to run.
    bool inField = false;
    bool inResult = false;
    QString instr;
    std::vector<std::pair<QString, RProps>> results;
    RProps fieldProps = R;
    std::optional<QString> frameAlign;

    const auto add = [&](const QString& text, const RProps& props) {
        QTextCharFormat f = attributes(props, DocxProperties::containsEastAsian(text));
        f.setForeground(grey());
        cursor.insertText(text, f);
    };
    // Text outside a field is written at once. Inside one, text after the separator is stored as
    // the cached result, and text before it is dropped.
    const auto route = [&](const QString& text, const RProps& props) {
        if (!inField)
            add(text, props);
        else if (inResult)
            results.emplace_back(text, props);
    };
    const auto field = [&](const QString& instruction, const std::vector<std::pair<QString, RProps>>& pieces,
                           const RProps& props) {
        // The first word of the instruction decides, whatever its case: " page " gives PAGE. Page
        // number and page count become single placeholder characters; any other field shows its
        // cached result.
        const QStringList words = instruction.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString code = words.isEmpty() ? QString() : words.front().toUpper();
        if (code == QLatin1String("PAGE")) {
            route(QString(QChar(kPageNumberField)), props);
        } else if (code == QLatin1String("NUMPAGES") || code == QLatin1String("SECTIONPAGES")) {
            route(QString(QChar(kPageCountField)), props);
        } else {
            for (const auto& [text, pieceProps] : pieces)
                if (!text.isEmpty()) route(text, pieceProps);
        }
    };
    const auto walk = [&](const xmlNode* node, const RProps& props, const auto& self) -> void {
        for (const xmlNode* c : elementKids(node)) {
            const QString local = DocxTree::localName(c);
            if (local == QLatin1String("r")) {
                RProps rp = props;
                if (const xmlNode* rPr = kid(c, "rPr")) rp.apply(rpropsOf(rPr));
                for (const xmlNode* d : elementKids(c)) {
                    const QString name = DocxTree::localName(d);
                    if (name == QLatin1String("t") || name == QLatin1String("delText")) {
                        const QString text = DocxTree::stringValue(d);
                        if (!text.isEmpty()) route(text, rp);
                    } else if (name == QLatin1String("tab")) {
                        route(QStringLiteral("\t"), rp);
                    } else if (name == QLatin1String("br") || name == QLatin1String("cr")) {
                        if (attr(d, "type") != QStringLiteral("page")) route(QString(QChar(0x2028)), rp);
                    } else if (name == QLatin1String("noBreakHyphen")) {
                        route(QStringLiteral("-"), rp);
                    } else if (name == QLatin1String("AlternateContent") || name == QLatin1String("drawing") ||
                               name == QLatin1String("pict")) {
                        // The Choice branch is preferred, because the fallback branch usually
                        // repeats the same content and its text would appear twice.
                        const xmlNode* n = d;
                        if (name == QLatin1String("AlternateContent"))
                            if (const xmlNode* choice = kid(d, "Choice")) n = choice;
                        // The first horizontal alignment found on a drawing is remembered for the
                        // whole paragraph and used below when nothing closer sets one.
                        if (!frameAlign) {
                            if (const xmlNode* positionH = DocxTree::firstDescendant(n, "positionH"))
                                if (const xmlNode* align = kid(positionH, "align"))
                                    frameAlign = DocxTree::stringValue(align);
                        }
                        // The text of the boxes joins this paragraph, with line separators between
                        // their paragraphs. It goes through the same walk, so a page number inside
                        // a box is recognised too.
                        bool firstInBox = true;
                        for (const xmlNode* box : DocxTree::descendants(n, "txbxContent")) {
                            for (const xmlNode* inner : kids(box, "p")) {
                                if (!firstInBox) route(QString(QChar(0x2028)), rp);
                                firstInBox = false;
                                self(inner, rp, self);
                            }
                        }
                    } else if (name == QLatin1String("instrText")) {
                        instr += DocxTree::stringValue(d);
                    } else if (name == QLatin1String("fldChar")) {
                        const QString type = attr(d, "fldCharType").value_or(QString());
                        if (type == QLatin1String("begin")) {
                            inField = true;
                            inResult = false;
                            instr.clear();
                            results.clear();
                            // The placeholder for a page number takes the look of the run that
                            // opens the field.
                            fieldProps = rp;
                        } else if (type == QLatin1String("separate")) {
                            inResult = true;
                        } else if (type == QLatin1String("end")) {
                            // Instruction and results are copied and the state is reset before
                            // field runs, because field calls route, which must see the field as
                            // closed to write the text.
                            const QString takenInstr = instr;
                            const auto taken = results;
                            inField = false;
                            inResult = false;
                            instr.clear();
                            results.clear();
                            field(takenInstr, taken, fieldProps);
                        }
                    }
                }
            } else if (local == QLatin1String("fldSimple")) {
                RProps fp = props;
                // The placeholder takes its look from the first run inside the field.
                if (const xmlNode* r = kid(c, "r"))
                    if (const xmlNode* rPr = kid(r, "rPr")) fp.apply(rpropsOf(rPr));
                const bool wasField = inField;
                const bool wasResult = inResult;
                // Makes route store the field's inner text as its cached result instead of writing
                // it. The earlier state comes back before field is called, so that the outcome
                // goes where text around the field would go.
                inField = inResult = true;
                results.clear();
                self(c, props, self);
                inField = wasField;
                inResult = wasResult;
                const auto taken = results;
                results.clear();
                field(attr(c, "instr").value_or(QString()), taken, fp);
            } else if (local == QLatin1String("hyperlink") || local == QLatin1String("smartTag") ||
                       local == QLatin1String("ins") || local == QLatin1String("customXml")) {
                // These elements add nothing themselves and are passed through. An element not
                // named in this chain, such as w:del, is left out together with its text.
                self(c, props, self);
            } else if (local == QLatin1String("sdt")) {
                if (const xmlNode* content = kid(c, "sdtContent")) self(content, props, self);
            }
        }
    };
    walk(p, R, walk);

    QTextCharFormat markFormat = attributes(mark, true);
    markFormat.setForeground(grey());
    cursor.setBlockCharFormat(markFormat);

    QTextBlockFormat style;
    const QString jc = P.jc.value_or(QString());
    Qt::Alignment alignment = Qt::AlignLeft;
    if (jc == QLatin1String("center")) {
        alignment = Qt::AlignHCenter;
    } else if (jc == QLatin1String("right") || jc == QLatin1String("end")) {
        alignment = Qt::AlignRight;
    } else {
        // A header is often placed by its frame rather than by jc. When jc is neither centred nor
        // right, the alignment comes from the paragraph's framePr or else from the drawing found
        // during the walk; "outside" is shown as right.
        std::optional<QString> source;
        if (const xmlNode* frame = kid(pPr, "framePr")) source = attr(frame, "xAlign");
        if (!source) source = frameAlign;
        if (source == QStringLiteral("center")) alignment = Qt::AlignHCenter;
        if (source == QStringLiteral("right") || source == QStringLiteral("outside")) alignment = Qt::AlignRight;
    }
    style.setAlignment(alignment);
    QList<QTextOption::Tab> tabs;
    for (const auto& [kind, position] : P.tabs.value_or(std::vector<std::pair<QString, double>>{})) {
        // Unlike in paragraphStyle, kinds not listed, "clear" among them, are passed over, and
        // positions are used as they are because this block format sets no indents.
        QTextOption::TabType type;
        if (kind == QLatin1String("center"))
            type = QTextOption::CenterTab;
        else if (kind == QLatin1String("right") || kind == QLatin1String("end"))
            type = QTextOption::RightTab;
        else if (kind == QLatin1String("left") || kind == QLatin1String("start"))
            type = QTextOption::LeftTab;
        else
            continue;
        tabs.push_back(QTextOption::Tab(formatLength(position), type));
    }
    if (!tabs.isEmpty()) style.setTabPositions(tabs);
    cursor.setBlockFormat(style);
}

}  // namespace zelk
