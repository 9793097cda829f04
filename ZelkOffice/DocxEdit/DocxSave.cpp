// Saving a Word document opened for editing: the edited body spliced into the main part as
// it was read, every other part copied as it was, and the pictures the edit added as new
// parts with their relationships.
#include "ZelkOffice/DocxEdit/DocxDocument.h"

#include "ZelkOffice/DocxEdit/Internal/DocxBodyWriter.h"
#include "ZelkOffice/Package/OPC.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/ZipWriter.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringDecoder>

namespace zelk {

namespace {

// The text of a relationships or content-types part in the encoding it declares (a mark
// of UTF-16 or UTF-8 first, then the declaration; UTF-8 without either).
QString decodePart(const QByteArray& bytes, const QString& part) {
    // Without a second argument encodingForData goes by a byte order mark alone, so a part without
    // one falls through to its declaration.
    std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForData(bytes);
    if (!encoding) {
        static const QRegularExpression declaration(QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([^\"']+)[\"']"));
        // Latin-1 maps each byte to one character and cannot fail, which is enough to read an
        // ASCII declaration before the real encoding is known.
        const QRegularExpressionMatch match = declaration.match(QString::fromLatin1(bytes.left(200)));
        if (match.hasMatch()) {
            encoding = QStringConverter::encodingForName(match.captured(1).toUtf8().constData());
            if (!encoding)
                throw OfficeError::malformedXML(part, QStringLiteral("unsupported encoding ") + match.captured(1));
        } else {
            encoding = QStringConverter::Utf8;
        }
    }
    QStringDecoder decoder(*encoding);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw OfficeError::malformedXML(part, QStringLiteral("not valid in its encoding"));
    // A mark left at the front would stand before the XML declaration and keep the pattern below,
    // which is anchored to the start, from matching.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    // The text is written back as UTF-8.
    static const QRegularExpression declared(QStringLiteral("^(\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"'])([^\"']+)([\"'])"));
    // The groups around the name keep the rest of the declaration: encoding="UTF-16" becomes
    // encoding="UTF-8", with standalone and the quotes untouched. Text without a declaration stays
    // as it is, since XML takes UTF-8 by default.
    text.replace(declared, QStringLiteral("\\1UTF-8\\3"));
    return text;
}

// Puts `element` before the last end tag of `root` (any prefix), or fails naming the part.
void insertBeforeEnd(QString& text, const QString& root, const QString& element, const QString& part) {
    // The root name goes into the pattern unescaped, so it must be a plain name such as Types. The
    // last match is used, which puts the new element behind those already there.
    const QRegularExpression end(QStringLiteral("</([A-Za-z_][A-Za-z0-9_.-]*:)?") + root + QStringLiteral("\\s*>"));
    qsizetype at = -1;
    for (QRegularExpressionMatchIterator it = end.globalMatch(text); it.hasNext();) at = it.next().capturedStart();
    if (at < 0) throw OfficeError::malformedXML(part, QStringLiteral("no </") + root + QStringLiteral("> to add to"));
    text.insert(at, element);
}

// Returns the highest id found, or 0 when there is none: ids 3 and 12 give 12. At most fifteen
// digits are accepted, which a qint64 holds without overflow, and the white space before id keeps
// a prefixed attribute such as r:id out.
qint64 maxDrawingId(const QByteArray& xml) {
    static const QRegularExpression docPr(QStringLiteral("<(?:[A-Za-z0-9_]+:)?docPr\\b[^>]*\\sid=\"(\\d{1,15})\""));
    qint64 max = 0;
    for (QRegularExpressionMatchIterator it = docPr.globalMatch(QString::fromUtf8(xml)); it.hasNext();)
        max = std::max(max, it.next().captured(1).toLongLong());
    return max;
}

}  // namespace

// The order matters: the writer produces the body first, then its pictures and reasons are read,
// the old entries are copied, and the parts that must name the new pictures come last. Failures
// surface as exceptions, so a result is returned only for a complete archive.
DocxSaveResult DocxDocument::save(const QTextDocument& edited) const {
    DocxBodyWriter::Setup setup;
    setup.w = w_;
    setup.namespaces = rootNamespaces_;
    setup.zip = &zip_;
    setup.mainPart = mainPart_;
    try {
        for (const OPCRelationship& rel : OPC::relationships(zip_, mainPart_)) setup.relationshipIds.insert(rel.id);
    } catch (const OfficeError&) {
        // Unreadable relationships: the numbering of new pictures checks the parts alone.
    }
    setup.maxDrawingId = maxDrawingId(documentXML_);
    // The writer gets pointers to the archive and the groups, not copies; both belong to this
    // document and outlive the local writer.
    setup.groups = &groups_;
    DocxBodyWriter writer(std::move(setup));
    QString body = writer.body(edited);
    // The final section's properties are appended here because they must be the last child of the
    // body.
    if (sectPr_) body += *sectPr_;

    // Both positions are byte offsets into the part as it was read. With a start of 900 and an end
    // of 5000, bytes 0 to 899 and those from 5000 on are kept, and the new body goes between them.
    const QByteArray xml = documentXML_.left(bodyStart_) + body.toUtf8() + documentXML_.mid(bodyEnd_);
    const std::vector<DocxNewPicture>& pictures = writer.newPictures();
    const QString relsPath = OPC::relsPath(mainPart_);
    const QString typesPath = QStringLiteral("[Content_Types].xml");

    ZipWriter out(QDateTime::currentDateTime());
    bool mainWritten = false;
    for (const ZipEntry& entry : zip_.entries()) {
        if (entry.isFolder()) continue;
        // Part names are compared without regard to case, as the package format asks.
        const QString lower = entry.name.toLower();
        // The main part keeps its place in the archive.
        if (lower == mainPart_.toLower()) {
            // Should two entries match the main part's name, the edited part is written once, at
            // the place of the first.
            if (!mainWritten) out.add(mainPart_, xml, true);
            mainWritten = true;
            continue;
        }
        // With new pictures these two parts change, so they are held back here and written once
        // after the loop. Without pictures they are copied like the rest.
        if (!pictures.empty() && (lower == relsPath.toLower() || lower == typesPath.toLower())) continue;
        out.add(entry.name, zip_.data(entry), true);
    }
    if (!mainWritten) out.add(mainPart_, xml, true);

    if (!pictures.empty()) {
        QString rels;
        if (const std::optional<ZipEntry> entry = zip_.entry(relsPath))
            rels = decodePart(zip_.data(*entry), relsPath);
        else
            rels = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
                                  "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>");
        const std::optional<ZipEntry> typesEntry = zip_.entry(typesPath);
        // The types part is looked up only when a picture has to be registered, so a package
        // without it fails here and not on a plain text edit.
        if (!typesEntry) throw OfficeError::missingPart(typesPath);
        QString types = decodePart(zip_.data(*typesEntry), typesPath);
        // Relationship targets are relative to the main part's folder: for word/document.xml the
        // folder is word, and a target media/a.png is stored as word/media/a.png.
        const QString folder = mainPart_.contains(QLatin1Char('/')) ? mainPart_.section(QLatin1Char('/'), 0, -2) : QString();
        static const QRegularExpression pngDefault(QStringLiteral("extension\\s*=\\s*[\"']png[\"']"));
        for (const DocxNewPicture& picture : pictures) {
            out.add(folder.isEmpty() ? picture.target : folder + QLatin1Char('/') + picture.target, picture.data, false);
            // The arg call with two values fills both places at once, so a percent sign in the id
            // or target is not taken for a place marker.
            insertBeforeEnd(rels, QStringLiteral("Relationships"),
                            QStringLiteral("<Relationship Id=\"%1\" Type=\"http://schemas.openxmlformats.org/"
                                           "officeDocument/2006/relationships/image\" Target=\"%2\"/>")
                                .arg(picture.id, picture.target),
                            relsPath);
            // The text is searched anew for each picture, so the entry added for the first one is
            // found by the next and png is declared once. Lower-casing lets the pattern match any
            // spelling.
            if (!types.toLower().contains(pngDefault))
                insertBeforeEnd(types, QStringLiteral("Types"),
                                QStringLiteral("<Default Extension=\"png\" ContentType=\"image/png\"/>"), typesPath);
        }
        out.add(relsPath, rels.toUtf8(), true);
        out.add(typesPath, types.toUtf8(), true);
    }

    DocxSaveResult result;
    result.bytes = out.finalize();
    result.lossyReasons = lossyReasons();
    // The document's own reasons come first; a reason the writer repeats is not listed twice.
    for (const QString& reason : writer.lossyReasons())
        if (!result.lossyReasons.contains(reason)) result.lossyReasons << reason;
    result.addedPictures = int(pictures.size());
    return result;
}

}  // namespace zelk
