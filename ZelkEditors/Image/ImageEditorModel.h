#pragma once
// One picture being edited: quarter turns, flips, a crop with an aspect lock, brightness,
// contrast and saturation, and marks (pen strokes, rectangles, arrows, texts), with an undo
// history of 50 states. The file is never touched while editing: every edit is applied to the
// decoded pixels when the model renders, and written only by the window's save.
//
// Coordinates: the crop, the crop frame and every mark are normalised to the oriented picture
// (after the turns and flips, before the crop), 0...1 on each axis, origin at the top left, y
// downwards. A text mark's size is a share of the oriented picture's height. Pixel sizes are
// those of the oriented picture (rotatedSize()).
//
// The picture is read once, through the pixel guard: the stored orientation (or the HEIF
// container's rotation) applied, the full-size pixels kept for saving and a copy with a long
// edge of at most 1600 pixels for the preview. Saving writes orientation 1 and the source's
// metadata with the sizes of the new pixels (the Exif thumbnail dropped).
//
// No widgets; the view observes `changed`. Main thread only.

#include "ZelkCore/Files/SafeWrite.h"
#include "ZelkDoc/Image/ImageFile.h"
#include "ZelkDoc/Image/ImageMetadata.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace zelk {

enum class AspectChoice { free, original, square, r4x3, r3x2, r16x9 };

struct ImageMark {
    struct Pen {
        std::vector<QPointF> points;
        bool operator==(const Pen&) const = default;
    };
    struct Rect {
        QRectF rect;
        bool operator==(const Rect&) const = default;
    };
    struct Arrow {
        QPointF from;
        QPointF to;
        bool operator==(const Arrow&) const = default;
    };
    struct Text {
        QString text;
        // The text's top-left corner.
        QPointF at;
        // A share of the oriented picture's height.
        double size = 0;
        bool operator==(const Text&) const = default;
    };
    using Kind = std::variant<Pen, Rect, Arrow, Text>;

    QUuid id = QUuid::createUuid();
    Kind kind;
    QColor color;

    // Two marks are the same mark when their ids are.
    bool operator==(const ImageMark& other) const { return id == other.id; }
};

class ImageEditorModel : public QObject {
    Q_OBJECT

public:
    enum class Mode { crop, adjust, markup };
    enum class MarkTool { pen, rect, arrow, text };

    // One undo state; it holds neither the mode nor the aspect choice.
    struct Snapshot {
        int q = 0;
        bool h = false;
        bool v = false;
        QRectF crop;
        QRectF frame;
        bool portrait = false;
        double b = 0;
        double c = 1;
        double s = 1;
        std::vector<ImageMark> marks;
    };

    static constexpr std::size_t kHistoryLimit = 50;
    static constexpr int kPreviewLongEdge = 1600;

    // The picture at `path`, or nothing when it is not a picture, declares no size or one past
    // the pixel guard, or cannot be decoded. The file stays open for a save in place.
    static std::unique_ptr<ImageEditorModel> open(const QString& path, Mode mode);
    // A model over pixels already upright (no file behind it): tests and previews.
    ImageEditorModel(QImage original, ImageFormat format, ImageMetadata metadata, Mode mode, int imageCount = 1);
    ~ImageEditorModel() override;

    QString path() const { return path_; }
    const QImage& original() const { return original_; }
    const QImage& previewBase() const { return previewBase_; }
    ImageFormat format() const { return format_; }
    // Several pictures in one file (TIFF pages, HEIF images, GIF frames).
    int imageCount() const { return imageCount_; }
    // A JPEG, PNG, TIFF or HEIC of one picture that we can encode: it is saved in place; any
    // other file is saved as a PNG copy.
    bool keepsFormat() const;
    // The format written: the source's when it keeps it, else PNG.
    ImageFormat outputFormat() const;

    // The published state; setters of the view's controls announce through `changed`.
    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    int quarterTurns() const { return quarterTurns_; }
    bool flipH() const { return flipH_; }
    bool flipV() const { return flipV_; }
    QRectF crop() const { return crop_; }
    AspectChoice aspect() const { return aspect_; }
    bool portrait() const { return portrait_; }
    double brightness() const { return brightness_; }
    double contrast() const { return contrast_; }
    double saturation() const { return saturation_; }
    // Slider values; the preview follows.
    void setBrightness(double value);
    void setContrast(double value);
    void setSaturation(double value);
    const std::vector<ImageMark>& marks() const { return marks_; }
    // Appends a mark after a checkpoint (one undo step per mark) and renders the preview.
    void addMark(ImageMark mark);
    MarkTool markTool() const { return markTool_; }
    void setMarkTool(MarkTool tool);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    const QImage& preview() const { return preview_; }

    // The crop frame being edited in crop mode; writing it announces nothing (the crop view
    // announces once per gesture).
    QRectF cropFrame() const { return cropFrame_; }
    void setCropFrame(const QRectF& frame) { cropFrame_ = frame; }
    Mode returnMode() const { return returnMode_; }
    std::size_t historySize() const { return history_.size(); }

    bool dirty() const;
    void checkpoint();
    void undo();
    // +1 clockwise, -1 counter-clockwise.
    void rotate(int by);
    void flip(bool horizontal);
    QSizeF rotatedSize() const;
    std::optional<double> lockedRatio() const;
    void setAspect(AspectChoice choice);
    void swapAspect();
    void commitCrop();
    // The crop bar's Reset: the whole picture, free, no undo point.
    void resetFrame();
    // The crop bar's Cancel and Escape: back to the mode crop mode was entered from.
    void leaveCrop();
    // The size in pixels of the picture a save would write.
    QSize outputPixels() const;

    // Every edit applied to `base` (previewBase() for the preview, original() for a save); the
    // crop only when `cropping`. A null image only when the turn fails.
    QImage render(const QImage& base, bool cropping) const;
    // The edited picture as the bytes of outputFormat(), with orientation 1 and the source's
    // metadata for the new size. Throws EngineError ("画像を作れませんでした") or ImageError.
    QByteArray encoded() const;
    // The file as read when the model was opened, for the save in place; nothing for a model
    // without a file.
    SafeWrite::ReadHandle* file() { return file_.get(); }

    // The arithmetic of the brightness, contrast and saturation controls on `image`; the
    // image itself at 0, 1 and 1.
    static QImage adjusted(const QImage& image, double brightness, double contrast, double saturation);
    // The line width of marks on a picture of `size`: min(w, h) / 220, at least 2 pixels.
    static double lineWidth(QSizeF size);

signals:
    void changed();

private:
    Snapshot snapshot() const;
    void rerender();
    void fitFrameToRatio();
    QImage oriented(const QImage& image) const;
    QImage drawMarks(const QImage& image) const;

    QString path_;
    std::unique_ptr<SafeWrite::ReadHandle> file_;
    QImage original_;
    QImage previewBase_;
    ImageMetadata metadata_;
    ImageFormat format_ = ImageFormat::png;
    int imageCount_ = 1;

    Mode mode_ = Mode::adjust;
    int quarterTurns_ = 0;
    bool flipH_ = false;
    bool flipV_ = false;
    QRectF crop_{0, 0, 1, 1};
    AspectChoice aspect_ = AspectChoice::free;
    bool portrait_ = false;
    double brightness_ = 0;
    double contrast_ = 1;
    double saturation_ = 1;
    std::vector<ImageMark> marks_;
    MarkTool markTool_ = MarkTool::pen;
    QColor color_;
    QImage preview_;
    QRectF cropFrame_{0, 0, 1, 1};
    Mode returnMode_ = Mode::adjust;
    std::vector<Snapshot> history_;
};

// The colours of new marks, in the swatches' order: red, yellow, green, blue, white, black.
std::vector<QColor> markPalette();

}  // namespace zelk
