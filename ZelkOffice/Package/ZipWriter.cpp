/*
 * Turns named byte blocks into a complete ZIP archive in memory. Adding an entry does the costly
 * work at once: the name is normalized, the checksum taken and the data deflated if that helps, so
 * finalizing only measures, then appends headers and bytes. Local records come first, and their
 * offsets are noted for the central directory that follows. Order can change freely before
 * finalizing, because no offset exists until then.
 */
#include "ZelkOffice/Package/ZipWriter.h"

#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/OfficeLimits.h"

#include <libdeflate.h>

#include <algorithm>
#include <optional>

namespace zelk {
namespace {

// Low byte first, as ZIP stores its numbers; bits above the 16th are dropped, so callers must pass
// a value that fits.
void put16(QByteArray& out, std::uint32_t v) {
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

// The low half goes first: 0x04034b50 comes out as the bytes 50 4B 03 04.
void put32(QByteArray& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::uint32_t crcOf(const QByteArray& data) { return libdeflate_crc32(0, data.constData(), std::size_t(data.size())); }

// Raw DEFLATE (no zlib header), as ZIP method 8 stores it, of the whole data at once.
std::optional<QByteArray> deflateRaw(const QByteArray& data, int level) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (!compressor) return std::nullopt;
    QByteArray out;
    // Room for the worst case; only the pages written are ever touched.
    out.resize(qsizetype(libdeflate_deflate_compress_bound(compressor, std::size_t(data.size()))));
    const std::size_t written = libdeflate_deflate_compress(compressor, data.constData(), std::size_t(data.size()),
                                                            out.data(), std::size_t(out.size()));
    libdeflate_free_compressor(compressor);
    // libdeflate reports output that did not fit as 0 bytes; the caller then keeps the data
    // stored.
    if (written == 0) return std::nullopt;
    out.resize(qsizetype(written));
    return out;
}

}  // namespace

ZipWriter::DosDateTime ZipWriter::dosDateTime(const QDateTime& moment) {
    const QDateTime local = moment.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    // Only the year is clamped, since it has seven bits counted from 1980; month and day stay as
    // they are.
    const int year = std::clamp(d.year(), 1980, 2107);
    DosDateTime out;
    // For 2024-05-17 at 13:45:31 the date is 44 << 9 | 5 << 5 | 17 = 0x58B1 and the time 13 << 11
    // | 45 << 5 | 15 = 0x6DAF; the odd second is lost.
    out.date = std::uint16_t(((year - 1980) << 9) | (d.month() << 5) | d.day());
    out.time = std::uint16_t((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    return out;
}

ZipWriter::ZipWriter(const QDateTime& date) : stamp_(dosDateTime(date)) {}

void ZipWriter::setCompressionLevel(int level) { level_ = level < 1 || level > 9 ? defaultLevel : level; }

void ZipWriter::add(const QString& path, const QByteArray& data, bool compress) {
    QString name = path;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    qsizetype start = 0;
    qsizetype end = name.size();
    while (start < end && name.at(start) == QLatin1Char('/')) ++start;
    while (end > start && name.at(end - 1) == QLatin1Char('/')) --end;
    name = name.mid(start, end - start);

    // Tested after trimming, so a path of slashes alone is refused too. These checks all come
    // before names_ and entries_ change, so a refused entry leaves the writer as it was.
    if (name.isEmpty()) throw OfficeError::invalidArgument(QStringLiteral("empty ZIP entry name"));
    const QString key = name.toLower();
    if (names_.contains(key)) throw OfficeError::invalidArgument(QStringLiteral("duplicate ZIP entry ") + path);
    if (std::uint64_t(data.size()) >= OfficeLimits::maxWriterEntrySize) {
        throw OfficeError::tooLarge(QStringLiteral("ZIP entry too large: ") + name);
    }
    QByteArray utf8 = name.toUtf8();
    // Measured in UTF-8 bytes, not characters, because that is what the header's name length
    // counts.
    if (std::uint64_t(utf8.size()) > OfficeLimits::maxEntryNameBytes) {
        throw OfficeError::invalidArgument(QStringLiteral("ZIP entry name too long"));
    }

    Entry entry;
    entry.name = std::move(utf8);
    // The checksum and size describe the original data even when the deflated form is what gets
    // stored.
    entry.crc = crcOf(data);
    entry.size = std::uint64_t(data.size());
    entry.stored = data;
    if (compress && data.size() >= 65) {
        if (auto deflated = deflateRaw(data, level_); deflated && deflated->size() < data.size()) {
            entry.stored = std::move(*deflated);
            entry.deflated = true;
        }
    }
    names_.insert(key);
    entries_.push_back(std::move(entry));
}

void ZipWriter::addText(const QString& path, const QString& text, bool compress) { add(path, text.toUtf8(), compress); }

void ZipWriter::moveToFront(int first) {
    // With entries A B C D, 2 gives C D A B. Zero, a negative number or one past the last entry
    // changes nothing.
    if (first <= 0 || first >= int(entries_.size())) return;
    std::rotate(entries_.begin(), entries_.begin() + first, entries_.end());
}

QByteArray ZipWriter::finalize() const {
    // The end record holds the count in 16 bits.
    if (entries_.size() > OfficeLimits::maxWriterEntries) {
        throw OfficeError::tooLarge(QStringLiteral("too many ZIP entries"));
    }
    // The exact final size: 22 bytes of end record, then 30 for the local header and 46 for the
    // directory entry, with the name in both. One entry with a 5-byte name and 100 stored bytes
    // gives 208.
    std::uint64_t total = 22;
    for (const Entry& e : entries_) {
        total += 30 + 46 + 2 * std::uint64_t(e.name.size()) + std::uint64_t(e.stored.size());
    }
    // Sizes and offsets are cast to 32 bits below, which holds only while this limit stays within
    // that range.
    if (total > OfficeLimits::maxWriterArchiveSize) {
        throw OfficeError::tooLarge(QStringLiteral("ZIP archive too large"));
    }

    // The fields the local header and the central directory entry share: version needed,
    // flags, method, time, date, CRC, sizes and name length.
    auto putSharedFields = [this](QByteArray& out, const Entry& e) {
        const bool ascii =
            std::all_of(e.name.begin(), e.name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        put16(out, e.deflated ? 20 : 10);
        put16(out, ascii ? 0 : 0x0800);  // bit 11: the name is UTF-8
        put16(out, e.deflated ? 8 : 0);
        put16(out, stamp_.time);
        put16(out, stamp_.date);
        put32(out, e.crc);
        put32(out, std::uint32_t(e.stored.size()));
        put32(out, std::uint32_t(e.size));
        put16(out, std::uint32_t(e.name.size()));
    };

    QByteArray out;
    out.reserve(qsizetype(total));
    std::vector<std::uint32_t> offsets;
    offsets.reserve(entries_.size());
    for (const Entry& e : entries_) {
        // Taken before the signature is written, as the directory must point at the start of the
        // local header.
        offsets.push_back(std::uint32_t(out.size()));
        put32(out, 0x04034b50);
        putSharedFields(out, e);
        put16(out, 0);  // extra
        out.append(e.name);
        out.append(e.stored);
    }
    const auto directoryStart = std::uint32_t(out.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        put32(out, 0x02014b50);
        put16(out, 20);  // made by: MS-DOS, ZIP 2.0
        putSharedFields(out, e);
        put16(out, 0);  // extra
        put16(out, 0);  // comment
        put16(out, 0);  // disk
        put16(out, 0);  // internal attributes
        put32(out, 0);  // external attributes
        put32(out, offsets[i]);
        out.append(e.name);
    }
    // Must be computed before the end record is appended, or that record would be counted in.
    const auto directorySize = std::uint32_t(out.size()) - directoryStart;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Entries on this disk, then entries in all; the same number, as there is one disk.
    put16(out, std::uint32_t(entries_.size()));
    put16(out, std::uint32_t(entries_.size()));
    put32(out, directorySize);
    put32(out, directoryStart);
    put16(out, 0);
    return out;
}

}  // namespace zelk
