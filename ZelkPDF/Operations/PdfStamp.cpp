/*
 * Adds page numbers or a watermark to each page by editing the qpdf objects behind a PdfDocument,
 * then returns the document's new bytes. Both entry points hand stamped() a callback that
 * registers what the mark needs in the page's resources and returns the content operators that
 * draw it. stamped() owns the order: inherited attributes first, then the callback, then the
 * wrapping of the page's content. The watermark text is first drawn as a small PDF of its own,
 * whose page becomes a form shared by the whole document. The document passed in is itself
 * changed, so a second call draws on top of the first mark.
 */
#include "ZelkPDF/Operations/PdfStamp.h"

#include "ZelkPDF/Operations/Internal/PdfText.h"
#include "ZelkPDF/Pagination/PdfFixup.h"
#include "ZelkPlatform/Fonts/Fonts.h"
#include "ZelkPlatform/Pdf/PdfNative.h"

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>
#include <functional>
#include <numbers>

namespace zelk::PdfStamp {

namespace {

constexpr double kNumberSize = 9;
constexpr double kNumberGrey = 0.45;
// Of the footer line's middle above the bottom edge (half the bottom margin of our pages).
constexpr double kNumberMiddle = 31;
// Helvetica's cap height, in thousandths of the size.
constexpr double kHelveticaCap = 718;

constexpr double kWatermarkSize = 72;
constexpr double kWatermarkOpacity = 0.18;
// Of the page's diagonal that the text spans at most, and of its shorter side that the text
// is high at most.
constexpr double kWatermarkLength = 0.75;
constexpr double kWatermarkHeight = 0.25;

std::string matrix(const AffineTransform& t) {
    using PdfText::number;
    return number(t.a) + " " + number(t.b) + " " + number(t.c) + " " + number(t.d) + " " + number(t.tx) + " " +
           number(t.ty) + " cm";
}

// Width of ASCII digits, blanks and slashes in Helvetica, in thousandths of the size.
double helveticaWidth(const std::string& text) {
    double width = 0;
    // "1 / 12" has three digits and three other characters: 3 * 556 + 3 * 278 = 2502, which is
    // 22.5 pt at size 9.
    for (char c : text) width += (c >= '0' && c <= '9') ? 556 : 278;
    return width;
}

// A resource name not yet used in the page's dictionary of that kind.
std::string freeName(QPDFObjectHandle dictionary, const std::string& base) {
    std::string name = base;
    // Pages may share one resource dictionary, so the name can be taken by a page stamped just
    // before as well as by an earlier run: the base name is followed by base2, base3 and so on.
    for (int n = 2; dictionary.isDictionary() && dictionary.hasKey(name); ++n) name = base + std::to_string(n);
    return name;
}

// The page's own resource dictionary of `kind` ("/Font", "/XObject"), made when missing.
QPDFObjectHandle resourcesOf(QPDFObjectHandle page, const char* kind) {
    // Looks at the page's own entry only, so inherited resources must already have been pushed
    // down: a new dictionary here would hide them and the page would lose its fonts and images.
    QPDFObjectHandle resources = page.getKey("/Resources");
    if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Resources", resources);
    }
    QPDFObjectHandle entries = resources.getKey(kind);
    if (!entries.isDictionary()) {
        entries = QPDFObjectHandle::newDictionary();
        resources.replaceKey(kind, entries);
    }
    // The handle refers to the dictionary held by the page, so keys the caller sets appear in the
    // page.
    return entries;
}

// Wraps every page's content in q ... Q and appends the mark that `mark` writes for it.
QByteArray stamped(PdfDocument& document,
                   const std::function<std::string(const PdfPage&, QPDFObjectHandle page)>& mark) {
    QPDF* qpdf = PdfNative::qpdf(document);
    if (!qpdf) return {};
    try {
        QPDFPageDocumentHelper(*qpdf).pushInheritedAttributesToPage();
        for (int i = 0; i < document.pageCount(); ++i) {
            const PdfPage page = *document.page(i);
            QPDFPageObjectHelper helper = PdfNative::pageObject(page);
            const std::string content = mark(page, helper.getObjectHandle());
            // The q goes before the existing content and the Q after it. The newline ahead of Q
            // keeps it apart from the last token of the page's content.
            helper.addPageContents(QPDFObjectHandle::newStream(qpdf, "q\n"), true);
            helper.addPageContents(QPDFObjectHandle::newStream(qpdf, "\nQ\n" + content), false);
        }
        document.contentChanged();
        return document.data();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

std::optional<QByteArray> textPage(const QString& text, double size, const QColor& colour, double opacity) {
    const QFont font = Fonts::system(size);
    QByteArray raw;
    QBuffer buffer(&raw);
    if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
    QPdfWriter writer(&buffer);
    // At 72 dpi a device pixel is a point, so the metrics below serve directly as the page size.
    writer.setResolution(72);
    const QFontMetricsF metrics(font, &writer);
    // Rounded up so that the page is no narrower than the text's advance, and at least 1 so that
    // text without width still gives a valid page.
    const double width = std::ceil(std::max(1.0, metrics.horizontalAdvance(text)));
    const double height = std::ceil(std::max(1.0, metrics.height()));
    if (!writer.setPageSize(QPageSize(QSizeF(width, height), QPageSize::Point, QString(), QPageSize::ExactMatch)))
        return std::nullopt;
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    PdfFixup::Options fixup;
    fixup.pageSize = Size{width, height};
    {
        // Drawing passes from painter through the recorder to pdfPainter, so painter ends first.
        // The PDF in raw is complete only once pdfPainter has ended too.
        QPainter pdfPainter;
        if (!pdfPainter.begin(&writer)) return std::nullopt;
        PdfFixup::TextRecorder recorder(writer, &pdfPainter);
        QPainter painter(&recorder);
        painter.setFont(font);
        painter.setOpacity(opacity);
        painter.setPen(colour);
        painter.drawText(QPointF(0, metrics.ascent()), text);
        painter.end();
        pdfPainter.end();
        fixup.drawnText.push_back(recorder.takeItems());
    }
    buffer.close();
    return PdfFixup::apply(raw, fixup);
}

QByteArray pageNumbers(PdfDocument& document) {
    const int total = document.pageCount();
    return stamped(document, [total](const PdfPage& page, QPDFObjectHandle object) {
        QPDFObjectHandle fonts = resourcesOf(object, "/Font");
        const std::string name = freeName(fonts, "/ZelkPageNumber");
        fonts.replaceKey(name,
                         QPDFObjectHandle::parse(
                             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
        const std::string text = std::to_string(page.index() + 1) + " / " + std::to_string(total);
        const Size shown = page.displaySize();
        // Centres the text: on a page shown 595 pt wide, "1 / 12" starts at (595 - 22.5) / 2 =
        // 286.2.
        const double x = (shown.width - helveticaWidth(text) * kNumberSize / 1000) / 2;
        // The baseline lies half a cap height under the middle line: 31 - 6.46 / 2 = 27.8.
        const double y = kNumberMiddle - kHelveticaCap * kNumberSize / 1000 / 2;
        // Positions are worked out on the page as shown; the inverted crop box transform takes
        // them back to the page's own coordinates, undoing its rotation and crop offset.
        return "q " + matrix(page.cropBoxTransform().inverted()) + " BT " + name + " " + PdfText::number(kNumberSize) +
               " Tf " + PdfText::number(kNumberGrey) + " g " + PdfText::number(x) + " " + PdfText::number(y) + " Td (" +
               text + ") Tj ET Q\n";
    });
}

QByteArray watermark(PdfDocument& document, const QString& text) {
    QPDF* target = PdfNative::qpdf(document);
    if (!target || text.isEmpty()) return {};
    const std::optional<QByteArray> drawn =
        textPage(text, kWatermarkSize, QColor::fromRgbF(0.3f, 0.3f, 0.3f), kWatermarkOpacity);
    if (!drawn) return {};
    try {
        // Streams copied from the drawn page are read from it when the document is written.
        QPDF source;
        source.setSuppressWarnings(true);
        source.processMemoryFile("watermark", drawn->constData(), static_cast<size_t>(drawn->size()));
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(source).getAllPages();
        if (pages.empty()) return {};
        QPDFObjectHandle bbox = pages.front().getMediaBox();
        const double formW = bbox.getArrayItem(2).getNumericValue() - bbox.getArrayItem(0).getNumericValue();
        const double formH = bbox.getArrayItem(3).getNumericValue() - bbox.getArrayItem(1).getNumericValue();
        // Copied into the target once; the pages then refer to this one object, so the text and
        // its font are not repeated.
        QPDFObjectHandle form = target->copyForeignObject(pages.front().getFormXObjectForPage());
        return stamped(document, [&](const PdfPage& page, QPDFObjectHandle object) {
            QPDFObjectHandle xobjects = resourcesOf(object, "/XObject");
            const std::string name = freeName(xobjects, "/ZelkWatermark");
            xobjects.replaceKey(name, form);
            const Size shown = page.displaySize();
            const double diagonal = std::hypot(shown.width, shown.height);
            // The tighter limit wins. On a 595 x 842 page (diagonal 1031), a 400 x 90 form could
            // grow by 773 / 400 = 1.93 in length but only 148.75 / 90 = 1.65 in height, so 1.65 is
            // used; an 800 pt long one is held to 0.97 by its length.
            const double scale = std::min(kWatermarkLength * diagonal / formW,
                                          kWatermarkHeight * std::min(shown.width, shown.height) / formH);
            // The steps apply in the order written: the form's middle moves to the origin first,
            // so that scaling and turning happen about it, then to the middle of the shown page,
            // and last into the page's own coordinates. The angle on a 595 x 842 page is about 55
            // degrees.
            const AffineTransform place =
                AffineTransform::translation(-formW / 2, -formH / 2)
                    .concatenating(AffineTransform::scale(scale, scale))
                    .concatenating(AffineTransform::rotation(std::atan2(shown.height, shown.width)))
                    .concatenating(AffineTransform::translation(shown.width / 2, shown.height / 2))
                    .concatenating(page.cropBoxTransform().inverted());
            return "q " + matrix(place) + " " + name + " Do Q\n";
        });
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace zelk::PdfStamp
