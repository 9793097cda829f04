#pragma once
// The annotations the canvas's tools and text commits make, in page coordinates (points,
// y up): each dictionary with its geometry, colours and its own appearance stream, ready for
// PDFEditorModel::add(). None touches a page or the model; nothing comes back only for a
// locked document.

#include "ZelkEditors/PDF/PDFEditorModel.h"

#include <QColor>

#include <optional>
#include <vector>

namespace zelk::AnnotationRecipes {

using Stroke = std::vector<Point>;

// Ink from strokes (page coordinates): bounds are the points' extent grown by 2 × width;
// strokes of fewer than 2 points draw nothing but widen the bounds.
std::optional<PdfAnnotation> ink(PdfDocument& document, const std::vector<Stroke>& strokes, const QColor& color,
                                 double width);
// One stroke.
std::optional<PdfAnnotation> ink(PdfDocument& document, const Stroke& stroke, const QColor& color, double width);
// A free text box whose text starts at `topLeft`; the box stands 2 points to the left of and
// above it, with a transparent fill and no border.
std::optional<PdfAnnotation> freeText(PdfDocument& document, const QString& text, Point topLeft, double fontSize,
                                      const QColor& color);
// A text markup ("Highlight", "Underline", "StrikeOut") over exactly the bounds; a highlight
// is drawn at 45 % opacity.
std::optional<PdfAnnotation> markup(PdfDocument& document, const QString& subtype, const Rect& bounds,
                                    const QColor& color);
// A line from one point to the other with a filled arrowhead at the second.
std::optional<PdfAnnotation> arrow(PdfDocument& document, Point from, Point to, const QColor& color);
// The box of a drawing tool: rectangle, oval, white-out or redaction box (with the marker);
// any other tool gives a rectangle.
std::optional<PdfAnnotation> shape(PdfDocument& document, PDFTool tool, const Rect& rect, const QColor& color);
// A square over an area filled in the colour at 38 % opacity, for pages without a text layer.
std::optional<PdfAnnotation> areaHighlight(PdfDocument& document, const Rect& rect, const QColor& color);
// A note: a 20 × 20 comment icon centred on the point, holding the text.
std::optional<PdfAnnotation> note(PdfDocument& document, Point at, const QString& text, const QColor& color);
// The white box that covers a line of text before its replacement: the line grown by 1.
std::optional<PdfAnnotation> lineCover(PdfDocument& document, const Rect& line);

// The highlight's and the area highlight's opacity.
inline constexpr double kHighlightAlpha = 0.45;
inline constexpr double kAreaHighlightAlpha = 0.38;

}  // namespace zelk::AnnotationRecipes
