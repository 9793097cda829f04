#pragma once
// The annotations the canvas's tools make, in page coordinates: the dictionaries with their
// geometry and colour. They carry no appearance of their own yet; poppler draws them from
// their entries.

#include "ZelkEditors/PDF/PDFEditorModel.h"

#include <QColor>

#include <optional>
#include <vector>

namespace zelk::AnnotationRecipes {

// One ink stroke through the points, line width `width`.
std::optional<PdfAnnotation> ink(PdfDocument& document, const std::vector<Point>& stroke, const QColor& color,
                                 double width);
// A text markup ("Highlight", "Underline", "StrikeOut") over exactly the bounds.
std::optional<PdfAnnotation> markup(PdfDocument& document, const QString& subtype, const Rect& bounds,
                                    const QColor& color);
// A line from one point to the other with an arrowhead at the second.
std::optional<PdfAnnotation> arrow(PdfDocument& document, Point from, Point to, const QColor& color);
// The box of a drawing tool: rectangle, oval, white-out or redaction box (with the marker);
// any other tool gives a rectangle.
std::optional<PdfAnnotation> shape(PdfDocument& document, PDFTool tool, const Rect& rect, const QColor& color);
// A highlight over an area, for pages without a text layer.
std::optional<PdfAnnotation> areaHighlight(PdfDocument& document, const Rect& rect, const QColor& color);

}  // namespace zelk::AnnotationRecipes
