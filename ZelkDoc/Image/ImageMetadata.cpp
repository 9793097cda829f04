/*
 * Reads, changes and writes back the Exif, IPTC and XMP of image files held in memory, through
 * exiv2. read() parses the bytes with open() and copies the three sets into a Data, and the
 * queries and describeNewPixels() work on that copy alone. writeInto() and strip() parse their
 * target afresh, replace or clear its metadata and leave the saving to commit(). Metadata bound
 * for re-encoded pixels has to pass through describeNewPixels() before writeInto(), or the old
 * orientation and sizes travel along. The XMP toolkit is shared by the whole process, so open()
 * and xmpPacket() run setUp() first.
 */
#include "ZelkDoc/Image/ImageMetadata.h"

#include <exiv2/exiv2.hpp>
#include <exiv2/webpimage.hpp>

#include "ZelkDoc/Image/Internal/Heif.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>

namespace zelk {

namespace {

// Its address is handed to the XMP toolkit, which keeps it for later calls; a function-local
// static exists before that first use and does not move.
std::mutex& xmpMutex() {
    static std::mutex mutex;
    return mutex;
}

// The XMP toolkit is shared by every thread and needs a lock; exiv2's own messages go
// nowhere (a damaged file is an ordinary outcome here). BMFF (HEIC) reading is off by default.
void setUp() {
    static std::once_flag once;
    // Threads that arrive during the first call wait here until it has finished, so none parses
    // with a half-initialised toolkit.
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(
            [](void* mutex, bool lock) {
                if (lock)
                    static_cast<std::mutex*>(mutex)->lock();
                else
                    static_cast<std::mutex*>(mutex)->unlock();
            },
            &xmpMutex());
        Exiv2::enableBMFF(true);
    });
}

using ImagePtr = Exiv2::Image::AutoPtr;

// A null result stands for empty data, an unknown format and a parse that threw alike; callers
// test get() before they use the image.
ImagePtr open(const QByteArray& file) {
    setUp();
    if (file.isEmpty()) return ImagePtr();
    try {
        ImagePtr image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.constData()),
                                                   static_cast<long>(file.size()));
        // Reading here also loads what the file already holds, so a later write keeps the parts
        // that the caller does not set or clear.
        if (image.get()) image->readMetadata();
        return image;
    } catch (const std::exception&) {
        return ImagePtr();
    }
}

// exiv2 can put metadata back into these.
bool writable(const Exiv2::Image& image) {
    switch (image.imageType()) {
        case Exiv2::ImageType::jpeg:
        case Exiv2::ImageType::png:
        case Exiv2::ImageType::tiff:
        case Exiv2::ImageType::webp:
            return true;
        // HEIF lands here too: enabling BMFF lets exiv2 read it, but writeInto() and strip()
        // answer false for it and leave the bytes as they were.
        default:
            return false;
    }
}

// Writes the image's metadata back and answers the whole file.
bool commit(Exiv2::Image& image, QByteArray& file) {
    try {
        image.writeMetadata();
        Exiv2::BasicIo& io = image.io();
        if (io.open() != 0) return false;
        // The size is taken after writeMetadata(), since new metadata makes the file longer or
        // shorter than the input.
        const auto size = static_cast<long>(io.size());
        if (size <= 0) return false;
        QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
        io.seek(0, Exiv2::BasicIo::beg);
        const long read = io.read(reinterpret_cast<Exiv2::byte*>(out.data()), size);
        io.close();
        if (read != size) return false;
        // Assigned only after a complete read, so every earlier failure leaves the caller's file
        // unchanged.
        file = std::move(out);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Tags that describe the old file's pixel layout, its own embedded blocks or its preview;
// none of them is true of new pixels.
constexpr std::array<std::string_view, 27> kLayoutKeys = {
    "Exif.Image.NewSubfileType",
    "Exif.Image.SubfileType",
    "Exif.Image.ImageWidth",
    "Exif.Image.ImageLength",
    "Exif.Image.BitsPerSample",
    "Exif.Image.Compression",
    "Exif.Image.PhotometricInterpretation",
    "Exif.Image.FillOrder",
    "Exif.Image.StripOffsets",
    "Exif.Image.SamplesPerPixel",
    "Exif.Image.RowsPerStrip",
    "Exif.Image.StripByteCounts",
    "Exif.Image.PlanarConfiguration",
    "Exif.Image.Predictor",
    "Exif.Image.TileWidth",
    "Exif.Image.TileLength",
    "Exif.Image.TileOffsets",
    "Exif.Image.TileByteCounts",
    "Exif.Image.SubIFDs",
    "Exif.Image.ExtraSamples",
    "Exif.Image.SampleFormat",
    "Exif.Image.JPEGInterchangeFormat",
    "Exif.Image.JPEGInterchangeFormatLength",
    "Exif.Image.InterColorProfile",
    "Exif.Image.XMLPacket",
    "Exif.Image.IPTCNAA",
    "Exif.Image.ImageResources",
};

constexpr std::array<std::string_view, 4> kXmpLayoutKeys = {
    "Xmp.tiff.ImageWidth",
    "Xmp.tiff.ImageLength",
    "Xmp.tiff.BitsPerSample",
    "Xmp.tiff.Compression",
};

}  // namespace

struct ImageMetadata::Data {
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    Exiv2::XmpData xmp;
    // Stays little-endian unless read() learns the source's order; exifBlock() and TIFF writing
    // use it.
    Exiv2::ByteOrder byteOrder = Exiv2::littleEndian;
};

// data_ is never null: the other methods dereference it without a check, and each constructor and
// assignment keeps it so.
ImageMetadata::ImageMetadata() : data_(std::make_unique<Data>()) {}
ImageMetadata::ImageMetadata(const ImageMetadata& other) : data_(std::make_unique<Data>(*other.data_)) {}
ImageMetadata& ImageMetadata::operator=(const ImageMetadata& other) {
    if (this != &other) *data_ = *other.data_;
    return *this;
}
ImageMetadata::ImageMetadata(ImageMetadata&& other) noexcept : data_(std::move(other.data_)) {
    // The moved-from object gets an empty Data, so it can still be queried or assigned to.
    other.data_ = std::make_unique<Data>();
}
ImageMetadata& ImageMetadata::operator=(ImageMetadata&& other) noexcept {
    // After the swap the other object holds this one's former metadata, not an empty set.
    std::swap(data_, other.data_);
    return *this;
}
ImageMetadata::~ImageMetadata() = default;

ImageMetadata ImageMetadata::read(const QByteArray& file) {
    ImageMetadata metadata;
    ImagePtr image = open(file);
    // exiv2 may be built without HEIF reading: the Exif block then comes from libheif.
    if ((!image.get() || image->exifData().empty()) && Heif::looksLikeHeif(file)) {
        const QByteArray exif = Heif::exif(file);
        if (!exif.isEmpty()) {
            try {
                metadata.data_->byteOrder = Exiv2::ExifParser::decode(
                    metadata.data_->exif, reinterpret_cast<const Exiv2::byte*>(exif.constData()),
                    static_cast<uint32_t>(exif.size()));
            } catch (const std::exception&) {
                // A decode that throws midway may have added some tags; they are dropped so that
                // the result is either whole or empty.
                metadata.data_->exif.clear();
            }
        }
        return metadata;
    }
    if (!image.get()) return metadata;
    metadata.data_->exif = image->exifData();
    metadata.data_->iptc = image->iptcData();
    metadata.data_->xmp = image->xmpData();
    // A format without a byte order of its own reports invalidByteOrder, and the default then
    // stands.
    if (image->byteOrder() != Exiv2::invalidByteOrder) metadata.data_->byteOrder = image->byteOrder();
    return metadata;
}

bool ImageMetadata::isEmpty() const { return data_->exif.empty() && data_->iptc.empty() && data_->xmp.empty(); }

int ImageMetadata::orientation() const {
    const auto it = data_->exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it == data_->exif.end() || it->count() == 0) return 1;
    const long value = it->toLong();
    // Exif defines 1 to 8 only: 6 is returned as 6, while 0 or 9 count as 1, upright.
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

// One GPS tag of any kind is enough, even one without coordinates; for XMP, rfind with position 0
// tests whether the key starts with the prefix.
bool ImageMetadata::hasLocation() const {
    for (const Exiv2::Exifdatum& datum : data_->exif)
        if (datum.groupName() == "GPSInfo") return true;
    for (const Exiv2::Xmpdatum& datum : data_->xmp)
        if (datum.key().rfind("Xmp.exif.GPS", 0) == 0) return true;
    return false;
}

bool ImageMetadata::hasThumbnail() const {
    Exiv2::ExifThumbC thumb(data_->exif);
    return thumb.copy().size_ > 0;
}

std::optional<QSize> ImageMetadata::pixelDimensions() const {
    const auto x = data_->exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension"));
    const auto y = data_->exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension"));
    // Both tags are needed: a width without a height gives nothing.
    if (x == data_->exif.end() || y == data_->exif.end()) return std::nullopt;
    return QSize(static_cast<int>(x->toLong()), static_cast<int>(y->toLong()));
}

// The prefix of the key picks the set to search. exiv2's key constructors throw on a malformed or
// unknown name, so such a key, like an absent tag, gives an empty string.
std::string ImageMetadata::value(const std::string& key) const {
    try {
        if (key.rfind("Exif.", 0) == 0) {
            const auto it = data_->exif.findKey(Exiv2::ExifKey(key));
            return it == data_->exif.end() ? std::string() : it->toString();
        }
        if (key.rfind("Iptc.", 0) == 0) {
            const auto it = data_->iptc.findKey(Exiv2::IptcKey(key));
            return it == data_->iptc.end() ? std::string() : it->toString();
        }
        if (key.rfind("Xmp.", 0) == 0) {
            const auto it = data_->xmp.findKey(Exiv2::XmpKey(key));
            return it == data_->xmp.end() ? std::string() : it->toString();
        }
    } catch (const std::exception&) {}
    return {};
}

// Removal comes first, then the values that hold for the new pixels. After a turned photo of
// orientation 6 is redrawn upright at 3000 x 4000, the Exif says orientation 1, 3000 and 4000; a
// leftover 6 would make viewers turn it again.
void ImageMetadata::describeNewPixels(QSize size) {
    Exiv2::ExifData& exif = data_->exif;
    Exiv2::ExifThumb(exif).erase();
    for (std::string_view key : kLayoutKeys) {
        const auto it = exif.findKey(Exiv2::ExifKey(std::string(key)));
        if (it != exif.end()) exif.erase(it);
    }
    for (std::string_view key : kXmpLayoutKeys) {
        const auto it = data_->xmp.findKey(Exiv2::XmpKey(std::string(key)));
        if (it != data_->xmp.end()) data_->xmp.erase(it);
    }
    // Tested after the removals, so a picture whose Exif was absent or held only layout tags does
    // not gain a new block.
    if (!exif.empty()) {
        // The index operator adds a missing tag, and the casts choose the stored type: a 16-bit
        // short here, 32-bit longs for the sizes.
        exif["Exif.Image.Orientation"] = static_cast<uint16_t>(1);
        exif["Exif.Photo.PixelXDimension"] = static_cast<uint32_t>(std::max(size.width(), 0));
        exif["Exif.Photo.PixelYDimension"] = static_cast<uint32_t>(std::max(size.height(), 0));
    }
    Exiv2::XmpData& xmp = data_->xmp;
    // Unlike in Exif, XMP properties are corrected only where they exist, and none is added.
    if (xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation")) != xmp.end()) xmp["Xmp.tiff.Orientation"] = "1";
    if (xmp.findKey(Exiv2::XmpKey("Xmp.exif.PixelXDimension")) != xmp.end())
        xmp["Xmp.exif.PixelXDimension"] = std::to_string(size.width());
    if (xmp.findKey(Exiv2::XmpKey("Xmp.exif.PixelYDimension")) != xmp.end())
        xmp["Xmp.exif.PixelYDimension"] = std::to_string(size.height());
}

// The three sets replace those of the target as a whole, so an empty one removes what was there.
// True means that the file was rewritten.
bool ImageMetadata::writeInto(QByteArray& file) const {
    ImagePtr image = open(file);
    if (!image.get() || !writable(*image)) return false;
    try {
        image->setExifData(data_->exif);
        image->setIptcData(data_->iptc);
        image->setXmpData(data_->xmp);
        if (image->imageType() == Exiv2::ImageType::tiff) image->setByteOrder(data_->byteOrder);
    } catch (const std::exception&) {
        return false;
    }
    return commit(*image, file);
}

// The block begins with the TIFF header, without the "Exif" marker that a JPEG segment puts before
// it.
QByteArray ImageMetadata::exifBlock() const {
    if (data_->exif.empty()) return {};
    try {
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, data_->byteOrder, data_->exif);
        // The constructor copies the bytes, so the result outlives the blob.
        return QByteArray(reinterpret_cast<const char*>(blob.data()), static_cast<qsizetype>(blob.size()));
    } catch (const std::exception&) {
        return {};
    }
}

QByteArray ImageMetadata::xmpPacket() const {
    if (data_->xmp.empty()) return {};
    // Metadata can reach this point without open() having run, and the encoder needs the
    // initialised toolkit.
    setUp();
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, data_->xmp, Exiv2::XmpParser::useCompactFormat) != 0) return {};
    return QByteArray::fromStdString(packet);
}

// A file that had no metadata is rewritten as well and answers true; false means unreadable, not
// writable or failed, with the file untouched.
bool ImageMetadata::strip(QByteArray& file) {
    ImagePtr image = open(file);
    if (!image.get() || !writable(*image)) return false;
    image->clearExifData();
    image->clearIptcData();
    image->clearXmpData();
    // The comment, such as a JPEG's COM segment, belongs to none of the three sets and has to be
    // cleared separately.
    image->clearComment();
    return commit(*image, file);
}

}  // namespace zelk
