#pragma once
// The image editor's window content over its model: the toolbar (mode, turns, flips, undo,
// save), the tool row of the adjust and markup modes, the canvas with the preview fitted in
// it, and in crop mode the crop frame over the whole picture and the crop bar below.
//
//   ImageEditorView  the whole content; rebuilt from the model on every change
//   ImageCanvas      the preview fitted with 32 of margin, never enlarged past 4×; it hosts
//                    the crop view (24 beyond the picture on each side) or the markup layer
//                    (exactly over it)
//   ImageCropView    the crop frame: drawn, moved and resized with the mouse, nudged with
//                    the arrow keys, applied with Return, left with Escape
//   MarkupLayer      turns drags and clicks into marks; a text mark is typed in a field
//
// Every control is named for a screen reader by its label or, for an icon, its tooltip.
// Main thread only.

#include "ZelkEditors/Framework/CropGeometry.h"
#include "ZelkEditors/Image/ImageEditorModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;
class QAction;

namespace zelk {

class ColorSwatches;
class EditorBottomBar;
class EditorToolRow;
class ToolButton;

class ImageCropView : public QWidget {
    Q_OBJECT

public:
    static constexpr double kMargin = 24;

    ImageCropView(ImageEditorModel& model, QWidget* parent = nullptr);

    // Image pixels per view point: the picture area's width over the oriented width.
    double scale() const;
    // The crop frame in pixels of the oriented picture, y upwards.
    QRectF cropRect() const;
    void setCropRect(const QRectF& rect);
    // The pixel of the picture under a point of this widget (y down, as Qt gives it).
    QPointF imagePoint(QPointF widgetPoint) const;
    // A rectangle in pixels as a rectangle of this widget (y down).
    QRectF widgetRect(const QRectF& pixels) const;
    // The text of the size label ("4,032 × 3,024 px").
    QString labelText() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QSizeF pixels() const;
    QRectF area() const;
    void nudge(double dx, double dy);
    void updateCursor(QPointF widgetPoint);

    QPointer<ImageEditorModel> model_;
    std::optional<CropDrag> drag_;
    QRectF dragStart_;
    QPointF dragStartPoint_;
};

class MarkupLayer : public QWidget {
    Q_OBJECT

public:
    MarkupLayer(ImageEditorModel& model, QWidget* parent = nullptr);

    // A point of the layer (0...1 across the cropped picture shown) in the whole picture's
    // normalised space.
    static QPointF full(const QRectF& crop, QPointF layerUnits);
    // The mark the tool makes from a drag's points in layer units; nothing for fewer than
    // two points or the text tool.
    static std::optional<ImageMark::Kind> markOf(ImageEditorModel::MarkTool tool, const QRectF& crop,
                                                 const std::vector<QPointF>& points);

    QLineEdit* textField() const { return field_; }
    // Where the text field is open, in layer units.
    std::optional<QPointF> textAt() const { return textAt_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointF units(QPointF point) const;
    void commitText();
    void placeField();

    QPointer<ImageEditorModel> model_;
    std::vector<QPointF> current_;
    std::optional<QPointF> textAt_;
    QLineEdit* field_ = nullptr;
};

class ImageCanvas : public QWidget {
    Q_OBJECT

public:
    ImageCanvas(ImageEditorModel& model, QWidget* parent = nullptr);

    // The scale a preview of `image` pixels is shown at in a canvas of `canvas` points.
    static double fitScale(QSizeF image, QSizeF canvas);
    // Where the preview is shown.
    QRectF imageRect() const;
    ImageCropView* cropView() const { return crop_; }
    MarkupLayer* markupLayer() const { return markup_; }
    // Makes or drops the layer of the model's mode and places it.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeLayers();

    QPointer<ImageEditorModel> model_;
    ImageCropView* crop_ = nullptr;
    MarkupLayer* markup_ = nullptr;
};

class ImageEditorView : public QWidget {
    Q_OBJECT

public:
    // `save` saves in place (false) or as a copy (true).
    ImageEditorView(ImageEditorModel& model, std::function<void(bool)> save, QWidget* parent = nullptr);

    ImageEditorModel& model() const { return *model_; }
    ImageCanvas* canvas() const { return canvas_; }
    EditorToolRow* toolRow() const { return toolRow_; }
    EditorBottomBar* cropBar() const { return cropBar_; }
    QPushButton* cropButton() const { return cropApply_; }
    QToolButton* saveButton() const { return save_; }
    QToolButton* undoButton() const;
    QLabel* sizeLabel() const { return size_; }
    // The label of an aspect choice ("自由", "元の比率", "1:1" ...).
    static QString aspectLabel(AspectChoice choice);
    // "4,032 × 3,024 px".
    static QString sizeText(QSize pixels);

    // Follows the model.
    void refresh();

private:
    QWidget* makeToolbar();
    void makeToolRow();
    void makeCropBar();
    QSlider* slider(const QString& label, double low, double high, double (ImageEditorModel::*get)() const,
                    void (ImageEditorModel::*set)(double));

    QPointer<ImageEditorModel> model_;
    std::function<void(bool)> saveAction_;
    QButtonGroup* modes_ = nullptr;
    ToolButton* undo_ = nullptr;
    QToolButton* save_ = nullptr;
    QLabel* size_ = nullptr;
    EditorToolRow* toolRow_ = nullptr;
    QWidget* adjustControls_ = nullptr;
    QWidget* markupControls_ = nullptr;
    std::vector<std::pair<ImageEditorModel::MarkTool, ToolButton*>> tools_;
    ColorSwatches* swatches_ = nullptr;
    std::vector<std::pair<QSlider*, double (ImageEditorModel::*)() const>> sliders_;
    ImageCanvas* canvas_ = nullptr;
    EditorBottomBar* cropBar_ = nullptr;
    QToolButton* ratio_ = nullptr;
    std::vector<std::pair<AspectChoice, QAction*>> ratioChoices_;
    QAction* swap_ = nullptr;
    QPushButton* cropApply_ = nullptr;
    bool refreshing_ = false;
};

}  // namespace zelk
