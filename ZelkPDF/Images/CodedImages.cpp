// JPEG through libjpeg-turbo and JPEG 2000 through OpenJPEG, each refused from its header
// when the picture would exceed the pixel limit.

#include "ZelkPDF/Images/Internal/ImageParts.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <openjpeg.h>

namespace zelk::PdfImages {

namespace {

// Turns JPEG and JPEG 2000 data into an 8-bit gray, RGB or CMYK Bitmap, or into nullopt when the
// data is refused or fails to decode. JPEG goes through one routine that stops after the header or
// runs on to the pixels; decodeJpeg calls it both ways, first to size its buffer and then to fill
// it. JPEG 2000 is fed to OpenJPEG through callbacks that share a read position, and the decoded
// components are then scaled and combined pixel by pixel. Both paths apply the same size test
// before decoding; it bounds each side before multiplying them.
bool withinLimit(std::int64_t w, std::int64_t h) {
    return w >= 1 && h >= 1 && w <= PDFImageDecoder::maxPixels && h <= PDFImageDecoder::maxPixels &&
           w * h <= PDFImageDecoder::maxPixels;
}

// ---------------------------------------------------------------------------------------
// JPEG

struct JpegError {
    // Must stay the first member: libjpeg keeps only a pointer to the manager, and jpegFail casts
    // that pointer back to the whole struct to reach `jump`.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Stands in for libjpeg's default handler, which exits the process. An error handler must not
// return to libjpeg, so this one jumps back to the setjmp in runJpeg.
void jpegFail(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    std::longjmp(e->jump, 1);
}
// Drops warnings and trace messages. libjpeg carries on after a warning, so data that draws only
// warnings still counts as decoded.
void jpegQuiet(j_common_ptr, int) {}

// Decodes into `out` (sized by the caller from `info`); false on failure. Only plain data
// lives across the jump.
bool runJpeg(const std::string& data, bool pixels, JpegInfo* info, bool* adobe, std::uint8_t* out,
             std::size_t outSize) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.manager);
    err.manager.error_exit = jpegFail;
    err.manager.emit_message = jpegQuiet;
    // Set before the first libjpeg call that can fail, because jpegFail would otherwise jump to an
    // unset buffer. A failure in a later call arrives here as a nonzero return, and the
    // decompressor is freed in this one place.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Filled in before the checks below, so `info` may hold refused dimensions when the result is
    // false; it counts only after a true return.
    info->width = static_cast<int>(cinfo.image_width);
    info->height = static_cast<int>(cinfo.image_height);
    info->components = cinfo.num_components;
    *adobe = cinfo.saw_Adobe_marker;
    if (!withinLimit(cinfo.image_width, cinfo.image_height) ||
        (cinfo.num_components != 1 && cinfo.num_components != 3 && cinfo.num_components != 4)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (!pixels) {
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    // Has to be chosen after the header is read and before decompression starts. libjpeg then
    // converts YCbCr to RGB and YCCK to CMYK itself, and the output has as many channels as the
    // file has components.
    cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : cinfo.num_components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_start_decompress(&cinfo);
    const std::size_t row =
        static_cast<std::size_t>(cinfo.output_width) * static_cast<std::size_t>(cinfo.output_components);
    // Output dimensions are settled only once decompression has started, so the caller's buffer is
    // measured here. A 100 by 50 RGB picture has rows of 300 bytes and needs 15000.
    if (row * cinfo.output_height > outSize) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // jpeg_read_scanlines advances output_scanline itself, which both moves `line` to the next row
    // and ends the loop.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW line = out + row * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

// Reads the header only: no output buffer is passed, and a picture that decodeJpeg would refuse
// for its size or component count gives nullopt here too.
std::optional<JpegInfo> jpegInfo(const std::string& data) {
    JpegInfo info;
    bool adobe = false;
    if (!runJpeg(data, false, &info, &adobe, nullptr, 0)) return std::nullopt;
    return info;
}

std::optional<Bitmap> decodeJpeg(const std::string& data) {
    const std::optional<JpegInfo> info = jpegInfo(data);
    if (!info) return std::nullopt;
    Bitmap bm;
    bm.width = info->width;
    bm.height = info->height;
    bm.channels = info->components;
    bm.model = info->components == 1   ? Bitmap::Model::gray
               : info->components == 3 ? Bitmap::Model::rgb
                                       : Bitmap::Model::cmyk;
    bm.data.resize(static_cast<std::size_t>(bm.width) * static_cast<std::size_t>(bm.height) *
                   static_cast<std::size_t>(bm.channels));
    // The second run parses the header afresh into `again`; the buffer keeps the size taken from
    // the first run, and its length is passed along as the bound for writing.
    JpegInfo again;
    bool adobe = false;
    if (!runJpeg(data, true, &again, &adobe, bm.data.data(), bm.data.size())) return std::nullopt;
    // Adobe's CMYK (and the CMYK that libjpeg makes of YCCK) is stored inverted: 255 is no ink.
    if (bm.model == Bitmap::Model::cmyk && adobe)
        for (std::uint8_t& v : bm.data) v = static_cast<std::uint8_t>(255 - v);
    return bm;
}

// ---------------------------------------------------------------------------------------
// JPEG 2000

namespace {

// The read position shared by the three stream callbacks. It points at the caller's string without
// owning it, so that string must outlive the stream.
struct Source {
    const std::string* data;
    std::size_t at = 0;
};

OPJ_SIZE_T opjRead(void* buffer, OPJ_SIZE_T n, void* user) {
    auto* s = static_cast<Source*>(user);
    // OpenJPEG takes -1, not 0, as the end of the data. Short reads are allowed, so the last call
    // may return fewer bytes than asked.
    if (s->at >= s->data->size()) return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t k = std::min<std::size_t>(n, s->data->size() - s->at);
    std::memcpy(buffer, s->data->data() + s->at, k);
    s->at += k;
    return k;
}
// Clamps the target to the data and reports the distance really moved: at 90 of 100 bytes, a skip
// of 25 ends at 100 and returns 10.
OPJ_OFF_T opjSkip(OPJ_OFF_T n, void* user) {
    auto* s = static_cast<Source*>(user);
    const auto size = static_cast<OPJ_OFF_T>(s->data->size());
    OPJ_OFF_T to = static_cast<OPJ_OFF_T>(s->at) + n;
    if (to < 0) to = 0;
    if (to > size) to = size;
    const OPJ_OFF_T moved = to - static_cast<OPJ_OFF_T>(s->at);
    s->at = static_cast<std::size_t>(to);
    return moved;
}
OPJ_BOOL opjSeek(OPJ_OFF_T n, void* user) {
    auto* s = static_cast<Source*>(user);
    if (n < 0 || static_cast<std::size_t>(n) > s->data->size()) return OPJ_FALSE;
    s->at = static_cast<std::size_t>(n);
    return OPJ_TRUE;
}
void opjQuiet(const char*, void*) {}

// Maps a sample of 1 to 16 bits to 0..255 with rounding. Signed samples are first shifted up by
// half their range, so a signed 8-bit 0 becomes 128. For 4 bits the maximum is 15, and 7 gives (7
// * 255 + 7) / 15 = 119. The precision must have been checked by the caller, as the shifts depend
// on it.
std::uint8_t eightBits(OPJ_INT32 v, const opj_image_comp_t& c) {
    if (c.sgnd) v += 1 << (c.prec - 1);
    if (v < 0) v = 0;
    const OPJ_INT32 max = (1 << c.prec) - 1;
    if (v > max) v = max;
    if (c.prec == 8) return static_cast<std::uint8_t>(v);
    return static_cast<std::uint8_t>((static_cast<std::int64_t>(v) * 255 + max / 2) / max);
}

}  // namespace

std::optional<Bitmap> decodeJpx(const std::string& data) {
    if (data.size() < 12) return std::nullopt;
    static const unsigned char jp2Signature[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' '};
    // Data that opens with the JP2 signature box is read as a JP2 file, and the rest as a bare
    // codestream; OpenJPEG needs a different codec for each. The length test above keeps this
    // comparison inside the data.
    const bool jp2 = std::memcmp(data.data(), jp2Signature, sizeof jp2Signature) == 0;
    opj_codec_t* codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (!codec) return std::nullopt;
    opj_set_info_handler(codec, opjQuiet, nullptr);
    opj_set_warning_handler(codec, opjQuiet, nullptr);
    opj_set_error_handler(codec, opjQuiet, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    Source source{&data};
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    opj_image_t* image = nullptr;
    std::optional<Bitmap> out;
    if (stream && opj_setup_decoder(codec, &params)) {
        // The null argument is the free function: `source` lives on this stack frame, so OpenJPEG
        // must not release it.
        opj_stream_set_user_data(stream, &source, nullptr);
        opj_stream_set_user_data_length(stream, data.size());
        opj_stream_set_read_function(stream, opjRead);
        opj_stream_set_skip_function(stream, opjSkip);
        opj_stream_set_seek_function(stream, opjSeek);
        // The order matters: the header gives the image area, the limit is tested on it, and only
        // then does opj_decode produce samples.
        if (opj_read_header(stream, codec, &image) && image && image->numcomps >= 1 &&
            withinLimit(static_cast<std::int64_t>(image->x1) - image->x0,
                        static_cast<std::int64_t>(image->y1) - image->y0) &&
            opj_decode(codec, stream, image) && opj_end_decompress(codec, stream)) {
            const opj_image_comp_t& first = image->comps[0];
            const int w = static_cast<int>(first.w), h = static_cast<int>(first.h);
            // Extra components are dropped: two count as gray, and four not marked as CMYK count
            // as RGB, so a fourth alpha component is ignored.
            int used = image->numcomps >= 4 && image->color_space == OPJ_CLRSPC_CMYK ? 4 : image->numcomps >= 3 ? 3 : 1;
            // The bitmap takes the size of the first component, which can differ from the image
            // area when it is subsampled, so the limit is tested again.
            bool fits = withinLimit(w, h);
            for (int c = 0; c < used && fits; ++c) {
                const opj_image_comp_t& comp = image->comps[c];
                if (!comp.data || comp.prec < 1 || comp.prec > 16 || comp.w == 0 || comp.h == 0) fits = false;
            }
            if (fits) {
                Bitmap bm;
                bm.width = w;
                bm.height = h;
                bm.channels = used;
                bm.model = used == 1 ? Bitmap::Model::gray : used == 3 ? Bitmap::Model::rgb : Bitmap::Model::cmyk;
                bm.data.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
                               static_cast<std::size_t>(used));
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x) {
                        std::uint8_t* px = bm.data.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                                             static_cast<std::size_t>(x)) *
                                                                static_cast<std::size_t>(used);
                        for (int c = 0; c < used; ++c) {
                            const opj_image_comp_t& comp = image->comps[c];
                            // Subsampled components are read at the nearest sample.
                            const std::size_t cx = std::min<std::size_t>(
                                static_cast<std::size_t>(x) * comp.w / static_cast<std::size_t>(w), comp.w - 1);
                            // With 5 output rows over 3 component rows, y = 0..4 reads rows 0, 0,
                            // 1, 1, 2.
                            const std::size_t cy = std::min<std::size_t>(
                                static_cast<std::size_t>(y) * comp.h / static_cast<std::size_t>(h), comp.h - 1);
                            px[c] = eightBits(comp.data[cy * comp.w + cx], comp);
                        }
                        // Chroma is centred on 128, so Cb = Cr = 128 leaves a gray. Y 100, Cb 128,
                        // Cr 228 gives 240, 29, 100. The three inputs are copied out first because
                        // the results overwrite them.
                        if (used == 3 && image->color_space == OPJ_CLRSPC_SYCC) {
                            const double yy = px[0], cb = px[1] - 128.0, cr = px[2] - 128.0;
                            auto clamp = [](double v) {
                                return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
                            };
                            px[0] = clamp(yy + 1.402 * cr);
                            px[1] = clamp(yy - 0.344136 * cb - 0.714136 * cr);
                            px[2] = clamp(yy + 1.772 * cb);
                        }
                    }
                }
                out = std::move(bm);
            }
        }
    }
    // Success and failure both end here. The image is tested on its own because it may exist even
    // when a later step failed.
    if (image) opj_image_destroy(image);
    if (stream) opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    return out;
}

}  // namespace zelk::PdfImages
