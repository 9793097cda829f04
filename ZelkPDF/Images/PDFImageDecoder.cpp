// The image decoder: colour spaces, the coded path (JPEG, JPEG 2000), the sample path (raw,
// fax and JBIG2 samples), masks, and the choice between JPEG and PNG.

#include "ZelkPDF/Images/PDFImageDecoder.h"

#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkPDF/Content/Internal/Qpdf.h"
#include "ZelkPDF/Images/Internal/ImageParts.h"

#include <QSet>

#include <cmath>

namespace zelk {

using namespace PdfImages;

// ---------------------------------------------------------------------------------------
// Colour spaces

int PDFColorSpace::components() const {
    // Each alternative is picked at compile time, and whatever has no branch of its own falls into
    // the last one, so a new alternative counts as one component until it gets a branch. Indexed
    // is 1 whatever its base, because a pixel holds just a table index. The result sizes raw rows
    // in sampleBytes and samplesImage, so a wrong count shifts every row after the first.
    return std::visit(
        [](const auto& s) -> int {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, Icc>)
                return s.components;
            else if constexpr (std::is_same_v<T, DeviceN>)
                return s.count;
            else if constexpr (std::is_same_v<T, Rgb> || std::is_same_v<T, Lab>)
                return 3;
            else if constexpr (std::is_same_v<T, Cmyk>)
                return 4;
            else
                return 1;  // Indexed, Gray, Tint
        },
        value);
}

// Turns a name or array into one of the variant's alternatives. Only the base of an Indexed space
// recurses, with depth + 1, so an array that names itself as its base ends at depth 6 with nothing
// instead of looping.
std::optional<PDFColorSpace> PDFColorSpace::resolve(const PdfObjectRef& ref, int depth) {
    if (ref.isNull() || depth > 5) return std::nullopt;
    try {
        QPDFObjectHandle o = PdfObjects::object(ref);
        // The calibrated names collapse into the device spaces, so their white point and gamma
        // play no part later.
        if (const std::optional<std::string> n = PdfObjects::name(o)) {
            if (*n == "DeviceGray" || *n == "G" || *n == "CalGray") return PDFColorSpace{Gray{}};
            if (*n == "DeviceRGB" || *n == "RGB" || *n == "CalRGB") return PDFColorSpace{Rgb{}};
            if (*n == "DeviceCMYK" || *n == "CMYK") return PDFColorSpace{Cmyk{}};
            return std::nullopt;
        }
        if (!o.isArray() || o.getArrayNItems() < 1) return std::nullopt;
        const std::optional<std::string> family = PdfObjects::name(o.getArrayItem(0));
        if (!family) return std::nullopt;
        const int n = o.getArrayNItems();
        if (*family == "ICCBased") {
            QPDFObjectHandle s = n > 1 ? o.getArrayItem(1) : QPDFObjectHandle::newNull();
            if (!s.isStream()) return std::nullopt;
            // A missing /N becomes 0 and is refused here. iccOut relies on this: after testing for
            // 1 and 3 it takes what remains to be 4.
            const long long comps = PdfObjects::integer(s.getDict().getKey("/N")).value_or(0);
            if (comps != 1 && comps != 3 && comps != 4) return std::nullopt;
            Icc icc{static_cast<int>(comps), nullptr};
            const PdfObjects::StreamData data = PdfObjects::readStream(s, maxSmallStreamBytes);
            // A profile is kept only if its stream was read without a stop and its channel count
            // equals /N. Otherwise icc.space stays null and the space still resolves; iccOut then
            // goes by the component count alone.
            if (data.stop == PdfObjects::ReadStop::none)
                if (auto p = Profile::fromData(data.bytes); p && p->channels == icc.components)
                    icc.space = std::move(p);
            return PDFColorSpace{std::move(icc)};
        }
        if (*family == "Indexed" || *family == "I") {
            if (n < 4) return std::nullopt;
            // The base comes first, because without it the table bytes have no meaning. Nothing
            // from the base makes the whole space unresolved.
            std::optional<PDFColorSpace> base = resolve(PdfObjects::ref(o.getArrayItem(1)), depth + 1);
            if (!base) return std::nullopt;
            const std::optional<long long> hival = PdfObjects::integer(o.getArrayItem(2));
            // The bound of 255 matches the 8-bit index that samplesImage computes.
            if (!hival || *hival < 0 || *hival > 255) return std::nullopt;
            QPDFObjectHandle table = o.getArrayItem(3);
            std::string bytes;
            if (table.isString())
                bytes = table.getStringValue();
            else if (table.isStream())
                bytes = PdfObjects::readStream(table, maxSmallStreamBytes).bytes;
            // This keeps the promise that lookup is never empty. A table shorter than hival asks
            // for is accepted, since samplesImage reads 0 for entries past its end.
            if (bytes.empty()) return std::nullopt;
            Indexed ix;
            ix.base = std::make_shared<const PDFColorSpace>(std::move(*base));
            ix.hival = static_cast<int>(*hival);
            ix.lookup = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
            return PDFColorSpace{std::move(ix)};
        }
        if (*family == "CalRGB") return PDFColorSpace{Rgb{}};
        if (*family == "CalGray") return PDFColorSpace{Gray{}};
        if (*family == "Lab") return PDFColorSpace{Lab{}};
        // Only the fact that there is one ink is kept; the alternate space and the tint function
        // in the array are not read. samplesImage shows the ink as a shade of grey.
        if (*family == "Separation") return PDFColorSpace{Tint{}};
        if (*family == "DeviceN") {
            QPDFObjectHandle names = n > 1 ? o.getArrayItem(1) : QPDFObjectHandle::newNull();
            if (!names.isArray()) return std::nullopt;
            const int count = names.getArrayNItems();
            // One colorant behaves like Separation, so it becomes Tint here, and DeviceN built by
            // this function never has a count of 1.
            if (count == 1) return PDFColorSpace{Tint{}};
            return PDFColorSpace{DeviceN{count}};
        }
    } catch (const std::exception&) {}
    // Reached for an unknown family, and after an exception raised while reading the objects.
    return std::nullopt;
}

namespace PDFImageDecoder {

namespace {

// The sides are tested before the product, so the multiplication cannot overflow: at most
// 60,000,000 × 60,000,000 = 3.6e15, which fits in 64 bits. The order of the conditions matters.
bool withinLimit(long long w, long long h) {
    return w >= 1 && h >= 1 && w <= maxPixels && h <= maxPixels && w * h <= maxPixels;
}

bool validDepth(long long bpc) { return bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8 || bpc == 16; }

// Looks at the first pair alone: [1 0] is descending, [0 1] is not. An absent or too short array
// counts as not descending.
bool descending(const std::optional<std::vector<double>>& decode) {
    return decode && decode->size() >= 2 && (*decode)[0] > (*decode)[1];
}

// The bytes raw samples of this shape take.
std::size_t sampleBytes(long long width, long long height, long long comps, long long bpc) {
    // Rows are padded to whole bytes, so rounding up happens per row and not on the total: 10 × 3
    // pixels of 1 bit take 2 bytes a row and 6 in all, not 4.
    const long long rowBits = width * comps * bpc;
    return static_cast<std::size_t>((rowBits + 7) / 8) * static_cast<std::size_t>(height);
}

// Raw samples of a stream: CCITT and JBIG2 data decoded to 1-bit samples, general filters
// undone, at most `limit` bytes. Nothing for JPEG data or when decoding fails.
std::optional<std::string> rawSamples(const ImageData& data, int width, int height) {
    switch (data.codec) {
        case Codec::none:
            return data.bytes;
        case Codec::ccitt:
            return decodeCcitt(data.bytes, data.parms, width, height);
        case Codec::jbig2: {
            std::string globals;
            // Without a globals stream the string stays empty and the decoder is called all the
            // same.
            if (QPDFObjectHandle parms = data.parms; parms.isDictionary())
                if (QPDFObjectHandle g = parms.getKey("/JBIG2Globals"); g.isStream())
                    globals = PdfObjects::readStream(g, maxCodedBytes).bytes;
            return decodeJbig2(data.bytes, globals, width, height);
        }
        // JPEG and JPEG 2000 data end here, because callers send them to the Bitmap decoders
        // before asking for samples.
        default:
            return std::nullopt;
    }
}

QImage grayOf(const QImage& image) {
    return image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
}

// The image's soft mask or stencil mask as an 8-bit grey picture at its own size.
std::optional<QImage> softMask(QPDFObjectHandle dict) {
    // A soft mask wins over /Mask when both are streams. A /Mask that is no stream, such as an
    // array of colour ranges, yields nothing. The caller cannot tell "no mask" from "mask not
    // decodable": in both cases the image goes on without alpha.
    QPDFObjectHandle smask = dict.getKey("/SMask");
    QPDFObjectHandle mask = dict.getKey("/Mask");
    const bool soft = smask.isStream();
    QPDFObjectHandle stream = soft ? smask : mask;
    if (!stream.isStream()) return std::nullopt;
    QPDFObjectHandle md = stream.getDict();
    const std::optional<long long> w = PdfObjects::integer(md.getKey("/Width"));
    const std::optional<long long> h = PdfObjects::integer(md.getKey("/Height"));
    if (!w || !h || !withinLimit(*w, *h)) return std::nullopt;
    // The default depth depends on the kind of mask: 8 bits for a soft mask, 1 bit for a stencil.
    const long long bpc = PdfObjects::integer(md.getKey("/BitsPerComponent")).value_or(soft ? 8 : 1);
    if (!validDepth(bpc)) return std::nullopt;
    const std::optional<ImageData> data = readImageData(stream, sampleBytes(*w, *h, 1, bpc));
    if (!data) return std::nullopt;
    if (data->codec == Codec::dct || data->codec == Codec::jpx) {
        std::optional<Bitmap> bm = data->codec == Codec::dct ? decodeJpeg(data->bytes) : decodeJpx(data->bytes);
        if (!bm) return std::nullopt;
        std::optional<QImage> img = toSRGB(*bm);
        if (!img) return std::nullopt;
        return grayOf(*img);
    }
    const std::optional<std::string> samples = rawSamples(*data, static_cast<int>(*w), static_cast<int>(*h));
    if (!samples) return std::nullopt;
    std::optional<std::vector<double>> decode;
    // In a stencil, sample 0 marks the painted area, which must become alpha 255. Hence the range
    // (1, 0) by default: 0 gives 1.0 and so 255, 1 gives 0. A descending Decode array swaps the
    // roles, so (0, 1) is used then.
    if (soft)
        decode = numberArray(md, "/Decode");
    else
        decode = descending(numberArray(md, "/Decode")) ? std::vector<double>{0, 1} : std::vector<double>{1, 0};
    std::optional<QImage> img = samplesImage(*samples, static_cast<int>(*w), static_cast<int>(*h),
                                             static_cast<int>(bpc), PDFColorSpace{PDFColorSpace::Gray{}}, decode);
    if (!img) return std::nullopt;
    return grayOf(*img);
}

// The image with the mask, stretched over it, as its alpha.
std::optional<QImage> applyAlpha(const QImage& image, const QImage& mask) {
    if (image.isNull() || mask.isNull()) return std::nullopt;
    // The conversion gives each pixel room for alpha and works on a copy, so the caller's image is
    // unchanged.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    if (out.isNull()) return std::nullopt;
    // The mask is fitted to the image and never the reverse, so the colour pixels and the output
    // size stay as they are, even when the mask has the finer resolution.
    const QImage alpha =
        mask.size() == out.size() ? mask : mask.scaled(out.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (alpha.isNull()) return std::nullopt;
    out.setAlphaChannel(alpha);
    return out;
}

QImage inverted(const QImage& image) {
    QImage out = image.convertToFormat(QImage::Format_RGB888);
    out.invertPixels();
    return out;
}

}  // namespace

bool looksPhotographic(const QImage& image) {
    // The product is taken in 64 bits. An image of exactly 200 × 200 = 40,000 pixels is still not
    // a photo.
    if (static_cast<long long>(image.width()) * image.height() <= 40'000) return false;
    // Fast scaling picks existing pixels. Smooth scaling would blend neighbours into new colours
    // and push flat drawings over the threshold.
    QImage sample = image.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (sample.isNull()) return false;
    sample = sample.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (sample.isNull()) return false;
    QSet<QRgb> colours;
    for (int y = 0; y < sample.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(sample.constScanLine(y));
        // The mask drops the alpha byte, so pixels differing only there count as one colour.
        for (int x = 0; x < sample.width(); ++x) colours.insert(row[x] & 0x00FFFFFFu);
    }
    // The sample has 64 × 64 = 4096 pixels, so this asks for roughly one distinct colour in six.
    return colours.size() >= 701;
}

std::optional<Decoded> encode(const QImage& source, bool photo, bool hasAlpha) {
    QImage image = source;
    switch (image.format()) {
        case QImage::Format_Grayscale8:
        case QImage::Format_RGB888:
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
            break;
        default: {
            // Other colour models (bit maps, colour tables, deep formats) in 8-bit sRGB first.
            QImage redrawn =
                image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB888);
            // If the conversion fails, the source image goes to the encoder unchanged.
            if (!redrawn.isNull()) image = redrawn;
        }
    }
    // JPEG cannot carry alpha, so hasAlpha overrides photo.
    const DocImageFormat format = photo && !hasAlpha ? DocImageFormat::jpeg : DocImageFormat::png;
    const std::optional<QByteArray> bytes = ImageCodec::encode(image, format, 0.9);
    if (!bytes) return std::nullopt;
    return Decoded{*bytes, format, image.width(), image.height()};
}

std::optional<Decoded> decode(const ImagePlacement& placement) {
    // A stencil mask holds no colours of its own, just where the current fill colour goes.
    if (placement.isMask) return std::nullopt;
    try {
        QPDFObjectHandle stream = PdfObjects::object(placement.stream);
        if (!stream.isStream()) return std::nullopt;
        QPDFObjectHandle dict = stream.getDict();
        const std::optional<long long> w = PdfObjects::integer(dict.getKey("/Width"));
        const std::optional<long long> h = PdfObjects::integer(dict.getKey("/Height"));
        // Must come before readImageData and the int casts: the byte limit is computed from these
        // numbers, and the limit makes the casts lossless.
        if (!w || !h || !withinLimit(*w, *h)) return std::nullopt;
        const int width = static_cast<int>(*w), height = static_cast<int>(*h);

        // The colour space first: it fixes how many bytes raw samples may take.
        const PdfObjectRef csRef =
            placement.colorSpace.isNull() ? PdfObjects::ref(dict.getKey("/ColorSpace")) : placement.colorSpace;
        // An unresolved space is not an error yet, since JPEG and JPEG 2000 data carry their own
        // colour model. The sample path decides about it further down.
        const std::optional<PDFColorSpace> resolved = PDFColorSpace::resolve(csRef, 0);
        const long long bpc = PdfObjects::integer(dict.getKey("/BitsPerComponent")).value_or(8);
        const long long comps = resolved ? resolved->components() : 1;
        // A depth that is not valid is replaced by 8 just for this limit, because coded images do
        // not use the entry. The sample path refuses it later.
        const std::optional<ImageData> data =
            readImageData(stream, sampleBytes(*w, *h, comps, validDepth(bpc) ? bpc : 8));
        if (!data) return std::nullopt;
        const std::optional<QImage> mask = softMask(dict);
        const std::optional<std::vector<double>> decodeArray = numberArray(dict, "/Decode");

        if (data->codec == Codec::dct || data->codec == Codec::jpx) {
            const bool jpeg = data->codec == Codec::dct;
            // fromRawData wraps the bytes without copying, so the wrapper must not outlive data;
            // here it lasts for this call.
            if (!ImageCodec::isWithinLimits(
                    QByteArray::fromRawData(data->bytes.data(), static_cast<qsizetype>(data->bytes.size()))))
                return std::nullopt;
            if (jpeg) {
                const std::optional<JpegInfo> info = jpegInfo(data->bytes);
                if (!info) return std::nullopt;
                // The original bytes can be kept only when nothing has to change: no mask to add,
                // one or three components, and no descending Decode array. The size comes from the
                // JPEG header, not from /Width and /Height, so it matches the bytes returned.
                if (!mask && (info->components == 1 || info->components == 3) && !descending(decodeArray))
                    return Decoded{QByteArray(data->bytes.data(), static_cast<qsizetype>(data->bytes.size())),
                                   DocImageFormat::jpeg, info->width, info->height};
            }
            const std::optional<Bitmap> bm = jpeg ? decodeJpeg(data->bytes) : decodeJpx(data->bytes);
            if (!bm) return std::nullopt;
            std::optional<QImage> img = toSRGB(*bm);
            if (!img) return std::nullopt;
            if (descending(decodeArray) && bm->model == Bitmap::Model::cmyk) img = inverted(*img);
            if (mask) {
                img = applyAlpha(*img, *mask);
                if (!img) return std::nullopt;
            }
            // Coded pictures count as photos without sampling their colours, so they become JPEG,
            // or PNG once a mask has given them alpha.
            return encode(*img, true, mask.has_value());
        }

        if (!validDepth(bpc)) return std::nullopt;
        PDFColorSpace space = resolved ? *resolved : PDFColorSpace{PDFColorSpace::Gray{}};
        // Without a usable colour space only 1-bit data is accepted, read as grey, which suits fax
        // and JBIG2 images.
        if (!resolved && bpc != 1) return std::nullopt;
        const std::optional<std::string> samples = rawSamples(*data, width, height);
        if (!samples) return std::nullopt;
        std::optional<QImage> img = samplesImage(*samples, width, height, static_cast<int>(bpc), space, decodeArray);
        if (!img) return std::nullopt;
        // Unlike the coded path, a failure to apply the mask keeps the unmasked picture here.
        if (mask)
            if (std::optional<QImage> masked = applyAlpha(*img, *mask)) img = std::move(masked);
        // An Indexed image has at most 256 colours and could not reach 701, so it is ruled out
        // before any sampling, as are depths of 1 and 2 bits.
        const bool photo =
            !std::holds_alternative<PDFColorSpace::Indexed>(space.value) && bpc >= 4 && looksPhotographic(*img);
        return encode(*img, photo, mask.has_value());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace PDFImageDecoder

}  // namespace zelk
