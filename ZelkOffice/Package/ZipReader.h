#pragma once
// A ZIP archive held in memory: the central directory is read and checked when the
// archive is opened, entries are inflated on demand. Stored and raw-DEFLATE entries,
// data descriptors and the ZIP64 records that large Office files carry are read;
// multi-disk archives and other methods are unsupportedZipFeature. Every bound is in
// OfficeLimits.h.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zelk {

// One entry as the central directory describes it; obtained from ZipReader::entry and only
// meaningful to the reader that gave it.
struct ZipEntry {
    QString name;
    int index = -1;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localHeaderOffset = 0;
    // Where the data begins, after the local header's own name and extra field.
    std::uint64_t dataOffset = 0;

    bool isFolder() const { return name.endsWith(QLatin1Char('/')); }

    bool operator==(const ZipEntry&) const = default;
};

class ZipReader {
public:
    // Keeps the bytes (implicitly shared). Throws OfficeError: notAZip, corruptZip (also a
    // truncated archive or entries whose records or data overlap), unsupportedZipFeature,
    // tooLarge (too many entries), encryptedOrLegacyOffice (an OLE2 compound file or an
    // encrypted entry).
    explicit ZipReader(const QByteArray& data);

    // Backslashes become "/", a leading "/" or "./" is removed; then the exact name, the
    // lower-cased name, the percent-decoded name and the lower-cased percent-decoded name
    // are tried in this order. Nothing when absent; never throws.
    std::optional<ZipEntry> entry(const QString& path) const;

    // The uncompressed bytes. Throws OfficeError: encryptedOrLegacyOffice, corruptZip
    // (a local header that is missing or names another entry or method, wrong size, checksum
    // mismatch, bad DEFLATE data),
    // unsupportedZipFeature (another method), tooLarge (over the entry size, the compression
    // ratio or what one archive may inflate in all), invalidArgument (an entry of another reader).
    QByteArray data(const ZipEntry& entry) const;

    // The same bytes in pieces as they are inflated (at most 256 KiB each), for readers that
    // stream a large part instead of holding it whole. The same checks and errors as data();
    // the size and checksum are known only at the end, so a sink may have seen pieces of an
    // entry that then fails.
    void read(const ZipEntry& entry, const std::function<void(const char* data, std::size_t size)>& sink) const;

    // The names of all entries that are not folders, in central-directory order.
    QStringList entryNames() const;
    // Every entry, folders included, in central-directory order.
    const std::vector<ZipEntry>& entries() const { return entries_; }

    const QByteArray& bytes() const { return bytes_; }

private:
    void readDirectory();

    QByteArray bytes_;
    std::vector<ZipEntry> entries_;
    QHash<QString, int> exact_;
    QHash<QString, int> folded_;
    // Per entry: why its local header cannot be used, or empty.
    std::vector<QString> damage_;
    // What this archive has inflated so far, and what reads under way may still add: entries
    // may be read on several threads at once, and together they stay within the bound.
    struct Inflated {
        std::mutex lock;
        std::vector<bool> counted;
        std::uint64_t total = 0;
        std::uint64_t pending = 0;
    };
    // Takes room for an entry's bytes before it is read (none for an entry counted before);
    // throws tooLarge when what the archive inflated and what reads under way take leave
    // too little. The room is given back when the returned object goes, and counted for
    // good by its done().
    class Room;
    Room reserve(const ZipEntry& entry) const;
    // The entry (in `entry`) after the checks that come before reading its data, the room
    // for its bytes taken; `start` is the offset of that data.
    Room checked(const ZipEntry& requested, const ZipEntry*& entry, std::uint64_t& start) const;

    std::shared_ptr<Inflated> inflated_ = std::make_shared<Inflated>();
};

}  // namespace zelk
