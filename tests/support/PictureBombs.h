#pragma once
// Picture files for the bounds tests: a few kilobytes that declare far more pixels than
// they hold, built byte by byte.

#include <QByteArray>
#include <QtGlobal>

namespace zelk::picturebombs {

inline void putLE(QByteArray& out, quint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
}

// A little-endian TIFF opens with its one directory of `entries` entries; what the entries
// point to starts at tiffAfterDirectory(entries), once the directory is closed with four
// zero bytes.
inline QByteArray tiffHeader(quint32 entries) {
    QByteArray out("II*\0", 4);
    putLE(out, 8, 4);
    putLE(out, entries, 2);
    return out;
}
inline quint32 tiffAfterDirectory(quint32 entries) { return 8 + 2 + entries * 12 + 4; }
// One directory entry, in the order of the tags; a value of four bytes or fewer stands in
// the entry itself (shorts from the first byte on).
inline void tiffEntry(QByteArray& out, quint32 tag, quint32 type, quint32 count, quint32 value) {
    putLE(out, tag, 2);
    putLE(out, type, 2);
    putLE(out, count, 4);
    putLE(out, value, 4);
}

// A little-endian TIFF of width × height black 8-bit RGB pixels, deflated a row a strip;
// every strip is the same few bytes, so the file is about eight bytes a row.
inline QByteArray deflatedTiff(quint32 width, quint32 height) {
    // A zlib stream, as qCompress makes it after its four bytes of length.
    const QByteArray packed = qCompress(QByteArray(qsizetype(width) * 3, '\0'), 9).mid(4);

    constexpr quint32 entries = 10;
    const quint32 bitsAt = tiffAfterDirectory(entries);
    const quint32 offsetsAt = bitsAt + 6;
    const quint32 countsAt = offsetsAt + 4 * height;
    const quint32 dataAt = countsAt + 4 * height;
    QByteArray out = tiffHeader(entries);
    const auto entry = [&](quint32 tag, quint32 type, quint32 count, quint32 value) {
        tiffEntry(out, tag, type, count, value);
    };
    entry(256, 4, 1, width);           // ImageWidth
    entry(257, 4, 1, height);          // ImageLength
    entry(258, 3, 3, bitsAt);          // BitsPerSample
    entry(259, 3, 1, 8);               // Compression: deflate
    entry(262, 3, 1, 2);               // Photometric: RGB
    entry(273, 4, height, offsetsAt);  // StripOffsets
    entry(277, 3, 1, 3);               // SamplesPerPixel
    entry(278, 4, 1, 1);               // RowsPerStrip
    entry(279, 4, height, countsAt);   // StripByteCounts
    entry(284, 3, 1, 1);               // PlanarConfiguration: interleaved
    putLE(out, 0, 4);
    for (int i = 0; i < 3; ++i) putLE(out, 8, 2);
    for (quint32 y = 0; y < height; ++y) putLE(out, dataAt, 4);
    for (quint32 y = 0; y < height; ++y) putLE(out, quint32(packed.size()), 4);
    return out + packed;
}

// A BMP of width × height 8-bit pixels whose run-length data ends at once: Qt would make
// the whole picture before reading a byte of it.
inline QByteArray runLengthBmp(quint32 width, quint32 height) {
    constexpr quint32 headers = 14 + 40 + 256 * 4;
    const QByteArray data("\x00\x01", 2);  // end of bitmap
    QByteArray out("BM");
    putLE(out, headers + quint32(data.size()), 4);
    putLE(out, 0, 4);
    putLE(out, headers, 4);
    putLE(out, 40, 4);
    putLE(out, width, 4);
    putLE(out, height, 4);
    putLE(out, 1, 2);  // planes
    putLE(out, 8, 2);  // bits a pixel
    putLE(out, 1, 4);  // run-length coded, 8 bits
    putLE(out, quint32(data.size()), 4);
    putLE(out, 2835, 4);
    putLE(out, 2835, 4);
    putLE(out, 256, 4);
    putLE(out, 0, 4);
    for (quint32 i = 0; i < 256; ++i) putLE(out, i * 0x010101u, 4);
    return out + data;
}

// A big-endian PNG chunk with its checksum.
inline QByteArray pngChunk(const char* type, const QByteArray& data) {
    QByteArray out;
    for (int i = 3; i >= 0; --i) out += char((quint32(data.size()) >> (8 * i)) & 0xFF);
    const QByteArray body = QByteArray(type, 4) + data;
    quint32 crc = 0xFFFFFFFFu;
    for (char c : body) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    out += body;
    for (int i = 3; i >= 0; --i) out += char((crc >> (8 * i)) & 0xFF);
    return out;
}

// A whole, valid 8-bit grey PNG of width × height black pixels: about a thousandth of its
// pixels in bytes, and less again once a package deflates it.
inline QByteArray blackPng(quint32 width, quint32 height) {
    QByteArray header;
    for (quint32 v : {width, height})
        for (int i = 3; i >= 0; --i) header += char((v >> (8 * i)) & 0xFF);
    header += QByteArray("\x08\x00\x00\x00\x00", 5);  // 8 bits, grey, deflate, no filter, no interlace
    // A zlib stream, as qCompress makes it after its four bytes of length.
    const QByteArray rows = qCompress(QByteArray(qsizetype(width + 1) * height, '\0'), 9).mid(4);
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", rows) +
           pngChunk("IEND", {});
}

// A zlib stream of `n` zero bytes, written by hand in one block of the fixed codes: a zero,
// then copies of 258 bytes each 13 bits long, so that no test holds the bytes themselves.
inline QByteArray zeroZlib(quint64 n) {
    QByteArray out("\x78\x01", 2);
    quint32 bits = 0;
    int count = 0;
    const auto put = [&](quint32 value, int length) {  // least significant bit first
        bits |= value << count;
        count += length;
        while (count >= 8) {
            out += char(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    };
    const auto code = [&](quint32 value, int length) {  // Huffman codes go most significant bit first
        for (int i = length - 1; i >= 0; --i) put((value >> i) & 1u, 1);
    };
    put(1, 1);  // the last block
    put(1, 2);  // of the fixed codes
    quint64 left = n;
    if (left > 0) {
        code(0x30, 8);  // the literal 0
        --left;
    }
    for (; left >= 258; left -= 258) {
        code(0xC5, 8);  // length 258
        code(0, 5);     // distance 1
    }
    for (; left > 0; --left) code(0x30, 8);
    code(0, 7);  // end of block
    if (count > 0) put(0, 8 - count);
    const quint32 adler = (quint32(n % 65521) << 16) | 1u;
    for (int i = 3; i >= 0; --i) out += char((adler >> (8 * i)) & 0xFF);
    return out;
}

// A whole, valid 8-bit RGB PNG of width × height black pixels in about a 160th of its bytes:
// a picture at the pixel guard in a few megabytes.
inline QByteArray blackRgbPng(quint32 width, quint32 height) {
    QByteArray header;
    for (quint32 v : {width, height})
        for (int i = 3; i >= 0; --i) header += char((v >> (8 * i)) & 0xFF);
    header += QByteArray("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", zeroZlib((quint64(width) * 3 + 1) * height)) + pngChunk("IEND", {});
}

}  // namespace zelk::picturebombs
