/*
 * Holds one picture's edits as a list of settings and renders them afresh from untouched pixels,
 * so edits do not pile up losses. Setters and edit methods change the state, then redraw a reduced
 * preview or just emit changed(); encoded() runs the same rendering on the full-size original.
 * Rendering turns and mirrors, adjusts colour, draws the marks and cuts the crop, in that order,
 * and the crop and mark coordinates depend on it. Crop mode works on a separate frame that becomes
 * the crop only in commitCrop. Undo restores snapshots, so an edit has to call checkpoint() before
 * it changes anything.
 */
#include "ZelkEditors/Image/ImageEditorModel.h"

#include "ZelkCore/Engine/EngineError.h"
#include "ZelkDoc/Image/Orientation.h"
#include "ZelkDoc/Image/Resample.h"
#include "ZelkPlatform/Fonts/Fonts.h"
#include "ZelkShared/Localization/Localization.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelk {

namespace {

// Crops and frames are fractions of the turned and mirrored picture, origin at the top left, so
// one rectangle fits both the preview and the full-size original.
const QRectF kWhole(0, 0, 1, 1);

// QRectF compares approximately, so tiny rounding differences still count as whole.
bool isWhole(const QRectF& rect) { return rect == kWhole; }

// The picture scaled so that its long edge is at most `longEdge`.
QImage shrunk(const QImage& image, int longEdge) {
    // With a limit of 1000, 4000 x 3000 becomes 1000 x 750. A thin 10000 x 3 would round to a
    // height of 0, hence the minimum of 1. A picture within the limit is returned as it is, not
    // enlarged.
    const int longSide = std::max(image.width(), image.height());
    if (longSide <= longEdge) return image;
    const double factor = static_cast<double>(longEdge) / longSide;
    const int width = std::max(1, static_cast<int>(std::lround(image.width() * factor)));
    const int height = std::max(1, static_cast<int>(std::lround(image.height() * factor)));
    QImage out = Resample::lanczos(image, width, height);
    if (out.isNull()) out = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return out;
}

// 8-bit pixels that keep the alpha, not premultiplied, for per-pixel arithmetic.
QImage eightBit(const QImage& image) {
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

// A rectangle (x, y, w, h) of the picture turned a quarter clockwise or counter-clockwise.
QRectF turned(const QRectF& r, int by) {
    // Clockwise, the old bottom edge becomes the left one: (0, 0, 0.5, 0.25) turns into (0.75, 0,
    // 0.25, 0.5). Counter-clockwise, the same rectangle gives (0, 0.5, 0.25, 0.5).
    if (by >= 1) return QRectF(1 - (r.y() + r.height()), r.x(), r.height(), r.width());
    return QRectF(r.y(), 1 - (r.x() + r.width()), r.height(), r.width());
}

QRectF mirroredX(const QRectF& r) { return QRectF(1 - (r.x() + r.width()), r.y(), r.width(), r.height()); }
QRectF mirroredY(const QRectF& r) { return QRectF(r.x(), 1 - (r.y() + r.height()), r.width(), r.height()); }

QRectF centredSize(const QRectF& frame, double width, double height) {
    const QPointF centre = frame.center();
    return QRectF(centre.x() - width / 2, centre.y() - height / 2, width, height);
}

}  // namespace

// The constructor takes the first colour as the starting one, so the list must not be empty.
std::vector<QColor> markPalette() {
    return {QColor(255, 59, 48), QColor(255, 204, 0), QColor(52, 199, 89),
            QColor(0, 122, 255), QColor(Qt::white),   QColor(Qt::black)};
}

// Failures of any kind, exceptions included, come back as null, so a caller needs just one test.
// The bytes are read once and serve the probe, the metadata and the decoder.
std::unique_ptr<ImageEditorModel> ImageEditorModel::open(const QString& path, Mode mode) {
    try {
        auto file = std::make_unique<SafeWrite::ReadHandle>(SafeWrite::ReadHandle::open(path));
        const QByteArray bytes = file->read();
        const std::optional<ImageProbe> probe = ImageFile::probe(bytes);
        if (!probe) return nullptr;
        // A picture without a size, or one past the guard, is refused before any decoding.
        ImageFile::checkSize(*probe);
        ImageMetadata metadata = ImageMetadata::read(bytes);
        ImageFile::Decoded decoded = ImageFile::decode(bytes, *probe);
        if (decoded.image.isNull()) return nullptr;
        // Some decoders have already applied the orientation stored in the container. Applying the
        // EXIF value on top of that would turn the picture twice.
        QImage upright = decoded.containerOriented
                             ? std::move(decoded.image)
                             : Orientation::fromExif(metadata.orientation()).apply(decoded.image);
        if (upright.isNull()) return nullptr;
        auto model = std::make_unique<ImageEditorModel>(std::move(upright), probe->format, std::move(metadata), mode,
                                                        probe->imageCount);
        model->path_ = path;
        // The model keeps the handle it read through; a save in place hands this same handle to
        // the replacing write.
        model->file_ = std::move(file);
        return model;
    } catch (const std::exception&) {
        return nullptr;
    }
}

ImageEditorModel::ImageEditorModel(QImage original, ImageFormat format, ImageMetadata metadata, Mode mode,
                                   int imageCount)
    : original_(std::move(original)),
      metadata_(std::move(metadata)),
      format_(format),
      imageCount_(imageCount),
      mode_(mode),
      color_(markPalette().front()) {
    // The reduced base is made once and has to exist before render uses it; later previews start
    // from it too. In crop mode the preview stays uncropped, so that the frame can be moved over
    // the whole picture.
    previewBase_ = shrunk(original_, kPreviewLongEdge);
    preview_ = render(previewBase_, mode_ != Mode::crop);
    if (mode_ == Mode::crop) {
        aspect_ = AspectChoice::free;
        portrait_ = false;
        cropFrame_ = crop_;
    }
}

ImageEditorModel::~ImageEditorModel() = default;

// This one answer decides between writing in place and making a copy, and also the copy's suffix
// and the encoded format. A change here moves them together.
bool ImageEditorModel::keepsFormat() const {
    const bool own = format_ == ImageFormat::jpeg || format_ == ImageFormat::heif || format_ == ImageFormat::tiff ||
                     format_ == ImageFormat::png;
    // A file of several pictures would lose all but the first.
    return own && imageCount_ <= 1 && ImageFile::canEncode(format_);
}

ImageFormat ImageEditorModel::outputFormat() const {
    return keepsFormat() ? format_ : ImageFormat::png;
}

// ---- published state

void ImageEditorModel::setMode(Mode mode) {
    if (mode == mode_) return;
    const Mode old = mode_;
    mode_ = mode;
    // Entering crop mode remembers where to go back to and starts the frame from the committed
    // crop. A frame abandoned earlier is thereby dropped.
    if (mode == Mode::crop) {
        if (old != Mode::crop) returnMode_ = old;
        aspect_ = AspectChoice::free;
        portrait_ = false;
        cropFrame_ = crop_;
    }
    // Needed even though no edit changed: the preview is uncropped in crop mode and cropped
    // outside it.
    rerender();
}

// Takes no checkpoint, unlike addMark or rotate, and neither do the contrast and saturation
// setters. Unless one was taken beforehand, the change has no undo step of its own, and undo goes
// back to the values in the last snapshot.
void ImageEditorModel::setBrightness(double value) {
    brightness_ = value;
    rerender();
}

void ImageEditorModel::setContrast(double value) {
    contrast_ = value;
    rerender();
}

void ImageEditorModel::setSaturation(double value) {
    saturation_ = value;
    rerender();
}

void ImageEditorModel::addMark(ImageMark mark) {
    checkpoint();
    marks_.push_back(std::move(mark));
    rerender();
}

void ImageEditorModel::setMarkTool(MarkTool tool) {
    markTool_ = tool;
    emit changed();
}

void ImageEditorModel::setColor(const QColor& color) {
    color_ = color;
    emit changed();
}

void ImageEditorModel::rerender() {
    preview_ = render(previewBase_, mode_ != Mode::crop);
    emit changed();
}

// ---- edits

bool ImageEditorModel::dirty() const {
    // Compares the settings with their neutral values instead of looking at the history, so four
    // quarter turns, or two equal flips, leave the picture unedited again. An uncommitted crop
    // frame does not count.
    return quarterTurns_ % 4 != 0 || flipH_ || flipV_ || !isWhole(crop_) || brightness_ != 0 || contrast_ != 1 ||
           saturation_ != 1 || !marks_.empty();
}

// The order must match the fields of Snapshot, as they are filled by position. Mode, aspect
// choice, mark tool and colour are left out, so undo does not touch them.
ImageEditorModel::Snapshot ImageEditorModel::snapshot() const {
    return Snapshot{quarterTurns_, flipH_,      flipV_,     crop_,       cropFrame_,
                    portrait_,     brightness_, contrast_,  saturation_, marks_};
}

void ImageEditorModel::checkpoint() {
    // At the limit the oldest step is dropped, which bounds the memory held by the copied mark
    // lists.
    if (history_.size() >= kHistoryLimit) history_.erase(history_.begin());
    history_.push_back(snapshot());
}

// The snapshot is taken off the history and the state it replaces is not kept, so an undo cannot
// be redone. With an empty history nothing changes and no signal is sent.
void ImageEditorModel::undo() {
    if (history_.empty()) return;
    Snapshot last = std::move(history_.back());
    history_.pop_back();
    quarterTurns_ = last.q;
    flipH_ = last.h;
    flipV_ = last.v;
    crop_ = last.crop;
    cropFrame_ = last.frame;
    portrait_ = last.portrait;
    brightness_ = last.b;
    contrast_ = last.c;
    saturation_ = last.s;
    marks_ = std::move(last.marks);
    rerender();
}

void ImageEditorModel::rotate(int by) {
    checkpoint();
    // The rendering turns before it mirrors: a mirrored picture needs the other turn to look
    // turned the way asked.
    const int d = flipH_ != flipV_ ? -by : by;
    // C++ gives a negative remainder for a negative number: turning back from 0 gives -1, which
    // becomes 3. Keeping the value in 0 to 3 matters to oriented(), whose loop would not run at
    // all for a negative count.
    quarterTurns_ = ((quarterTurns_ + d) % 4 + 4) % 4;
    // The crop and the frame lie on the picture as shown, after mirroring, so they follow the
    // requested direction and not the corrected one.
    crop_ = turned(crop_, by);
    cropFrame_ = turned(cropFrame_, by);
    // The named ratios swap sides with the picture. The original ratio follows from rotatedSize()
    // by itself, and a square has no sides to swap.
    if (aspect_ == AspectChoice::r4x3 || aspect_ == AspectChoice::r3x2 || aspect_ == AspectChoice::r16x9)
        portrait_ = !portrait_;
    rerender();
}

// Mirroring comes after the turns in the rendering, so toggling the flag is enough whatever the
// turn. The crop and the frame are mirrored along with it to stay on the same part of the picture.
void ImageEditorModel::flip(bool horizontal) {
    checkpoint();
    if (horizontal) {
        flipH_ = !flipH_;
        crop_ = mirroredX(crop_);
        cropFrame_ = mirroredX(cropFrame_);
    } else {
        flipV_ = !flipV_;
        crop_ = mirroredY(crop_);
        cropFrame_ = mirroredY(cropFrame_);
    }
    rerender();
}

// Full-size pixels, not those of the preview: a 4000 x 3000 original counts as 3000 x 4000 after
// one or three quarter turns.
QSizeF ImageEditorModel::rotatedSize() const {
    const QSizeF size(original_.width(), original_.height());
    return quarterTurns_ % 2 != 0 ? size.transposed() : size;
}

// Width over height in pixels, or nothing when the frame is free. portrait_ inverts it, so 4:3
// becomes 3:4; a square returns early because inverting changes nothing.
std::optional<double> ImageEditorModel::lockedRatio() const {
    double ratio = 1;
    switch (aspect_) {
    case AspectChoice::free:
        return std::nullopt;
    case AspectChoice::square:
        return 1.0;
    case AspectChoice::original: {
        const QSizeF size = rotatedSize();
        if (size.height() <= 0) return std::nullopt;
        ratio = size.width() / size.height();
        break;
    }
    case AspectChoice::r4x3:
        ratio = 4.0 / 3.0;
        break;
    case AspectChoice::r3x2:
        ratio = 1.5;
        break;
    case AspectChoice::r16x9:
        ratio = 16.0 / 9.0;
        break;
    }
    return portrait_ ? 1 / ratio : ratio;
}

void ImageEditorModel::setAspect(AspectChoice choice) {
    aspect_ = choice;
    const QSizeF size = rotatedSize();
    // A named ratio starts upright on a picture taller than wide: 4:3 on 3000 x 4000 means 3:4.
    // The original ratio is already upright there, and setting the flag would invert it.
    portrait_ = choice != AspectChoice::free && choice != AspectChoice::original && choice != AspectChoice::square &&
                size.width() < size.height();
    fitFrameToRatio();
}

void ImageEditorModel::fitFrameToRatio() {
    if (const std::optional<double> ratio = lockedRatio()) {
        const double r = *ratio;
        const QSizeF size = rotatedSize();
        const double W = size.width();
        const double H = size.height();
        const double pw = cropFrame_.width() * W;
        const double ph = cropFrame_.height() * H;
        // Worked out in pixels because equal fractions of width and height are not equal lengths.
        // The frame shrinks on one side, so it stays inside the old one: a square in a full 4000 x
        // 3000 frame gives 3000 x 3000, that is 0.75 x 1 about the same centre.
        const QSizeF pixels = ph < pw / r ? QSizeF(r * ph, ph) : QSizeF(pw, pw / r);
        cropFrame_ = centredSize(cropFrame_, pixels.width() / W, pixels.height() / H);
    }
    emit changed();
}

void ImageEditorModel::swapAspect() {
    if (aspect_ == AspectChoice::free || aspect_ == AspectChoice::square) return;
    portrait_ = !portrait_;
    const QSizeF size = rotatedSize();
    const double W = size.width();
    const double H = size.height();
    const double a = cropFrame_.height() * H;
    const double b = cropFrame_.width() * W;
    // a and b are the new width and height in pixels, the old ones exchanged; s shrinks them
    // together until both fit. A full 4000 x 3000 frame wants 3000 x 4000, so s is 0.75 and the
    // result 2250 x 3000. The tests against 1 avoid dividing by a side near zero.
    const double s = std::min({1.0, a > 1 ? W / a : W, b > 1 ? H / b : H});
    const double width = a * s / W;
    const double height = b * s / H;
    QRectF frame = centredSize(cropFrame_, width, height);
    // Swapping about the centre can push the frame over an edge, so it is moved back without
    // resizing. The inner maximum keeps the upper bound from falling below 0 through rounding,
    // which std::clamp does not allow.
    frame.moveLeft(std::clamp(frame.x(), 0.0, std::max(0.0, 1 - width)));
    frame.moveTop(std::clamp(frame.y(), 0.0, std::max(0.0, 1 - height)));
    cropFrame_ = frame;
    emit changed();
}

void ImageEditorModel::commitCrop() {
    if (mode_ != Mode::crop) return;
    QRectF r = cropFrame_.intersected(kWhole);
    if (r.isEmpty()) return;
    const QSizeF size = rotatedSize();
    const double W = size.width();
    const double H = size.height();
    // A frame under two pixels on a side is ignored, and the editor stays in crop mode with the
    // frame as it was.
    if (r.width() * W < 2 || r.height() * H < 2) return;
    // A frame within a pixel of every edge is the whole picture.
    // (The margin is compared with a hair's room for the rounding of normalised values.)
    const double pixel = 1 + 1e-6;
    if (r.left() * W <= pixel && r.top() * H <= pixel && W * (1 - r.right()) <= pixel && H * (1 - r.bottom()) <= pixel)
        r = kWhole;
    // An unchanged crop adds no undo step but still leaves crop mode below.
    if (r != crop_) {
        checkpoint();
        crop_ = r;
    }
    // Comes after crop_ is set, because setMode renders the preview with it.
    setMode(returnMode_);
}

// Touches just the frame: the committed crop stays until commitCrop is called.
void ImageEditorModel::resetFrame() {
    cropFrame_ = kWhole;
    aspect_ = AspectChoice::free;
    portrait_ = false;
    emit changed();
}

void ImageEditorModel::leaveCrop() {
    if (mode_ == Mode::crop) setMode(returnMode_);
}

// In crop mode the size follows the frame while it is being dragged, before it is committed. A
// frame of 0.75 x 1 on 4000 x 3000 gives 3000 x 3000.
QSize ImageEditorModel::outputPixels() const {
    const QRectF r = mode_ == Mode::crop ? cropFrame_ : crop_;
    const QSizeF size = rotatedSize();
    return QSize(static_cast<int>(std::lround(r.width() * size.width())),
                 static_cast<int>(std::lround(r.height() * size.height())));
}

// ---- rendering

QImage ImageEditorModel::oriented(const QImage& image) const {
    if (quarterTurns_ % 4 == 0 && !flipH_ && !flipV_) return image;
    // Turned clockwise first, then mirrored.
    Orientation step = Orientation::identity();
    // The steps are combined first and applied once, so the pixels are rewritten a single time.
    for (int i = 0; i < quarterTurns_ % 4; ++i) step = step.then(Orientation::rotateRight());
    if (flipH_) step = step.then(Orientation::flipHorizontal());
    if (flipV_) step = step.then(Orientation::flipVertical());
    return step.apply(image);
}

QImage ImageEditorModel::adjusted(const QImage& image, double brightness, double contrast, double saturation) {
    // Neutral values return the picture as it came, which also spares deeper pixels the conversion
    // to 8 bits.
    if (brightness == 0 && contrast == 1 && saturation == 1) return image;
    QImage out = eightBit(image);
    if (out.isNull()) return image;
    // Saturation stretches the distance from the luma, brightness shifts, and contrast stretches
    // about 0.5. Clamping waits until the end, so a value pushed out of range by one step can be
    // brought back by the next. Value 0.8 with luma 0.5, saturation 0.5, brightness 0.1 and
    // contrast 2 goes to 0.65, 0.75 and 1.0, stored as 255.
    const auto channel = [&](double value, double luma) {
        double v = luma + saturation * (value - luma);
        v += brightness;
        v = (v - 0.5) * contrast + 0.5;
        return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    };
    for (int y = 0; y < out.height(); ++y) {
        // eightBit has made every pixel a 32-bit QRgb, which this cast relies on. scanLine
        // detaches the copy, so the caller's image stays unchanged.
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb pixel = line[x];
            const double r = qRed(pixel) / 255.0;
            const double g = qGreen(pixel) / 255.0;
            const double b = qBlue(pixel) / 255.0;
            // The weights add up to 1, so a grey pixel's luma equals its value and saturation
            // leaves it grey.
            const double luma = 0.2125 * r + 0.7154 * g + 0.0721 * b;
            line[x] = qRgba(channel(r, luma), channel(g, luma), channel(b, luma), qAlpha(pixel));
        }
    }
    return out;
}

// Scaling with the shorter side keeps marks in proportion between the preview and the saved
// picture: 2200 gives 10. Below 440 the minimum of 2 takes over.
double ImageEditorModel::lineWidth(QSizeF size) { return std::max(std::min(size.width(), size.height()) / 220, 2.0); }

QImage ImageEditorModel::drawMarks(const QImage& image) const {
    QImage out = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                               : QImage::Format_RGB32);
    if (out.isNull()) return {};
    const double W = out.width();
    const double H = out.height();
    const double lw = lineWidth(QSizeF(W, H));
    const double head = 6 * lw;
    const auto at = [&](QPointF p) { return QPointF(p.x() * W, p.y() * H); };

    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const ImageMark& mark : marks_) {
        QPen pen(mark.color, lw, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        if (const auto* stroke = std::get_if<ImageMark::Pen>(&mark.kind)) {
            if (stroke->points.size() < 2) continue;
            QPainterPath path(at(stroke->points.front()));
            for (std::size_t i = 1; i < stroke->points.size(); ++i) path.lineTo(at(stroke->points[i]));
            painter.drawPath(path);
        } else if (const auto* box = std::get_if<ImageMark::Rect>(&mark.kind)) {
            // A rectangle dragged up or to the left has a negative size; normalising it puts the
            // corners in order.
            const QRectF r = box->rect.normalized();
            painter.drawRect(QRectF(at(r.topLeft()), at(r.bottomRight())));
        } else if (const auto* arrow = std::get_if<ImageMark::Arrow>(&mark.kind)) {
            const QPointF from = at(arrow->from);
            const QPointF to = at(arrow->to);
            painter.drawLine(from, to);
            const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
            const double spread = std::numbers::pi / 7;
            const QPointF corners[3] = {
                to, to - head * QPointF(std::cos(a - spread), std::sin(a - spread)),
                to - head * QPointF(std::cos(a + spread), std::sin(a + spread))};
            painter.setBrush(mark.color);
            painter.drawPolygon(corners, 3, Qt::WindingFill);
        } else if (const auto* text = std::get_if<ImageMark::Text>(&mark.kind)) {
            // Text size is a fraction of the picture's height, so 0.05 on 3000 gives 150 pixels.
            // The minimum avoids a pixel size of 0, which QFont rejects.
            const int pixels = std::max(1, static_cast<int>(std::lround(text->size * H)));
            QFont font = Fonts::named(QStringLiteral("HiraginoSans-W6"), pixels).value_or([&] {
                QFont bold = Fonts::system(pixels);
                bold.setBold(true);
                return bold;
            }());
            font.setPixelSize(pixels);
            painter.setFont(font);
            const QPointF corner = at(text->at);
            // The box is far larger than the picture, so long text runs on to the picture's edge
            // instead of being limited by a narrow box.
            painter.drawText(QRectF(corner, QSizeF(W * 4 + 1, H * 4 + 1)), Qt::AlignLeft | Qt::AlignTop, text->text);
        }
    }
    return out;
}

// Marks are drawn after the colour adjustment and keep their exact colours. The cut comes last
// because crop and marks are both measured on the uncropped picture. If drawing or cutting yields
// no image, that step is passed over and the picture so far is used.
QImage ImageEditorModel::render(const QImage& base, bool cropping) const {
    QImage image = oriented(base);
    if (image.isNull()) return {};
    image = adjusted(image, brightness_, contrast_, saturation_);
    if (!marks_.empty()) {
        QImage marked = drawMarks(image);
        if (!marked.isNull()) image = std::move(marked);
    }
    if (cropping && !isWhole(crop_)) {
        const double w = image.width();
        const double h = image.height();
        // Rounds outwards to whole pixels, so edges at 100.4 and 300.2 become 100 and 301. The
        // intersection keeps the result inside the picture, where copy() would otherwise fill in
        // pixels of its own.
        const QRect cut = QRectF(crop_.x() * w, crop_.y() * h, crop_.width() * w, crop_.height() * h)
                              .toAlignedRect()
                              .intersected(image.rect());
        if (!cut.isEmpty()) {
            QImage piece = image.copy(cut);
            if (!piece.isNull()) image = std::move(piece);
        }
    }
    return image;
}

QByteArray ImageEditorModel::encoded() const {
    // Starts from the full-size original and applies the committed crop, even in crop mode; a
    // frame still being dragged is left out.
    const QImage image = render(original_, true);
    if (image.isNull()) throw EngineError::failed(QString::fromStdString(L("画像を作れませんでした")));
    // The new pixels are upright: orientation 1, their own size, no thumbnail of the old ones.
    ImageMetadata metadata = metadata_;
    metadata.describeNewPixels(image.size());
    ImageFile::EncodeOptions options;
    options.quality = 0.95;
    return ImageFile::encode(image, outputFormat(), options, &metadata);
}

}  // namespace zelk
