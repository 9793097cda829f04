#pragma once
// The pieces of PDF image decoding, for the .cpp files of ZelkPDF/Images and their tests:
// stream data with its image codec, the codecs (libjpeg, OpenJPEG, libtiff's fax decoder,
// jbig2dec), the sample unpacker and the colour conversion to sRGB (lcms2 for profiles).

#include "ZelkPDF/Images/PDFImageDecoder.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <lcms2.h>

#include <QImage>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelk {

struct PDFColorSpace::Profile {
    cmsHPROFILE handle = nullptr;
    // Samples per pixel of the profile's colour space.
    int channels = 0;

    Profile() = default;
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;
    ~Profile();

    // The profile of ICC data; nothing when lcms2 cannot read it.
    static std::shared_ptr<const Profile> fromData(const std::string& icc);
};

namespace PdfImages {

// Coded image data (JPEG, JPEG 2000, fax, JBIG2) behind other filters is read up to this
// many bytes; raw samples up to the size that width, height and depth give.
inline constexpr std::size_t maxCodedBytes = 64u << 20;
// ICC profiles and lookup tables.
inline constexpr std::size_t maxSmallStreamBytes = 16u << 20;

// Pixels before they are brought to sRGB: 8 bits a channel, rows without padding.
struct Bitmap {
    enum class Model { gray, rgb, cmyk, profile };
    int width = 0;
    int height = 0;
    Model model = Model::gray;
    int channels = 1;
    std::vector<std::uint8_t> data;
    // With Model::profile.
    std::shared_ptr<const PDFColorSpace::Profile> profile;
};

// The image codec a stream's data is left in.
enum class Codec { none, dct, jpx, ccitt, jbig2 };

struct ImageData {
    // The data with every general filter undone (all of them for Codec::none).
    std::string bytes;
    Codec codec = Codec::none;
    // The decode parameters of the codec's filter (a dictionary or null).
    QPDFObjectHandle parms;
};

// The stream's data, decoded up to its image codec: at most `rawLimit` bytes of raw samples,
// `maxCodedBytes` of coded data, inflation stopping there. Nothing when a filter is unknown or
// the data cannot be read.
std::optional<ImageData> readImageData(QPDFObjectHandle stream, std::size_t rawLimit);

// JPEG: the header's facts without decoding, and the pixels (grey, RGB or CMYK as ink,
// Adobe's inverted CMYK and YCCK turned the right way). Refused beyond maxPixels.
struct JpegInfo {
    int width = 0;
    int height = 0;
    int components = 0;
};
std::optional<JpegInfo> jpegInfo(const std::string& data);
std::optional<Bitmap> decodeJpeg(const std::string& data);

// JPEG 2000 (JP2 file or bare code stream): grey, RGB or CMYK pixels at 8 bits; refused beyond
// maxPixels from the header.
std::optional<Bitmap> decodeJpx(const std::string& data);

// Fax data (Group 3 or 4) and JBIG2 data as 1-bit PDF samples of width × height (0 black,
// rows padded to bytes). Rows the data does not reach are white.
std::optional<std::string> decodeCcitt(const std::string& data, QPDFObjectHandle parms, int width, int height);
std::optional<std::string> decodeJbig2(const std::string& data, const std::string& globals, int width, int height);

// Raw samples unpacked to 8-bit grey, RGB, CMYK or profile pixels and brought to sRGB (grey
// stays grey). Nothing when the data does not hold one row or the space has no components.
std::optional<QImage> samplesImage(const std::string& data, int width, int height, int bpc, const PDFColorSpace& space,
                                   const std::optional<std::vector<double>>& decode);

// sRGB of L*, a*, b* (reference white D50).
struct RGB8 {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const RGB8&) const = default;
};
RGB8 labToRGB(double l, double a, double b);

// Grey and RGB pixels as they are; CMYK and profile pixels converted to RGB.
std::optional<QImage> toSRGB(const Bitmap& bitmap);

// Every element a finite number; nothing when the entry is no array or one element is not.
std::optional<std::vector<double>> numberArray(QPDFObjectHandle dict, const char* key);

}  // namespace PdfImages

}  // namespace zelk
