/*
 * Reads and edits annotations directly in a page's qpdf dictionaries. A handle shares ownership of
 * the QPDF and holds one dictionary, so handles to the same object all see each other's changes.
 * The usual path is make(), then the setters, then add(). The setters touch only the dictionary,
 * so a caller that changes an annotation already on a page must call contentChanged() itself,
 * while add() and remove() do that on success. Link reading builds on the annotation list and
 * turns destinations into page indices, and the last functions reopen a document from its bytes
 * with its password.
 */
#include "ZelkPDF/Editing/PdfAnnotations.h"

#include "ZelkPDF/Editing/Internal/AnnotationAccess.h"
#include "ZelkPlatform/Pdf/PdfNative.h"

#include <qpdf/QPDFOutlineDocumentHelper.hh>

#include <cmath>
#include <set>

namespace zelk {

namespace {

std::string utf8(const QString& s) { return s.toStdString(); }

// Standardised first, so the array runs from lower left to upper right even for a rectangle of
// negative size: Rect(100, 50, -20, 10) is written as [80 50 100 60].
QPDFObjectHandle rectangleObject(const Rect& rect) {
    const Rect r = rect.standardized();
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(r.minX(), r.minY(), r.maxX(), r.maxY()));
}

// Infinite and NaN values count as missing, so no caller has to compute with them.
std::optional<double> numberOf(QPDFObjectHandle h) {
    if (!h.isNumber()) return std::nullopt;
    const double v = h.getNumericValue();
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// The four numbers are two opposite corners in any order: [100 60 80 50] gives width -20 and
// height -10, which standardising turns into a 20 by 10 box at (80, 50). One entry that is no
// number makes the whole rectangle null.
Rect rectOf(QPDFObjectHandle array) {
    if (!array.isArray() || array.getArrayNItems() != 4) return Rect::null();
    double v[4];
    for (int i = 0; i < 4; ++i) {
        const std::optional<double> n = numberOf(array.getArrayItem(i));
        if (!n) return Rect::null();
        v[i] = *n;
    }
    return Rect(v[0], v[1], v[2] - v[0], v[3] - v[1]).standardized();
}

// The page's /Annots as a direct or indirect array, made when `create` and missing.
QPDFObjectHandle annotsOf(QPDFObjectHandle page, bool create) {
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (annots.isArray()) return annots;
    if (!create) return QPDFObjectHandle::newNull();
    annots = QPDFObjectHandle::newArray();
    page.replaceKey("/Annots", annots);
    // Handles to an array share the array itself, so what a caller appends to this one appears on
    // the page without being stored again.
    return page.getKey("/Annots");
}

std::optional<QPDFObjectHandle> pageHandle(const PdfDocument& document, int pageIndex) {
    const std::optional<PdfPage> page = document.page(pageIndex);
    if (!page) return std::nullopt;
    return PdfNative::pageObject(*page).getObjectHandle();
}

// Objects are told apart by object and generation number. Direct objects have none of their own,
// so without the two isIndirect() tests any two direct dictionaries would count as the same.
bool sameObject(QPDFObjectHandle a, QPDFObjectHandle b) {
    return a.isIndirect() && b.isIndirect() && a.getObjGen() == b.getObjGen();
}

}  // namespace

std::optional<PdfAnnotation> PdfAnnotation::make(PdfDocument& document, const QString& subtype, const Rect& rect) {
    std::shared_ptr<QPDF> qpdf = PdfNative::sharedQpdf(document);
    // The handle keeps this shared pointer, so the QPDF outlives the annotation's dictionary even
    // if the document goes first.
    if (!qpdf) return std::nullopt;
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/" + utf8(subtype)));
    dict.replaceKey("/Rect", rectangleObject(rect));
    // Printed, as a mark made on the page is meant to be.
    dict.replaceKey("/F", QPDFObjectHandle::newInteger(4));
    // The dictionary has to be indirect: add(), remove(), pageOf() and the comparison of separate
    // handles all recognise an annotation by its object number.
    return PdfAnnotationAccess::wrap(qpdf, qpdf->makeIndirectObject(dict));
}

QString PdfAnnotation::subtype() const {
    QPDFObjectHandle s = impl_->dictionary.getKey("/Subtype");
    if (!s.isName()) return {};
    return QString::fromStdString(s.getName().substr(1));
}

Rect PdfAnnotation::bounds() const { return rectOf(impl_->dictionary.getKey("/Rect")); }

namespace {

// Adds (dx, dy) to the x, y pairs of a flat number array; entries that are no number stay.
void shiftPairs(QPDFObjectHandle array, double dx, double dy) {
    if (!array.isArray()) return;
    const int n = array.getArrayNItems();
    // A last number without a partner is left alone, and a pair with one unreadable half stays
    // whole rather than moving along one axis only.
    for (int i = 0; i + 1 < n; i += 2) {
        const std::optional<double> x = numberOf(array.getArrayItem(i)), y = numberOf(array.getArrayItem(i + 1));
        if (!x || !y) continue;
        // Written with at most three decimals, so repeated moves can each round by up to half a
        // thousandth of a point.
        array.setArrayItem(i, QPDFObjectHandle::newReal(*x + dx, 3));
        array.setArrayItem(i + 1, QPDFObjectHandle::newReal(*y + dy, 3));
    }
}

}  // namespace

void PdfAnnotation::setBounds(const Rect& rect) {
    QPDFObjectHandle& dict = impl_->dictionary;
    // Read before /Rect is replaced; the shift below is the difference between the two boxes.
    const Rect old = bounds();
    dict.replaceKey("/Rect", rectangleObject(rect));
    // Without a readable old box the distance moved is unknown, so the points stay where they are.
    if (old.isNull()) return;
    const Rect r = rect.standardized();
    // Only the lower left corner counts. A move from (10, 20) to (15, 18) gives dx 5 and dy -2,
    // and a point at (12, 30) goes to (17, 28). A change of size alone gives 0 and 0: the points
    // are not scaled.
    const double dx = r.minX() - old.minX(), dy = r.minY() - old.minY();
    if (dx == 0 && dy == 0) return;
    // The points given in page space move with the box; the appearance is drawn relative to
    // the box and follows it by itself.
    for (const char* key : {"/QuadPoints", "/L", "/Vertices", "/CL"}) shiftPairs(dict.getKey(key), dx, dy);
    // /InkList is one level deeper than the other entries: an array with one flat x, y array for
    // each stroke.
    QPDFObjectHandle ink = dict.getKey("/InkList");
    if (ink.isArray())
        for (int i = 0; i < ink.getArrayNItems(); ++i) shiftPairs(ink.getArrayItem(i), dx, dy);
}

bool PdfAnnotation::has(const QString& key) const { return impl_->dictionary.hasKey(utf8(key)); }

std::optional<QString> PdfAnnotation::value(const QString& key) const {
    QPDFObjectHandle v = impl_->dictionary.getKey(utf8(key));
    if (v.isString()) return QString::fromStdString(v.getUTF8Value());
    if (v.isName()) return QString::fromStdString(v.getName().substr(1));
    // Tested before isNumber(), which is true for integers as well, so that whole numbers are not
    // passed through a double.
    if (v.isInteger()) return QString::number(v.getIntValue());
    // QString::number() gives six significant digits here: 841.8898 comes back as "841.89".
    if (v.isNumber()) return QString::number(v.getNumericValue());
    // getKey() answers null for a missing key, so an absent entry and an explicit null look alike.
    if (v.isNull()) return std::nullopt;
    // What is left, such as arrays, dictionaries and booleans, comes back as PDF syntax; an
    // indirect one as its reference, like "5 0 R".
    return QString::fromStdString(v.unparse());
}

void PdfAnnotation::setString(const QString& key, const QString& text) {
    // newUnicodeString() takes UTF-8 and stores a PDF text string, so Japanese text reads back
    // through getUTF8Value() in value().
    impl_->dictionary.replaceKey(utf8(key), QPDFObjectHandle::newUnicodeString(utf8(text)));
}

void PdfAnnotation::setColor(const QColor& color) {
    // Three components mean RGB to a reader, so a colour given in another model is converted
    // first. Alpha is not written.
    const QColor c = color.toRgb();
    impl_->dictionary.replaceKey("/C", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                           QPDFObjectHandle::newReal(c.redF(), 4),
                                           QPDFObjectHandle::newReal(c.greenF(), 4),
                                           QPDFObjectHandle::newReal(c.blueF(), 4)}));
}

void PdfAnnotation::setEntry(const QString& key, const QString& pdfSyntax) {
    // parse() gets no QPDF to look references up in, so the syntax must be made of direct values;
    // malformed syntax throws, and nothing here catches it.
    impl_->dictionary.replaceKey(utf8(key), QPDFObjectHandle::parse(utf8(pdfSyntax)));
}

bool PdfAnnotation::operator==(const PdfAnnotation& other) const {
    // Two onPage() calls wrap one annotation in two separate Impl objects, hence the second test.
    // Object numbers mean something only within one file, so the owners must match too. A direct
    // dictionary equals only handles that share its Impl.
    return impl_ == other.impl_ || (impl_->owner == other.impl_->owner && sameObject(impl_->dictionary, other.impl_->dictionary));
}

namespace PdfAnnotations {

std::vector<PdfAnnotation> onPage(const PdfDocument& document, int pageIndex) {
    std::vector<PdfAnnotation> out;
    const std::optional<QPDFObjectHandle> page = pageHandle(document, pageIndex);
    if (!page) return out;
    QPDFObjectHandle annots = annotsOf(*page, false);
    if (!annots.isArray()) return out;
    std::shared_ptr<QPDF> owner = PdfNative::sharedQpdf(document);
    for (int i = 0; i < annots.getArrayNItems(); ++i) {
        QPDFObjectHandle a = annots.getArrayItem(i);
        // Direct dictionaries are listed too. They can be read and edited through the handle, but
        // remove() and pageOf() cannot find them, having no object number to go by.
        if (a.isDictionary()) out.push_back(PdfAnnotationAccess::wrap(owner, a));
    }
    return out;
}

bool add(PdfDocument& document, int pageIndex, const PdfAnnotation& annotation) {
    const std::optional<QPDFObjectHandle> page = pageHandle(document, pageIndex);
    if (!page) return false;
    QPDFObjectHandle dict = PdfAnnotationAccess::dictionary(annotation);
    // An object number from another document would name something unrelated here, so only indirect
    // dictionaries of this very QPDF are accepted.
    if (!dict.isIndirect() || dict.getOwningQPDF() != PdfNative::qpdf(document)) return false;
    // Looks through all pages, not just this one: an annotation that lies on another page must be
    // removed there before it can be added here.
    if (pageOf(document, annotation)) return false;
    // Made only after every check has passed, so a refused call leaves the page without a new
    // empty /Annots.
    QPDFObjectHandle annots = annotsOf(*page, true);
    annots.appendItem(dict);
    dict.replaceKey("/P", *page);
    document.contentChanged();
    return true;
}

bool remove(PdfDocument& document, int pageIndex, const PdfAnnotation& annotation) {
    const std::optional<QPDFObjectHandle> page = pageHandle(document, pageIndex);
    if (!page) return false;
    QPDFObjectHandle annots = annotsOf(*page, false);
    if (!annots.isArray()) return false;
    QPDFObjectHandle dict = PdfAnnotationAccess::dictionary(annotation);
    for (int i = 0; i < annots.getArrayNItems(); ++i) {
        // Only the array entry goes. The dictionary lives on in the handle and can be added again,
        // when add() points its /P at the new page.
        if (sameObject(annots.getArrayItem(i), dict)) {
            annots.eraseItem(i);
            document.contentChanged();
            return true;
        }
    }
    return false;
}

std::optional<int> pageOf(const PdfDocument& document, const PdfAnnotation& annotation) {
    QPDFObjectHandle dict = PdfAnnotationAccess::dictionary(annotation);
    if (!dict.isIndirect()) return std::nullopt;
    // Searches the /Annots arrays themselves and does not consult /P, which still names the old
    // page after remove(). The cost grows with the annotations of the whole document.
    for (int p = 0; p < document.pageCount(); ++p) {
        const std::optional<QPDFObjectHandle> page = pageHandle(document, p);
        QPDFObjectHandle annots = page ? annotsOf(*page, false) : QPDFObjectHandle::newNull();
        if (!annots.isArray()) continue;
        for (int i = 0; i < annots.getArrayNItems(); ++i)
            if (sameObject(annots.getArrayItem(i), dict)) return p;
    }
    return std::nullopt;
}

std::optional<PdfAnnotation> at(const PdfDocument& document, int pageIndex, Point point) {
    std::vector<PdfAnnotation> all = onPage(document, pageIndex);
    // Later entries are painted over earlier ones, so the search runs from the end and the first
    // hit is the one on top.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        QPDFObjectHandle flags = PdfAnnotationAccess::dictionary(*it).getKey("/F");
        // Tests the hidden bit alone: flags of 6 (4 + 2) are skipped, while 4, as make() sets it,
        // is not.
        if (flags.isInteger() && (flags.getIntValue() & 2)) continue;
        const Rect r = it->bounds();
        if (r.isNull()) continue;
        // The edges count as inside, so a point on the border shared by two boxes picks the later
        // annotation.
        if (point.x >= r.minX() && point.x <= r.maxX() && point.y >= r.minY() && point.y <= r.maxY()) return *it;
    }
    return std::nullopt;
}

}  // namespace PdfAnnotations

namespace PdfLinks {

namespace {

// The index of the page a destination leads to; -1 when none.
int destinationPage(const PdfDocument& document, QPDF& qpdf, QPDFObjectHandle dest) {
    // A named destination is first looked up in the document's own tables. A lookup that throws
    // counts as a destination that leads nowhere.
    if (dest.isName() || dest.isString()) {
        try {
            QPDFOutlineDocumentHelper outlines(qpdf);
            dest = outlines.resolveNamedDest(dest);
        } catch (const std::exception&) {
            return -1;
        }
    }
    // A name may stand for a dictionary that holds the actual array under /D.
    if (dest.isDictionary()) dest = dest.getKey("/D");
    if (!dest.isArray() || dest.getArrayNItems() < 1) return -1;
    QPDFObjectHandle target = dest.getArrayItem(0);
    // The array starts with a reference to the page object, as in [12 0 R /XYZ 0 792 0]. A plain
    // page number, as used for other files, is not followed.
    if (!target.isIndirect()) return -1;
    for (int p = 0; p < document.pageCount(); ++p) {
        const std::optional<QPDFObjectHandle> page = pageHandle(document, p);
        if (page && page->getObjGen() == target.getObjGen()) return p;
    }
    return -1;
}

}  // namespace

std::vector<PdfLink> onPage(const PdfDocument& document, int pageIndex) {
    std::vector<PdfLink> out;
    QPDF* qpdf = PdfNative::qpdf(document);
    if (!qpdf) return out;
    for (const PdfAnnotation& annotation : PdfAnnotations::onPage(document, pageIndex)) {
        if (annotation.subtype() != QLatin1String("Link")) continue;
        PdfLink link;
        link.rect = annotation.bounds();
        // Without a readable rectangle there is no area to click, so the link is left out
        // altogether.
        if (link.rect.isNull()) continue;
        QPDFObjectHandle dict = PdfAnnotationAccess::dictionary(annotation);
        QPDFObjectHandle action = dict.getKey("/A");
        // /Dest wins over /A: when it leads nowhere the action is not tried, and the link stays
        // `other` with page -1.
        if (dict.hasKey("/Dest")) {
            link.page = destinationPage(document, *qpdf, dict.getKey("/Dest"));
            if (link.page >= 0) link.kind = PdfLink::Kind::internal;
        } else if (action.isDictionary()) {
            QPDFObjectHandle kind = action.getKey("/S");
            const std::string name = kind.isName() ? kind.getName() : std::string();
            // A chain of further actions (/Next) is never run.
            if (name == "/GoTo") {
                link.page = destinationPage(document, *qpdf, action.getKey("/D"));
                if (link.page >= 0) link.kind = PdfLink::Kind::internal;
            } else if (name == "/URI") {
                QPDFObjectHandle uri = action.getKey("/URI");
                if (uri.isString()) {
                    link.kind = PdfLink::Kind::uri;
                    link.uri = QString::fromStdString(uri.getUTF8Value());
                }
            }
        }
        // Links that lead nowhere are returned as well, as `other`, so the caller still learns of
        // their area.
        out.push_back(link);
    }
    return out;
}

}  // namespace PdfLinks

namespace PdfEditing {

Bytes bytesOf(const PdfDocument& document) { return {document.data(), PdfNative::password(document)}; }

std::unique_ptr<PdfDocument> open(const Bytes& source) {
    const std::string& password = source.password;
    // An empty password is passed on as none at all.
    std::unique_ptr<PdfDocument> document = PdfDocument::open(
        source.bytes, password.empty() ? std::nullopt : std::optional<QString>(QString::fromStdString(password)));
    // A password kept in PDFDocEncoding rather than UTF-8.
    if (document && document->isLocked() && !password.empty())
        document->unlock(QString::fromLatin1(password.data(), static_cast<qsizetype>(password.size())));
    // A document that opened but is still locked is given up here, so callers get either a
    // readable document or null.
    if (!document || document->isLocked()) return nullptr;
    return document;
}

std::unique_ptr<PdfDocument> reopen(const PdfDocument& source, const QByteArray& bytes) {
    return open(Bytes{bytes, PdfNative::password(source)});
}

}  // namespace PdfEditing

}  // namespace zelk
