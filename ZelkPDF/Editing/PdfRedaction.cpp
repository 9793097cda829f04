/*
 * Turns every page that carries a mark into a picture with the marked areas painted black, working
 * on a copy so that the source stays unchanged. It runs in two passes: the first renders each
 * marked page and collects the words under its marks, the second swaps the page's content for its
 * picture. The collected words are then taken out of outlines, form values, document information
 * and the like. The result is written and read back once more. A check that fails throws an
 * EngineError, so no partly burnt document is returned.
 */
#include "ZelkPDF/Editing/PdfRedaction.h"

#include "ZelkCore/Engine/EngineError.h"
#include "ZelkPDF/Editing/PdfAnnotations.h"
#include "ZelkPlatform/Pdf/PdfNative.h"
#include "ZelkShared/Localization/Localization.h"

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <QPainter>

#include <set>

namespace zelk::PdfRedaction {

namespace {

// Used for both the size check and the rendering, so the limit is tested on the picture that is
// really made. An A4 page comes to about 2480 by 3508 pixels.
constexpr double kDpi = 300;

QString text(const char* japanese) { return QString::fromStdString(L(japanese)); }

// Never returns, so code after a line such as `if (!page) fail();` may use the value without a
// further test.
[[noreturn]] void fail() { throw EngineError::failed(text("墨消しを反映できませんでした")); }

// The marks of a page as rectangles in its display space, y downwards from the top.
std::vector<QRectF> marksShown(const PdfPage& page, const std::vector<PdfAnnotation>& marks) {
    const AffineTransform toDisplay = page.cropBoxTransform();
    const double height = page.displaySize().height;
    std::vector<QRectF> out;
    for (const PdfAnnotation& mark : marks) {
        // PDF space has y upwards, the picture downwards, so the upper edge becomes the distance
        // from the top: on a page 800 high, a mark from y 700 to 720 starts at 80 and is 20 high.
        // Standardising comes first because a turned page can swap the corners.
        const Rect shown = toDisplay.apply(mark.bounds()).standardized();
        out.emplace_back(shown.minX(), height - shown.maxY(), shown.width(), shown.height());
    }
    return out;
}

// The words of the page that lie under a mark, at least partly.
std::set<QString> coveredWords(const PdfPage& page, const std::vector<QRectF>& marks) {
    std::set<QString> words;
    Poppler::Page* poppler = PdfNative::qtPage(page);
    if (!poppler) return words;
    for (const std::unique_ptr<Poppler::TextBox>& box : poppler->textList()) {
        // Poppler gives the box in points with y downwards, the same space as the marks. Any
        // overlap takes the whole word, not just the letters under the mark.
        const QRectF r = box->boundingBox();
        for (const QRectF& m : marks)
            if (m.intersects(r)) {
                const QString w = box->text().trimmed();
                // An empty word must not get in: it is contained in every text, so the metadata
                // test in burnIn() would then succeed for any document.
                if (!w.isEmpty()) words.insert(w);
                break;
            }
    }
    return words;
}

// `value` without any of the covered words.
std::optional<QString> scrubbed(const QString& value, const std::set<QString>& words) {
    QString out = value;
    // Every occurrence goes, inside longer words too, and the text around it stays as it is:
    // without "Tanaka", "Report for Tanaka 2" keeps both its spaces.
    for (const QString& w : words) out.remove(w);
    // No value means nothing was found, so the caller leaves the original string object in place.
    if (out == value) return std::nullopt;
    return out;
}

// Takes the covered words out of every string of the object, its dictionaries and arrays,
// streams' dictionaries included; the answer is whether anything changed.
bool scrubObject(QPDFObjectHandle object, const std::set<QString>& words, std::set<QPDFObjGen>& seen) {
    // Outline items and structure elements refer to each other in circles. Noting each indirect
    // object on the first visit ends the recursion; direct objects cannot form such a circle and
    // need no note.
    if (object.isIndirect()) {
        if (seen.count(object.getObjGen())) return false;
        seen.insert(object.getObjGen());
    }
    bool changed = false;
    // A string is not edited in place: a new one is made, and `set` stores it in the array or
    // dictionary that held the old one.
    const auto fix = [&](QPDFObjectHandle item, auto&& set) {
        if (item.isString()) {
            if (auto s = scrubbed(QString::fromStdString(item.getUTF8Value()), words)) {
                set(QPDFObjectHandle::newUnicodeString(s->toStdString()));
                changed = true;
            }
        } else if (item.isDictionary() || item.isArray() || item.isStream()) {
            // The recursive call stands on the left of ||, so it still runs once `changed` is
            // true; the other way round, everything after the first hit would be skipped.
            changed = scrubObject(item, words, seen) || changed;
        }
    };
    if (object.isArray()) {
        for (int i = 0; i < object.getArrayNItems(); ++i)
            fix(object.getArrayItem(i), [&](QPDFObjectHandle v) { object.setArrayItem(i, v); });
    } else if (object.isDictionary() || object.isStream()) {
        QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
        // getKeys() returns a copy of the keys, so entries can be replaced while the loop runs.
        for (const std::string& key : dict.getKeys()) {
            // These keys lead back up or over to pages, and following them would pull the page
            // tree into the walk. /Kids is passed over only in page tree nodes, since name trees
            // and form fields keep their children under the same key.
            if (key == "/Parent" || key == "/P" || key == "/Pg" || (key == "/Kids" && dict.getKey("/Type").isNameAndEquals("/Pages"))) continue;
            fix(dict.getKey(key), [&](QPDFObjectHandle v) { dict.replaceKey(key, v); });
        }
    }
    return changed;
}

void replacePage(QPDF& qpdf, QPDFPageObjectHelper pageHelper, const QImage& picture, Size shown) {
    QPDFObjectHandle page = pageHelper.getObjectHandle();
    // Three bytes per pixel in the order red, green, blue, just as /DeviceRGB with 8 bits per
    // component expects them.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    std::string pixels;
    pixels.reserve(static_cast<std::size_t>(rgb.width()) * static_cast<std::size_t>(rgb.height()) * 3);
    // Copied row by row because QImage pads each row to a multiple of four bytes: a row 5 pixels
    // wide has 15 bytes of colour in 16, and the odd byte would skew the picture.
    for (int y = 0; y < rgb.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), static_cast<std::size_t>(rgb.width()) * 3);
    QPDFObjectHandle image = qpdf.newStream(pixels);
    QPDFObjectHandle dict = image.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(rgb.width()));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(rgb.height()));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));

    // These entries describe the old content or its coordinates. With /Annots go the marks
    // themselves and any form widgets, which is what brings the final count of marks to zero.
    for (const char* key : {"/Annots", "/Thumb", "/PieceInfo", "/Metadata", "/CropBox", "/BleedBox", "/TrimBox", "/ArtBox",
                            "/StructParents", "/Group", "/AA", "/B", "/UserUnit", "/VP", "/SeparationInfo"})
        page.removeKey(key);
    // The picture already shows the page turned. The zero is written out rather than the key
    // removed, because a missing /Rotate would be inherited from the page tree.
    page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(0));
    page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, shown.width, shown.height)));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", image);
    resources.replaceKey("/XObject", xobjects);
    // A fresh dictionary naming only the picture, so the page no longer refers to the fonts and
    // images of its old content.
    page.replaceKey("/Resources", resources);
    // An image is drawn into a square of side 1, so the matrix stretches it to the page: for
    // 595.28 by 841.89 these are its first and fourth numbers.
    const std::string content = "q " + std::to_string(shown.width) + " 0 0 " + std::to_string(shown.height) + " 0 0 cm /Im0 Do Q";
    page.replaceKey("/Contents", qpdf.newStream(content));
}

}  // namespace

int count(const PdfDocument& document, const QString& key) {
    int n = 0;
    for (int p = 0; p < document.pageCount(); ++p)
        for (const PdfAnnotation& a : PdfAnnotations::onPage(document, p))
            if (a.has(key)) ++n;
    return n;
}

std::unique_ptr<PdfDocument> burnIn(const PdfDocument& source, const QString& key) {
    const QByteArray bytes = source.data();
    if (bytes.isEmpty()) fail();
    std::unique_ptr<PdfDocument> document = PdfEditing::reopen(source, bytes);
    // Makes sure the copy holds every mark the source has now; one missing from the bytes would
    // otherwise be left unburnt without notice.
    if (!document || count(*document, key) != count(source, key)) fail();
    QPDF* qpdf = PdfNative::qpdf(*document);
    if (!qpdf) fail();

    struct Burn {
        int page;
        QImage picture;
        Size shown;
    };
    // Pictures are kept until every marked page has been drawn, so all rendering happens before
    // any page is replaced.
    std::vector<Burn> burns;
    std::set<QString> words;
    for (int p = 0; p < document->pageCount(); ++p) {
        std::vector<PdfAnnotation> marks;
        for (const PdfAnnotation& a : PdfAnnotations::onPage(*document, p))
            if (a.has(key)) marks.push_back(a);
        // Pages without a mark keep their text and drawings.
        if (marks.empty()) continue;
        const std::optional<PdfPage> page = document->page(p);
        if (!page) fail();
        const PdfPage::PixelSize pixels = page->pixelSize(kDpi);
        // Tested before rendering, so an oversized page never allocates its picture. The product
        // is formed in double, where it cannot overflow an integer.
        if (static_cast<double>(pixels.width) * static_cast<double>(pixels.height) > kMaxPixels)
            throw EngineError::failed(text("ページが大きすぎて墨消しできません"));
        // The marks themselves are not drawn: their own look may hide nothing.
        for (PdfAnnotation& mark : marks) mark.setEntry(QStringLiteral("/F"), QStringLiteral("2"));
        // The renderer must see the changed flags, so the change is announced first and the page
        // fetched anew. Flag 2 is the hidden bit that PdfAnnotations::at() also passes over.
        document->contentChanged();
        const std::optional<PdfPage> drawn = document->page(p);
        std::optional<QImage> picture = drawn ? drawn->render(kDpi) : std::nullopt;
        if (!picture || picture->isNull()) fail();
        const std::vector<QRectF> shown = marksShown(*drawn, marks);
        const std::set<QString> covered = coveredWords(*drawn, shown);
        // Gathered over all pages, since an outline entry or form value anywhere may repeat a word
        // covered on just one of them.
        words.insert(covered.begin(), covered.end());
        QPainter painter(&*picture);
        // Pixels per point, taken from the picture actually made, about 4.17 at 300 dpi. The lower
        // bound of 1 prevents a division by zero.
        const double scale = picture->width() / std::max(1.0, drawn->displaySize().width);
        // Each box grows by one pixel on every side, so that rounding leaves no half-covered edge:
        // a mark 10 points wide is painted about 43.7 pixels wide.
        for (const QRectF& r : shown)
            painter.fillRect(QRectF(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale).adjusted(-1, -1, 1, 1),
                             Qt::black);
        painter.end();
        burns.push_back({p, *picture, drawn->displaySize()});
    }

    QPDFAcroFormDocumentHelper forms(*qpdf);
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*qpdf).getAllPages();
    std::set<QPDFObjGen> fields;
    for (const Burn& burn : burns) {
        QPDFPageObjectHelper page = pages[static_cast<std::size_t>(burn.page)];
        // Must come before replacePage(), which drops /Annots; after that the page's widgets could
        // not be found and their fields would stay in the form.
        for (QPDFAnnotationObjectHelper& widget : forms.getWidgetAnnotationsForPage(page))
            fields.insert(forms.getFieldForAnnotation(widget).getObjectHandle().getObjGen());
        replacePage(*qpdf, page, burn.picture, burn.shown);
    }
    if (!fields.empty()) forms.removeFormFields(fields);

    // Whatever else carries the covered words: outlines, structure tree, form values, info.
    if (!words.empty()) {
        // Shared by all the walks below, so an object reachable from several of these entries is
        // handled once.
        std::set<QPDFObjGen> seen;
        QPDFObjectHandle root = qpdf->getRoot();
        for (const char* entry : {"/Outlines", "/StructTreeRoot", "/AcroForm", "/Names", "/Dests"})
            if (root.hasKey(entry)) scrubObject(root.getKey(entry), words, seen);
        // Burnt pages have no /Annots any more, so this reaches the annotations of the unmarked
        // pages.
        for (QPDFPageObjectHelper& page : pages)
            if (page.getObjectHandle().hasKey("/Annots")) {
                for (QPDFObjectHandle annot : page.getObjectHandle().getKey("/Annots").aitems())
                    if (annot.isDictionary() && scrubObject(annot, words, seen)) {
                        // A field whose value changed shows it again from its value.
                        annot.removeKey("/AP");
                        // With its appearance gone, the field depends on the reader to draw it
                        // from the value, which this flag asks for.
                        if (root.getKey("/AcroForm").isDictionary())
                            root.getKey("/AcroForm").replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(true));
                    }
            }
        QPDFObjectHandle trailer = qpdf->getTrailer();
        // The document information hangs off the trailer, not the catalog, so the walks above do
        // not start from it.
        if (trailer.hasKey("/Info")) scrubObject(trailer.getKey("/Info"), words, seen);
        QPDFObjectHandle metadata = root.getKey("/Metadata");
        if (metadata.isStream()) {
            // All filters are undone, so the XML can be searched as plain text.
            const std::shared_ptr<Buffer> data = metadata.getStreamData(qpdf_dl_all);
            const QString xml = QString::fromUtf8(reinterpret_cast<const char*>(data->getBuffer()),
                                                  static_cast<qsizetype>(data->getSize()));
            // The whole metadata stream is dropped on the first match; its XML is not edited.
            if (std::any_of(words.begin(), words.end(), [&](const QString& w) { return xml.contains(w); }))
                root.removeKey("/Metadata");
        }
    }
    document->contentChanged();
    // Every marked page has lost its annotations by now, so any mark still counted means a page
    // was missed.
    if (count(*document, key) != 0) fail();
    // Read back from its own bytes, so that nothing of the bytes it was read from (the
    // covered text among them) stays with the document.
    const QByteArray burnt = document->data();
    std::unique_ptr<PdfDocument> clean = burnt.isEmpty() ? nullptr : PdfEditing::reopen(*document, burnt);
    if (!clean) fail();
    return clean;
}

}  // namespace zelk::PdfRedaction
