#pragma once
// The annotations of an open PdfDocument as the PDF editor changes them: handles onto the
// annotation dictionaries of the qpdf view, and adding, removing and finding them on a page.
// Every change goes through qpdf and ends with PdfDocument::contentChanged(), so the
// document's bytes and its poppler views show it at once.
//
// Points and rectangles are in PDF page space (points, y up). Threads: as PdfDocument.

#include "ZelkPlatform/Base/Geometry.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelk {

class PdfDocument;

class PdfAnnotation {
public:
    // A new indirect annotation of `subtype` ("Square", "Ink", ...) over `rect`, on no page
    // yet; nothing for a locked document.
    static std::optional<PdfAnnotation> make(PdfDocument& document, const QString& subtype, const Rect& rect);

    // The subtype without its slash; empty when missing.
    QString subtype() const;
    // The standardised /Rect; a null rectangle when it is missing or malformed.
    Rect bounds() const;
    // Moves the annotation: /Rect becomes `rect`, and the points kept in page space
    // (/QuadPoints, /InkList, /L, /Vertices, /CL) shift with its lower left corner.
    void setBounds(const Rect& rect);

    // The entry `key` ("/ZelkRedact") as text: a string's text, a name without its slash, a
    // number as written; nothing when absent. has() is true for any value.
    std::optional<QString> value(const QString& key) const;
    bool has(const QString& key) const;
    void setString(const QString& key, const QString& text);
    // /C from `color` (RGB, components 0 to 1).
    void setColor(const QColor& color);
    // Any other entry, written as PDF syntax ("[1 2 3 4]", "/Name", "2").
    void setEntry(const QString& key, const QString& pdfSyntax);

    // The same annotation dictionary.
    bool operator==(const PdfAnnotation& other) const;

    struct Impl;

private:
    explicit PdfAnnotation(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    friend struct PdfAnnotationAccess;
    std::shared_ptr<Impl> impl_;
};

namespace PdfAnnotations {

// The page's annotations in /Annots order (entries that are no dictionary are skipped).
std::vector<PdfAnnotation> onPage(const PdfDocument& document, int pageIndex);
// Appends the annotation to the page's /Annots and sets its /P; false when the page is
// missing or the annotation already lies on it.
bool add(PdfDocument& document, int pageIndex, const PdfAnnotation& annotation);
// Takes the annotation out of the page's /Annots; false when it was not there.
bool remove(PdfDocument& document, int pageIndex, const PdfAnnotation& annotation);
// The page the annotation lies on, from 0; nothing when none.
std::optional<int> pageOf(const PdfDocument& document, const PdfAnnotation& annotation);
// The topmost annotation (the last in /Annots) whose bounds hold the point; hidden ones
// (flag 2) are passed over.
std::optional<PdfAnnotation> at(const PdfDocument& document, int pageIndex, Point point);

}  // namespace PdfAnnotations

// The link areas of a page and where they lead, read from the page's /Link annotations.
struct PdfLink {
    enum class Kind {
        // A page of this document: `page`.
        internal,
        // A URI action: `uri` as written.
        uri,
        // Anything else (launch, a remote or embedded document, script, named actions, a
        // destination that leads nowhere): never followed.
        other,
    };
    Rect rect;
    Kind kind = Kind::other;
    int page = -1;
    QString uri;
    bool operator==(const PdfLink&) const = default;
};

namespace PdfLinks {
std::vector<PdfLink> onPage(const PdfDocument& document, int pageIndex);
}

namespace PdfEditing {
// A document read from `bytes` (what data() of `source` gave) with the password that opened
// `source`; nothing when the bytes no longer read as a PDF or stay locked.
std::unique_ptr<PdfDocument> reopen(const PdfDocument& source, const QByteArray& bytes);

// The document's current bytes with the password that opens them, for reading the same
// document on another thread.
struct Bytes {
    QByteArray bytes;
    std::string password;
};
Bytes bytesOf(const PdfDocument& document);
std::unique_ptr<PdfDocument> open(const Bytes& bytes);
}

}  // namespace zelk
