// Image files: conversion to PNG, JPEG, HEIC and TIFF, resizing, compression, turning and
// mirroring, background removal and metadata removal.
//
//   copies beside the file   to.png, to.jpeg, to.heic, to.tiff (no tag), img.resize.*
//                            (tag: the new pixel size), img.compress.* (tag: the level),
//                            img.removebg (tag "背景なし", always PNG)
//   in place (SafeWrite)     img.rotate.*, img.flip.*, img.stripmeta, so that Undo restores
//                            the file; a file of several images (TIFF pages, GIF or WebP
//                            frames, HEIF images) is refused rather than rewritten with its
//                            first image only
//
// Every file is checked against the pixel guard before anything is decoded. Outputs are
// upright (the orientation applied to the pixels, the tag reset) and keep the ICC profile
// and the metadata, less the thumbnail and the tags of the old pixel layout; JPEG turns are
// lossless where the image's size allows.
#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkCore/Files/OutputNamer.h"
#include "ZelkCore/Files/SafeWrite.h"
#include "ZelkCore/Files/SourceFile.h"
#include "ZelkCore/Internal/Text.h"
#include "ZelkCore/Registry/Registrations.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkDoc/Image/ImageFile.h"
#include "ZelkDoc/Image/ImageMetadata.h"
#include "ZelkDoc/Image/JpegTransform.h"
#include "ZelkDoc/Image/Orientation.h"
#include "ZelkDoc/Image/Resample.h"
#include "ZelkDoc/Image/SubjectMask.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkShared/Catalog/Act.h"
#include "ZelkShared/Catalog/ActionCatalog.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace zelk {

namespace {

// ---- levels and qualities, in one place

// Conversions and resized copies: high quality, the size is not the point.
constexpr double kCopyQuality = 0.9;
// Pixels that had to be decoded to be turned (a JPEG whose size leaves partial blocks) or
// to be written without their metadata (TIFF, HEIF).
constexpr double kRewriteQuality = 0.92;

struct CompressionLevel {
    const char* tag;
    double quality;
    // The long edge is bounded at this many pixels; 0: the size stays.
    std::int64_t longEdge;
};

// Light keeps the picture as good as the eye sees; standard is the usual web quality;
// strong also bounds the long edge, which saves more than any quality setting.
constexpr CompressionLevel kLight{"軽め", 0.85, 0};
constexpr CompressionLevel kStandard{"標準", 0.72, 0};
constexpr CompressionLevel kStrong{"強め", 0.55, 2048};

// ---- the source

struct Source {
    QString path;
    QByteArray bytes;
    ImageProbe probe;
    ImageMetadata metadata;
    // What the stored pixels need to be shown upright.
    Orientation orientation = Orientation::identity();
};

// Reads the file's header from its bytes; nothing is decoded, and a size the guard refuses
// throws.
Source open(const QString& path, QByteArray bytes, const StepContext& step) {
    Source source;
    source.path = path;
    source.bytes = std::move(bytes);
    step.poll();
    const std::optional<ImageProbe> probe = ImageFile::probe(source.bytes);
    if (!probe) throw ImageError(ImageError::Kind::unreadable);
    source.probe = *probe;
    ImageFile::checkSize(source.probe);
    source.metadata = ImageMetadata::read(source.bytes);
    // A HEIF container carries its rotation itself and the decoder applies it.
    if (source.probe.format != ImageFormat::heif)
        source.orientation = Orientation::fromExif(source.metadata.orientation());
    return source;
}

// The same for a copy: the file is read here.
Source open(const QString& path, const StepContext& step) { return open(path, SourceFile::read(path), step); }

// What one operation may hold of pixels at once: its decoded picture and the copies it makes
// of it. The pixel guard bounds a picture; this bounds the operation, so that a small file
// declaring a huge picture is refused before it is decoded, and a picture that can be read at
// the size the operation needs is read at that size (see ImageFile::decode).
constexpr std::int64_t kMaxOperationBytes = std::int64_t(2) << 30;

// Refuses the operation when its decode and `copies` pictures of that size in all (the
// decoded one included) would pass the bound.
void weigh(const Source& source, std::int64_t atLeastLongEdge, std::int64_t copies) {
    const std::int64_t bytes = ImageFile::decodedBytes(source.bytes, source.probe, atLeastLongEdge);
    if (bytes > kMaxOperationBytes / copies) throw ImageError(ImageError::Kind::tooLarge);
}

// The pixels as shown. `atLeastLongEdge` allows shrink-on-load (see ImageFile::decode);
// `copies` are the pictures of that size the caller makes of them in all.
QImage upright(const Source& source, std::int64_t atLeastLongEdge, std::int64_t copies) {
    weigh(source, atLeastLongEdge, copies + (source.orientation.isIdentity() ? 0 : 1));
    ImageFile::Decoded decoded = ImageFile::decode(source.bytes, source.probe, atLeastLongEdge);
    if (decoded.containerOriented) return std::move(decoded.image);
    return source.orientation.apply(decoded.image);
}

std::int64_t longEdgeOf(const Source& source) { return std::max(source.probe.width, source.probe.height); }

bool writableFormat(ImageFormat format) {
    return format != ImageFormat::gif && format != ImageFormat::other && ImageFile::canEncode(format);
}

// A file turned or stripped in place keeps its format. A GIF can be, as its picture keeps
// its colours; new pixels (a resized copy) would need new ones, so copies of a GIF are PNG.
bool rewritableInPlace(ImageFormat format) {
    return writableFormat(format) || (format == ImageFormat::gif && ImageFile::canEncode(format));
}

// The format a resized file keeps: its own where we can write it, else PNG.
ImageFormat sameOrPNG(ImageFormat format) { return writableFormat(format) ? format : ImageFormat::png; }

// The extension of an output in `format`: the source's own when the format stays.
QString extensionFor(const Source& source, ImageFormat format) {
    if (format == source.probe.format) {
        const QString own = Files::extensionOf(Files::nameOf(source.path));
        if (!own.isEmpty()) return own;
    }
    return ImageFile::extension(format);
}

// Pixels scaled so that their long edge is `longEdge`, never enlarged.
QImage shrunk(const QImage& image, std::int64_t longEdge) {
    const int longSide = std::max(image.width(), image.height());
    if (longEdge >= longSide) return image;
    const double factor = static_cast<double>(longEdge) / longSide;
    const int width = static_cast<int>(SafeInt::round(image.width() * factor, 1, image.width()));
    const int height = static_cast<int>(SafeInt::round(image.height() * factor, 1, image.height()));
    QImage out = Resample::lanczos(image, width, height);
    if (out.isNull()) throw ImageError(ImageError::Kind::unwritable);
    return out;
}

// The source's metadata for new, upright pixels.
ImageMetadata metadataFor(const Source& source, const QImage& pixels) {
    ImageMetadata metadata = source.metadata;
    metadata.describeNewPixels(pixels.size());
    return metadata;
}

QString sizeTag(std::int64_t width, std::int64_t height) {
    return QString::number(width) + QChar(0x00D7) + QString::number(height);
}

FileOutcome copyOutcome(QString output) {
    FileOutcome outcome;
    outcome.outputs.push_back(std::move(output));
    return outcome;
}

// The new bytes over the file read through `file`, unless its name was swapped meanwhile.
FileOutcome replaceInPlace(SafeWrite::ReadHandle& file, const QByteArray& bytes) {
    FileOutcome outcome;
    outcome.backups.push_back(SafeWrite::replace(file, bytes));
    outcome.outputs.push_back(file.path());
    return outcome;
}

QString titleOf(std::string_view action) { return QString::fromStdString(ActionCatalog::title(action)); }

// A file of several images is never rewritten in place with its first image alone, and a
// format we cannot write is not rewritten at all.
void refuseInPlace(const Source& source, std::string_view action) {
    // A format outside those we write is named as its file is, not as its copies would be.
    QString format = source.probe.format == ImageFormat::other ? ImageFile::displayName(source.bytes)
                                                               : ImageFile::displayName(source.probe.format);
    if (format.isEmpty()) format = Files::extensionOf(Files::nameOf(source.path)).toUpper();
    if (source.probe.imageCount > 1)
        throw EngineError::unsupported(format + QStringLiteral(", ") + trf("%d 項目", source.probe.imageCount) +
                                       QStringLiteral(" → ") + titleOf(action));
    if (!rewritableInPlace(source.probe.format))
        throw EngineError::unsupported(format + QStringLiteral(" → ") + titleOf(action));
}

// ---- conversions

FileOutcome convert(const QString& path, ImageFormat target, const StepContext& step) {
    const Source source = open(path, step);
    if (source.probe.format == target) throw EngineError::failed(tr("すでにこの形式です"));
    if (!ImageFile::canEncode(target)) throw ImageError(ImageError::Kind::unwritable);
    const QImage pixels = upright(source, 0, 2);
    step.report(0.5);
    step.poll();
    const ImageMetadata metadata = metadataFor(source, pixels);
    const QByteArray bytes = ImageFile::encode(pixels, target, {kCopyQuality, false}, &metadata);
    step.poll();
    return copyOutcome(OutputNamer::create(path, ImageFile::extension(target), std::nullopt, bytes));
}

// ---- resizing

// A copy whose long edge is `share` of the image's, or `longEdge` pixels; never enlarged.
FileOutcome resize(const QString& path, std::optional<double> share, std::int64_t longEdge, const StepContext& step) {
    const Source source = open(path, step);
    const std::int64_t longSide = longEdgeOf(source);
    const std::int64_t target = share ? SafeInt::round(static_cast<double>(longSide) * *share, 1, longSide)
                                      : std::clamp<std::int64_t>(longEdge, 1, longSide);
    if (target >= longSide) {
        // Already no larger: the copy is the file as it is.
        return copyOutcome(OutputNamer::create(path, extensionFor(source, source.probe.format),
                                               sizeTag(source.probe.width, source.probe.height), source.bytes));
    }
    const QImage pixels = shrunk(upright(source, target, 2), target);
    step.report(0.6);
    step.poll();
    const ImageFormat format = sameOrPNG(source.probe.format);
    const ImageMetadata metadata = metadataFor(source, pixels);
    const QByteArray bytes = ImageFile::encode(pixels, format, {kCopyQuality, false}, &metadata);
    step.poll();
    return copyOutcome(
        OutputNamer::create(path, extensionFor(source, format), sizeTag(pixels.width(), pixels.height()), bytes));
}

FileOutcome resizeCustom(const QString& path, const StepContext& step) {
    const std::optional<std::int64_t>& edge = step.options.resizeLongEdge;
    if (!edge || *edge <= 0) throw EngineError::failed(tr("サイズを指定してください"));
    return resize(path, std::nullopt, *edge, step);
}

// ---- compression

// The format of a compressed copy: JPEG, HEIF and WebP stay; PNG stays too (its alpha and
// its exact pixels matter more than the size); the rest becomes JPEG, or PNG with alpha.
ImageFormat compressedFormat(const Source& source, const QImage& pixels) {
    switch (source.probe.format) {
        case ImageFormat::jpeg:
        case ImageFormat::png:
            return source.probe.format;
        case ImageFormat::heif:
        case ImageFormat::webp:
            if (ImageFile::canEncode(source.probe.format)) return source.probe.format;
            break;
        default:
            break;
    }
    return pixels.hasAlphaChannel() ? ImageFormat::png : ImageFormat::jpeg;
}

FileOutcome compress(const QString& path, const CompressionLevel& level, const StepContext& step) {
    const Source source = open(path, step);
    const std::int64_t longSide = longEdgeOf(source);
    const std::int64_t bound = level.longEdge > 0 ? std::min(level.longEdge, longSide) : longSide;
    QImage pixels = upright(source, bound < longSide ? bound : 0, 2);
    if (bound < longSide) pixels = shrunk(pixels, bound);
    step.report(0.5);
    step.poll();
    const ImageFormat format = compressedFormat(source, pixels);
    const ImageMetadata metadata = metadataFor(source, pixels);
    const QByteArray bytes = ImageFile::encode(pixels, format, {level.quality, true}, &metadata);
    if (bytes.size() >= source.bytes.size()) throw EngineError::noGain();
    step.poll();
    return copyOutcome(OutputNamer::create(path, extensionFor(source, format), tr(level.tag), bytes));
}

// ---- turning and mirroring, in place

// The file's bytes with its pixels turned by `step`, upright and without an orientation tag.
QByteArray turned(const Source& source, Orientation step) {
    const Orientation whole = source.orientation.then(step);
    if (source.probe.format == ImageFormat::jpeg) {
        // The blocks are moved as they are; only the tags change.
        std::optional<QByteArray> moved = whole.isIdentity() ? source.bytes : JpegTransform::apply(source.bytes, whole);
        if (moved) {
            ImageMetadata metadata = ImageMetadata::read(*moved);
            if (metadata.isEmpty()) return *moved;
            const std::int64_t width = whole.swapsSides() ? source.probe.height : source.probe.width;
            const std::int64_t height = whole.swapsSides() ? source.probe.width : source.probe.height;
            metadata.describeNewPixels(QSize(static_cast<int>(width), static_cast<int>(height)));
            if (!metadata.writeInto(*moved)) throw ImageError(ImageError::Kind::unwritable);
            return *moved;
        }
    }
    weigh(source, 0, 2);
    ImageFile::Decoded decoded = ImageFile::decode(source.bytes, source.probe);
    const QImage pixels = (decoded.containerOriented ? step : whole).apply(decoded.image);
    const ImageMetadata metadata = metadataFor(source, pixels);
    return ImageFile::encode(pixels, source.probe.format, {kRewriteQuality, false}, &metadata);
}

FileOutcome turn(const QString& path, std::string_view action, Orientation orientation, const StepContext& step) {
    SafeWrite::ReadHandle file = SafeWrite::ReadHandle::open(path);
    const Source source = open(path, file.read(), step);
    refuseInPlace(source, action);
    const QByteArray bytes = turned(source, orientation);
    step.report(0.8);
    step.poll();
    return replaceInPlace(file, bytes);
}

// ---- metadata removal, in place

FileOutcome stripMetadata(const QString& path, const StepContext& step) {
    SafeWrite::ReadHandle file = SafeWrite::ReadHandle::open(path);
    const Source source = open(path, file.read(), step);
    refuseInPlace(source, Act::imgStripMetadata);
    // A file that carries nothing is left as it is.
    if (source.metadata.isEmpty() && source.orientation.isIdentity()) return copyOutcome(source.path);

    QByteArray bytes;
    const ImageFormat format = source.probe.format;
    if (format == ImageFormat::jpeg) {
        bytes = source.orientation.isIdentity() ? source.bytes : turned(source, Orientation::identity());
        if (!ImageMetadata::strip(bytes)) throw ImageError(ImageError::Kind::unwritable);
    } else if ((format == ImageFormat::png || format == ImageFormat::webp) && source.orientation.isIdentity()) {
        bytes = source.bytes;
        if (!ImageMetadata::strip(bytes)) throw ImageError(ImageError::Kind::unwritable);
    } else {
        // Decoded and encoded anew without metadata: TIFF keeps its tags in the image's own
        // structure, HEIF is never saved from a read context, and turned PNG or WebP pixels
        // need a new file anyway. The ICC profile travels with the pixels.
        bytes = ImageFile::encode(upright(source, 0, 1), format, {kRewriteQuality, false});
    }
    step.report(0.8);
    step.poll();
    return replaceInPlace(file, bytes);
}

// ---- background removal

FileOutcome removeBackground(const QString& path, const StepContext& step) {
    const Source source = open(path, step);
    // The cut-out works on the picture, its mask and the picture it makes.
    const QImage pixels = upright(source, 0, 4);
    step.report(0.2);
    step.poll();
    const SubjectMask::Result cut = SubjectMask::cutOut(pixels);
    if (cut.outcome == SubjectMask::Outcome::noSubject) throw EngineError::failed(tr("被写体が見つかりませんでした"));
    if (cut.outcome != SubjectMask::Outcome::cutOut) throw EngineError::failed(tr("背景を削除できませんでした"));
    step.report(0.8);
    step.poll();
    const ImageMetadata metadata = metadataFor(source, cut.image);
    const QByteArray bytes = ImageFile::encode(cut.image, ImageFormat::png, {kCopyQuality, false}, &metadata);
    return copyOutcome(OutputNamer::create(path, QStringLiteral("png"), tr("背景なし"), bytes));
}

// ---- registration

using Work = std::function<FileOutcome(const QString&, const StepContext&)>;

void add(Registry& registry, std::string_view action, Work work, std::function<QString()> message) {
    registry.add(OperationEntry{
        .action = std::string(action),
        .kinds = {FileKind::image},
        .eachFile = std::move(work),
        .message = std::move(message),
    });
}

Work resizeTo(std::optional<double> share, std::int64_t longEdge) {
    return
        [share, longEdge](const QString& path, const StepContext& step) { return resize(path, share, longEdge, step); };
}

Work turnBy(std::string_view action, Orientation orientation) {
    return [action, orientation](const QString& path, const StepContext& step) {
        return turn(path, action, orientation, step);
    };
}

Work compressAt(const CompressionLevel& level) {
    return [&level](const QString& path, const StepContext& step) { return compress(path, level, step); };
}

}  // namespace

void registerImages(Registry& registry) {
    const struct {
        std::string_view action;
        ImageFormat format;
    } conversions[] = {
        {Act::toPNG, ImageFormat::png},
        {Act::toJPEG, ImageFormat::jpeg},
        {Act::toHEIC, ImageFormat::heif},
        {Act::toTIFF, ImageFormat::tiff},
    };
    for (const auto& c : conversions) {
        const ImageFormat format = c.format;
        add(
            registry, c.action,
            [format](const QString& path, const StepContext& step) { return convert(path, format, step); },
            [format] { return trf("%@ に変換しました", ImageFile::displayName(format)); });
    }

    const auto resized = [] { return tr("サイズを変更しました"); };
    add(registry, Act::imgResize50, resizeTo(0.5, 0), resized);
    add(registry, Act::imgResize25, resizeTo(0.25, 0), resized);
    add(registry, Act::imgResize2048, resizeTo(std::nullopt, 2048), resized);
    add(registry, Act::imgResize1080, resizeTo(std::nullopt, 1080), resized);
    add(registry, "img.resize.custom", resizeCustom, resized);

    const auto rotated = [] { return tr("回転しました"); };
    const auto flipped = [] { return tr("反転しました"); };
    add(registry, Act::imgRotateRight, turnBy(Act::imgRotateRight, Orientation::rotateRight()), rotated);
    add(registry, Act::imgRotateLeft, turnBy(Act::imgRotateLeft, Orientation::rotateLeft()), rotated);
    add(registry, Act::imgFlipH, turnBy(Act::imgFlipH, Orientation::flipHorizontal()), flipped);
    add(registry, Act::imgFlipV, turnBy(Act::imgFlipV, Orientation::flipVertical()), flipped);

    const auto compressed = [] { return tr("圧縮しました"); };
    add(registry, Act::imgCompressLight, compressAt(kLight), compressed);
    add(registry, Act::imgCompressStandard, compressAt(kStandard), compressed);
    add(registry, Act::imgCompressStrong, compressAt(kStrong), compressed);

    add(registry, Act::imgRemoveBackground, removeBackground, [] { return tr("背景を削除しました"); });
    add(registry, Act::imgStripMetadata, stripMetadata, [] { return tr("位置情報などを削除しました"); });
}

}  // namespace zelk
