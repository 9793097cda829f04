/*
 * Builds a complete TrueType file in memory from constants, without reading an existing font. One
 * function per table returns that table's bytes, written through a small big-endian writer with
 * chained calls. trueType() collects them, writes a directory entry with checksum, offset and
 * length for each, and joins the padded tables behind the directory. One field in head depends on
 * the sum of the finished file, so it is patched last.
 */
#include "ZelkPDF/Ocr/Internal/GlyphlessFont.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zelk::GlyphlessFont {

namespace {

// hhea, maxp, hmtx and loca all take their counts from this, so the tables agree on the number of
// glyphs.
constexpr int kGlyphs = 2;

// Big-endian table data.
class Bytes {
public:
    // Keeps the low 16 bits, so negative metrics come out in two's complement: -200 is written as
    // FF 38.
    Bytes& u16(int value) {
        const auto v = static_cast<std::uint16_t>(value);
        data_.push_back(static_cast<char>(v >> 8));
        data_.push_back(static_cast<char>(v & 0xFF));
        return *this;
    }
    Bytes& u32(std::uint32_t v) {
        u16(static_cast<int>(v >> 16));
        return u16(static_cast<int>(v & 0xFFFF));
    }
    Bytes& zeros(int count) {
        data_.append(static_cast<std::size_t>(count), '\0');
        return *this;
    }
    // The array of five is four characters and the terminator, so a literal of another length does
    // not compile.
    Bytes& tag(const char (&text)[5]) {
        data_.append(text, 4);
        return *this;
    }
    Bytes& append(const std::string& bytes) {
        data_ += bytes;
        return *this;
    }
    const std::string& data() const { return data_; }
    std::size_t size() const { return data_.size(); }

private:
    std::string data_;
};

// Adds the table up as big-endian 32-bit words, wrapping modulo 2^32; an empty table gives 0. The
// bytes go through unsigned char because a negative char would spill sign bits into the higher
// bytes.
std::uint32_t checksum(const std::string& table) {
    std::string padded = table;
    // The outer remainder keeps an aligned table from gaining four bytes: 54 bytes get 2 more, 56
    // get none.
    padded.append((4 - padded.size() % 4) % 4, '\0');
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < padded.size(); i += 4)
        sum += (std::uint32_t(static_cast<unsigned char>(padded[i])) << 24) |
               (std::uint32_t(static_cast<unsigned char>(padded[i + 1])) << 16) |
               (std::uint32_t(static_cast<unsigned char>(padded[i + 2])) << 8) |
               std::uint32_t(static_cast<unsigned char>(padded[i + 3]));
    return sum;
}

std::string head() {
    Bytes b;
    b.u32(0x00010000).u32(0x00010000);
    b.u32(0);  // checkSumAdjustment, set once the whole font is known
    b.u32(0x5F0F3CF5);
    b.u16(0x000B);  // baseline at y 0, left side bearing at x 0, integer scaling
    b.u16(kUnitsPerEm);
    // Fixed zero dates keep the output identical from run to run.
    b.zeros(16);  // created, modified
    b.u16(0).u16(kDescent).u16(kAdvance).u16(kAscent);
    b.u16(0);  // macStyle
    b.u16(8);  // lowestRecPPEM
    b.u16(2);  // fontDirectionHint
    b.u16(0);  // short loca offsets
    b.u16(0);  // glyphDataFormat
    return b.data();
}

std::string hhea() {
    Bytes b;
    b.u32(0x00010000).u16(kAscent).u16(kDescent).u16(0);
    b.u16(kAdvance).u16(0).u16(0).u16(0);  // advanceWidthMax, minLeft/RightSideBearing, xMaxExtent
    b.u16(1).u16(0).u16(0);                // caret: upright
    b.zeros(8);
    b.u16(0).u16(kGlyphs);
    return b.data();
}

std::string maxp() {
    Bytes b;
    b.u32(0x00010000).u16(kGlyphs);
    b.u16(0).u16(0).u16(0).u16(0);  // points and contours, simple and composite
    b.u16(2);                       // maxZones
    b.zeros(16);
    return b.data();
}

std::string hmtx() {
    Bytes b;
    for (int i = 0; i < kGlyphs; ++i) b.u16(kAdvance).u16(0);
    return b.data();
}

std::string loca() {
    // Every glyph is empty: all offsets 0.
    Bytes b;
    // One entry more than there are glyphs, since a glyph's length is the difference between its
    // offset and the next.
    for (int i = 0; i <= kGlyphs; ++i) b.u16(0);
    return b.data();
}

std::string cmap() {
    // One format 4 subtable with only the closing segment: no character maps to a glyph by
    // itself; the PDF's CID-to-glyph map does that.
    Bytes b;
    b.u16(0).u16(1);
    b.u16(3).u16(1).u32(12);
    b.u16(4).u16(24).u16(0);
    b.u16(2).u16(2).u16(0).u16(0);  // segCountX2, searchRange, entrySelector, rangeShift
    // The delta of 1 wraps 0xFFFF round to glyph 0.
    b.u16(0xFFFF).u16(0).u16(0xFFFF).u16(1).u16(0);
    return b.data();
}

std::string name() {
    const std::vector<std::pair<int, std::string>> records = {
        {1, "ZelkOCR"}, {2, "Regular"}, {4, "ZelkOCR"}, {6, "ZelkOCR-Glyphless"}};
    Bytes strings;
    Bytes b;
    // The strings start after the 6-byte header and the 12-byte records, at 54 for four records.
    b.u16(0).u16(static_cast<int>(records.size())).u16(6 + 12 * static_cast<int>(records.size()));
    for (const auto& [id, text] : records) {
        Bytes utf16;
        // Widening char by char is UTF-16 only for ASCII text, so the names must stay ASCII.
        for (const char c : text) utf16.u16(c);
        // Must run before the append below: the size of the strings so far is where this one
        // starts (0, 14, 28, 42).
        b.u16(3).u16(1).u16(0x409).u16(id).u16(static_cast<int>(utf16.size())).u16(static_cast<int>(strings.size()));
        strings.append(utf16.data());
    }
    b.append(strings.data());
    return b.data();
}

std::string os2() {
    Bytes b;
    b.u16(4).u16(kAdvance).u16(400).u16(5);
    b.u16(0);     // fsType: installable
    b.zeros(20);  // sub- and superscript, strikeout
    b.u16(0);     // sFamilyClass
    b.zeros(10);  // PANOSE
    b.zeros(16);  // Unicode ranges
    b.tag("ZELK");
    b.u16(0x0040);  // regular
    b.u16(0x20).u16(0xFFFF);
    b.u16(kAscent).u16(kDescent).u16(0);
    // The Windows descent is a distance below the baseline, hence positive 200.
    b.u16(kAscent).u16(-kDescent);
    b.zeros(8);  // code page ranges
    b.u16(0).u16(kAscent).u16(0).u16(0x20).u16(0);
    return b.data();
}

std::string post() {
    Bytes b;
    b.u32(0x00030000).u32(0);
    b.u16(-100).u16(50);
    b.u32(1);  // fixed pitch
    b.zeros(16);
    return b.data();
}

}  // namespace

QByteArray trueType() {
    // Tables in the order of their tags.
    std::vector<std::pair<const char*, std::string>> tables = {
        {"OS/2", os2()},  {"cmap", cmap()}, {"glyf", std::string()}, {"head", head()}, {"hhea", hhea()},
        {"hmtx", hmtx()}, {"loca", loca()}, {"maxp", maxp()},        {"name", name()}, {"post", post()},
    };
    const int count = static_cast<int>(tables.size());
    Bytes directory;
    // 128 and 3 come from the largest power of two not above the table count, 8 for ten tables;
    // they hold for 8 to 15 tables.
    directory.u32(0x00010000).u16(count).u16(128).u16(3).u16(count * 16 - 128);
    std::size_t offset = 12 + 16 * tables.size();
    std::size_t headOffset = 0;
    std::string body;
    for (const auto& [tag, data] : tables) {
        directory.append(std::string(tag, 4)).u32(checksum(data)).u32(static_cast<std::uint32_t>(offset));
        // The length recorded is the unpadded one, while the offset advances by the padded size:
        // head records 54 and takes 56.
        directory.u32(static_cast<std::uint32_t>(data.size()));
        if (std::string(tag) == "head") headOffset = offset;
        std::string padded = data;
        padded.append((4 - padded.size() % 4) % 4, '\0');
        body += padded;
        offset += padded.size();
    }
    std::string font = directory.data() + body;
    // Taken while the field in head is still zero; once it is patched in, the whole file sums to
    // 0xB1B0AFBA.
    const std::uint32_t adjustment = 0xB1B0AFBAu - checksum(font);
    for (int i = 0; i < 4; ++i)
        font[headOffset + 8 + static_cast<std::size_t>(i)] = static_cast<char>((adjustment >> (24 - 8 * i)) & 0xFF);
    return QByteArray::fromStdString(font);
}

}  // namespace zelk::GlyphlessFont
