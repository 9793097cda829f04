/*
 * Builds damaged, hostile or unsupported ZIP archives in memory and checks which error ZipReader
 * gives and at which stage. Archives come from ZipWriter when a normal one is to be cut or
 * patched, from the RawZip builder when header fields must lie, and from hand-written records when
 * the layout itself is the trick. The main table runs each archive through opening and, where that
 * succeeds, through reading one entry both whole and streamed. Two further tests check the other
 * side: a very repetitive part of moderate size still reads, and one damaged entry does not spoil
 * its neighbours.
 */
#include "RawZip.h"

#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/OfficeLimits.h"
#include "ZelkOffice/Package/ZipReader.h"
#include "ZelkOffice/Package/ZipWriter.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <map>

namespace zelk {
namespace {

using test::RawEntry;
using test::RawZip;
using test::thrownKind;

// Overwrites four bytes in place, lowest byte first as ZIP stores numbers: 0x04034b50 becomes 50
// 4B 03 04. The array must already reach at least to at + 4.
void put32At(QByteArray& data, qsizetype at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + i] = char((v >> (8 * i)) & 0xFF);
}

// The content types part is added first, so its local header lies at offset 0. The missing local
// header case depends on that order.
QByteArray smallArchive() {
    ZipWriter writer(QDateTime::currentDateTime());
    writer.add(QStringLiteral("[Content_Types].xml"), QByteArray(500, 'c'), true);
    writer.add(QStringLiteral("word/document.xml"), QByteArray(800, 'd'), true);
    return writer.finalize();
}

// A quoted-overlap bomb in miniature: many central records share one local entry's data.
QByteArray overlappingBomb() {
    RawZip zip;
    // One mebibyte of a single letter shrinks to about a kibibyte. With 200 aliases the directory
    // promises 201 MiB from that one piece of data.
    const RawEntry kernel = RawEntry::deflated("k", QByteArray(1 << 20, 'a'));
    zip.entries.push_back(kernel);
    for (int i = 0; i < 200; ++i) {
        // The copy keeps the kernel's checksum and both declared sizes, so each central record
        // looks right by itself and only comparing the spans reveals the overlap. The kernel must
        // stay the first entry, as offset 0 means its header.
        RawEntry alias = kernel;
        alias.name = "k" + QByteArray::number(i);
        alias.offsetOverride = 0;
        alias.stored.clear();  // written nowhere: the record points back at the kernel
        zip.entries.push_back(alias);
    }
    // The aliases still get local headers of their own from the builder; only their
    // central records matter here, and they all name offset 0.
    return zip.build();
}

// Two entries whose data are the same bytes, hidden behind a local extra field: the first
// entry's central record ends its span where the second's record begins, but the first's
// local header claims the second's record as its extra field, so both read one deflated
// kernel.
QByteArray sharedThroughLocalExtra() {
    const QByteArray kernel = test::deflateRaw(QByteArray(1 << 20, 'a'));
    const std::uint32_t crc = test::crcOf(QByteArray(1 << 20, 'a'));
    // Writes one local file header and its name, 30 + 1 bytes for the one-letter names used below.
    // The extra length is only declared; no extra bytes are written, so whatever follows in the
    // file is taken for the extra field.
    auto local = [&](QByteArray& out, const QByteArray& name, std::uint64_t extra) {
        RawZip::put32(out, 0x04034b50);
        RawZip::put16(out, 20);
        RawZip::put16(out, 0);
        RawZip::put16(out, 8);
        RawZip::put32(out, 0x00210000);
        RawZip::put32(out, crc);
        RawZip::put32(out, std::uint64_t(kernel.size()));
        RawZip::put32(out, 1 << 20);
        RawZip::put16(out, std::uint64_t(name.size()));
        RawZip::put16(out, extra);
        out.append(name);
    };
    QByteArray out;
    // With a kernel of 1,000 bytes, the second header lies at 31 + 1,000 = 1,031.
    const std::uint64_t second = 31 + std::uint64_t(kernel.size());
    // Continuing with 1,000: the declared extra length is 1,031, so the data of "a" start at 31 +
    // 1,031 = 1,062. The header of "b" at 1,031 is 31 bytes long, so its data start at 1,062 too.
    // The length field has 16 bits, so the kernel may have at most 65,504 bytes.
    local(out, "a", second - 31 + 31);
    // The filler takes the place where the data of "a" would lie if there were no extra field. It
    // makes the span computed from the central record end exactly at the header of "b".
    out.append(QByteArray(kernel.size(), 'x'));
    local(out, "b", 0);
    out.append(kernel);
    const std::uint64_t directory = std::uint64_t(out.size());
    // Both central records declare an extra length of 0, so nothing in the directory hints at the
    // long local field. A reader has to look at the local headers to notice the overlap.
    for (const auto& [name, offset] : {std::pair<QByteArray, std::uint64_t>{"a", 0}, {"b", second}}) {
        RawZip::put32(out, 0x02014b50);
        RawZip::put16(out, 20);
        RawZip::put16(out, 20);
        RawZip::put16(out, 0);
        RawZip::put16(out, 8);
        RawZip::put32(out, 0x00210000);
        RawZip::put32(out, crc);
        RawZip::put32(out, std::uint64_t(kernel.size()));
        RawZip::put32(out, 1 << 20);
        RawZip::put16(out, 1);
        RawZip::put16(out, 0);
        RawZip::put16(out, 0);
        RawZip::put16(out, 0);
        RawZip::put16(out, 0);
        RawZip::put32(out, 0);
        RawZip::put32(out, offset);
        out.append(name);
    }
    // Taken before the end record is appended, so it covers just the two central records of 46 + 1
    // bytes, 94 in total.
    const std::uint64_t size = std::uint64_t(out.size()) - directory;
    RawZip::put32(out, 0x06054b50);
    RawZip::put16(out, 0);
    RawZip::put16(out, 0);
    RawZip::put16(out, 2);
    RawZip::put16(out, 2);
    RawZip::put32(out, size);
    RawZip::put32(out, directory);
    RawZip::put16(out, 0);
    return out;
}

// An archive whose only entry's local header says something else than its central record.
QByteArray disagreeingLocalHeader(const std::function<void(QByteArray&)>& spoil) {
    RawZip zip;
    zip.entries.push_back(RawEntry::deflated("word/document.xml", QByteArray(300, 'w')));
    QByteArray bytes = zip.build();
    spoil(bytes);
    return bytes;
}

// Zeros deflate about a thousand to one: far beyond what an Office part needs.
RawEntry ratioBomb(std::uint64_t size) {
    static std::map<std::uint64_t, RawEntry> made;
    auto it = made.find(size);
    if (it == made.end()) {
        it =
            made.emplace(size, RawEntry::deflated("xl/worksheets/sheet1.xml", QByteArray(qsizetype(size), '\0'))).first;
    }
    return it->second;
}

// A row with atOpen set ends after opening, and its entry and atRead stay empty. Otherwise opening
// must succeed and reading the named entry must give atRead. An empty detailStart leaves the
// message unchecked. The archive is a function, so it is built only when its row is run.
struct Case {
    const char* name;
    std::function<QByteArray()> archive;
    std::optional<OfficeError::Kind> atOpen;  // what opening throws
    QString entry;                            // else: the entry whose reading throws
    std::optional<OfficeError::Kind> atRead;
    QString detailStart;
};

TEST(ZipReaderHostile, EachInputGivesItsError) {
    using K = OfficeError::Kind;
    // Data that start like an archive but are cut short count as corruptZip, while empty data and
    // text are notAZip. Cutting 30 bytes removes the 22-byte end record and 8 bytes of the
    // directory before it. In the name case only the letter case differs between the two headers,
    // and that must already count as a disagreement.
    const Case cases[] = {
        {"empty data", [] { return QByteArray(); }, K::notAZip, {}, {}, {}},
        {"plain text", [] { return QByteArray("just some text, no archive at all"); }, K::notAZip, {}, {}, {}},
        {"OLE2 compound file",
         [] {
             QByteArray d = QByteArray::fromHex("D0CF11E0A1B11AE1");
             return d + QByteArray(4096, '\0');
         },
         K::encryptedOrLegacyOffice,
         {},
         {},
         {}},
        {"truncated archive",
         [] { return smallArchive().left(smallArchive().size() / 2); },
         K::corruptZip,
         {},
         {},
         "end of central directory"},
        {"truncated to a few bytes", [] { return smallArchive().left(10); }, K::corruptZip, {}, {}, "truncated"},
        {"central directory cut", [] { return smallArchive().chopped(30); }, K::corruptZip, {}, {}, {}},
        {"overlapping entries", overlappingBomb, K::corruptZip, {}, {}, "overlapping"},
        {"entries sharing data behind a local extra field",
         sharedThroughLocalExtra,
         K::corruptZip,
         {},
         {},
         "overlapping"},
        {"local header names another entry",
         [] { return disagreeingLocalHeader([](QByteArray& d) { d[30] = 'W'; }); },
         {},
         "word/document.xml",
         K::corruptZip,
         "local header disagrees"},
        {"local header gives another method",
         [] { return disagreeingLocalHeader([](QByteArray& d) { d[8] = 0; }); },
         {},
         "word/document.xml",
         K::corruptZip,
         "local header disagrees"},
        {"encrypted entry",
         [] {
             RawZip zip;
             RawEntry e = RawEntry::stored_("word/document.xml", "secret");
             // Bit 0 of the flags marks an encrypted entry. The flag stands in the directory, so
             // the archive is refused at opening, before any data are read.
             e.flags = 0x0001;
             zip.entries.push_back(e);
             return zip.build();
         },
         K::encryptedOrLegacyOffice,
         {},
         {},
         {}},
        {"AES entry",
         [] {
             RawZip zip;
             RawEntry e = RawEntry::stored_("word/document.xml", "secret");
             // Method 99 stands for AES encryption and so gives the same error as the flag, at
             // opening. An ordinary unknown method, such as 12 further down, lets the archive open
             // and fails only when that entry is read.
             e.method = 99;
             zip.entries.push_back(e);
             return zip.build();
         },
         K::encryptedOrLegacyOffice,
         {},
         {},
         {}},
        {"multi-disk archive",
         [] {
             RawZip zip;
             zip.entries.push_back(RawEntry::stored_("a", "a"));
             zip.diskNumber = 1;
             return zip.build();
         },
         K::unsupportedZipFeature,
         {},
         {},
         {}},
        {"too many entries claimed",
         [] {
             RawZip zip;
             zip.entries.push_back(RawEntry::stored_("a", "a"));
             zip.zip64End = true;
             // The archive holds a single entry, so the refusal has to come from the claimed
             // number. The ZIP64 end record gives the count a 64-bit field.
             zip.countOverride = OfficeLimits::maxArchiveEntries + 1;
             return zip.build();
         },
         K::tooLarge,
         {},
         {},
         {}},
        {"wrong checksum",
         [] {
             RawZip zip;
             RawEntry e = RawEntry::deflated("word/document.xml", QByteArray(300, 'w'));
             // One flipped bit in the expected checksum leaves the data intact. They inflate to
             // the right 300 bytes, and only the final comparison can fail.
             e.crc ^= 0x1;
             zip.entries.push_back(e);
             return zip.build();
         },
         {},
         "word/document.xml",
         K::corruptZip,
         "checksum mismatch"},
        {"declared size too small",
         [] {
             RawZip zip;
             RawEntry e = RawEntry::deflated("word/document.xml", QByteArray(300, 'w'));
             // The data inflate to 300 bytes, so output runs past the declared 200. The next case
             // declares 400, and there the data end 100 bytes early.
             e.uncompressedSize = 200;
             zip.entries.push_back(e);
             return zip.build();
         },
         {},
         "word/document.xml",
         K::corruptZip,
         "wrong size"},
        {"declared size too large",
         [] {
             RawZip zip;
             RawEntry e = RawEntry::deflated("word/document.xml", QByteArray(300, 'w'));
             e.uncompressedSize = 400;
             zip.entries.push_back(e);
             return zip.build();
         },
         {},
         "word/document.xml",
         K::corruptZip,
         {}},
        {"damaged DEFLATE data",
         [] {
             RawZip zip;
             RawEntry e = RawEntry::deflated("word/document.xml", QByteArray(300, 'w'));
             // A first byte of FF asks for DEFLATE block type 3, which is reserved, so inflating
             // fails at once. The length is kept so that the declared compressed size still fits.
             e.stored = QByteArray(e.stored.size(), char(0xFF));
             zip.entries.push_back(e);
             return zip.build();
         },
         {},
         "word/document.xml",
         K::corruptZip,
         {}},
        {"missing local header",
         [] {
             QByteArray d = smallArchive();
             // Only the local signature is overwritten. The directory is untouched, so opening
             // succeeds and the fault shows when the entry is read.
             put32At(d, 0, 0x11111111);
             return d;
         },
         {},
         "[Content_Types].xml",
         K::corruptZip,
         "missing local header"},
        {"unsupported method",
         [] {
             RawZip zip;
             RawEntry e = RawEntry::stored_("word/document.xml", "bzip2 data");
             e.method = 12;
             zip.entries.push_back(e);
             return zip.build();
         },
         {},
         "word/document.xml",
         K::unsupportedZipFeature,
         "compression method 12"},
        {"high-ratio DEFLATE bomb",
         [] {
             RawZip zip;
             zip.entries.push_back(ratioBomb(24 << 20));
             return zip.build();
         },
         {},
         "xl/worksheets/sheet1.xml",
         K::tooLarge,
         "ZIP entry compression ratio"},
        {"bomb whose header hides the ratio",
         [] {
             // The declared compressed size counts padding, so only inflating shows the ratio.
             RawZip zip;
             RawEntry e = ratioBomb(24 << 20);
             // The padding is 25,165,824 / 100 = 251,658 bytes. Together with the real data it
             // brings the declared ratio to just under 100 to one, while the deflated stream
             // itself still expands about a thousand to one.
             e.stored += QByteArray(qsizetype(e.uncompressedSize / 100), 'p');
             e.compressedSize = std::uint64_t(e.stored.size());
             zip.entries.push_back(e);
             return zip.build();
         },
         {},
         "xl/worksheets/sheet1.xml",
         K::tooLarge,
         "ZIP entry compression ratio"},
        {"entry over 2 GiB",
         [] {
             RawZip zip;
             RawEntry e = RawEntry::deflated("big.xml", QByteArray(1000, 'b'));
             // The real data are 1,000 bytes, so the entry must be refused for its declared size
             // and not after producing that much output.
             e.uncompressedSize = OfficeLimits::maxEntrySize + 1;
             e.zip64Extra = true;
             zip.entries.push_back(e);
             zip.zip64End = true;
             return zip.build();
         },
         {},
         "big.xml",
         K::tooLarge,
         "ZIP entry too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = c.archive();
        std::optional<ZipReader> reader;
        QString detail;
        const auto openKind = thrownKind([&] { reader.emplace(bytes); }, &detail);
        EXPECT_EQ(openKind, c.atOpen) << detail.toStdString();
        if (c.atOpen) {
            if (!c.detailStart.isEmpty()) {
                EXPECT_TRUE(detail.startsWith(c.detailStart)) << detail.toStdString();
            }
            continue;
        }
        // When opening fails unexpectedly there is no reader to go on with. The assertion then
        // ends the whole test, and later rows do not run.
        ASSERT_TRUE(reader);
        const auto entry = reader->entry(c.entry);
        ASSERT_TRUE(entry);
        EXPECT_EQ(thrownKind([&] { reader->data(*entry); }, &detail), c.atRead);
        if (!c.detailStart.isEmpty()) {
            EXPECT_TRUE(detail.startsWith(c.detailStart)) << detail.toStdString();
        }
        // Streamed in pieces, the entry fails the same way, and gives the same bytes when it reads.
        const ZipReader fresh(bytes);
        QByteArray streamed;
        QString streamDetail;
        const auto sink = [&](const char* data, std::size_t size) { streamed.append(data, qsizetype(size)); };
        EXPECT_EQ(thrownKind([&] { fresh.read(*fresh.entry(c.entry), sink); }, &streamDetail), c.atRead)
            << streamDetail.toStdString();
        if (!c.atRead) {
            EXPECT_EQ(streamed, ZipReader(bytes).data(*entry));
        }
    }
}

TEST(ZipReaderHostile, RatioAppliesOnlyBeyondTheGraceSize) {
    // A highly repetitive part below the grace size opens: empty sheets look like this.
    RawZip zip;
    // The entry has exactly the grace size and the same extreme ratio as the bombs above, so the
    // bound is inclusive: only larger parts are measured against the ratio.
    zip.entries.push_back(ratioBomb(OfficeLimits::ratioGraceSize));
    const ZipReader reader(zip.build());
    EXPECT_EQ(reader.data(reader.entries().front()).size(), qsizetype(OfficeLimits::ratioGraceSize));
}

TEST(ZipReaderHostile, DamagedEntryLeavesTheOthersReadable) {
    RawZip zip;
    RawEntry bad = RawEntry::stored_("word/bad.xml", "broken");
    bad.crc ^= 0xFFFF;
    zip.entries.push_back(bad);
    zip.entries.push_back(RawEntry::stored_("word/document.xml", "<w:document/>"));
    // Opening succeeds although a checksum is wrong, because checksums are compared when an entry
    // is read. That is what keeps the second entry reachable.
    const ZipReader reader(zip.build());
    EXPECT_EQ(thrownKind([&] { reader.data(*reader.entry(QStringLiteral("word/bad.xml"))); }),
              OfficeError::Kind::corruptZip);
    EXPECT_EQ(reader.data(*reader.entry(QStringLiteral("word/document.xml"))), QByteArray("<w:document/>"));
}

}  // namespace
}  // namespace zelk
