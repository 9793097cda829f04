#include "ZelkOffice/DocxEdit/DocxEditModel.h"

#include "ZelkDoc/Attributed/AttributedText.h"
#include "ZelkOffice/DocxEdit/DocxDisplayFonts.h"
#include "ZelkPlatform/Fonts/Fonts.h"

#include <QCryptographicHash>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextCursor>
#include <QUrl>

#include <cmath>

namespace zelk {

namespace {

std::unique_ptr<QTextDocument> pick(const std::shared_ptr<const QTextDocument>& chosen, int page, int total) {
    return DocxHeaderFooter::filled(chosen.get(), page, total);
}

// After insertText the cursor stands behind the digits, so the next search goes on from there. The
// digits hold no field character, so each round leaves one fewer, and a null cursor from find ends
// the loop.
void replaceAll(QTextDocument& doc, QChar field, const QString& digits) {
    QTextCursor at(&doc);
    for (;;) {
        at = doc.find(QString(field), at, QTextDocument::FindCaseSensitively);
        if (at.isNull()) return;
        // The selection's format is that of the field character.
        at.insertText(digits, at.charFormat());
    }
}

// -0 hashes like 0.
size_t hashDouble(double value, size_t seed) { return ::qHash(value == 0 ? 0.0 : value, seed); }

}  // namespace

std::unique_ptr<QTextDocument> DocxHeaderFooter::headerFor(int page, int total) const {
    return pick(page == 1 && differentFirstPage ? firstHeader : header, page, total);
}

std::unique_ptr<QTextDocument> DocxHeaderFooter::footerFor(int page, int total) const {
    return pick(page == 1 && differentFirstPage ? firstFooter : footer, page, total);
}

std::unique_ptr<QTextDocument> DocxHeaderFooter::filled(const QTextDocument* text, int page, int total) {
    // An empty QTextDocument still counts one character, its closing paragraph separator, so a
    // count of 1 means no text.
    if (!text || text->characterCount() <= 1) return nullptr;
    std::unique_ptr<QTextDocument> copy(text->clone());
    copy->setUndoRedoEnabled(false);
    replaceAll(*copy, QChar(kPageNumberField), QString::number(page));
    replaceAll(*copy, QChar(kPageCountField), QString::number(total));
    return copy;
}

size_t qHash(const DocxParagraphBorders::Edge& edge, size_t seed) {
    seed = hashDouble(edge.width, seed);
    seed = hashDouble(edge.space, seed);
    // Whether a colour is set goes into the hash as well, so an edge without a colour does not
    // simply pass the seed on.
    seed = ::qHash(edge.color.has_value(), seed);
    return edge.color ? ::qHash(*edge.color, seed) : seed;
}

size_t qHash(const DocxParagraphBorders& borders, size_t seed) {
    // The seed runs from edge to edge in this fixed order, so the place of an edge counts: the
    // same line at the top and at the left feeds different steps.
    for (const auto* edge : {&borders.top, &borders.bottom, &borders.left, &borders.right, &borders.between}) {
        seed = ::qHash(edge->has_value(), seed);
        if (*edge) seed = qHash(**edge, seed);
    }
    return seed;
}

std::optional<DocxParagraphBorders> docxBorders(const QTextFormat& format) {
    const QVariant value = format.property(AttributedText::kDocxBorders);
    // A format without the property gives an invalid QVariant, which converts to nothing, so the
    // caller gets nullopt and not a set of default borders.
    if (!value.canConvert<DocxParagraphBorders>()) return std::nullopt;
    return value.value<DocxParagraphBorders>();
}

namespace DocxPlaceholder {

QTextImageFormat make(QTextDocument& document, const QString& xml, const QString& label, double size) {
    // A size of 12 gives 10.2 points; a size of 10 would give 8.5 and is raised to 9.
    const double fontSize = std::max(size * 0.85, 9.0);
    QFont font = Fonts::system(fontSize);
    font.setWeight(QFont::Medium);
    const QFontMetricsF metrics = DocxDisplayFonts::pointMetrics(font);
    // The 14 points are 7 on either side of the label: a label 40.3 points wide gives 41 + 14 =
    // 55.
    const double w = std::ceil(metrics.horizontalAdvance(label)) + 14;
    const double h = std::ceil(metrics.height()) + 4;

    // One picture per label and size; drawn at twice the point size for sharp text.
    const QByteArray key = (label + QLatin1Char('|') + QString::number(fontSize)).toUtf8();
    // The XML is not part of the name. Two pieces with the same label and size share one picture
    // and differ only in the kDocxRaw of their formats.
    const QString name = QStringLiteral("docx-placeholder:") +
                         QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex());
    if (!document.resource(QTextDocument::ImageResource, QUrl(name)).isValid()) {
        constexpr double scale = 2;
        // A box of 55 by 17 points becomes 110 by 34 pixels; the device pixel ratio set below lets
        // the painter go on working in points.
        QImage image(int(w * scale), int(h * scale), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // The label is measured in points: it is drawn on a device of 72 dots an inch too, or
        // the painter's own resolution would set it larger than its box.
        image.setDotsPerMeterX(int(std::lround(72 / 0.0254)));
        image.setDotsPerMeterY(int(std::lround(72 / 0.0254)));
        image.setDevicePixelRatio(scale);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The secondary label colour is black at 0.5; its tint here is black at 0.12.
        painter.setBrush(QColor(0, 0, 0, int(std::lround(0.12 * 255))));
        painter.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 4, 4);
        painter.setFont(font);
        painter.setPen(QColor(0, 0, 0, 128));
        painter.drawText(QRectF(7, h - 2 - metrics.height(), w - 7, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         label);
        // The painter lets go of the image before the resource takes a copy that shares its
        // pixels.
        painter.end();
        document.addResource(QTextDocument::ImageResource, QUrl(name), QVariant(image));
    }
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(AttributedText::formatLength(w));
    format.setHeight(AttributedText::formatLength(h));
    format.setProperty(AttributedText::kDocxRaw, xml);
    return format;
}

}  // namespace DocxPlaceholder

}  // namespace zelk
