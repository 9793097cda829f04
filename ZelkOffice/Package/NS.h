#pragma once
// Namespace URIs to the canonical prefixes that every Office reader matches names by.
// The Transitional and the Strict URI of one namespace share a prefix, so "x:row" is the
// row element of either form. A namespace outside the table gets "ns-" and sixteen hex
// digits of a hash of its URI: the same for every document, and never one of ours
// (no canonical prefix contains "-").

#include <QHash>
#include <QString>

namespace zelk::NS {

// URI -> canonical prefix.
const QHash<QString, QString>& keys();

// The canonical prefix of a URI, or the stable prefix of an unknown one; empty for "".
QString prefix(const QString& uri);

// "prefix:local", or the local name alone for an element or attribute in no namespace.
QString canonicalName(const QString& uri, const QString& local);

// The part of a (canonical) name after its last ":".
QString localName(const QString& name);

}  // namespace zelk::NS
