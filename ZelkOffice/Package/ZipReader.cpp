/*
 * Opens a ZIP archive held in memory and inflates its entries on request. The constructor checks
 * the whole central directory, rejects overlapping entries and builds the name lookups, so reading
 * starts from offsets already known to be in bounds. data and read share one path: checked
 * validates the entry and reserves its declared size from the archive's inflation budget, Inflater
 * unpacks it in steps, and size and checksum are compared before the reservation becomes final. A
 * damaged local header is only remembered at opening and reported when that entry is read.
 */
#include "ZelkOffice/Package/ZipReader.h"

#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/OfficeLimits.h"

#include <QStringDecoder>
#include <QUrl>

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <utility>

namespace zelk {
namespace {

// Signatures as rd32 returns them, lowest byte first: the first one stands in the file as 50 4B 03
// 04.
constexpr std::uint32_t localSignature = 0x04034b50;
constexpr std::uint32_t centralSignature = 0x02014b50;
constexpr std::uint32_t endSignature = 0x06054b50;
constexpr std::uint32_t zip64EndSignature = 0x06064b50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064b50;

constexpr std::uint16_t flagEncrypted = 0x0001;
constexpr std::uint16_t flagStrongEncryption = 0x0040;
constexpr std::uint16_t flagMaskedHeaders = 0x2000;
constexpr std::uint16_t flagUtf8 = 0x0800;
constexpr std::uint16_t methodAes = 99;

// Raw DEFLATE data inflated in steps into the caller's buffers, through ISA-L, which reads
// the usual DEFLATE streams of Office files about twice as fast as zlib.
class Inflater {
public:
    Inflater(const unsigned char* data, std::uint64_t size) : state_(new inflate_state), inLeft_(size) {
        isal_inflate_init(state_.get());
        // Raw DEFLATE without a zlib or gzip wrapper, which is how ZIP stores it. The decoder
        // therefore checks no checksum, and the callers compute the CRC themselves.
        state_->crc_flag = ISAL_DEFLATE;
        state_->next_in = const_cast<std::uint8_t*>(data);
    }

    enum class Step { more, end, truncated, damaged };

    // Up to `room` bytes into `out`; how many in `produced`.
    Step step(unsigned char* out, std::uint32_t room, std::uint32_t& produced) {
        // avail_in has 32 bits, so larger input is handed over in slices of at most 1 GiB: 2.5 GiB
        // goes in as 1, 1 and 0.5. The slices are adjacent, so next_in simply runs on and is never
        // set again.
        if (state_->avail_in == 0 && inLeft_ > 0) {
            state_->avail_in = std::uint32_t(std::min<std::uint64_t>(inLeft_, std::uint64_t(1) << 30));
            inLeft_ -= state_->avail_in;
        }
        const std::uint32_t inBefore = state_->avail_in;
        state_->next_out = out;
        state_->avail_out = room;
        const int rc = isal_inflate(state_.get());
        produced = room - state_->avail_out;
        // Errors are negative return codes. A request for a preset dictionary counts as damage
        // too, since there is none to supply.
        if (rc < 0 || rc == ISAL_NEED_DICT) return Step::damaged;
        if (state_->block_state == ISAL_BLOCK_FINISH) return Step::end;
        // Nothing read and nothing written with all the input given: the data stops early.
        if (produced == 0 && inLeft_ == 0 && inBefore == state_->avail_in && state_->avail_in == 0)
            return Step::truncated;
        return Step::more;
    }

    // The compressed bytes read so far.
    std::uint64_t consumed(std::uint64_t total) const { return total - inLeft_ - state_->avail_in; }

private:
    std::unique_ptr<inflate_state> state_;
    // Compressed bytes not yet handed to the decoder. Those handed over but still unread are in
    // avail_in, which is why consumed() subtracts both.
    std::uint64_t inLeft_;
};

// The OLE2 compound file: legacy .doc/.xls/.ppt, and the wrapper of password-protected OOXML.
constexpr unsigned char ole2Magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// These readers assemble little-endian values byte by byte, so neither the alignment of p nor the
// byte order of the machine matters. They check no bounds; the caller must have done so.
std::uint16_t rd16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t rd32(const unsigned char* p) { return std::uint32_t(rd16(p)) | (std::uint32_t(rd16(p + 2)) << 16); }
std::uint64_t rd64(const unsigned char* p) { return std::uint64_t(rd32(p)) | (std::uint64_t(rd32(p + 4)) << 32); }

// start + length <= limit, without overflow.
bool fits(std::uint64_t start, std::uint64_t length, std::uint64_t limit) {
    // With start 30, length 80 and limit 100 this compares 80 with 70 and refuses. The plain sum
    // could wrap around for 64-bit values taken from a file and seem to fit.
    return start <= limit && length <= limit - start;
}

QString decodeName(const char* p, qsizetype n, bool utf8Flag) {
    // Stateless makes a sequence cut off at the end of the name an error instead of something held
    // back for a next call, so such a name can also fall back to Latin-1.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = decoder(QByteArrayView(p, n));
    // Old tools write names in a DOS code page without the flag; Latin-1 keeps them one-to-one.
    if (decoder.hasError() && !utf8Flag) return QString::fromLatin1(p, n);
    return name;
}

QString normalisedPath(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Prefixes are stripped until none is left, so "/./word\document.xml" becomes
    // "word/document.xml". A "./" or "../" further inside the path stays as it is.
    for (;;) {
        if (p.startsWith(QLatin1Char('/'))) {
            p.remove(0, 1);
        } else if (p.startsWith(QLatin1String("./"))) {
            p.remove(0, 2);
        } else {
            break;
        }
    }
    return p;
}

}  // namespace

// Throws when the directory cannot be accepted, so a constructed reader has a complete entry
// table.
ZipReader::ZipReader(const QByteArray& data) : bytes_(data) { readDirectory(); }

void ZipReader::readDirectory() {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.constData());
    const std::uint64_t n = std::uint64_t(bytes_.size());
    // Decides how later failures are named: data that begins with a local header is a broken ZIP
    // (corruptZip), anything else is not a ZIP at all (notAZip).
    const bool localStart = n >= 4 && rd32(p) == localSignature;

    if (n >= 8 && std::equal(ole2Magic, ole2Magic + 8, p)) throw OfficeError::encryptedOrLegacyOffice();
    if (n < 22) {
        if (localStart) throw OfficeError::corruptZip(QStringLiteral("truncated archive"));
        throw OfficeError::notAZip(QStringLiteral("no ZIP archive"));
    }

    // The end record: the last one in the final 64 KiB whose comment fits the data.
    std::uint64_t end = 0;
    bool found = false;
    // The record takes 22 bytes and its comment at most 65,535. For 100,000 bytes the search runs
    // from 99,978 down to 34,443, both included; for small data it stops at 0.
    const std::uint64_t lowest = n - 22 > 0xFFFF ? n - 22 - 0xFFFF : 0;
    for (std::uint64_t at = n - 22 + 1; at-- > lowest;) {
        // The signature may also occur by chance inside the comment, so a candidate whose own
        // comment would run past the data is skipped. Bytes left over after the comment are
        // accepted.
        if (rd32(p + at) == endSignature && at + 22 + rd16(p + at + 20) <= n) {
            end = at;
            found = true;
            break;
        }
    }
    if (!found) {
        if (localStart) throw OfficeError::corruptZip(QStringLiteral("end of central directory not found"));
        throw OfficeError::notAZip(QStringLiteral("no ZIP archive"));
    }

    std::uint64_t disk = rd16(p + end + 4);
    std::uint64_t directoryDisk = rd16(p + end + 6);
    std::uint64_t onThisDisk = rd16(p + end + 8);
    std::uint64_t count = rd16(p + end + 10);
    std::uint64_t directorySize = rd32(p + end + 12);
    std::uint64_t directoryOffset = rd32(p + end + 16);
    // The directory has to end before the record that describes it: the end record here, or the
    // ZIP64 record once one is found.
    std::uint64_t directoryLimit = end;

    // The ZIP64 locator has 20 bytes and stands directly before the end record. When it is
    // present, the ZIP64 values replace all the classic ones, whether or not those were at their
    // maximum.
    if (end >= 20 && rd32(p + end - 20) == zip64LocatorSignature) {
        const unsigned char* locator = p + end - 20;
        const std::uint64_t record = rd64(locator + 8);
        if (rd32(locator + 16) > 1) throw OfficeError::unsupportedZipFeature(QStringLiteral("multi-disk archive"));
        // The record's 56 fixed bytes must lie before the locator; this has to be known before its
        // signature and fields are read.
        if (!fits(record, 56, end - 20) || rd32(p + record) != zip64EndSignature) {
            throw OfficeError::corruptZip(QStringLiteral("ZIP64 end record not found"));
        }
        const unsigned char* r = p + record;
        // Version 6.2 and later may encrypt or compress the central directory.
        if ((rd16(r + 14) & 0xFF) >= 62) {
            throw OfficeError::unsupportedZipFeature(QStringLiteral("central directory encryption"));
        }
        disk = rd32(r + 16);
        directoryDisk = rd32(r + 20);
        onThisDisk = rd64(r + 24);
        count = rd64(r + 32);
        directorySize = rd64(r + 40);
        directoryOffset = rd64(r + 48);
        directoryLimit = record;
    }
    if (disk != 0 || directoryDisk != 0 || onThisDisk != count) {
        throw OfficeError::unsupportedZipFeature(QStringLiteral("multi-disk archive"));
    }
    if (count > OfficeLimits::maxArchiveEntries) throw OfficeError::tooLarge(QStringLiteral("too many ZIP entries"));
    // A directory record has at least 46 bytes, so 3 entries need 138. The count was capped just
    // before, so the product cannot overflow.
    if (!fits(directoryOffset, directorySize, directoryLimit) || directorySize < count * 46) {
        throw OfficeError::corruptZip(QStringLiteral("central directory out of bounds"));
    }

    const std::uint64_t directoryEnd = directoryOffset + directorySize;
    std::uint64_t at = directoryOffset;
    entries_.reserve(size_t(count));
    // The end of each entry's data, at the same index as the entry, for the overlap check after
    // the loop.
    std::vector<std::uint64_t> spanEnds;
    spanEnds.reserve(size_t(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!fits(at, 46, directoryEnd) || rd32(p + at) != centralSignature) {
            throw OfficeError::corruptZip(QStringLiteral("damaged central directory"));
        }
        const unsigned char* h = p + at;
        ZipEntry e;
        e.index = int(i);
        e.flags = rd16(h + 8);
        e.method = rd16(h + 10);
        e.crc = rd32(h + 16);
        e.compressedSize = rd32(h + 20);
        e.uncompressedSize = rd32(h + 24);
        const std::uint16_t nameLength = rd16(h + 28);
        const std::uint16_t extraLength = rd16(h + 30);
        const std::uint16_t commentLength = rd16(h + 32);
        std::uint64_t startDisk = rd16(h + 34);
        e.localHeaderOffset = rd32(h + 42);
        // The fixed 46 bytes were checked first because the three lengths come from them; this
        // covers the name, extra field and comment that follow.
        if (!fits(at + 46, std::uint64_t(nameLength) + extraLength + commentLength, directoryEnd)) {
            throw OfficeError::corruptZip(QStringLiteral("damaged central directory"));
        }
        e.name = decodeName(reinterpret_cast<const char*>(h + 46), nameLength, e.flags & flagUtf8);

        // ZIP64: each field that is all ones comes from the extra field, in this order.
        const bool wideUncompressed = e.uncompressedSize == 0xFFFFFFFF;
        const bool wideCompressed = e.compressedSize == 0xFFFFFFFF;
        const bool wideOffset = e.localHeaderOffset == 0xFFFFFFFF;
        const bool wideDisk = startDisk == 0xFFFF;
        if (wideUncompressed || wideCompressed || wideOffset || wideDisk) {
            const unsigned char* x = h + 46 + nameLength;
            const unsigned char* xEnd = x + extraLength;
            bool read = false;
            // The extra field is a row of blocks, each with a 4-byte head of id and size. Blocks
            // with other ids are skipped; one that claims more than is left ends the walk, and the
            // ZIP64 field then counts as missing.
            while (xEnd - x >= 4) {
                const std::uint16_t id = rd16(x);
                const std::uint16_t size = rd16(x + 2);
                if (xEnd - x - 4 < size) break;
                if (id == 0x0001) {
                    const unsigned char* f = x + 4;
                    const unsigned char* fEnd = f + size;
                    auto take64 = [&](std::uint64_t& field) {
                        if (fEnd - f < 8) throw OfficeError::corruptZip(QStringLiteral("damaged ZIP64 field"));
                        field = rd64(f);
                        f += 8;
                    };
                    // Only the fields that were all ones are present, packed without gaps. If just
                    // the uncompressed size and the offset are wide, the size takes bytes 0 to 7
                    // and the offset bytes 8 to 15, so the order of these calls matters.
                    if (wideUncompressed) take64(e.uncompressedSize);
                    if (wideCompressed) take64(e.compressedSize);
                    if (wideOffset) take64(e.localHeaderOffset);
                    if (wideDisk) {
                        if (fEnd - f < 4) throw OfficeError::corruptZip(QStringLiteral("damaged ZIP64 field"));
                        startDisk = rd32(f);
                    }
                    read = true;
                    break;
                }
                x += 4 + size;
            }
            if (!read) throw OfficeError::corruptZip(QStringLiteral("missing ZIP64 field"));
        }
        // Tested only now because the ZIP64 field may have replaced the disk number.
        if (startDisk != 0) throw OfficeError::unsupportedZipFeature(QStringLiteral("multi-disk archive"));
        // One encrypted entry is enough to refuse the whole archive at opening, even if nobody
        // would read that entry.
        if ((e.flags & (flagEncrypted | flagStrongEncryption | flagMaskedHeaders)) || e.method == methodAes) {
            throw OfficeError::encryptedOrLegacyOffice();
        }
        // Local header, name and data must lie before the central directory.
        if (!fits(e.localHeaderOffset, 30 + std::uint64_t(nameLength), directoryOffset) ||
            !fits(e.localHeaderOffset + 30 + nameLength, e.compressedSize, directoryOffset)) {
            throw OfficeError::corruptZip(QStringLiteral("entry out of bounds: ") + e.name);
        }
        // The data lies where the local header says, after its own name and extra field; that
        // header must describe the same entry. An entry whose header is missing or disagrees
        // fails when it is read, and the others stay readable.
        const unsigned char* local = p + e.localHeaderOffset;
        std::uint64_t dataStart = e.localHeaderOffset + 30 + nameLength;
        QString damage;
        if (rd32(local) != localSignature) {
            damage = QStringLiteral("missing local header: ");
        } else {
            // The first bounds check above covers 30 bytes and the central name, so these header
            // reads stay inside the data. The names are compared only once their lengths agree,
            // for the same reason.
            const std::uint16_t localNameLength = rd16(local + 26);
            // The local extra field may differ in length from the central one, so only the local
            // header gives the true start. A header at 100 with an 8-byte name and 4 extra bytes
            // has its data at 142.
            dataStart = e.localHeaderOffset + 30 + localNameLength + rd16(local + 28);
            if (rd16(local + 8) != e.method || localNameLength != nameLength ||
                !std::equal(h + 46, h + 46 + nameLength, local + 30)) {
                damage = QStringLiteral("local header disagrees with the central directory: ");
            } else if (!fits(dataStart, e.compressedSize, directoryOffset)) {
                damage = QStringLiteral("entry data out of bounds: ");
            }
        }
        // For a damaged entry the start falls back to the position without an extra field, which
        // was bounds-checked above. The overlap check then still has a sensible span to work with.
        if (!damage.isEmpty()) dataStart = e.localHeaderOffset + 30 + nameLength;
        e.dataOffset = dataStart;
        // damage_, spanEnds and entries_ grow together, so index i means the same entry in all
        // three and equals its ZipEntry::index.
        damage_.push_back(damage);
        spanEnds.push_back(dataStart + e.compressedSize);
        entries_.push_back(std::move(e));
        at += 46 + std::uint64_t(nameLength) + extraLength + commentLength;
    }

    // Entries may not share bytes, from local header to the end of the data: overlapping
    // records are how a small archive claims to hold far more than it does.
    std::vector<size_t> order(entries_.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Once sorted by start, comparing neighbours is enough: if each entry begins at or after the
    // end of the one before, no two can overlap.
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return entries_[a].localHeaderOffset < entries_[b].localHeaderOffset; });
    for (size_t k = 1; k < order.size(); ++k) {
        // If the previous entry ends at 90, a header at 60 is refused and one at 90 is accepted.
        // Two records with the same offset always collide, since a span has at least 30 bytes.
        // Gaps between entries are allowed.
        if (entries_[order[k]].localHeaderOffset < spanEnds[order[k - 1]]) {
            throw OfficeError::corruptZip(QStringLiteral("overlapping ZIP entries"));
        }
    }

    // A name that occurs twice finds its first entry.
    for (const ZipEntry& e : entries_) {
        if (!exact_.contains(e.name)) exact_.insert(e.name, e.index);
        const QString folded = e.name.toLower();
        if (!folded_.contains(folded)) folded_.insert(folded, e.index);
    }
    // One flag per entry, telling whether its size has already been charged to the archive's
    // total.
    inflated_->counted.assign(entries_.size(), false);
}

std::optional<ZipEntry> ZipReader::entry(const QString& path) const {
    const QString p = normalisedPath(path);
    auto look = [&](const QHash<QString, int>& map, const QString& key) -> std::optional<ZipEntry> {
        if (auto it = map.constFind(key); it != map.constEnd()) return entries_[size_t(*it)];
        return std::nullopt;
    };
    // The name as written is tried before its percent-decoded form, and exact case before folded
    // case. "a%20b.png" thus finds an entry really called that, and only otherwise "a b.png".
    if (auto e = look(exact_, p)) return e;
    if (auto e = look(folded_, p.toLower())) return e;
    const QString decoded = QUrl::fromPercentEncoding(p.toUtf8());
    if (auto e = look(exact_, decoded)) return e;
    return look(folded_, decoded.toLower());
}

QStringList ZipReader::entryNames() const {
    QStringList out;
    out.reserve(qsizetype(entries_.size()));
    for (const ZipEntry& e : entries_) {
        if (!e.isFolder()) out.append(e.name);
    }
    return out;
}

// A reservation in the inflation budget for the time an entry is being read. Its bytes are pending
// until done() moves them to the total; if an exception ends the read first, the destructor gives
// them back. A null inflated_ means there is nothing left to settle.
class ZipReader::Room {
public:
    Room(Inflated* inflated, int index, std::uint64_t size) : inflated_(inflated), index_(index), size_(size) {}
    // The source is emptied by the move, so the pending bytes are settled once and not by both
    // objects.
    Room(Room&& other) noexcept
        : inflated_(std::exchange(other.inflated_, nullptr)), index_(other.index_), size_(other.size_) {}
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;
    Room& operator=(Room&&) = delete;
    ~Room() {
        if (!inflated_) return;
        const std::lock_guard guard(inflated_->lock);
        inflated_->pending -= size_;
    }
    // The entry was read whole: its bytes count from now on.
    void done() {
        if (!inflated_) return;
        const std::lock_guard guard(inflated_->lock);
        inflated_->pending -= size_;
        // Two threads may read the same entry at once, each with its own reservation. The first to
        // finish charges it to the total; the second only drops its pending bytes.
        if (!inflated_->counted[size_t(index_)]) {
            inflated_->counted[size_t(index_)] = true;
            inflated_->total += size_;
        }
        inflated_ = nullptr;
    }

private:
    Inflated* inflated_;
    int index_;
    std::uint64_t size_;
};

ZipReader::Room ZipReader::reserve(const ZipEntry& e) const {
    Inflated& inflated = *inflated_;
    const std::lock_guard guard(inflated.lock);
    // An entry that was read whole before is already in the total, so reading it again reserves
    // nothing.
    if (inflated.counted[size_t(e.index)]) return Room(nullptr, e.index, 0);
    // Pending bytes count like finished ones, so parallel reads cannot pass the limit together.
    // With 3 GiB in the total and 0.5 GiB pending, another 0.5 GiB still fits. The subtraction
    // cannot go below zero, because each reservation was admitted by this same test under the
    // lock.
    if (e.uncompressedSize > OfficeLimits::maxTotalInflated - inflated.total - inflated.pending) {
        throw OfficeError::tooLarge(QStringLiteral("ZIP archive inflates too large"));
    }
    inflated.pending += e.uncompressedSize;
    return Room(&inflated, e.index, e.uncompressedSize);
}

// The common gate of data and read. On success entry points to the reader's own record, start is
// the offset of its data, and the returned Room must be kept until the read ends.
ZipReader::Room ZipReader::checked(const ZipEntry& requested, const ZipEntry*& entry, std::uint64_t& start) const {
    // The index alone would also match an entry of another archive, so the whole record is
    // compared with the one stored here.
    if (requested.index < 0 || size_t(requested.index) >= entries_.size() ||
        !(entries_[size_t(requested.index)] == requested)) {
        throw OfficeError::invalidArgument(QStringLiteral("ZIP entry of another archive"));
    }
    const ZipEntry& e = entries_[size_t(requested.index)];
    if ((e.flags & (flagEncrypted | flagStrongEncryption)) || e.method == methodAes) {
        throw OfficeError::encryptedOrLegacyOffice();
    }
    if (e.method != 0 && e.method != 8) {
        throw OfficeError::unsupportedZipFeature(QStringLiteral("compression method %1").arg(e.method));
    }
    if (e.uncompressedSize > OfficeLimits::maxEntrySize) {
        throw OfficeError::tooLarge(QStringLiteral("ZIP entry too large: ") + e.name);
    }
    // An entry declaring 32 MiB from 100 KiB is refused: 102,400 x 200 is 20,480,000, less than
    // 33,554,432. Multiplying instead of dividing also covers a compressed size of 0.
    if (e.uncompressedSize > OfficeLimits::ratioGraceSize &&
        e.uncompressedSize > e.compressedSize * OfficeLimits::maxCompressionRatio) {
        throw OfficeError::tooLarge(QStringLiteral("ZIP entry compression ratio too high: ") + e.name);
    }
    // Reserved after the limits on the single entry; if a check below throws, the Room's
    // destructor returns the bytes.
    Room room = reserve(e);

    const std::uint64_t n = std::uint64_t(bytes_.size());
    if (const QString& damage = damage_[size_t(e.index)]; !damage.isEmpty()) {
        throw OfficeError::corruptZip(damage + e.name);
    }
    start = e.dataOffset;
    if (!fits(start, e.compressedSize, n)) {
        throw OfficeError::corruptZip(QStringLiteral("entry data out of bounds: ") + e.name);
    }
    entry = &e;
    return room;
}

QByteArray ZipReader::data(const ZipEntry& requested) const {
    std::uint64_t start = 0;
    const ZipEntry* entry = nullptr;
    Room room = checked(requested, entry, start);
    const ZipEntry& e = *entry;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.constData());

    QByteArray out;
    std::uint32_t crc = 0;
    if (e.method == 0) {
        if (e.compressedSize != e.uncompressedSize) {
            throw OfficeError::corruptZip(QStringLiteral("wrong size: ") + e.name);
        }
        out = bytes_.mid(qsizetype(start), qsizetype(e.compressedSize));
        crc = libdeflate_crc32(crc, out.constData(), size_t(out.size()));
    } else {
        // Exactly the declared size: resize() would round the capacity up and touch pages
        // that are never used.
        out = QByteArray(qsizetype(e.uncompressedSize), Qt::Uninitialized);
        Inflater inflater(p + start, e.compressedSize);
        // Small steps keep each piece in the cache for its checksum right after inflating it.
        constexpr std::uint64_t step = std::uint64_t(256) << 10;
        std::uint64_t outDone = 0;
        unsigned char scratch = 0;
        bool overrun = false;
        for (;;) {
            // After the last declared byte the loop still goes on until the decoder reports the
            // end, because the end of the stream may not have been read yet. An entry of declared
            // size 0 takes this path from the start.
            const std::uint64_t outLeft = e.uncompressedSize - outDone;
            std::uint32_t produced = 0;
            // Past the declared size, room for one byte more: any output there is a wrong size.
            const Inflater::Step result = outLeft > 0
                                              ? inflater.step(reinterpret_cast<unsigned char*>(out.data()) + outDone,
                                                              std::uint32_t(std::min(outLeft, step)), produced)
                                              : inflater.step(&scratch, 1, produced);
            if (outLeft == 0 && produced > 0) {
                overrun = true;
                break;
            }
            crc = libdeflate_crc32(crc, out.constData() + outDone, produced);
            outDone += produced;
            // The declared sizes may lie; the bytes actually consumed decide.
            const std::uint64_t consumed = inflater.consumed(e.compressedSize);
            // Measured against the input used so far, not the whole compressed size, so a stream
            // that expands too strongly is stopped along the way.
            if (outDone > OfficeLimits::ratioGraceSize && outDone > consumed * OfficeLimits::maxCompressionRatio) {
                throw OfficeError::tooLarge(QStringLiteral("ZIP entry compression ratio too high: ") + e.name);
            }
            if (result == Inflater::Step::end) break;
            if (result == Inflater::Step::truncated) {
                throw OfficeError::corruptZip(QStringLiteral("truncated data: ") + e.name);
            }
            if (result == Inflater::Step::damaged) {
                throw OfficeError::corruptZip(QStringLiteral("damaged DEFLATE data: ") + e.name);
            }
        }
        // Both directions are errors: more output than declared sets overrun, and a stream that
        // ends early leaves outDone short, with part of the buffer never filled.
        if (overrun || outDone != e.uncompressedSize) {
            throw OfficeError::corruptZip(QStringLiteral("wrong size: ") + e.name);
        }
    }

    if (std::uint32_t(crc) != e.crc) throw OfficeError::corruptZip(QStringLiteral("checksum mismatch: ") + e.name);
    // Only a read that passed the size and checksum tests is charged for good; a failed one can be
    // tried again at no cost to the budget.
    room.done();
    return out;
}

// Hands the entry to sink in pieces of at most 256 KiB instead of building it whole. The pointer
// given to sink is valid only during that call, since the buffer is reused. An exception from sink
// ends the read and passes to the caller, and the reservation is given back.
void ZipReader::read(const ZipEntry& requested, const std::function<void(const char*, std::size_t)>& sink) const {
    std::uint64_t start = 0;
    const ZipEntry* entry = nullptr;
    Room room = checked(requested, entry, start);
    const ZipEntry& e = *entry;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.constData());
    std::uint32_t crc = 0;
    constexpr std::uint64_t step = std::uint64_t(256) << 10;
    if (e.method == 0) {
        if (e.compressedSize != e.uncompressedSize) {
            throw OfficeError::corruptZip(QStringLiteral("wrong size: ") + e.name);
        }
        const char* data = bytes_.constData() + start;
        // Stored data is already in memory, so its checksum is verified before sink sees the first
        // byte.
        crc = libdeflate_crc32(crc, p + start, size_t(e.compressedSize));
        if (std::uint32_t(crc) != e.crc) throw OfficeError::corruptZip(QStringLiteral("checksum mismatch: ") + e.name);
        // 600 KiB go out as 256, 256 and 88. An empty entry never calls sink.
        for (std::uint64_t done = 0; done < e.compressedSize; done += step)
            sink(data + done, size_t(std::min(step, e.compressedSize - done)));
    } else {
        std::vector<unsigned char> buffer(static_cast<size_t>(step));
        Inflater inflater(p + start, e.compressedSize);
        std::uint64_t outDone = 0;
        for (;;) {
            std::uint32_t produced = 0;
            const Inflater::Step result = inflater.step(buffer.data(), std::uint32_t(buffer.size()), produced);
            outDone += produced;
            // Tested before the piece is passed on, so sink never receives more than the declared
            // size. With 300 KiB declared, a second piece of 44 KiB is the most that passes.
            if (outDone > e.uncompressedSize) throw OfficeError::corruptZip(QStringLiteral("wrong size: ") + e.name);
            const std::uint64_t consumed = inflater.consumed(e.compressedSize);
            if (outDone > OfficeLimits::ratioGraceSize && outDone > consumed * OfficeLimits::maxCompressionRatio) {
                throw OfficeError::tooLarge(QStringLiteral("ZIP entry compression ratio too high: ") + e.name);
            }
            crc = libdeflate_crc32(crc, buffer.data(), produced);
            // Inflated pieces go out before the final size and checksum are known. What sink has
            // received is confirmed only when read returns without throwing.
            if (produced > 0) sink(reinterpret_cast<const char*>(buffer.data()), produced);
            if (result == Inflater::Step::end) break;
            if (result == Inflater::Step::truncated) {
                throw OfficeError::corruptZip(QStringLiteral("truncated data: ") + e.name);
            }
            if (result == Inflater::Step::damaged) {
                throw OfficeError::corruptZip(QStringLiteral("damaged DEFLATE data: ") + e.name);
            }
        }
        if (outDone != e.uncompressedSize) throw OfficeError::corruptZip(QStringLiteral("wrong size: ") + e.name);
        if (std::uint32_t(crc) != e.crc) throw OfficeError::corruptZip(QStringLiteral("checksum mismatch: ") + e.name);
    }
    room.done();
}

}  // namespace zelk
