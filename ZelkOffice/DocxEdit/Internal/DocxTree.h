#pragma once
// The element tree of the Word round trip: libxml2's own tree, which keeps prefixes,
// namespace declarations, attribute order and white space as the part has them, so that an
// element can be written back as it was read. Internal to DocxEdit: libxml2 stays here.
//
// Elements and attributes are found by their local name; prefixes play no part. Parsing
// never touches the network and never substitutes entities; callers refuse a document type
// declaration before they parse (OOXMLSAX::containsDoctype).

#include "ZelkOffice/Package/XNode.h"

#include <QByteArray>
#include <QString>

#include <libxml/tree.h>

#include <memory>
#include <optional>
#include <vector>

namespace zelk::DocxTree {

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// The parsed document, or nothing with the parser's reason in `error` (when given).
Doc parse(const QByteArray& data, QString* error = nullptr);
xmlNode* root(xmlDoc* doc);

QString localName(const xmlNode* node);
bool isElement(const xmlNode* node);
bool is(const xmlNode* node, const char* local);

// Child elements with the local name, in document order; the first of them.
std::vector<xmlNode*> kids(const xmlNode* node, const char* local);
xmlNode* kid(const xmlNode* node, const char* local);
// Every child element.
std::vector<xmlNode*> elementKids(const xmlNode* node);
// The first attribute with the local name ("val" finds w:val and val).
std::optional<QString> attr(const xmlNode* node, const char* local);
// Every element below the node with the local name, depth first in document order, matches
// inside matches included.
std::vector<xmlNode*> descendants(const xmlNode* node, const char* local);
xmlNode* firstDescendant(const xmlNode* node, const char* local);
// The text of every text node below the node, in document order.
QString stringValue(const xmlNode* node);
// The on/off value of a property element (DocxXml::onOff).
std::optional<bool> onOff(const xmlNode* element);

// The element as XML text, empty elements in the short form. A namespace that the element
// or its content uses and that is declared on an ancestor below `scopeTop` (the element whose
// declarations stay in scope where the text is written back, normally the document's root)
// is declared on the element itself, so the text stands alone wherever it goes.
QString xml(const xmlNode* node, const xmlNode* scopeTop);
// The element's start tag with its attributes (and namespace declarations, reconciled as
// above), and its end tag.
QString startTag(const xmlNode* node, const xmlNode* scopeTop);
QString endTag(const xmlNode* node);

// The element with its content as an XNode whose names are written as in the part, for the
// property parsers that the conversion reader shares (they match local names).
XNode toXNode(const xmlNode* node);

}  // namespace zelk::DocxTree
