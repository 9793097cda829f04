#pragma once
// Typing text on a PDF page: the one-line entry field the canvas opens over the page for the
// text tool (a new free text box), the note tool (a new note), a double click on a free text
// box (its text replaced) and the fix-text tool (a line of the page's text covered and
// written anew). At most one field is open; a mouse press anywhere in the canvas, Return and
// the end of the field's editing commit it, Escape drops it. Every annotation reaches the
// page through the model, one undo step each.
//
// Made by the canvas and owned by it; it answers the canvas's hand-off signals. Main thread.

#include "ZelkEditors/PDF/PDFEditorModel.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>

#include <functional>

class QLineEdit;

namespace zelk {

class PdfCanvas;

class PdfTextEditing : public QObject {
    Q_OBJECT

public:
    explicit PdfTextEditing(PdfCanvas* canvas);

    // The open field; nullptr when none.
    QLineEdit* editor() const { return editor_; }

    // Commits the open field: nothing without one.
    void commitEditing();
    // Drops the open field without building anything.
    void cancelEditing();

    // A field for the text or note tool at a view point of the page.
    void beginTextEntry(PDFTool tool, QPointF viewPoint, int page);
    // A field over an existing free text box, holding its text.
    void editFreeText(const PdfAnnotation& annotation, int page);
    // Finds the line of text at the page point and opens a field on it; the model's hint when
    // there is none.
    void fixText(Point pagePoint, int page);

    // The field's frame in view coordinates (y downwards): `anchorX` and `anchorTop` in view
    // coordinates, the font size in page points, the width basis in page points.
    static QRectF fieldFrame(double anchorX, double anchorTop, double fontSize, double scale, double widthBasis);
    static QString placeholder();
    static QString noTextHint();

    // A line of page text as fix text finds it: its text without line breaks, its bounds in
    // page coordinates, and the size and colour of its first character.
    struct Line {
        QString text;
        Rect bounds;
        double fontSize = 0;
        QColor color;
    };
    static std::optional<Line> lineAt(const PdfDocument& document, int page, Point pagePoint);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void open(double anchorX, double anchorTop, double fontSize, double widthBasis, const QString& text,
              std::function<void(const QString&)> commit);
    void close();

    QPointer<PdfCanvas> canvas_;
    QLineEdit* editor_ = nullptr;
    std::function<void(const QString&)> editCommit_;
};

}  // namespace zelk
