// Image stream data up to its image codec, and the two codecs that give 1-bit samples: fax
// data through libtiff's decoder and JBIG2 through jbig2dec, each within a memory bound.

#include "ZelkPDF/Content/Internal/Qpdf.h"
#include "ZelkPDF/Images/Internal/ImageParts.h"

#include <qpdf/QPDF.hh>

#include <jbig2.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace zelk::PdfImages {

namespace {

// Takes the data of a PDF image stream up to its image codec, and decodes fax and JBIG2 data to
// packed 1-bit rows. readImageData splits the filter list into general filters, which it has
// undone, and a final image codec, whose data and parameters it hands back still coded. The fax
// and JBIG2 decoders take such data with the picture's dimensions and return exactly height rows
// of (width + 7) / 8 bytes, white where nothing was decoded. Each library reaches memory through
// callbacks defined here: libtiff reads a TIFF built in a string, and jbig2dec allocates through a
// counting allocator.
Codec codecOf(const std::string& filter) {
    if (filter == "DCTDecode" || filter == "DCT") return Codec::dct;
    if (filter == "JPXDecode") return Codec::jpx;
    if (filter == "CCITTFaxDecode" || filter == "CCF") return Codec::ccitt;
    if (filter == "JBIG2Decode") return Codec::jbig2;
    return Codec::none;
}

// Full names and inline-image abbreviations are both accepted. A filter that is neither here nor
// an image codec, such as Crypt, makes readImageData give up.
bool isGeneral(const std::string& filter) {
    static const char* const names[] = {"FlateDecode",     "Fl",  "LZWDecode", "LZW",
                                        "ASCIIHexDecode",  "AHx", "A85",       "ASCII85Decode",
                                        "RunLengthDecode", "RL"};
    for (const char* n : names)
        if (filter == n) return true;
    return false;
}

}  // namespace

std::optional<std::vector<double>> numberArray(QPDFObjectHandle dict, const char* key) {
    if (!dict.isDictionary()) return std::nullopt;
    QPDFObjectHandle a = dict.getKey(key);
    if (!a.isArray()) return std::nullopt;
    return PdfObjects::numberArray(a, a.getArrayNItems());
}

// Returns plain samples when no image codec ends the filter list, otherwise the codec's still
// coded data. `rawLimit` bounds only the plain samples; coded data is bounded by maxCodedBytes.
// Exceptions thrown along the way, as qpdf does on damaged objects, become nullopt.
std::optional<ImageData> readImageData(QPDFObjectHandle stream, std::size_t rawLimit) {
    if (!stream.isStream()) return std::nullopt;
    try {
        QPDFObjectHandle dict = stream.getDict();
        std::vector<std::string> filters;
        std::vector<QPDFObjectHandle> parms;
        QPDFObjectHandle f = dict.getKey("/Filter");
        QPDFObjectHandle p = dict.getKey("/DecodeParms");
        if (f.isName()) {
            filters.push_back(*PdfObjects::name(f));
            parms.push_back(p.isDictionary() ? p : QPDFObjectHandle::newNull());
        } else if (f.isArray()) {
            for (int i = 0; i < f.getArrayNItems(); ++i) {
                const std::optional<std::string> n = PdfObjects::name(f.getArrayItem(i));
                if (!n) return std::nullopt;
                filters.push_back(*n);
                // A missing or non-dictionary entry is stored as null, so parms[i] belongs to
                // filters[i] even when the file's array is too short.
                QPDFObjectHandle pi =
                    p.isArray() && i < p.getArrayNItems() ? p.getArrayItem(i) : QPDFObjectHandle::newNull();
                parms.push_back(pi.isDictionary() ? pi : QPDFObjectHandle::newNull());
            }
        }
        ImageData out;
        // Only the last filter may be an image codec. [ASCII85Decode DCTDecode] gives dct with one
        // general filter before it; in the reverse order the codec is none and DCTDecode fails the
        // general test below.
        if (!filters.empty()) out.codec = codecOf(filters.back());
        const std::size_t general = out.codec == Codec::none ? filters.size() : filters.size() - 1;
        for (std::size_t i = 0; i < general; ++i)
            if (!isGeneral(filters[i])) return std::nullopt;
        if (out.codec != Codec::none) out.parms = parms.back();

        if (out.codec == Codec::none) {
            PdfObjects::StreamData d = PdfObjects::readStream(stream, rawLimit);
            // Damaged data is kept as far as it could be read; only a stream that gave nothing at
            // all is refused.
            if (d.stop == PdfObjects::ReadStop::damaged && d.bytes.empty()) return std::nullopt;
            out.bytes = std::move(d.bytes);
            return out;
        }
        const std::size_t limit = maxCodedBytes;
        // The codec's data: the file's bytes when no other filter precedes it, else those
        // filters undone through a scratch stream of our own.
        std::shared_ptr<Buffer> raw = stream.getRawStreamData();
        std::string rawBytes(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
        if (general == 0) {
            // Data over the limit is cut, not refused, so a decoder may still draw the part that
            // is left.
            if (rawBytes.size() > limit) rawBytes.resize(limit);
            out.bytes = std::move(rawBytes);
            return out;
        }
        // Must outlive `copy`, which belongs to it. Working on a separate document leaves the
        // caller's stream and its dictionary unchanged.
        QPDF scratch;
        scratch.emptyPDF();
        scratch.setSuppressWarnings(true);
        QPDFObjectHandle copy = scratch.newStream(rawBytes);
        QPDFObjectHandle fa = QPDFObjectHandle::newArray(), pa = QPDFObjectHandle::newArray();
        for (std::size_t i = 0; i < general; ++i) {
            fa.appendItem(QPDFObjectHandle::newName("/" + filters[i]));
            // The shallow copy gives a direct dictionary; qpdf does not let an indirect object of
            // one document be stored in another.
            pa.appendItem(parms[i].isDictionary() ? parms[i].shallowCopy() : QPDFObjectHandle::newNull());
        }
        copy.getDict().replaceKey("/Filter", fa);
        copy.getDict().replaceKey("/DecodeParms", pa);
        PdfObjects::StreamData d = PdfObjects::readStream(copy, limit);
        if (d.stop == PdfObjects::ReadStop::damaged && d.bytes.empty()) return std::nullopt;
        out.bytes = std::move(d.bytes);
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ---------------------------------------------------------------------------------------
// Fax data through libtiff: the data is wrapped as the one strip of a TIFF in memory.

namespace {

struct MemoryFile {
    std::string bytes;
    std::uint64_t at = 0;
};

// A position at or past the end reads as 0 bytes, which also covers a seek beyond the data.
tsize_t memRead(thandle_t h, tdata_t buf, tsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (size <= 0 || f->at >= f->bytes.size()) return 0;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), f->bytes.size() - f->at);
    std::memcpy(buf, f->bytes.data() + f->at, n);
    f->at += n;
    return static_cast<tsize_t>(n);
}
tsize_t memWrite(thandle_t, tdata_t, tsize_t) { return 0; }
// `off` is unsigned, so a negative offset arrives wrapped and the addition wraps back: from 100,
// an offset of -20 gives 80.
toff_t memSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    std::uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->at : f->bytes.size();
    f->at = base + off;
    return f->at;
}
// Nothing to release: the MemoryFile belongs to decodeCcitt.
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
// The nonzero result tells libtiff the message has been handled, so its global handlers are not
// called as well.
int quietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Low byte first, whatever the machine's own order, to match the "II" mark in the TIFF header: 300
// is written as 2C 01.
void put16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
void put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

long long parm(QPDFObjectHandle parms, const char* key, long long fallback) {
    if (!parms.isDictionary()) return fallback;
    return PdfObjects::integer(parms.getKey(key)).value_or(fallback);
}
bool flag(QPDFObjectHandle parms, const char* key) {
    if (!parms.isDictionary()) return false;
    QPDFObjectHandle v = parms.getKey(key);
    return v.isBool() && v.getBoolValue();
}

}  // namespace

// Gives nullopt when the dimensions do not fit or the TIFF cannot be opened. Data that breaks off
// partway still gives a full-sized picture.
std::optional<std::string> decodeCcitt(const std::string& data, QPDFObjectHandle parms, int width, int height) {
    const long long k = parm(parms, "/K", 0);
    const long long columns = parm(parms, "/Columns", 1728);
    const bool blackIs1 = flag(parms, "/BlackIs1");
    const bool byteAlign = flag(parms, "/EncodedByteAlign");
    // An absent /Columns means 1728, so a picture 1700 wide without that key is refused. With
    // equal widths, libtiff's rows and the output rows have the same length.
    if (columns != width || width <= 0 || height <= 0) return std::nullopt;
    const auto rowBytes = static_cast<std::size_t>((width + 7) / 8);
    // Rows the data does not reach stay white.
    std::string out(rowBytes * static_cast<std::size_t>(height), blackIs1 ? '\0' : '\xFF');

    // A little-endian TIFF: header, one IFD of ten entries, then the strip.
    MemoryFile file;
    std::string& t = file.bytes;
    t += "II";
    put16(t, 42);
    put32(t, 8);
    const std::uint16_t entries = 10;
    // Header 8, entry count 2, ten entries of 12 and the next-IFD offset 4: the strip starts at
    // byte 134. `entries` must match the number of entry() calls below, or this offset points to
    // the wrong place.
    const std::uint32_t stripAt = 8 + 2 + entries * 12 + 4;
    put16(t, entries);
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        put16(t, tag);
        put16(t, type);
        put32(t, 1);
        // A 16-bit value sits in the first two bytes of the four-byte value field, with the rest
        // zero. TIFF also wants the entries in ascending tag order, which the calls below keep.
        if (type == 3) {
            put16(t, static_cast<std::uint16_t>(value));
            put16(t, 0);
        } else {
            put32(t, value);
        }
    };
    // /K below 0 is Group 4, 0 is one-dimensional Group 3 and above 0 is mixed Group 3, which sets
    // bit 0 of the T4 options.
    const bool group4 = k < 0;
    entry(256, 4, static_cast<std::uint32_t>(width));                                            // ImageWidth
    entry(257, 4, static_cast<std::uint32_t>(height));                                           // ImageLength
    entry(258, 3, 1);                                                                            // BitsPerSample
    entry(259, 3, group4 ? 4 : 3);                                                               // Compression
    entry(262, 3, 0);                                                                            // WhiteIsZero
    entry(273, 4, stripAt);                                                                      // StripOffsets
    entry(277, 3, 1);                                                                            // SamplesPerPixel
    entry(278, 4, static_cast<std::uint32_t>(height));                                           // RowsPerStrip
    entry(279, 4, static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), 0xFFFFFFFFu)));  // StripByteCounts
    entry(group4 ? 293 : 292, 4, group4 ? 0 : (k > 0 ? 1u : 0u));                                // T6 / T4 options
    // An offset of 0 ends the list of IFDs. The data has to follow at once, since this is where
    // stripAt points.
    put32(t, 0);
    t += data;

    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, quietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quietHandler, nullptr);
    // The "m" turns off memory mapping, for which no callbacks are given. The options are only
    // needed during the open, so they are freed before the result is tested.
    TIFF* tif =
        TIFFClientOpenExt("fax", "rm", &file, memRead, memWrite, memSeek, memClose, memSize, nullptr, nullptr, options);
    TIFFOpenOptionsFree(options);
    if (!tif) return std::nullopt;
    // This setting is a libtiff pseudo-tag that has no place in the IFD, so it is set on the open
    // handle, before the first row is decoded.
    if (byteAlign) TIFFSetField(tif, TIFFTAG_FAXMODE, FAXMODE_BYTEALIGN);
    std::vector<unsigned char> line(rowBytes);
    for (int y = 0; y < height; ++y) {
        // Rows are read in order from 0, and the first failure ends the loop; rows already decoded
        // are kept.
        if (TIFFReadScanline(tif, line.data(), static_cast<std::uint32_t>(y), 0) < 0) break;
        // The decoder gives 1 for black; PDF samples are 0 for black unless BlackIs1.
        char* dst = out.data() + rowBytes * static_cast<std::size_t>(y);
        for (std::size_t i = 0; i < rowBytes; ++i) dst[i] = static_cast<char>(blackIs1 ? line[i] : ~line[i]);
    }
    TIFFClose(tif);
    return out;
}

// ---------------------------------------------------------------------------------------
// JBIG2 through jbig2dec, its allocations counted against a cap.

namespace {

constexpr std::size_t kJbig2MemoryCap = 64u << 20;

// `base` must stay first: jbig2dec passes back a pointer to it, and the callbacks cast that to the
// whole struct to reach `used`.
struct CappedAllocator {
    Jbig2Allocator base;
    std::size_t used = 0;
};

// Room in front of each block for its size, which jbig2dec does not pass when freeing. 16 bytes,
// more than the size needs, keep the usual alignment of malloc.
constexpr std::size_t kHeader = 16;

void* capAlloc(Jbig2Allocator* a, size_t size) {
    auto* c = reinterpret_cast<CappedAllocator*>(a);
    // The size is tested alone first so that a huge request cannot wrap the sum. `used` counts the
    // bytes asked for, without the headers.
    if (size > kJbig2MemoryCap || c->used + size > kJbig2MemoryCap) return nullptr;
    auto* p = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!p) return nullptr;
    std::memcpy(p, &size, sizeof size);
    c->used += size;
    return p + kHeader;
}
void capFree(Jbig2Allocator* a, void* p) {
    if (!p) return;
    auto* c = reinterpret_cast<CappedAllocator*>(a);
    unsigned char* block = static_cast<unsigned char*>(p) - kHeader;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    c->used -= size;
    std::free(block);
}
// On failure the old block and the count stay as they were, as with realloc. With 60 MiB in use,
// growing a 10 MiB block to 14 just fits the 64 MiB cap, and 15 is refused.
void* capRealloc(Jbig2Allocator* a, void* p, size_t size) {
    if (!p) return capAlloc(a, size);
    auto* c = reinterpret_cast<CappedAllocator*>(a);
    unsigned char* block = static_cast<unsigned char*>(p) - kHeader;
    std::size_t old = 0;
    std::memcpy(&old, block, sizeof old);
    if (size > kJbig2MemoryCap || c->used - old + size > kJbig2MemoryCap) return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
    if (!grown) return nullptr;
    std::memcpy(grown, &size, sizeof size);
    c->used = c->used - old + size;
    return grown + kHeader;
}
void quietJbig2(void*, const char*, Jbig2Severity, uint32_t) {}

}  // namespace

std::optional<std::string> decodeJbig2(const std::string& data, const std::string& globals, int width, int height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    // One allocator serves both contexts, so the cap covers globals and page together. It must
    // outlive them, as freeing them calls back into it.
    CappedAllocator allocator{{capAlloc, capFree, capRealloc}, 0};
    Jbig2Allocator* alloc = &allocator.base;
    Jbig2GlobalCtx* global = nullptr;
    if (!globals.empty()) {
        Jbig2Ctx* g = jbig2_ctx_new(alloc, JBIG2_OPTIONS_EMBEDDED, nullptr, quietJbig2, nullptr);
        if (!g) return std::nullopt;
        jbig2_data_in(g, reinterpret_cast<const unsigned char*>(globals.data()), globals.size());
        // The global context takes over `g`, so `g` is not freed separately. It has to be ready
        // before the page context is made, which looks up shared segments in it.
        global = jbig2_make_global_ctx(g);
    }
    Jbig2Ctx* ctx = jbig2_ctx_new(alloc, JBIG2_OPTIONS_EMBEDDED, global, quietJbig2, nullptr);
    if (!ctx) {
        if (global) jbig2_global_ctx_free(global);
        return std::nullopt;
    }
    jbig2_data_in(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // Embedded data may lack an end-of-page segment; this marks the page finished so that
    // jbig2_page_out can return it.
    jbig2_complete_page(ctx);
    std::optional<std::string> out;
    if (Jbig2Image* page = jbig2_page_out(ctx)) {
        const auto rowBytes = static_cast<std::size_t>((width + 7) / 8);
        // White where the page holds nothing.
        out.emplace(rowBytes * static_cast<std::size_t>(height), '\xFF');
        const std::size_t rows = std::min<std::size_t>(page->height, static_cast<std::size_t>(height));
        // The page may differ in size from the picture, so only the overlap is copied. For a width
        // of 20, rows take 3 bytes; a page 16 wide has a stride of 2, and the third byte stays
        // white.
        const std::size_t copy = std::min<std::size_t>(page->stride, rowBytes);
        for (std::size_t y = 0; y < rows; ++y) {
            const unsigned char* src = page->data + y * page->stride;
            char* dst = out->data() + y * rowBytes;
            // jbig2dec gives 1 for black; PDF samples are 0 for black.
            for (std::size_t i = 0; i < copy; ++i) dst[i] = static_cast<char>(~src[i]);
        }
        jbig2_release_page(ctx, page);
    }
    // The page context goes first because it still refers to the global one.
    jbig2_ctx_free(ctx);
    if (global) jbig2_global_ctx_free(global);
    return out;
}

}  // namespace zelk::PdfImages
