#pragma once
// Marks added on top of every page of a PDF: page numbers and a watermark. The original
// content of each page is wrapped in q ... Q first, so that no graphics state it leaves
// behind reaches the mark; each mark is drawn upright as the page is shown (its /Rotate and
// crop box). The result keeps the document's encryption. No state; one document per thread.

#include "ZelkPlatform/Pdf/PdfDocument.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <optional>

namespace zelk::PdfStamp {

// "n / total" in 9 pt grey Helvetica, centred 31 pt above the bottom edge of the shown page,
// the form and place of our own PDF footers. Empty when the document cannot be written.
QByteArray pageNumbers(PdfDocument& document);

// `text` faintly across the middle of every page along its rising diagonal, drawn once as a
// form XObject that every page shows; the text is in an embedded font subset with a
// ToUnicode map, so it extracts as typed (Japanese too). Needs a QGuiApplication (fonts).
// Empty when the text cannot be drawn or the document cannot be written.
QByteArray watermark(PdfDocument& document, const QString& text);

// `text` on one line in the system font at `size` points, in `colour` at `opacity`, as a
// one-page PDF whose page just fits it (the baseline at the font's ascent below the top),
// the text in an embedded font subset with a ToUnicode map. Needs a QGuiApplication (fonts).
// Nothing when it cannot be drawn.
std::optional<QByteArray> textPage(const QString& text, double size, const QColor& colour, double opacity);

}  // namespace zelk::PdfStamp
