/*
 * Scans the main part of a Word package once as a stream of SAX events and reports which kinds of
 * content it holds, without building a tree of the body. Some flags are set as soon as a telling
 * element starts; others rest on counts or collected text and are settled when a field's
 * instruction ends or after the parse. Header and footer parts are opened only then, through the
 * relationship ids gathered on the way. Reading from a path ends in the same scan as reading from
 * bytes. A missing main part or a document type declaration in it throws instead of giving a
 * partial answer.
 */
#include "ZelkOffice/DocxInspect/DocxInspector.h"

#include "ZelkOffice/DocxInspect/Internal/DocxInspectorFiles.h"
#include "ZelkOffice/Package/OOXMLSAX.h"
#include "ZelkOffice/Package/OPC.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/XNode.h"
#include "ZelkOffice/Package/ZipReader.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <map>
#include <optional>
#include <vector>

namespace zelk {

QStringList DocxComplexity::features() const {
    QStringList out;
    const std::pair<bool, const char*> flags[] = {
        {hasImages, "images"},
        {hasTables, "tables"},
        {hasHeadersOrFooters, "headers/footers"},
        {hasFootnotes, "footnotes"},
        {hasComments, "comments"},
        {hasTrackedChanges, "tracked changes"},
        {hasTextBoxesOrShapes, "text boxes/shapes"},
        {hasFloatingObjects, "floating objects"},
        {hasMultipleSections, "multiple sections"},
        {hasFieldsOrTOC, "fields/table of contents"},
        {hasEquations, "equations"},
        {hasEmbeddedObjects, "embedded objects"},
    };
    // The labels come out in the order of the table above, whatever order the features have in the
    // document; with no flag set the list is empty.
    for (const auto& [set, label] : flags)
        if (set) out.push_back(QString::fromLatin1(label));
    return out;
}

namespace DocxInspector {

namespace {

// Fills the caller's static set and hands back a reference to it. The callers bind that reference
// to a static of their own, so the filling runs once and later calls only look up.
const QSet<QString>& names(std::initializer_list<const char*> list, QSet<QString>& storage) {
    for (const char* name : list) storage.insert(QString::fromLatin1(name));
    return storage;
}

// Moves, changed formatting and inserted or deleted table cells count as well as inserted and
// deleted text.
const QSet<QString>& trackedChanges() {
    static QSet<QString> storage;
    static const QSet<QString>& set =
        names({"w:ins", "w:del", "w:moveFrom", "w:moveTo", "w:rPrChange", "w:pPrChange", "w:sectPrChange",
               "w:tblPrChange", "w:trPrChange", "w:tcPrChange", "w:numberingChange", "w:cellIns", "w:cellDel"},
              storage);
    return set;
}

// v:shape is left out on purpose: a VML picture is also wrapped in one, so the scan counts those
// separately.
const QSet<QString>& shapes() {
    static QSet<QString> storage;
    static const QSet<QString>& set = names({"w:txbxContent", "wps:wsp", "wpg:wgp", "wpc:wpc", "v:rect", "v:oval",
                                             "v:line", "v:roundrect", "v:polyline", "v:group", "v:textbox"},
                                            storage);
    return set;
}

// Whether a header or footer part shows anything.
bool hasContent(const XNode& root) {
    // Text of nothing but white space does not count, so a header with empty paragraphs falls
    // through to the search for pictures and fields.
    if (!root.allText(QStringLiteral("w:t")).trimmed().isEmpty()) return true;
    for (const char* tag : {"w:drawing", "w:pict", "w:fldSimple", "w:fldChar"})
        if (root.firstDescendant(QString::fromLatin1(tag))) return true;
    return false;
}

}  // namespace

// Trimming and upper-casing come first, so " hyperlink \"x\"" is recognised as a link and gives
// false, while " PAGE " gives true. An empty instruction gives false.
bool isNonLinkField(const QString& instruction) {
    const QString text = instruction.trimmed().toUpper();
    return !text.isEmpty() && !text.startsWith(QLatin1String("HYPERLINK"));
}

DocxComplexity inspectFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw OfficeError::io(QFileInfo(path).fileName() + QStringLiteral(": ") + file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll can return what it got before a failure, so the error state is checked before the
    // bytes are taken for a whole package.
    if (file.error() != QFile::NoError)
        throw OfficeError::io(QFileInfo(path).fileName() + QStringLiteral(": ") + file.errorString());
    return inspect(bytes);
}

DocxComplexity inspect(const QByteArray& package) {
    const ZipReader zip(package);
    const QString main = OPC::mainPart(zip, QStringLiteral("word/document.xml"));
    std::map<QString, OPCRelationship> byID;
    // emplace keeps the first relationship when an id occurs twice.
    for (const OPCRelationship& relationship : OPC::relationships(zip, main)) byID.emplace(relationship.id, relationship);
    const std::optional<ZipEntry> entry = zip.entry(main);
    if (!entry) throw OfficeError::missingPart(main);
    const QByteArray xml = zip.data(*entry);
    if (OOXMLSAX::containsDoctype(xml)) throw OfficeError::malformedXML(main, QStringLiteral("DOCTYPE is not allowed"));

    DocxComplexity found;
    int imageData = 0;
    int vmlShapes = 0;
    int sections = 0;
    std::vector<QString> headerIDs;
    std::optional<QString> instruction;
    bool inInstruction = false;

    OOXMLSAX sax;
    sax.onStart = [&](const QString& name, const XAttributes& attrs) {
        if (name == u"a:blip") {
            found.hasImages = true;
        } else if (name == u"v:imagedata") {
            found.hasImages = true;
            ++imageData;
        } else if (name == u"w:tbl") {
            found.hasTables = true;
        } else if (name == u"w:sectPr") {
            ++sections;
        } else if (name == u"w:headerReference" || name == u"w:footerReference") {
            if (auto id = attrs.value(QStringLiteral("r:id"))) headerIDs.push_back(*id);
        } else if (name == u"w:footnoteReference" || name == u"w:endnoteReference") {
            found.hasFootnotes = true;
        } else if (name == u"w:commentRangeStart" || name == u"w:commentReference") {
            found.hasComments = true;
        } else if (trackedChanges().contains(name)) {
            found.hasTrackedChanges = true;
        } else if (shapes().contains(name)) {
            found.hasTextBoxesOrShapes = true;
        } else if (name == u"v:shape") {
            // Only counted here, since whether the shape is a picture depends on a v:imagedata
            // that comes later.
            ++vmlShapes;
        } else if (name == u"wp:anchor") {
            found.hasFloatingObjects = true;
        } else if (name == u"w:fldSimple") {
            if (isNonLinkField(attrs.value(QStringLiteral("w:instr")).value_or(QString()))) found.hasFieldsOrTOC = true;
        } else if (name == u"w:fldChar") {
            const QString type = attrs.value(QStringLiteral("w:fldCharType")).value_or(QString());
            if (type == u"begin") {
                instruction = QString();
            } else if (type == u"separate" || type == u"end") {
                // The instruction is complete at "separate", or at "end" for a field without a
                // result. The reset keeps the "end" that follows a "separate" from judging it
                // again.
                if (instruction && isNonLinkField(*instruction)) found.hasFieldsOrTOC = true;
                instruction.reset();
            }
        } else if (name == u"w:docPartGallery") {
            if (attrs.value(QStringLiteral("w:val")).value_or(QString()).toLower().contains(u"table of contents"))
                found.hasFieldsOrTOC = true;
        } else if (name == u"w:instrText") {
            inInstruction = true;
        } else if (name == u"m:oMath" || name == u"m:oMathPara") {
            found.hasEquations = true;
        } else if (name == u"w:object" || name == u"w:altChunk" || name == u"w:control") {
            found.hasEmbeddedObjects = true;
        } else if (name == u"a:graphicData") {
            const QString uri = attrs.value(QStringLiteral("uri")).value_or(QString());
            // Matches the end of the URI, so a plain picture, whose URI ends in "/picture", is not
            // taken for an embedded object.
            if (uri.endsWith(u"/chart") || uri.endsWith(u"/diagram") || uri.contains(u"chartex"))
                found.hasEmbeddedObjects = true;
        }
    };
    sax.onEnd = [&](const QString& name) {
        if (name == u"w:instrText") inInstruction = false;
    };
    sax.onText = [&](const QString& text) {
        // Appends, because one instruction may be spread over several w:instrText elements: " PA"
        // and "GE " are judged together as " PAGE ". Text outside an open field is ignored.
        if (inInstruction && instruction) *instruction += text;
    };
    sax.parse(xml, main);

    // Each VML picture accounts for one shape and one image, so a surplus of shapes means drawn
    // ones: 3 shapes with 2 images set the flag, 1 with 1 does not.
    if (vmlShapes > imageData) found.hasTextBoxesOrShapes = true;
    found.hasMultipleSections = sections > 1;
    QSet<QString> seen;
    for (const QString& id : headerIDs) {
        // Sections may refer to the same header again; each id is looked up once.
        if (seen.contains(id)) continue;
        seen.insert(id);
        const auto relationship = byID.find(id);
        // An id without a relationship, or a target absent from the package, is passed over rather
        // than failing the whole inspection.
        if (relationship == byID.end()) continue;
        const std::optional<ZipEntry> part = zip.entry(relationship->second.target);
        if (!part) continue;
        try {
            if (hasContent(XNode::parse(zip.data(*part), relationship->second.target))) {
                found.hasHeadersOrFooters = true;
                break;
            }
        } catch (const std::exception&) {
            // A damaged header or footer leaves the answer to the others.
        }
    }
    return found;
}

}  // namespace DocxInspector

}  // namespace zelk
