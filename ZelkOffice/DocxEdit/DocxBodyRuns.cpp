// The inline level of the body reader: runs into text pieces with their attributes, the
// pieces kept as XML (invisible characters and placeholders), and pictures.
#include "ZelkOffice/DocxEdit/Internal/DocxBodyReader.h"

#include "ZelkDoc/Attributed/AttributedText.h"
#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Image/PictureDecoder.h"
#include "ZelkDoc/Markup/LinkFilter.h"
#include "ZelkOffice/DocxEdit/DocxDisplayFonts.h"
#include "ZelkOffice/Package/OOXMLValue.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkPlatform/Fonts/Fonts.h"

#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace zelk {

namespace {

using namespace AttributedText;
using DocxTree::attr;
using DocxTree::elementKids;
using DocxTree::is;
using DocxTree::kid;

// The limit is in points. It also keeps the later conversion to int in range: 100000 at twice the
// scale is 200000 pixels before the decoding limit applies.
constexpr double maxPictureSide = 100000;
// Pictures are decoded at twice their shown size in points, enough for the editor's zoom.
constexpr double pictureScale = 2;
// In pixels per side. At two pixels a point it is reached by a picture shown 4096 points wide;
// larger ones are decoded at less than double size.
constexpr int maxDecodedSide = 8192;

// The children that run() can handle one at a time. A single child outside this set makes the
// whole run stay together as one piece of XML.
const QSet<QString>& plainRunChildren() {
    static const QSet<QString> names = {
        QStringLiteral("rPr"),          QStringLiteral("t"),
        QStringLiteral("tab"),          QStringLiteral("br"),
        QStringLiteral("cr"),           QStringLiteral("noBreakHyphen"),
        QStringLiteral("softHyphen"),   QStringLiteral("lastRenderedPageBreak"),
        QStringLiteral("sym"),          QStringLiteral("drawing"),
    };
    return names;
}

// A run without properties gives an empty RProps, so the style and base values stand.
RProps rpropsOf(const xmlNode* rPr) {
    if (!rPr) return {};
    const XNode node = DocxTree::toXNode(rPr);
    return DocxProperties::rprops(&node);
}

// Scalars that count as East Asian only in a run with the eastAsia font hint.
bool isHint(char32_t c) {
    return (c >= 0x2010 && c <= 0x206F) || (c >= 0x2190 && c <= 0x21FF) || (c >= 0x2200 && c <= 0x22FF) ||
           (c >= 0x2460 && c <= 0x24FF) || (c >= 0x2500 && c <= 0x27BF) || c == 0xA7 || c == 0xB0 || c == 0xB1 ||
           c == 0xB4 || c == 0xB6 || c == 0xD7 || c == 0xF7;
}

QColor qcolor(const DocColor& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a)); }

// Line breaks inside a text element are not breaks in Word; the text system would start a
// new paragraph at them.
QString textOf(const xmlNode* t) {
    QString text = DocxTree::stringValue(t);
    for (QChar& c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QLatin1Char(' ');
        // U+2029 is the paragraph separator, at which inserted text would start a new block.
        // U+2028 breaks the line within the block. Each replacement is one character for one, so
        // the length does not change.
        if (c == QChar(0x2029)) c = QChar(0x2028);
    }
    return text;
}

// The text of every w:t below the node, as a placeholder shows it: of the choices of a
// markup-compatibility block only the first counts, the others repeating it for older programs.
QString shownTextOf(const xmlNode* node) {
    QString text;
    for (const xmlNode* child = node ? node->children : nullptr; child; child = child->next) {
        if (!DocxTree::isElement(child)) continue;
        if (DocxTree::is(child, "t")) {
            text += textOf(child);
        } else if (DocxTree::is(child, "AlternateContent")) {
            const std::vector<xmlNode*> choices = DocxTree::elementKids(child);
            // If a choice and its fallback both hold "A", the result is "A" and not "AA".
            if (!choices.empty()) text += shownTextOf(choices.front());
        } else {
            text += shownTextOf(child);
        }
    }
    return text;
}

// The property is left off when there are no wrappers, so its presence means that the piece stood
// inside at least one wrapping element.
void setWrappers(QTextFormat& format, const QStringList& wrappers) {
    if (!wrappers.isEmpty()) format.setProperty(kDocxWrappers, wrappers);
}

}  // namespace

// Sends each inline element one of four ways: into editable text through run(), through a wrapper
// to its children, into a visible placeholder, or into an invisible mark that holds its XML. The
// wrappers list holds opening tags from the outermost inwards, so a hyperlink inside a smart tag
// has the smart tag first.
void DocxBodyReader::inlineContent(const xmlNode* el, const RProps& base, const std::optional<QString>& linkID,
                                   const QStringList& wrappers, double paraSize, QTextCursor& cursor) {
    const QString local = DocxTree::localName(el);
    if (local.isEmpty()) {
        appendInvisible(xml(el), wrappers, cursor);
    } else if (local == QLatin1String("r")) {
        run(el, base, linkID, wrappers, cursor);
    } else if (local == QLatin1String("hyperlink")) {
        // Only this hyperlink's own relationship counts; the whole start tag is kept.
        const std::optional<QString> link = attr(el, "id");
        // Each piece below carries its own copy of this list. The link passed down is this
        // element's id even when that is absent, so an outer link does not reach text inside an
        // inner hyperlink without one.
        const QStringList inner = wrappers + QStringList{startTag(el)};
        for (const xmlNode* child : elementKids(el)) inlineContent(child, base, link, inner, paraSize, cursor);
    } else if (local == QLatin1String("smartTag") || local == QLatin1String("customXml")) {
        QString open = startTag(el);
        const char* prName = local == QLatin1String("smartTag") ? "smartTagPr" : "customXmlPr";
        // The properties element is joined to the opening tag, so it travels with the wrapper and
        // comes directly after the tag. The loop below then skips it, as otherwise it would also
        // be kept as an invisible piece.
        if (const xmlNode* pr = kid(el, prName)) open += xml(pr);
        const QStringList inner = wrappers + QStringList{open};
        for (const xmlNode* child : elementKids(el)) {
            if (is(child, prName)) continue;
            inlineContent(child, base, linkID, inner, paraSize, cursor);
        }
    } else if (local == QLatin1String("ins")) {
        // Insertions read as accepted text; the document is saved as a copy.
        for (const xmlNode* child : elementKids(el)) inlineContent(child, base, linkID, wrappers, paraSize, cursor);
    } else if (local == QLatin1String("pPr") || local == QLatin1String("del")) {
        // Nothing: the paragraph's properties are read elsewhere; deleted text is gone.
    } else if (local == QLatin1String("oMath") || local == QLatin1String("oMathPara")) {
        appendOpaque(xml(el), QStringLiteral("数式"), paraSize, wrappers, cursor);
    } else if (local == QLatin1String("sdt") || local == QLatin1String("fldSimple")) {
        // Content controls and simple fields are kept whole, so their text is shown but not split
        // into editable runs. One without any text, such as a control around a picture, becomes an
        // invisible mark.
        const QString text = shownTextOf(el);
        if (text.isEmpty())
            appendInvisible(xml(el), wrappers, cursor);
        else
            appendOpaque(xml(el), text, paraSize, wrappers, cursor);
    } else {
        // Bookmarks, comment ranges, moves (the text moved away is kept, not shown), and
        // everything else.
        appendInvisible(xml(el), wrappers, cursor);
    }
}

// Turns one run into pieces in the document. Properties are layered from weak to strong: the base
// passed in, then the character style chain, then the run's own rPr, each applied over the result
// so far.
void DocxBodyReader::run(const xmlNode* r, const RProps& base, const std::optional<QString>& linkID,
                         const QStringList& wrappers, QTextCursor& cursor) {
    const xmlNode* rPr = kid(r, "rPr");
    RProps props = base;
    if (const std::optional<QString> style = attr(kid(rPr, "rStyle"), "val")) {
        // The result of find() is used without a test, so this relies on styleChain() returning
        // only ids that styles_ knows. The styles are applied in the order it gives.
        for (const QString& id : styles_.styleChain(style)) props.apply(styles_.find(id)->r);
    }
    props.apply(rpropsOf(rPr));
    const double size = props.size.value_or(defaultRunSize);
    const bool hidden = props.hidden.value_or(false);

    // Hidden text, or one child that is not in plainRunChildren(), rules out the piecewise path
    // and sends the run to the fallback below.
    bool plain = !hidden;
    for (const xmlNode* child : elementKids(r)) {
        if (!plainRunChildren().contains(DocxTree::localName(child))) plain = false;
    }

    if (plain) {
        // The properties are kept as their original XML beside the parsed values, so settings that
        // RProps does not model are still carried by each piece.
        const QString rPrXML = rPr ? xml(rPr) : QString();
        // A piece kept as XML is the run with its properties and that one child alone, so
        // the run's text around it is written once.
        const auto alone = [&](const xmlNode* child) { return startTag(r) + rPrXML + xml(child) + DocxTree::endTag(r); };
        // Each child is inserted on its own in document order: text, a tab and more text give
        // three insertions. rPr and lastRenderedPageBreak match no branch and add nothing; the
        // first is already in rPrXML.
        for (const xmlNode* child : elementKids(r)) {
            const QString local = DocxTree::localName(child);
            if (local == QLatin1String("t")) {
                appendText(textOf(child), props, rPrXML, linkID, wrappers, std::nullopt, cursor);
            } else if (local == QLatin1String("tab")) {
                appendText(QStringLiteral("\t"), props, rPrXML, linkID, wrappers, std::nullopt, cursor);
            } else if (local == QLatin1String("br") || local == QLatin1String("cr")) {
                const std::optional<QString> type = attr(child, "type");
                // The form feed stands for the page break within the text. When it opens or closes
                // a paragraph outside a table, finish() also turns it into the block's page-break
                // policy.
                if (type == QStringLiteral("page")) {
                    appendText(QStringLiteral("\f"), props, rPrXML, linkID, wrappers, std::nullopt, cursor);
                } else {
                    // A plain line break is rebuilt from the character; a column break or one
                    // that clears floating pictures goes back as it was.
                    const bool simple = local == QLatin1String("cr") ||
                                        ((!type || type == QStringLiteral("textWrapping")) && !attr(child, "clear"));
                    // Both kinds look the same in the editor. A column break, or a break with a
                    // clear attribute, differs only in carrying its XML in kDocxRaw, because
                    // U+2028 alone could not tell it from a plain one.
                    appendText(QString(QChar(0x2028)), props, rPrXML, linkID, wrappers,
                               simple ? std::nullopt : std::optional<QString>(alone(child)), cursor);
                }
            } else if (local == QLatin1String("noBreakHyphen")) {
                appendText(QString(QChar(0x2011)), props, rPrXML, linkID, wrappers, std::nullopt, cursor);
            } else if (local == QLatin1String("softHyphen")) {
                appendText(QString(QChar(0x00AD)), props, rPrXML, linkID, wrappers, std::nullopt, cursor);
            } else if (local == QLatin1String("sym")) {
                const QString text = DocxProperties::symbolText(attr(child, "char"));
                // The element goes along as raw XML, since the inserted character does not record
                // which font and code the symbol was written with.
                appendText(text, props, rPrXML, linkID, wrappers, alone(child), cursor);
            } else if (local == QLatin1String("drawing")) {
                // When image() gives nothing, for a chart or shape without a picture or for a part
                // that cannot be decoded, the same XML goes into a placeholder, so the drawing is
                // still kept.
                if (std::optional<QTextImageFormat> picture = image(child))
                    appendImage(*picture, alone(child), wrappers, cursor);
                else
                    appendOpaque(alone(child), QStringLiteral("図形"), size, wrappers, cursor);
            }
        }
        return;
    }

    if (!hidden) {
        // This finds a drawing at any depth, for instance inside an AlternateContent block. The
        // picture then carries the XML of the entire run, so the run's other children stay with
        // it.
        if (const xmlNode* drawing = DocxTree::firstDescendant(r, "drawing")) {
            if (std::optional<QTextImageFormat> picture = image(drawing)) {
                appendImage(*picture, xml(r), wrappers, cursor);
                return;
            }
        }
    }
    // Hidden runs go to the invisible mark even if they have text, so the reader shows nothing of
    // them but keeps their XML.
    const QString text = shownTextOf(r);
    if (text.isEmpty() || hidden)
        appendInvisible(xml(r), wrappers, cursor);
    else
        appendOpaque(xml(r), text, size, wrappers, cursor);
}

// Splits the text wherever it changes between East Asian and other characters, because
// attributes() picks one font for each piece. All pieces share the same properties, link and
// wrappers.
void DocxBodyReader::appendText(const QString& text, const RProps& props, const QString& rPr,
                                const std::optional<QString>& linkID, const QStringList& wrappers,
                                const std::optional<QString>& raw, QTextCursor& cursor) {
    if (text.isEmpty()) return;
    // The size is in UTF-16 units, so a character outside the basic plane counts as two. Counting
    // comes before inserting, so text past the limit throws before it is added.
    count(0, text.size());
    const bool hint = props.hintEastAsia.value_or(false);
    // The hint only widens the East Asian set. Characters that isEastAsian() accepts count as such
    // with or without it.
    const auto flag = [&](char32_t c) { return DocxProperties::isEastAsian(c) || (hint && isHint(c)); };
    const auto append = [&](const QString& piece, bool eastAsian) {
        QTextCharFormat format = attributes(props, eastAsian);
        format.setProperty(kDocxRPr, rPr);
        if (linkID) {
            // The id is stored even if its target is unknown or LinkFilter turns it down. Such
            // text is not a link in the editor, yet its relationship stays on record.
            format.setProperty(kDocxLinkID, *linkID);
            if (linkTargets_.contains(*linkID)) {
                if (const std::optional<QUrl> url = LinkFilter::openableURL(linkTargets_.value(*linkID))) {
                    format.setAnchor(true);
                    format.setAnchorHref(url->toString());
                }
            }
        }
        setWrappers(format, wrappers);
        if (raw) format.setProperty(kDocxRaw, *raw);
        // This comes last, after font, link, wrappers and raw XML are set. A property added later
        // would not be reflected in the stored signature.
        format.setProperty(kDocxRSig, DocxDocument::runSignature(format));
        cursor.insertText(piece, format);
    };
    QString piece;
    bool pieceFlag = false;
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text[i].unicode();
        qsizetype n = 1;
        // A surrogate pair is joined before it is classified and is copied as a unit, so a piece
        // boundary cannot fall inside it. A lone surrogate is handled as a single unit.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            n = 2;
        }
        const bool f = flag(c);
        // With "ab漢字c" the flag changes twice, giving the pieces "ab", "漢字" and "c"; the last is
        // inserted after the loop. The test for an empty piece prevents a flush at the first
        // character.
        if (!piece.isEmpty() && f != pieceFlag) {
            append(piece, pieceFlag);
            piece.clear();
        }
        pieceFlag = f;
        piece += text.mid(i, n);
        i += n;
    }
    if (!piece.isEmpty()) append(piece, pieceFlag);
}

QTextCharFormat DocxBodyReader::attributes(const RProps& p, bool eastAsian) const {
    double size = p.size.value_or(defaultRunSize);
    double offset = 0;
    const QString vertAlign = p.vertAlign.value_or(QString());
    if (vertAlign == QLatin1String("superscript")) {
        // The offset is taken from the full size before the size is reduced. At 12 points a
        // superscript has an offset of 3.96 and a size of 7.8, which makes a baseline offset of
        // about 51 percent; a subscript gets -1.8 and about -23 percent.
        offset = 0.33 * size;
        size *= 0.65;
    } else if (vertAlign == QLatin1String("subscript")) {
        offset = -0.15 * size;
        size *= 0.65;
    }
    QTextCharFormat format;
    const std::optional<QString> name = theme_.fontName(p, eastAsian);
    const QFont font =
        DocxDisplayFonts::font(name, size, p.bold.value_or(false), p.italic.value_or(false), eastAsian);
    format.setFont(font);
    // The height is asked for by the document's font name together with the font actually chosen,
    // and is stored as a property for the layout to use.
    format.setProperty(kDocxLineHeight, DocxDisplayFonts::wordLineHeight(name, font, eastAsian));
    const std::optional<DocColor> colour = DocxProperties::color(p.color);
    // A colour that is absent or gives no value becomes explicit black, so the text does not
    // follow the colours of the application's palette.
    format.setForeground(colour ? qcolor(*colour) : QColor(Qt::black));
    if (p.underline.value_or(false)) format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    if (p.strike.value_or(false)) format.setFontStrikeOut(true);
    std::optional<DocColor> background;
    // Highlighting takes precedence over shading. A highlight name that is not in the table falls
    // through to the shading, if there is one.
    if (p.highlight && DocxProperties::highlightColors().contains(*p.highlight))
        background = DocxProperties::color(DocxProperties::highlightColors().value(*p.highlight));
    else if (p.shading)
        background = DocxProperties::color(p.shading);
    if (background) format.setBackground(qcolor(*background));
    // The text system raises text by a share of its font's height: the offset in points over
    // the size shown.
    if (offset != 0) format.setBaselineOffset(offset / size * 100);
    return format;
}

// Keeps an element without showing it: a single zero-width space holds the place in the text, and
// its format carries the XML.
void DocxBodyReader::appendInvisible(const QString& xmlText, const QStringList& wrappers, QTextCursor& cursor) {
    QTextCharFormat format;
    format.setProperty(kDocxRaw, xmlText);
    // The one-point font keeps the mark from making its line taller.
    format.setFont(Fonts::system(1.0));
    setWrappers(format, wrappers);
    cursor.insertText(QString(QChar(0x200B)), format);
}

void DocxBodyReader::appendOpaque(const QString& xmlText, const QString& label, double size,
                                  const QStringList& wrappers, QTextCursor& cursor) {
    QTextImageFormat format = DocxPlaceholder::make(*doc_, xmlText, label, size);
    setWrappers(format, wrappers);
    cursor.insertImage(format);
}

// Finds, decodes and registers the picture of a drawing and returns a format that refers to it by
// name. Each failure returns nullopt, and the caller then chooses how to keep the XML.
std::optional<QTextImageFormat> DocxBodyReader::image(const xmlNode* drawing) {
    const xmlNode* blip = DocxTree::firstDescendant(drawing, "blip");
    const std::optional<QString> id = attr(blip, "embed");
    if (!id || !rels_.contains(*id)) return std::nullopt;
    const std::optional<ZipEntry> entry = zip_.entry(rels_.value(*id));
    if (!entry) return std::nullopt;
    QByteArray bytes;
    try {
        bytes = zip_.data(*entry);
    } catch (const OfficeError&) {
        return std::nullopt;
    }
    // The pixel guard decides before anything is decoded.
    if (!ImageCodec::isWithinLimits(bytes)) return std::nullopt;

    const xmlNode* extent = DocxTree::firstDescendant(drawing, "extent");
    std::optional<double> width, height;
    // Extents are in English Metric Units, 12700 to a point, so 914400 gives 72 points.
    if (const std::optional<double> cx = OOXMLValue::toDouble(attr(extent, "cx"))) width = *cx / 12700;
    if (const std::optional<double> cy = OOXMLValue::toDouble(attr(extent, "cy"))) height = *cy / 12700;
    // A picture without an extent shows at its own size (96 pixels an inch).
    const std::optional<QSize> declared = PictureDecoder::declaredSize(bytes);
    // Each side is filled in separately, so a given width stays even if the height is missing. A
    // pixel is 0.75 points at 96 an inch.
    if (declared) {
        if (!width) width = declared->width() * 0.75;
        if (!height) height = declared->height() * 0.75;
    }
    const auto clamp = [](double v) { return std::clamp(v, 0.0, maxPictureSide); };
    QSize limit(maxDecodedSide, maxDecodedSide);
    // A picture of 300 by 200 points is decoded to fit 600 by 400 pixels. The inner clamp runs
    // before the conversion to int so that huge extents cannot overflow it, and the lower bound of
    // 1 keeps a zero extent from asking for an empty image.
    if (width && height)
        limit = QSize(std::clamp(int(std::ceil(clamp(*width) * pictureScale)), 1, maxDecodedSide),
                      std::clamp(int(std::ceil(clamp(*height) * pictureScale)), 1, maxDecodedSide));
    // A part shown several times at one size is decoded once.
    const QString key = rels_.value(*id) + QLatin1Char('|') + QString::number(limit.width()) + QLatin1Char('x') +
                        QString::number(limit.height());
    // value() returns an empty string for an unknown key, which means this picture has not yet
    // been decoded at this size.
    QString name = decodedPictures_.value(key);
    if (name.isEmpty()) {
        // Pictures past the document's budgets of decoded and kept pixels stay as they are
        // in the file and show as placeholders.
        const std::int64_t stored = declared ? std::int64_t(declared->width()) * declared->height() : 0;
        // The declared pixels are checked and charged before decoding starts. They stay charged if
        // decoding then fails, since the work was spent anyway.
        if (decodedPixels_ + stored > DocLimits::maxDecodedPicturePixels) return std::nullopt;
        decodedPixels_ += stored;
        std::optional<QImage> picture = PictureDecoder::decodeToFit(bytes, limit);
        if (!picture || picture->isNull()) return std::nullopt;
        const std::int64_t kept = std::int64_t(picture->width()) * picture->height();
        // The second budget counts the pixels of the decoded image, which stay in memory with the
        // document. It can be checked only once the real size is known.
        if (keptPixels_ + kept > DocLimits::maxKeptPicturePixels) return std::nullopt;
        keptPixels_ += kept;
        // The counter moves on only for pictures that are kept, giving docx-image:1, docx-image:2
        // and so on. Each name is new, so addResource() does not replace an earlier picture.
        name = QStringLiteral("docx-image:%1").arg(++images_);
        doc_->addResource(QTextDocument::ImageResource, QUrl(name), QVariant(*picture));
        decodedPictures_.insert(key, name);
    }
    // The image is read back from the document so that a cached picture and a new one take the
    // same path. Its size matters only if neither the extent nor the declared size gave a side.
    const QImage shown = doc_->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
    if (!width) width = shown.width() * 0.75;
    if (!height) height = shown.height() * 0.75;

    QTextImageFormat format;
    format.setName(name);
    // Clamping again turns a negative extent into zero and holds oversized ones to maxPictureSide
    // in the shown size as well.
    format.setWidth(formatLength(clamp(*width)));
    format.setHeight(formatLength(clamp(*height)));
    return format;
}

// Here runXML is either the drawing alone in a copy of its run or, from the fallback in run(), the
// complete run. Both properties receive the same XML.
void DocxBodyReader::appendImage(QTextImageFormat picture, const QString& runXML, const QStringList& wrappers,
                                 QTextCursor& cursor) {
    picture.setProperty(kDocxRunXML, runXML);
    picture.setProperty(kDocxRaw, runXML);
    setWrappers(picture, wrappers);
    cursor.insertImage(picture);
}

}  // namespace zelk
