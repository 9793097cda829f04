/*
 * Records handwritten strokes from the mouse, has them fitted and stored, and puts the stored
 * signature on a page as ink. The drawing area writes straight into its pad's stroke lists and
 * paints from them, while the pad enables its confirm button from the finished strokes. The dialog
 * around the pad saves first and then runs the caller's continuation. Placement relies on that
 * order: when no signature is stored it opens the dialog, then calls itself again with the same
 * point and finds the signature just saved.
 */
#include "ZelkEditors/PDF/SignaturePad.h"

#include "ZelkEditors/Framework/EditorText.h"
#include "ZelkEditors/PDF/AnnotationRecipes.h"
#include "ZelkEditors/PDF/PdfCanvas.h"
#include "ZelkShared/Localization/Localization.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelk {

// The drawing area: strokes follow the mouse while a button is held.
class SignatureArea : public QWidget {
public:
    SignatureArea(SignaturePadView* pad, QSize size) : QWidget(pad), pad_(pad) {
        setFixedSize(size);
        setAccessibleName(SignaturePadView::title());
        setCursor(Qt::CrossCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        // Assigning rather than appending starts a fresh stroke, so leftover points of an earlier
        // one cannot join it. Points are kept in the widget's own coordinates, y downwards.
        pad_->current_ = {Point{event->position().x(), event->position().y()}};
        update();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // Qt reports no single button for move events, so the held buttons are tested here instead
        // of button().
        if (!(event->buttons() & Qt::LeftButton)) return;
        pad_->current_.push_back(Point{event->position().x(), event->position().y()});
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        // A click without movement leaves one point and is dropped, so a non-empty strokes_ means
        // there is something to draw and store. The copy must be taken before current_ is cleared.
        if (pad_->current_.size() >= 2) pad_->strokes_.push_back(pad_->current_);
        pad_->current_.clear();
        pad_->strokesChanged();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(background, palette().color(QPalette::Base));
        QColor baseline = palette().color(QPalette::PlaceholderText);
        baseline.setAlphaF(0.4f);
        p.fillRect(QRectF(24, height() - 36, width() - 48, 1), baseline);
        QPen pen(palette().color(QPalette::Text), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        p.setPen(pen);
        const auto draw = [&](const SignatureStroke& s) {
            // The running stroke is empty between drags, and front() on an empty vector is
            // undefined, so this check must come before the path is built.
            if (s.size() < 2) return;
            QPainterPath path(QPointF(s.front().x, s.front().y));
            for (std::size_t i = 1; i < s.size(); ++i) path.lineTo(s[i].x, s[i].y);
            p.drawPath(path);
        };
        for (const SignatureStroke& s : pad_->strokes_) draw(s);
        draw(pad_->current_);
    }

private:
    SignaturePadView* pad_;
};

QString SignaturePadView::title() { return text("署名を書いてください"); }

SignaturePadView::SignaturePadView(std::function<void(std::optional<Signature>)> finish, QSize size, QWidget* parent)
    : QWidget(parent), finish_(std::move(finish)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    auto* heading = new QLabel(title(), this);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    heading->setAccessibleName(title());
    column->addWidget(heading, 0, Qt::AlignLeft);
    area_ = new SignatureArea(this, size);
    column->addWidget(area_, 0, Qt::AlignLeft);
    auto* row = new QHBoxLayout;
    clear_ = new QPushButton(text("消す"), this);
    cancel_ = new QPushButton(text("キャンセル"), this);
    use_ = new QPushButton(text("この署名を使う"), this);
    for (QPushButton* b : {clear_, cancel_, use_}) {
        b->setAccessibleName(b->text());
        // Inside a dialog a focused auto-default button would take Return for itself; with this
        // off, Return stays with the confirm button.
        b->setAutoDefault(false);
    }
    use_->setDefault(true);
    row->addWidget(clear_);
    row->addStretch(1);
    row->addWidget(cancel_);
    row->addWidget(use_);
    column->addLayout(row);
    connect(clear_, &QPushButton::clicked, this, [this] {
        strokes_.clear();
        strokesChanged();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (finish_) finish_(std::nullopt);
    });
    connect(use_, &QPushButton::clicked, this, [this] {
        // Fitting happens only here: strokes_ stays in pad coordinates, and the callback receives
        // signature units with y upwards.
        if (!strokes_.empty() && finish_) finish_(normalized());
    });
    // Gives the confirm button its disabled start state. It must come after area_ and use_ are
    // made, since strokesChanged uses both without a check.
    strokesChanged();
}

void SignaturePadView::strokesChanged() {
    use_->setEnabled(!strokes_.empty());
    area_->update();
}

namespace SignaturePad {

// Returns as soon as the dialog is open; the outcome arrives later through the pad's callback.
// Escape closes the dialog without passing through that callback, so `done` runs on confirmation
// only.
QDialog* present(QWidget* window, std::function<void()> done) {
    auto* dialog = new QDialog(window, Qt::Sheet | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(SignaturePadView::title());
    dialog->setAccessibleName(SignaturePadView::title());
    // The width is the 420 wide drawing area plus the pad's 20 margin on either side.
    dialog->setFixedSize(460, 260);
    QPointer<QDialog> guard = dialog;
    auto* view = new SignaturePadView(
        [guard, done](std::optional<Signature> signature) {
            if (!guard) return;
            if (!signature) {
                guard->reject();
                return;
            }
            SignatureStore::save(*signature);
            guard->accept();
            if (done) done();
        },
        QSize(420, 168), dialog);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    dialog->open();
    return dialog;
}

}  // namespace SignaturePad

PdfSignaturePlacement::PdfSignaturePlacement(PdfCanvas* canvas) : QObject(canvas), canvas_(canvas) {
    connect(canvas, &PdfCanvas::signatureRequested, this, [this](int page, Point q) { placeSignature(q, page); });
}

void PdfSignaturePlacement::placeSignature(Point q, int page) {
    if (!canvas_ || !canvas_->model()) return;
    PDFEditorModel* model = canvas_->model();
    const std::optional<Signature> signature = SignatureStore::load();
    if (signature && !signature->empty()) {
        // View pixels per signature unit. With a scale factor of 2 this is 300, so the box corner
        // (1.0, 0.4) lands 150 pixels right of the click and (0.4 - 0.2) * 300 = 60 pixels above
        // it.
        const double s = canvas_->scaleFactor() * kPlacedScale;
        const QPointF c = canvas_->viewFromPage(page, q);
        std::vector<AnnotationRecipes::Stroke> strokes;
        // The offsets are applied in view space and each point is then taken back to the page,
        // which keeps the signature upright on screen even where the page's axes differ from the
        // view's.
        for (const SignatureStroke& stroke : *signature) {
            AnnotationRecipes::Stroke placed;
            // View coordinates run downwards: the signature's y goes up the screen.
            for (const Point& p : stroke)
                placed.push_back(canvas_->pageFromView(
                    page, QPointF(c.x() + (p.x - 0.5) * s, c.y() - (p.y - SignatureFit::kHeight / 2) * s)));
            strokes.push_back(std::move(placed));
        }
        if (auto ink = AnnotationRecipes::ink(model->document(), strokes, QColor(Qt::black), 1.6)) model->add(*ink, page);
        return;
    }
    // Reached with no stored signature or an empty one. A hidden canvas gets no dialog, and the
    // request simply ends.
    if (!canvas_->isVisible() || !canvas_->window()) return;
    // The dialog belongs to the window and may outlive this object, so the continuation holds it
    // weakly; the point and page are copied for the same reason.
    QPointer<PdfSignaturePlacement> self = this;
    SignaturePad::present(canvas_->window(), [self, q, page] {
        if (self) self->placeSignature(q, page);
    });
}

}  // namespace zelk
