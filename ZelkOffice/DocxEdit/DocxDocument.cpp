// Opening a Word document for editing: the package as read, the main part's bytes with the
// place of its body found by a byte scan (so everything outside the body's content goes back
// exactly as it was), and the body read into attributed text.
#include "ZelkOffice/DocxEdit/DocxDocument.h"

#include "ZelkOffice/DocxEdit/Internal/DocxBodyReader.h"
#include "ZelkOffice/DocxEdit/Internal/DocxMainPart.h"
#include "ZelkOffice/Package/OOXMLSAX.h"
#include "ZelkOffice/Package/OPC.h"
#include "ZelkOffice/Package/OfficeError.h"

#include <cstring>

namespace zelk {

namespace DocxMainPart {

namespace {

bool nameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The tag name after the '<' at `lt` (or after "</"): where its local name starts, and the
// prefix before it.
struct Name {
    qsizetype local = 0;
    qsizetype prefixStart = 0;
    qsizetype prefixSize = 0;
};

Name nameAt(const QByteArray& xml, qsizetype start) {
    qsizetype i = start;
    while (i < xml.size() && nameByte(xml[i])) ++i;
    if (i > start && i < xml.size() && xml[i] == ':') return {i + 1, start, i - start};
    return {start, start, 0};
}

bool localIs(const QByteArray& xml, qsizetype at, const char* local, qsizetype size) {
    return at + size <= xml.size() && std::memcmp(xml.constData() + at, local, std::size_t(size)) == 0;
}

// The first start tag whose local name is `local` followed by '>' (when `bare` allows it) or
// white space: the position of its '<', its name, and the position after its '>'.
struct Tag {
    qsizetype lt = -1;
    Name name;
    qsizetype contentStart = -1;
};

std::optional<Tag> startTag(const QByteArray& xml, const char* local, bool bare) {
    const qsizetype size = qsizetype(std::strlen(local));
    for (qsizetype lt = xml.indexOf('<'); lt >= 0; lt = xml.indexOf('<', lt + 1)) {
        if (lt + 1 < xml.size() && xml[lt + 1] == '/') continue;
        const Name name = nameAt(xml, lt + 1);
        if (!localIs(xml, name.local, local, size)) continue;
        const qsizetype after = name.local + size;
        if (after >= xml.size()) continue;
        const char next = xml[after];
        if (next == '>' && bare) return Tag{lt, name, after + 1};
        if (!blank(next)) continue;
        const qsizetype gt = xml.indexOf('>', after);
        if (gt < 0) return std::nullopt;
        // An empty element has no content to edit.
        if (xml[gt - 1] == '/') continue;
        return Tag{lt, name, gt + 1};
    }
    return std::nullopt;
}

}  // namespace

std::optional<Body> findBody(const QByteArray& xml) {
    const std::optional<Tag> start = startTag(xml, "body", true);
    if (!start) return std::nullopt;
    qsizetype end = -1;
    for (qsizetype lt = xml.indexOf("</"); lt >= 0; lt = xml.indexOf("</", lt + 1)) {
        const Name name = nameAt(xml, lt + 2);
        if (localIs(xml, name.local, "body", 4) && name.local + 4 < xml.size() && xml[name.local + 4] == '>') end = lt;
    }
    if (end < start->contentStart) return std::nullopt;
    Body body;
    body.contentStart = start->contentStart;
    body.contentEnd = end;
    body.prefix = QString::fromUtf8(xml.mid(start->name.prefixStart, start->name.prefixSize));
    return body;
}

QString rootNamespaces(const QByteArray& xml) {
    const std::optional<Tag> root = startTag(xml, "document", false);
    if (!root) {
        return QStringLiteral("xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"");
    }
    const QByteArray tag = xml.mid(root->lt, root->contentStart - root->lt);
    QStringList found;
    // xmlns or xmlns:prefix, '=', a value in double or single quotes; the declaration is
    // given back in double quotes, its value as written.
    for (qsizetype at = tag.indexOf("xmlns"); at >= 0; at = tag.indexOf("xmlns", at + 5)) {
        if (at > 0 && !blank(tag[at - 1])) continue;
        qsizetype i = at + 5;
        QByteArray prefix;
        if (i < tag.size() && tag[i] == ':') {
            const qsizetype p = ++i;
            while (i < tag.size() && nameByte(tag[i])) ++i;
            if (i == p) continue;
            prefix = tag.mid(p, i - p);
        }
        if (i >= tag.size() || tag[i] != '=') continue;
        ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
        const char quote = tag[i];
        const qsizetype close = tag.indexOf(quote, i + 1);
        if (close < 0) continue;
        QByteArray value = tag.mid(i + 1, close - i - 1);
        // A value in single quotes may hold a double quote, which the double-quoted form
        // has to spell as a reference.
        if (quote == '\'') value.replace("\"", "&quot;");
        found << QString::fromUtf8((prefix.isEmpty() ? QByteArray("xmlns") : "xmlns:" + prefix) + "=\"" + value +
                                   "\"");
    }
    return found.join(QLatin1Char(' '));
}

}  // namespace DocxMainPart

namespace {

ZipReader openZip(const QByteArray& bytes) { return ZipReader(bytes); }

}  // namespace

DocxDocument::DocxDocument(const QByteArray& fileBytes) : zip_(openZip(fileBytes)) {
    const QString fallback = QStringLiteral("word/document.xml");
    try {
        mainPart_ = OPC::mainPart(zip_, fallback);
    } catch (const OfficeError&) {
        mainPart_ = fallback;
    }
    const std::optional<ZipEntry> entry = zip_.entry(mainPart_);
    if (!entry) throw OfficeError::missingPart(mainPart_);
    if (entry->uncompressedSize > std::uint64_t(maxMainPartSize))
        throw OfficeError::tooLarge(mainPart_ + QStringLiteral(" is too large to edit"));
    documentXML_ = zip_.data(*entry);
    if (OOXMLSAX::containsDoctype(documentXML_))
        throw OfficeError::malformedXML(mainPart_, QStringLiteral("DOCTYPE is not allowed"));
    if (documentXML_.size() > maxMainPartSize)
        throw OfficeError::tooLarge(mainPart_ + QStringLiteral(" is too large to edit"));

    // The body is spliced as UTF-8 bytes; a part in another encoding has no body we can find.
    const std::optional<DocxMainPart::Body> body = DocxMainPart::findBody(documentXML_);
    if (!body) throw OfficeError::invalidDocument(QStringLiteral("no body"));
    bodyStart_ = body->contentStart;
    bodyEnd_ = body->contentEnd;
    w_ = body->prefix;
    rootNamespaces_ = DocxMainPart::rootNamespaces(documentXML_);

    // libxml2 keeps text nodes of blanks alone (we never ask it to drop them), so the white
    // space of a w:t holding only blanks reaches the reader without any stand-in characters.
    DocxBodyReader reader(zip_, mainPart_, documentXML_);
    DocxBodyResult result = reader.take();
    attributed_ = std::move(result.text);
    page_ = result.page;
    headerFooter_ = std::move(result.headerFooter);
    sectPr_ = std::move(result.finalSectPr);
    hasTrackedChanges_ = result.trackedChanges;
    groups_ = std::move(result.groups);
}

QStringList DocxDocument::lossyReasons() const {
    QStringList reasons;
    if (hasTrackedChanges_) reasons << QStringLiteral("変更履歴");
    return reasons;
}

}  // namespace zelk
