/*
 * Checks that archives made by ZipWriter can be read back by ZipReader and by the unzip tool, and
 * that the reader copes with names and record forms the writer does not produce. Writer tests add
 * entries, call finalize and open the resulting bytes, so a fault in either class can make them
 * fail; the date test also reads the raw header bytes. Where the writer would refuse the input or
 * does not offer the form, the reader tests use the RawZip builder. Several tests use one writer
 * or reader for all their rows, so the order of the rows matters.
 */
#include "RawZip.h"

#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/ZipReader.h"
#include "ZelkOffice/Package/ZipWriter.h"

#include <QDateTime>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace zelk {
namespace {

using test::RawEntry;
using test::RawZip;
using test::thrownKind;

// The time is local because a DOS stamp has no time zone: the fields given here are the ones
// expected in the archive.
QDateTime localMoment(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

// The fixed seed gives the same bytes on each run, so the writer's choice between storing and
// deflating cannot change from run to run. The array may start uninitialized because the loop sets
// all n bytes.
QByteArray randomBytes(qsizetype n) {
    QByteArray out(n, Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (qsizetype i = 0; i < n; ++i) out[i] = char(gen.bounded(256));
    return out;
}

TEST(ZipWriterReader, ArchivePassesUnzipAndReadsBackByteForByte) {
    struct Item {
        QString name;
        QByteArray data;
        bool compress;
        // 8 is DEFLATE and 0 is stored. Asking for compression is only a request: short data, or
        // data that would grow, are stored all the same.
        std::uint16_t method;  // what the writer should have chosen
    };
    const QByteArray xml = QByteArray("<?xml version=\"1.0\"?><w:document>") + QByteArray(2000, 'a') + "</w:document>";
    const std::vector<Item> items = {
        {"[Content_Types].xml", xml, true, 8},
        {"word/document.xml", xml + xml, true, 8},
        {"word/short.xml", QByteArray(64, 'x'), true, 0},          // below 65 bytes: stored
        {"word/just65.xml", QByteArray(65, 'x'), true, 8},         // from 65 bytes on: deflated
        {"word/media/noise.bin", randomBytes(5000), true, 0},      // deflating would grow it
        {"word/media/plain.bin", xml, false, 0},                   // compression not asked for
        {QStringLiteral("word/メディア/画像.xml"), xml, true, 8},  // UTF-8 name
        {"docProps/empty.xml", QByteArray(), true, 0},
    };
    ZipWriter writer(localMoment(2024, 5, 17, 13, 45, 30));
    for (const Item& item : items) writer.add(item.name, item.data, item.compress);
    const QByteArray archive = writer.finalize();

    // An independent tool catches mistakes that the writer and reader might share. Without unzip
    // the test fails instead of passing quietly.
    if (!QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty()) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("a.zip"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(archive);
        // Closing the file flushes it, so the other process sees the complete archive.
        file.close();
        QProcess unzip;
        // With -t, unzip tests the entries against their checksums without extracting them. Exit
        // code 0 means that no error or warning was found.
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), path});
        ASSERT_TRUE(unzip.waitForFinished(10000));
        EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardOutput().toStdString()
                                       << unzip.readAllStandardError().toStdString();
    } else {
        ADD_FAILURE() << "unzip is not installed; the archive was not checked by another tool";
    }

    ZipReader reader(archive);
    QStringList expectedNames;
    for (const Item& item : items) expectedNames << item.name;
    // The list is compared in order, so entries must come back in the order in which they were
    // added.
    EXPECT_EQ(reader.entryNames(), expectedNames);
    for (const Item& item : items) {
        SCOPED_TRACE(item.name.toStdString());
        const auto entry = reader.entry(item.name);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->method, item.method);
        EXPECT_EQ(reader.data(*entry), item.data);
    }
}

TEST(ZipWriter, NamingRulesAndErrors) {
    struct Case {
        const char* name;
        QString path;
        std::optional<QString> stored;  // the entry name written, or nothing when refused
        std::optional<QString> error;   // the refusal's text
    };
    const QString longName(65'536, QLatin1Char('n'));
    const QString longestName(65'535, QLatin1Char('n'));
    // All rows go to one writer. The first stores word/a.xml, and both duplicate rows depend on
    // it, so it has to stay ahead of them. The refusal quotes the path as it was passed in, not
    // its normalised form. The longest accepted name, 65,535 bytes, is the most that the 16-bit
    // length field of a ZIP header can hold.
    const Case cases[] = {
        {"backslashes and outer slashes", QStringLiteral("\\word\\a.xml/"), QStringLiteral("word/a.xml"), {}},
        {"leading slashes", QStringLiteral("//b.xml"), QStringLiteral("b.xml"), {}},
        {"empty", QString(), {}, QStringLiteral("empty ZIP entry name")},
        {"only slashes", QStringLiteral("/\\/"), {}, QStringLiteral("empty ZIP entry name")},
        {"duplicate in other case", QStringLiteral("WORD/A.XML"), {}, QStringLiteral("duplicate ZIP entry WORD/A.XML")},
        {"duplicate after normalising",
         QStringLiteral("/word/a.xml"),
         {},
         QStringLiteral("duplicate ZIP entry /word/a.xml")},
        {"name of 65,535 bytes", longestName, longestName, {}},
        {"name over 65,535 bytes", longName, {}, QStringLiteral("ZIP entry name too long")},
        // Three bytes per character in UTF-8: 21,846 characters are 65,538 bytes.
        {"long in UTF-8 bytes", QString(21'846, QChar(0x3042)), {}, QStringLiteral("ZIP entry name too long")},
    };
    ZipWriter writer(QDateTime::currentDateTime());
    QStringList written;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString detail;
        const auto kind = thrownKind([&] { writer.add(c.path, "data", true); }, &detail);
        if (c.error) {
            EXPECT_EQ(kind, OfficeError::Kind::invalidArgument);
            EXPECT_EQ(detail, *c.error);
        } else {
            EXPECT_EQ(kind, std::nullopt);
            written << *c.stored;
        }
    }
    // A refused name must leave no trace: the finished archive lists just the accepted names, in
    // order.
    ZipReader reader(writer.finalize());
    EXPECT_EQ(reader.entryNames(), written);
}

TEST(ZipWriter, DosDateTimeClampsTheYear) {
    struct Case {
        const char* name;
        QDateTime moment;
        int year, month, day, hour, minute, second;  // as stored (seconds halved and doubled)
    };
    // The stored year has seven bits counted from 1980, so it ends at 1980 + 127 = 2107. A year
    // outside that range is moved to the nearer end, and the other fields stay as they are.
    const Case cases[] = {
        {"first DOS day", localMoment(1980, 1, 1, 0, 0, 0), 1980, 1, 1, 0, 0, 0},
        {"before 1980 keeps month and day", localMoment(1975, 7, 4, 10, 20, 30), 1980, 7, 4, 10, 20, 30},
        {"odd second rounds down", localMoment(2024, 2, 29, 23, 59, 59), 2024, 2, 29, 23, 59, 58},
        {"last DOS year", localMoment(2107, 12, 31, 12, 0, 2), 2107, 12, 31, 12, 0, 2},
        {"after 2107", localMoment(2150, 3, 9, 8, 7, 6), 2107, 3, 9, 8, 7, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dos = ZipWriter::dosDateTime(c.moment);
        // For 29 February 2024 the date is 44 * 512 + 2 * 32 + 29 = 22,621. The time 23:59:59
        // gives 23 * 2,048 + 59 * 32 + 29 = 49,021, where 59 halved to 29 reads back as 58.
        EXPECT_EQ(dos.date, ((c.year - 1980) << 9) | (c.month << 5) | c.day);
        EXPECT_EQ(dos.time, (c.hour << 11) | (c.minute << 5) | (c.second / 2));

        // Every entry carries the stamp, in the local and the central header.
        ZipWriter writer(c.moment);
        writer.add(QStringLiteral("a"), "x", false);
        const QByteArray archive = writer.finalize();
        // Reads a little-endian 16-bit number. The cast to uchar matters because a plain char
        // above 127 may be negative and would spoil the upper bits.
        auto rd16 = [&](qsizetype at) { return int(uchar(archive[at])) | (int(uchar(archive[at + 1])) << 8); };
        // The local header begins at offset 0 and has its time at 10 and its date at 12. The
        // central record has one more version field in front, which moves both by two bytes.
        EXPECT_EQ(rd16(10), dos.time);
        EXPECT_EQ(rd16(12), dos.date);
        const qsizetype central = archive.indexOf(QByteArray("PK\x01\x02", 4));
        EXPECT_EQ(rd16(central + 12), dos.time);
        EXPECT_EQ(rd16(central + 14), dos.date);
    }
}

TEST(ZipWriter, EntryCountLimit) {
    ZipWriter writer(QDateTime::currentDateTime());
    // 65,534 is the most that fits: in the 16-bit count field, 65,535 is the value that refers to
    // a ZIP64 record.
    for (int i = 0; i < 65'534; ++i) writer.add(QString::number(i), QByteArray(), false);
    const QByteArray full = writer.finalize();
    EXPECT_EQ(ZipReader(full).entries().size(), 65'534u);
    writer.add(QStringLiteral("one more"), QByteArray(), false);
    // The extra entry is accepted by add, and the limit is enforced by finalize. This also relies
    // on a writer taking further entries after an earlier finalize.
    EXPECT_EQ(thrownKind([&] { writer.finalize(); }), OfficeError::Kind::tooLarge);
}

TEST(ZipReader, LookupOrder) {
    // The two styles names differ only in letter case. ZipWriter refuses such a pair as
    // duplicates, so the archive has to be built by hand.
    RawZip zip;
    for (const char* name : {"word/document.xml", "Word/Styles.xml", "word/styles.XML", "media/image 1.png",
                             "media/a%20b.png", "media/a b.png", "styles.xml", "Ünï/Çase.xml"}) {
        zip.entries.push_back(RawEntry::stored_(QByteArray(name), QByteArray(name)));
    }
    const ZipReader reader(zip.build());
    struct Case {
        const char* name;
        QString path;
        std::optional<QString> found;
    };
    // The rows fix the order of the attempts: exact name, case-folded name, then the same with
    // percent escapes decoded. MEDIA/IMAGE%201.PNG matches nothing as written, decodes to
    // MEDIA/IMAGE 1.PNG and is then found by folding. The file named with a literal %20 wins over
    // its decoded twin because it matches exactly.
    const Case cases[] = {
        {"exact", QStringLiteral("word/document.xml"), QStringLiteral("word/document.xml")},
        {"leading slash", QStringLiteral("/styles.xml"), QStringLiteral("styles.xml")},
        {"leading dot slash", QStringLiteral("./word/document.xml"), QStringLiteral("word/document.xml")},
        {"backslashes", QStringLiteral("\\word\\document.xml"), QStringLiteral("word/document.xml")},
        {"exact beats case-folded", QStringLiteral("word/styles.XML"), QStringLiteral("word/styles.XML")},
        {"case-folded takes the first", QStringLiteral("word/styles.xml"), QStringLiteral("Word/Styles.xml")},
        {"non-ASCII case", QStringLiteral("ünï/çase.XML"), QStringLiteral("Ünï/Çase.xml")},
        {"exact beats percent-decoded", QStringLiteral("media/a%20b.png"), QStringLiteral("media/a%20b.png")},
        {"percent-decoded", QStringLiteral("media/image%201.png"), QStringLiteral("media/image 1.png")},
        {"case-folded percent-decoded", QStringLiteral("MEDIA/IMAGE%201.PNG"), QStringLiteral("media/image 1.png")},
        {"absent", QStringLiteral("word/missing.xml"), std::nullopt},
        {"empty", QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entry = reader.entry(c.path);
        // An entry that was not found becomes an empty optional, so absent and found rows need
        // only one comparison.
        EXPECT_EQ(entry ? std::optional<QString>(entry->name) : std::nullopt, c.found);
    }
}

TEST(ZipReader, ReadsDataDescriptorsAndZip64Records) {
    const QByteArray text = QByteArray(3000, 'z') + "end";
    struct Case {
        const char* name;
        // Shapes the archive, the first entry or both. It must run before the entry is added,
        // because push_back stores a copy.
        std::function<void(RawZip&, RawEntry&)> shape;
    };
    const Case cases[] = {
        {"data descriptor", [](RawZip&, RawEntry& e) { e.dataDescriptor = true; }},
        {"ZIP64 extra field", [](RawZip&, RawEntry& e) { e.zip64Extra = true; }},
        {"ZIP64 end record", [](RawZip& z, RawEntry&) { z.zip64End = true; }},
        {"all three", [](RawZip& z, RawEntry& e) { z.zip64End = e.zip64Extra = e.dataDescriptor = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawZip zip;
        RawEntry first = RawEntry::deflated("word/document.xml", text);
        c.shape(zip, first);
        zip.entries.push_back(first);
        // The plain second entry shows that extra fields or a descriptor on the first do not upset
        // how the next one is found and read.
        zip.entries.push_back(RawEntry::stored_("b.txt", "second"));
        const ZipReader reader(zip.build());
        ASSERT_EQ(reader.entryNames(), QStringList({"word/document.xml", "b.txt"}));
        EXPECT_EQ(reader.data(*reader.entry(QStringLiteral("word/document.xml"))), text);
        EXPECT_EQ(reader.data(*reader.entry(QStringLiteral("b.txt"))), QByteArray("second"));
    }
}

TEST(ZipReader, EntryNamesSkipFolders) {
    RawZip zip;
    zip.entries.push_back(RawEntry::stored_("word/", ""));
    zip.entries.push_back(RawEntry::stored_("word/document.xml", "<a/>"));
    const ZipReader reader(zip.build());
    // A trailing slash marks a folder. It is left out of the names but stays in entries, so the
    // two counts may differ.
    EXPECT_EQ(reader.entryNames(), QStringList({"word/document.xml"}));
    EXPECT_EQ(reader.entries().size(), 2u);
}

TEST(ZipReader, RefusesAnEntryOfAnotherArchive) {
    ZipWriter a(QDateTime::currentDateTime());
    a.add(QStringLiteral("x.xml"), "aaaa", false);
    ZipWriter b(QDateTime::currentDateTime());
    b.add(QStringLiteral("x.xml"), "bbbbbbbb", false);
    const ZipReader ra(a.finalize());
    const ZipReader rb(b.finalize());
    // Both archives use the same entry name, but the data are 8 bytes in one and 4 in the other. A
    // matching name is therefore not enough for the reader to accept the entry, and the error
    // blames the argument, not the archive.
    const ZipEntry fromB = *rb.entry(QStringLiteral("x.xml"));
    EXPECT_EQ(thrownKind([&] { ra.data(fromB); }), OfficeError::Kind::invalidArgument);
}

}  // namespace
}  // namespace zelk
