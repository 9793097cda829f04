#pragma once
// The appearance streams of the annotations the editor makes: a drawing in the annotation's
// own space (points, y up, origin at the lower left corner of its bounds) that becomes the
// form XObject of its normal appearance (/AP /N), so that every reader shows the mark as we
// drew it. A form's box is the annotation's size at the origin; readers map it onto /Rect,
// so the drawing follows a move of the annotation by itself.
//
// Text is drawn in an embedded TrueType Japanese face (a subset of its glyphs) with a
// ToUnicode map, so that text extraction finds what was written. Needs a QGuiApplication.

#include "ZelkPDF/Editing/PdfAnnotations.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zelk {

class AnnotationDrawing {
public:
    AnnotationDrawing& strokeColor(const QColor& color);
    AnnotationDrawing& fillColor(const QColor& color);
    AnnotationDrawing& lineWidth(double width);
    // Round caps and joins.
    AnnotationDrawing& roundLines();
    AnnotationDrawing& moveTo(Point p);
    AnnotationDrawing& lineTo(Point p);
    AnnotationDrawing& curveTo(Point c1, Point c2, Point p);
    AnnotationDrawing& rect(const Rect& r);
    // An ellipse inscribed in the rectangle.
    AnnotationDrawing& ellipse(const Rect& r);
    AnnotationDrawing& closePath();
    AnnotationDrawing& stroke();
    AnnotationDrawing& fill();
    AnnotationDrawing& fillAndStroke();
    // Opacity of fills and strokes (0 to 1) for the whole drawing.
    AnnotationDrawing& opacity(double fill, double stroke);
    // Lines of text, the first line's top at `top`, from the left edge `left`, in the text face.
    AnnotationDrawing& text(const QString& text, double left, double top, double fontSize, const QColor& color);

    const QByteArray& content() const { return content_; }
    bool usesFace() const { return !glyphs_.empty(); }
    const std::optional<double>& fillAlpha() const { return fillAlpha_; }
    const std::optional<double>& strokeAlpha() const { return strokeAlpha_; }
    const std::vector<std::pair<int, QString>>& glyphs() const { return glyphs_; }

private:
    QByteArray content_;
    std::optional<double> fillAlpha_, strokeAlpha_;
    // Glyph ids of the text face with the text each stands for.
    std::vector<std::pair<int, QString>> glyphs_;
};

namespace AnnotationAppearance {

// Makes the drawing the annotation's normal appearance, replacing any it had.
void setNormal(PdfAnnotation& annotation, const AnnotationDrawing& drawing);

// Whether a TrueType Japanese face is installed to draw text with; without one, text
// drawings show nothing (the annotation keeps its text entries).
bool hasTextFace();
// The family of the text face; empty without one.
QString textFaceFamily();
// The size of the lines of `text` in the text face: the widest line's advance, and the
// number of lines times the line height. Lines are separated by line breaks.
Size measure(const QString& text, double fontSize);
// The line height and ascent of the text face at the size.
double lineHeight(double fontSize);
double ascent(double fontSize);

}  // namespace AnnotationAppearance

// PDF numbers, locale-free, at most three decimals.
std::string pdfNumber(double value);

}  // namespace zelk
