/*
 * Reads and writes HEIF through a table of libheif functions that is loaded on first use. Each
 * reading function opens the container afresh with open() and works on the primary image within
 * the lifetime of that Source; nothing parsed is kept between calls. decode() checks the declared
 * size, limits what libheif may decode, and then checks the real size before copying rows into a
 * QImage. encode() goes the other way, from rows to a libheif image, an encoded item, its metadata
 * and finally the bytes. When the library cannot be loaded, each public function returns its empty
 * or false result.
 */
#include "ZelkDoc/Image/Internal/Heif.h"

#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPlatform/Base/OptionalLibrary.h"

#include <QColorSpace>

#include <libheif/heif.h>


#include <algorithm>
#include <cstring>
#include <memory>

namespace zelk::Heif {

namespace {

// libheif is opened the first time a HEIF file is met or made: with its codecs (x265, aom,
// dav1d, de265) it takes tens of milliseconds to load and initialise, which every start of
// the program would pay otherwise.
#define ZELK_HEIF_FUNCTIONS(X)                          \
    X(heif_check_filetype)                              \
    X(heif_context_add_XMP_metadata)                    \
    X(heif_context_add_exif_metadata)                   \
    X(heif_context_alloc)                               \
    X(heif_context_encode_image)                        \
    X(heif_context_free)                                \
    X(heif_context_get_encoder_for_format)              \
    X(heif_context_get_number_of_top_level_images)      \
    X(heif_context_get_primary_image_handle)            \
    X(heif_context_read_from_memory_without_copy)       \
    X(heif_context_set_maximum_image_size_limit)        \
    X(heif_context_write)                               \
    X(heif_decode_image)                                \
    X(heif_decoding_options_alloc)                      \
    X(heif_decoding_options_free)                       \
    X(heif_encoder_release)                             \
    X(heif_encoder_set_lossy_quality)                   \
    X(heif_image_add_plane)                             \
    X(heif_image_create)                                \
    X(heif_image_get_height)                            \
    X(heif_image_get_plane)                             \
    X(heif_image_get_plane_readonly)                    \
    X(heif_image_get_width)                             \
    X(heif_image_handle_get_color_profile_type)         \
    X(heif_image_handle_get_ispe_height)                \
    X(heif_image_handle_get_ispe_width)                 \
    X(heif_image_handle_get_list_of_metadata_block_IDs) \
    X(heif_image_handle_get_metadata)                   \
    X(heif_image_handle_get_metadata_size)              \
    X(heif_image_handle_get_raw_color_profile)          \
    X(heif_image_handle_get_raw_color_profile_size)     \
    X(heif_image_handle_get_width)                      \
    X(heif_image_handle_has_alpha_channel)              \
    X(heif_image_handle_release)                        \
    X(heif_image_release)                               \
    X(heif_image_set_raw_color_profile)

// One list produces both the members here and the loading in api(), so a function added to the
// list gets both.
struct Api {
    ZELK_HEIF_FUNCTIONS(ZELK_OPTIONAL_MEMBER)
};

// The library opened once, on first use; null when it or one of its functions is missing.
const Api* api() {
    // A local static is initialised once even when several threads arrive together. A failed load
    // is remembered too: later calls get null without trying again.
    static const Api* const loaded = []() -> const Api* {
        // The major version of the library names its shared object.
        void* handle = OptionalLibrary::open("libheif.so.1");
        if (!handle) return nullptr;
        // Static because its address is handed out for the rest of the program.
        static Api functions;
        bool complete = true;
        ZELK_HEIF_FUNCTIONS(ZELK_OPTIONAL_LOAD)
        return complete ? &functions : nullptr;
    }();
    return loaded;
}

// This deleter and those below use api() without a null test: unique_ptr calls them for non-null
// pointers only, and such a pointer can only come from the loaded library.
struct ContextDeleter {
    void operator()(heif_context* ctx) const { api()->heif_context_free(ctx); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { api()->heif_image_handle_release(handle); }
};
struct ImageDeleter {
    void operator()(heif_image* image) const { api()->heif_image_release(image); }
};
struct DecodingOptionsDeleter {
    void operator()(heif_decoding_options* options) const { api()->heif_decoding_options_free(options); }
};
struct EncoderDeleter {
    void operator()(heif_encoder* encoder) const { api()->heif_encoder_release(encoder); }
};

using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;

bool ok(const heif_error& error) { return error.code == heif_error_Ok; }

// The side up to which a coded image is decoded whatever the container declares (it must
// declare every image's size): grid tiles are 512 or 1024 pixels square as cameras write
// them.
constexpr std::int64_t kMinSideLimit = 4096;
// libheif's own limit of a side, which applies without ours.
constexpr std::int64_t kMaxSideLimit = 32768;

// The parsed container and its primary image; `data` must outlive it (read in place).
struct Source {
    // Declared before `primary`, and so destroyed after it: the image handle is released while its
    // context still exists.
    Context context;
    Handle primary;
};

// Allocates a context, parses the container and fetches the primary image. A failure at any step
// returns nothing, and what was allocated by then is freed by Source. The caller must keep `data`
// alive and unchanged for as long as it holds the result.
std::optional<Source> open(const QByteArray& data) {
    if (!api()) return std::nullopt;
    Source source;
    source.context.reset(api()->heif_context_alloc());
    if (!source.context) return std::nullopt;
    if (!ok(api()->heif_context_read_from_memory_without_copy(source.context.get(), data.constData(),
                                                              static_cast<size_t>(data.size()), nullptr)))
        return std::nullopt;
    heif_image_handle* handle = nullptr;
    if (!ok(api()->heif_context_get_primary_image_handle(source.context.get(), &handle)) || !handle)
        return std::nullopt;
    // Ownership passes to Source at once, so later returns in the callers need no release of their
    // own.
    source.primary.reset(handle);
    return source;
}

// Takes 64-bit sides, so both the declared and the decoded size can be passed without narrowing.
// Zero and negative sides are refused before the pixel count is looked at.
bool allowed(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && SafeInt::isReasonablePixelSize(width, height, SafeInt::maxImagePixels);
}

}  // namespace

bool looksLikeHeif(const QByteArray& data) {
    // Every HEIF file opens with its "ftyp" box, and anything shorter or else is no HEIF to
    // libheif's own check either: other pictures are told apart without loading it.
    if (data.size() < 8 || std::memcmp(data.constData() + 4, "ftyp", 4) != 0 || !api()) return false;
    // The check needs just the start of the file. The cap of 65,536 bytes also makes the cast to
    // int lossless for a file of any length.
    const auto size = static_cast<int>(std::min<qsizetype>(data.size(), 1 << 16));
    const heif_filetype_result kind =
        api()->heif_check_filetype(reinterpret_cast<const uint8_t*>(data.constData()), size);
    // A HEIF file whose kind libheif does not support still counts as HEIF here; whether it can be
    // decoded shows later, in decode(). An undecided answer counts as no.
    return kind == heif_filetype_yes_supported || kind == heif_filetype_yes_unsupported;
}

// Width and height come from the size property stored with the image, so they are those before
// rotation. decode() with `transformed` set can return them swapped.
std::optional<Header> header(const QByteArray& data) {
    const std::optional<Source> source = open(data);
    if (!source) return std::nullopt;
    Header h;
    h.width = api()->heif_image_handle_get_ispe_width(source->primary.get());
    h.height = api()->heif_image_handle_get_ispe_height(source->primary.get());
    // The handle's own size is the one after the container's transformations.
    const int shownWidth = api()->heif_image_handle_get_width(source->primary.get());
    // A quarter turn is recognised by the shown width being the stored height: 4032 × 3024 stored
    // and 3024 wide when shown gives true. A square picture gives false, and swapping its sides
    // would change nothing.
    h.rotatesSides = h.width != h.height && shownWidth == h.height && shownWidth != h.width;
    h.topLevelImages = api()->heif_context_get_number_of_top_level_images(source->context.get());
    h.hasAlpha = api()->heif_image_handle_has_alpha_channel(source->primary.get()) != 0;
    return h;
}

// The order matters: the declared size is checked and the side limit set before libheif decodes
// anything, and the decoded size is checked again afterwards because it may differ from the
// declared one.
std::optional<QImage> decode(const QByteArray& data, bool transformed) {
    const std::optional<Source> source = open(data);
    if (!source) return std::nullopt;
    heif_image_handle* handle = source->primary.get();
    const std::int64_t declaredWidth = api()->heif_image_handle_get_ispe_width(handle);
    const std::int64_t declaredHeight = api()->heif_image_handle_get_ispe_height(handle);
    // A declared size that is missing or zero is not refused here; the picture is then held to the
    // side limit below and to the check after decoding.
    if (declaredWidth > 0 && declaredHeight > 0 && !allowed(declaredWidth, declaredHeight)) return std::nullopt;
    // libheif decodes each coded image (the picture, or each tile of a grid) at the size
    // its own stream gives, whatever the container declares: a file of a few hundred bytes
    // declaring 64 × 48 can make it decode 400 megapixels. No side may exceed the
    // container's longest side, with room for coding-block padding, nor kMinSideLimit.
    const std::int64_t longest = std::max<std::int64_t>({declaredWidth, declaredHeight, 0});
    // 64 × 48 gives 128, raised to 4096. 8000 × 6000 gives 8064, used as it is. A longest side of
    // 40,000 would be lowered to 32,768. The clamp also keeps the cast to int in range.
    api()->heif_context_set_maximum_image_size_limit(
        source->context.get(), static_cast<int>(std::clamp<std::int64_t>(longest + 64, kMinSideLimit, kMaxSideLimit)));
    // Decides the libheif layout, the QImage format and the bytes per pixel below; the three must
    // agree or the row copy reads the wrong bytes.
    const bool alpha = api()->heif_image_handle_has_alpha_channel(handle) != 0;

    std::unique_ptr<heif_decoding_options, DecodingOptionsDeleter> options(api()->heif_decoding_options_alloc());
    if (!options) return std::nullopt;
    // The option is the reverse of the parameter: ignoring the transformations leaves the pixels
    // as stored.
    options->ignore_transformations = transformed ? 0 : 1;
    // Both QImage formats used below hold 8 bits a channel, so deeper pictures are reduced while
    // decoding.
    options->convert_hdr_to_8bit = 1;

    heif_image* raw = nullptr;
    if (!ok(api()->heif_decode_image(handle, &raw, heif_colorspace_RGB,
                                     alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                     options.get())) ||
        !raw)
        return std::nullopt;
    const Image decoded(raw);

    // Taken from the decoded image rather than the declaration, since a rotation may have swapped
    // the sides.
    const int width = api()->heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int height = api()->heif_image_get_height(decoded.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* pixels = api()->heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    if (!pixels || !allowed(width, height)) return std::nullopt;

    QImage image(width, height, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image.isNull()) return std::nullopt;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * (alpha ? 4 : 3);
    // A stride shorter than a row would make the copy below read into the next row and, at the
    // last one, past the plane.
    if (stride < 0 || static_cast<std::size_t>(stride) < rowBytes) return std::nullopt;
    // Row by row, because the two sides may pad differently: three RGB pixels take 9 bytes, which
    // QImage pads to 12, while libheif uses its own stride.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride),
                    rowBytes);

    // Just the two ICC kinds are read. With any other kind, or none, the image keeps no colour
    // space.
    const heif_color_profile_type profile = api()->heif_image_handle_get_color_profile_type(handle);
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
        QByteArray icc(static_cast<qsizetype>(api()->heif_image_handle_get_raw_color_profile_size(handle)),
                       Qt::Uninitialized);
        // A profile that cannot be read or that Qt does not accept is left out; the pixels are
        // still returned.
        if (!icc.isEmpty() && ok(api()->heif_image_handle_get_raw_color_profile(handle, icc.data()))) {
            const QColorSpace space = QColorSpace::fromIccProfile(icc);
            if (space.isValid()) image.setColorSpace(space);
        }
    }
    return image;
}

QByteArray exif(const QByteArray& data) {
    const std::optional<Source> source = open(data);
    if (!source) return {};
    heif_item_id id = 0;
    // Asks for one block at most, so the first Exif block is used when there are several.
    if (api()->heif_image_handle_get_list_of_metadata_block_IDs(source->primary.get(), "Exif", &id, 1) < 1) return {};
    const std::size_t size = api()->heif_image_handle_get_metadata_size(source->primary.get(), id);
    // Four bytes or fewer hold no data behind the offset. The upper bound of 64 MiB is checked
    // before memory is allocated for the block.
    if (size <= 4 || size > (64u << 20)) return {};
    QByteArray block(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (!ok(api()->heif_image_handle_get_metadata(source->primary.get(), id, block.data()))) return {};
    // Four bytes give the offset of the TIFF header behind them.
    const std::uint32_t offset = (static_cast<std::uint32_t>(static_cast<std::uint8_t>(block[0])) << 24) |
                                 (static_cast<std::uint32_t>(static_cast<std::uint8_t>(block[1])) << 16) |
                                 (static_cast<std::uint32_t>(static_cast<std::uint8_t>(block[2])) << 8) |
                                 static_cast<std::uint32_t>(static_cast<std::uint8_t>(block[3]));
    // The offset is big-endian and counts from behind its own four bytes. In a block of 100 bytes,
    // offset 6 leaves the 90 bytes from position 10, and 97 is refused. The subtraction cannot
    // wrap, as the size is above 4 here.
    if (offset > size - 4) return {};
    return block.mid(static_cast<qsizetype>(4 + offset));
}

// Finds out by asking a temporary context for an HEVC encoder, without encoding anything. The
// answer is kept for the rest of the program.
bool canEncode() {
    static const bool available = [] {
        if (!api()) return false;
        const Context context(api()->heif_context_alloc());
        heif_encoder* encoder = nullptr;
        if (!context ||
            !ok(api()->heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoder)) || !encoder)
            return false;
        api()->heif_encoder_release(encoder);
        return true;
    }();
    return available;
}

// Builds the file in a fixed order: pixels and profile into a libheif image, that image encoded
// into a context, metadata attached to the encoded item, and the context written out. Each libheif
// object is owned by a smart pointer as soon as it exists, so every early return frees it.
std::optional<QByteArray> encode(const QImage& source, double quality, const QByteArray& exifBlock,
                                 const QByteArray& xmp) {
    if (source.isNull() || !api()) return std::nullopt;
    const bool alpha = source.hasAlphaChannel();
    // Brings any source format to the byte order of the interleaved libheif layout chosen below,
    // so that whole rows can be copied.
    const QImage image = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image.isNull()) return std::nullopt;

    heif_image* raw = nullptr;
    if (!ok(api()->heif_image_create(image.width(), image.height(), heif_colorspace_RGB,
                                     alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &raw)) ||
        !raw)
        return std::nullopt;
    const Image planes(raw);
    // The width is in pixels even though the channels are interleaved; 8 is the depth of one
    // channel.
    if (!ok(api()->heif_image_add_plane(planes.get(), heif_channel_interleaved, image.width(), image.height(), 8)))
        return std::nullopt;
    int stride = 0;
    uint8_t* pixels = api()->heif_image_get_plane(planes.get(), heif_channel_interleaved, &stride);
    const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * (alpha ? 4 : 3);
    // Checked before writing: with a shorter stride, the last row would run past the end of the
    // plane.
    if (!pixels || stride < 0 || static_cast<std::size_t>(stride) < rowBytes) return std::nullopt;
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride), image.constScanLine(y),
                    rowBytes);
    if (image.colorSpace().isValid()) {
        const QByteArray icc = image.colorSpace().iccProfile();
        if (!icc.isEmpty())
            api()->heif_image_set_raw_color_profile(planes.get(), "prof", icc.constData(),
                                                    static_cast<size_t>(icc.size()));
    }

    const Context context(api()->heif_context_alloc());
    if (!context) return std::nullopt;
    heif_encoder* rawEncoder = nullptr;
    if (!ok(api()->heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder)) ||
        !rawEncoder)
        return std::nullopt;
    // Declared after the context, and so released before it.
    const std::unique_ptr<heif_encoder, EncoderDeleter> encoder(rawEncoder);
    // libheif takes the quality as a whole number from 0 to 100, so 0.85 becomes 85.
    api()->heif_encoder_set_lossy_quality(encoder.get(), static_cast<int>(SafeInt::round(quality * 100.0, 0, 100)));

    // The handle of the image just encoded; the metadata calls need it to know which image they
    // describe.
    heif_image_handle* written = nullptr;
    if (!ok(api()->heif_context_encode_image(context.get(), planes.get(), encoder.get(), nullptr, &written)) ||
        !written)
        return std::nullopt;
    const Handle handle(written);
    // Metadata has to be added after encoding, which supplies the handle, and before
    // heif_context_write(), which turns the context into bytes.
    if (!exifBlock.isEmpty())
        api()->heif_context_add_exif_metadata(context.get(), handle.get(), exifBlock.constData(),
                                              static_cast<int>(exifBlock.size()));
    if (!xmp.isEmpty())
        api()->heif_context_add_XMP_metadata(context.get(), handle.get(), xmp.constData(),
                                             static_cast<int>(xmp.size()));

    QByteArray out;
    heif_writer writer{};
    writer.writer_api_version = 1;
    // A lambda without captures, since libheif takes a plain function pointer; the output array
    // arrives through `userdata`. It appends, so the data may come in several pieces. The message
    // is a literal because heif_error holds just a pointer to it.
    writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
        static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), static_cast<qsizetype>(size));
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
    };
    if (!ok(api()->heif_context_write(context.get(), &writer, &out)) || out.isEmpty()) return std::nullopt;
    return out;
}

}  // namespace zelk::Heif
