#include "ZelkPDF/Operations/PdfCompress.h"

#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPlatform/Pdf/PdfNative.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QColorSpace>
#include <QImage>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <unordered_set>
#include <vector>

#include <jpeglib.h>

namespace zelk::PdfCompress {

namespace {

// Levels of forms inside forms followed to find images.
constexpr int kMaxFormDepth = 32;
// Below this share of the pixels a picture is not scaled (the saving would not pay for the
// second generation of resampling).
constexpr double kMinScale = 0.9;

// The largest page an image is shown on, in inches, its sides sorted.
struct Extent {
    double longSide = 0;
    double shortSide = 0;
};

void collect(QPDFObjectHandle resources, const Extent& page, std::map<QPDFObjGen, Extent>& images,
             std::set<QPDFObjGen>& forms, int depth) {
    if (depth > kMaxFormDepth || !resources.isDictionary()) return;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) return;
    for (const std::string& key : xobjects.getKeys()) {
        QPDFObjectHandle x = xobjects.getKey(key);
        if (!x.isStream() || !x.isIndirect()) continue;
        QPDFObjectHandle subtype = x.getDict().getKey("/Subtype");
        if (subtype.isNameAndEquals("/Image")) {
            Extent& e = images[x.getObjGen()];
            e.longSide = std::max(e.longSide, page.longSide);
            e.shortSide = std::max(e.shortSide, page.shortSide);
        } else if (subtype.isNameAndEquals("/Form") && forms.insert(x.getObjGen()).second) {
            collect(x.getDict().getKey("/Resources"), page, images, forms, depth + 1);
        }
    }
}

// Components of a colour space we re-encode: grey or RGB, directly or ICC-based; 0 otherwise.
int componentsOf(QPDFObjectHandle space) {
    if (space.isNameAndEquals("/DeviceRGB")) return 3;
    if (space.isNameAndEquals("/DeviceGray")) return 1;
    if (space.isArray() && space.getArrayNItems() == 2 && space.getArrayItem(0).isNameAndEquals("/ICCBased")) {
        QPDFObjectHandle profile = space.getArrayItem(1);
        if (!profile.isStream()) return 0;
        QPDFObjectHandle n = profile.getDict().getKey("/N");
        if (n.isInteger() && (n.getIntValue() == 1 || n.getIntValue() == 3)) return static_cast<int>(n.getIntValue());
    }
    return 0;
}

// The single filter of the stream ("/DCTDecode"), "" for none, nothing for a chain.
std::optional<std::string> singleFilter(QPDFObjectHandle dict) {
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (filter.isNull()) return std::string();
    if (filter.isName()) return filter.getName();
    if (filter.isArray() && filter.getArrayNItems() == 1 && filter.getArrayItem(0).isName())
        return filter.getArrayItem(0).getName();
    return std::nullopt;
}

QByteArray bytesOf(const std::shared_ptr<Buffer>& buffer) {
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

// More than 700 colours among 64 x 64 samples of a picture of more than 40,000 pixels.
bool looksPhotographic(const QImage& image) {
    if (static_cast<std::int64_t>(image.width()) * image.height() <= 40000) return false;
    std::unordered_set<QRgb> colours;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            colours.insert(image.pixel(x * image.width() / 64, y * image.height() / 64));
            if (colours.size() > 700) return true;
        }
    return false;
}

std::optional<ImageJob> jobFor(QPDFObjectHandle image, const Extent& extent, const Level& level) {
    QPDFObjectHandle dict = image.getDict();
    if (dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue()) return std::nullopt;
    if (dict.hasKey("/Mask") || dict.hasKey("/Decode") || dict.hasKey("/SMaskInData")) return std::nullopt;
    QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
    if (!bits.isInteger() || bits.getIntValue() != 8) return std::nullopt;
    QPDFObjectHandle w = dict.getKey("/Width"), h = dict.getKey("/Height");
    if (!w.isInteger() || !h.isInteger()) return std::nullopt;
    const long long width = w.getIntValue(), height = h.getIntValue();
    if (width < 1 || height < 1 || !SafeInt::isReasonablePixelSize(width, height, SafeInt::maxImagePixels))
        return std::nullopt;
    const int components = componentsOf(dict.getKey("/ColorSpace"));
    if (components == 0) return std::nullopt;
    const std::optional<std::string> filter = singleFilter(dict);
    if (!filter || (*filter != "/DCTDecode" && *filter != "/FlateDecode" && !filter->empty())) return std::nullopt;

    ImageJob job;
    job.object = image.getObjectID();
    job.generation = image.getGeneration();
    job.width = static_cast<int>(width);
    job.height = static_cast<int>(height);
    job.components = components;
    job.quality = level.quality;
    job.jpeg = *filter == "/DCTDecode";
    const QByteArray raw = bytesOf(image.getRawStreamData());
    job.stored = job.jpeg ? raw : bytesOf(image.getStreamData(qpdf_dl_generalized));
    job.storedSize = raw.size();
    if (!job.jpeg && job.stored.size() != static_cast<qsizetype>(width * height * components)) return std::nullopt;

    // Enough pixels for the level's resolution along both sides of the largest page, the
    // picture's long side taken along the page's long side.
    const double longPixels = static_cast<double>(std::max(width, height));
    const double shortPixels = static_cast<double>(std::min(width, height));
    const double scale =
        std::min(1.0, std::max(level.dpi * extent.longSide / longPixels, level.dpi * extent.shortSide / shortPixels));
    if (scale < kMinScale) {
        job.targetWidth = static_cast<int>(SafeInt::round(static_cast<double>(width) * scale, 1, width));
        job.targetHeight = static_cast<int>(SafeInt::round(static_cast<double>(height) * scale, 1, height));
    } else {
        job.targetWidth = job.width;
        job.targetHeight = job.height;
    }
    return job;
}

// ---------------------------------------------------------------------------------------
// A JPEG kept at its size is re-encoded a band of rows at a time, straight from the decoder
// into the encoder: no whole picture is held in memory, and it is encoded as the picture
// codec would encode the decoded picture (same samples, quality, density and profile).

// Rows handed from the decoder to the encoder at a time.
constexpr int kBandRows = 16;

enum class Transcoded { done, notSmaller, notHandled };

// Everything the re-encoding keeps across a jump out of libjpeg: plain data owned by the
// caller's frame.
struct Transcoding {
    jpeg_error_mgr errors;
    jpeg_decompress_struct source;
    jpeg_compress_struct target;
    jpeg_destination_mgr destination;
    std::jmp_buf jump;
    Transcoded abandoned = Transcoded::notHandled;  // what a jump means
    const unsigned char* in = nullptr;
    unsigned long inSize = 0;
    int width = 0, height = 0, components = 0, quality = 0;
    unsigned char* band = nullptr;  // kBandRows rows of width * components
    unsigned char* out = nullptr;   // room for one byte less than the stored stream
    std::size_t outCapacity = 0;
    std::size_t written = 0;
    JOCTET* profile = nullptr;  // the source's ICC profile, from libjpeg's malloc
    unsigned int profileSize = 0;
};

Transcoding& transcodingOf(j_common_ptr cinfo) {
    // The error manager is the first member: the struct's address is the manager's.
    return *reinterpret_cast<Transcoding*>(cinfo->err);
}

[[noreturn]] void transcodeFail(j_common_ptr cinfo) { std::longjmp(transcodingOf(cinfo).jump, 1); }
void transcodeQuiet(j_common_ptr, int) {}

void destinationStart(j_compress_ptr cinfo) {
    Transcoding& t = transcodingOf(reinterpret_cast<j_common_ptr>(cinfo));
    t.destination.next_output_byte = t.out;
    t.destination.free_in_buffer = t.outCapacity;
}
// The output filled the room of a smaller stream: no need to finish it.
boolean destinationFull(j_compress_ptr cinfo) {
    Transcoding& t = transcodingOf(reinterpret_cast<j_common_ptr>(cinfo));
    t.abandoned = Transcoded::notSmaller;
    std::longjmp(t.jump, 1);
}
void destinationEnd(j_compress_ptr cinfo) {
    Transcoding& t = transcodingOf(reinterpret_cast<j_common_ptr>(cinfo));
    t.written = t.outCapacity - t.destination.free_in_buffer;
}

// The picture codec keeps a source profile only when it can read it.
bool profileUsable(const JOCTET* data, unsigned int size) {
    return QColorSpace::fromIccProfile(
               QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)))
        .isValid();
}

// Only `t` lives across the jumps; each libjpeg object is destroyed on every path.
Transcoded transcode(Transcoding& t) {
    jpeg_decompress_struct& source = t.source;
    jpeg_compress_struct& target = t.target;
    // Destroying an object never created is a no-op for libjpeg.
    std::memset(&source, 0, sizeof source);
    std::memset(&target, 0, sizeof target);
    source.err = target.err = jpeg_std_error(&t.errors);
    t.errors.error_exit = transcodeFail;
    t.errors.emit_message = transcodeQuiet;
    if (setjmp(t.jump)) {
        jpeg_destroy_compress(&target);
        jpeg_destroy_decompress(&source);
        return t.abandoned;
    }
    jpeg_create_decompress(&source);
    jpeg_mem_src(&source, t.in, t.inSize);
    jpeg_save_markers(&source, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&source, TRUE);
    const bool plain = (t.components == 1 && source.num_components == 1 && source.jpeg_color_space == JCS_GRAYSCALE) ||
                       (t.components == 3 && source.num_components == 3 &&
                        (source.jpeg_color_space == JCS_YCbCr || source.jpeg_color_space == JCS_RGB));
    if (!plain || source.image_width != static_cast<JDIMENSION>(t.width) ||
        source.image_height != static_cast<JDIMENSION>(t.height)) {
        jpeg_destroy_decompress(&source);
        return Transcoded::notHandled;
    }
    const bool profile =
        jpeg_read_icc_profile(&source, &t.profile, &t.profileSize) && profileUsable(t.profile, t.profileSize);
    source.out_color_space = t.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&source);

    jpeg_create_compress(&target);
    t.destination.init_destination = destinationStart;
    t.destination.empty_output_buffer = destinationFull;
    t.destination.term_destination = destinationEnd;
    target.dest = &t.destination;
    target.image_width = source.output_width;
    target.image_height = source.output_height;
    target.input_components = t.components;
    target.in_color_space = t.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&target);
    if (source.saw_JFIF_marker && (source.density_unit == 1 || source.density_unit == 2)) {
        target.density_unit = source.density_unit;
        target.X_density = source.X_density;
        target.Y_density = source.Y_density;
    }
    jpeg_set_quality(&target, t.quality, TRUE);
    jpeg_start_compress(&target, TRUE);
    if (profile) jpeg_write_icc_profile(&target, t.profile, t.profileSize);

    const std::size_t row = static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.components);
    JSAMPROW rows[kBandRows];
    for (int i = 0; i < kBandRows; ++i) rows[i] = t.band + row * static_cast<std::size_t>(i);
    while (source.output_scanline < source.output_height) {
        const JDIMENSION n = jpeg_read_scanlines(&source, rows, kBandRows);
        jpeg_write_scanlines(&target, rows, n);
    }
    jpeg_finish_compress(&target);
    jpeg_finish_decompress(&source);
    jpeg_destroy_compress(&target);
    jpeg_destroy_decompress(&source);
    return Transcoded::done;
}

// The JPEG `stored` re-encoded at `quality` when that is smaller than `storedSize`; nothing
// when it is not; `notHandled` for what the picture codec has to decode (other colour
// spaces, a size that differs from the image's dictionary, a damaged stream).
std::pair<Transcoded, QByteArray> reencodeJpeg(const QByteArray& stored, qsizetype storedSize, int width, int height,
                                               int components, double quality) {
    if (storedSize < 2) return {Transcoded::notSmaller, {}};
    std::vector<unsigned char> band(static_cast<std::size_t>(width) * static_cast<std::size_t>(components) * kBandRows);
    QByteArray out(storedSize - 1, Qt::Uninitialized);
    Transcoding t;
    t.in = reinterpret_cast<const unsigned char*>(stored.constData());
    t.inSize = static_cast<unsigned long>(stored.size());
    t.width = width;
    t.height = height;
    t.components = components;
    t.quality = static_cast<int>(SafeInt::round(quality * 100.0, 0, 100));
    t.band = band.data();
    t.out = reinterpret_cast<unsigned char*>(out.data());
    t.outCapacity = static_cast<std::size_t>(out.size());
    const Transcoded outcome = transcode(t);
    std::free(t.profile);
    if (outcome != Transcoded::done) return {outcome, {}};
    out.truncate(static_cast<qsizetype>(t.written));
    return {Transcoded::done, std::move(out)};
}

}  // namespace

std::optional<QByteArray> ImageJob::run() const {
    QImage image;
    if (jpeg && targetWidth == width && targetHeight == height) {
        auto [outcome, bytes] = reencodeJpeg(stored, storedSize, width, height, components, quality);
        if (outcome == Transcoded::done) return std::move(bytes);
        if (outcome == Transcoded::notSmaller) return std::nullopt;
    }
    if (jpeg) {
        std::optional<QImage> decoded = ImageCodec::decode(stored);
        if (!decoded || decoded->width() != width || decoded->height() != height) return std::nullopt;
        image = std::move(*decoded);
    } else {
        image = QImage(width, height, components == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
        if (image.isNull()) return std::nullopt;
        const auto row = static_cast<qsizetype>(width) * components;
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), stored.constData() + y * row, static_cast<size_t>(row));
        // Drawings and screenshots keep their sharp edges.
        if (!looksPhotographic(image)) return std::nullopt;
    }
    if (targetWidth != width || targetHeight != height)
        image = image.scaled(targetWidth, targetHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image = image.convertToFormat(components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    std::optional<QByteArray> encoded = ImageCodec::encode(image, DocImageFormat::jpeg, quality);
    if (!encoded || encoded->size() >= storedSize) return std::nullopt;
    return encoded;
}

Plan plan(PdfDocument& document, const Level& level) {
    Plan made;
    QPDF* qpdf = PdfNative::qpdf(document);
    if (!qpdf) return made;
    try {
        QPDFPageDocumentHelper(*qpdf).pushInheritedAttributesToPage();
        std::map<QPDFObjGen, Extent> images;
        std::set<QPDFObjGen> forms;
        for (int i = 0; i < document.pageCount(); ++i) {
            const PdfPage page = *document.page(i);
            const Size size = page.cropBox().size;
            const Extent extent{std::max(size.width, size.height) / 72, std::min(size.width, size.height) / 72};
            collect(PdfNative::pageObject(page).getObjectHandle().getKey("/Resources"), extent, images, forms, 0);
        }
        for (const auto& [objGen, extent] : images) {
            QPDFObjectHandle image = qpdf->getObject(objGen);
            try {
                if (std::optional<ImageJob> job = jobFor(image, extent, level)) made.jobs.push_back(std::move(*job));
            } catch (const std::exception&) {
                // An image whose data cannot be read stays as it is.
            }
        }
    } catch (const std::exception&) {
        made.jobs.clear();
    }
    return made;
}

QByteArray apply(PdfDocument& document, const Plan& plan, const std::vector<std::optional<QByteArray>>& results) {
    QPDF* qpdf = PdfNative::qpdf(document);
    if (!qpdf || results.size() != plan.jobs.size()) return {};
    try {
        for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
            if (!results[i]) continue;
            const ImageJob& job = plan.jobs[i];
            QPDFObjectHandle image = qpdf->getObject(job.object, job.generation);
            image.replaceStreamData(std::string(results[i]->constData(), static_cast<size_t>(results[i]->size())),
                                    QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
            QPDFObjectHandle dict = image.getDict();
            dict.replaceKey("/Width", QPDFObjectHandle::newInteger(job.targetWidth));
            dict.replaceKey("/Height", QPDFObjectHandle::newInteger(job.targetHeight));
            dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
            dict.removeKey("/DecodeParms");
        }
        QPDFWriter writer(*qpdf);
        writer.setOutputMemory();
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.setCompressStreams(true);
        writer.setRecompressFlate(true);
        writer.setDecodeLevel(qpdf_dl_generalized);
        // Decoding streams makes the writer drop the encryption it would otherwise keep.
        if (qpdf->isEncrypted()) writer.copyEncryptionParameters(*qpdf);
        writer.write();
        return bytesOf(writer.getBufferSharedPointer());
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace zelk::PdfCompress
