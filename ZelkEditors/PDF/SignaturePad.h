#pragma once
// The signature tool: the drawing pad that takes the user's signature once, and its
// placement as a black ink annotation centred on each click with the tool.
//
// The pad is a window-modal dialog over the editor: a title, the drawing area (a drag draws
// a stroke; one-point strokes are dropped), and "消す", "キャンセル" (Escape) and
// "この署名を使う" (Return, enabled once a stroke is drawn). Confirming stores the fitted
// signature (SignatureStore) before the caller's `done` runs. Main thread.

#include "ZelkEditors/PDF/SignatureStore.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace zelk {

class PdfCanvas;

class SignaturePadView : public QWidget {
    Q_OBJECT

public:
    // `finish` gets nothing on cancel, the fitted signature on confirmation.
    SignaturePadView(std::function<void(std::optional<Signature>)> finish, QSize size, QWidget* parent = nullptr);

    // The finished strokes in pad coordinates (y down) and fitted into the signature box.
    const Signature& strokes() const { return strokes_; }
    Signature normalized() const { return SignatureFit::normalized(strokes_); }

    QWidget* drawingArea() const { return area_; }
    QPushButton* clearButton() const { return clear_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* useButton() const { return use_; }

    static QString title();

private:
    friend class SignatureArea;
    void strokesChanged();

    std::function<void(std::optional<Signature>)> finish_;
    Signature strokes_;
    SignatureStroke current_;
    QWidget* area_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* use_ = nullptr;
};

namespace SignaturePad {
// Shows the pad over the window; on confirmation stores the signature, closes and calls
// `done`. Answers the dialog, which deletes itself when closed.
QDialog* present(QWidget* window, std::function<void()> done);
}  // namespace SignaturePad

// Places the stored signature where the signature tool clicks, or opens the pad first when
// none is stored. Made by the canvas and owned by it.
class PdfSignaturePlacement : public QObject {
    Q_OBJECT

public:
    explicit PdfSignaturePlacement(PdfCanvas* canvas);

    // The stored signature 150 × 60 page points in size, its box centre on the point, in
    // black at width 1.6, upright on screen whatever the zoom.
    void placeSignature(Point pagePoint, int page);

    // Page points per signature unit.
    static constexpr double kPlacedScale = 150;

private:
    QPointer<PdfCanvas> canvas_;
};

}  // namespace zelk
