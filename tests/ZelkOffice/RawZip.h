/*
 * Turns a list of entries into the bytes of a ZIP archive, writing each header value as it stands
 * in the entry, even when it contradicts the data. The factories of RawEntry fill in consistent
 * values, which a test may then change before build() writes local records, central directory and
 * end records in that order. Offsets are taken from the growing output, so the order of the steps
 * in build() matters. A separate helper runs a callable and reports which OfficeError it raised.
 */
#pragma once
// Builds ZIP archives byte by byte, so that tests can say exactly what a header claims:
// wrong sizes and checksums, flags, ZIP64 records, data descriptors, shared data.

#include "ZelkOffice/Package/OfficeError.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zelk::test {

inline QByteArray deflateRaw(const QByteArray& data, int level = 9) {
    z_stream zs{};
    // Negative window bits give a bare deflate stream with no zlib header or trailer, which is the
    // form a ZIP entry holds.
    deflateInit2(&zs, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray out;
    // deflateBound is the worst case for this input, so one call with Z_FINISH can complete; the
    // buffer is cut to the real length afterwards.
    out.resize(qsizetype(deflateBound(&zs, uLong(data.size()))));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

inline std::uint32_t crcOf(const QByteArray& data) {
    return std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

// Name, sizes and checksum are independent fields that nothing compares with the stored bytes.
struct RawEntry {
    QByteArray name;
    QByteArray stored;  // the bytes after the local header
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    bool zip64Extra = false;                      // sizes in a ZIP64 extra field of the central record
    bool dataDescriptor = false;                  // zero sizes in the local header, a descriptor after the data
    std::optional<std::uint64_t> offsetOverride;  // central record points here instead

    static RawEntry stored_(QByteArray name, QByteArray data) {
        RawEntry e;
        e.name = std::move(name);
        e.crc = crcOf(data);
        // The size and the checksum are taken before the data is moved away below. Both sizes are
        // equal because method 0 keeps the bytes as they are.
        e.compressedSize = e.uncompressedSize = std::uint64_t(data.size());
        e.stored = std::move(data);
        return e;
    }
    static RawEntry deflated(QByteArray name, const QByteArray& data) {
        RawEntry e;
        e.name = std::move(name);
        e.method = 8;
        // The checksum covers the data before compression, while compressedSize counts the
        // deflated bytes.
        e.crc = crcOf(data);
        e.stored = deflateRaw(data);
        e.compressedSize = std::uint64_t(e.stored.size());
        e.uncompressedSize = std::uint64_t(data.size());
        return e;
    }
};

struct RawZip {
    std::vector<RawEntry> entries;
    bool zip64End = false;
    std::optional<std::uint64_t> countOverride;
    std::uint16_t diskNumber = 0;

    // Appends the low 16 bits, low byte first, and drops the rest. The wider writers build on it,
    // so 0x04034b50 comes out as the bytes 50 4B 03 04.
    static void put16(QByteArray& o, std::uint64_t v) {
        o.append(char(v & 0xFF));
        o.append(char((v >> 8) & 0xFF));
    }
    static void put32(QByteArray& o, std::uint64_t v) {
        put16(o, v & 0xFFFF);
        put16(o, (v >> 16) & 0xFFFF);
    }
    static void put64(QByteArray& o, std::uint64_t v) {
        put32(o, v & 0xFFFFFFFF);
        put32(o, v >> 32);
    }

    QByteArray build() const {
        QByteArray out;
        std::vector<std::uint64_t> offsets;
        for (const RawEntry& e : entries) {
            // The offset is noted before the header is written, because the central record must
            // point at the header's first byte.
            offsets.push_back(std::uint64_t(out.size()));
            put32(out, 0x04034b50);
            put16(out, 20);
            put16(out, e.flags | (e.dataDescriptor ? 0x0008 : 0));
            put16(out, e.method);
            put16(out, 0);
            // A packed date of 1 January 1980: year 0, month 1 shifted left by 5, plus day 1,
            // makes 33 or 0x21.
            put16(out, 0x21);
            put32(out, e.dataDescriptor ? 0 : e.crc);
            put32(out, e.dataDescriptor ? 0 : (e.zip64Extra ? 0xFFFFFFFF : e.compressedSize));
            put32(out, e.dataDescriptor ? 0 : (e.zip64Extra ? 0xFFFFFFFF : e.uncompressedSize));
            put16(out, std::uint64_t(e.name.size()));
            put16(out, 0);
            out.append(e.name);
            out.append(e.stored);
            if (e.dataDescriptor) {
                put32(out, 0x08074b50);
                put32(out, e.crc);
                put32(out, e.compressedSize);
                put32(out, e.uncompressedSize);
            }
        }
        const std::uint64_t directory = std::uint64_t(out.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            const RawEntry& e = entries[i];
            QByteArray extra;
            // All ones in a 32-bit field sends the reader to this extra field. Its length of 24 is
            // three values of 8 bytes, and the uncompressed size comes first, the reverse of the
            // order in the headers.
            if (e.zip64Extra) {
                put16(extra, 0x0001);
                put16(extra, 24);
                put64(extra, e.uncompressedSize);
                put64(extra, e.compressedSize);
                put64(extra, e.offsetOverride.value_or(offsets[i]));
            }
            put32(out, 0x02014b50);
            put16(out, 45);
            put16(out, 20);
            put16(out, e.flags | (e.dataDescriptor ? 0x0008 : 0));
            put16(out, e.method);
            put16(out, 0);
            put16(out, 0x21);
            put32(out, e.crc);
            put32(out, e.zip64Extra ? 0xFFFFFFFF : e.compressedSize);
            put32(out, e.zip64Extra ? 0xFFFFFFFF : e.uncompressedSize);
            put16(out, std::uint64_t(e.name.size()));
            put16(out, std::uint64_t(extra.size()));
            put16(out, 0);
            put16(out, 0);
            put16(out, 0);
            put32(out, 0);
            // With an override two central records can name the same local header and so share its
            // data.
            put32(out, e.zip64Extra ? 0xFFFFFFFF : e.offsetOverride.value_or(offsets[i]));
            out.append(e.name);
            out.append(extra);
        }
        // Taken before any end record is appended, so it covers the central records alone.
        const std::uint64_t directorySize = std::uint64_t(out.size()) - directory;
        const std::uint64_t count = countOverride.value_or(entries.size());
        if (zip64End) {
            const std::uint64_t record = std::uint64_t(out.size());
            put32(out, 0x06064b50);
            // The length leaves out the signature and this field itself: 4 bytes of versions, 8 of
            // disk numbers and 32 of counts, size and offset make 44.
            put64(out, 44);
            put16(out, 45);
            put16(out, 45);
            put32(out, diskNumber);
            put32(out, 0);
            put64(out, count);
            put64(out, count);
            put64(out, directorySize);
            put64(out, directory);
            put32(out, 0x07064b50);
            put32(out, 0);
            put64(out, record);
            put32(out, 1);
        }
        put32(out, 0x06054b50);
        // With zip64End the real values stand in the record above and these fields hold only all
        // ones. Without it put16 cuts the count, so an override of 65537 is written as 1.
        put16(out, zip64End ? 0xFFFF : diskNumber);
        put16(out, 0);
        put16(out, zip64End ? 0xFFFF : count);
        put16(out, zip64End ? 0xFFFF : count);
        put32(out, zip64End ? 0xFFFFFFFF : directorySize);
        put32(out, zip64End ? 0xFFFFFFFF : directory);
        put16(out, 0);
        return out;
    }
};

// The kind of OfficeError that `f` throws, or nothing when it returns.
inline std::optional<OfficeError::Kind> thrownKind(const std::function<void()>& f, QString* detail = nullptr) {
    // An exception of another type passes through to the caller, and detail keeps its old value
    // unless an OfficeError is caught.
    try {
        f();
    } catch (const OfficeError& e) {
        if (detail) *detail = e.detail();
        return e.kind();
    }
    return std::nullopt;
}

}  // namespace zelk::test
