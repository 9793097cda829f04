// The loading sequence of the body reader: auxiliary parts, the final section with its
// headers and footers, the walk over the body, and the finishing pass.
#include "ZelkOffice/DocxEdit/Internal/DocxBodyReader.h"

#include "ZelkDoc/Attributed/AttributedText.h"
#include "ZelkOffice/Docx/Internal/DocxParts.h"
#include "ZelkOffice/DocxEdit/DocxDisplayFonts.h"
#include "ZelkOffice/Package/OOXMLSAX.h"
#include "ZelkOffice/Package/OPC.h"
#include "ZelkOffice/Package/OfficeError.h"

#include <QSet>
#include <QTextBlock>
#include <QTextFrame>

#include <cmath>

namespace zelk {

namespace {

using namespace AttributedText;
using DocxTree::attr;
using DocxTree::elementKids;
using DocxTree::is;
using DocxTree::kid;
using DocxTree::kids;

// The callers' fallbacks are in points too: 72 for a margin, 36 for a header distance. A twip is a
// twentieth of a point, so 1440 in the XML stands for 72.
std::optional<double> points(const std::optional<QString>& twips) { return DocxXml::twips(twips); }

// The element names of tracked changes, wherever they stand and whatever their prefix.
const QSet<QString>& trackedChangeNames() {
    // Names are compared without a prefix. Of the range markers just the start ones are listed,
    // since finding one mark is enough to set the flag.
    static const QSet<QString> names = {
        QStringLiteral("ins"),          QStringLiteral("del"),
        QStringLiteral("moveFrom"),     QStringLiteral("moveTo"),
        QStringLiteral("moveFromRangeStart"), QStringLiteral("moveToRangeStart"),
        QStringLiteral("rPrChange"),    QStringLiteral("pPrChange"),
        QStringLiteral("sectPrChange"), QStringLiteral("tblPrChange"),
        QStringLiteral("tblPrExChange"), QStringLiteral("tblGridChange"),
        QStringLiteral("trPrChange"),   QStringLiteral("tcPrChange"),
        QStringLiteral("cellIns"),      QStringLiteral("cellDel"),
        QStringLiteral("cellMerge"),    QStringLiteral("numberingChange"),
        QStringLiteral("customXmlInsRangeStart"), QStringLiteral("customXmlDelRangeStart"),
        QStringLiteral("customXmlMoveFromRangeStart"), QStringLiteral("customXmlMoveToRangeStart"),
    };
    return names;
}

}  // namespace

// The whole load runs here. A DOCTYPE, unreadable XML, a missing body or too much text throws out
// of the constructor, so no half-filled reader exists afterwards.
DocxBodyReader::DocxBodyReader(const ZipReader& zip, QString mainPart, const QByteArray& documentData)
    : zip_(zip), mainPart_(std::move(mainPart)) {
    out_.text = std::make_shared<QTextDocument>();
    doc_ = out_.text.get();
    // With undo off, the insertions and format changes made while loading are not recorded as undo
    // steps.
    doc_->setUndoRedoEnabled(false);

    // These four come before the walk because runs depend on what they fill: rels_ and
    // linkTargets_ for pictures and links, theme_ for font names, styles_ for style chains.
    loadRels();
    loadStyles();
    loadNumbering();
    loadSettings();

    // The check stands before the parse, so a document with a DOCTYPE is refused before a tree is
    // built from it.
    if (OOXMLSAX::containsDoctype(documentData))
        throw OfficeError::malformedXML(mainPart_, QStringLiteral("DOCTYPE is not allowed"));
    QString error;
    tree_ = DocxTree::parse(documentData, &error);
    if (!tree_) throw OfficeError::malformedXML(mainPart_, error);
    const xmlNode* root = DocxTree::root(tree_.get());
    const xmlNode* body = kid(root, "body");
    if (!body) throw OfficeError::invalidDocument(QStringLiteral("no body"));
    // The body's start tag goes back as it was read, so its declarations stay in scope.
    scope_ = body;
    // The search starts at the root and covers the raw tree, so it also finds marks inside
    // elements that the walk keeps only as XML.
    detectTrackedChanges(root);

    // A sectPr directly under the body describes the last section. Its XML is kept as read in
    // finalSectPr, while readSection takes from it the page measures. Without one, out_.page keeps
    // its initial values.
    if (const xmlNode* sectPr = kid(body, "sectPr")) {
        out_.finalSectPr = xml(sectPr);
        readSection(sectPr);
        loadHeaderFooter(sectPr);
    }

    QTextCursor cursor(doc_);
    // The edit block groups the insertions of the walk, so the document reports its changes once
    // at the end instead of after each one.
    cursor.beginEditBlock();
    Container container{cursor, true, false, {}, nullptr, 0};
    const xmlNode* finalSectPr = kid(body, "sectPr");
    for (const xmlNode* child : elementKids(body)) {
        // The comparison is by node, so just this one element is left out. Its XML is already in
        // finalSectPr, and passing it to block() would handle it a second time.
        if (child == finalSectPr) continue;
        block(child, container);
    }
    endContainer(container);
    container.cursor.endEditBlock();
    // The frame tree is complete only once the edit block has ended.
    finish();
    QTextOption option = doc_->defaultTextOption();
    option.setTabStopDistance(formatLength(defaultTab_));
    doc_->setDefaultTextOption(option);
}

// ---- auxiliary parts: every failure leaves the fields at their initial values

// The main part's relationships: its links and parts by id, and its theme.
void DocxBodyReader::loadRels() {
    // Targets are split by kind. External ones go to linkTargets_, which appendText uses for
    // hyperlinks; the others go to rels_, where image() looks for picture parts. A picture id with
    // an external target is therefore not found there.
    std::vector<OPCRelationship> relationships;
    try {
        relationships = OPC::relationships(zip_, mainPart_);
    } catch (const OfficeError&) {
        return;
    }
    bool themed = false;
    for (const OPCRelationship& rel : relationships) {
        if (rel.external)
            linkTargets_.insert(rel.id, rel.target);
        else
            rels_.insert(rel.id, rel.target);
        // The first theme relationship decides. The flag is set before the part is loaded, so a
        // theme that fails to load is not replaced by a later one.
        if (!themed && rel.type.endsWith(QLatin1String("/theme"))) {
            themed = true;
            if (const std::optional<XNode> root = DocxParts::load(zip_, rel.target))
                theme_ = DocxThemeFonts::parse(*root);
        }
    }
}

// The part is found by its file name beside the main part, not through rels_, so it loads even
// when the relationships could not be read. Numbering and settings work the same way.
void DocxBodyReader::loadStyles() {
    if (const std::optional<XNode> root = DocxParts::load(zip_, DocxParts::beside(mainPart_, QStringLiteral("styles.xml"))))
        styles_ = DocxStyles::parse(*root);
}

void DocxBodyReader::loadNumbering() {
    if (const std::optional<XNode> root =
            DocxParts::load(zip_, DocxParts::beside(mainPart_, QStringLiteral("numbering.xml"))))
        numbering_ = DocxNumbering::parse(*root);
}

void DocxBodyReader::loadSettings() {
    const std::optional<XNode> root = DocxParts::load(zip_, DocxParts::beside(mainPart_, QStringLiteral("settings.xml")));
    if (!root) return;
    const XNode* tab = DocxXml::kid(&*root, QLatin1StringView("defaultTabStop"));
    // A value of 720 twips gives 36 points. Zero and negative values are passed over and
    // defaultTab_ stays as it was, because the constructor uses it as the distance between tab
    // stops.
    if (const std::optional<double> value = DocxXml::twips(DocxXml::attr(tab, QLatin1StringView("val")));
        value && *value > 0)
        defaultTab_ = *value;
}

void DocxBodyReader::readSection(const xmlNode* sectPr) {
    DocxPageSetup& page = out_.page;
    if (const xmlNode* pgSz = kid(sectPr, "pgSz")) {
        const std::optional<double> w = points(attr(pgSz, "w"));
        const std::optional<double> h = points(attr(pgSz, "h"));
        // Width and height are taken together or not at all, so a file's width is never paired
        // with a default height. For example 11906 by 16838 twips becomes 595.3 by 841.9 points;
        // if either is missing or at most 50 points, both are ignored.
        if (w && h && *w > 50 && *h > 50) {
            page.width = *w;
            page.height = *h;
        }
    }
    if (const xmlNode* pgMar = kid(sectPr, "pgMar")) {
        // The second name is tried only when the first attribute is absent. It covers files that
        // write start and end in place of left and right.
        const auto side = [&](const char* name, const char* alternative) {
            std::optional<QString> value = attr(pgMar, name);
            if (!value && alternative) value = attr(pgMar, alternative);
            return points(value);
        };
        // Top and bottom margins may be negative in Word, where the sign affects how the body
        // makes room for the header or footer. Only the distance is kept here: -1440 twips gives
        // 72, as does the fallback of -72.
        page.marginTop = std::abs(side("top", nullptr).value_or(-72));
        page.marginLeft = side("left", "start").value_or(72);
        page.marginBottom = std::abs(side("bottom", nullptr).value_or(-72));
        page.marginRight = side("right", "end").value_or(72);
        page.headerDistance = side("header", nullptr).value_or(36);
        page.footerDistance = side("footer", nullptr).value_or(36);
    }
    if (const xmlNode* grid = kid(sectPr, "docGrid")) {
        const std::optional<QString> type = attr(grid, "type");
        // Only a grid of one of these types sets a line pitch. A docGrid without a type, or with
        // another one, leaves page.linePitch untouched, as does a pitch of 4 points or less; 360
        // twips gives 18.
        if (type == QStringLiteral("lines") || type == QStringLiteral("linesAndChars") ||
            type == QStringLiteral("snapToChars")) {
            if (const std::optional<double> pitch = points(attr(grid, "linePitch")); pitch && *pitch > 4)
                page.linePitch = pitch;
        }
    }
}

// A depth-first search that ends at the first hit. The flag is tested at the top of the loop so
// that the outer levels also stop once an inner call has set it.
void DocxBodyReader::detectTrackedChanges(const xmlNode* node) {
    for (const xmlNode* child : elementKids(node)) {
        if (out_.trackedChanges) return;
        if (trackedChangeNames().contains(DocxTree::localName(child))) {
            out_.trackedChanges = true;
            return;
        }
        detectTrackedChanges(child);
    }
}

// Both totals run over the whole document, and passing either limit ends the load with an
// exception. Calls may pass zero for one of them, as appendText does for paragraphs.
void DocxBodyReader::count(std::int64_t paragraphs, std::int64_t characters) {
    if (!tally_.addParagraphs(paragraphs) || !tally_.addCharacters(characters))
        throw OfficeError::tooLarge(mainPart_ + QStringLiteral(" holds too much text to edit"));
}

// ---- the finishing pass

void DocxBodyReader::finish() {
    // Every block, cell paragraphs included, carries the fingerprint of its paragraph style.
    // A page break that opens or closes a paragraph outside a table (the form feed of a
    // page-break-before paragraph or of a page break run) also becomes the block's page-break
    // policy, which is what Qt's paginated layout follows.
    for (QTextBlock block = doc_->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        const QString text = block.text();
        // A block holding just a form feed gets both flags, since its first and last character are
        // the same one. A block that starts with one and continues with text gets only the break
        // before.
        if (!text.isEmpty() && (text.front() == QLatin1Char('\f') || text.back() == QLatin1Char('\f')) &&
            !QTextCursor(block).currentTable()) {
            QTextFormat::PageBreakFlags flags = format.pageBreakPolicy();
            if (text.front() == QLatin1Char('\f')) flags |= QTextFormat::PageBreak_AlwaysBefore;
            if (text.back() == QLatin1Char('\f')) flags |= QTextFormat::PageBreak_AlwaysAfter;
            format.setPageBreakPolicy(flags);
        }
        // The signature is taken after the page-break policy is set, so it describes the format
        // that the block really ends up with. Taken earlier, it could differ from an untouched
        // block.
        format.setProperty(kDocxPSig, DocxDocument::paragraphSignature(&format));
        QTextCursor(block).setBlockFormat(format);
    }
    // Then what each item holds, so the writer can tell whether it changed.
    std::vector<QTextTable*> tables;
    // A second loop, so that content signatures are computed when every block already has its
    // final policy and style signature. Blocks without kDocxOrdinal are passed over.
    for (QTextBlock block = doc_->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        if (!format.hasProperty(kDocxOrdinal)) continue;
        format.setProperty(kDocxContentSig, DocxDocument::contentSignature(block));
        QTextCursor(block).setBlockFormat(format);
    }
    // The root frame's iterator yields blocks and direct child frames, so this reaches top-level
    // tables but not tables nested in cells. For a plain block currentFrame() is null and the cast
    // skips it.
    for (auto it = doc_->rootFrame()->begin(); !it.atEnd(); ++it) {
        auto* table = qobject_cast<QTextTable*>(it.currentFrame());
        if (!table) continue;
        QTextTableFormat format = table->format();
        format.setProperty(kDocxContentSig, DocxDocument::contentSignature(*table));
        table->setFormat(format);
    }
}

}  // namespace zelk
