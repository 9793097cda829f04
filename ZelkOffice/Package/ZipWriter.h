#pragma once
// A ZIP archive built in memory and handed out whole by finalize(). Entries are written
// in the order added, each stored or raw-deflated, all with one MS-DOS time stamp.
// Names are compared without letter case, as the package readers look them up.

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <cstdint>
#include <vector>

namespace zelk {

class ZipWriter {
public:
    struct DosDateTime {
        std::uint16_t date = 0;
        std::uint16_t time = 0;
        bool operator==(const DosDateTime&) const = default;
    };

    // The moment in local time (as ZIP tools show it), year clamped to 1980...2107;
    // date = (year - 1980) << 9 | month << 5 | day, time = hour << 11 | minute << 5 | second / 2.
    static DosDateTime dosDateTime(const QDateTime& moment);

    explicit ZipWriter(const QDateTime& date);

    // Backslashes become "/" and "/" is trimmed from both ends of the path. With `compress`
    // the data is deflated when it has at least 65 bytes and deflating makes it smaller.
    // Throws OfficeError: invalidArgument for an empty, duplicate or over-long name,
    // tooLarge for data of 4 GiB - 1 bytes or more.
    void add(const QString& path, const QByteArray& data, bool compress);
    // The same for the UTF-8 bytes of a text.
    void addText(const QString& path, const QString& text, bool compress);

    // The DEFLATE level (1 fastest ... 9 smallest) of the entries added from now on; any
    // other value gives the default (6).
    void setCompressionLevel(int level);

    int count() const { return int(entries_.size()); }

    // The entries added from the `first`-th on (from 0) move ahead of those before, in their
    // order: a writer that adds parts as they are made can still put its index parts first.
    void moveToFront(int first);

    // Local headers and data, the central directory and the end record. Throws
    // OfficeError::tooLarge for more than 65,534 entries or an archive over 4 GB.
    QByteArray finalize() const;

private:
    struct Entry {
        QByteArray name;  // UTF-8
        QByteArray stored;
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        bool deflated = false;
    };

    static constexpr int defaultLevel = 6;

    DosDateTime stamp_;
    int level_ = defaultLevel;
    std::vector<Entry> entries_;
    QSet<QString> names_;  // lower-cased
};

}  // namespace zelk
