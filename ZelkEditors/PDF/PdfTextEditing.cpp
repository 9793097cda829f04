/*
 * Puts a one-line entry field over the canvas for typing a note, a text box, a change to an
 * existing text box or a correction to a line of page text. The canvas's signals start each case,
 * which works out position, size and colour and hands them to a shared opener together with a
 * callback. At most one field is current, and its callback runs once on commit or is dropped on
 * Escape. The callbacks change the document through the model, with marks built by the annotation
 * recipes. They hold canvas and model weakly, because either may be gone by the time the text is
 * committed.
 */
#include "ZelkEditors/PDF/PdfTextEditing.h"

#include "ZelkEditors/PDF/AnnotationRecipes.h"
#include "ZelkEditors/PDF/PdfCanvas.h"
#include "ZelkPDF/Content/TextExtractor.h"
#include "ZelkPlatform/Fonts/Fonts.h"
#include "ZelkShared/Localization/Localization.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace zelk {

namespace {

// The yellow the tools start with: text boxes are black while it is chosen.
const QColor kSystemYellow(255, 204, 0);

// The size and colour a free text box was written with, from its default appearance string.
struct BoxStyle {
    // Empty when the string gives no size above zero; a size of 0, which in PDF means automatic,
    // also leaves it empty, so the caller's default applies.
    std::optional<double> size;
    std::optional<QColor> color;
};

// Searches the string for operators instead of parsing it. For example, "0.2 0.4 1 rg /Helv 12 Tf"
// gives size 12 and a blue, while "0.5 g" gives a mid grey and no size. The grey form is tried
// only when no rg colour is found, and a missing /DA leaves both fields empty.
BoxStyle styleOf(const PdfAnnotation& a) {
    BoxStyle style;
    const QString da = a.value(QStringLiteral("/DA")).value_or(QString());
    static const QRegularExpression tf(QStringLiteral("([0-9]*\\.?[0-9]+)\\s+Tf"));
    static const QRegularExpression rg(QStringLiteral("([0-9]*\\.?[0-9]+)\\s+([0-9]*\\.?[0-9]+)\\s+([0-9]*\\.?[0-9]+)\\s+rg"));
    static const QRegularExpression g(QStringLiteral("(?:^|\\s)([0-9]*\\.?[0-9]+)\\s+g(?:\\s|$)"));
    if (const QRegularExpressionMatch m = tf.match(da); m.hasMatch()) {
        const double size = m.captured(1).toDouble();
        if (size > 0 && std::isfinite(size)) style.size = size;
    }
    if (const QRegularExpressionMatch m = rg.match(da); m.hasMatch()) {
        style.color = QColor::fromRgbF(static_cast<float>(std::clamp(m.captured(1).toDouble(), 0.0, 1.0)),
                                       static_cast<float>(std::clamp(m.captured(2).toDouble(), 0.0, 1.0)),
                                       static_cast<float>(std::clamp(m.captured(3).toDouble(), 0.0, 1.0)));
    } else if (const QRegularExpressionMatch m2 = g.match(da); m2.hasMatch()) {
        const auto v = static_cast<float>(std::clamp(m2.captured(1).toDouble(), 0.0, 1.0));
        style.color = QColor::fromRgbF(v, v, v);
    }
    return style;
}

// Strips breaks from the two ends only; one inside the text stays.
QString withoutLineBreaks(QString s) {
    while (!s.isEmpty() && (s.front() == QLatin1Char('\n') || s.front() == QLatin1Char('\r'))) s.remove(0, 1);
    while (!s.isEmpty() && (s.back() == QLatin1Char('\n') || s.back() == QLatin1Char('\r'))) s.chop(1);
    return s;
}

}  // namespace

PdfTextEditing::PdfTextEditing(PdfCanvas* canvas) : QObject(canvas), canvas_(canvas) {
    connect(canvas, &PdfCanvas::commitEditingRequested, this, &PdfTextEditing::commitEditing);
    connect(canvas, &PdfCanvas::textEntryRequested, this, &PdfTextEditing::beginTextEntry);
    connect(canvas, &PdfCanvas::freeTextEditRequested, this, &PdfTextEditing::editFreeText);
    // The signal carries the page first and fixText takes the point first, so a lambda swaps them.
    connect(canvas, &PdfCanvas::fixTextRequested, this, [this](int page, Point q) { fixText(q, page); });
}

QString PdfTextEditing::placeholder() { return QString::fromStdString(L("文字を入力")); }

QString PdfTextEditing::noTextHint() {
    return QString::fromStdString(
        L("ここには文字がありません (スキャンした PDF は「文字を追加」と「白塗り」で直せます)"));
}

// The anchor is in view pixels, while fontSize and widthBasis are in points and grow with the
// scale. Anchor (100, 200), size 14, scale 1.5 and basis 260 give x 97, y 194, width 390 and
// height 37.5. At scale 0.25 the width would be 65, so the minimum of 120 applies.
QRectF PdfTextEditing::fieldFrame(double anchorX, double anchorTop, double fontSize, double scale, double widthBasis) {
    const double s = fontSize * scale;
    const double height = 1.5 * s + 6;
    // The field's top edge stands 6 above the anchor's top; its text line fills the rest.
    return {anchorX - 3, anchorTop - 6, std::max(120.0, scale * widthBasis), height};
}

void PdfTextEditing::open(double anchorX, double anchorTop, double fontSize, double widthBasis, const QString& text,
                          std::function<void(const QString&)> commit) {
    if (!canvas_) return;
    // An entry still open is committed first, while editor_ and editCommit_ belong to it; setting
    // them below would otherwise lose its text.
    commitEditing();
    const double scale = canvas_->scaleFactor();
    const double s = fontSize * scale;
    auto* field = new QLineEdit(canvas_->viewport());
    const QRectF frame = fieldFrame(anchorX, anchorTop, fontSize, scale, widthBasis);
    field->setGeometry(QRect(qRound(frame.x()), qRound(frame.y()), qRound(frame.width()), qRound(frame.height())));
    QFont font = Fonts::named(QStringLiteral("HiraginoSans-W3"), s).value_or(Fonts::system(s));
    font.setPointSizeF(s);
    field->setFont(font);
    field->setText(text);
    field->setFrame(true);
    field->setPlaceholderText(placeholder());
    field->setAccessibleName(placeholder());
    field->setToolTip(placeholder());
    QPalette palette = field->palette();
    QColor background = palette.color(QPalette::Base);
    background.setAlphaF(0.95f);
    palette.setColor(QPalette::Base, background);
    field->setPalette(palette);
    field->setAutoFillBackground(true);
    // The filter sees Escape and Return before the field handles them.
    field->installEventFilter(this);
    connect(field, &QLineEdit::returnPressed, this, &PdfTextEditing::commitEditing);
    // Focus moving away commits too, once the event that moved it is over: the window may be
    // closing at that moment.
    connect(
        field, &QLineEdit::editingFinished, this,
        [this, field] {
            // The call is queued, so this field may already be closed or replaced when it arrives.
            // The pointer is only compared, never followed, and a late call for an old field does
            // nothing.
            if (editor_ == field) commitEditing();
        },
        Qt::QueuedConnection);
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    editor_ = field;
    editCommit_ = std::move(commit);
}

// Takes the field down without running or clearing the callback, which is left to commitEditing
// and cancelEditing.
void PdfTextEditing::close() {
    QLineEdit* field = editor_;
    // Cleared before hiding, because hiding a focused field moves the focus and can emit
    // editingFinished; the queued handler then finds no match.
    editor_ = nullptr;
    if (field) {
        field->removeEventFilter(this);
        field->hide();
        // Deletion waits for the event loop, since this can run from inside the field's own key
        // handling or signal.
        field->deleteLater();
    }
    if (canvas_) canvas_->takeFocus();
}

// Several routes lead here for one entry: Return, loss of focus, a mouse press on the canvas and
// the opening of another field. The first one clears editor_, so the rest return at once.
void PdfTextEditing::commitEditing() {
    if (!editor_) return;
    // Read before close(), which lets go of the field.
    const QString text = editor_->text();
    close();
    // Moved out and reset before it is called, so that a callback which opens another field or
    // commits again cannot run twice or wipe the new one.
    std::function<void(const QString&)> commit = std::move(editCommit_);
    editCommit_ = nullptr;
    if (commit) commit(text);
}

void PdfTextEditing::cancelEditing() {
    // Dropping the callback is what makes Escape leave the document as it was.
    editCommit_ = nullptr;
    close();
}

bool PdfTextEditing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            cancelEditing();
            // Returning true consumes the key, so neither the field nor its parents act on it as
            // well.
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            commitEditing();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void PdfTextEditing::beginTextEntry(PDFTool tool, QPointF viewPoint, int page) {
    if (!canvas_ || !canvas_->model()) return;
    // Converted now, so the mark stays at the clicked spot on the page even if the view is
    // scrolled or zoomed during typing.
    const Point q = canvas_->pageFromView(page, viewPoint);
    QPointer<PDFEditorModel> model = canvas_->model();
    QPointer<PdfCanvas> canvas = canvas_;
    if (tool == PDFTool::note) {
        open(viewPoint.x(), viewPoint.y(), 13, 220, QString(), [canvas, model, q, page](const QString& text) {
            if (!canvas || !model || text.isEmpty()) return;
            if (auto a = AnnotationRecipes::note(model->document(), q, text, canvas->color())) model->add(*a, page);
        });
        return;
    }
    open(viewPoint.x(), viewPoint.y(), 14, 260, QString(), [canvas, model, q, page](const QString& text) {
        if (!canvas || !model || text.isEmpty()) return;
        const QColor current = canvas->color();
        // The colour is read at commit time, so a change made while typing counts.
        const QColor color = current == kSystemYellow ? QColor(Qt::black) : current;
        if (auto a = AnnotationRecipes::freeText(model->document(), text, q, 14, color)) model->add(*a, page);
    });
}

void PdfTextEditing::editFreeText(const PdfAnnotation& annotation, int page) {
    if (!canvas_ || !canvas_->model()) return;
    const Rect old = annotation.bounds();
    // Without bounds there is nowhere to place the field or the new box.
    if (old.isNull()) return;
    const BoxStyle style = styleOf(annotation);
    const double size = style.size.value_or(14.0);
    const QColor color = style.color.value_or(QColor(Qt::black));
    const QRectF onScreen = canvas_->viewFromPage(page, old);
    QPointer<PDFEditorModel> model = canvas_->model();
    QPointer<PdfCanvas> canvas = canvas_;
    open(onScreen.left() + 2, onScreen.top(), size, 260, annotation.value(QStringLiteral("/Contents")).value_or(QString()),
         [canvas, model, annotation, old, size, color, page](const QString& text) {
             if (!canvas || !model) return;
             // The box is replaced, not altered: the old one goes and a new one is built with the
             // size and colour read earlier. This happens only on commit, and committing empty
             // text deletes the box.
             model->remove(annotation);
             if (text.isEmpty()) return;
             if (auto a = AnnotationRecipes::freeText(model->document(), text, Point{old.minX() + 2, old.maxY() - 2},
                                                      size, color))
                 model->add(*a, page);
         });
}

// Finds the glyph at the point, then grows the run in both directions through the extractor's
// glyph order while neighbours stay on the same line. Returns nothing for a missing page, a page
// without glyphs or a point that is not near one.
std::optional<PdfTextEditing::Line> PdfTextEditing::lineAt(const PdfDocument& document, int pageIndex, Point q) {
    const std::optional<PdfPage> page = document.page(pageIndex);
    if (!page) return std::nullopt;
    const PageGeometry geo = PageGeometry::of(*page);
    StyleTable styles;
    const std::vector<Glyph> glyphs = TextExtractor::glyphs(*page, geo, styles, {});
    if (glyphs.empty()) return std::nullopt;
    const AffineTransform back = geo.transform.inverted();
    // Glyph boxes are measured downwards from the top of the upright page. On a page 800 high, a
    // box from 100 to 112 becomes 688 to 700; the inverse transform then undoes rotation and crop,
    // and standardizing restores ordered corners.
    const auto toPage = [&](const Rect& analysis) {
        const Rect upright(analysis.minX(), geo.size.height - analysis.maxY(), analysis.width(), analysis.height());
        return back.apply(upright).standardized();
    };
    const auto contains = [](const Rect& r, Point p, double slack) {
        return p.x >= r.minX() - slack && p.x <= r.maxX() + slack && p.y >= r.minY() - slack && p.y <= r.maxY() + slack;
    };
    int hit = -1;
    // An exact hit is sought over all glyphs before 2 points of slack are allowed, so a near
    // neighbour earlier in the order cannot win over the glyph under the point.
    for (double slack : {0.0, 2.0}) {
        for (std::size_t i = 0; i < glyphs.size() && hit < 0; ++i)
            if (contains(toPage(glyphs[i].rect), q, slack)) hit = static_cast<int>(i);
        if (hit >= 0) break;
    }
    if (hit < 0) return std::nullopt;
    // Two boxes share a line when they overlap vertically by at least half the lower height.
    // Heights 12 and 6 need an overlap of 3, which lets smaller raised or lowered characters stay
    // with their line.
    const auto sameLine = [&](int a, int b) {
        const Rect ra = toPage(glyphs[static_cast<std::size_t>(a)].rect), rb = toPage(glyphs[static_cast<std::size_t>(b)].rect);
        const double overlap = std::min(ra.maxY(), rb.maxY()) - std::max(ra.minY(), rb.minY());
        return overlap >= 0.5 * std::min(ra.height(), rb.height());
    };
    int first = hit, last = hit;
    // A left edge that runs backwards ends the run, as when the text order jumps to the start of
    // another line.
    while (first > 0 && sameLine(first - 1, first) &&
           toPage(glyphs[static_cast<std::size_t>(first - 1)].rect).minX() <= toPage(glyphs[static_cast<std::size_t>(first)].rect).minX())
        --first;
    while (last + 1 < static_cast<int>(glyphs.size()) && sameLine(last, last + 1) &&
           toPage(glyphs[static_cast<std::size_t>(last + 1)].rect).minX() >= toPage(glyphs[static_cast<std::size_t>(last)].rect).minX())
        ++last;
    Line line;
    line.bounds = Rect::null();
    for (int i = first; i <= last; ++i) {
        const Glyph& g = glyphs[static_cast<std::size_t>(i)];
        // A space before the first glyph belongs to what precedes the line and is left out.
        if (i > first && g.spaceBefore) line.text += QLatin1Char(' ');
        line.text += g.text;
        const Rect r = toPage(g.rect);
        line.bounds = line.bounds.isNull() ? r : line.bounds.united(r);
    }
    line.text = withoutLineBreaks(line.text);
    line.fontSize = 0.82 * line.bounds.height();
    line.color = Qt::black;
    const Glyph& head = glyphs[static_cast<std::size_t>(first)];
    if (head.style >= 0 && head.style < static_cast<int>(styles.styles.size())) {
        const GlyphStyle& style = styles.styles[static_cast<std::size_t>(head.style)];
        if (style.size > 0) line.fontSize = style.size;
        if (style.color)
            line.color = QColor::fromRgbF(static_cast<float>(style.color->r), static_cast<float>(style.color->g),
                                          static_cast<float>(style.color->b));
    }
    return line;
}

void PdfTextEditing::fixText(Point q, int page) {
    if (!canvas_ || !canvas_->model()) return;
    QPointer<PDFEditorModel> model = canvas_->model();
    const std::optional<Line> found = lineAt(model->document(), page, q);
    // With no line, or only blanks, a hint is shown and no field opens.
    if (!found || found->text.trimmed().isEmpty()) {
        model->setHint(noTextHint());
        return;
    }
    const Line line = *found;
    const QRectF onScreen = canvas_->viewFromPage(page, line.bounds);
    QPointer<PdfCanvas> canvas = canvas_;
    open(onScreen.left(), onScreen.top() - 2, line.fontSize, std::max(160.0, line.bounds.width() + 40), line.text,
         [canvas, model, line, page](const QString& text) {
             // Unchanged text adds nothing, so opening a line just to look at it leaves the page
             // alone.
             if (!canvas || !model || text == line.text) return;
             // The cover is added before the replacement, so the new text comes after it and is
             // not what gets covered. Empty text stops after the cover, which blanks the line.
             if (auto cover = AnnotationRecipes::lineCover(model->document(), line.bounds)) model->add(*cover, page);
             if (text.isEmpty()) return;
             if (auto a = AnnotationRecipes::freeText(model->document(), text,
                                                      Point{line.bounds.minX(), line.bounds.maxY() + 1}, line.fontSize,
                                                      line.color))
                 model->add(*a, page);
         });
}

}  // namespace zelk
