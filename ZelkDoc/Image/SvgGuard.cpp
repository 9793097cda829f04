#include "ZelkDoc/Image/SvgGuard.h"

#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Image/PictureDecoder.h"
#include "ZelkDoc/Model/DocLimits.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QString>

#include <climits>
#include <memory>
#include <mutex>

namespace zelk::SvgGuard {

namespace {

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

bool isNamed(const xmlChar* name, const char* wanted) {
    return name && qstricmp(reinterpret_cast<const char*>(name), wanted) == 0;
}

bool endsWithHref(const xmlChar* name) {
    if (!name) return false;
    const QByteArray n = QByteArray(reinterpret_cast<const char*>(name)).toLower();
    return n.endsWith("href");
}

// A data: URL as Qt decodes it (from after its last "base64,") holding a PNG or JPEG picture
// within the pixels kept for drawing: anything else could be an SVG of its own.
bool isSafeDataUrl(const QByteArray& value) {
    if (!value.startsWith("data")) return false;
    const qsizetype at = value.lastIndexOf("base64,");
    if (at < 0) return false;
    const QByteArray bytes = QByteArray::fromBase64(value.mid(at + 7));
    if (!ImageCodec::sniff(bytes)) return false;
    const std::optional<QSize> size = PictureDecoder::declaredSize(bytes);
    return size && std::int64_t(size->width()) * size->height() <= DocLimits::maxKeptPicturePixels;
}

// Whether the reference may stay on an element of that name.
bool keeps(const xmlNode* element, const QByteArray& value) {
    const QByteArray v = value.trimmed();
    // Qt opens whatever an image names that is no data: URL as a file, "#id" included.
    if (isNamed(element->name, "image")) return isSafeDataUrl(v);
    return v.startsWith('#') || isSafeDataUrl(v);
}

// Removes what reaches outside; false for what cannot be made safe.
bool clean(xmlNode* node) {
    for (xmlNode* child = node->children; child;) {
        xmlNode* next = child->next;
        switch (child->type) {
            case XML_ELEMENT_NODE:
                if (!clean(child)) return false;
                break;
            case XML_PI_NODE:
            case XML_XINCLUDE_START:
            case XML_XINCLUDE_END:
                xmlUnlinkNode(child);
                xmlFreeNode(child);
                break;
            case XML_ENTITY_REF_NODE:
            case XML_ENTITY_NODE:
            case XML_DTD_NODE:
                return false;
            default:
                break;
        }
        child = next;
    }
    if (node->type != XML_ELEMENT_NODE) return true;
    for (xmlAttr* attr = node->properties; attr;) {
        xmlAttr* next = attr->next;
        if (endsWithHref(attr->name)) {
            xmlChar* raw = xmlNodeListGetString(node->doc, attr->children, 1);
            const QByteArray value = raw ? QByteArray(reinterpret_cast<const char*>(raw)) : QByteArray();
            xmlFree(raw);
            if (!keeps(node, value)) xmlRemoveProp(attr);
        }
        attr = next;
    }
    return true;
}

}  // namespace

bool looksLikeSvg(const QByteArray& data) {
    if (data.startsWith("\x1f\x8b")) return true;
    // Qt looks at the first bytes as they are; white space or a byte-order mark before them
    // are taken as well, to be sure.
    qsizetype at = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (at < data.size() && at < 1024 && QChar::isSpace(uchar(data[at]))) ++at;
    return data.mid(at, 1) == "<";
}

std::optional<QByteArray> readable(const QByteArray& data) {
    if (!looksLikeSvg(data)) return data;
    if (data.startsWith("\x1f\x8b") || data.size() > INT_MAX) return std::nullopt;
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    // No network, no entities substituted, no document type loaded.
    const std::unique_ptr<xmlDoc, DocFree> doc(
        xmlReadMemory(data.constData(), int(data.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc || doc->extSubset) return std::nullopt;
    // A document type that only names the SVG definitions, as drawing programs write it, goes;
    // one that declares anything (entities above all) refuses the picture.
    if (xmlDtd* dtd = doc->intSubset) {
        if (dtd->children) return std::nullopt;
        xmlUnlinkNode(reinterpret_cast<xmlNode*>(dtd));
        xmlFreeDtd(dtd);
        doc->intSubset = nullptr;
    }
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root) return std::nullopt;
    // What lies beside the root element: processing instructions before it, above all.
    for (xmlNode* node = doc->children; node;) {
        xmlNode* next = node->next;
        if (node->type == XML_PI_NODE) {
            xmlUnlinkNode(node);
            xmlFreeNode(node);
        } else if (node->type == XML_DTD_NODE || node->type == XML_ENTITY_REF_NODE) {
            return std::nullopt;
        } else if (node->type == XML_ELEMENT_NODE && !clean(node)) {
            return std::nullopt;
        }
        node = next;
    }
    xmlChar* out = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc.get(), &out, &size, "UTF-8");
    if (!out) return std::nullopt;
    QByteArray written(reinterpret_cast<const char*>(out), size);
    xmlFree(out);
    return written;
}

}  // namespace zelk::SvgGuard
