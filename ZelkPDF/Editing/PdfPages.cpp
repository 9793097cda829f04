/*
 * Changes the page tree of an open document through qpdf: turning, removing, moving, adding and
 * copying pages, and setting crop boxes. Each change looks up the qpdf view and, where it works on
 * an existing page, that page, and gives up before touching anything if one is missing. New, moved
 * and copied pages all go in through one insertion helper, which reads the page list afresh for
 * each call because every insertion shifts the indices. Each operation calls contentChanged()
 * once, after its last edit.
 */
#include "ZelkPDF/Editing/PdfPages.h"

#include "ZelkPlatform/Pdf/PdfDocument.h"
#include "ZelkPlatform/Pdf/PdfNative.h"

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cmath>

namespace zelk::PdfPages {

namespace {

std::vector<QPDFPageObjectHelper> pagesOf(QPDF& qpdf) { return QPDFPageDocumentHelper(qpdf).getAllPages(); }

// Puts `page` (of this document, on no page list) at `index` of the current list.
void insertAt(QPDF& qpdf, QPDFObjectHandle page, int index) {
    QPDFPageDocumentHelper helper(qpdf);
    std::vector<QPDFPageObjectHelper> pages = helper.getAllPages();
    // Out-of-range positions are pulled to the nearest end: with 3 pages, -2 becomes 0 and 9
    // becomes 3.
    const int at = std::clamp(index, 0, static_cast<int>(pages.size()));
    // addPageAt() needs an existing page to stand next to, and behind the last page there is none
    // to insert before, so the end is served by addPage().
    if (at >= static_cast<int>(pages.size())) {
        helper.addPage(QPDFPageObjectHelper(page), false);
    } else {
        helper.addPageAt(QPDFPageObjectHelper(page), true, pages[static_cast<std::size_t>(at)]);
    }
}

QPDFObjectHandle rectangle(const Rect& r) {
    const Rect s = r.standardized();
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(s.minX(), s.minY(), s.maxX(), s.maxY()));
}

}  // namespace

int normalizedRotation(int rotation, int degrees) {
    // Added in 64 bits, so two large int values cannot overflow.
    const long long r = static_cast<long long>(rotation) + degrees;
    long long m = r % 360;
    // In C++ the remainder keeps the sign of the dividend: 0 turned by -90 gives -90, which
    // becomes 270. 270 turned by 180 gives 450, so 90.
    if (m < 0) m += 360;
    return static_cast<int>(m);
}

bool rotate(PdfDocument& document, int page, int degrees) {
    QPDF* qpdf = PdfNative::qpdf(document);
    const std::optional<PdfPage> p = document.page(page);
    if (!qpdf || !p) return false;
    QPDFObjectHandle object = PdfNative::pageObject(*p).getObjectHandle();
    // Set on the page itself, where it takes precedence over a /Rotate inherited from the page
    // tree. PDF knows only multiples of 90, and the caller has to keep to them.
    object.replaceKey("/Rotate", QPDFObjectHandle::newInteger(normalizedRotation(p->rotation(), degrees)));
    document.contentChanged();
    return true;
}

bool remove(PdfDocument& document, int page) {
    QPDF* qpdf = PdfNative::qpdf(document);
    const std::optional<PdfPage> p = document.page(page);
    if (!qpdf || !p) return false;
    // Links that led to the page keep their destinations, but PdfLinks then finds no page for
    // them.
    QPDFPageDocumentHelper(*qpdf).removePage(PdfNative::pageObject(*p));
    document.contentChanged();
    return true;
}

// With pages 0 to 4, sources {0, 3} and destination 2, one source lies before the gap, so the
// target is 1. Pages 1, 2, 4 remain, and inserting 0 at 1 and 3 at 2 gives 1, 0, 3, 2, 4.
void move(PdfDocument& document, const std::set<int>& sources, int destination) {
    QPDF* qpdf = PdfNative::qpdf(document);
    if (!qpdf) return;
    std::vector<QPDFPageObjectHelper> pages = pagesOf(*qpdf);
    const int count = static_cast<int>(pages.size());
    // Handles are taken before anything is removed, because the positions in `sources` are valid
    // only for the list as it was.
    std::vector<QPDFObjectHandle> moving;
    std::vector<int> taken;
    for (int s : sources)
        if (s >= 0 && s < count) {
            moving.push_back(pages[static_cast<std::size_t>(s)].getObjectHandle());
            taken.push_back(s);
        }
    QPDFPageDocumentHelper helper(*qpdf);
    // All moving pages leave before the first goes back, so the target can be counted among the
    // remaining pages alone.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) helper.removePage(pages[static_cast<std::size_t>(*it)]);
    // Each page taken from in front of the gap shifts it one place forward. A source at the
    // destination itself is not in front of it and does not count.
    const int before = static_cast<int>(std::count_if(taken.begin(), taken.end(), [&](int s) { return s < destination; }));
    const int target = destination - before;
    for (std::size_t k = 0; k < moving.size(); ++k) insertAt(*qpdf, moving[k], target + static_cast<int>(k));
    document.contentChanged();
}

bool insertBlank(PdfDocument& document, int index, Size size) {
    QPDF* qpdf = PdfNative::qpdf(document);
    if (!qpdf) return false;
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", rectangle(Rect(0, 0, size.width, size.height)));
    // Present though empty, so the page does not inherit resources from the page tree.
    page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    page.replaceKey("/Contents", qpdf->newStream(std::string()));
    // The page tree refers to its pages by reference, so the dictionary is made indirect before it
    // goes in.
    insertAt(*qpdf, qpdf->makeIndirectObject(page), index);
    document.contentChanged();
    return true;
}

bool duplicate(PdfDocument& document, int page) {
    QPDF* qpdf = PdfNative::qpdf(document);
    const std::optional<PdfPage> p = document.page(page);
    if (!qpdf || !p) return false;
    QPDFPageObjectHelper original = PdfNative::pageObject(*p);
    // A shallow copy: the new page has its own dictionary, but its content streams and other
    // indirect objects are the same ones the original uses.
    QPDFPageObjectHelper copy = original.shallowCopyPage();
    if (!copy.getObjectHandle().isPageObject()) return false;
    insertAt(*qpdf, copy.getObjectHandle(), page + 1);
    // The shallow copy shares /Annots with its original: moving a mark on one page would move
    // it on both. qpdf copies the annotations (and their fields) for the new page.
    QPDFAcroFormDocumentHelper forms(*qpdf);
    // The same helper stands for source and target, since both pages belong to one form.
    forms.fixCopiedAnnotations(copy.getObjectHandle(), original.getObjectHandle(), forms);
    document.contentChanged();
    return true;
}

int copyPages(PdfDocument& document, const PdfDocument& source, int index) {
    QPDF* qpdf = PdfNative::qpdf(document);
    QPDF* from = PdfNative::qpdf(source);
    if (!qpdf || !from) return 0;
    QPDFAcroFormDocumentHelper sourceForms(*from);
    QPDFAcroFormDocumentHelper forms(*qpdf);
    int at = std::clamp(index, 0, document.pageCount());
    int copied = 0;
    for (QPDFPageObjectHelper& page : pagesOf(*from)) {
        // copyForeignObject() refuses objects this QPDF already owns, so `source` must be another
        // document; use duplicate() within one.
        QPDFObjectHandle foreign = qpdf->copyForeignObject(page.getObjectHandle());
        insertAt(*qpdf, foreign, at);
        // The copied annotations still point at the source's page and fields.
        forms.fixCopiedAnnotations(foreign, page.getObjectHandle(), sourceForms);
        // Keeps the source's order: three pages copied to index 2 land at 2, 3 and 4, and the
        // former page 2 becomes page 5.
        ++at;
        ++copied;
    }
    document.contentChanged();
    return copied;
}

bool setCropBox(PdfDocument& document, int page, const Rect& box) {
    QPDF* qpdf = PdfNative::qpdf(document);
    const std::optional<PdfPage> p = document.page(page);
    if (!qpdf || !p) return false;
    QPDFObjectHandle object = PdfNative::pageObject(*p).getObjectHandle();
    // With its own entry gone, the page goes back to a crop box inherited from the page tree, or
    // else to its media box.
    if (box.isNull()) object.removeKey("/CropBox");
    else object.replaceKey("/CropBox", rectangle(box));
    document.contentChanged();
    return true;
}

bool hasCropBox(const PdfDocument& document, int page) {
    const std::optional<PdfPage> p = document.page(page);
    if (!p) return false;
    const Rect c = p->cropBox(), m = p->mediaBox();
    // Boxes are compared by value with a small tolerance, so a crop box that merely repeats the
    // media box, or is off by rounding (595.28 against 595.276), does not count.
    const auto differ = [](double a, double b) { return std::abs(a - b) > 0.01; };
    return differ(c.minX(), m.minX()) || differ(c.minY(), m.minY()) || differ(c.width(), m.width()) ||
           differ(c.height(), m.height());
}

}  // namespace zelk::PdfPages
