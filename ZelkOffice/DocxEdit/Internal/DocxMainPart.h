#pragma once
// Byte scans of a Word main part: where the body's content lies and which namespaces the
// root element declares. No tree is built, so everything outside the body's content can go
// back exactly as it was read.

#include <QByteArray>
#include <QString>

#include <optional>

namespace zelk::DocxMainPart {

struct Body {
    // The content lies in [contentStart, contentEnd): after the body's start tag, up to the
    // '<' of its end tag.
    qsizetype contentStart = 0;
    qsizetype contentEnd = 0;
    // The prefix of the body element's name ("w"), empty for none.
    QString prefix;
};

// The first start tag whose local name is "body" (followed by '>' or white space; the empty
// element <w:body/> does not count) and the last end tag "</prefix:body>"; nothing when
// either is missing or the end lies before the start.
std::optional<Body> findBody(const QByteArray& xml);

// The namespace declarations of the first start tag with the local name "document" and
// attributes, in double quotes and joined by blanks (a declaration in single quotes counts
// too); the WordprocessingML and relationships declarations when there is no such tag.
QString rootNamespaces(const QByteArray& xml);

}  // namespace zelk::DocxMainPart
