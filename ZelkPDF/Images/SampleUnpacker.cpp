// Raw PDF image samples unpacked to 8-bit pixels: 1 to 16 bits a component, decode ranges,
// every colour space, rows the data does not reach left white; and the conversion to sRGB.

#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPDF/Images/Internal/ImageParts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zelk {

// The profile owns its handle. Copying is deleted, so the handle is closed once, when the last
// shared pointer lets go.
PDFColorSpace::Profile::~Profile() {
    if (handle) cmsCloseProfile(handle);
}

std::shared_ptr<const PDFColorSpace::Profile> PDFColorSpace::Profile::fromData(const std::string& icc) {
    // lcms2 takes a 32-bit length, so a larger string would be cut by the cast below.
    if (icc.empty() || icc.size() > 0xFFFFFFFFu) return nullptr;
    cmsHPROFILE h = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    if (!h) return nullptr;
    auto p = std::make_shared<Profile>();
    p->handle = h;
    // The count follows from the colour space in the profile's header, for example 3 for RGB.
    // resolve compares it with /N before using the profile.
    p->channels = static_cast<int>(cmsChannelsOf(cmsGetColorSpace(h)));
    return p;
}

namespace PdfImages {

namespace {

using Model = Bitmap::Model;

// Scales 0 to 1 onto 0 to 255 with rounding and the bounds 0 and 255: 1/3 gives 85.
std::uint8_t byteOf(double v) { return static_cast<std::uint8_t>(SafeInt::round(v * 255.0, 0, 255)); }

// The layout that `space` unpacks to.
struct Out {
    Model model = Model::gray;
    int channels = 1;
    // Set only together with Model::profile; toSRGB refuses that model without it.
    std::shared_ptr<const PDFColorSpace::Profile> profile;
};

// Without a usable profile the component count picks the device model: 1 is grey, 3 is RGB, 4 is
// CMYK.
Out iccOut(const PDFColorSpace::Icc& icc) {
    if (icc.space) return {Model::profile, icc.components, icc.space};
    if (icc.components == 1) return {Model::gray, 1, nullptr};
    if (icc.components == 3) return {Model::rgb, 3, nullptr};
    return {Model::cmyk, 4, nullptr};
}

// Fixes model and channels before unpacking. The channels may differ from the samples per pixel:
// an Indexed pixel has one sample but takes as many channels as its base, since each table entry
// is written out whole.
Out outFor(const PDFColorSpace& space) {
    return std::visit(
        [](const auto& s) -> Out {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, PDFColorSpace::Gray> || std::is_same_v<T, PDFColorSpace::Tint>)
                return {Model::gray, 1, nullptr};
            else if constexpr (std::is_same_v<T, PDFColorSpace::Rgb> || std::is_same_v<T, PDFColorSpace::Lab>)
                return {Model::rgb, 3, nullptr};
            else if constexpr (std::is_same_v<T, PDFColorSpace::Cmyk>)
                return {Model::cmyk, 4, nullptr};
            else if constexpr (std::is_same_v<T, PDFColorSpace::Icc>)
                return iccOut(s);
            else if constexpr (std::is_same_v<T, PDFColorSpace::DeviceN>)
                return s.count >= 4   ? Out{Model::cmyk, 4, nullptr}
                       : s.count == 3 ? Out{Model::rgb, 3, nullptr}
                                      : Out{Model::gray, 1, nullptr};
            else {  // Indexed: by its base
                const PDFColorSpace& base = *s.base;
                if (std::holds_alternative<PDFColorSpace::Gray>(base.value) ||
                    std::holds_alternative<PDFColorSpace::Tint>(base.value))
                    return {Model::gray, 1, nullptr};
                if (std::holds_alternative<PDFColorSpace::Cmyk>(base.value)) return {Model::cmyk, 4, nullptr};
                if (const auto* icc = std::get_if<PDFColorSpace::Icc>(&base.value)) return iccOut(*icc);
                return {Model::rgb, 3, nullptr};
            }
        },
        space.value);
}

}  // namespace

// Goes from L*a*b* to XYZ, then to linear sRGB, then through the sRGB curve. L* = 100 with a* = b*
// = 0 gives 1.0 in all three channels, hence white; L* = 50 gives about 0.184 linear and 119 a
// channel.
RGB8 labToRGB(double l, double a, double b) {
    const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    // Undoes the cube root, with the straight segment for dark values, where the cube no longer
    // applies.
    auto inverse = [](double f) {
        const double f3 = f * f * f;
        return f3 > 0.008856 ? f3 : (f - 16.0 / 116.0) / 7.787;
    };
    // The factors are the D50 white point. The matrix below expects D50 values, so the two must be
    // changed together.
    const double x = inverse(fx) * 0.96422, y = inverse(fy), z = inverse(fz) * 0.82521;
    const double lr = 3.1338561 * x - 1.6168667 * y - 0.4906146 * z;
    const double lg = -0.9787684 * x + 1.9161415 * y + 0.0334540 * z;
    const double lb = 0.0719453 * x - 0.2289914 * y + 1.4052427 * z;
    auto gamma = [](double c) { return c > 0.0031308 ? 1.055 * std::pow(c, 1 / 2.4) - 0.055 : 12.92 * c; };
    return {byteOf(gamma(lr)), byteOf(gamma(lg)), byteOf(gamma(lb))};
}

// Grey becomes an 8-bit greyscale image and the other models become RGB888. The buffer size is
// checked first, because the loops below read it without further tests.
std::optional<QImage> toSRGB(const Bitmap& bm) {
    if (bm.width <= 0 || bm.height <= 0) return std::nullopt;
    const auto w = static_cast<std::size_t>(bm.width);
    const auto ch = static_cast<std::size_t>(bm.channels);
    if (bm.data.size() < w * ch * static_cast<std::size_t>(bm.height)) return std::nullopt;
    if (bm.model == Model::gray) {
        QImage img(bm.width, bm.height, QImage::Format_Grayscale8);
        if (img.isNull()) return std::nullopt;
        // QImage pads each scan line to a multiple of 4 bytes while Bitmap has no padding, so rows
        // are copied one at a time: a grey row of 5 pixels takes 8 bytes in the image.
        for (int y = 0; y < bm.height; ++y)
            std::memcpy(img.scanLine(y), bm.data.data() + w * static_cast<std::size_t>(y), w);
        return img;
    }
    QImage img(bm.width, bm.height, QImage::Format_RGB888);
    if (img.isNull()) return std::nullopt;
    cmsHTRANSFORM transform = nullptr;
    if (bm.model == Model::profile) {
        // The channel count sets how many bytes lcms2 reads a pixel, so it must match the profile.
        if (!bm.profile || bm.profile->channels != bm.channels) return std::nullopt;
        cmsUInt32Number format = 0;
        switch (bm.channels) {
            case 1:
                format = TYPE_GRAY_8;
                break;
            case 3:
                format = TYPE_RGB_8;
                break;
            case 4:
                format = TYPE_CMYK_8;
                break;
            default:
                return std::nullopt;
        }
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        transform =
            cmsCreateTransform(bm.profile->handle, format, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
        // The finished transform no longer needs the sRGB profile. Closing it before the null test
        // covers the failure path too.
        cmsCloseProfile(srgb);
        if (!transform) return std::nullopt;
    }
    for (int y = 0; y < bm.height; ++y) {
        const std::uint8_t* in = bm.data.data() + w * ch * static_cast<std::size_t>(y);
        std::uint8_t* out = img.scanLine(y);
        if (transform) {
            cmsDoTransform(transform, in, out, static_cast<cmsUInt32Number>(w));
        } else if (bm.model == Model::rgb) {
            std::memcpy(out, in, w * 3);
        } else {  // CMYK as ink
            for (std::size_t x = 0; x < w; ++x) {
                // k is the light the black ink lets through. Each colour is (255 − ink) × k / 255,
                // and the 127 rounds to nearest: ink 100 with black 50 gives (155 × 205 + 127) /
                // 255 = 125.
                const unsigned k = 255u - in[4 * x + 3];
                for (std::size_t c = 0; c < 3; ++c)
                    out[3 * x + c] = static_cast<std::uint8_t>(((255u - in[4 * x + c]) * k + 127) / 255);
            }
        }
    }
    // No return lies between the creation of the transform and this line, so it is released on
    // every path.
    if (transform) cmsDeleteTransform(transform);
    return img;
}

std::optional<QImage> samplesImage(const std::string& data, int width, int height, int bpc, const PDFColorSpace& space,
                                   const std::optional<std::vector<double>>& decode) {
    const int comps = space.components();
    if (width <= 0 || height <= 0 || comps <= 0) return std::nullopt;
    // Computed in 64 bits: 60,000,000 pixels × 4 components × 16 bits is 3.84e9, too much for an
    // int.
    const std::uint64_t rowBits =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(comps) * static_cast<std::uint64_t>(bpc);
    if (rowBits == 0) return std::nullopt;
    const std::size_t rowBytes = static_cast<std::size_t>((rowBits + 7) / 8);
    // Only whole rows count: with 15-byte rows, 100 bytes of data give 6 rows and the last 10
    // bytes are ignored. Data beyond the height is ignored too.
    const std::size_t rows = std::min(static_cast<std::size_t>(height), data.size() / rowBytes);
    if (rows == 0) return std::nullopt;
    const double maxSample = static_cast<double>((1u << bpc) - 1u);

    // Decode ranges, one (low, high) pair a component.
    std::vector<double> lo(static_cast<std::size_t>(comps), 0.0), hi(static_cast<std::size_t>(comps), 1.0);
    const auto* indexed = std::get_if<PDFColorSpace::Indexed>(&space.value);
    const bool lab = std::holds_alternative<PDFColorSpace::Lab>(space.value);
    // With this range the decoded value equals the raw sample, so it can serve as the table index
    // directly.
    if (indexed) hi[0] = maxSample;
    if (lab) {
        lo = {0, -100, -100};
        hi = {100, 100, 100};
    }
    // A Decode array too short for all components is ignored as a whole, so defaults and given
    // ranges never mix.
    if (decode && decode->size() >= 2 * static_cast<std::size_t>(comps)) {
        for (std::size_t c = 0; c < static_cast<std::size_t>(comps); ++c) {
            lo[c] = (*decode)[2 * c];
            hi[c] = (*decode)[2 * c + 1];
        }
    }

    const Out out = outFor(space);
    Bitmap bm;
    bm.width = width;
    bm.height = height;
    bm.model = out.model;
    bm.channels = out.channels;
    bm.profile = out.profile;
    const auto ch = static_cast<std::size_t>(out.channels);
    const auto w = static_cast<std::size_t>(width);
    bm.data.assign(w * static_cast<std::size_t>(height) * ch, out.model == Model::cmyk ? 0 : 255);

    const bool tint = std::holds_alternative<PDFColorSpace::Tint>(space.value);
    const auto* deviceN = std::get_if<PDFColorSpace::DeviceN>(&space.value);
    const bool indexedOverTint = indexed && std::holds_alternative<PDFColorSpace::Tint>(indexed->base->value);
    const std::vector<std::uint8_t>* lookup = indexed ? indexed->lookup.get() : nullptr;
    const int hival = indexed ? indexed->hival : 0;
    // True when decoding would change nothing; one reversed or narrowed range is enough to rule
    // out the row copy.
    bool plainRange = true;
    for (std::size_t c = 0; c < static_cast<std::size_t>(comps); ++c)
        if (lo[c] != 0 || hi[c] != (indexed ? maxSample : 1.0)) plainRange = false;
    // Samples that are already the output bytes: copied row by row.
    const bool direct =
        bpc == 8 && plainRange && !indexed && !tint && !lab && !deviceN && static_cast<int>(ch) == comps;

    std::vector<double> value(static_cast<std::size_t>(comps));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    for (std::size_t y = 0; y < rows; ++y) {
        const std::uint8_t* row = bytes + y * rowBytes;
        std::uint8_t* dst = bm.data.data() + y * w * ch;
        // Input and output rows have the same length here, because the depth is 8 and the channels
        // equal the components.
        if (direct) {
            std::memcpy(dst, row, w * ch);
            continue;
        }
        // Starts at 0 for every row, since rows begin on a byte boundary; carrying it over would
        // read the padding as samples.
        std::size_t bit = 0;
        for (std::size_t x = 0; x < w; ++x) {
            for (std::size_t c = 0; c < static_cast<std::size_t>(comps); ++c) {
                unsigned sample;
                const std::size_t i = x * static_cast<std::size_t>(comps) + c;
                if (bpc == 8) {
                    sample = row[i];
                } else if (bpc == 16) {
                    // 16-bit samples have the high byte first: 18 then 52 gives 4660.
                    sample = static_cast<unsigned>(row[2 * i]) * 256u + row[2 * i + 1];
                } else {
                    // The highest bits come first, and depths of 1, 2 and 4 never straddle a byte.
                    // For byte 10110100 at 2 bits the samples are 2, 3, 1, 0; the second is
                    // shifted by 8 − 2 − 2 = 4.
                    sample = (static_cast<unsigned>(row[bit / 8]) >> (8 - bpc - static_cast<int>(bit % 8))) &
                             ((1u << bpc) - 1u);
                    bit += static_cast<std::size_t>(bpc);
                }
                // Maps 0 to maxSample onto the component's range: at 4 bits, sample 5 becomes 1/3
                // for (0, 1) and 2/3 for (1, 0).
                value[c] = lo[c] + static_cast<double>(sample) * (hi[c] - lo[c]) / maxSample;
            }
            std::uint8_t* px = dst + x * ch;
            // The index is held within 0 and hival, then picks ch bytes in a row: index 2 over an
            // RGB base reads bytes 6, 7 and 8. Bytes past the end of a short table read as 0.
            if (indexed) {
                const std::int64_t index =
                    std::max<std::int64_t>(0, std::min<std::int64_t>(SafeInt::round(value[0], 0, 255), hival));
                for (std::size_t k = 0; k < ch; ++k) {
                    const std::size_t at = static_cast<std::size_t>(index) * ch + k;
                    px[k] = at < lookup->size() ? (*lookup)[at] : 0;
                }
                // Table bytes over a Tint base are amounts of ink, so full ink, 255, must become
                // black, 0.
                if (indexedOverTint) px[0] = static_cast<std::uint8_t>(255 - px[0]);
            } else if (tint || (deviceN && deviceN->count < 3)) {
                // Ink darkens: value 0 gives 255 and 1 gives 0. The cast cuts off the fraction, so
                // 0.5 gives 127.
                px[0] = static_cast<std::uint8_t>(std::clamp((1.0 - value[0]) * 255.0, 0.0, 255.0));
            } else if (deviceN) {
                for (std::size_t k = 0; k < ch; ++k) px[k] = byteOf(value[k]);
            } else if (lab) {
                // The values are already in L*a*b* units, because lo and hi hold those ranges
                // instead of 0 to 1.
                const RGB8 rgb = labToRGB(value[0], value[1], value[2]);
                px[0] = rgb.r;
                px[1] = rgb.g;
                px[2] = rgb.b;
            } else {
                for (std::size_t k = 0; k < ch; ++k) px[k] = byteOf(value[k]);
            }
        }
    }
    // Profile and CMYK pixels become RGB only here, in one pass over the finished bitmap, so one
    // transform serves the whole image.
    return toSRGB(bm);
}

}  // namespace PdfImages

}  // namespace zelk
