#pragma once
// The streaming form of the XML layer: one pass over a part, with element and attribute
// names canonicalised as XNode has them. Memory stays flat however large the part is.
//
// The parse runs with namespace processing on, network access off and no entity
// substitution; any part that declares a document type is refused before parsing, so no
// entity can be declared at all.

#include "ZelkOffice/Package/XNode.h"
#include "ZelkOffice/Package/ZipReader.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>

namespace zelk {

class OOXMLSAX {
public:
    std::function<void(const QString& name, const XAttributes& attrs)> onStart;
    std::function<void(const QString& name)> onEnd;
    // Each chunk of character data and the text of each CDATA section; one element's text
    // may come in several chunks.
    std::function<void(const QString& text)> onText;

    // Parses `data`, calling the callbacks that are set. Throws OfficeError::malformedXML for
    // `part`: "DOCTYPE is not allowed"; "line N: <parser's reason>" (or "line N") for a
    // parse failure; an element depth over OfficeLimits::maxElementDepth. An exception
    // thrown by a callback stops the parse and propagates unchanged.
    void parse(const QByteArray& data, const QString& part);
    // The same over a package entry as it is inflated, so that a part that unfolds into far
    // more than it is stops as soon as a callback refuses it, before it is held whole. Throws
    // what ZipReader::read throws as well.
    void parse(const ZipReader& zip, const ZipEntry& entry, const QString& part);
    // The same over the pieces that `source` hands to its sink, in order (at most 256 KiB
    // each); the document type is not searched for here.
    using Sink = std::function<void(const char* data, std::size_t size)>;
    using Source = std::function<void(const Sink& sink)>;
    void parse(const Source& source, const QString& part);

    // A parser set up by `configure`, run once over `data`.
    static void run(const QByteArray& data, const QString& part, const std::function<void(OOXMLSAX&)>& configure);

    // Whether "<!doctype" occurs anywhere, ASCII letters compared without case. Zero bytes
    // are skipped, so UTF-16 (and UTF-32) parts are searched as well.
    static bool containsDoctype(const QByteArray& data);
};

}  // namespace zelk
