#pragma once
// The Exif, IPTC and XMP metadata of an image file (exiv2 behind it), carried from a source
// into a new file with the changes that new pixels need, or removed from a file.
//
// exiv2 writes JPEG, PNG, TIFF and WebP. It reads HEIC but cannot write it: a HEIC output
// gets the blocks through exifBlock() and xmpPacket() and is built by the HEIF encoder.
// Every function may be called from any thread.

#include <QByteArray>
#include <QSize>

#include <memory>
#include <optional>
#include <string>

namespace zelk {

class ImageMetadata {
public:
    ImageMetadata();
    ImageMetadata(const ImageMetadata&);
    ImageMetadata& operator=(const ImageMetadata&);
    ImageMetadata(ImageMetadata&&) noexcept;
    ImageMetadata& operator=(ImageMetadata&&) noexcept;
    ~ImageMetadata();

    // What the file carries; empty when it carries nothing or exiv2 cannot read the format.
    static ImageMetadata read(const QByteArray& file);

    bool isEmpty() const;
    // The Exif orientation 1...8; 1 when absent or out of range.
    int orientation() const;
    bool hasLocation() const;
    bool hasThumbnail() const;
    // Exif PixelXDimension and PixelYDimension, when both are present.
    std::optional<QSize> pixelDimensions() const;
    // The text of one Exif, IPTC or XMP entry ("Exif.Image.Make"); empty when absent.
    std::string value(const std::string& key) const;

    // Describes new pixels of `size` that are already upright: orientation 1 (Exif and XMP),
    // the pixel dimensions set, the thumbnail and the tags of the old pixel layout dropped.
    void describeNewPixels(QSize size);

    // Puts this metadata into an encoded file, replacing what it carried; its ICC profile
    // stays. False when exiv2 cannot write the format or the file; the bytes are then as
    // they were.
    bool writeInto(QByteArray& file) const;

    // The Exif block from its TIFF header on, and the XMP packet; empty when absent.
    QByteArray exifBlock() const;
    QByteArray xmpPacket() const;

    // Removes Exif, IPTC, XMP and the comment from an encoded file; the ICC profile stays.
    // False when exiv2 cannot write the format or the file (the bytes are then unchanged).
    static bool strip(QByteArray& file);

private:
    struct Data;
    std::unique_ptr<Data> data_;
};

}  // namespace zelk
