/*
 * Reads and writes the parts that tie an Office package together. On the way in, a part's
 * relationships file is located from its path, parsed into an XNode tree and turned into a list
 * whose internal targets are full package paths; the searches for the main part and the title run
 * over that list. On the way out, XML is put together as strings, with variable values escaped
 * through XMLEsc, and handed to the ZipWriter. The reading functions keep no state between calls,
 * while RelsBuilder collects entries until its XML is asked for.
 */
#include "ZelkOffice/Package/OPC.h"

#include "ZelkDoc/Markup/XMLEsc.h"
#include "ZelkOffice/Package/NS.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/XNode.h"

#include <QStringList>
#include <QTimeZone>

namespace zelk::OPC {
namespace {

const QString declaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");

QString stripLeadingSlash(QString path) {
    // Backslashes are turned first, so that a leading one is stripped by the loop as well.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
    return path;
}

}  // namespace

QString relsPath(const QString& part) {
    const QString p = stripLeadingSlash(part);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    // An empty part gives "_rels/.rels", the relationships of the package itself, which is why
    // mainPart and coreTitle pass an empty string.
    if (slash < 0) return QStringLiteral("_rels/") + p + QStringLiteral(".rels");
    // "word/document.xml" gives "word/_rels/document.xml.rels".
    return p.left(slash) + QStringLiteral("/_rels/") + p.mid(slash + 1) + QStringLiteral(".rels");
}

QString resolveTarget(const QString& source, const QString& target) {
    QString t = target;
    t.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList segments;
    // A relative target starts from the source's folder and a rooted one from no segments at all.
    // With source "xl/worksheets/sheet1.xml" and target "../media/a.png", the segments start as
    // xl, worksheets; ".." drops the second, and the result is "xl/media/a.png". A source without
    // a slash, the empty one included, resolves from the root.
    if (!t.startsWith(QLatin1Char('/'))) {
        const QString s = stripLeadingSlash(source);
        const qsizetype slash = s.lastIndexOf(QLatin1Char('/'));
        if (slash >= 0) segments = s.left(slash).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    }
    for (const QString& segment : t.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String(".")) continue;
        if (segment == QLatin1String("..")) {
            // Nothing lies above the package root.
            if (!segments.isEmpty()) segments.removeLast();
            continue;
        }
        segments.append(segment);
    }
    return segments.join(QLatin1Char('/'));
}

std::vector<OPCRelationship> relationships(const ZipReader& zip, const QString& part) {
    const QString path = relsPath(part);
    const auto entry = zip.entry(path);
    if (!entry) return {};
    const XNode root = XNode::parse(zip.data(*entry), path);

    std::vector<OPCRelationship> out;
    auto take = [&](const XNode& node) {
        if (NS::localName(node.tag) != QLatin1String("Relationship")) return;
        const auto id = node[QStringLiteral("Id")];
        const auto target = node[QStringLiteral("Target")];
        // An entry without an Id or a Target is passed over and the rest are still read; a missing
        // Type only leaves the type empty, which matches none of the suffix tests below.
        if (!id || !target) return;
        OPCRelationship rel;
        rel.id = *id;
        rel.type = node[QStringLiteral("Type")].value_or(QString());
        rel.external = node[QStringLiteral("TargetMode")].value_or(QString()).toLower() == QLatin1String("external");
        // An external target may be a URL, and resolving it would collapse its double slash and
        // prefix the part's folder, so it is kept as written.
        rel.target = rel.external ? *target : resolveTarget(part, *target);
        out.push_back(std::move(rel));
    };
    // Depth first in document order, the root included.
    std::vector<const XNode*> stack{&root};
    while (!stack.empty()) {
        const XNode* node = stack.back();
        stack.pop_back();
        take(*node);
        // Pushed last to first, so that the first child is on top and is taken next, which keeps
        // document order. The pointers stay good because the tree is not changed during the walk.
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(&*it);
    }
    return out;
}

QString mainPart(const ZipReader& zip, const QString& fallback) {
    try {
        for (const OPCRelationship& rel : relationships(zip, QString())) {
            // Only the end of the type is compared, since Strict and Transitional files put
            // different URI prefixes before the same last segment.
            if (!rel.external && rel.type.endsWith(QLatin1String("/officeDocument")) && zip.entry(rel.target)) {
                return rel.target;
            }
        }
    } catch (const OfficeError&) {
        // A damaged package relationships part leaves the fallback.
    }
    if (zip.entry(fallback)) return fallback;
    // Thrown outside the try, so the catch above cannot swallow it.
    throw OfficeError::missingPart(fallback);
}

std::optional<QString> coreTitle(const ZipReader& zip) {
    try {
        // The usual location, used unless a relationship names another part that is in the
        // archive.
        QString path = QStringLiteral("docProps/core.xml");
        for (const OPCRelationship& rel : relationships(zip, QString())) {
            if (!rel.external && rel.type.endsWith(QLatin1String("/core-properties")) && zip.entry(rel.target)) {
                path = rel.target;
                break;
            }
        }
        const auto entry = zip.entry(path);
        if (!entry) return std::nullopt;
        const XNode root = XNode::parse(zip.data(*entry), path);
        const XNode* title = root.firstDescendant(QStringLiteral("dc:title"));
        if (!title) return std::nullopt;
        const QString trimmed = title->text.trimmed();
        if (trimmed.isEmpty()) return std::nullopt;
        return trimmed;
    } catch (const OfficeError&) {
        // The try spans the relationships as well as the core part, so an OfficeError from either
        // costs the title and goes no further.
        return std::nullopt;
    }
}

QString contentTypes(const std::vector<std::pair<QString, QString>>& defaults,
                     const std::vector<std::pair<QString, QString>>& overrides) {
    QString out = declaration;
    out += QStringLiteral("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">");
    // These two are written whatever the caller passes, and pairs are not checked for repeats. OPC
    // allows one Default per extension, so `defaults` must not name "rels" or "xml" again.
    out += QStringLiteral(
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>");
    out += QStringLiteral("<Default Extension=\"xml\" ContentType=\"application/xml\"/>");
    for (const auto& [extension, type] : defaults) {
        out += QStringLiteral("<Default Extension=\"") + XMLEsc::attr(extension) + QStringLiteral("\" ContentType=\"") +
               XMLEsc::attr(type) + QStringLiteral("\"/>");
    }
    // An xml part that has no Override here counts as plain application/xml through the Default
    // above.
    for (const auto& [part, type] : overrides) {
        out += QStringLiteral("<Override PartName=\"/") + XMLEsc::attr(part) + QStringLiteral("\" ContentType=\"") +
               XMLEsc::attr(type) + QStringLiteral("\"/>");
    }
    out += QStringLiteral("</Types>");
    return out;
}

QString packageRels(const QString& main) {
    RelsBuilder rels;
    // The order of the calls fixes the ids. The two property targets are named unconditionally, so
    // the package must hold both parts, as addPackageParts sees to.
    rels.add(QString::fromLatin1(RelType::officeDocument), main);
    rels.add(QString::fromLatin1(RelType::coreProperties), QStringLiteral("docProps/core.xml"));
    rels.add(QString::fromLatin1(RelType::extendedProperties), QStringLiteral("docProps/app.xml"));
    return rels.xml();
}

QString coreProperties(const std::optional<QString>& title, const QDateTime& date) {
    // The Z in the format is literal text, so the time has to be converted first: 14:00 at UTC+2
    // becomes 12:00:00Z.
    const QString stamp = date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    QString out = declaration;
    out += QStringLiteral(
        "<cp:coreProperties"
        " xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\""
        " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
        " xmlns:dcterms=\"http://purl.org/dc/terms/\""
        " xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\""
        " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">");
    // Trimming serves only the test; the title is written with its blanks, and coreTitle trims
    // them on reading.
    if (title && !title->trimmed().isEmpty()) {
        out += QStringLiteral("<dc:title>") + XMLEsc::text(*title) + QStringLiteral("</dc:title>");
    }
    out +=
        QStringLiteral("<dcterms:created xsi:type=\"dcterms:W3CDTF\">") + stamp + QStringLiteral("</dcterms:created>");
    out += QStringLiteral("<dcterms:modified xsi:type=\"dcterms:W3CDTF\">") + stamp +
           QStringLiteral("</dcterms:modified>");
    out += QStringLiteral("</cp:coreProperties>");
    return out;
}

QString appProperties(const QString& extra) {
    QString out = declaration;
    out += QStringLiteral(
        "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\""
        " xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
        "<Application>Vantrel</Application>");
    // Inserted without escaping, so it must already be well-formed XML; it can use the vt prefix
    // declared above.
    out += extra;
    out += QStringLiteral("</Properties>");
    return out;
}

std::vector<std::pair<QString, QString>> pictureDefaults(bool png, bool jpeg) {
    std::vector<std::pair<QString, QString>> defaults;
    if (png) defaults.emplace_back(QStringLiteral("png"), QStringLiteral("image/png"));
    // The Default covers the extension "jpeg" alone, so pictures have to be stored under that
    // spelling and not "jpg".
    if (jpeg) defaults.emplace_back(QStringLiteral("jpeg"), QStringLiteral("image/jpeg"));
    return defaults;
}

// Appends to the caller's list in place, once per call. addPackageParts does not call it, so it
// has to run before the list is passed there; otherwise the two parts fall under the xml Default.
void addPropertiesOverrides(std::vector<std::pair<QString, QString>>& overrides) {
    overrides.emplace_back(QStringLiteral("docProps/core.xml"),
                           QStringLiteral("application/vnd.openxmlformats-package.core-properties+xml"));
    overrides.emplace_back(QStringLiteral("docProps/app.xml"),
                           QStringLiteral("application/vnd.openxmlformats-officedocument.extended-properties+xml"));
}

// The main part is only named here, in the relationships; its content and its Override come from
// the caller.
void addPackageParts(ZipWriter& zip, const QString& mainPart, const std::vector<std::pair<QString, QString>>& defaults,
                     const std::vector<std::pair<QString, QString>>& overrides, const std::optional<QString>& title,
                     const QDateTime& date, const QString& appExtra) {
    zip.addText(QStringLiteral("[Content_Types].xml"), contentTypes(defaults, overrides), true);
    zip.addText(QStringLiteral("_rels/.rels"), packageRels(mainPart), true);
    zip.addText(QStringLiteral("docProps/core.xml"), coreProperties(title, date), true);
    zip.addText(QStringLiteral("docProps/app.xml"), appProperties(appExtra), true);
}

QString RelsBuilder::add(const QString& type, const QString& target, bool external) {
    OPCRelationship rel;
    // Numbered from the count before the push, so the first is rId1. Entries are never removed,
    // which keeps the ids unique; the returned id is the one to use in the source part's XML.
    rel.id = QStringLiteral("rId%1").arg(items_.size() + 1);
    rel.type = type;
    rel.target = target;
    rel.external = external;
    items_.push_back(rel);
    return rel.id;
}

// Covers the entries added so far and changes nothing, so it belongs after the last add.
QString RelsBuilder::xml() const {
    QString out = declaration;
    out += QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
    for (const OPCRelationship& rel : items_) {
        out += QStringLiteral("<Relationship Id=\"") + XMLEsc::attr(rel.id) + QStringLiteral("\" Type=\"") +
               XMLEsc::attr(rel.type) + QStringLiteral("\" Target=\"") + XMLEsc::attr(rel.target) + QLatin1Char('"');
        // Internal is the default mode, so the attribute is left out for internal targets, and
        // relationships() reads its absence that way.
        if (rel.external) out += QStringLiteral(" TargetMode=\"External\"");
        out += QStringLiteral("/>");
    }
    out += QStringLiteral("</Relationships>");
    return out;
}

}  // namespace zelk::OPC
