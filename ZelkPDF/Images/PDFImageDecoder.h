#pragma once
// One image XObject drawn on a PDF page made into a picture a document can hold: PNG or
// JPEG bytes with their pixel size. The image's colour space is resolved, its Decode array
// and masks applied, its colour brought to sRGB; plain grey and RGB JPEG data passes through
// untouched. Images and masks are limited to 60,000,000 pixels (each side and the product),
// checked before any pixel is decoded, also for the sizes that JPEG, JPEG 2000 and JBIG2
// data declare. No state: every function may be called from any thread, on images of a
// document that stays open meanwhile.

#include "ZelkDoc/Model/DocModel.h"
#include "ZelkPDF/Content/GraphicsScanner.h"
#include "ZelkPDF/Content/PdfObjectRef.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace zelk {

// A colour space resolved from PDF objects.
struct PDFColorSpace {
    // An embedded ICC profile made usable; defined with the colour code.
    struct Profile;

    struct Icc {
        // The profile stream's /N: 1, 3 or 4.
        int components = 0;
        // None when the profile could not be read or has another number of components.
        std::shared_ptr<const Profile> space;
    };
    struct Indexed {
        std::shared_ptr<const PDFColorSpace> base;
        int hival = 0;
        // Never empty.
        std::shared_ptr<const std::vector<std::uint8_t>> lookup;
    };
    struct DeviceN {
        // The number of colorants, never 1.
        int count = 0;
    };
    struct Gray {};
    struct Rgb {};
    struct Cmyk {};
    struct Lab {};
    // Separation, and DeviceN with one colorant.
    struct Tint {};

    std::variant<Icc, Indexed, DeviceN, Gray, Rgb, Cmyk, Lab, Tint> value;

    // Samples per pixel in image data.
    int components() const;

    // A colour-space name or array; nothing for what cannot be read, for nesting deeper than
    // 5 (the top level is depth 0) and for names other than the device and calibrated ones.
    static std::optional<PDFColorSpace> resolve(const PdfObjectRef& object, int depth);
};

namespace PDFImageDecoder {

inline constexpr std::int64_t maxPixels = 60'000'000;

struct Decoded {
    QByteArray data;
    DocImageFormat format = DocImageFormat::png;
    // The size of the encoded image: the image's own, never its size on the page.
    int width = 0;
    int height = 0;

    bool operator==(const Decoded&) const = default;
};

// The picture of the placement; nothing when it cannot be decoded (and for stencil masks).
std::optional<Decoded> decode(const ImagePlacement& placement);

// More than 40,000 pixels, and more than 700 distinct colours in a 64 × 64 sample.
bool looksPhotographic(const QImage& image);

// JPEG at quality 0.9 for a photo without alpha, PNG otherwise; other colour models are
// brought to sRGB first.
std::optional<Decoded> encode(const QImage& image, bool photo, bool hasAlpha);

}  // namespace PDFImageDecoder

}  // namespace zelk
