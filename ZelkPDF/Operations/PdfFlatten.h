#pragma once
// Annotations drawn into the page content. Annotations that carry an appearance stream are
// drawn as it shows them; ink, square, circle, line, highlight, underline, strike-out and
// free-text annotations without one get an appearance of our own first; form fields are
// drawn with their current values (values beyond ASCII in the system font, which needs a
// QGuiApplication). Links, which have no look, stay links; pop-up notes go
// with the annotations they belonged to. The result keeps the document's encryption. No
// state; one document per thread.

#include "ZelkPlatform/Pdf/PdfDocument.h"

#include <QByteArray>

namespace zelk::PdfFlatten {

// Empty when the document cannot be written.
QByteArray flattened(PdfDocument& document);

}  // namespace zelk::PdfFlatten
