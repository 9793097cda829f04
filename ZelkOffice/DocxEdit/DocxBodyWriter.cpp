/*
 * Turns an edited QTextDocument back into the WordprocessingML of a document body, copying the
 * markup stored in the formats while a block or table still has the signature it was read with.
 * The walk over the root frame chooses between that stored source and a rebuild; a rebuild goes
 * down from tables to cells, paragraphs, runs and characters. Stored paragraph and run properties
 * are parsed into small libxml2 trees, changed field by field and serialised again. The steps
 * share the set of ordinals already written, the list of open wrapper groups, the new pictures and
 * the notes on what a rebuild loses. Order matters: an ordinal is recorded only after its block or
 * table is written.
 */
#include "ZelkOffice/DocxEdit/Internal/DocxBodyWriter.h"

#include "ZelkDoc/Attributed/AttributedText.h"
#include "ZelkDoc/Markup/XMLEsc.h"
#include "ZelkOffice/Docx/DocxProperties.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QImage>
#include <QTextFragment>
#include <QTextTableCell>
#include <QUrl>

#include <libxml/tree.h>

#include <algorithm>
#include <cmath>

namespace zelk {

namespace {

using namespace AttributedText;

// Child order that WordprocessingML prescribes for paragraph properties. set() uses the position
// in this list as a rank, so moving or dropping a name changes where new elements land.
const std::vector<const char*>& pPrOrder() {
    static const std::vector<const char*> order = {
        "pStyle",       "keepNext",        "keepLines",   "pageBreakBefore", "framePr",
        "widowControl", "numPr",           "suppressLineNumbers", "pBdr",    "shd",
        "tabs",         "suppressAutoHyphens", "kinsoku", "wordWrap",        "overflowPunct",
        "topLinePunct", "autoSpaceDE",     "autoSpaceDN", "bidi",            "adjustRightInd",
        "snapToGrid",   "spacing",         "ind",         "contextualSpacing", "mirrorIndents",
        "suppressOverlap", "jc",           "textDirection", "textAlignment", "textboxTightWrap",
        "outlineLvl",   "divId",           "cnfStyle",    "rPr",             "sectPr",
        "pPrChange"};
    return order;
}

// The same kind of ranking for run properties: a new color goes in after rFonts and before sz, for
// example.
const std::vector<const char*>& rPrOrder() {
    static const std::vector<const char*> order = {
        "rStyle", "rFonts",  "b",         "bCs",       "i",       "iCs",    "caps",   "smallCaps", "strike",
        "dstrike", "outline", "shadow",   "emboss",    "imprint", "noProof", "snapToGrid", "vanish", "webHidden",
        "color",  "spacing", "w",         "kern",      "position", "sz",    "szCs",   "highlight", "u",
        "effect", "bdr",     "shd",       "fitText",   "vertAlign", "rtl",  "cs",     "em",        "lang",
        "eastAsianLayout", "specVanish", "oMath"};
    return order;
}

// Half away from zero, clamped; an undefined value gives the lower bound.
qint64 safeRound(double value, qint64 low, qint64 high) {
    // Rounding keeps NaN, and NaN fails both range tests below, so without this line it would
    // reach the integer cast, which is undefined for it.
    if (std::isnan(value)) return low;
    const double r = std::round(value);
    // The bounds are compared as doubles before the cast, so infinities and values too large for
    // qint64 never get that far.
    if (r <= double(low)) return low;
    if (r >= double(high)) return high;
    return qint64(r);
}
// A twip is a twentieth of a point: 72 points give 1440, and 12.34 points give 246.8, written as
// 247.
QString twips(double points) { return QString::number(safeRound(points * 20, -1000000000, 1000000000)); }

// Splits a stored signature at its bars and appends ten empty fields. Callers index up to field 8
// without a size check, and this padding keeps that valid when the signature is missing or short.
QStringList fields(const QVariant& signature) {
    QStringList out = signature.toString().split(QLatin1Char('|'));
    for (int i = 0; i < 10; ++i) out << QString();
    return out;
}

// Looks only at the part after the last hyphen, so a family name in front of it has no say. A name
// without a hyphen is searched whole, and the match is case-sensitive.
bool styleBold(const QString& face) {
    const QString style = face.section(QLatin1Char('-'), -1);
    return style.contains(QLatin1String("Bold")) || style.contains(QLatin1String("Black"));
}
bool styleItalic(const QString& face) {
    const QString style = face.section(QLatin1Char('-'), -1);
    return style.contains(QLatin1String("Italic")) || style.contains(QLatin1String("Oblique"));
}

// The conversion to RGB comes first because a QColor may be held in another model such as HSV.
// Alpha is dropped; red 255, green 128, blue 0 gives FF8000.
QString hex(const QColor& colour) {
    const QColor c = colour.toRgb();
    return QStringLiteral("%1%2%3")
        .arg(safeRound(c.redF() * 255, 0, 255), 2, 16, QLatin1Char('0'))
        .arg(safeRound(c.greenF() * 255, 0, 255), 2, 16, QLatin1Char('0'))
        .arg(safeRound(c.blueF() * 255, 0, 255), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// On a block format this property marks a paragraph that only stands in for kept markup; on a
// character format the same property marks a kept run.
bool isTextBlockMark(const QTextFormat& format) { return format.hasProperty(kDocxRaw); }

// The character the reader shows for a kept run: a symbol's character, the line separator
// of a kept break; U+200B and U+FFFC stand for every other kept piece.
QString keptCharacter(const QString& raw) {
    // Accepts any namespace prefix or none, since the kept markup uses whatever prefix its
    // document declared. A symbol is looked for before a break, so it decides when a run holds
    // both.
    static const QRegularExpression sym(QStringLiteral("<(?:[A-Za-z0-9_]+:)?sym\\b[^>]*\\s(?:[A-Za-z0-9_]+:)?char=\"([^\"]*)\""));
    const QRegularExpressionMatch match = sym.match(raw);
    if (match.hasMatch()) return DocxProperties::symbolText(match.captured(1));
    static const QRegularExpression br(QStringLiteral("<(?:[A-Za-z0-9_]+:)?(?:br|cr)\\b"));
    if (br.match(raw).hasMatch()) return QString(QChar(0x2028));
    return QString(QChar(0x200B));
}

// Group ids from the outermost to the innermost: 3/7 means group 7 inside group 3. An empty path
// needs its own case because splitting an empty string yields one empty id instead of none.
QStringList pathOf(const QTextFormat& format) {
    const QString path = format.stringProperty(kDocxGroups);
    return path.isEmpty() ? QStringList() : path.split(QLatin1Char('/'));
}

}  // namespace

// The prefix is stored with its colon, or as nothing when the document uses the default namespace,
// so tags can be built by plain concatenation in both cases.
DocxBodyWriter::DocxBodyWriter(Setup setup) : setup_(std::move(setup)) {
    pre_ = setup_.w.isEmpty() ? QString() : setup_.w + QLatin1Char(':');
}

// Takes the name between the opening bracket and the first space, slash or closing bracket. A
// w:hyperlink start tag with attributes thus gives the plain w:hyperlink end tag.
QString DocxBodyWriter::endTagOf(const QString& startTag) {
    qsizetype end = 1;
    while (end < startTag.size() && !startTag[end].isSpace() && startTag[end] != QLatin1Char('>') &&
           startTag[end] != QLatin1Char('/'))
        ++end;
    return QStringLiteral("</") + startTag.mid(1, end - 1) + QLatin1Char('>');
}

// ---- the walk over the body

QString DocxBodyWriter::body(const QTextDocument& text) {
    // Neither the written ordinals nor the picture number is reset here, so one writer serves one
    // pass. In a second pass each ordinal would look like a copy and be rebuilt.
    doc_ = &text;
    QString out;
    for (auto it = text.rootFrame()->begin(); !it.atEnd(); ++it) {
        if (auto* table = qobject_cast<QTextTable*>(it.currentFrame())) {
            const QTextTableFormat format = table->format();
            keptBetween(format, kDocxBefore, kDocxBeforePath, out, true);
            // The pieces written just before may have their own paths and leave other wrappers
            // open, so the table's path is set again right before its markup.
            moveTo(pathOf(format), out);
            const qint64 ordinal = format.property(kDocxOrdinal).toLongLong();
            // The stored source is used once per ordinal. A second table with the same ordinal is
            // a copy and is rebuilt, as is a table whose content signature changed or that never
            // had an ordinal.
            const bool kept = format.hasProperty(kDocxOrdinal) && !written_.contains(ordinal) &&
                              DocxDocument::contentSignature(*table) == format.property(kDocxContentSig).toByteArray();
            out += kept ? format.stringProperty(kDocxSource) : tableXML(*table);
            if (format.hasProperty(kDocxOrdinal)) written_.insert(ordinal);
            keptBetween(format, kDocxAfter, kDocxAfterPath, out, true);
            continue;
        }
        const QTextBlock block = it.currentBlock();
        // For a child frame the iterator has no current block. Tables were handled above, so other
        // frames are passed over here.
        if (!block.isValid()) continue;
        const QTextBlockFormat format = block.blockFormat();
        // A paragraph the user split carries what was kept around it on both halves: what
        // stood before it goes before the first, what stood after it after the last.
        const bool ordered = format.hasProperty(kDocxOrdinal);
        const qint64 here = format.property(kDocxOrdinal).toLongLong();
        // A block without an ordinal counts as both first and last. If paragraph 5 was split in
        // two, the first half finds 5 unwritten and the second finds a different ordinal after it,
        // so each side's pieces come out once.
        const bool first = !ordered || !written_.contains(here);
        const QTextBlock following = block.next();
        const bool last = !ordered || !following.isValid() || following.blockFormat().property(kDocxOrdinal) != format.property(kDocxOrdinal);
        if (first) keptBetween(format, kDocxBefore, kDocxBeforePath, out, true);
        if (!format.hasProperty(kDocxOrdinal)) {
            // A block Qt keeps beside a table or in an empty document: written only once the
            // user put text into it.
            if (block.length() > 1) {
                // New text belongs to no group, so the wrappers still open are closed and the
                // paragraph stands directly in the body.
                moveTo({}, out);
                out += paragraphXML(block);
            }
        } else {
            moveTo(pathOf(format), out);
            const qint64 ordinal = format.property(kDocxOrdinal).toLongLong();
            // Both tests are needed: after a split, one half could still match the signature while
            // its ordinal has already been used by the other.
            const bool kept = !written_.contains(ordinal) &&
                              DocxDocument::contentSignature(block) == format.property(kDocxContentSig).toByteArray();
            out += kept ? format.stringProperty(kDocxSource) : paragraphXML(block);
            // Must follow paragraphXML(), which reads this set to tell the first block of an
            // ordinal from a copy. Recorded earlier, a placeholder would be taken for a copy and
            // lose its raw markup.
            written_.insert(ordinal);
        }
        if (last) keptBetween(format, kDocxAfter, kDocxAfterPath, out, true);
    }
    // The last block may sit inside a wrapper, whose end tag is still owed.
    moveTo({}, out);
    return out;
}

// Closes and opens wrappers until the open ones equal the path, keeping the common prefix. With
// 3/7 open and 3/9 wanted, 7 is closed and 9 opened while 3 stays, so neighbours in one group
// share a single wrapper.
void DocxBodyWriter::moveTo(const QStringList& path, QString& out) {
    qsizetype common = 0;
    while (common < open_.size() && common < path.size() && open_[common] == path[common]) ++common;
    // An id is an index into the group list. An index outside it, or no list at all, gives null,
    // and the callers then write no markup for that id.
    const auto group = [&](const QString& id) -> const DocxGroup* {
        const qsizetype i = id.toLongLong();
        if (!setup_.groups || i < 0 || i >= qsizetype(setup_.groups->size())) return nullptr;
        return &(*setup_.groups)[std::size_t(i)];
    };
    // Closing runs from the innermost outwards. Groups that are not wrappers write nothing but are
    // still tracked in open_, because otherwise the list would no longer line up with the paths it
    // is compared to.
    while (open_.size() > common) {
        if (const DocxGroup* g = group(open_.back()); g && g->kind == DocxGroup::Kind::wrapper) out += g->close;
        open_.pop_back();
    }
    for (qsizetype i = common; i < path.size(); ++i) {
        if (const DocxGroup* g = group(path[i]); g && g->kind == DocxGroup::Kind::wrapper) out += g->open;
        open_.push_back(path[i]);
    }
}

// The two properties are parallel lists, one path per piece of markup. A piece with no path of its
// own goes directly into the body.
void DocxBodyWriter::keptBetween(const QTextFormat& format, int key, int pathKey, QString& out, bool atBody) {
    const QStringList xml = format.property(key).toStringList();
    const QStringList paths = format.property(pathKey).toStringList();
    for (qsizetype i = 0; i < xml.size(); ++i) {
        // open_ describes the nesting of the body's output. Inside a cell the output is a separate
        // string, so moving there would put wrapper tags in the wrong place.
        if (atBody) {
            const QString path = i < paths.size() ? paths[i] : QString();
            moveTo(path.isEmpty() ? QStringList() : path.split(QLatin1Char('/')), out);
        }
        out += xml[i];
    }
}

// ---- paragraphs

QString DocxBodyWriter::paragraphXML(const QTextBlock& block) {
    const QTextBlockFormat format = block.blockFormat();
    // A block the editor shows as a placeholder goes back as it was read, once: a block that
    // took its format over (the user started a new paragraph after it) is a paragraph.
    const bool copy = format.hasProperty(kDocxOrdinal) && written_.contains(format.property(kDocxOrdinal).toLongLong());
    if (isTextBlockMark(format) && !copy) return format.stringProperty(kDocxRaw);
    // Synthetic fragments other than a lone form feed count as the list label. If none is left,
    // paragraphProperties() takes it that the user deleted the label.
    bool hasMarker = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.charFormat().hasProperty(kDocxSynthetic) && fragment.text() != QStringLiteral("\f"))
            hasMarker = true;
    }
    return QLatin1Char('<') + pre_ + QStringLiteral("p>") + paragraphProperties(format, hasMarker) + runsXML(block) +
           QStringLiteral("</") + pre_ + QStringLiteral("p>");
}

// Gives back the stored properties while the signature is unchanged. Otherwise it edits a parsed
// copy and touches only the fields that differ, so properties outside the signature survive. A
// paragraph with neither signature nor stored markup gets every field written. An empty result
// means the paragraph has no properties element.
QString DocxBodyWriter::paragraphProperties(const QTextBlockFormat& format, bool hasMarker) {
    const bool kept = format.hasProperty(kDocxPPr);
    const QString raw = format.stringProperty(kDocxPPr);
    const bool hadSig = format.hasProperty(kDocxPSig);
    const QString origSig = format.stringProperty(kDocxPSig);
    const QString nowSig = DocxDocument::paragraphSignature(&format);
    const bool changed = hadSig && origSig != nowSig;
    // A paragraph that showed a list label the reader put before it and shows none now.
    const int numbering = format.intProperty(kDocxNumbering);
    // With numbering 6 both bit 4 and bit 2 are set: numPr is removed and one with numId 0 takes
    // its place. With numbering 4 it is only removed.
    const bool dropNumbering = hadSig && (numbering & 4) && !hasMarker;
    if (!changed && !dropNumbering && kept && !raw.isEmpty()) return raw;
    // The paragraph was read without properties and nothing changed, so it must not gain an
    // element now.
    if (hadSig && !changed && !dropNumbering && raw.isEmpty()) return {};

    // The returned node belongs to a document held in scratch_, so it is edited in place and not
    // freed here.
    xmlNode* pPr = fragment(raw.isEmpty() ? QLatin1Char('<') + pre_ + QStringLiteral("pPr/>") : raw);
    if (!pPr) {
        // The kept properties cannot be edited; they stay as they were rather than be lost.
        if (!raw.isEmpty()) return raw;
        pPr = fragment(QLatin1Char('<') + pre_ + QStringLiteral("pPr/>"));
        if (!pPr) return {};
    }
    if (dropNumbering) {
        remove(pPr, "numPr");
        // Numbering that the paragraph style gives is switched off by numbering 0.
        if (numbering & 2) {
            xmlNode* numPr = element(pPr, "numPr", {});
            xmlAddChild(numPr, element(pPr, "numId", {{"val", QStringLiteral("0")}}));
            set(pPr, numPr, pPrOrder());
        }
    }
    const bool all = !hadSig;
    if (all || changed) {
        const QStringList was = fields(origSig);
        const QStringList now = fields(nowSig);
        // Field numbers follow the order in which paragraphSignature() joins its parts; the two
        // must change together, or the wrong property is rewritten.
        const auto differs = [&](int i) { return all || was[i] != now[i]; };
        if (differs(0)) {
            const Qt::Alignment h = format.alignment() & Qt::AlignHorizontal_Mask;
            QString jc = QStringLiteral("left");
            if (h & Qt::AlignJustify)
                jc = QStringLiteral("both");
            else if (h & Qt::AlignHCenter)
                jc = QStringLiteral("center");
            else if (h & Qt::AlignRight)
                jc = QStringLiteral("right");
            set(pPr, element(pPr, "jc", {{"val", jc}}), pPrOrder());
        }
        // The three indents share one element, and set() replaces an existing one whole. All of
        // them are therefore written even if a single field differs, or the other two would be
        // lost.
        if (differs(1) || differs(2) || differs(3)) {
            const double head = pointsFrom(format.leftMargin());
            const double d = pointsFrom(format.textIndent());
            const double tail = pointsFrom(format.rightMargin());
            // The format has one signed indent where the markup has two unsigned attributes. A
            // text indent of -18 points becomes hanging 360, and one of 18 points becomes
            // firstLine 360.
            xmlNode* ind = d >= 0 ? element(pPr, "ind", {{"firstLine", twips(d)}, {"left", twips(head)}, {"right", twips(tail)}})
                                  : element(pPr, "ind", {{"hanging", twips(-d)}, {"left", twips(head)}, {"right", twips(tail)}});
            set(pPr, ind, pPrOrder());
        }
        if (differs(4) || differs(5) || differs(6) || differs(7) || differs(8)) {
            // Unlike the indents, an existing spacing element is edited in place. If only field 5
            // differs, the space after changes while the space before and the line height keep
            // their attributes as read.
            xmlNode* spacing = DocxTree::kid(pPr, "spacing");
            if (!spacing) spacing = element(pPr, "spacing", {});
            if (differs(4)) {
                setAttr(spacing, "before", twips(pointsFrom(format.topMargin())));
                // Spacing in lines and automatic spacing take precedence over the plain value, so
                // if they stayed the new one would have no effect. The same holds for the space
                // after.
                removeAttr(spacing, "beforeLines");
                removeAttr(spacing, "beforeAutospacing");
            }
            if (differs(5)) {
                setAttr(spacing, "after", twips(pointsFrom(format.bottomMargin())));
                removeAttr(spacing, "afterLines");
                removeAttr(spacing, "afterAutospacing");
            }
            if (differs(6) || differs(7) || differs(8)) {
                const double height = format.lineHeight();
                switch (format.lineHeightType()) {
                    case QTextBlockFormat::FixedHeight:
                        setAttr(spacing, "line", twips(pointsFrom(height)));
                        setAttr(spacing, "lineRule", QStringLiteral("exact"));
                        break;
                    case QTextBlockFormat::MinimumHeight:
                        setAttr(spacing, "line", twips(pointsFrom(height)));
                        setAttr(spacing, "lineRule", QStringLiteral("atLeast"));
                        break;
                    case QTextBlockFormat::ProportionalHeight:
                        // With the auto rule the value counts 240ths of a line, not twips: 100
                        // percent gives 240 and 115 percent gives 276.
                        setAttr(spacing, "line", QString::number(safeRound(height / 100 * 240, 0, 1000000)));
                        setAttr(spacing, "lineRule", QStringLiteral("auto"));
                        break;
                    // Other height types leave line and lineRule as they were read.
                    default:
                        break;
                }
            }
            set(pPr, spacing, pPrOrder());
        }
    }
    if (!pPr->children) return {};
    return serialise(pPr);
}

// ---- runs

QString DocxBodyWriter::runsXML(const QTextBlock& block) {
    // Runs are built in two passes: fragments become pieces, then pieces become markup. For raw
    // pieces text holds finished markup, for text pieces plain characters that still need
    // escaping. The wrappers are start tags from the outermost in, and picture is used only by
    // picture pieces.
    struct Piece {
        enum class Kind { text, raw, picture } kind;
        QString text;
        QString rPr;
        QStringList wrappers;
        QTextImageFormat picture;
    };
    std::vector<Piece> pieces;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        // The reader added this text for display; written out, a list label would turn into real
        // text in the paragraph.
        if (format.hasProperty(kDocxSynthetic)) continue;
        const QStringList wrappers = format.property(kDocxWrappers).toStringList();
        const QString text = fragment.text();
        if (format.hasProperty(kDocxRaw) && !format.isImageFormat()) {
            // One kept piece a character the reader put for it (equal neighbours merge into
            // one fragment). Other characters were typed next to it and took its format
            // over: they are text.
            const QString raw = format.stringProperty(kDocxRaw);
            const QString own = keptCharacter(raw);
            // Typed characters take their properties from this format without its kept markup, so
            // they become ordinary text runs.
            QTextCharFormat typed = format;
            typed.clearProperty(kDocxRaw);
            typed.clearProperty(kDocxRunXML);
            const QString rPr = runProperties(typed);
            // Goes by whole characters, keeping surrogate pairs together so that the comparison
            // with the kept character works. Two equal kept breaks merged into one fragment,
            // followed by a typed x, give two raw pieces and one text piece.
            for (qsizetype i = 0; i < text.size();) {
                const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
                const QString character = text.mid(i, n);
                i += n;
                if (character == own || character == QString(QChar(0x200B)) ||
                    character == QString(QChar(QChar::ObjectReplacementCharacter))) {
                    pieces.push_back({Piece::Kind::raw, raw, {}, wrappers, {}});
                } else if (!pieces.empty() && pieces.back().kind == Piece::Kind::text && pieces.back().rPr == rPr &&
                           pieces.back().wrappers == wrappers) {
                    pieces.back().text += character;
                } else {
                    pieces.push_back({Piece::Kind::text, character, rPr, wrappers, {}});
                }
            }
            continue;
        }
        // The kept run markup tells the two image cases apart: an image with only a raw piece is a
        // placeholder, while one that also has run markup is a real picture and is handled further
        // down.
        if (format.isImageFormat() && format.hasProperty(kDocxRaw) && !format.hasProperty(kDocxRunXML)) {
            // A placeholder for a piece the editor cannot edit.
            for (qsizetype i = 0; i < text.size(); ++i)
                pieces.push_back({Piece::Kind::raw, format.stringProperty(kDocxRaw), {}, wrappers, {}});
            continue;
        }
        if (format.isImageFormat()) {
            // Equal images side by side merge into one fragment with a character for each, so one
            // picture is written per character.
            for (qsizetype i = 0; i < text.size(); ++i)
                pieces.push_back({Piece::Kind::picture, {}, runProperties(format), wrappers, format.toImageFormat()});
            continue;
        }
        const QString rPr = runProperties(format);
        // Compares the resulting markup, not the formats. Neighbours that differ only in something
        // that is never written join into one run instead of splitting the text.
        if (!pieces.empty() && pieces.back().kind == Piece::Kind::text && pieces.back().rPr == rPr &&
            pieces.back().wrappers == wrappers)
            pieces.back().text += text;
        else
            pieces.push_back({Piece::Kind::text, text, rPr, wrappers, {}});
    }

    QString out;
    QStringList open;
    // Does for start tags within a paragraph what the member of the same name does for groups in
    // the body. Wrappers are compared as text, so neighbouring pieces with the same start tag stay
    // inside one element.
    const auto moveTo = [&](const QStringList& wrappers) {
        qsizetype common = 0;
        while (common < open.size() && common < wrappers.size() && open[common] == wrappers[common]) ++common;
        while (open.size() > common) out += endTagOf(open.takeLast());
        for (qsizetype i = common; i < wrappers.size(); ++i) {
            out += wrappers[i];
            open.push_back(wrappers[i]);
        }
    };
    for (const Piece& piece : pieces) {
        moveTo(piece.wrappers);
        switch (piece.kind) {
            case Piece::Kind::raw:
                out += piece.text;
                break;
            case Piece::Kind::picture:
                out += pictureRun(piece.picture, piece.rPr, *block.document());
                break;
            case Piece::Kind::text: {
                const QString content = contentXML(piece.text);
                // Text made up only of zero-width spaces has no content, and an empty run is not
                // written for it.
                if (content.isEmpty()) break;
                out += QLatin1Char('<') + pre_ + QStringLiteral("r>") + piece.rPr + content + QStringLiteral("</") +
                       pre_ + QStringLiteral("r>");
                break;
            }
        }
    }
    // Wrappers opened inside a paragraph have to end before the paragraph does.
    moveTo({});
    return out;
}

// Works like paragraphProperties(): stored markup goes back untouched while the signature matches
// or there is none to compare. That markup may be empty, in which case the run had no properties
// and gets none again.
QString DocxBodyWriter::runProperties(const QTextCharFormat& format) {
    const bool kept = format.hasProperty(kDocxRPr);
    const QString raw = format.stringProperty(kDocxRPr);
    const bool hadSig = format.hasProperty(kDocxRSig);
    const QString nowSig = DocxDocument::runSignature(format);
    if (kept && (!hadSig || format.stringProperty(kDocxRSig) == nowSig)) return raw;

    xmlNode* rPr = fragment(raw.isEmpty() ? QLatin1Char('<') + pre_ + QStringLiteral("rPr/>") : raw);
    if (!rPr) {
        if (!raw.isEmpty()) return raw;
        rPr = fragment(QLatin1Char('<') + pre_ + QStringLiteral("rPr/>"));
        if (!rPr) return {};
    }
    // Without a signature there is no earlier state to compare with. Every field then counts as
    // different, and the element being filled starts out empty.
    const bool fresh = !hadSig;
    const QStringList was = fields(format.property(kDocxRSig));
    const QStringList now = fields(nowSig);
    const auto differs = [&](int i) { return fresh || was[i] != now[i]; };
    // QTextCharFormat::font() fills in defaults for whatever is unset. Without this test a run
    // that names neither family nor size could have the default size written into it.
    if (format.hasProperty(QTextFormat::FontFamilies) || format.hasProperty(QTextFormat::FontPointSize)) {
        const QFont font = format.font();
        if (differs(0)) {
            const bool b = font.weight() >= QFont::DemiBold;
            const bool i = font.italic();
            // The earlier weight and slant are not stored as flags but read from the face name in
            // field 0 of the old signature.
            const bool b0 = !fresh && styleBold(was[0]);
            const bool i0 = !fresh && styleItalic(was[0]);
            // In a new run the absence of the element means off. In a run that was read, the
            // setting may come from a style, so off is written as value 0. Going from a bold face
            // to a regular one gives b with 0, while a change of family alone leaves b as it was.
            const auto onOff = [&](const char* name, bool on, bool before) {
                if (fresh) {
                    if (on)
                        set(rPr, element(rPr, name, {}), rPrOrder());
                    else
                        remove(rPr, name);
                } else if (on != before) {
                    remove(rPr, name);
                    set(rPr, on ? element(rPr, name, {}) : element(rPr, name, {{"val", QStringLiteral("0")}}),
                        rPrOrder());
                }
            };
            onOff("b", b, b0);
            onOff("i", i, i0);
        }
        if (differs(1)) {
            double size = font.pointSizeF();
            // A raised or lowered run holds a reduced size, which is scaled back before writing.
            // At 7.8 points it becomes 12, stored as 24 because sz counts half-points.
            if (format.baselineOffset() != 0) size /= 0.65;
            if (size > 0) set(rPr, element(rPr, "sz", {{"val", QString::number(safeRound(2 * size, 0, 1000000))}}), rPrOrder());
        }
    }
    // Without a foreground brush there is no colour to write, and a colour element that was read
    // stays as it is.
    if (differs(2) && format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush)
        set(rPr, element(rPr, "color", {{"val", hex(format.foreground().color())}}), rPrOrder());
    if (!fresh && differs(3)) {
        // Highlighting takes precedence over shading, so a highlight left in place would hide the
        // new fill or keep showing after the background was removed.
        remove(rPr, "highlight");
        if (format.hasProperty(QTextFormat::BackgroundBrush) && format.background().style() != Qt::NoBrush)
            set(rPr,
                element(rPr, "shd",
                        {{"color", QStringLiteral("auto")}, {"fill", hex(format.background().color())},
                         {"val", QStringLiteral("clear")}}),
                rPrOrder());
        else
            remove(rPr, "shd");
    }
    // Any underline style is written as single, but only when field 4 changed, so a special
    // underline that was read survives edits to other properties. Off is written as none for a run
    // that was read, since a style could underline it.
    if (differs(4)) {
        if (format.underlineStyle() != QTextCharFormat::NoUnderline)
            set(rPr, element(rPr, "u", {{"val", QStringLiteral("single")}}), rPrOrder());
        else if (!fresh)
            set(rPr, element(rPr, "u", {{"val", QStringLiteral("none")}}), rPrOrder());
    }
    if (differs(5)) {
        if (format.fontStrikeOut())
            set(rPr, element(rPr, "strike", {}), rPrOrder());
        else
            remove(rPr, "strike");
    }
    // With nothing set, the run goes without a properties element.
    if (!rPr->children) return {};
    return serialise(rPr);
}

// Collects ordinary characters and writes them as one text element whenever a special character or
// the end is reached. The letter a, a tab and the letter b become a text element, a tab element
// and a second text element.
QString DocxBodyWriter::contentXML(const QString& text) const {
    QString out;
    QString buffer;
    const auto flush = [&] {
        if (buffer.isEmpty()) return;
        // Without xml:space, spaces at either end of the text may be dropped when the document is
        // opened.
        out += QLatin1Char('<') + pre_ + QStringLiteral("t xml:space=\"preserve\">") + XMLEsc::text(buffer) +
               QStringLiteral("</") + pre_ + QStringLiteral("t>");
        buffer.clear();
    };
    // The waiting text has to be written first, or the element would come out ahead of the
    // characters that precede it.
    const auto empty = [&](const char* name, const QString& attrs = {}) {
        flush();
        out += QLatin1Char('<') + pre_ + QLatin1String(name) + attrs + QStringLiteral("/>");
    };
    for (const QChar c : text) {
        switch (c.unicode()) {
            case 0x09: empty("tab"); break;
            case 0x2028:
            case 0x0B: empty("br"); break;
            case 0x0C: empty("br", QLatin1Char(' ') + pre_ + QStringLiteral("type=\"page\"")); break;
            case 0x2011: empty("noBreakHyphen"); break;
            case 0x00AD: empty("softHyphen"); break;
            // Zero-width spaces produce nothing, since the editor's text uses them to stand for
            // kept pieces.
            case 0x200B: break;
            default: buffer += c;
        }
    }
    flush();
    return out;
}

// ---- pictures

QString DocxBodyWriter::pictureRun(const QTextImageFormat& format, const QString& rPr, const QTextDocument& doc) {
    // A picture that was read goes back with its whole run as stored, so it needs no new part,
    // relationship or drawing id.
    if (format.hasProperty(kDocxRunXML)) return format.stringProperty(kDocxRunXML);
    const QVariant resource = doc.resource(QTextDocument::ImageResource, QUrl(format.name()));
    QImage image = resource.value<QImage>();
    // A picture without a usable image writes no run. This and the failed encoding below return
    // before a number is taken or a record made.
    if (image.isNull()) return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return {};

    // The first number whose part and relationship are both free.
    const QString folder = setup_.mainPart.contains(QLatin1Char('/')) ? setup_.mainPart.section(QLatin1Char('/'), 0, -2) + QLatin1Char('/') : QString();
    // The target is relative to the main part's folder, while package entries are looked up by
    // full name. With the main part word/document.xml, the name tested begins with word/media/.
    QString id, target;
    for (;;) {
        // The counter belongs to the writer and only goes up, so two new pictures cannot get the
        // same name even though neither is in the package yet.
        ++pictureNumber_;
        id = QStringLiteral("rIdVantrel%1").arg(pictureNumber_);
        target = QStringLiteral("media/vantrel_image%1.png").arg(pictureNumber_);
        if (setup_.relationshipIds.contains(id)) continue;
        if (setup_.zip && setup_.zip->entry(folder + target)) continue;
        break;
    }
    // The run refers to the picture only by its id. The image part and its relationship have to be
    // created from this record, or the reference leads nowhere.
    pictures_.push_back({id, target, png});
    // Without a width or height in the format, pixels count as 1/96 inch: 200 pixels give 150
    // points. Each side falls back on its own.
    const double width = format.width() > 0 ? pointsFrom(format.width()) : image.width() * 0.75;
    const double height = format.height() > 0 ? pointsFrom(format.height()) : image.height() * 0.75;
    // Drawings are measured in EMU, 12700 to the point, so 150 points become 1905000.
    const QString cx = QString::number(safeRound(width * 12700, 0, 1000000000));
    const QString cy = QString::number(safeRound(height * 12700, 0, 1000000000));
    // Relies on the record having been added above. If the highest id in use is 8, the first new
    // picture gets 9 and the second gets 10.
    const qint64 drawingId = setup_.maxDrawingId + qint64(pictures_.size());
    // The drawing declares the namespaces it uses itself, whatever the root declares.
    return QLatin1Char('<') + pre_ + QStringLiteral("r>") + rPr + QLatin1Char('<') + pre_ + QStringLiteral("drawing>") +
           QStringLiteral(
               "<wp:inline xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
               "distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"%1\" cy=\"%2\"/>"
               "<wp:docPr id=\"%3\" name=\"Picture %3\"/>"
               "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
               "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
               "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
               "<pic:nvPicPr><pic:cNvPr id=\"0\" name=\"vantrel_image%4.png\"/><pic:cNvPicPr/></pic:nvPicPr>"
               "<pic:blipFill><a:blip xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
               "r:embed=\"%5\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
               "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"%1\" cy=\"%2\"/></a:xfrm>"
               "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>"
               "</wp:inline>")
               .arg(cx, cy, QString::number(drawingId), QString::number(pictureNumber_), id) +
           QStringLiteral("</") + pre_ + QStringLiteral("drawing></") + pre_ + QStringLiteral("r>");
}

// ---- tables

QString DocxBodyWriter::tableXML(const QTextTable& table) {
    // Rebuilds a table that is new, changed or copied, using stored table, row and cell properties
    // where the formats still carry them. Cell contents are always written anew through cellXML().
    const QTextTableFormat format = table.format();
    const QString loss = format.stringProperty(kDocxTableLoss);
    // The format carries a note on what a rebuild loses; each distinct note is reported once,
    // however many tables share it.
    if (!loss.isEmpty() && !lossy_.contains(loss)) lossy_ << loss;
    QString out = QLatin1Char('<') + pre_ + QStringLiteral("tbl>");
    if (format.hasProperty(kDocxTblPr))
        out += format.stringProperty(kDocxTblPr);
    else
        out += QLatin1Char('<') + pre_ + QStringLiteral("tblPr><") + pre_ + QStringLiteral("tblW ") + pre_ +
               QStringLiteral("w=\"0\" ") + pre_ + QStringLiteral("type=\"auto\"/></") + pre_ + QStringLiteral("tblPr>");
    const QList<QTextLength> widths = format.columnWidthConstraints();
    // The stored grid is reused only while there is exactly one width per column. Otherwise a new
    // grid is built, one entry for each column.
    if (format.hasProperty(kDocxTblGrid) && widths.size() == table.columns()) {
        out += format.stringProperty(kDocxTblGrid);
    } else {
        out += QLatin1Char('<') + pre_ + QStringLiteral("tblGrid>");
        for (int c = 0; c < table.columns(); ++c) {
            // A column without a fixed width is given 72 points, which is 1440 in the grid.
            const double w = c < widths.size() && widths[c].type() == QTextLength::FixedLength
                                 ? pointsFrom(widths[c].rawValue())
                                 : 72;
            out += QLatin1Char('<') + pre_ + QStringLiteral("gridCol ") + pre_ + QStringLiteral("w=\"") + twips(w) +
                   QStringLiteral("\"/>");
        }
        out += QStringLiteral("</") + pre_ + QStringLiteral("tblGrid>");
    }
    const QStringList rowPr = format.property(kDocxRowPr).toStringList();
    const bool read = format.hasProperty(kDocxSource);
    for (int r = 0; r < table.rows(); ++r) {
        out += QLatin1Char('<') + pre_ + QStringLiteral("tr>");
        // Stored row properties are matched by row number, and rows beyond the stored list get
        // none.
        if (r < rowPr.size()) out += rowPr[r];
        // Measured after the row properties, so that an unchanged length at the end of the row
        // means that no cell was written.
        const qsizetype rowStart = out.size();
        for (int c = 0; c < table.columns();) {
            const QTextTableCell cell = table.cellAt(r, c);
            // At least 1, because the loop advances by this amount and would otherwise stand
            // still.
            const int span = std::max(1, cell.columnSpan());
            // A column in the middle of a span has no cell of its own to write, so it is stepped
            // over.
            if (cell.column() != c) {
                ++c;
                continue;
            }
            if (cell.row() != r) {
                // A row of a vertically merged cell: its own properties as read, or new ones.
                const QStringList kept = cell.format().property(kDocxMergedTcPr).toStringList();
                // The stored list starts with the first row below the merged cell's own. For a
                // cell that begins in row 2, row 3 uses entry 0 and row 4 uses entry 1.
                const qsizetype index = r - cell.row() - 1;
                QString tcPr = index < kept.size() ? kept[index] : QString();
                if (tcPr.isEmpty()) {
                    tcPr = QLatin1Char('<') + pre_ + QStringLiteral("tcPr>");
                    // The continued cell must cover as many grid columns as the one it continues,
                    // or the cells after it would shift. A vMerge without a value means continue.
                    if (span > 1)
                        tcPr += QLatin1Char('<') + pre_ + QStringLiteral("gridSpan ") + pre_ + QStringLiteral("val=\"") +
                                QString::number(span) + QStringLiteral("\"/>");
                    tcPr += QLatin1Char('<') + pre_ + QStringLiteral("vMerge/></") + pre_ + QStringLiteral("tcPr>");
                }
                out += QLatin1Char('<') + pre_ + QStringLiteral("tc>") + tcPr + QLatin1Char('<') + pre_ +
                       QStringLiteral("p/></") + pre_ + QStringLiteral("tc>");
            } else if (!read || cell.format().hasProperty(kDocxCell) || cell.firstPosition() != cell.lastPosition()) {
                // Of a table read from the document, the grid cells Qt added where a row had
                // fewer w:tc are left out while they are empty.
                out += cellXML(table, cell);
            }
            c += span;
        }
        // A row holds at least one cell.
        if (out.size() == rowStart)
            out += QLatin1Char('<') + pre_ + QStringLiteral("tc><") + pre_ + QStringLiteral("p/></") + pre_ +
                   QStringLiteral("tc>");
        out += QStringLiteral("</") + pre_ + QStringLiteral("tr>");
    }
    return out + QStringLiteral("</") + pre_ + QStringLiteral("tbl>");
}

// Writes one cell at its starting row and column. Nested tables were flattened into paragraphs
// that carry a group id, so those paragraphs are gathered and decided on together, while the
// others are written straight away.
QString DocxBodyWriter::cellXML(const QTextTable&, const QTextTableCell& cell) {
    const QTextTableCellFormat format = cell.format().toTableCellFormat();
    QString out = QLatin1Char('<') + pre_ + QStringLiteral("tc>");
    if (format.hasProperty(kDocxTcPr)) {
        out += format.stringProperty(kDocxTcPr);
    } else {
        QString tcPr;
        if (cell.columnSpan() > 1)
            tcPr += QLatin1Char('<') + pre_ + QStringLiteral("gridSpan ") + pre_ + QStringLiteral("val=\"") +
                    QString::number(cell.columnSpan()) + QStringLiteral("\"/>");
        // Opens the vertical merge that the cells tableXML() writes for the following rows
        // continue.
        if (cell.rowSpan() > 1)
            tcPr += QLatin1Char('<') + pre_ + QStringLiteral("vMerge ") + pre_ + QStringLiteral("val=\"restart\"/>");
        if (!tcPr.isEmpty())
            out += QLatin1Char('<') + pre_ + QStringLiteral("tcPr>") + tcPr + QStringLiteral("</") + pre_ +
                   QStringLiteral("tcPr>");
    }
    QString content;
    // Tracks whether the last content written is a paragraph. A nested table put back whole leaves
    // this false, and the closing paragraph is then added at the end.
    bool endsInParagraph = false;
    // The paragraphs of a table nested in the cell: its XML as read while they are all as
    // read, otherwise each paragraph on its own, and the table's structure is lost.
    QString nestedId;
    std::vector<QTextBlock> nested;
    const auto flushNested = [&] {
        if (nestedId.isEmpty()) return;
        const DocxGroup* group = setup_.groups && nestedId.toLongLong() < qint64(setup_.groups->size())
                                     ? &(*setup_.groups)[std::size_t(nestedId.toLongLong())]
                                     : nullptr;
        // The stored table is used only if its paragraphs are the same ones, in the same order,
        // with the same content. If it had ordinals 4, 5 and 6 and the user deleted 5, two blocks
        // face three ordinals and the table is written as paragraphs.
        bool unchanged = group && nested.size() == group->ordinals.size();
        for (std::size_t i = 0; unchanged && i < nested.size(); ++i) {
            const QTextBlockFormat f = nested[i].blockFormat();
            unchanged = f.property(kDocxOrdinal).toLongLong() == group->ordinals[i] &&
                        DocxDocument::contentSignature(nested[i]) == f.property(kDocxContentSig).toByteArray();
        }
        if (unchanged) {
            content += group->xml;
            endsInParagraph = false;
        } else {
            const QString reason = QStringLiteral("表の中の表");
            if (!lossy_.contains(reason)) lossy_ << reason;
            for (const QTextBlock& b : nested) content += paragraphXML(b);
            endsInParagraph = true;
        }
        // Cleared so that the next nested table in the cell starts a new collection.
        nestedId.clear();
        nested.clear();
    };
    for (auto it = cell.begin(); !it.atEnd(); ++it) {
        const QTextBlock block = it.currentBlock();
        if (!block.isValid()) continue;
        const QTextBlockFormat f = block.blockFormat();
        // Gathered separately because a nested table still waiting has to reach the content before
        // these pieces do.
        QString beforeXML;
        keptBetween(f, kDocxBefore, kDocxBeforePath, beforeXML, false);
        const QStringList path = pathOf(f);
        // The outermost group decides: paragraphs of a table nested deeper still belong to the
        // same collection.
        const QString id = path.isEmpty() ? QString() : path.front();
        if (id != nestedId) flushNested();
        content += beforeXML;
        if (!id.isEmpty()) {
            nestedId = id;
            nested.push_back(block);
        } else {
            content += paragraphXML(block);
            if (f.hasProperty(kDocxOrdinal)) written_.insert(f.property(kDocxOrdinal).toLongLong());
            endsInParagraph = true;
        }
        QString afterXML;
        keptBetween(f, kDocxAfter, kDocxAfterPath, afterXML, false);
        // Pieces kept after a block follow the table it belongs to, so the waiting table is
        // written first.
        if (!afterXML.isEmpty()) {
            flushNested();
            content += afterXML;
        }
    }
    // A nested table at the very end of the cell has no later block to trigger its output.
    flushNested();
    // A cell ends in a paragraph.
    if (!endsInParagraph) content += QLatin1Char('<') + pre_ + QStringLiteral("p/>");
    return out + content + QStringLiteral("</") + pre_ + QStringLiteral("tc>");
}

// ---- kept fragments

xmlNode* DocxBodyWriter::fragment(const QString& xmlText) {
    // The stored markup has prefixes but no declarations, so it is parsed inside a root element
    // that declares the document's namespaces.
    const QByteArray wrapped = ("<vantrel-root " + setup_.namespaces + QLatin1Char('>') + xmlText +
                                QStringLiteral("</vantrel-root>"))
                                   .toUtf8();
    DocxTree::Doc doc = DocxTree::parse(wrapped);
    xmlNode* root = DocxTree::root(doc.get());
    // Null means the markup could not be parsed or held no element; callers then fall back to the
    // text they started from.
    if (!root) return nullptr;
    xmlNode* first = nullptr;
    for (xmlNode* c = root->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) {
            first = c;
            break;
        }
    if (!first) return nullptr;
    // The node is part of this document, and keeping the document here keeps the pointer valid
    // after the return. Without this line the tree would be freed on leaving the function.
    scratch_.push_back(std::move(doc));
    return first;
}

// Creates a node in the parent's document without linking it in; the caller attaches it through
// set() or xmlAddChild(). Attributes are sorted by name, so their order in the output does not
// depend on the order in the call.
xmlNode* DocxBodyWriter::element(xmlNode* parent, const char* local,
                                 std::initializer_list<std::pair<const char*, QString>> attrs) {
    // New children share the namespace of the element they go into.
    xmlNs* ns = parent ? parent->ns : nullptr;
    xmlNode* node = xmlNewDocNode(parent ? parent->doc : nullptr, ns, reinterpret_cast<const xmlChar*>(local), nullptr);
    std::vector<std::pair<const char*, QString>> sorted(attrs);
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return std::strcmp(a.first, b.first) < 0; });
    for (const auto& [name, value] : sorted)
        xmlNewNsProp(node, ns, reinterpret_cast<const xmlChar*>(name), reinterpret_cast<const xmlChar*>(value.toUtf8().constData()));
    return node;
}

// Looks for the attribute by local name whatever its namespace, and an existing one keeps its own.
// Only a missing attribute is added, in the namespace of the element, so no second one of the same
// name appears.
void DocxBodyWriter::setAttr(xmlNode* node, const char* local, const QString& value) {
    const QByteArray v = value.toUtf8();
    for (xmlAttr* a = node->properties; a; a = a->next) {
        if (std::strcmp(reinterpret_cast<const char*>(a->name), local) == 0) {
            xmlSetNsProp(node, a->ns, a->name, reinterpret_cast<const xmlChar*>(v.constData()));
            return;
        }
    }
    xmlNewNsProp(node, node->ns, reinterpret_cast<const xmlChar*>(local), reinterpret_cast<const xmlChar*>(v.constData()));
}

void DocxBodyWriter::removeAttr(xmlNode* node, const char* local) {
    for (xmlAttr* a = node->properties; a; a = a->next) {
        if (std::strcmp(reinterpret_cast<const char*>(a->name), local) == 0) {
            // This frees the attribute, so the loop must end here and not read its next pointer.
            xmlRemoveProp(a);
            return;
        }
    }
}

// Removes every direct child of that name, not just the first.
void DocxBodyWriter::remove(xmlNode* parent, const char* local) {
    for (xmlNode* c = parent->last; c;) {
        // Read before the node is freed, since the link is gone afterwards.
        xmlNode* previous = c->prev;
        if (DocxTree::is(c, local)) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        }
        c = previous;
    }
}

// Puts the child in its place and hands it over to the parent's tree. An element of the same name
// is replaced where it stands; otherwise the order list decides. A child that already belongs to
// the parent, such as a spacing element edited in place, is left alone.
void DocxBodyWriter::set(xmlNode* parent, xmlNode* child, const std::vector<const char*>& order) {
    if (child->parent == parent) return;
    const char* local = reinterpret_cast<const char*>(child->name);
    for (xmlNode* c = parent->children; c; c = c->next) {
        if (DocxTree::is(c, local)) {
            xmlReplaceNode(c, child);
            // Replacing only unlinks the old node, so it has to be freed here.
            xmlFreeNode(c);
            return;
        }
    }
    const auto rank = [&](const xmlNode* n) {
        const auto it = std::find_if(order.begin(), order.end(),
                                     [&](const char* name) { return std::strcmp(name, reinterpret_cast<const char*>(n->name)) == 0; });
        return it == order.end() ? -1 : int(it - order.begin());
    };
    // A name missing from the list ranks behind all others and goes to the end. Adding jc, rank
    // 26, to pStyle, ind and rPr with ranks 0, 22 and 33 puts it right before rPr.
    const int mine = rank(child) < 0 ? int(order.size()) : rank(child);
    for (xmlNode* c = parent->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        const int theirs = rank(c);
        // Siblings that are not in the list give no hint about position and are skipped.
        if (theirs < 0) continue;
        if (theirs > mine) {
            xmlAddPrevSibling(c, child);
            return;
        }
    }
    xmlAddChild(parent, child);
}

// For a node from fragment() the parent is the wrapping root, which is where the namespace
// prefixes are declared.
QString DocxBodyWriter::serialise(xmlNode* node) const { return DocxTree::xml(node, node->parent); }

}  // namespace zelk
