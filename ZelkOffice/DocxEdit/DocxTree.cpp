/*
 * Reads XML into a libxml2 tree, finds elements and attributes in it by local name, and turns
 * parts of it back into text. The lookups return pointers into the tree, so these are valid only
 * as long as the Doc from parse lives. Most of them accept a null node and answer with nothing, so
 * calls can be chained without checks. When an element is written out, the namespace declarations
 * it takes from ancestors below a given scope are repeated on it, so the text can be placed back
 * under that scope and still be well formed.
 */
#include "ZelkOffice/DocxEdit/Internal/DocxTree.h"

#include "ZelkDoc/Markup/XMLEsc.h"
#include "ZelkOffice/Docx/DocxProperties.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <cstring>

namespace zelk::DocxTree {

namespace {

QString fromXml(const xmlChar* s) { return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString(); }

// The prefix and the namespace are ignored: w:p and p both match "p".
bool sameLocal(const xmlNode* node, const char* local) {
    return node && node->type == XML_ELEMENT_NODE && node->name &&
           std::strcmp(reinterpret_cast<const char*>(node->name), local) == 0;
}

// A match is added before its own descendants are searched, so the result is in document order and
// includes matches nested in others. The node must not be null.
void collect(const xmlNode* node, const char* local, std::vector<xmlNode*>& out) {
    for (xmlNode* c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (sameLocal(c, local)) out.push_back(c);
        collect(c, local, out);
    }
}

// Searches depth first, so it finds what collect would list first but stops there.
xmlNode* findFirst(const xmlNode* node, const char* local) {
    for (xmlNode* c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (sameLocal(c, local)) return c;
        if (xmlNode* found = findFirst(c, local)) return found;
    }
    return nullptr;
}

// Collects raw UTF-8 bytes over the whole subtree; the caller decodes them once at the end.
void appendText(const xmlNode* node, QByteArray& out) {
    for (const xmlNode* c = node->children; c; c = c->next) {
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
            out.append(reinterpret_cast<const char*>(c->content));
        else if (c->type == XML_ELEMENT_NODE)
            appendText(c, out);
    }
}

bool declares(const xmlNode* node, const xmlNs* ns) {
    for (const xmlNs* d = node->nsDef; d; d = d->next)
        if (d == ns) return true;
    return false;
}

// Whether `node` lies at or below `top` (always true without a top).
bool within(const xmlNode* node, const xmlNode* top) {
    // Without a top the answer is false, so needed then takes each declaration above the element
    // as missing.
    if (!top) return false;
    for (const xmlNode* n = node; n; n = n->parent)
        if (n == top) return true;
    return false;
}

// A namespace used inside `element` and declared on one of its ancestors that lies below
// `scopeTop`: the text of `element` alone must declare it again. Declarations on `scopeTop`
// and above it stay in scope where the text is written back.
void needed(const xmlNs* ns, const xmlNode* element, const xmlNode* scopeTop, std::vector<const xmlNs*>& out) {
    if (!ns || !ns->href) return;
    // The nearest declaring ancestor decides. If the root declares w and a wrapper below scopeTop
    // declares x, an element inside the wrapper needs x but not w. The built-in xml prefix has its
    // record on no element, so the walk ends without adding it.
    for (const xmlNode* n = element; n && n->type == XML_ELEMENT_NODE; n = n->parent) {
        if (!declares(n, ns)) continue;
        if (n == element || within(scopeTop, n)) return;
        if (std::find(out.begin(), out.end(), ns) == out.end()) out.push_back(ns);
        return;
    }
}

void neededIn(const xmlNode* node, const xmlNode* element, const xmlNode* scopeTop, bool deep,
              std::vector<const xmlNs*>& out) {
    // A namespace declared inside the subtree is found on the way up from `node` before
    // reaching `element`; only declarations above `element` matter.
    const auto check = [&](const xmlNs* ns) {
        if (!ns) return;
        for (const xmlNode* n = node; n && n != element; n = n->parent)
            if (declares(n, ns)) return;
        needed(ns, element, scopeTop, out);
    };
    check(node->ns);
    for (const xmlAttr* a = node->properties; a; a = a->next) check(a->ns);
    // Without deep, just the names in the element's own tag are checked, which is what startTag
    // writes.
    if (!deep) return;
    for (const xmlNode* c = node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) neededIn(c, element, scopeTop, true, out);
}

QString qualified(const xmlChar* prefix, const xmlChar* name) {
    QString out;
    if (prefix && *prefix) out = fromXml(prefix) + QLatin1Char(':');
    return out + fromXml(name);
}

// The value as the parser gave it, character references resolved.
QString attrValue(const xmlAttr* a) {
    // libxml2 allocates this string, so it has to be freed with xmlFree once copied.
    xmlChar* raw = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a));
    const QString value = fromXml(raw);
    xmlFree(raw);
    return value;
}

}  // namespace

// Returns null on failure and fills error if the caller passed one; on success error is left
// untouched. The caller owns the returned tree.
Doc parse(const QByteArray& data, QString* error) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        if (error) *error = QStringLiteral("out of memory");
        return nullptr;
    }
    // No network, no entity substitution, no DTD loading; white space kept.
    xmlDoc* doc = xmlCtxtReadMemory(ctxt, data.constData(), int(std::min<qsizetype>(data.size(), INT_MAX)), nullptr,
                                    nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc || !xmlDocGetRootElement(doc)) {
        if (error) {
            const xmlError* e = xmlCtxtGetLastError(ctxt);
            QString reason = e && e->message ? fromXml(reinterpret_cast<const xmlChar*>(e->message)).trimmed()
                                             : QStringLiteral("no root element");
            *error = e && e->line > 0 ? QStringLiteral("line %1: %2").arg(e->line).arg(reason) : reason;
        }
        if (doc) xmlFreeDoc(doc);
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    // The tree does not depend on its parser context and stays valid after this.
    xmlFreeParserCtxt(ctxt);
    return Doc(doc);
}

xmlNode* root(xmlDoc* doc) { return doc ? xmlDocGetRootElement(doc) : nullptr; }

QString localName(const xmlNode* node) { return node && node->name ? fromXml(node->name) : QString(); }

bool isElement(const xmlNode* node) { return node && node->type == XML_ELEMENT_NODE; }

bool is(const xmlNode* node, const char* local) { return sameLocal(node, local); }

std::vector<xmlNode*> kids(const xmlNode* node, const char* local) {
    std::vector<xmlNode*> out;
    if (!node) return out;
    for (xmlNode* c = node->children; c; c = c->next)
        if (sameLocal(c, local)) out.push_back(c);
    return out;
}

xmlNode* kid(const xmlNode* node, const char* local) {
    if (!node) return nullptr;
    for (xmlNode* c = node->children; c; c = c->next)
        if (sameLocal(c, local)) return c;
    return nullptr;
}

std::vector<xmlNode*> elementKids(const xmlNode* node) {
    std::vector<xmlNode*> out;
    if (!node) return out;
    for (xmlNode* c = node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) out.push_back(c);
    return out;
}

// Takes the first attribute with this local name whatever its prefix, so on an element with both
// w:id and r:id the order in the file decides. An attribute that is there but empty gives an empty
// string, not nullopt.
std::optional<QString> attr(const xmlNode* node, const char* local) {
    if (!node || node->type != XML_ELEMENT_NODE) return std::nullopt;
    for (const xmlAttr* a = node->properties; a; a = a->next) {
        if (a->name && std::strcmp(reinterpret_cast<const char*>(a->name), local) == 0) return attrValue(a);
    }
    return std::nullopt;
}

std::vector<xmlNode*> descendants(const xmlNode* node, const char* local) {
    std::vector<xmlNode*> out;
    if (node) collect(node, local, out);
    return out;
}

xmlNode* firstDescendant(const xmlNode* node, const char* local) { return node ? findFirst(node, local) : nullptr; }

QString stringValue(const xmlNode* node) {
    if (!node) return {};
    QByteArray bytes;
    appendText(node, bytes);
    return QString::fromUtf8(bytes);
}

// A missing element gives nullopt. An element without val passes nullopt on and leaves its meaning
// to onOffValue.
std::optional<bool> onOff(const xmlNode* element) {
    if (!element) return std::nullopt;
    return DocxXml::onOffValue(attr(element, "val"));
}

// The tree is changed while the text is written and restored before the return, so no other thread
// may use the same tree meanwhile, despite the const parameter.
QString xml(const xmlNode* node, const xmlNode* scopeTop) {
    if (!node) return {};
    auto* element = const_cast<xmlNode*>(node);
    // Declarations that the text needs and its own ancestors hold are lent to the element
    // while it is written.
    std::vector<const xmlNs*> missing;
    if (element->type == XML_ELEMENT_NODE) neededIn(element, element, scopeTop, true, missing);
    std::vector<xmlNs*> added;
    for (const xmlNs* ns : missing) {
        // xmlNewNs returns null when the element already declares that prefix; then nothing was
        // added and nothing has to be taken off.
        if (xmlNs* made = xmlNewNs(element, ns->href, ns->prefix)) added.push_back(made);
    }

    xmlBufferPtr buffer = xmlBufferCreate();
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
    QString out;
    if (save) {
        xmlSaveTree(save, element);
        // Closing flushes the output into the buffer, so the content is read after it, and copied
        // before the buffer is freed.
        xmlSaveClose(save);
        out = QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    }
    xmlBufferFree(buffer);

    // Take the lent declarations back off the element.
    for (xmlNs* made : added) {
        // The link pointer serves both the head of the list and later records. A record must be
        // unlinked before it is freed, or freeing the tree would free it again. The nodes still
        // point at the original declarations, so none is left dangling.
        xmlNs** link = &element->nsDef;
        while (*link && *link != made) link = &(*link)->next;
        if (*link) *link = made->next;
        made->next = nullptr;
        xmlFreeNs(made);
    }
    return out;
}

// Writes the opening tag alone and leaves the tree unchanged; the caller adds the content and
// endTag. Childless elements also get an open tag, never a self-closing one.
QString startTag(const xmlNode* node, const xmlNode* scopeTop) {
    if (!node) return {};
    QString out = QLatin1Char('<') + qualified(node->ns ? node->ns->prefix : nullptr, node->name);
    for (const xmlNs* d = node->nsDef; d; d = d->next) {
        out += d->prefix ? QStringLiteral(" xmlns:") + fromXml(d->prefix) : QStringLiteral(" xmlns");
        out += QStringLiteral("=\"") + XMLEsc::attr(fromXml(d->href)) + QLatin1Char('"');
    }
    std::vector<const xmlNs*> missing;
    // The children are not looked at, so namespaces that only they use are not declared here.
    neededIn(node, node, scopeTop, false, missing);
    for (const xmlNs* ns : missing) {
        out += ns->prefix ? QStringLiteral(" xmlns:") + fromXml(ns->prefix) : QStringLiteral(" xmlns");
        out += QStringLiteral("=\"") + XMLEsc::attr(fromXml(ns->href)) + QLatin1Char('"');
    }
    // attrValue has resolved the character references, so the values are escaped again; an
    // ampersand would otherwise break the tag.
    for (const xmlAttr* a = node->properties; a; a = a->next) {
        out += QLatin1Char(' ') + qualified(a->ns ? a->ns->prefix : nullptr, a->name) + QStringLiteral("=\"") +
               XMLEsc::attr(attrValue(a)) + QLatin1Char('"');
    }
    return out + QLatin1Char('>');
}

QString endTag(const xmlNode* node) {
    if (!node) return {};
    return QStringLiteral("</") + qualified(node->ns ? node->ns->prefix : nullptr, node->name) + QLatin1Char('>');
}

// Copies the subtree into plain values that do not need the libxml2 tree any more. Tags and
// attributes keep their prefix, unlike in the lookups above. Namespace declarations are not among
// the attributes, because libxml2 keeps them in a list of their own.
XNode toXNode(const xmlNode* node) {
    XNode out;
    if (!node) return out;
    out.tag = qualified(node->ns ? node->ns->prefix : nullptr, node->name);
    for (const xmlAttr* a = node->properties; a; a = a->next)
        out.attrs.insert(qualified(a->ns ? a->ns->prefix : nullptr, a->name), attrValue(a));
    // Only the text directly inside the element is joined, and its place between the children is
    // lost: a, a child element, then c give "ac".
    QByteArray text;
    for (const xmlNode* c = node->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE)
            out.children.push_back(toXNode(c));
        else if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
            text.append(reinterpret_cast<const char*>(c->content));
    }
    out.text = QString::fromUtf8(text);
    return out;
}

}  // namespace zelk::DocxTree
